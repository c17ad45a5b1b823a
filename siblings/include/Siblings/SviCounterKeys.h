#pragma once
// The SVI-egress counter key map: per counter key (an out-AC index on one
// FAP) the SVI that counts on it. It lives in shared memory, so a look-up
// can find a row that cannot be what was written; the table raises
// Velto::CorruptionDetectedException for it and is told of it through
// doCorruptionDetected.
#include "HardwareZelk/Status.h"
#include "Orv/Entity.h"
#include "Siblings/Api.h"
#include "Velto/Errors.h"

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Hardware::Zelk {

struct SviEgressCounterKey {
   std::uint32_t index = 0;
   FapId fapId = 0;
   friend auto operator<=>(const SviEgressCounterKey&,
                           const SviEgressCounterKey&) = default;
};

struct SviEgressCounterHwKeyMapRow {
   std::uint16_t vlanId = 0;
   friend bool operator==(const SviEgressCounterHwKeyMapRow&,
                          const SviEgressCounterHwKeyMapRow&) = default;
};

class ZELK_SIBLINGS_API SviEgressCounterKeyMap : public Orv::Entity {
public:
   ~SviEgressCounterKeyMap() override;
   explicit SviEgressCounterKeyMap(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   static constexpr SviEgressCounterHwKeyMapRow defaultRow() noexcept { return {}; }
   // The default row for an absent key.
   SviEgressCounterHwKeyMapRow row(const SviEgressCounterKey& key) const {
      if (corrupted_.contains(key)) {
         throw Velto::CorruptionDetectedException(
             "sviEgressCounterHwKeyMapEntry: corrupted row");
      }
      const auto it = rows_.find(key);
      return it == rows_.end() ? defaultRow() : it->second;
   }
   void rowIs(const SviEgressCounterKey& key, const SviEgressCounterHwKeyMapRow& row) {
      rows_.insert_or_assign(key, row);
   }
   // The row of `key` reads as corrupted from now on.
   void rowCorruptedIs(const SviEgressCounterKey& key) { corrupted_.insert(key); }

   // A reader hands back what it detected; the table keeps the messages.
   void doCorruptionDetected(const std::string& msg) const {
      corruptionsDetected_.push_back(msg);
   }
   const std::vector<std::string>& corruptionsDetected() const noexcept {
      return corruptionsDetected_;
   }

private:
   std::map<SviEgressCounterKey, SviEgressCounterHwKeyMapRow> rows_;
   std::set<SviEgressCounterKey> corrupted_;
   mutable std::vector<std::string> corruptionsDetected_;
};

} // namespace Hardware::Zelk
