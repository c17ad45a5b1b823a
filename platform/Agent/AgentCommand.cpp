/*
 * Routes an agent command to the callback registered for its type, and lets a callback finish its
 * answer after the call has returned. Callbacks of both kinds share one map keyed by command type;
 * a request that finds none, or whose callback throws, gets an error text on its socket as well as
 * a result code. While a CommandAnswerDeferral exists, a callback can pass its socket to
 * commandAnswerDefer and get a request object that shares the answer buffer. The current deferral
 * is a plain unsynchronised pointer, so this relies on calls running one at a time.
 */
#include "Agent/AgentCommand.h"

#include "Orv/Errors.h"
#include "Orv/FdWrite.h"

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace Agent {

AgentCommandRequestDirSm::~AgentCommandRequestDirSm() = default;

Velto::Ptr<AgentCommandRequestDirSm>
AgentCommandRequestDirSm::AgentCommandRequestDirSmIs() {
   Velto::Ptr<AgentCommandRequestDirSm> dir(new AgentCommandRequestDirSm());
   dir->hasNotificationActiveIs(true);
   return dir;
}

void AgentCommandRequestDirSm::agentCommandCallbackIs(
    const Velto::Ptr<AgentCommandCallback>& callback) {
   // Refused here because callbackIs dereferences the pointer to get its key.
   if (!callback) {
      Orv::throwMutatorArgNullPointerException("agentCommandCallback",
                                               "Agent::AgentCommandRequestDirSm");
   }
   callbackIs(callback);
}

void AgentCommandRequestDirSm::agentCommandCallbackWithFormatIs(
    const Velto::Ptr<AgentCommandCallbackWithFormat>& callback) {
   if (!callback) {
      Orv::throwMutatorArgNullPointerException("agentCommandCallbackWithFormat",
                                               "Agent::AgentCommandRequestDirSm");
   }
   callbackIs(callback);
}

void AgentCommandRequestDirSm::callbackIs(
    const Velto::Ptr<AgentCommandCallbackBase>& callback) {
   // The replaced callback is released only after the map holds the new one,
   // so its destructor may look the type up again safely.
   Velto::Ptr<AgentCommandCallbackBase> old = callback;
   // For a new type, operator[] inserts a null entry, which the swap leaves in old; for a known
   // type, the latest registration wins.
   std::swap(callbacks_[callback->commandType()], old);
}

// A non-null only guards against a late withdrawal: if A was replaced by B, deleting with A finds
// B, leaves it registered and returns null. With a null only, whatever holds the type is removed.
Velto::Ptr<AgentCommandCallbackBase>
AgentCommandRequestDirSm::agentCommandCallbackDel(const Velto::String& commandType,
                                                  const AgentCommandCallbackBase* only) {
   auto it = callbacks_.find(commandType);
   if (it == callbacks_.end() || (only && it->second.ptr() != only)) {
      return nullptr;
   }
   // This reference outlives the erase, so the callback is not destroyed while the map is
   // changing.
   Velto::Ptr<AgentCommandCallbackBase> old = std::move(it->second);
   callbacks_.erase(it);
   return old;
}

Velto::Ptr<AgentCommandCallbackBase>
AgentCommandRequestDirSm::agentCommandCallback(const Velto::String& commandType) const {
   auto it = callbacks_.find(commandType);
   return it == callbacks_.end() ? nullptr : it->second;
}

AgentCommandRequestDirSm::RequestResult AgentCommandRequestDirSm::handleCommandRequest(
    const Velto::String& commandType, const Velto::String& command, std::uint32_t socket,
    std::uint32_t outputFormat) {
   // Held for the call: a callback may withdraw itself while it answers.
   Velto::Ptr<AgentCommandCallbackBase> callback = agentCommandCallback(commandType);
   if (!callback) {
      commandSocketWrite(socket,
                         fmt::format("{}'{}'\n", unknownCommandTypeAnswer, commandType));
      return RequestResult::unknownCommandType;
   }
   try {
      callback->handleRequest(socket, command, outputFormat);
   } catch (const std::exception& e) {
      commandSocketWrite(socket,
                         fmt::format("{}command failed: {}\n", errorAnswer, e.what()));
      return RequestResult::handlerFailed;
   } catch (...) {
      commandSocketWrite(socket, fmt::format("{}command failed\n", errorAnswer));
      return RequestResult::handlerFailed;
   }
   // Means the callback returned, not that its answer is complete: it may have been deferred.
   return RequestResult::dispatched;
}

AgentAsyncCommandRequestSm::~AgentAsyncCommandRequestSm() = default;

void AgentAsyncCommandRequestSm::answerGrew() {
   // Held for the call: the taker may let go of this request.
   const Velto::Ptr<AgentAsyncCommandRequestSm> self(this);
   if (onAnswer_) {
      // Called through a copy, since the callee may abandon this request, which clears onAnswer_
      // while it would still be running.
      const auto onAnswer = onAnswer_;
      onAnswer();
   }
}

void AgentAsyncCommandRequestSm::answerDoneIs() {
   if (done_) {
      return;
   }
   // Set before notifying, so the taker already sees the answer as done.
   done_ = true;
   answerGrew();
}

void AgentAsyncCommandRequestSm::abandonedIs() noexcept {
   abandoned_ = true;
   onAnswer_ = nullptr;
   // Nobody reads what would come.
   answer_->closedIs();
}

namespace {
// The deferral offered for the call that runs now; the loop runs one call at
// a time.
CommandAnswerDeferral* currentDeferral = nullptr;
} // namespace

// Deferrals nest: if B is built while A is current, B keeps A in outer_ and its destructor
// restores it, so they must end in reverse order.
CommandAnswerDeferral::CommandAnswerDeferral(std::shared_ptr<Orv::FdBuffer> answer,
                                             Orv::ActivityManager& loop) noexcept
    : answer_(std::move(answer))
    , loop_(&loop)
    , outer_(currentDeferral) {
   currentDeferral = this;
}

CommandAnswerDeferral::~CommandAnswerDeferral() {
   currentDeferral = outer_;
}

// Returns null when no deferral is current or it is for another socket. Repeated calls under one
// deferral share a single request, created on the first.
Velto::Ptr<AgentAsyncCommandRequestSm> commandAnswerDefer(std::uint32_t socket) {
   auto* deferral = currentDeferral;
   if (!deferral || static_cast<std::uint32_t>(deferral->answer_->fd()) != socket) {
      return nullptr;
   }
   if (!deferral->request_) {
      deferral->request_ = Velto::Ptr<AgentAsyncCommandRequestSm>(
          new AgentAsyncCommandRequestSm(deferral->answer_, *deferral->loop_));
   }
   return deferral->request_;
}

bool commandSocketWrite(std::uint32_t socket, std::string_view text) noexcept {
   return Orv::fdWriteAllQuietly(static_cast<int>(socket), text);
}

} // namespace Agent
