#pragma once
// Entries written into the agent's LIF and pool-0 out-AC shadows in place of
// the hosted state machines ("shadowEntries"): rounds of LIF entries 0 to
// lif - 1 and out-AC entries 0 to outAc - 1, each round with other contents,
// each reported as it ends.
#include "EventKind.h"

#include <cstdint>

namespace Runner {

struct ShadowEntries {
   std::uint32_t lif = 0;
   std::uint32_t outAc = 0;
   std::uint32_t rounds = 1;
};

extern const EventKind shadowEntriesEvent;

} // namespace Runner
