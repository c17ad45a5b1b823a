#pragma once
// Playing a scenario's timeline on the real event loop, each event at its
// time from the start of the timeline; the runner goes on once the last
// event and every repair it waits for are done.
#include "Play.h"

namespace Runner {

void playTimeline(EventPlayer& player);

} // namespace Runner
