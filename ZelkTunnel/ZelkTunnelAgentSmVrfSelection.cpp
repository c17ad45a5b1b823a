// AgentSm: the IPv6 VRF-selection start, once per agent life: the
// VRF-selection wrapper, the TCAM index manager sized from the
// tunnel-termination TCAM, and the IPv6 tunnel DIP writer.
#include "Cordb/EntityManager.h"
#include "HardwareZelk/VtAppId.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamIndexMgr.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Lif.LifAppConfigDir.h"
#include "generated/Lif.LifAppStatusDir.h"
#include "generated/Routing.Routing6_Hardware_RouteStatus.h"
#include "generated/Routing.Routing_Hardware_RouteStatus.h"
#include "generated/Tcam.AradTcamHwStatus.h"
#include "generated/Tcam.Config.h"
#include "generated/Tcam.ConfigSm.h"
#include "generated/Tcam.GrantStatus.h"
#include "generated/Tcam.Ip6VrfSelectionTcamHwStatus.h"
#include "generated/Tcam.Status.h"
#include "generated/Tcam.Tcam.h"
#include "generated/Tcam.TcamRequestDir.h"
#include "generated/Tcam.VrfSelRestartData.h"
#include "generated/Tunnel.Ip6TunnelDipConfigDir.h"
#include "generated/Tunnel.Ip6TunnelDipHwWriterSmWrapper.h"
#include "generated/Tunnel.Ip6TunnelDipStatusDir.h"
#include "generated/Tunnel.IpTunnelDipConfig.h"
#include "generated/Tunnel.IpTunnelDipStatus.h"
#include "generated/Tunnel.PlatformIp6DgStatus.h"
#include "generated/Tunnel.VrfSelectionWrapper.h"

namespace Hardware::ZelkTunnel {

namespace {

// Used for both the status and the configuration entry of the LIF application, which must belong
// to the same id.
constexpr Hardware::Zelk::VtAppId vrfSelectionAppId{23};
// The index manager's TCAM spans twelve banks of the tunnel-termination
// TCAM; priorities run past it by this many.
constexpr std::uint32_t indexMgrBanks = 12;
constexpr std::uint32_t indexMgrExtraPriorities = 129;

// One valid slice is enough. Null directories are skipped, and a collection without entries counts
// as not valid.
bool anySliceValid(const ZelkTcam::TcamDbStatusDirBySlice& bySlice) {
   for (const auto& [slice, dir] : bySlice.tcamDbStatusDirs()) {
      if (dir && dir->valid()) {
         return true;
      }
   }
   return false;
}

} // namespace

// The gate to the start, tried by the slice watchers and again by the creation pass. Callers need
// not check anything: each unmet condition returns without changing state, so a later call can
// still succeed.
void AgentSm::maybeStartVrfSelectionSms() {
   // The second flag makes the start a one-time event: slices that turn valid or invalid
   // afterwards have no effect.
   if (!initialized() || vrfSelectionSmsStarted()) {
      return;
   }
   // A slice can turn valid while the start sequence is still building what
   // the start reads; the creation pass tries again as its last step.
   if (!lifAppStatusDir() || !lifAppConfigDir() || !tunnelTerminationTcamShadow() ||
       !indexMgrConfig()) {
      agentSmTrace().trace(5, "AgentSm::maybeStartVrfSelectionSms: not before the "
                              "creation pass has built what it reads");
      return;
   }
   // On Jericho the start does not wait for any TCAM slice, so neither the collection nor its
   // valid flags are consulted. On other generations at least one slice must be valid.
   if (zelkStatus()->oldestFapInSystem() != Hardware::Zelk::fapTypeJericho_) {
      const auto bySlice = tcamDbStatusDirBySlice();
      // A watcher outlives a slice collection set to null; what it reports
      // then belongs to no collection.
      if (!bySlice) {
         agentSmTrace().trace(5, "AgentSm::maybeStartVrfSelectionSms: no TCAM slice "
                                 "collection, ignored");
         return;
      }
      // Nothing is traced or remembered here; the watcher of a slice that turns valid later calls
      // in again.
      if (!anySliceValid(*bySlice)) {
         return;
      }
   }
   doStartVrfSelectionSms();
}

// Dereferences the LIF directories, the tunnel-termination shadow and the index manager
// configuration without testing them. It therefore relies on the checks in
// maybeStartVrfSelectionSms() and should be reached only through it.
void AgentSm::doStartVrfSelectionSms() {
   agentSmTrace().trace(0, "AgentSm::operator() starting SMs ({}:{})",
                        sourcePathOf(ZelkSource::agentSm), __LINE__);
   // The application's status and configuration entries are obtained first because the wrapper
   // below takes both.
   const auto appStatus = lifAppStatusDir()->appStatusIs(vrfSelectionAppId);
   const auto appConfig = lifAppConfigDir()->appConfigIs(vrfSelectionAppId);
   ByName::vrfSelectionWrapperIs(*this, {.copStatus = bcmaccelCopStatus(),
                                         .appConfig = appConfig,
                                         .appStatus = appStatus,
                                         .commonSmData = scsd(),
                                         .routeStatus = routingHwRouteStatus(),
                                         .route6Status = routing6HwRouteStatus()});
   // Both lookups feed the DIP writer at the end, which receives them together with the decap
   // group's command ring.
   const auto request = lookupIn<ZelkTcam::TcamRequestDir>(
       em(), "hardware/zelk/tcam/request/ip6ZelkDecapGroup");
   const auto grant =
       lookupIn<ZelkTcam::GrantStatus>(em(), "hardware/zelk/tcam/grantStatus");

   // The size follows the shadow's bank size. With 256 entries per bank, for example, it is 12 *
   // 256 = 3072, and the number of priorities becomes 3072 + 129 = 3201.
   const std::uint32_t tcamSize =
       indexMgrBanks * tunnelTerminationTcamShadow()->entriesPerBank();
   const auto config = indexMgrConfig();
   // The configuration is filled in completely before the configuration state machine is created
   // on it, so that machine never starts from a half-set size or priority range.
   config->numPrioritiesIs(tcamSize + indexMgrExtraPriorities);
   config->tcamSizeIs(tcamSize);
   config->enableBatchedPendingCmdsIs(true);
   // Derived from the same sum as the number of priorities; a change to one of the two expressions
   // has to be made in the other as well.
   config->pivotPriorityIs(
       Qok::TcamIndexMgr::Priority{tcamSize + indexMgrExtraPriorities});

   indexMgrConfigSmIs(Qok::TcamIndexMgr::ConfigSmInputs{
       .config = indexMgrConfig(), .status = indexMgrStatus(), .tcam = indexMgrTcam()});

   // Built after the index manager's configuration state machine, and kept in a local variable
   // until its notifications are on; only then is it stored in the agent.
   auto writer =
       Velto::make<Ip6TunnelDipHwWriterSmWrapper>(ByName::ip6TunnelDipHwWriterSmWrapper(
           *this, {.cmdRingConfig = decapGroupCmdRingConfig(),
                   .cmdRingStatus = decapGroupCmdRingStatus(),
                   .tcamRequestDir = request,
                   .grantStatus = grant}));
   writer->hasNotificationActiveIs(true);
   ip6TunnelDipHwWriterSmWrapperIs(writer);
   // Set as the last step, so the flag reads true only when the wrapper, the index manager and the
   // writer are all in place. From then on maybeStartVrfSelectionSms() returns at its first test.
   vrfSelectionSmsStartedIs(true);
}

} // namespace Hardware::ZelkTunnel
