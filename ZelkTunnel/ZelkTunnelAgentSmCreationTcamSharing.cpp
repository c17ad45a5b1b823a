// AgentSm's creation pass: the TCAM-sharing group, built whole in one step of
// stage 17.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Encap.IntfEncapPortMapHelper.h"
#include "generated/Encap.IntfEncapServiceIntfColl.h"
#include "generated/Interface.EthLagIntfStatusDir.h"
#include "generated/Interface.Interface_SubIntfStatusDir.h"
#include "generated/Interface.SubIntfConfigDir.h"
#include "generated/Interface.SubIntfDynDot1qEncap.h"
#include "generated/Lif.VlanDomainStatus.h"
#include "generated/Tcam.gen.h"
#include "generated/VlanTrans.Table.h"
#include "generated/VlanTrans.TunnelPolicyMapperConfig.h"
#include "generated/VlanTrans.TunnelPolicyMapperStatus.h"
#include "generated/VlanTrans.VlanDomainMgrSm.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"

namespace Hardware::ZelkTunnel::CreationPass {

// Sets up two parallel chains. The SEM codef works on a merged config and status, and the merge
// machine at the end ties these to three outside pairs. The in-LIF codef has no merge step and
// works directly on the config from stage 12 and the status looked up here. Slots and selectors
// come first, then the machines, then the merge.
void doInitTcamSharing(AgentSm& sm, PassValues& pass) {
   sm.tcamSharingSemCommonIs("TcamSharingSemCommon");
   sm.tcamSharingInLifCommonIs("TcamSharingInLifCommon");
   // The three config and status pairs, platform, mirl and pavis, are held in locals and go to the
   // merge machine alone. The SEM codef is not given them and sees the merged objects.
   const auto platformConfig =
       lookup<TcamSharingConfig>(sm, "hardware/zelk/tunnel/tcamsharing/config");
   const auto platformStatus =
       lookup<TcamSharingStatus>(sm, "hardware/zelk/tunnel/tcamsharing/status");
   const auto mirlConfig =
       lookup<TcamSharingConfig>(sm, "hardware/zelk/tunnel/tcamsharing/mirlconfig");
   const auto mirlStatus =
       lookup<TcamSharingStatus>(sm, "hardware/zelk/tunnel/tcamsharing/mirlstatus");
   const auto pavisConfig =
       lookup<TcamSharingConfig>(sm, "hardware/zelk/tunnel/tcamsharing/pavisconfig");
   const auto pavisStatus =
       lookup<TcamSharingStatus>(sm, "hardware/zelk/tunnel/tcamsharing/pavisstatus");
   // Three consumers get this one object: the tunnel in-LIF machine, the in-LIF machine and the
   // in-LIF codef. Looking it up once keeps them on the same status.
   const auto inLifStatus =
       lookup<TcamSharingStatus>(sm, "hardware/zelk/tunnel/tcamsharing/inlifstatus");

   // Three output configs, then the merged config and status. They have to be created before the
   // machines below, and the SEM codef reads both merged slots directly when its inputs are put
   // together.
   sm.tcamSharingConfigSemOutIs("TcamSharingConfigSemCodefOutput");
   sm.tcamSharingConfigTagInLifOutIs("TcamSharingConfigTagInLifCodefOutput");
   sm.tcamSharingConfigTunnelInLifOutIs("TcamSharingConfigTunnelInLifCodefOutput");
   sm.tcamSharingConfigMergedIs("TcamSharingConfigMerged");
   sm.tcamSharingStatusMergedIs("TcamSharingStatusMerged");

   // No slot holds a selector: once the pass returns, its codef alone does.
   const auto semSelector =
       madeByPass<TcamSharingSemSelector>(ByName::tcamSharingSemSelector(sm));
   const auto inLifSelector =
       madeByPass<TcamSharingInLifSelector>(ByName::tcamSharingInLifSelector(sm));

   // All four inputs come from the pass, so the steps that set the VLAN domain status, the LAG
   // directory, the encapsulation helper and the dot1q object have to be done before this group is
   // built.
   ByName::tcamSharingHelperIs(sm, {.vlanDomainStatus = pass.vlanDomainStatus,
                                    .ethLagIntfStatusDir = pass.ethLagIntfStatusDir,
                                    .intfEncapPortMapHelper = pass.intfEncapPortMapHelper,
                                    .subIntfDynDot1qEncap = pass.subIntfDynDot1qEncap});
   ByName::tcamSharingSemSmIs(sm);
   {
      // Each codef gets the results of two separate eventLoopClock() calls, one for clock and one
      // for updateClock. The braces keep the two names local, so the in-LIF block below can use
      // them again without mixing up the clocks.
      const auto clock = eventLoopClock();
      const auto updateClock = eventLoopClock();
      ByName::tcamSharingSemCodefIs(sm,
                                    {.clock = clock,
                                     .config = sm.tcamSharingConfigMerged(),
                                     .updateClock = updateClock,
                                     .common = sm.tcamSharingSemCommon(),
                                     .intfEncapServiceIntf = pass.intfEncapServiceIntf,
                                     .selector = semSelector,
                                     .status = sm.tcamSharingStatusMerged()});
   }
   // The only machine of the group that takes tunnelToPolicyStatus, which stage 9 put in the pass.
   // The in-LIF machine after it needs just the shared status.
   ByName::tcamSharingTunnelInLifSmIs(
       sm, {.tcamSharingInLifStatus = inLifStatus,
            .tunnelToPolicyStatus = pass.tunnelToPolicyStatus});
   ByName::tcamSharingInLifSmIs(sm, {.tcamSharingInLifStatus = inLifStatus});
   {
      const auto clock = eventLoopClock();
      const auto updateClock = eventLoopClock();
      // Mirrors the SEM codef input by input, including the same intfEncapServiceIntf, but with
      // its own common object, selector, config and status. A new codef input probably belongs in
      // both blocks.
      ByName::tcamSharingInLifCodefIs(sm,
                                      {.clock = clock,
                                       .config = pass.tcamSharingInLifConfig,
                                       .updateClock = updateClock,
                                       .common = sm.tcamSharingInLifCommon(),
                                       .intfEncapServiceIntf = pass.intfEncapServiceIntf,
                                       .selector = inLifSelector,
                                       .status = inLifStatus});
   }
   // Comes last, when the merged slots are filled and the SEM codef that uses them exists. Configs
   // and statuses are passed by name, which matters because the three of each kind share one type
   // and a mix-up would compile.
   ByName::tcamSharingMergeSmIs(sm, {.platformConfig = platformConfig,
                                     .mirlConfig = mirlConfig,
                                     .pavisConfig = pavisConfig,
                                     .platformStatus = platformStatus,
                                     .mirlStatus = mirlStatus,
                                     .pavisStatus = pavisStatus});
}

} // namespace Hardware::ZelkTunnel::CreationPass
