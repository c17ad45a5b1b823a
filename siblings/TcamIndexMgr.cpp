#include "Siblings/TcamIndexMgr.h"

namespace Qok::TcamIndexMgr {

void ConfigSettings::numPrioritiesIs(std::uint32_t n) {
   numPriorities_ = n;
   settings_.emplace_back("numPriorities");
}

void ConfigSettings::tcamSizeIs(std::uint32_t n) {
   tcamSize_ = n;
   settings_.emplace_back("tcamSize");
}

void ConfigSettings::enableBatchedPendingCmdsIs(bool on) {
   enableBatchedPendingCmds_ = on;
   settings_.emplace_back("enableBatchedPendingCmds");
}

void ConfigSettings::pivotPriorityIs(Priority p) {
   pivotPriority_ = p;
   settings_.emplace_back("pivotPriority");
}

} // namespace Qok::TcamIndexMgr
