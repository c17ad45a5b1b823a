// AgentSm's creation pass, stage 14: interface encapsulation. The five
// encapsulation lookups, the pseudowire AC collections (the two in shared
// memory emptied), the flexible-encapsulation entities, the dynamic
// encapsulation, the sub-interface and pseudowire mapper keys, the service
// helpers and their map, the interface-encapsulation machine and its port-map
// helper, the TPID machines, the flexible IVE and EVE machines, the global
// out-LIF publisher and, where a Jericho2-family FAP is present, PPMC.
#include "ZelkTunnelAgentSmCreation.h"

#include "Qok/TaskScheduler.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/FlexEncap.h"
#include "Siblings/PortMap.h"
#include "Siblings/Startup.h"
#include "generated/AgentSm.byname.h"
#include "generated/Chip.SubIntfLocalOutLifStatus.h"
#include "generated/Chip.SubIntfOutLifStatus.h"
#include "generated/Common.FapPortData.h"
#include "generated/Common.ZelkTunnelCommonSmData.h"
#include "generated/Encap.FlexEncapEveSm.h"
#include "generated/Encap.FlexEncapIveSm.h"
#include "generated/Encap.IntfEncapSm.h"
#include "generated/Evpn.SubIntfToEvpnInfoMap.h"
#include "generated/Interface.Interface_Hardware_SubIntfStatusDir.h"
#include "generated/Interface.Interface_SubIntfStatusDir.h"
#include "generated/Interface.Status.h"
#include "generated/Interface.SubIntfConfigDir.h"
#include "generated/Lif.GlobalOutlifPublisherSm.h"
#include "generated/Lif.IntfLifProfileMap.h"
#include "generated/Lif.PpmcAclLabelConfig.h"
#include "generated/Lif.PpmcAclLabelStatus.h"
#include "generated/Lif.PpmcSm.h"
#include "generated/Lif.SubIntfAndPhyIntfToOutKey.h"
#include "generated/Lif.SubIntfOutlifConfig.h"
#include "generated/Pseudowire.PwxAcConfigColl.h"
#include "generated/Pseudowire.PwxAcDestCliInfoColl.h"
#include "generated/Pseudowire.PwxAcStatusColl.h"
#include "generated/Routing.SubIntfGlobalOutLifTable.h"
#include "generated/Routing.SubIntfLocalOutLifTable.h"
#include "generated/ShadowTables.TpidTable.h"
#include "generated/Tcam.SubIntfDot1qEncapChange.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.GlobalTpidProfileConfig.h"
#include "generated/VlanTrans.InternalLagClientStatus.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.IvecDirectConfig.h"
#include "generated/VlanTrans.IvecDirectStatus.h"
#include "generated/VlanTrans.IvecStatus.h"
#include "generated/VlanTrans.MacLearning.h"
#include "generated/VlanTrans.VlanTagToVsiMapperConfig.h"
#include "generated/VlanTrans.VlanTagToVsiMapperStatus.h"

#include <fmt/core.h>

