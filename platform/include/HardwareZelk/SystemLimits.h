#pragma once
// The system limits of the chip family (table sizes, resource counts) that
// the platform derives from the chip-family status. An agent asks for them
// once at start; the stand-in keeps only the record that it was asked.
#include "HardwareZelk/Status.h"

#include <vector>

namespace Hardware::Zelk {

void systemLimitsPopulate(const Velto::Ptr<const Status>& zelkStatus);

// The identity of the status of every call of the process, in order (null
// for a call without a status).
const std::vector<const void*>& systemLimitsPopulateCalls() noexcept;
void systemLimitsPopulateCallsClear() noexcept;

} // namespace Hardware::Zelk
