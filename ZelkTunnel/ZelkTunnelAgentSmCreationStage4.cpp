// AgentSm's creation pass, stage 4: VLAN tag handling for every chip, the
// Jericho2 family's switch-interface, tag-format and VLAN-mapping-required
// machines, and the directory of VLANs without MAC learning.
#include "ZelkTunnelAgentSmCreation.h"

#include "HardwareZelk/SwTable.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.Config.h"
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/VlanTrans.ActiveSwitchIntfConfig.h"
#include "generated/VlanTrans.Config.h"
#include "generated/VlanTrans.CosRewriteSm.h"
#include "generated/VlanTrans.Dot1QTunnelIntfList.h"
#include "generated/VlanTrans.Dot1QTunnelSm.h"
#include "generated/VlanTrans.Dot1QTunnelVlanClassificationSm.h"
#include "generated/VlanTrans.IngressVlanMappingRequiredConfig.h"
#include "generated/VlanTrans.IntfVlanMappingRequiredHelper.h"
#include "generated/VlanTrans.IvecAppRequestSet.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.IxoActiveSwitchIntfConfigSm.h"
#include "generated/VlanTrans.IxoIntfVlanMappingRequiredSm.h"
#include "generated/VlanTrans.IxoVlanTagFormatDropSm.h"
#include "generated/VlanTrans.TagPopPushConfig.h"
#include "generated/VlanTrans.TagPopPushSm.h"
#include "generated/VlanTrans.TagPopPushStatus.h"
#include "generated/VlanTrans.VlanMacLearningDisabledDir.h"
#include "generated/VlanTrans.VlanMappingRequiredStatus.h"
#include "generated/VlanTrans.VlanTagFormatDropStatus.h"
#include "generated/VlanTrans.VlanTagRequired.h"
#include "generated/VlanTrans.ZelkTunnelIntfVlanTagFormatDropHelper.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// Fetches the request set filed under one app id in AgentSm's IVEC configuration. Stage 4 passes a
// different id for each machine: 4 for CoS rewrite, 5 for tag pop-push and 6 for the dot1q tunnel,
// so no two of them are handed the same id. The configuration is dereferenced at once, so it must
// be in place before this stage runs.
Velto::Ptr<IvecAppRequestSet> ivecApp(AgentSm& sm, std::uint32_t app) {
   return sm.ivecConfig()->ivecAppRequestSetIs(Hardware::Zelk::VtAppId{app});
}

// Steps 4.10 to 4.20. The two helpers live only as long as the block: the
// state machines they are given keep them.
void jericho2TagHandling(AgentSm& sm) {
   sm.activeSwitchIntfConfigIs();
   ByName::activeSwitchIntfConfigSmIs(sm, {.ixoCommonSmData = sm.scsd()});
   // Both tag-required entities are set here because the classification machine below reads them
   // back from AgentSm as arguments.
   sm.vlanTagRequiredConfigIs();
   sm.vlanTagRequiredStatusIs();
   sm.vlanTagFormatDropStatusIs(namedChild<Bridging::VlanTagFormatDropStatus>(
       sm, "bridging/vlanTagFormatDrop/status"));
   const auto tagFormatDropHelper = zelkTunnelIntfVlanTagFormatDropHelperFactory(
       ByName::zelkTunnelIntfVlanTagFormatDropHelper(sm));
   ByName::vlanTagFormatDropSmIs(sm, {.helper = tagFormatDropHelper});
   // The field names do not say which entity is which: the configuration goes in as
   // vlanTagRequiredRead and the status as vlanTagRequired.
   ByName::dot1QTunnelVlanClassificationSmIs(
       sm, {.vlanTagRequiredRead = sm.vlanTagRequiredConfig(),
            .vlanTagRequired = sm.vlanTagRequiredStatus(),
            .swTable = sm.ippePinfoLlrLlvpDot1qTunnel()});
   sm.vlanMappingRequiredStatusIs(namedChild<Bridging::VlanMappingRequiredStatus>(
       sm, "bridging/vlanxlate/requiredstatus"));
   const auto mappingRequiredHelper =
       intfVlanMappingRequiredHelperFactory(ByName::intfVlanMappingRequiredHelper(sm));
   // Unlike its neighbours, this machine takes two steps: ByName only prepares the argument, the
   // class's own function turns it into the machine, and AgentSm then stores the result.
   sm.intfVlanMappingRequiredSmIs(
       Ixo::IxoIntfVlanMappingRequiredSm::IxoIntfVlanMappingRequiredSmIs(
           ByName::ixoIntfVlanMappingRequiredSm(sm, {.helper = mappingRequiredHelper})));
}

} // namespace

// Passes data both ways through the pass values. It needs tagPopPushStatus filled beforehand, and
// leaves tagPopPushConfig for the VPLS wrapper of stage 7 and intfInLifQosConfigDir for the
// default port LIF machine of stage 18, so it must run before both.
void stage4(AgentSm& sm, PassValues& pass) {
   stageBegins(4);
   pass.tagPopPushConfig =
       lookup<TagPopPushConfig>(sm, "hardware/zelk/tunnel/tagpoppush/config");
   // CoS rewrite, tag pop-push and the dot1q tunnel machine share this one status object; only tag
   // pop-push is also handed the configuration.
   ByName::cosRewriteSmIs(sm, {.tagPopPushStatus = pass.tagPopPushStatus,
                               .ivecAppRequestSet = ivecApp(sm, 4)});
   ByName::tagPopPushSmIs(sm, {.tagPopPushConfig = pass.tagPopPushConfig,
                               .tagPopPushStatus = pass.tagPopPushStatus,
                               .ivecAppRequestSet = ivecApp(sm, 5)});
   pass.intfInLifQosConfigDir = lookup<Orv::Dir>(sm, "hardware/zelk/intfinlifqosconfig");
   sm.bridgingConfigIs(lookup<Bridging::Config>(sm, "bridging/config"));
   sm.lagConfigIs(lookup<Lag::Config>(sm, "lag/config"));
   sm.dot1QTunnelIntfListIs();
   ByName::dot1QTunnelSmIs(sm, {.tagPopPushStatus = pass.tagPopPushStatus,
                                .ivecAppRequestSet = ivecApp(sm, 6),
                                .swTable = sm.ippePinfoLlrConfigDot1qTunnel()});
   sm.ingressVlanMappingRequiredConfigIs();
   // The Jericho2 family is what the skip message calls generation 3. On a Jericho chip, for
   // example, the block is passed over and this stage leaves its entities unset.
   if (generation(sm) == Hardware::Zelk::fapTypeJericho2_) {
      jericho2TagHandling(sm);
   } else {
      gateSkipped("chip generation not 3: the switch-interface, tag-format drop, "
                  "dot1q-tunnel VLAN classification and VLAN-mapping-required state "
                  "machines");
   }
   // Stands outside the gate, so the directory is made whichever branch ran.
   sm.vlanMacLearningDisabledDirIs("ZelkTunnelDMLVlanDir");
}

} // namespace Hardware::ZelkTunnel::CreationPass