namespace Hardware::ZelkTunnel::CreationPass {

namespace {

// The application of interface encapsulation in the shared VLAN-translation
// directories and the global TPID profile request.
constexpr Hardware::Zelk::VtAppId intfEncapApp{15};

// Type 1 goes to the pseudowire helper, types 0 and 2 to the L2/L3 helper. Keep the two sets
// disjoint: the helper map is keyed by type, so a type in both would be assigned by both steps.
constexpr Oska::ServiceIntfType pwxServiceIntf{1};
constexpr Oska::ServiceIntfType l2L3ServiceIntfs[] = {Oska::ServiceIntfType{0},
                                                      Oska::ServiceIntfType{2}};

// Steps 14.3 and 14.4: a collection that an earlier agent process left in
// shared memory starts empty, on a hitless start too. A mount that yields no
// collection is passed on as null: nothing to empty, and no reason to stop
// the start.
template <typename T>
Velto::Ptr<T> mountedEmpty(const PassValues& pass, const Velto::String& path,
                           const Velto::String& collection, void (T::*delAll)()) {
   // The emptying method comes in as a member pointer because the two collections name theirs
   // differently, statusDelAll and acDestCliInfoDelAll. That lets one template serve both.
   const auto table = collectionTableMount<T>(pass, path, collection, 512);
   if (!table) {
      // The trace is the only sign of the failed mount. The caller stores the null in pass, and
      // for the AC status it travels on to the pseudowire helper's factory.
      passTrace(0, fmt::format("AgentSm::doInitSms: the shared-memory mount of {} gave "
                               "no {}; nothing emptied",
                               path, Siblings::Journal::typeNameOf<T>()));
      return nullptr;
   }
   ((*table).*delAll)();
   return table;
}

// Steps 14.12, 14.13 and 14.16: the PWX helper is held by the map alone.
Velto::Ptr<IntfEncapSvcHelperMap> serviceHelpers(AgentSm& sm, const PassValues& pass) {
   // Reads the AC configuration and status from pass and the pseudowire mapper key from sm, so the
   // steps that set these three come first. The returned map covers type 1 only; stage14 adds 0
   // and 2 once the L2/L3 helper exists.
   auto map = intfEncapSvcHelperMapFactory();
   map->svcHelperIs(pwxServiceIntf, pwxIntfEncapSvcHelperFactory(
                                        sm.zelkStatus(), pass.pwxAcConfig,
                                        pass.pwxAcStatus, sm.pwIntfEncapToMapperKey()));
   return map;
}

// Step 14.26: the reference slots are filled only here, so without a
// Jericho2-family FAP they keep what they held.
void ppmc(AgentSm& sm) {
   if (!isFapTypeSupported(sm.zelkStatus(), Hardware::Zelk::fapTypeJericho2_)) {
      gateSkipped("no FAP of type 3: ppmcConfig, ppmcStatus and ppmcSm");
      return;
   }
   // The machine's creator is given nothing but sm, so both slots are filled before it is called.
   sm.ppmcConfigIs(
       lookup<PpmcAclLabelConfig>(sm, "hardware/zelk/tunnel/ppmcRequest/config"));
   sm.ppmcStatusIs(
       lookup<PpmcAclLabelStatus>(sm, "hardware/zelk/tunnel/ppmcRequest/status"));
   ByName::ppmcSmIs(sm);
}

} // namespace

// The order follows a chain. The helper map needs the pseudowire AC collections and the mapper
// key, the interface-encapsulation machine is given the map with its helpers filled in, and the
// port-map helper needs that machine. Breaking a link would pass on an object that is missing or
// only partly filled.
void stage14(AgentSm& sm, PassValues& pass) {
   stageBegins(14);
   const auto serviceIntfFwdInfo =
       lookup<Oska::ServiceIntfFwdInfoColl>(sm, "interface/encap/fwdInfo");
   const auto serviceIntfHwStatus =
       lookup<Oska::ServiceIntfHwStatusColl>(sm, "interface/encap/hw/serviceIntf/status");
   // Of the five collections looked up here, this one alone is kept in pass. The other four are
   // locals, and all five go to the interface-encapsulation machine.
   pass.intfEncapServiceIntf =
       lookup<Oska::IntfEncapServiceIntfColl>(sm, "interface/encap/serviceIntf");
   const auto intfEncapHwStatus =
       lookup<Oska::IntfEncapHwStatusColl>(sm, "interface/encap/hw/status");
   // Has the same type as intfEncapHwStatus but another path, and goes into the machine's field
   // intfEncapHwStatusCollRead. Swapping the two variables would still compile, so check the field
   // names when changing either.
   const auto remoteEncapHwStatus = lookup<Oska::IntfEncapHwStatusColl>(
       sm, "hardware/zelk/topo/interface/encap/status");

   pass.pwxAcConfig = pwxAcConfigCollFactory();
   pass.pwxAcStatus = mountedEmpty(pass, "hardware/zelk/pwxacstatus", "status",
                                   &PwxAcStatusColl::statusDelAll);
   pass.pwxAcDestCliInfoColl =
       mountedEmpty(pass, "hardware/zelk/pwxAcDestCliInfo", "acDestCliInfo",
                    &PwxAcDestCliInfoColl::acDestCliInfoDelAll);
   // These four objects connect several users: the L2/L3 service helper gets all of them, the IVE
   // machine gets the IVE pair and the EVE machine the EVE pair. A second instance made for one of
   // the users would cut it off from the others.
   pass.flexEncapIveConfig = flexEncapIveConfigFactory("flexEncapIveConfig");
   pass.flexEncapIveStatus = flexEncapIveStatusFactory("flexEncapIveStatus");
   pass.flexEncapEveConfig = flexEncapEveConfigFactory("flexEncapEveConfig");
   pass.flexEncapEveStatus = flexEncapEveStatusFactory("flexEncapEveStatus");
   // One collection for two machines, the dynamic-encapsulation one just below and the
   // interface-encapsulation one later on. It is not stored in pass, so both have to be created
   // within this stage to share it.
   const auto dynamicIntfEncap = IxoVlanMapping::ixoDynamicIntfEncapCollFactory();

   ByName::ixoDynamicEncapSmIs(sm, {.macsecProxyStatus = pass.macsecProxyStatus,
                                    .dynamicIntfEncap = dynamicIntfEncap});
   sm.subIntfToEvpnInfoMapIs();
   sm.subIntfDot1qEncapChangeIs("subIntfDot1qEncapChange");
   sm.subIntfAndPhyIntfToOutKeyIs();
   // Must come before serviceHelpers(), which reads this object back from sm for the pseudowire
   // helper.
   sm.pwIntfEncapToMapperKeyIs();
   const auto svcHelperMap = serviceHelpers(sm, pass);

   const auto subIntfEveProfile =
       lookup<Hardware::Zelk::SubIntfEveProfile>(sm, "hardware/zelk/subintf/eveProfile");
   const auto sflowIntfStatus =
       lookup<Hardware::Zelk::SflowIntfStatus>(sm, "hardware/zelk/sflow/intfStatus");
   const auto cpuTcToCosMapInfo = lookup<Hardware::Zelk::CpuTcToCosMapInfo>(
       sm, "hardware/zelk/qos/status/cpuTcToCosMapInfo");
   // The path as the QoS agent's table gives it, "zelDmaRequest".
   const auto zelkDmaRequest = lookup<Hardware::Zelk::ZelkDmaRequest>(
       sm, "hardware/zelk/qos/status/zelDmaRequest");
   // Makes the helper that the loop below reads back from sm. Its internalLagClientStatus was put
   // in pass by stage 13, so that stage has to run first.
   ByName::l2L3IntfEncapSvcHelperIs(
       sm, {.sflowIntfStatus = sflowIntfStatus,
            .subIntfEveProfile = subIntfEveProfile,
            .flexEncapIveConfig = pass.flexEncapIveConfig,
            .flexEncapIveStatus = pass.flexEncapIveStatus,
            .flexEncapEveConfig = pass.flexEncapEveConfig,
            .flexEncapEveStatus = pass.flexEncapEveStatus,
            .internalLagClientStatus = pass.internalLagClientStatus,
            .cpuTcToCosMapInfo = cpuTcToCosMapInfo,
            .zelkDmaRequest = zelkDmaRequest});
   // Types 0 and 2 are given one and the same helper. The loop ends before the
   // interface-encapsulation machine is made, so that machine starts with a map covering 0, 1 and
   // 2.
   for (const auto type : l2L3ServiceIntfs) {
      svcHelperMap->svcHelperIs(type, sm.l2L3IntfEncapSvcHelper());
   }

   // The interface-encapsulation machine is given just the request entry of application 15, while
   // the global TPID profile machine further down gets the whole request object. The object is
   // dereferenced untested, so an earlier stage must have put it in pass.
   const auto globalTpidProfileAppReq =
       pass.globalTpidProfileReq->appRequestIs(intfEncapApp);
   ByName::intfEncapSmIs(sm, {.commonSmData = sm.scsd(),
                              .serviceIntfFwdInfoColl = serviceIntfFwdInfo,
                              .serviceIntfHwStatusColl = serviceIntfHwStatus,
                              .intfEncapServiceIntfColl = pass.intfEncapServiceIntf,
                              .intfEncapHwStatusColl = intfEncapHwStatus,
                              .intfEncapHwStatusCollRead = remoteEncapHwStatus,
                              .dynamicIntfEncap = dynamicIntfEncap,
                              .pseudowireStatus = pass.pseudowireStatus,
                              .globalTpidProfileAppRequest = globalTpidProfileAppReq,
                              .globalTpidIntfConfig = pass.globalTpidIntfConfig,
                              .intfEncapSvcHelperMap = svcHelperMap});
   // Reads sm.intfEncapSm(), so it has to follow the call that makes the machine. The helper is
   // kept in pass and also registered with the Zelk port-map helper.
   pass.intfEncapPortMapHelper = intfEncapPortMapHelperFactory(
       sm.fapPortData(), sm.changedFapPortData(), sm.intfEncapSm());
   registerHelper(pass.zelkPortMapHelper, pass.intfEncapPortMapHelper);

   ByName::globalTpidProfileSmIs(
       sm, {.globalTpidProfileRequest = pass.globalTpidProfileReq,
            .globalTpidProfileConfig = pass.globalTpidProfileConfig});
   // This gate shuts out one generation instead of admitting one: 2 is skipped, while 3 or any
   // other value gets the TPID machine. The gates in stage 10 work the other way round and admit
   // only 3.
   if (generation(sm) == Hardware::Zelk::fapTypeJericho_) {
      gateSkipped("chip generation 2: tpidSm");
   } else {
      ByName::tpidSmIs(sm, {.globalTpidProfileConfig = pass.globalTpidProfileConfig,
                            .cmdRingConfig = sm.vtCmdRingConfig()});
   }

   const auto ivecAppRequestSet = sm.ivecConfig()->ivecAppRequestSetIs(intfEncapApp);
   const auto ivecStatus = sm.ivecStatus();
   // The two sides are treated differently. The request set is taken straight from
   // sm.ivecConfig(), which must therefore exist, whereas a missing status is allowed and becomes
   // a null response set for the IVE machine. The direct pair below follows the same rule.
   const auto ivecAppResponseSet =
       ivecStatus ? ivecStatus->ivecAppResponseSetIs(intfEncapApp) : nullptr;
   const auto ivecDirectAppRequestSet =
       sm.ivecDirectConfig()->ivecDirectAppRequestSetIs(intfEncapApp);
   const auto ivecDirectStatus = sm.ivecDirectStatus();
   const auto ivecDirectAppResponseSet =
       ivecDirectStatus ? ivecDirectStatus->ivecDirectAppResponseSetIs(intfEncapApp)
                        : nullptr;
   ByName::flexEncapIveSmIs(sm,
                            {.flexEncapIveConfig = pass.flexEncapIveConfig,
                             .flexEncapIveStatus = pass.flexEncapIveStatus,
                             .ivecAppRequestSet = ivecAppRequestSet,
                             .ivecAppResponseSet = ivecAppResponseSet,
                             .ivecDirectAppRequestSet = ivecDirectAppRequestSet,
                             .ivecDirectAppResponseSet = ivecDirectAppResponseSet,
                             .globalTpidProfileConfig = pass.globalTpidProfileConfig});
   // The EVE side has a configuration entry only; unlike the IVE side, no response set is fetched
   // or passed. Entry 15 sits in the same directory as the mapper's entry 8 from stage 13.
   const auto evecAppConfig = sm.evecConfigDir()->appConfigIs(intfEncapApp);
   ByName::flexEncapEveSmIs(sm,
                            {.flexEncapEveConfig = pass.flexEncapEveConfig,
                             .flexEncapEveStatus = pass.flexEncapEveStatus,
                             .evecAppConfig = evecAppConfig,
                             .globalTpidProfileConfig = pass.globalTpidProfileConfig});
   // This stage sets neither out-LIF table, so the publisher gets what earlier stages left in
   // pass.
   ByName::globalOutlifPublisherSmIs(
       sm, {.pwSubIntfGlobalOutLifTable = pass.pwSubIntfGlobalOutLifTable,
            .pwSubIntfLocalOutLifTable = pass.pwSubIntfLocalOutLifTable});
   ppmc(sm);
}

} // namespace Hardware::ZelkTunnel::CreationPass
