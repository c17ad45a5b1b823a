/*
 * Routes agent command lines to handlers chosen by prefix, and serves the show-eedb-outac command.
 * AgentCommandSm holds the handlers; its doInitCmdHandler gives the request directory a callback,
 * and when a command arrives that callback walks the handlers and passes the line to the first
 * whose prefix matches. ShowEedbOutAcCommandHandler keeps one record per socket, fills in its
 * fapmask and starts the report. The callback points back at AgentCommandSm through a raw pointer,
 * so the destructor must cut that link. Handlers may be added before or after doInitCmdHandler,
 * since the walk reads the collection at each command.
 */
#include "ZelkTunnel/ZelkTunnelCommands.h"

#include "HardwareZelk/Status.h"
#include "ZelkTunnel/ZelkTunnelOutAcReport.h"
#include "clitext/Printer.h"

#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/Lif.OutAcStatus.h"
#include "generated/Svi.SwitchVirtualInterfaceSm.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

constexpr const char* zelkTunnelCommandType = "ZelkTunnel::";

Orv::TraceHandle& commandsTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelCommands");
   return handle;
}

// The values index the names array in zelkTunnelCommandsTypeModule: callbackPosition is 0 and
// showHandlerPosition is 4. Both lists must keep the same order, or fwkType of one class would
// return the descriptor of another.
enum TypePosition : std::size_t {
   callbackPosition,
   handlerPosition,
   dispatcherPosition,
   showInfoPosition,
   showHandlerPosition,
};

// Counts on the module keeping its descriptors in the order they were added. The module keeps
// ownership of the descriptor, so a caller must not delete the pointer.
const Orv::TypeDescriptor* typeAt(TypePosition position) {
   return zelkTunnelCommandsTypeModule().types()[position].get();
}

// Initialising this constant at load time runs the module function, so the descriptors exist even
// if no fwkType is called. The comma expression drops the module reference and yields true.
[[maybe_unused]] const bool typesRegistered = (zelkTunnelCommandsTypeModule(), true);

void unknownCommandWrite(std::uint32_t socket, const Velto::String& command) {
   Agent::commandSocketWrite(socket, fmt::format("Unknown command '{}'\n", command));
}

// The reader, the setter and the deleter find an entry the same way.
template <typename Entries>
auto entryOf(Entries& entries, const Velto::String& prefix) {
   // Compares whole prefixes, unlike the dispatch in handleCommand: a search for "show" does not
   // find an entry stored as "show-eedb-outac". Without an equal entry the result is end(), which
   // each caller tests before use.
   return std::find_if(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry.first == prefix; });
}

// Switching notifications on comes last: a failure there releases the new
// object through its pointer.
template <typename T>
Velto::Ptr<T> activated(T* raw) {
   Velto::Ptr<T> object(raw);
   object->hasNotificationActiveIs(true);
   return object;
}

} // namespace

const Orv::TypeModule& zelkTunnelCommandsTypeModule() {
   static Orv::TypeModule module("ZelkTunnelCommands");
   // This initialiser runs once, so the descriptors are added a single time however often the
   // function is called. As a function-local static it also works for a caller that runs during
   // load.
   static const bool filled = [] {
      static constexpr std::array names = {
          "Hardware::ZelkTunnel::CommandCallbackWithFormat",
          "Hardware::ZelkTunnel::CommandHandler",
          "Hardware::ZelkTunnel::AgentCommandSm",
          "Hardware::ZelkTunnel::ShowEedbOutAcInfo",
          "Hardware::ZelkTunnel::ShowEedbOutAcCommandHandler",
      };
      // None of them is created by name alone: each needs its constructor
      // arguments.
      for (const char* name : names) {
         module.typeIs(std::make_unique<Orv::TypeDescriptor>(name, nullptr));
      }
      return true;
   }();
   (void)filled;
   return module;
}

// CommandCallbackWithFormat

CommandCallbackWithFormat::CommandCallbackWithFormat(Velto::String name,
                                                     Velto::String commandType,
                                                     AgentCommandSm* agentCommandSm)
    : Agent::AgentCommandCallbackWithFormat(std::move(name), std::move(commandType))
    , agentCommandSm_(agentCommandSm) {}

CommandCallbackWithFormat::~CommandCallbackWithFormat() {
   hasNotificationActiveIs(false);
}

