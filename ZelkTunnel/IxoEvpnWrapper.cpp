// The EVPN-over-MPLS remote-information finder wrapper and its start
// sequence: the L2 RIB flood set fetched from shared memory, checked when the
// manager does not vouch for it, and the finder built from it.
#include "ZelkTunnel/IxoEvpnWrapper.h"

#include "Cordb/EntityManager.h"
#include "OrvSharedMem/EntityManager.h"
#include "ZelkTunnel/ZelkTunnelAssert.h"
#include "ZelkTunnelJournaledSteps.h"
#include "generated/Evpn.EvpnRemoteInfo.h"
#include "generated/Evpn.EvpnRemoteInfoFinderSm.h"
#include "generated/Evpn.FloodSetOutput.h"

#include <memory>

namespace Hardware::ZelkTunnel {

namespace {

struct UnitTypes {
   Orv::TypeModule module{"IxoEvpnWrapper"};
   // Built only from its inputs, never by name alone.
   const Orv::TypeDescriptor* wrapper =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::EvpnRemoteInfoFinderSmWrapper", nullptr));
};

const UnitTypes& unitTypes() {
   static const UnitTypes types;
   return types;
}

[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

constexpr const char* floodOutputPath = "bridging/l2Rib/floodOutput";

} // namespace

const Orv::TypeModule& ixoEvpnWrapperTypeModule() {
   return unitTypes().module;
}

const Orv::TypeDescriptor* EvpnRemoteInfoFinderSmWrapper::fwkType() const noexcept {
   return unitTypes().wrapper;
}

EvpnRemoteInfoFinderSmWrapper::EvpnRemoteInfoFinderSmWrapper(
    ORV_INPUT_PARAMS_Hardware_ZelkTunnel_EvpnRemoteInfoFinderSmWrapper)
    : ORV_INPUT_INITS_Hardware_ZelkTunnel_EvpnRemoteInfoFinderSmWrapper {
   // A throw leaves through here: the finder, if stored, and the inputs are
   // released as any half-built object's are.
   handleInitialized();
}

// A reflective rerun builds another finder from the same inputs and keeps it
// as the factory returned it, unswitched, like the first.
void EvpnRemoteInfoFinderSmWrapper::handleInitialized() {
   // Without the agent's state database there is no shared memory to find
   // the flood set in: a broken creation, not a configuration.
   if (!em()) {
      assertionFailedIn(ZelkSource::ixoEvpnWrapper, "em()", __LINE__,
                        "void Hardware::ZelkTunnel::EvpnRemoteInfoFinderSmWrapper::"
                        "handleInitialized()");
   }
   const auto sharedMem = OrvSharedMem::getEntityManager(em());
   const auto control = Steps::controlValue();
   const Velto::String path(floodOutputPath);
   const auto found = sharedMem->getEntity(path);
   if (found && !sharedMem->safeAccess()) {
      sharedMem->assertSafeToAccess(found, path);
   }
   const auto floodOutput =
       Steps::journaledAs<L2Rib::FloodSetOutput>(path, "sharedMem", found);
   ixoEvpnMplsRemoteInfoFinderSmIs(Ixo::evpnRemoteInfoFinderSmFactory(
       {.floodOutput = floodOutput, .remoteInfo = remoteInfo(), .control = control}));
}

} // namespace Hardware::ZelkTunnel
