#pragma once
// The chip-family system status and the MDB status, as the chip-family agents
// publish them, and the chunk DMA memory mode derived from the chip family.
#include "Mirvane/Mirvane.h"
#include "Orv/Entity.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace Hardware::Zelk {

// FAP (switch chip) types. The Jericho2 family is the only one with MDB tables.
enum FapType : std::uint8_t {
   fapTypeUnknown_ = 0,
   fapTypeArad_ = 1,
   fapTypeJericho_ = 2,
   fapTypeJericho2_ = 3,
   fapTypeQax_ = 4,
   fapTypeQux_ = 5,
};

// The chip family's FAP id. Ids from the null id up name no FAP.
using FapId = std::uint16_t;
inline constexpr FapId fapIdNull = 0x800;
constexpr bool fapIdValid(FapId id) noexcept {
   return id < fapIdNull;
}

// FAP id -> FAP type, in id order. The ids the command rings carry (below
// flatIds) sit in a table indexed by id, so that a change costs the same
// whatever the number of FAPs; the rarer ids above them in an ordered map.
class FapTypeMap {
public:
   static constexpr FapId flatIds = 128;
   using value_type = std::pair<FapId, FapType>;

   class const_iterator {
   public:
      using value_type = FapTypeMap::value_type;
      using difference_type = std::ptrdiff_t;
      const_iterator() = default;
      value_type operator*() const {
         return id_ < flatIds ? value_type{id_, map_->flat_[id_]}
                              : value_type{rest_->first, rest_->second};
      }
      const_iterator& operator++() {
         if (id_ < flatIds) {
            id_ = map_->nextFlat(static_cast<FapId>(id_ + 1));
         } else {
            ++rest_;
         }
         return *this;
      }
      const_iterator operator++(int) {
         const_iterator was = *this;
         ++*this;
         return was;
      }
      bool operator==(const const_iterator& o) const noexcept {
         return id_ == o.id_ && (id_ < flatIds || rest_ == o.rest_);
      }

   private:
      friend class FapTypeMap;
      const_iterator(const FapTypeMap* map, FapId id,
                     std::map<FapId, FapType>::const_iterator rest)
          : map_(map)
          , id_(id)
          , rest_(rest) {}
      const FapTypeMap* map_ = nullptr;
      FapId id_ = flatIds;
      std::map<FapId, FapType>::const_iterator rest_;
   };
   using iterator = const_iterator;

   const_iterator begin() const { return {this, nextFlat(0), rest_.begin()}; }
   const_iterator end() const { return {this, flatIds, rest_.end()}; }
   std::size_t size() const noexcept { return flatCount_ + rest_.size(); }
   bool empty() const noexcept { return size() == 0; }

   std::optional<FapType> find(FapId id) const;
   // Whether the entry was added or changed.
   bool set(FapId id, FapType t);
   // Whether there was an entry.
   bool erase(FapId id);

   friend bool operator==(const FapTypeMap& a, const FapTypeMap& b) {
      return a.present_ == b.present_ && a.flat_ == b.flat_ && a.rest_ == b.rest_;
   }

private:
   FapId nextFlat(FapId from) const noexcept;

   std::array<FapType, flatIds> flat_{};
   std::bitset<flatIds> present_;
   std::size_t flatCount_ = 0;
   std::map<FapId, FapType> rest_;
};

class Status : public Orv::Entity {
public:
   // Identifiers of the attribute changes the status notifies.
   static constexpr Orv::AttrId oldestFapInSystemAttrId = 130;
   static constexpr Orv::AttrId fapNameToIdAttrId = 131;
   static constexpr Orv::AttrId fapIdToTypeAttrId = 132;
   static constexpr Orv::AttrId numCoresAttrId = 133;
   static constexpr Orv::AttrId isemASizeAttrId = 134;
   static constexpr Orv::AttrId isemDivergentSizeAttrId = 135;
   static constexpr Orv::AttrId esemSizeAttrId = 136;
   static constexpr Orv::AttrId tcamProfileNameAttrId = 137;
   static constexpr Orv::AttrId tcamKeyVersionAttrId = 350;
   static constexpr Orv::AttrId ipsecSupportModeAttrId = 351;

   explicit Status(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   FapType oldestFapInSystem() const noexcept { return oldestFapInSystem_; }
   void oldestFapInSystemIs(FapType t);

   // FAP name -> FAP id; changes are keyed by the FAP name.
   const std::map<Velto::String, FapId>& fapNameToId() const noexcept {
      return fapNameToId_;
   }
   std::optional<FapId> fapId(const Velto::String& fapName) const;
   void fapIdIs(const Velto::String& fapName, FapId id);
   void fapIdDel(const Velto::String& fapName);

   // FAP id -> FAP type; changes are keyed by the FAP id.
   const FapTypeMap& fapIdToType() const noexcept { return fapIdToType_; }
   std::optional<FapType> fapType(FapId id) const;
   // Whether any FAP of the system is of type t.
   bool fapTypeListed(FapType t) const noexcept;
   void fapTypeIs(FapId id, FapType t);
   void fapTypeDel(FapId id);

   // Cores per FAP of the oldest FAP type.
   std::uint32_t numCores() const noexcept { return numCores_; }
   void numCoresIs(std::uint32_t n);

   // SEM exact-match table sizes, in entries: the ISEM, its divergent part and
   // the ESEM.
   std::uint32_t isemASize() const noexcept { return isemASize_; }
   void isemASizeIs(std::uint32_t n);
   std::uint32_t isemDivergentSize() const noexcept { return isemDivergentSize_; }
   void isemDivergentSizeIs(std::uint32_t n);
   std::uint32_t esemSize() const noexcept { return esemSize_; }
   void esemSizeIs(std::uint32_t n);

   const Velto::String& tcamProfileName() const noexcept { return tcamProfileName_; }
   void tcamProfileNameIs(const Velto::String& n);

   // Raised by the TCAM library whenever it lays out its keys anew.
   std::uint32_t tcamKeyVersion() const noexcept { return tcamKeyVersion_; }
   void tcamKeyVersionIs(std::uint32_t v);

   // How the chips support IPsec tunnel termination; only 2 and 3 admit it.
   std::uint8_t ipsecSupportMode() const noexcept { return ipsecSupportMode_; }
   void ipsecSupportModeIs(std::uint8_t v);

private:
   FapType oldestFapInSystem_ = fapTypeUnknown_;
   std::map<Velto::String, FapId> fapNameToId_;
   FapTypeMap fapIdToType_;
   std::uint32_t numCores_ = 1;
   std::uint32_t isemASize_ = 0;
   std::uint32_t isemDivergentSize_ = 0;
   std::uint32_t esemSize_ = 0;
   Velto::String tcamProfileName_;
   std::uint32_t tcamKeyVersion_ = 0;
   std::uint8_t ipsecSupportMode_ = 0;
};

enum class MdbSystemProfile : std::uint8_t {
   defaultProfile = 0,
   balanced = 1,
   balancedExem = 2,
   l3Xl = 3,
};

class MdbStatus : public Orv::Entity {
public:
   static constexpr Orv::AttrId systemProfileAttrId = 130;

   explicit MdbStatus(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   MdbSystemProfile systemProfile() const noexcept { return systemProfile_; }
   void systemProfileIs(MdbSystemProfile p);

private:
   MdbSystemProfile systemProfile_ = MdbSystemProfile::defaultProfile;
};

// The Jericho2 family reads its shadows' chunk by DMA; the older families do not.
Mirvane::DmamemMode getMirvaneDmamemMode(const Velto::Ptr<const Status>& status);

} // namespace Hardware::Zelk
