#pragma once
// The port-map helpers: a helper follows the FAP port data for the state
// machine it serves. The two registries of the agent are helpers themselves
// that keep the helpers registered with them, in the order of registration;
// each registration is journaled.
#include "Siblings/Api.h"
#include "Siblings/PortMapHelper.h"
#include "Velto/Ptr.h"

#include <vector>

namespace Hardware::Zelk {

class FapPortData;

} // namespace Hardware::Zelk

namespace Hardware::ZelkTunnel {

class ZELK_SIBLINGS_API PortMapHelperRegistry : public Hardware::Zelk::ZelkPortMapHelper {
public:
   // Out of line: the port data's class is generated, and its readers need
   // not read it to reach the registry.
   Velto::Ptr<const Hardware::Zelk::FapPortData> fapPortData() const;
   Velto::Ptr<const Hardware::Zelk::FapPortData> changedFapPortData() const;
   void registerHelper(const Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>& helper);
   const std::vector<Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>>&
   helpers() const noexcept {
      return helpers_;
   }

protected:
   PortMapHelperRegistry(
       const char* type, const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
       const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData);
   ZELK_SIBLINGS_HIDDEN ~PortMapHelperRegistry() override;
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

private:
   const char* type_;
   Velto::Ptr<Hardware::Zelk::FapPortData> fapPortData_;
   Velto::Ptr<Hardware::Zelk::FapPortData> changedFapPortData_;
   std::vector<Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>> helpers_;
};

// The agent's registry of every port-map helper; the port-map state machine
// takes it as its helper.
class ZELK_SIBLINGS_API ZelkTunnelPortMapHelper : public PortMapHelperRegistry {
public:
   ZelkTunnelPortMapHelper(
       const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
       const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData);
};

// The FAP port-map helper: registered in the agent's registry, and itself the
// registry of the state machines that follow FAP ports.
class ZELK_SIBLINGS_API ZelkTunnelFapPortMapHelper : public PortMapHelperRegistry {
public:
   ZelkTunnelFapPortMapHelper(
       const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
       const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData);
   // Only FAP helpers: a helper of another kind does not compile here.
   void registerHelper(const Velto::Ptr<ZelkTunnelFapHelper>& helper) {
      PortMapHelperRegistry::registerHelper(helper);
   }
};

ZELK_SIBLINGS_API Velto::Ptr<ZelkTunnelPortMapHelper> zelkTunnelPortMapHelperFactory(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData);
ZELK_SIBLINGS_API Velto::Ptr<ZelkTunnelFapPortMapHelper>
zelkTunnelFapPortMapHelperFactory(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData);

} // namespace Hardware::ZelkTunnel
