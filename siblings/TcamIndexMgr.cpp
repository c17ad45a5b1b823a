/*
 * Setters for four settings: each stores its value and then notifies under that setting's own
 * attribute, so a write of the value already held notifies too.
 */
#include "Siblings/TcamIndexMgr.h"

namespace Qok::TcamIndexMgr {

void ConfigSettings::numPrioritiesIs(std::uint32_t n) {
   numPriorities_ = n;
   notify(numPrioritiesAttrId);
}

void ConfigSettings::tcamSizeIs(std::uint32_t n) {
   tcamSize_ = n;
   notify(tcamSizeAttrId);
}

void ConfigSettings::enableBatchedPendingCmdsIs(bool on) {
   enableBatchedPendingCmds_ = on;
   notify(enableBatchedPendingCmdsAttrId);
}

void ConfigSettings::pivotPriorityIs(Priority p) {
   pivotPriority_ = p;
   notify(pivotPriorityAttrId);
}

} // namespace Qok::TcamIndexMgr
