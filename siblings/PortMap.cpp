/*
 * Holds the port map helpers registered for tunnel code, together with the current and the changed
 * FAP port data. PortMapHelperRegistry does the work, and its two derived classes differ here only
 * in the type name they pass to it. That name and an id taken from the object's address tie
 * together the journal entries for creation, activation, registration and destruction.
 */
#include "Siblings/PortMap.h"

#include "Siblings/Journal.h"
#include "generated/Common.gen.h"

namespace Hardware::ZelkTunnel {

PortMapHelperRegistry::PortMapHelperRegistry(
    const char* type, const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData)
    : type_(type)
    , fapPortData_(fapPortData)
    , changedFapPortData_(changedFapPortData) {
   // Stands in the constructor body because it reads the two port data members, which must be set
   // by then. The type name arrives as an argument since the derived part of the object does not
   // exist yet at this point.
   Siblings::Journal::instance().createdIs(
       type_, Siblings::Journal::id(this),
       {Siblings::Journal::input("fapPortData", fapPortData_),
        Siblings::Journal::input("changedFapPortData", changedFapPortData_)});
}

PortMapHelperRegistry::~PortMapHelperRegistry() {
   Siblings::Journal::instance().destroyedIs(type_, Siblings::Journal::id(this));
}

void PortMapHelperRegistry::hasNotificationActiveIs(bool active) {
   // Journaled before the base class acts, so this entry comes ahead of any that activation itself
   // causes.
   Siblings::Journal::instance().notificationActiveIs(type_, Siblings::Journal::id(this),
                                                      active);
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

Velto::Ptr<const Hardware::Zelk::FapPortData> PortMapHelperRegistry::fapPortData() const {
   return fapPortData_;
}

Velto::Ptr<const Hardware::Zelk::FapPortData>
PortMapHelperRegistry::changedFapPortData() const {
   return changedFapPortData_;
}

void PortMapHelperRegistry::registerHelper(
    const Velto::Ptr<Hardware::Zelk::ZelkPortMapHelper>& helper) {
   // Registrations are kept in call order with no check for repeats: a helper given twice is
   // journaled twice and held twice.
   Siblings::Journal::instance().registeredIs(type_, Siblings::Journal::id(this),
                                              Siblings::Journal::input("helper", helper));
   helpers_.push_back(helper);
}

ZelkTunnelPortMapHelper::ZelkTunnelPortMapHelper(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData)
    : PortMapHelperRegistry("Hardware::ZelkTunnel::ZelkTunnelPortMapHelper", fapPortData,
                            changedFapPortData) {}

ZelkTunnelFapPortMapHelper::ZelkTunnelFapPortMapHelper(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData)
    : PortMapHelperRegistry("Hardware::ZelkTunnel::ZelkTunnelFapPortMapHelper",
                            fapPortData, changedFapPortData) {}

// The new helper is returned without turning its notifications on; that is left to the caller.
Velto::Ptr<ZelkTunnelPortMapHelper> zelkTunnelPortMapHelperFactory(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData) {
   return Velto::Ptr<ZelkTunnelPortMapHelper>(
       new ZelkTunnelPortMapHelper(fapPortData, changedFapPortData));
}

Velto::Ptr<ZelkTunnelFapPortMapHelper> zelkTunnelFapPortMapHelperFactory(
    const Velto::Ptr<Hardware::Zelk::FapPortData>& fapPortData,
    const Velto::Ptr<Hardware::Zelk::FapPortData>& changedFapPortData) {
   return Velto::Ptr<ZelkTunnelFapPortMapHelper>(
       new ZelkTunnelFapPortMapHelper(fapPortData, changedFapPortData));
}

} // namespace Hardware::ZelkTunnel
