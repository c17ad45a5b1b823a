#pragma once
// Which SEM exact-match table a SEM table state machine, a usage tracker or a
// SEM shadow download is about. The values are the chip's own table numbers,
// so they are never renumbered.
#include <cstdint>

namespace Hardware::ZelkTunnel {

enum class SemTableType : std::uint8_t {
   iSemA = 10,
   iSemB = 11,
   eSem = 14,
};

} // namespace Hardware::ZelkTunnel
