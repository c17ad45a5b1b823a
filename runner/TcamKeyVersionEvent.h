#pragma once
// A new TCAM key version of the chip status ("tcamKeyVersion"), with the
// layout it brings: the share lengths of the VRF-selection and uRPF
// lookup-VRF qualifiers over the slices the scenario publishes, and whether
// the active TCAM profile has extended VRF selection. What the event leaves
// out stays as it was. The agent's restart watcher may end it.
#include "EventKind.h"

#include <cstdint>
#include <optional>

namespace Runner {

struct TcamKeyVersionChange {
   std::optional<std::uint16_t> vrfSelectionShareLength;
   std::optional<std::uint16_t> urpfLookupVrfShareLength;
   std::optional<bool> vrfSelectionExtended;
};

extern const EventKind tcamKeyVersionEvent;

} // namespace Runner
