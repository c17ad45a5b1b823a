// AgentSm's creation pass, stage 3: the exact-match tables. The SEM and GRE
// merge entities, the SEM table mapper over them, the three SEM table state
// machines and the LEM objects on the VLAN-translation ring pair, the LIF and
// out-AC downloaders on the VXLAN ring pair, then the two GRE ISEM merges.
#include "ZelkTunnelAgentSmCreation.h"

#include "HardwareZelk/SemTableType.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/CapacityInputs.h"
#include "Siblings/EedbAc.h"
#include "Siblings/ProbeTables.h"
#include "generated/AgentSm.byname.h"
#include "generated/Lif.LifDownloadQueue.h"
#include "generated/Lif.LifHwDownloaderSm.h"
#include "generated/Lif.OutAcHwDownloaderSm.h"
#include "generated/Mdb.Gen3SemTracker.h"
#include "generated/Mdb.LemTableConfig.h"
#include "generated/Mdb.LemTableSm.h"
#include "generated/Mdb.LemTableStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableMapper.h"
#include "generated/Mdb.SemTableSm.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/Tunnel.GreIsemMergeConfig.h"
#include "generated/Tunnel.GreIsemMergeSm.h"
#include "generated/Tunnel.GreIsemMergeStatus.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// What one SEM table's state machine is given beyond AgentSm's own: its
// table's entities, type and tracker, the VLAN-translation ring pair and the
// clock as the event loop has it at this step.
SemTableSmGiven semTableSmGiven(AgentSm& sm, const Velto::Ptr<SemTableConfig>& config,
                                const Velto::Ptr<SemTableStatus>& status,
                                SemTableType type,
                                const Velto::Ptr<Gen3SemTracker>& tracker) {
   return {.semTableConfig = config,
           .semTableStatus = status,
           .cmdRingConfig = sm.vtCmdRingConfig(),
           .cmdRingStatus = sm.vtCmdRingStatus(),
           .clock = Orv::activityManager()->clock(),
           .semTableType = type,
           .semTracker = tracker};
}

// The entry of an out-AC pool; a start without a chip status has built no
// out-AC tables, so no pool either.
Velto::Ptr<EedbAcInfoEntry> outAcPoolEntry(const AgentSm& sm, OutAcPool pool) {
   const auto info = sm.eedbAcInfo();
   return info ? info->acInfo(pool) : nullptr;
}

} // namespace

void stage3(AgentSm& sm, PassValues& pass) {
   stageBegins(3);
   sm.iSemATableConfigIs("iSemATableConfig");
   sm.iSemATableStatusIs("iSemATableStatus");
   sm.iSemBTableConfigIs("iSemBTableConfig");
   sm.iSemBTableStatusIs("iSemBTableStatus");
   sm.eSemTableConfigIs("eSemTableConfig");
   sm.eSemTableStatusIs("eSemTableStatus");
   sm.greIsemAMergeConfigIs("greIsemAMergeConfig");
   sm.greIsemBMergeConfigIs("greIsemBMergeConfig");
   sm.greIsemAMergeStatusIs("greIsemAMergeStatus");
   sm.greIsemBMergeStatusIs("greIsemBMergeStatus");
   ByName::semTableMapperIs(sm, {.name = "semTableMapper"});

   ByName::iSemATableSmIs(sm, semTableSmGiven(sm, sm.iSemATableConfig(),
                                              sm.iSemATableStatus(), SemTableType::iSemA,
                                              sm.iSemATracker()));
   ByName::iSemBTableSmIs(sm, semTableSmGiven(sm, sm.iSemBTableConfig(),
                                              sm.iSemBTableStatus(), SemTableType::iSemB,
                                              sm.iSemBTracker()));
   ByName::eSemTableSmIs(sm,
                         semTableSmGiven(sm, sm.eSemTableConfig(), sm.eSemTableStatus(),
                                         SemTableType::eSem, sm.eSemTracker()));

   ByName::lifDownloadSmIs(sm, {.cmdRingConfig = sm.vxlanCmdRingConfig(),
                                .cmdRingStatus = sm.vxlanCmdRingStatus()});
   ByName::eedbAcDownloadSmIs(sm, {.eedbAcInfoEntry = outAcPoolEntry(sm, outAcCommonPool),
                                   .cmdRingConfig = sm.vxlanCmdRingConfig(),
                                   .cmdRingStatus = sm.vxlanCmdRingStatus()});
   // Only a chip with a Jericho-family FAP has the SVI egress pool; without
   // it the step is passed over without a word.
   if (outAcPoolEntry(sm, outAcSviEgressPool)) {
      ByName::eedbAcSviEgressDownloadSmIs(
          sm, {.eedbAcInfoEntry = outAcPoolEntry(sm, outAcSviEgressPool),
               .cmdRingConfig = sm.vxlanCmdRingConfig(),
               .cmdRingStatus = sm.vxlanCmdRingStatus()});
   }

   sm.lemTableConfigIs("lemTableConfig");
   ByName::lemTableStatusIs(sm, {.name = "lemTableStatus", .lemTable = sm.lemShadow()});
   ByName::lemTableSmIs(sm, {.cmdRingConfig = sm.vtCmdRingConfig(),
                             .cmdRingStatus = sm.vtCmdRingStatus(),
                             .lemTable = sm.lemShadow()});

   ByName::greIsemAMergeSmIs(sm, {.greIsemMergeConfig = sm.greIsemAMergeConfig(),
                                  .semTableConfig = sm.iSemATableConfig(),
                                  .semTableStatus = sm.iSemATableStatus(),
                                  .greIsemMergeStatus = sm.greIsemAMergeStatus(),
                                  .control = pass.qoexControl});
   ByName::greIsemBMergeSmIs(sm, {.greIsemMergeConfig = sm.greIsemBMergeConfig(),
                                  .semTableConfig = sm.iSemBTableConfig(),
                                  .semTableStatus = sm.iSemBTableStatus(),
                                  .greIsemMergeStatus = sm.greIsemBMergeStatus(),
                                  .control = pass.qoexControl});
}

} // namespace Hardware::ZelkTunnel::CreationPass
