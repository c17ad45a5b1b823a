// AgentSm's creation pass, stage 6: the LIF profile orientation, its
// allocator over the state database's orientation status, the interface LIF
// profile map and, behind the split-horizon toggle, the profile manager.
#include "ZelkTunnelAgentSmCreation.h"

#include "generated/AgentSm.byname.h"
#include "generated/Interface.Interface_SubIntfStatusDir.h"
#include "generated/Lif.IntfLifProfileMap.h"
#include "generated/Lif.IntfLifProfileMgrSm.h"
#include "generated/Lif.IntfToLifProfileOrientationKeyMap.h"
#include "generated/Lif.LifProfileOrientationAllocSm.h"
#include "generated/Lif.LifProfileOrientationConfig.h"
#include "generated/Lif.LifProfileOrientationStatus.h"
#include "generated/Pseudowire.HwVplsPwConfig.h"
#include "generated/Pseudowire.IntfIdDisplayContext.h"
#include "generated/Pseudowire.VplsPwIntfAdditionalDataMap.h"
#include "generated/VlanTrans.Config.h"
#include "generated/Vxlan.VtepTypeStatus.h"

namespace Hardware::ZelkTunnel::CreationPass {

// Sits between its neighbours in a chain of pass values: it reads hwVplsPwConfig, which stage 5
// looked up, and leaves the orientation status and the display context for the VPLS wrapper in
// stage 7. Running it out of turn would hand one of them an unfilled value.
void stage6(AgentSm& sm, PassValues& pass) {
   stageBegins(6);
   sm.lifProfileOrientationConfigIs();
   pass.lifProfileOrientationStatus = lookup<LifProfileOrientationStatus>(
       sm, "hardware/zelk/splithorizongroup/lpo/status");
   pass.pwIntfVdMap = lookup<Ixo::VplsPwIntfAdditionalDataMap>(
       sm, "hardware/zelk/tunnel/vpls/pwIntfVdMap");
   sm.intfToLifProfileOrientationKeyMapIs("intfToLifProfileOrientationKeyMap");
   pass.intfIdDisplayContext =
       lookup<Qonet::IntfIdDisplayContext>(sm, "interface/cli/displayContext/pseudowire");
   // Three of the four inputs were looked up just above; only hwVplsPwConfig comes from stage 5.
   ByName::lifProfileOrientationAllocSmIs(
       sm, {.lifProfileOrientationStatus = pass.lifProfileOrientationStatus,
            .hwVplsPwConfig = pass.hwVplsPwConfig,
            .pwIntfVdMap = pass.pwIntfVdMap,
            .intfIdDisplayContext = pass.intfIdDisplayContext});
   sm.intfLifProfileMapIs("intfLifProfileMap");
   sm.subIntfStatusDirIs(
       lookup<Interface::SubIntfStatusDir>(sm, "interface/status/subintf"));
   // The toggle governs the manager alone. With it off, the allocator, the profile map and the
   // sub-interface directory are still set up. With it on, the manager is given the same
   // orientation status object as the allocator, so both work on one record.
   if (toggleZelkTunnelSplitHorizonGroupEnabled()) {
      ByName::intfLifProfileMgrSmIs(
          sm, {.lifProfileOrientationStatus = pass.lifProfileOrientationStatus});
   } else {
      gateSkipped(
          "toggle ZelkTunnelSplitHorizonGroup: the interface LIF profile manager");
   }
}

} // namespace Hardware::ZelkTunnel::CreationPass
