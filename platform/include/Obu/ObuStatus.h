#pragma once
// The fast-upgrade status the platform publishes at "obu/hardware/status":
// whether the switch is coming up from a fast upgrade, and in which mode.
#include "Orv/Entity.h"

#include <cstdint>

namespace Obu {

class ObuStatus : public Orv::Entity {
public:
   static constexpr Orv::AttrId fastUpgradeActiveAttrId = 130;
   static constexpr Orv::AttrId fastUpgradeModeAttrId = 131;

   explicit ObuStatus(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   bool fastUpgradeActive() const noexcept { return fastUpgradeActive_; }
   void fastUpgradeActiveIs(bool active);
   std::uint8_t fastUpgradeMode() const noexcept { return fastUpgradeMode_; }
   void fastUpgradeModeIs(std::uint8_t mode);

private:
   bool fastUpgradeActive_ = false;
   std::uint8_t fastUpgradeMode_ = 0;
};

} // namespace Obu
