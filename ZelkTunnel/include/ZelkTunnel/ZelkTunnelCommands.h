#pragma once
// Agent commands of the command type "ZelkTunnel::": the dispatcher that owns
// the command handlers, the callback the command request directory calls, and
// the base of the handlers.
#include "Agent/AgentCommand.h"
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "SchanAccel/CmdRing.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Hardware::Zelk {
class Status;
}

namespace Hardware::ZelkTunnel {

class AgentCommandSm;
class OutAcStatus;
class EedbAcInfo;
class SwitchVirtualInterfaceSm;
class OutAcReportJob;
// Ends a report where it is; defined with the report.
struct OutAcReportJobEnd {
   void operator()(OutAcReportJob* job) const noexcept;
};

// The reflection module of this file; its types are, in order,
// CommandCallbackWithFormat, CommandHandler, AgentCommandSm,
// ShowEedbOutAcInfo and ShowEedbOutAcCommandHandler.
const Orv::TypeModule& zelkTunnelCommandsTypeModule();

class CommandCallbackWithFormat : public Agent::AgentCommandCallbackWithFormat,
                                  public Orv::AllocTracked<CommandCallbackWithFormat> {
public:
   CommandCallbackWithFormat(Velto::String name, Velto::String commandType,
                             AgentCommandSm* agentCommandSm);
   ~CommandCallbackWithFormat() override;
   static Velto::Ptr<CommandCallbackWithFormat>
   CommandCallbackWithFormatIs(Velto::String name, Velto::String commandType,
                               AgentCommandSm* agentCommandSm);
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   // Not counted: the dispatcher withdraws this callback and clears the
   // pointer before it goes away.
   AgentCommandSm* agentCommandSm() const noexcept { return agentCommandSm_; }
   void agentCommandSmIs(AgentCommandSm* agentCommandSm) noexcept {
      agentCommandSm_ = agentCommandSm;
   }

   void handleCommand(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t outputFormat) override;

private:
   AgentCommandSm* agentCommandSm_;
};

Velto::Ptr<CommandCallbackWithFormat>
commandCallbackWithFormatFactory(Velto::String name, Velto::String commandType,
                                 AgentCommandSm* agentCommandSm);

class CommandHandler : public Orv::PtrInterface,
                       public Orv::AllocTracked<CommandHandler> {
public:
   explicit CommandHandler(Velto::String commandPrefix);
   ~CommandHandler() override;
   static Velto::Ptr<CommandHandler> CommandHandlerIs(Velto::String commandPrefix);
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   const Velto::String& commandPrefix() const noexcept { return commandPrefix_; }

   // The socket is borrowed for the call: a handler writes its answer and
   // returns, and never closes it.
   virtual void handleCommand(std::uint32_t socket, const Velto::String& command,
                              std::uint32_t outputFormat);

private:
   const Velto::String commandPrefix_;
};

Velto::Ptr<CommandHandler> commandHandlerFactory(Velto::String commandPrefix);

class AgentCommandSm : public Orv::PtrInterface,
                       public Orv::AllocTracked<AgentCommandSm> {
public:
   // The key of each entry is the held handler's own prefix.
   using CommandHandlerEntry = std::pair<Velto::String, Velto::Ptr<CommandHandler>>;

   explicit AgentCommandSm(Velto::Ptr<Agent::AgentCommandRequestDirSm> cmdRequestDirSm);
   ~AgentCommandSm() override;
   static Velto::Ptr<AgentCommandSm>
   AgentCommandSmIs(Velto::Ptr<Agent::AgentCommandRequestDirSm> cmdRequestDirSm);
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   const Velto::Ptr<Agent::AgentCommandRequestDirSm>& cmdRequestDirSm() const noexcept {
      return cmdRequestDirSm_;
   }
   bool cmdHandlerInitialized() const noexcept { return cmdHandlerInitialized_; }

   Velto::Ptr<CommandHandler> commandHandler(const Velto::String& commandPrefix) const;
   std::size_t commandHandlers() const noexcept { return commandHandler_.size(); }
   // In the collection's iteration order: the order in which each prefix was
   // first added. A replaced handler keeps its entry's place.
   const std::vector<CommandHandlerEntry>& commandHandlerEntries() const noexcept {
      return commandHandler_;
   }
   // A null handler raises the null-argument error and changes nothing.
   void commandHandlerIs(const Velto::Ptr<CommandHandler>& handler);
   Velto::Ptr<CommandHandler> commandHandlerDel(const Velto::String& commandPrefix);
   void commandHandlerDelAll();

   // Registers the callback of the command type "ZelkTunnel::" with the
   // directory, once.
   void doInitCmdHandler();
   // The callback this dispatcher registered, while it is registered.
   const Velto::Ptr<CommandCallbackWithFormat>& commandCallback() const noexcept {
      return callback_;
   }

   void hasNotificationActiveIs(bool active) override;
   virtual void orvDoZombieReactors(bool marked);

private:
   Velto::Ptr<Agent::AgentCommandRequestDirSm> cmdRequestDirSm_;
   bool cmdHandlerInitialized_ = false;
   std::vector<CommandHandlerEntry> commandHandler_;
   Velto::Ptr<CommandCallbackWithFormat> callback_;
};

// The state of one "show-eedb-outac" request, keyed by its socket.
class ShowEedbOutAcInfo : public Orv::PtrInterface,
                          public Orv::AllocTracked<ShowEedbOutAcInfo> {
public:
   explicit ShowEedbOutAcInfo(std::uint32_t socket)
       : socket_(socket) {}
   ~ShowEedbOutAcInfo() override;
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   std::uint32_t socket() const noexcept { return socket_; }
   const SchanAccel::Fapmask& fapmask() const noexcept { return fapmask_; }
   void fapmaskIs(const SchanAccel::Fapmask& fapmask) noexcept { fapmask_ = fapmask; }

private:
   const std::uint32_t socket_;
   SchanAccel::Fapmask fapmask_;
};

// Answers "show-eedb-outac".
class ShowEedbOutAcCommandHandler
    : public CommandHandler,
      public Orv::AllocTracked<ShowEedbOutAcCommandHandler> {
public:
   // Recorded as itself, not as the base handler.
   using Orv::AllocTracked<ShowEedbOutAcCommandHandler>::memAllocationTracker_;
   using Orv::AllocTracked<ShowEedbOutAcCommandHandler>::operator new;
   using Orv::AllocTracked<ShowEedbOutAcCommandHandler>::operator delete;
   ShowEedbOutAcCommandHandler(Velto::String commandPrefix,
                               const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                               const Velto::Ptr<OutAcStatus>& status,
                               const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
                               const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm);
   ~ShowEedbOutAcCommandHandler() override;
   static Velto::Ptr<ShowEedbOutAcCommandHandler> ShowEedbOutAcCommandHandlerIs(
       Velto::String commandPrefix,
       const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
       const Velto::Ptr<OutAcStatus>& status, const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
       const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm);
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus() const noexcept {
      return zelkStatus_;
   }
   const Velto::Ptr<OutAcStatus>& status() const noexcept { return status_; }
   const Velto::Ptr<EedbAcInfo>& eedbAcInfo() const noexcept { return eedbAcInfo_; }
   const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm() const noexcept {
      return sviSm_;
   }

   Velto::Ptr<ShowEedbOutAcInfo> showInfo(std::uint32_t socket) const;
   std::size_t showInfos() const noexcept { return showInfo_.size(); }
   // The socket's entry, created empty when it has none.
   Velto::Ptr<ShowEedbOutAcInfo> showInfoIs(std::uint32_t socket);
   Velto::Ptr<ShowEedbOutAcInfo> showInfoDel(std::uint32_t socket);
   void showInfoDelAll();

   // The socket is borrowed, as for every handler: the command server closes
   // it after the answer, so the report's end is the end of the answer.
   void handleCommand(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t outputFormat) override;
   // The report of the FAPs in the socket's entry, which it then removes.
   // When the command server waits for the answer, the report is written a
   // part per turn of the event loop after the call.
   void showEedbOutAc(std::uint32_t socket, std::uint32_t outputFormat);
   // Drops the socket's record when it is still `info` and no report of the
   // socket is being written: however a request leaves, its record goes with
   // it, once.
   void showInfoRelease(std::uint32_t socket, const Velto::Ptr<ShowEedbOutAcInfo>& info);
   // Reports still being written, by socket.
   std::size_t showReports() const noexcept { return showReport_.size(); }
   // Ends the socket's report where it is.
   void showReportDel(std::uint32_t socket);

private:
   Velto::Ptr<const Hardware::Zelk::Status> zelkStatus_;
   Velto::Ptr<OutAcStatus> status_;
   Velto::Ptr<EedbAcInfo> eedbAcInfo_;
   Velto::Ptr<const SwitchVirtualInterfaceSm> sviSm_;
   std::map<std::uint32_t, Velto::Ptr<ShowEedbOutAcInfo>> showInfo_;
   // Declared last: a report in progress reads the members above.
   std::map<std::uint32_t, std::unique_ptr<OutAcReportJob, OutAcReportJobEnd>>
       showReport_;
};

Velto::Ptr<ShowEedbOutAcCommandHandler> showEedbOutAcCommandHandlerFactory(
    Velto::String commandPrefix,
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    const Velto::Ptr<OutAcStatus>& status, const Velto::Ptr<EedbAcInfo>& eedbAcInfo,
    const Velto::Ptr<const SwitchVirtualInterfaceSm>& sviSm);

} // namespace Hardware::ZelkTunnel
