#pragma once
// The chip-family system status and the MDB status, as the chip-family agents
// publish them, and the chunk DMA memory mode derived from the chip family.
#include "Mirvane/Mirvane.h"
#include "Orv/Entity.h"

#include <cstdint>
#include <map>
#include <optional>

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
   const std::map<FapId, FapType>& fapIdToType() const noexcept { return fapIdToType_; }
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
   std::map<FapId, FapType> fapIdToType_;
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
