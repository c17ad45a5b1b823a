#pragma once
// One FAP's copy of a table entry going bad ("corruptEntry"), as a parity
// error of the chip would make it: it no longer holds the shadow's bytes.
#include "EventKind.h"

#include <cstdint>
#include <string>

namespace Runner {

struct CorruptEntry {
   std::string fap; // one of the chip's FAPs
   std::string table;
   std::uint32_t index = 0;
};

extern const EventKind corruptEntryEvent;

} // namespace Runner
