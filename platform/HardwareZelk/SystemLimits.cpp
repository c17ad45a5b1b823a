/*
 * Records the status pointer of each populate call in a process-wide list, in call order with
 * repeats; the raw pointers keep nothing alive.
 */
#include "HardwareZelk/SystemLimits.h"

namespace Hardware::Zelk {

namespace {

std::vector<const void*>& calls() {
   static std::vector<const void*> all;
   return all;
}

} // namespace

void systemLimitsPopulate(const Velto::Ptr<const Status>& zelkStatus) {
   calls().push_back(zelkStatus.ptr());
}

const std::vector<const void*>& systemLimitsPopulateCalls() noexcept {
   return calls();
}

void systemLimitsPopulateCallsClear() noexcept {
   calls().clear();
}

} // namespace Hardware::Zelk
