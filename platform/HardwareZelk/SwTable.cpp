/*
 * Finds or creates the software table at a path and hands it back through an out parameter. A
 * missing entity manager, a path without a name, an entity of another type or a path the manager
 * refuses is traced and leaves that parameter null, so callers must check it.
 */
#include "HardwareZelk/SwTable.h"

#include "Orv/Trace.h"

namespace Hardware::Zelk {

namespace {

Orv::TraceHandle& tableTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("SwTable");
   return handle;
}

// Trailing slashes are ignored: "a/b//" gives "b", while "/" gives an empty name, which swTable()
// turns down.
std::string_view lastComponent(std::string_view path) {
   while (!path.empty() && path.back() == '/') {
      path.remove_suffix(1);
   }
   auto slash = path.rfind('/');
   return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Scenarios may publish tables that an agent finds at start.
[[maybe_unused]] const bool registered = [] {
   // The module is never deleted, so it is not torn down with the static objects at exit.
   static Orv::TypeModule* module = new Orv::TypeModule("SwTable");
   module->typeIs(Orv::TypeDescriptor::of<Hardware::SwTable>("Hardware::SwTable"));
   return true;
}();

} // namespace

void swTable(const Velto::Ptr<const Redundancy::RedundancyStatus>&,
             const Velto::Ptr<Cordb::EntityManager>& em, const Velto::Ptr<const Status>&,
             const Velto::String& path, Velto::Ptr<Hardware::SwTable>& table) {
   table = nullptr;
   if (!em) {
      tableTrace().trace(1, "software table {}: no entity manager", path);
      return;
   }
   const auto name = lastComponent(path.view());
   if (name.empty()) {
      tableTrace().trace(1, "software table \"{}\": no table name in the path", path);
      return;
   }
   // An entity already at the path is reused, so repeated calls share one table. One of another
   // type is left in place and the cast yields null.
   if (auto existing = em->getEntity(path)) {
      table = Velto::ptr_dynamic_cast<Hardware::SwTable>(existing);
      if (!table) {
         tableTrace().trace(1, "software table {}: the entity there is no software table",
                            path);
      }
      return;
   }
   try {
      auto made = Velto::make<Hardware::SwTable>(Velto::String(name));
      em->entityIs(path, made);
      // Assigned only after entityIs() has returned, so a refused path leaves the result null.
      table = made;
   } catch (const Cordb::EntityPathException& e) {
      tableTrace().trace(1, "software table {}: {}", path, e.what());
   }
}

} // namespace Hardware::Zelk
