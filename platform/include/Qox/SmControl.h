#pragma once
// The control value that several static creators of hosted state machines
// take. Creators never compare it: a held machine receives the new value.
#include "Orv/PtrInterface.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>

namespace Qox {

struct SmControl {
   Velto::Ptr<Orv::PtrInterface> object;
   std::uint32_t value = 0;
   Velto::String name;
   std::uint8_t byte0 = 0;
   std::uint8_t byte1 = 0;

   // The object by identity, everything else by value.
   friend bool operator==(const SmControl& a, const SmControl& b) {
      return a.object == b.object && a.value == b.value && a.name == b.name &&
             a.byte0 == b.byte0 && a.byte1 == b.byte1;
   }
};

} // namespace Qox
