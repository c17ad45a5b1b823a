/*
 * Keeps LIF entries sorted by index and out-AC entries by key, and lets callers walk the objects
 * that hold them. Lookups, writes and deletes of LIF entries share one binary search, so the entry
 * list has to stay sorted. Each LifIndexEntries and OutAcEntries object adds itself to a per-type
 * list when it is built and leaves it when it is destroyed.
 */
#include "Siblings/LifBookkeeping.h"

#include "generated/Lif.gen.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

namespace Hardware::ZelkTunnel {

// encoded() copies the object as raw memory, so a field that changes the size or makes such a copy
// invalid has to stop the build here.
static_assert(sizeof(AradLifEntry) == AradLifEntry::bytes);
static_assert(std::is_trivially_copyable_v<AradLifEntry>);

std::vector<std::byte> AradLifEntry::encoded() const {
   std::vector<std::byte> out(bytes);
   std::memcpy(out.data(), this, bytes);
   return out;
}

namespace {

// Gives the first entry whose index is not below lifIndex, which is also where a new one belongs:
// with 3, 5 and 9 held, 6 yields the entry for 9. Callers must therefore compare the index before
// they treat the result as a match.
template <typename Entries>
auto byIndex(Entries& entries, std::uint32_t lifIndex) {
   return std::lower_bound(entries.begin(), entries.end(), lifIndex,
                           [](const auto& e, std::uint32_t i) { return e.first < i; });
}

} // namespace

namespace {

template <typename T>
std::vector<const T*>& liveOf() {
   // Never destroyed: objects may go at any point of the process's end.
   static auto* live = new std::vector<const T*>;
   return *live;
}

template <typename T>
void liveDel(const T* gone) {
   auto& live = liveOf<T>();
   live.erase(std::remove(live.begin(), live.end(), gone), live.end());
}

} // namespace

LifIndexEntries::LifIndexEntries(Velto::String name)
    : Orv::Entity(std::move(name)) {
   liveOf<LifIndexEntries>().push_back(this);
}

LifIndexEntries::~LifIndexEntries() {
   liveDel(this);
}

const std::vector<const LifIndexEntries*>& LifIndexEntries::live() {
   return liveOf<LifIndexEntries>();
}

OutAcEntries::OutAcEntries(Velto::String name)
    : Orv::Entity(std::move(name)) {
   liveOf<OutAcEntries>().push_back(this);
}

OutAcEntries::~OutAcEntries() {
   liveDel(this);
}

const std::vector<const OutAcEntries*>& OutAcEntries::live() {
   return liveOf<OutAcEntries>();
}

std::optional<AradLifEntry> LifIndexEntries::entry(std::uint32_t lifIndex) const {
   const auto it = byIndex(entries_, lifIndex);
   if (it == entries_.end() || it->first != lifIndex) {
      return std::nullopt;
   }
   return it->second;
}

void LifIndexEntries::entryPlace(std::uint32_t lifIndex, const AradLifEntry& entry) {
   const auto it = byIndex(entries_, lifIndex);
   if (it != entries_.end() && it->first == lifIndex) {
      it->second = entry;
   } else {
      entries_.emplace(it, lifIndex, entry);
   }
}

void LifIndexEntries::entryDel(std::uint32_t lifIndex) {
   const auto it = byIndex(entries_, lifIndex);
   if (it != entries_.end() && it->first == lifIndex) {
      entries_.erase(it);
   }
}

void OutAcEntries::outAcIs(const OutAcKey& key, std::span<const std::byte> entry) {
   // The bytes are copied, so the span need only last for the call.
   outAcs_.insert_or_assign(key, std::vector<std::byte>(entry.begin(), entry.end()));
}

std::size_t OutAcContentKey::hash(std::size_t seed) const noexcept {
   auto mixed = [&](std::size_t v) {
      seed ^= v + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
   };
   mixed(std::hash<std::bitset<SchanAccel::FapId::null>>{}(fapmask.bits()));
   mixed(word1);
   mixed(word2);
   mixed(pool);
   return seed;
}

std::optional<OutAcEntry> OutAcEntries::acEntry(const OutAcContentKey& key) const {
   const auto it = acEntry_.find(key);
   return it == acEntry_.end() ? std::nullopt : std::optional<OutAcEntry>(it->second);
}

void OutAcEntries::blockIs(const OutAcBlock& block) {
   blocks_.push_back(block);
   // The block is stored first, so whoever the notification reaches already finds it in blocks_.
   notify(blockAttrId, Velto::AttrKey::of(std::uint64_t{block.firstEntry}));
}

} // namespace Hardware::ZelkTunnel