Velto::Ptr<CommandCallbackWithFormat>
CommandCallbackWithFormat::CommandCallbackWithFormatIs(Velto::String name,
                                                       Velto::String commandType,
                                                       AgentCommandSm* agentCommandSm) {
   return activated(new CommandCallbackWithFormat(std::move(name), std::move(commandType),
                                                  agentCommandSm));
}

Velto::Ptr<CommandCallbackWithFormat>
commandCallbackWithFormatFactory(Velto::String name, Velto::String commandType,
                                 AgentCommandSm* agentCommandSm) {
   return CommandCallbackWithFormat::CommandCallbackWithFormatIs(
       std::move(name), std::move(commandType), agentCommandSm);
}

const Orv::TypeDescriptor* CommandCallbackWithFormat::fwkType() const noexcept {
   return typeAt(callbackPosition);
}

// The first match wins, not the longest, and commandHandlerIs appends new prefixes at the end.
// With "show" added before "show-eedb-outac", the command "show-eedb-outac 1" goes to the "show"
// handler. An empty prefix matches every command. With no dispatcher or no match, the socket gets
// the unknown command reply.
void CommandCallbackWithFormat::handleCommand(std::uint32_t socket,
                                              const Velto::String& command,
                                              std::uint32_t outputFormat) {
   commandsTrace().trace(7, "CommandCallback::handleCommand() {}", command);
   if (agentCommandSm_) {
      for (const auto& [key, handler] : agentCommandSm_->commandHandlerEntries()) {
         commandsTrace().trace(8, "CommandCallback::handleCommand() Key: {}", key);
         // substr stops at the end of the command, so a command shorter than the key just fails to
         // match: "show" against "show-eedb-outac" compares 4 characters with 15.
         if (command.view().substr(0, key.size()) == key.view()) {
            // The walk ends here, so a handler that changes the collection
            // cannot disturb it; the handler itself stays alive for its call.
            Velto::Ptr<CommandHandler> chosen = handler;
            chosen->handleCommand(socket, command, outputFormat);
            return;
         }
      }
   }
   unknownCommandWrite(socket, command);
}

// CommandHandler

CommandHandler::CommandHandler(Velto::String commandPrefix)
    : commandPrefix_(std::move(commandPrefix)) {}

CommandHandler::~CommandHandler() {
   hasNotificationActiveIs(false);
}

Velto::Ptr<CommandHandler> CommandHandler::CommandHandlerIs(Velto::String commandPrefix) {
   return activated(new CommandHandler(std::move(commandPrefix)));
}

Velto::Ptr<CommandHandler> commandHandlerFactory(Velto::String commandPrefix) {
   return CommandHandler::CommandHandlerIs(std::move(commandPrefix));
}

const Orv::TypeDescriptor* CommandHandler::fwkType() const noexcept {
   return typeAt(handlerPosition);
}

// Fallback for a handler class that does not override it: the prefix matched, yet the client gets
// the same reply as for an unmatched command.
void CommandHandler::handleCommand(std::uint32_t socket, const Velto::String& command,
                                   std::uint32_t) {
   commandsTrace().trace(0, "CommandHandler::handleCommand() {}", command);
   unknownCommandWrite(socket, command);
}

// AgentCommandSm

AgentCommandSm::AgentCommandSm(
    Velto::Ptr<Agent::AgentCommandRequestDirSm> cmdRequestDirSm)
    : cmdRequestDirSm_(std::move(cmdRequestDirSm)) {}

AgentCommandSm::~AgentCommandSm() {
   hasNotificationActiveIs(false);
   markedForDeletionIs(true);
   // The directory must not call a callback whose dispatcher is gone: it is
   // withdrawn, unless the directory has been given another one for the type
   // since.
   if (callback_) {
      // The back pointer is cleared first: if something else still holds the callback, a later
      // command finds no dispatcher and gets the unknown command reply instead of reaching a
      // destroyed object.
      callback_->agentCommandSmIs(nullptr);
      if (cmdRequestDirSm_) {
         cmdRequestDirSm_->agentCommandCallbackDel(callback_->commandType(),
                                                   callback_.ptr());
      }
      callback_.reset();
   }
   commandHandler_.clear();
   cmdRequestDirSm_.reset();
}

Velto::Ptr<AgentCommandSm> AgentCommandSm::AgentCommandSmIs(
    Velto::Ptr<Agent::AgentCommandRequestDirSm> cmdRequestDirSm) {
   return activated(new AgentCommandSm(std::move(cmdRequestDirSm)));
}

