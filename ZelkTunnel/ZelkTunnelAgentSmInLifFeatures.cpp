// AgentSm: the in-LIF feature group, built in one sequence near the end of
// the creation pass and closed by the restart watcher.
#include "ZelkTunnelAgentSmCreation.h"

#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamProfile.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnel/ZelkTunnelRestartSm.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.LagPhyIntfMappingSm.h"
#include "generated/Common.LibSm.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Encap.ServiceIntfFwdInfoColl.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Lif.DefaultLifFeatureMergeSm.h"
#include "generated/Pseudowire.PwxOamLifFeatureReqSm.h"
#include "generated/VlanTrans.DefaultMappingConfig.h"
#include "generated/VlanTrans.DefaultMappingSm.h"

namespace Hardware::ZelkTunnel {

void AgentSm::doInitInLifFeatureSms() {
   using CreationPass::lookup;
   inLifIntfCfgIs();
   inLifIntfStatusIs();
   ByName::lagPhyIntfMappingSmIs(*this);
   inLifIntfCfgLagExpIs();
   ByName::inLifFeatureRequestInputDirSmIs(
       *this, {.inLifFeatureRequestDir = lookup<Orv::Dir>(
                   *this, "hardware/zelk/tunnel/intfLifFeature/config")});
   ByName::portInLifIntfSmIs(*this);
   ByName::pwxOamLifFeatureReqSmIs(
       *this, {.serviceIntfFwdInfo =
                   lookup<Oska::ServiceIntfFwdInfoColl>(*this, "interface/encap/fwdInfo"),
               .inLifFeatureRequestDir = lookup<InLifFeatureRequestDir>(
                   *this, "hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel")});
   ByName::subIntfInLifIntfSmIs(*this);
   ByName::vlanPhyIntfConfigLibSmIs(*this);
   defaultMappingConfigIs();
   ByName::defaultMappingSmIs(*this);
   ByName::vlanInLifIntfSmIs(*this);
   ByName::defaultLifFeatureMergeSmIs(*this);
   ByName::tunnelInLifIntfSmIs(*this);
   ByName::inLifFeatureResponseSmIs(
       *this, {.inLifFeatureStatus = lookup<InLifFeatureStatus>(
                   *this, "hardware/zelk/tunnel/intfLifFeature/status")});
   // Without the slice directories the restart watcher could not tell a TCAM
   // key layout change: a broken start, not a configuration to live with.
   const auto bySlice = tcamDbStatusDirBySliceIn(pmfInfo());
   if (!bySlice) {
      assertionFailedIn(ZelkSource::agentSm, "tcamDbStatusDirBySlice", 570);
   }
   const auto profiles = lookup<IxoTcam::TcamProfileConfigDir>(
       *this, "hardware/tcam/profiles/config/profile");
   ByName::restartSmIs(
       *this, {.tcamDbStatusDirBySlice = bySlice, .tcamProfileConfigDir = profiles});
}

} // namespace Hardware::ZelkTunnel
