#include "Siblings/TypeModule.h"

namespace Siblings {

Orv::TypeModule& typeModule() {
   // Never destroyed: registrations from every unit of the library refer to it
   // until the process ends.
   static Orv::TypeModule* module = new Orv::TypeModule("Siblings");
   return *module;
}

} // namespace Siblings
