#include "ErrdisableLib/ErrdisableLib.h"

#include "Orv/Errors.h"

#include <stdexcept>

namespace ErrdisableLib {

namespace {

std::vector<CauseGroupInit>& records() {
   static std::vector<CauseGroupInit> all;
   return all;
}

} // namespace

Velto::String causePath(const Velto::String& cause) {
   return Velto::String("interface/errdisable/cause/") + cause;
}

void ErrdisableCauseGroupInit(const Velto::Ptr<const Cordb::EntityManager>& em,
                              const Velto::String& cause, bool flag3,
                              const Velto::String& description, bool flag5, bool flag6,
                              bool flag7, bool flag8, Errdisable::CauseGroupType type,
                              Errdisable::CauseGroupPriority priority,
                              const Velto::String& reason, bool flag12) {
   if (!em) {
      Orv::throwMutatorArgNullPointerException("em",
                                               "ErrdisableLib::ErrdisableCauseGroupInit");
   }
   if (cause.empty() || cause.view().find('/') != std::string_view::npos) {
      throw std::invalid_argument("errdisable cause \"" + cause.str() +
                                  "\" is no single path component");
   }
   // The agent hands over its read-only view of the state database; the
   // service itself owns the cause directory and writes it, as the real
   // service does through its own mount of that directory.
   auto* db = const_cast<Cordb::EntityManager*>(em.ptr());
   const Velto::String path = causePath(cause);
   if (!db->getEntity<Errdisable::CauseStatus>(path)) {
      db->entityIs(path, Velto::make<Errdisable::CauseStatus>(cause));
   }
   records().push_back(CauseGroupInit{em.ptr(), cause, flag3, description, flag5, flag6,
                                      flag7, flag8, type, priority, reason, flag12});
}

const std::vector<CauseGroupInit>& causeGroupInits() noexcept {
   return records();
}

void causeGroupInitsClear() noexcept {
   records().clear();
}

} // namespace ErrdisableLib
