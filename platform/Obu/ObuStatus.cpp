#include "Obu/ObuStatus.h"

namespace Obu {

namespace {

// The runner publishes the status from a scenario by its type name.
[[maybe_unused]] const bool registered = [] {
   static Orv::TypeModule* module = new Orv::TypeModule("Obu");
   module->typeIs(Orv::TypeDescriptor::of<ObuStatus>("Obu::ObuStatus"));
   return true;
}();

} // namespace

void ObuStatus::fastUpgradeActiveIs(bool active) {
   if (active != fastUpgradeActive_) {
      fastUpgradeActive_ = active;
      notify(fastUpgradeActiveAttrId);
   }
}

void ObuStatus::fastUpgradeModeIs(std::uint8_t mode) {
   if (mode != fastUpgradeMode_) {
      fastUpgradeMode_ = mode;
      notify(fastUpgradeModeAttrId);
   }
}

} // namespace Obu