const Orv::TypeDescriptor* AgentCommandSm::fwkType() const noexcept {
   return typeAt(dispatcherPosition);
}

Velto::Ptr<CommandHandler>
AgentCommandSm::commandHandler(const Velto::String& prefix) const {
   auto it = entryOf(commandHandler_, prefix);
   return it == commandHandler_.end() ? nullptr : it->second;
}

// A null handler is refused because the key is read from the handler itself. A prefix already
// present has its handler replaced in place, so it keeps its rank in the dispatch order; a new
// prefix goes last.
void AgentCommandSm::commandHandlerIs(const Velto::Ptr<CommandHandler>& handler) {
   if (!handler) {
      Orv::throwMutatorArgNullPointerException("commandHandler",
                                               "Hardware::ZelkTunnel::AgentCommandSm");
   }
   const Velto::String& prefix = handler->commandPrefix();
   auto it = entryOf(commandHandler_, prefix);
   if (it == commandHandler_.end()) {
      commandHandler_.emplace_back(prefix, handler);
      return;
   }
   // The old handler is released only once the entry holds the new one.
   Velto::Ptr<CommandHandler> old = handler;
   std::swap(it->second, old);
}

Velto::Ptr<CommandHandler>
AgentCommandSm::commandHandlerDel(const Velto::String& prefix) {
   auto it = entryOf(commandHandler_, prefix);
   if (it == commandHandler_.end()) {
      return nullptr;
   }
   // Moved out before the erase, so the handler outlives its entry and the caller decides when to
   // let it go.
   Velto::Ptr<CommandHandler> old = std::move(it->second);
   commandHandler_.erase(it);
   return old;
}

void AgentCommandSm::commandHandlerDelAll() {
   // The swap empties the collection before the handlers are released, so a destructor that looks
   // back at it does not meet half-cleared entries.
   std::vector<CommandHandlerEntry> released;
   released.swap(commandHandler_);
}

void AgentCommandSm::doInitCmdHandler() {
   commandsTrace().traceText(
       8, "void Hardware::ZelkTunnel::AgentCommandSm::doInitCmdHandler()");
   if (!cmdRequestDirSm_) {
      assertionFailedIn(ZelkSource::commands, "NULL != cmdRequestDirSm()", __LINE__);
   }
   if (cmdHandlerInitialized_) {
      return;
   }
   auto callback = CommandCallbackWithFormat::CommandCallbackWithFormatIs(
       "", zelkTunnelCommandType, this);
   callback->hasNotificationActiveIs(true);
   cmdRequestDirSm_->agentCommandCallbackWithFormatIs(callback);
   callback_ = std::move(callback);
   // Set last, so that if creating or registering the callback throws, a later call tries again.
   // Once it is set, repeated calls return early and no second callback is registered.
   cmdHandlerInitialized_ = true;
}

