// AgentSm: construction, its type, its trace handle and the chip helpers its
// start-up steps share.
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "HardwareZelk/SwTable.h"
#include "Interrupts/Interrupts.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/Errors.h"
#include "Qok/TaskScheduler.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/Coprocessor.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/IxoEvpnWrapper.h"
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnel/ZelkTunnelCapacity.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "ZelkTunnel/ZelkTunnelRestartSm.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Encap.FlexEncapEveSm.h"
#include "generated/Encap.FlexEncapIveSm.h"
#include "generated/Encap.GlobalTpidProfileSm.h"
#include "generated/Encap.IntfEncapSm.h"
#include "generated/Encap.IntfEncapToMapperKey.h"
#include "generated/Encap.IntfTpidSm.h"
#include "generated/Encap.IxoDynamicEncapSm.h"
#include "generated/Encap.L2L3IntfEncapSvcHelper.h"
#include "generated/Encap.TpidSm.h"
#include "generated/Evpn.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Interface.EthIntfStatusDir.h"
#include "generated/Interface.Interface_Hardware_SubIntfStatusDir.h"
#include "generated/Interface.Interface_SubIntfStatusDir.h"
#include "generated/Interface.IntfFeatureStatus.h"
#include "generated/Interface.SubIntfConfigDir.h"
#include "generated/Interface.TunnelIntfHwStatusDir.h"
#include "generated/Interface.TunnelIntfStatusDir.h"
#include "generated/Interface.TunnelIntfStatusLocalDir.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Pseudowire.Capability.h"
#include "generated/Pseudowire.EsemConfigVpls.h"
#include "generated/Pseudowire.EsemStatusVpls.h"
#include "generated/Pseudowire.LabelToPwIntfId.h"
#include "generated/Pseudowire.PwePortConnectors.h"
#include "generated/Pseudowire.PwxOamLifFeatureReqSm.h"
#include "generated/Pseudowire.PwxSmWrapper.h"
#include "generated/Pseudowire.VplsSmWrapper.h"
#include "generated/Routing.gen.h"
#include "generated/Svi.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.VtepToVtepBridgingInfo.h"
#include "generated/Vxlan.VtepTypeStatus.h"
#include "generated/Vxlan.VxlanTunnel.h"
#include "generated/Vxlan.VxlanVtepTypeSm.h"

#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

// The unit's types in the order of their indexes in its module.
struct UnitTypes {
   // Must stay declared above agentSm: members are initialised in declaration order, and agentSm's
   // initialiser calls module.typeIs. The descriptor is handed over as a unique_ptr, so agentSm is
   // a plain pointer that owns nothing.
   Orv::TypeModule module{"ZelkTunnelAgentSm"};
   // Built only from its 51 inputs, never by name alone.
   const Orv::TypeDescriptor* agentSm = module.typeIs(
       std::make_unique<Orv::TypeDescriptor>("Hardware::ZelkTunnel::AgentSm", nullptr));
};

// The function-local static is built on the first call, so an initialiser in another source file
// can ask for a type before this file's own globals are set up.
const UnitTypes& unitTypes() {
   static const UnitTypes types;
   return types;
}

// Forces the types to be built while the program loads, even if nobody asks for them. Nothing
// reads the reference, hence the attribute.
[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

} // namespace

const Orv::TypeModule& zelkTunnelAgentSmTypeModule() {
   return unitTypes().module;
}

// Gives the same pointer on each call, so descriptors can be compared by address.
const Orv::TypeDescriptor* agentSmType() {
   return unitTypes().agentSm;
}

// The handle is looked up by name once; later calls reuse the stored reference.
Orv::TraceHandle& agentSmTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("ZelkTunnelAgentSm");
   return handle;
}

// A missing start-up step is traced at level 0 and other kinds at level 1. stageNotBuilt in the
// creation pass uses the start-up kind, so its message goes out at level 0.
void traceNotBuiltYet(std::string_view operation, NotBuiltKind kind) {
   agentSmTrace().trace(kind == NotBuiltKind::startStep ? 0 : 1, "{}: not built yet",
                        operation);
}

// A null entity manager gives a null entity, so callers have a single result to test.
Velto::Ptr<Orv::Entity> entityIn(const Velto::Ptr<Cordb::EntityManager>& em,
                                 const char* path) {
   return em ? em->getEntity(path) : nullptr;
}

bool isFapTypeSupported(const Velto::Ptr<const Hardware::Zelk::Status>& status,
                        Hardware::Zelk::FapType fapType) {
   // Unlike entityIn, this treats a null status as a broken precondition and not as a "no".
   ZELK_ASSERT(agentSm, status);
   // Looks at the type of each chip and ignores its id. With chips 0 and 1 of types A and B, a
   // query for B succeeds on the second entry; an empty map gives false.
   for (const auto& [id, type] : status->fapIdToType()) {
      if (type == fapType) {
         return true;
      }
   }
   return false;
}

// The whole start sequence may run here, before AgentSmIs switches the new
// object on, when the chunk is already ready.
AgentSm::AgentSm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_AgentSm)
    : ORV_INPUT_INITS_Hardware_ZelkTunnel_AgentSm {
   orvSubscribeInputs();
   handleInitialized();
}

// Returns the descriptor that agentSmType() gives, so an object and the type module agree on one
// address. typesAtLoad has normally built it long before, which leaves only a pointer to read.
const Orv::TypeDescriptor* AgentSm::fwkType() const noexcept {
   return agentSmType();
}

} // namespace Hardware::ZelkTunnel
