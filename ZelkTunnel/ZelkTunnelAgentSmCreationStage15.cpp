// AgentSm's creation pass, stage 15: SVI egress. Only a system whose EEDB
// out-AC information holds the SVI-egress pool gets the SVI state machine,
// its configuration and status, its port-map helper and the two request
// machines; any other skips the stage with one trace.
#include "ZelkTunnelAgentSmCreation.h"

#include "Siblings/PortMap.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.VlanPhyIntfConfigDir.h"
#include "generated/Lif.VlanDomainStatus.h"
#include "generated/Mdb.SemTableConfig.h"
#include "generated/Mdb.SemTableStatus.h"
#include "generated/ShadowTables.ZelkEedbAcTable.h"
#include "generated/Svi.gen.h"

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

constexpr OutAcPool sviEgressPool = 2;

Velto::Ptr<EedbAcInfoEntry> sviEgressPoolEntry(const AgentSm& sm) {
   const auto info = sm.eedbAcInfo();
   return info ? info->acInfo(sviEgressPool) : nullptr;
}

} // namespace

void stage15(AgentSm& sm, PassValues& pass) {
   stageBegins(15);
   // Only asked here: the bank request asks for the entry again.
   if (!sviEgressPoolEntry(sm)) {
      passTrace(5, "AgentSm::doInitSms: Bypassing switchVirtualInterfaceSmIs");
      gateSkipped("no out-AC pool 2: the SVI egress state machines");
      return;
   }
   pass.fcFeatureStatusDir = lookup<Orv::Dir>(sm, "flexCounter/featureStatusDir");
   pass.sviEgressBankConfig = lookup<Hardware::Zelk::SviEgressBank::Config>(
       sm, "hardware/zelk/counter/sviEgress/bank/config");
   pass.sviEgressBankStatus = lookup<Hardware::Zelk::SviEgressBank::Status>(
       sm, "hardware/zelk/counter/sviEgress/bank/status");
   pass.sviEgressArpConfig =
       lookup<SviEgressArp::Config>(sm, "hardware/zelk/counter/sviEgress/arp/config");
   pass.sviEgressArpStatus =
       lookup<SviEgressArp::Status>(sm, "hardware/zelk/counter/sviEgress/arp/status");
   sm.sviEgressSmConfigIs("sviEgressSmConfig");
   sm.sviEgressSmStatusIs("sviEgressSmStatus");
   pass.sviPortMapHelper = sviPortMapHelperFactory(ByName::sviPortMapHelper(sm));
   registerHelper(pass.zelkPortMapHelper, pass.sviPortMapHelper);
   ByName::switchVirtualInterfaceSmIs(
       sm, {.sviEgressCounterHwKeyMapTable = pass.sviEgressCounterHwKeyMapTable,
            .sviEgressArpConfig = pass.sviEgressArpConfig,
            .sviEgressArpStatus = pass.sviEgressArpStatus,
            .sviPortMapHelper = pass.sviPortMapHelper});
   const auto entry = sviEgressPoolEntry(sm);
   ByName::sviEgressBankRequestSmIs(sm,
                                    {.fcFeatureStatusDir = pass.fcFeatureStatusDir,
                                     .eedbAcTable = entry ? entry->table() : nullptr,
                                     .sviEgressBankConfig = pass.sviEgressBankConfig,
                                     .sviEgressBankStatus = pass.sviEgressBankStatus});
   ByName::sviEgressEsemRequestSmIs(sm, {.sviEgressBankStatus = pass.sviEgressBankStatus,
                                         .vlanDomainStatus = pass.vlanDomainStatus});
}

} // namespace Hardware::ZelkTunnel::CreationPass
