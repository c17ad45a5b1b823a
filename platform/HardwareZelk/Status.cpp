/*
 * Holds the Zelk system status as attributes that notify subscribers only when a value changes.
 * Setters compare, store and then notify, so a subscriber that reads back sees the new value; the
 * two keyed maps send the changed key along. FAP types sit in a FapTypeMap, which keeps ids below
 * flatIds in an array with presence bits and all others in a map.
 */
#include "HardwareZelk/Status.h"

namespace Hardware::Zelk {

void Status::oldestFapInSystemIs(FapType t) {
   if (t != oldestFapInSystem_) {
      oldestFapInSystem_ = t;
      notify(oldestFapInSystemAttrId);
   }
}

std::optional<FapId> Status::fapId(const Velto::String& fapName) const {
   auto it = fapNameToId_.find(fapName);
   return it == fapNameToId_.end() ? std::nullopt : std::optional<FapId>(it->second);
}

void Status::fapIdIs(const Velto::String& fapName, FapId id) {
   // try_emplace leaves an existing entry alone, so it->second still holds the old id for the
   // comparison. Setting the same id again is silent.
   auto [it, added] = fapNameToId_.try_emplace(fapName, id);
   if (added || it->second != id) {
      it->second = id;
      notify(fapNameToIdAttrId, Velto::AttrKey::of(fapName.view()));
   }
}

void Status::fapIdDel(const Velto::String& fapName) {
   if (fapNameToId_.erase(fapName)) {
      notify(fapNameToIdAttrId, Velto::AttrKey::of(fapName.view()));
   }
}

std::optional<FapType> FapTypeMap::find(FapId id) const {
   if (id < flatIds) {
      // The presence bit, not the stored type, decides whether an id is listed, so an id
      // explicitly set to fapTypeUnknown_ is still found.
      return present_[id] ? std::optional<FapType>(flat_[id]) : std::nullopt;
   }
   auto it = rest_.find(id);
   return it == rest_.end() ? std::nullopt : std::optional<FapType>(it->second);
}

bool FapTypeMap::set(FapId id, FapType t) {
   if (id >= flatIds) {
      auto [it, added] = rest_.try_emplace(id, t);
      // Must be worked out before the assignment below, which would make the two types equal.
      const bool changed = added || it->second != t;
      it->second = t;
      return changed;
   }
   if (present_[id] && flat_[id] == t) {
      return false;
   }
   if (!present_[id]) {
      present_.set(id);
      // The count moves only when a presence bit flips, here and in erase(), so it stays the
      // number of listed flat ids. Changing the type of a listed id leaves it alone.
      ++flatCount_;
   }
   flat_[id] = t;
   return true;
}

bool FapTypeMap::erase(FapId id) {
   if (id >= flatIds) {
      return rest_.erase(id) != 0;
   }
   if (!present_[id]) {
      return false;
   }
   present_.reset(id);
   flat_[id] = fapTypeUnknown_;
   --flatCount_;
   return true;
}

// Finds the first listed flat id at or after from: with 3 and 7 listed, 3 gives 3 and 4 gives 7.
// When none is left the result is flatIds, which works as an end mark.
FapId FapTypeMap::nextFlat(FapId from) const noexcept {
   while (from < flatIds && !present_[from]) {
      ++from;
   }
   return from;
}

std::optional<FapType> Status::fapType(FapId id) const {
   return fapIdToType_.find(id);
}

bool Status::fapTypeListed(FapType t) const noexcept {
   // Walks the listed ids until one matches, so the cost grows with their number.
   for (const auto& [id, type] : fapIdToType_) {
      if (type == t) {
         return true;
      }
   }
   return false;
}

void Status::fapTypeIs(FapId id, FapType t) {
   if (fapIdToType_.set(id, t)) {
      notify(fapIdToTypeAttrId, Velto::AttrKey::of(std::uint64_t{id}));
   }
}

void Status::fapTypeDel(FapId id) {
   if (fapIdToType_.erase(id)) {
      notify(fapIdToTypeAttrId, Velto::AttrKey::of(std::uint64_t{id}));
   }
}

namespace {
// T is deduced from both the field and the value, so the two must have exactly the same type or
// the call does not compile.
template <typename T>
void valueIs(const Status& s, T& field, T v, Orv::AttrId id) {
   if (field != v) {
      field = v;
      s.notify(id);
   }
}
} // namespace

void Status::numCoresIs(std::uint32_t n) {
   valueIs(*this, numCores_, n, numCoresAttrId);
}
void Status::isemASizeIs(std::uint32_t n) {
   valueIs(*this, isemASize_, n, isemASizeAttrId);
}
void Status::isemDivergentSizeIs(std::uint32_t n) {
   valueIs(*this, isemDivergentSize_, n, isemDivergentSizeAttrId);
}
void Status::esemSizeIs(std::uint32_t n) {
   valueIs(*this, esemSize_, n, esemSizeAttrId);
}
void Status::tcamProfileNameIs(const Velto::String& n) {
   valueIs(*this, tcamProfileName_, n, tcamProfileNameAttrId);
}
void Status::tcamKeyVersionIs(std::uint32_t v) {
   valueIs(*this, tcamKeyVersion_, v, tcamKeyVersionAttrId);
}

void Status::ipsecSupportModeIs(std::uint8_t v) {
   valueIs(*this, ipsecSupportMode_, v, ipsecSupportModeAttrId);
}

void MdbStatus::systemProfileIs(MdbSystemProfile p) {
   if (p != systemProfile_) {
      systemProfile_ = p;
      notify(systemProfileAttrId);
   }
}

Mirvane::DmamemMode getMirvaneDmamemMode(const Velto::Ptr<const Status>& status) {
   // A null status gives the same answer as any other oldest FAP type: none.
   return (status && status->oldestFapInSystem() == fapTypeJericho2_)
              ? Mirvane::DmamemMode::dmaCapable
              : Mirvane::DmamemMode::none;
}

} // namespace Hardware::Zelk
