// The system-limits population records each call with the status it got.
#include "HardwareZelk/Status.h"
#include "HardwareZelk/SystemLimits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SystemLimits, EachCallIsRecordedWithItsStatus) {
   Hardware::Zelk::systemLimitsPopulateCallsClear();
   auto status = Velto::make<Hardware::Zelk::Status>("status");
   Hardware::Zelk::systemLimitsPopulate(status);
   Hardware::Zelk::systemLimitsPopulate(nullptr);
   EXPECT_EQ(Hardware::Zelk::systemLimitsPopulateCalls(),
             (std::vector<const void*>{status.ptr(), nullptr}));
   Hardware::Zelk::systemLimitsPopulateCallsClear();
}

} // namespace
