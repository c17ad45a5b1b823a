/*
 * Reads the routingHardware section of a scenario and later puts it into the state database.
 * Reading checks the whole section and yields a list with a single entry per tunnel mode;
 * publishing creates the status entity at routingHwStatusPath and passes each list entry to a
 * hook. The reader throws on a bad value, while publishing reports failure through its return
 * value.
 */
#include "RoutingHardware.h"

#include "Cordb/EntityManager.h"
#include "ScenarioReader.h"
#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

#include <set>

namespace Runner {

namespace {

struct TunnelModeName {
   const char* name;
   Qonet::TunnelIntfMode mode;
};
// The unknown mode is no mode a support entry can be filed under.
constexpr TunnelModeName tunnelModes[] = {
    {"gre", Qonet::tunnelIntfModeGre},
    {"ipIp", Qonet::tunnelIntfModeIpIp},
    {"ipsec", Qonet::tunnelIntfModeIpsec},
};

Qonet::TunnelIntfMode readTunnelMode(const ScenarioReader& r, const nlohmann::json& v,
                                     const std::string& at) {
   const std::string s = r.string(v, at);
   for (const auto& m : tunnelModes) {
      if (s == m.name) {
         return m.mode;
      }
   }
   // fail throws and is declared noreturn, so no mode is returned for an unknown name. The match
   // is exact: ipip is refused where ipIp is taken.
   r.fail(at, fmt::format("unknown tunnel mode '{}' (gre, ipIp, ipsec)", s));
}

} // namespace

ScenarioRoutingHardware readRoutingHardware(const ScenarioReader& r,
                                            const nlohmann::json& v,
                                            const std::string& at) {
   r.object(v, at, {"staticInterfaceTunnelSupport"});
   ScenarioRoutingHardware rh;
   // An absent list and an empty one both give a result without entries; publishing then still
   // creates the status.
   if (!v.contains("staticInterfaceTunnelSupport")) {
      return rh;
   }
   const std::string sa = at + "/staticInterfaceTunnelSupport";
   const nlohmann::json& entries = v["staticInterfaceTunnelSupport"];
   if (!entries.is_array()) {
      r.fail(sa, "expected an array, got " + ScenarioReader::typeOf(entries));
   }
   std::set<Qonet::TunnelIntfMode> modes;
   for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string ea = fmt::format("{}/{}", sa, i);
      const nlohmann::json& e =
          r.object(entries[i], ea, {"mode", "decapSupported", "encapSupported"});
      // Only the mode is required: an entry with nothing else reads as neither decap nor encap
      // supported, the defaults of ScenarioTunnelSupport.
      r.requireKeys(e, ea, {"mode"});
      ScenarioTunnelSupport support;
      support.mode = readTunnelMode(r, e["mode"], ea + "/mode");
      // The status files its entries by mode: a second one would replace
      // the first without a word.
      if (!modes.insert(support.mode).second) {
         r.fail(ea + "/mode", fmt::format("tunnel mode '{}' is given twice",
                                          e["mode"].get<std::string>()));
      }
      if (e.contains("decapSupported")) {
         support.decapSupported = r.boolean(e["decapSupported"], ea + "/decapSupported");
      }
      if (e.contains("encapSupported")) {
         support.encapSupported = r.boolean(e["encapSupported"], ea + "/encapSupported");
      }
      rh.staticInterfaceTunnelSupport.push_back(support);
   }
   return rh;
}

bool publishRoutingHardware(Cordb::EntityManager& em, const ScenarioRoutingHardware& rh,
                            const Siblings::ScenarioHooks& hooks) {
   const auto status = em.createEntity(routingHwStatusPath, "Routing::Hardware::Status");
   if (!status) {
      return false;
   }
   for (const auto& s : rh.staticInterfaceTunnelSupport) {
      // Stops at the first entry the hook refuses; the entity and the entries before it are not
      // taken back.
      if (!hooks.staticTunnelSupportIs(*status, s.mode, s.decapSupported,
                                       s.encapSupported)) {
         return false;
      }
   }
   return true;
}

} // namespace Runner
