#pragma once
// Paths of per-cell entities. Each cell (supervisor) of a system keeps its own
// copy of such an entity under "cell/<cellId>/", so one path names the entity
// of every cell and the cell id picks one of them.
#include "Velto/String.h"

#include <cstdint>

namespace Cell {

// "cell/<cellId>/<path>"; leading slashes of `path` are dropped.
Velto::String path(const Velto::String& path, std::uint16_t cellId);

} // namespace Cell
