// Start of the agent: its mounts, its local entities and its trace file, then
// the consistent chip-family status it waits for before phase 2.
#include "Cordb/Cell.h"
#include "HardwareZelk/StatusSm.h"
#include "Ixo/Trace.h"
#include "Mirvane/Mirvane.h"
#include "Oru/OruIpStatusMounter.h"
#include "Orv/Activity.h"
#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "generated/ZelkTunnelAgent.byname.h"

#include <cstdlib>

namespace Hardware::ZelkTunnel {

namespace {

// Starts the agent in two steps. doInitFeature fills one mount group with profiles, single paths
// and shared mounts, creates the local interface directories, closes the group and then opens the
// trace file. doMountsCompleteFeature takes the mounted chip status, runs it through a state
// machine into a separate consistent copy, and gives that copy to a wait object whose callback
// enters phase 2. mountOf builds the descriptor for a single path and clears its flags before the
// mode string is applied.
Cordb::Mount mountOf(const char* path, const char* typeName, const char* mode) {
   Cordb::Mount m(path, typeName);
   m.flags().valIs(0);
   m.handleFlags(mode);
   return m;
}

} // namespace

const std::uint32_t traceFileSizes[10] = {512, 512, 512,  128,  128,
                                          256, 128, 1024, 1024, 512};

// The test is for presence, so WISPLOGDIR set to an empty string also selects the fixed name.
// Otherwise the name goes out with its %d still in place. Both results are literals that the
// caller must not free.
const char* traceFileName() {
   return std::getenv("WISPLOGDIR") ? "ZelkTunnel.wl" : "ZelkTunnel-%d.wl";
}

void ZelkTunnelAgent::doInitFeature() {
   agentTrace().trace(0, "Creating agent {}", agentName());
   agentTrace().traceText(8, "ZelkTunnelAgent::doInitFeature");

   Orv::ActivityFacility::activityManagerConfig()->useEpollIs(true);
   ByName::mirvaneIs(*this, {.name = "ZelkTunnel"});

   auto group = entityManager()->getMountGroup(this);
   group->doMountGroup("ZelkTunnel::generalAgentMounts");
   group->doMountGroup("ZelkTunnel::implicitMounts");
   for (const char* profile :
        {"AgentPlugin-IntfCollections-*", "TunnelDecap-L3Agent.include",
         "Oru-IpStatus-deps-include", "MlagStatus-include"}) {
      group->doMountProfile(profile);
   }
   mirvane()->mountObjects(group.ptr());
   // This adds its mounts to the same group, so it has to stay ahead of the group's doClose.
   Oru::OruIpStatusMounter::doMountEntities(group, true, true);

   group->doMount(mountOf("mlag/status", "Mlag::Status", "r"));
   group->doMount(mountOf("interface/status/eth/phy/slice", "Orv::Dir", "ri"));
   group->doMount(
       mountOf("interface/status/eth/vlan", "Interface::VlanIntfStatusDir", "r"));
   doSharedMount(group, mountOf("qos/hardware/status/global", "Qos::HwStatus", "r"));
   doSharedMount(group,
                 mountOf("routing/hardware/status", "Routing::Hardware::Status", "r"));

   // The L2 flood set lives in shared memory; its group is closed at once.
   auto shmem = getShmemMountGroup();
   OrvPelag::MountInfo info;
   info.field0 = 0;
   info.field1 = 1;
   info.field2 = 1;
   shmem->doMount("bridging/l2Rib/floodOutput", "L2Rib::FloodSetOutput", info);
   shmem->doClose();

   // These directories are created in place instead of being added to the group.
   // localEntitiesCreatedIs(true) announces them, so a new local directory belongs above that
   // call.
   createLocalEntity("AllIntfStatusDir", "Interface::AllIntfStatusDir",
                     "interface/status/all");
   createLocalEntity("AllIntfStatusLocalDir", "Interface::AllIntfStatusLocalDir",
                     Cell::path("interface/status/local", 0));
   // This is the one mountOf call with mode "w"; the others use "r" or "ri".
   group->doMount(mountOf("hardware/zelk/splithorizongroup/lpo/status",
                          "Hardware::ZelkTunnel::LifProfileOrientationStatus", "w"));
   createLocalEntity("EthIntfStatusDir", "Interface::EthIntfStatusDir",
                     "interface/status/eth/intf");
   createLocalEntity("EthLagIntfStatusDir", "Interface::EthLagIntfStatusDir",
                     "interface/status/eth/lag");
   createLocalEntity("AllEthPhyIntfStatusDir", "Interface::AllEthPhyIntfStatusDir",
                     "interface/status/eth/phy/all");
   localEntitiesCreatedIs(true);
   group->doClose(false, "", 0);

   Wisplog::initialize(traceFileName(), traceFileSizes, nullptr, 0, 24, 0, true, 512);
   Ixo::initializeIxoL3MiscWlHandle(agentName());
}

void ZelkTunnelAgent::doMountsCompleteFeature(
    Cordb::MountStatus mountStatus, const Velto::Ptr<Cordb::EntityManager>& em) {
   agentTrace().traceText(8, "ZelkTunnelAgent::doMountsCompleteFeature");
   ZELK_ASSERT(agent, mountStatus == Cordb::mountSuccess_);

   rawZelkStatusIs(
       em ? em->getEntity<Hardware::Zelk::Status>("hardware/zelk/system/status/zelk")
          : nullptr);
   Velto::Ptr<Hardware::Zelk::Status> consistent(
       new Hardware::Zelk::Status("consistentZelkStatus"));
   consistent->hasNotificationActiveIs(true);
   auto consistentSm = consistentZelkStatusSmIs(
       {.rawStatus = rawZelkStatus(), .consistentStatus = consistent});
   // Read back from the state machine, so the attribute is null when none was made. It must be set
   // before the wait object below, which takes it as input and leads to phase 2, where it is read
   // again.
   zelkStatusIs(consistentSm ? consistentSm->consistentStatus() : nullptr);

   // The callback may run before this returns, when the status is ready.
   Velto::Ptr<Hardware::Zelk::ZelkStatusWaitSm> wait(new Hardware::Zelk::ZelkStatusWaitSm(
       zelkStatus(), [this] { doMountsCompletePhase2(); }));
   wait->hasNotificationActiveIs(true);
   // Keeps the wait object alive once the local pointer goes. Phase 2 may have run already, so it
   // cannot count on this attribute.
   zelkStatusWaitSmIs(wait);
}

} // namespace Hardware::ZelkTunnel
