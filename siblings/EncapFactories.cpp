// The interface-encapsulation stand-ins' own behaviour: the factories of the
// flexible-encapsulation entities, and the service helper of each kind of
// service interface.
#include "Orv/Slot.h"
#include "Siblings/FlexEncap.h"
#include "Siblings/Journal.h"
#include "generated/Encap.gen.h"

#include <fmt/format.h>

namespace Hardware::ZelkTunnel {

// Nothing here looks for an earlier entity of the same name; the same holds for the three
// factories below.
Velto::Ptr<FlexEncapIveConfig> flexEncapIveConfigFactory(const Velto::String& name) {
   return Orv::Slot::construct<FlexEncapIveConfig>(name);
}

Velto::Ptr<FlexEncapIveStatus> flexEncapIveStatusFactory(const Velto::String& name) {
   return Orv::Slot::construct<FlexEncapIveStatus>(name);
}

Velto::Ptr<FlexEncapEveConfig> flexEncapEveConfigFactory(const Velto::String& name) {
   return Orv::Slot::construct<FlexEncapEveConfig>(name);
}

Velto::Ptr<FlexEncapEveStatus> flexEncapEveStatusFactory(const Velto::String& name) {
   return Orv::Slot::construct<FlexEncapEveStatus>(name);
}

// Journals the call first, then adds the helper for this type or replaces the one it had.
void IntfEncapSvcHelperMap::svcHelperIs(Oska::ServiceIntfType type,
                                        const Velto::Ptr<IntfEncapSvcHelper>& helper) {
   Siblings::Journal::instance().noteIs(
       "Hardware::ZelkTunnel::IntfEncapSvcHelperMap", Siblings::Journal::id(this),
       fmt::format("service helper of type {}", static_cast<std::uint32_t>(type)));
   // The change is made on a copy and the whole map is written back through svcHelpersIs, so the
   // attribute changes through its own setter.
   auto map = svcHelpers();
   map[type] = helper;
   svcHelpersIs(map);
}

Velto::Ptr<IntfEncapSvcHelper>
IntfEncapSvcHelperMap::svcHelper(Oska::ServiceIntfType type) const {
   // A type without a helper gives null, and the lookup adds no entry to the map.
   const auto& map = svcHelpers();
   const auto found = map.find(type);
   return found == map.end() ? nullptr : found->second;
}

} // namespace Hardware::ZelkTunnel
