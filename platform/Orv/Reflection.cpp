/*
 * Wraps object pointers as attribute values and names the attribute kinds.
 */
#include "Orv/Reflection.h"

namespace Orv {

AttrValue attrValueAdopting(const PtrInterface* p) noexcept {
   AttrValue v{Velto::Ptr<const PtrInterface>(p)};
   if (p) {
      // The value holds its own reference by now, so the caller's can go: a count of 1 goes to 2
      // and back to 1. Dropping it earlier could delete the object.
      p->refDec();
   }
   return v;
}

const char* attrKindName(AttrKind k) noexcept {
   switch (k) {
   case AttrKind::input:
      return "input";
   case AttrKind::sm:
      return "sm";
   case AttrKind::object:
      return "object";
   case AttrKind::entity:
      return "entity";
   case AttrKind::namedEntity:
      return "named";
   case AttrKind::ref:
      return "ref";
   case AttrKind::value:
      return "value";
   case AttrKind::alias:
      return "alias";
   case AttrKind::op:
      return "op";
   case AttrKind::map:
      return "map";
   }
   return "?";
}

} // namespace Orv
