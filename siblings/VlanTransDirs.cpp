// The application directories of VLAN translation and the global TPID
// profile request: each hands out the entry of one application, created (and
// journaled) the first time it is asked for.
#include "generated/Encap.gen.h"
#include "generated/Lif.gen.h"
#include "generated/VlanTrans.gen.h"

#include "Siblings/Journal.h"

#include <fmt/format.h>

#include <string>

namespace Hardware::ZelkTunnel {

namespace {

// Finds or makes the entry of one application in a map the caller owns, so the directories below
// name, activate and journal their entries alike. Entry must be constructible from a name alone.
// Only the map passed in changes: the caller has to store it back in its directory, or a new entry
// is missing from later lookups.
template <typename Entry, typename Map>
Velto::Ptr<Entry> entryOf(const void* dir, std::string_view dirType, Map& entries,
                          Hardware::Zelk::VtAppId app) {
   const auto number = static_cast<std::uint32_t>(app);
   // Noted before the lookup, so a request that finds an existing entry is journaled as well as
   // one that creates it.
   Siblings::Journal::instance().noteIs(dirType, dir,
                                        fmt::format("entry of application {}", number));
   // Indexing adds a null pointer for an application not yet in the map, so the single null test
   // covers both a missing key and a key held with null. The reference points into the map, so the
   // assignment fills that slot.
   auto& entry = entries[app];
   if (!entry) {
      // The name is the application's number in decimal: application 3 gets an entry named "3".
      entry = Velto::Ptr<Entry>(new Entry(Velto::String(std::to_string(number))));
      // Only a new entry is switched on here; one already in the map is returned as it is.
      entry->hasNotificationActiveIs(true);
   }
   return entry;
}

} // namespace

Velto::Ptr<EvecAppConfig> EvecAppConfigDir::appConfigIs(Hardware::Zelk::VtAppId app) {
   // A copy of the collection, but its pointers still refer to the same entries, so an existing
   // entry keeps its identity.
   auto map = appConfigs();
   auto entry = entryOf<EvecAppConfig>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::EvecAppConfigDir", map, app);
   // Stores the whole map back, even when nothing was added; without this the next call would make
   // a second entry for the same application.
   appConfigsIs(map);
   return entry;
}

Velto::Ptr<LifAppConfig> LifAppConfigDir::appConfigIs(Hardware::Zelk::VtAppId app) {
   auto map = appConfigs();
   auto entry = entryOf<LifAppConfig>(Siblings::Journal::id(this),
                                      "Hardware::ZelkTunnel::LifAppConfigDir", map, app);
   appConfigsIs(map);
   return entry;
}

Velto::Ptr<LifAppStatus> LifAppStatusDir::appStatusIs(Hardware::Zelk::VtAppId app) {
   auto map = appStatuses();
   auto entry = entryOf<LifAppStatus>(Siblings::Journal::id(this),
                                      "Hardware::ZelkTunnel::LifAppStatusDir", map, app);
   appStatusesIs(map);
   return entry;
}

Velto::Ptr<PortEmAccCmdConfig>
PortEmAccCmdAppConfig::appConfigIs(Hardware::Zelk::VtAppId app) {
   auto map = appConfigs();
   auto entry = entryOf<PortEmAccCmdConfig>(Siblings::Journal::id(this),
                                            "Hardware::ZelkTunnel::PortEmAccCmdAppConfig",
                                            map, app);
   appConfigsIs(map);
   return entry;
}

Velto::Ptr<IvecAppRequestSet>
IvecConfig::ivecAppRequestSetIs(Hardware::Zelk::VtAppId app) {
   auto map = appRequestSets();
   auto entry = entryOf<IvecAppRequestSet>(Siblings::Journal::id(this),
                                           "Hardware::ZelkTunnel::IvecConfig", map, app);
   appRequestSetsIs(map);
   return entry;
}

Velto::Ptr<IvecDirectAppRequestSet>
IvecDirectConfig::ivecDirectAppRequestSetIs(Hardware::Zelk::VtAppId app) {
   auto map = appRequestSets();
   auto entry = entryOf<IvecDirectAppRequestSet>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::IvecDirectConfig", map, app);
   appRequestSetsIs(map);
   return entry;
}

Velto::Ptr<OutAcAppConfig> OutAcAppConfigDir::appConfigIs(Hardware::Zelk::VtAppId app) {
   auto map = appConfigs();
   auto entry = entryOf<OutAcAppConfig>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::OutAcAppConfigDir", map, app);
   appConfigsIs(map);
   return entry;
}

Velto::Ptr<OutAcAppStatus> OutAcAppStatusDir::appStatusIs(Hardware::Zelk::VtAppId app) {
   auto map = appStatuses();
   auto entry = entryOf<OutAcAppStatus>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::OutAcAppStatusDir", map, app);
   appStatusesIs(map);
   return entry;
}

// Creates the entry on demand, so use the const appConfig below to test whether an application has
// one.
Velto::Ptr<TpidVtAppConfig> TpidVtAppConfigDir::appConfigIs(Hardware::Zelk::VtAppId app) {
   auto map = appConfigs();
   auto entry = entryOf<TpidVtAppConfig>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::TpidVtAppConfigDir", map, app);
   appConfigsIs(map);
   return entry;
}

Velto::Ptr<IvecAppResponseSet>
IvecStatus::ivecAppResponseSetIs(Hardware::Zelk::VtAppId app) {
   auto map = appResponseSets();
   auto entry = entryOf<IvecAppResponseSet>(Siblings::Journal::id(this),
                                            "Hardware::ZelkTunnel::IvecStatus", map, app);
   appResponseSetsIs(map);
   return entry;
}

Velto::Ptr<GlobalTpidProfileAppRequest>
GlobalTpidProfileRequest::appRequestIs(Hardware::Zelk::VtAppId app) {
   auto map = appRequests();
   auto entry = entryOf<GlobalTpidProfileAppRequest>(
       Siblings::Journal::id(this), "Hardware::ZelkTunnel::GlobalTpidProfileRequest", map,
       app);
   appRequestsIs(map);
   return entry;
}

// A read of the collection: it never creates the entry it looks for.
Velto::Ptr<TpidVtAppConfig>
TpidVtAppConfigDir::appConfig(Hardware::Zelk::VtAppId app) const {
   const auto& map = appConfigs();
   const auto found = map.find(app);
   // Null both for an application without a key and for a key held with a null pointer.
   return found == map.end() ? nullptr : found->second;
}

} // namespace Hardware::ZelkTunnel

namespace Hardware::Zelk {

// This directory lives in the outer namespace, yet reaches the helper in ZelkTunnel's unnamed
// namespace by qualified name, which works only within this source file.
Velto::Ptr<IvecDirectAppResponseSet>
IvecDirectStatus::ivecDirectAppResponseSetIs(VtAppId app) {
   auto map = appResponseSets();
   auto entry = ZelkTunnel::entryOf<IvecDirectAppResponseSet>(
       Siblings::Journal::id(this), "Hardware::Zelk::IvecDirectStatus", map, app);
   appResponseSetsIs(map);
   return entry;
}

} // namespace Hardware::Zelk
