#pragma once
// Agent commands: the callbacks an agent registers by command type, and the
// command request directory that hands each request to the callback of its
// type together with a descriptor for its answer.
//
// The descriptor belongs to whoever took the request. The command socket
// server hands the number of an answer buffer (Orv::FdBuffer), so a
// callback's writes never wait on a slow client and cost no system call: it
// is written through the platform's writers (commandSocketWrite, the
// clitext printer, a dump context), not with write(2). A callback only
// borrows it for the duration of handleCommand: it writes its answer there
// and returns; it never closes it and never keeps it. Its answer ends when
// it returns, unless it defers it (commandAnswerDefer).
#include "Agent/CommandProtocol.h"
#include "Orv/Activity.h"
#include "Orv/Entity.h"
#include "Orv/FdWrite.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace Agent {

class AgentCommandRequestDirSm;

// A request whose callback finishes its answer after handleCommand has
// returned, so that a long answer never holds the event loop: the callback
// writes a bounded part per turn of the loop, calls answerGrew after each
// part and answerDoneIs after the last. The request holds the answer's
// buffer until the last holder lets go, so a late writer never writes to a
// number given to another answer meanwhile.
class AgentAsyncCommandRequestSm : public Orv::PtrInterface {
public:
   AgentAsyncCommandRequestSm(std::shared_ptr<Orv::FdBuffer> answer,
                              Orv::ActivityManager& loop) noexcept
       : answer_(std::move(answer))
       , loop_(&loop) {}
   ~AgentAsyncCommandRequestSm() override;
   AgentAsyncCommandRequestSm(const AgentAsyncCommandRequestSm&) = delete;
   AgentAsyncCommandRequestSm& operator=(const AgentAsyncCommandRequestSm&) = delete;

   std::uint32_t socket() const noexcept {
      return static_cast<std::uint32_t>(answer_->fd());
   }
   // The loop of whoever waits for the answer; the writer's turns run there.
   Orv::ActivityManager& loop() const noexcept { return *loop_; }
   bool answerDone() const noexcept { return done_; }
   // Nobody waits for the answer any more (the client went, or the answer
   // is cut): the writer stops and lets go.
   bool abandoned() const noexcept { return abandoned_; }

   void answerGrew();
   void answerDoneIs();

   // Whoever waits for the answer: told of each part and of the end.
   void takerIs(std::function<void()> onAnswer) { onAnswer_ = std::move(onAnswer); }
   // Withdraws the taker too; later writes fail, as to a client that left.
   void abandonedIs() noexcept;

private:
   std::shared_ptr<Orv::FdBuffer> answer_;
   Orv::ActivityManager* loop_;
   bool done_ = false;
   bool abandoned_ = false;
   std::function<void()> onAnswer_;
};

// Inside handleCommand on `socket`: keeps the answer open after the call.
// Null when whoever took the request collects the answer as the call
// returns; the callback then answers within the call.
Velto::Ptr<AgentAsyncCommandRequestSm> commandAnswerDefer(std::uint32_t socket);

// Offered by whoever takes a request and can wait for its answer, for the
// call on the buffer's number, which a deferred answer then holds too.
class CommandAnswerDeferral {
public:
   CommandAnswerDeferral(std::shared_ptr<Orv::FdBuffer> answer,
                         Orv::ActivityManager& loop) noexcept;
   ~CommandAnswerDeferral();
   CommandAnswerDeferral(const CommandAnswerDeferral&) = delete;
   CommandAnswerDeferral& operator=(const CommandAnswerDeferral&) = delete;
   // Null unless the callback deferred its answer.
   const Velto::Ptr<AgentAsyncCommandRequestSm>& request() const noexcept {
      return request_;
   }

private:
   friend Velto::Ptr<AgentAsyncCommandRequestSm> commandAnswerDefer(std::uint32_t);
   std::shared_ptr<Orv::FdBuffer> answer_;
   Orv::ActivityManager* loop_;
   CommandAnswerDeferral* outer_;
   Velto::Ptr<AgentAsyncCommandRequestSm> request_;
};

class AgentCommandCallbackBase : public Orv::Entity {
public:
   AgentCommandCallbackBase(Velto::String name, Velto::String commandType)
       : Orv::Entity(std::move(name))
       , commandType_(std::move(commandType)) {}

   virtual Velto::String nameString() const { return name(); }
   const Velto::String& commandType() const noexcept { return commandType_; }

private:
   friend class AgentCommandRequestDirSm;
   virtual void handleRequest(std::uint32_t socket, const Velto::String& command,
                              std::uint32_t outputFormat) = 0;

   Velto::String commandType_;
};

class AgentCommandCallback : public AgentCommandCallbackBase {
public:
   using AgentCommandCallbackBase::AgentCommandCallbackBase;

   virtual void handleCommand(std::uint32_t socket, const Velto::String& command) = 0;
   virtual Velto::Ptr<AgentAsyncCommandRequestSm> createAgentAsyncCommandRequestSm() {
      return nullptr;
   }

private:
   void handleRequest(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t) final {
      handleCommand(socket, command);
   }
};

class AgentCommandCallbackWithFormat : public AgentCommandCallbackBase {
public:
   using AgentCommandCallbackBase::AgentCommandCallbackBase;

   virtual void handleCommand(std::uint32_t socket, const Velto::String& command,
                              std::uint32_t outputFormat) = 0;
   virtual Velto::Ptr<AgentAsyncCommandRequestSm> createAgentAsyncCommandRequestSm() {
      return nullptr;
   }

private:
   void handleRequest(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t outputFormat) final {
      handleCommand(socket, command, outputFormat);
   }
};

class AgentCommandRequestDirSm : public Orv::PtrInterface {
public:
   enum class RequestResult { dispatched, unknownCommandType, handlerFailed };

   AgentCommandRequestDirSm() = default;
   ~AgentCommandRequestDirSm() override;
   static Velto::Ptr<AgentCommandRequestDirSm> AgentCommandRequestDirSmIs();

   // One callback per command type: registering another one for a type
   // replaces (and releases) the one held before. A null callback raises the
   // null-argument error.
   void agentCommandCallbackIs(const Velto::Ptr<AgentCommandCallback>& callback);
   void agentCommandCallbackWithFormatIs(
       const Velto::Ptr<AgentCommandCallbackWithFormat>& callback);
   // Withdraws the callback of the type. With `only` given, withdraws it only
   // when it is that callback, so an owner never withdraws its successor's.
   Velto::Ptr<AgentCommandCallbackBase>
   agentCommandCallbackDel(const Velto::String& commandType,
                           const AgentCommandCallbackBase* only = nullptr);

   Velto::Ptr<AgentCommandCallbackBase>
   agentCommandCallback(const Velto::String& commandType) const;
   std::size_t agentCommandCallbacks() const noexcept { return callbacks_.size(); }

   // Hands one request to the callback of its type. The socket is borrowed
   // for the call. An unregistered type, or a callback that throws, is
   // answered with an error line on the socket.
   RequestResult handleCommandRequest(const Velto::String& commandType,
                                      const Velto::String& command, std::uint32_t socket,
                                      std::uint32_t outputFormat = outputFormatText);

private:
   void callbackIs(const Velto::Ptr<AgentCommandCallbackBase>& callback);
   std::map<Velto::String, Velto::Ptr<AgentCommandCallbackBase>> callbacks_;
};

// Writes all of `text` to a client socket. Write errors (a client that went
// away) are the client's loss and are ignored, as is SIGPIPE.
bool commandSocketWrite(std::uint32_t socket, std::string_view text) noexcept;

} // namespace Agent