// A repeated value stops here, so the base class sees only real changes, and the destructor's call
// does nothing on an object already switched off.
void AgentCommandSm::hasNotificationActiveIs(bool active) {
   if (hasNotificationActive() == active) {
      return;
   }
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

void AgentCommandSm::orvDoZombieReactors(bool marked) {
   if (markedForDeletion() != marked) {
      markedForDeletionIs(marked);
   }
}

// ShowEedbOutAcInfo

ShowEedbOutAcInfo::~ShowEedbOutAcInfo() {
   hasNotificationActiveIs(false);
}

const Orv::TypeDescriptor* ShowEedbOutAcInfo::fwkType() const noexcept {
   return typeAt(showInfoPosition);
}

// ShowEedbOutAcCommandHandler

ShowEedbOutAcCommandHandler::ShowEedbOutAcCommandHandler(
    Velto::String commandPrefix,
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<OutAcStatus>& status, const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
    const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm)
    : CommandHandler(std::move(commandPrefix))
    , zelkStatus_(zelkStatus)
    , status_(status)
    , eedbAcInfo_(eedbAcInfo)
    , sviSm_(sviSm) {}

ShowEedbOutAcCommandHandler::~ShowEedbOutAcCommandHandler() {
   hasNotificationActiveIs(false);
   // A report in progress ends first: it reads what follows.
   while (!showReport_.empty()) {
      showReportDel(showReport_.begin()->first);
   }
   showInfoDelAll();
   sviSm_.reset();
   eedbAcInfo_.reset();
   status_.reset();
   zelkStatus_.reset();
}

Velto::Ptr<ShowEedbOutAcInfo>
ShowEedbOutAcCommandHandler::showInfo(std::uint32_t socket) const {
   const auto it = showInfo_.find(socket);
   return it == showInfo_.end() ? nullptr : it->second;
}

Velto::Ptr<ShowEedbOutAcInfo>
ShowEedbOutAcCommandHandler::showInfoIs(std::uint32_t socket) {
   // operator[] inserts a null entry for a new socket, which is then filled through the reference.
   // A socket already present gets its existing record back, which is why handleCommand deletes
   // the old one first.
   auto& entry = showInfo_[socket];
   if (!entry) {
      entry = activated(new ShowEedbOutAcInfo(socket));
   }
   return entry;
}

Velto::Ptr<ShowEedbOutAcInfo>
ShowEedbOutAcCommandHandler::showInfoDel(std::uint32_t socket) {
   const auto it = showInfo_.find(socket);
   if (it == showInfo_.end()) {
      return nullptr;
   }
   Velto::Ptr<ShowEedbOutAcInfo> old = std::move(it->second);
   showInfo_.erase(it);
   return old;
}

void ShowEedbOutAcCommandHandler::showInfoRelease(
    std::uint32_t socket, const Velto::Ptr<ShowEedbOutAcInfo>& info) {
   // While a report runs on the socket the record stays, since the report reads it. The identity
   // test below then spares a record that a newer request stored under the same number: if info is
   // record A and the map holds record B, B stays.
   if (showReport_.contains(socket)) {
      return;
   }
   if (const auto it = showInfo_.find(socket);
       it != showInfo_.end() && it->second == info) {
      showInfo_.erase(it);
   }
}

void ShowEedbOutAcCommandHandler::showInfoDelAll() {
   std::map<std::uint32_t, Velto::Ptr<ShowEedbOutAcInfo>> released;
   released.swap(showInfo_);
}

// A command that does not begin with show-eedb-outac is dropped without a reply, so the prefix
// this handler is registered under has to agree with that text. On a normal return this method
// leaves the record alone; it releases it only in the catch paths.
void ShowEedbOutAcCommandHandler::handleCommand(std::uint32_t socket,
                                                const Velto::String& command,
                                                std::uint32_t outputFormat) {
   commandsTrace().trace(7, "handleCommand: socket {} command {} outputFormat {}", socket,
                         command, outputFormat);
   if (!command.view().starts_with("show-eedb-outac")) {
      return;
   }
   // A stale entry of an interrupted request on the same descriptor number
   // goes; this request starts from an empty set.
   showInfoDel(socket);
   const Velto::Ptr<ShowEedbOutAcInfo> info = showInfoIs(socket);
   // The record holds the descriptor number: a request that leaves early,
   // whatever the way, takes it along, or it would outlive the connection.
   try {
      // Without a zelkStatus_ the record gets a default-constructed mask. The mask is worked out
      // inside the try block so that a throw there releases the record too.
      info->fapmaskIs(zelkStatus_ ? showEedbOutAcFapmask(command.view(), *zelkStatus_)
                                  : SchanAccel::Fapmask());
      showEedbOutAc(socket, outputFormat);
   } catch (const clitext::SigIntException&) {
      commandsTrace().traceText(0, "handleCommand: sigint exception");
      showInfoRelease(socket, info);
   } catch (...) {
      showInfoRelease(socket, info);
      throw;
   }
}

Velto::Ptr<ShowEedbOutAcCommandHandler>
ShowEedbOutAcCommandHandler::ShowEedbOutAcCommandHandlerIs(
    Velto::String commandPrefix,
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<OutAcStatus>& status, const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
    const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm) {
   return activated(new ShowEedbOutAcCommandHandler(std::move(commandPrefix), zelkStatus,
                                                    status, eedbAcInfo, sviSm));
}

Velto::Ptr<ShowEedbOutAcCommandHandler> showEedbOutAcCommandHandlerFactory(
    Velto::String commandPrefix,
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<OutAcStatus>& status, const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
    const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm) {
   return ShowEedbOutAcCommandHandler::ShowEedbOutAcCommandHandlerIs(
       std::move(commandPrefix), zelkStatus, status, eedbAcInfo, sviSm);
}

const Orv::TypeDescriptor* ShowEedbOutAcCommandHandler::fwkType() const noexcept {
   return typeAt(showHandlerPosition);
}

} // namespace Hardware::ZelkTunnel
