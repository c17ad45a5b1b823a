// What the runner plays and reads of the sibling stand-ins, in place of the
// hosted state machines and the platform: the entries a scenario writes into
// the agent's shadows and pool tables, the chip's EEDB blocks, a route-status
// change, the routing hardware's static tunnel support, the TCAM key layout a
// new key version brings, the hardware-access object's rings and simulated
// hardware, what a restarted agent recovered, and the creation journal. Every
// hook is local to this file; the runner reaches them through the one table it
// exports.
#include "Siblings/ScenarioHooks.h"

#include "Siblings/EedbAc.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/HwTableAccess.h"
#include "Siblings/Journal.h"
#include "Siblings/LifBookkeeping.h"
#include "Siblings/Mdb.h"
#include "Siblings/Routing.h"
#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamProfile.h"

#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using Hardware::ZelkTunnel::AradLifEntry;
using Hardware::ZelkTunnel::HwTableAccessBase;

// Index fills the high half and round the low half, so index 1 and round 2 start as
// 0x0000000100000002. The product wraps at 64 bits, and since the multiplier is odd and the
// shift-and-xor can be undone, two different pairs never give the same value.
std::uint64_t mix(std::uint32_t index, std::uint32_t round) noexcept {
   std::uint64_t h = (std::uint64_t{index} << 32 | round) * 0x9e3779b97f4a7c15;
   return h ^ (h >> 29);
}

// Every field follows from the index and the round, so an entry that is not
// one of them whole shows.
AradLifEntry lifEntry(std::uint32_t index, std::uint32_t round) noexcept {
   // The round is stored as appId, one higher, so that round 0 still gives a nonzero appId. For
   // index 5 and round 0 the entry has appId 1, vsi 5 and outLif 0xfffffffa.
   return AradLifEntry{.appId = round + 1,
                       .vsi = index,
                       .key = mix(index, round),
                       .outLif = ~index,
                       .profile = round,
                       .flags = 1,
                       .reserved = 0};
}

// Takes the round back out of appId, builds the entry anew and compares all of it, so an entry of
// any round passes if it is whole. An appId of 0 is turned away first, as no round could be taken
// from it.
bool lifAsWritten(std::uint32_t index, const AradLifEntry& e) noexcept {
   return e.appId != 0 && e == lifEntry(index, e.appId - 1);
}

std::vector<std::byte> outAcEntry(std::uint32_t index, std::uint32_t round,
                                  std::uint32_t width) {
   // Bytes 0 to 3 hold the index, 4 to 7 the round and 8 to 15 the mixed value, in the host's byte
   // order. What follows keeps the fill, the low byte of the round: round 0x102 fills with 0x02.
   std::vector<std::byte> out(width, std::byte(static_cast<unsigned char>(round)));
   const std::uint64_t h = mix(index, round);
   std::memcpy(out.data(), &index, sizeof index);
   std::memcpy(out.data() + 4, &round, sizeof round);
   std::memcpy(out.data() + 8, &h, sizeof h);
   return out;
}

// The entry carries its own round, so the expected bytes are rebuilt from that and from the index
// the caller found it under. An entry stored under the wrong index therefore fails. Anything below
// 16 bytes is refused before the round is read, since the fixed part alone takes 16.
bool outAcAsWritten(std::uint32_t index, const std::vector<std::byte>& e) {
   if (e.size() < 16) {
      return false;
   }
   std::uint32_t round = 0;
   std::memcpy(&round, e.data() + 4, sizeof round);
   return e == outAcEntry(index, round, static_cast<std::uint32_t>(e.size()));
}

// Takes the last object of the live list, or null when the list is empty; callers must check for
// null.
HwTableAccessBase* newestAccess() {
   const auto& live = HwTableAccessBase::live();
   return live.empty() ? nullptr : live.back();
}

Velto::Ptr<SchanAccel::HwShadow> agentShadows() {
   // The cast gives null for a null pointer as well as for an access object of another type, so
   // one test covers both.
   auto* access = dynamic_cast<Hardware::ZelkTunnel::HwTableAccess*>(newestAccess());
   return access ? Velto::Ptr<SchanAccel::HwShadow>(access->hwShadow()) : nullptr;
}

std::vector<std::string> journal() {
   return Siblings::Journal::instance().jsonLines();
}

// Unlike journal(), which returns its lines by value, this and startSpans() hand out references to
// what the journal holds.
const std::vector<Siblings::Journal::Stage>& creationStages() {
   return Siblings::Journal::instance().stages();
}

const std::vector<Siblings::Journal::Span>& startSpans() {
   return Siblings::Journal::instance().spans();
}

// Collects the newest access object's parts for the runner, or nothing if there is no such object.
// Tables come in a fixed order: those of the shadows, then the SEM shadow if there is one, then
// the trap table.
std::optional<Hardware::ZelkTunnel::ScenarioHardware> hardware() {
   auto* access = dynamic_cast<Hardware::ZelkTunnel::HwTableAccess*>(newestAccess());
   if (!access) {
      return std::nullopt;
   }
   Hardware::ZelkTunnel::ScenarioHardware found;
   found.shadows = access->hwShadow().ptr();
   if (found.shadows) {
      for (const auto& table : found.shadows->tables()) {
         found.tables.push_back(table.ptr());
      }
   }
   if (const auto sem = access->semShadow()) {
      found.tables.push_back(sem.ptr());
   }
   found.tables.push_back(access->trapTable().ptr());
   found.rings = access->rings();
   // This is the address of what the access object hands out by reference, not a copy.
   found.hardware = &access->hardwareByFap();
   return found;
}

// Looks at each live access object, not just the newest, and one that still has work is enough for
// false. With no live object the answer is true.
bool ringsDrained() {
   for (const auto* access : HwTableAccessBase::live()) {
      if (!access->drained()) {
         return false;
      }
   }
   return true;
}

HwTableAccessBase::RingProgress ringProgress(const SchanAccel::CmdRingConfig& ring) {
   // Without an access object the caller gets a default-made progress value instead of an error.
   const auto* access = newestAccess();
   return access ? access->progress(ring) : HwTableAccessBase::RingProgress{};
}

bool shadowEntriesIs(std::uint32_t lif, std::uint32_t outAc, std::uint32_t round) {
   const auto shadow = agentShadows();
   const auto lifTable = shadow ? shadow->table("arad-lif") : nullptr;
   // The J2 table is preferred and the Arad one is looked up only when the J2 one is absent, so
   // one hook serves both layouts.
   auto outAcTable = shadow ? shadow->table("j2-eedb-ac") : nullptr;
   if (shadow && !outAcTable) {
      outAcTable = shadow->table("arad-eedb-ac");
   }
   // Both tables must be there before either is written, so a false return leaves the shadows as
   // they were.
   if (!lifTable || !outAcTable) {
      return false;
   }
   // Counts beyond a table's capacity are cut without a report: asking for 10 entries of a table
   // of 8 writes 0 to 7, and the result is still true.
   for (std::uint32_t i = 0; i < lif && i < lifTable->capacity(); ++i) {
      lifTable->entryIs(i, lifEntry(i, round).encoded());
   }
   for (std::uint32_t i = 0; i < outAc && i < outAcTable->capacity(); ++i) {
      outAcTable->entryIs(i, outAcEntry(i, round, outAcTable->entryBytes()));
   }
   return true;
}

// The record is filed under the FAP and block number together, so the same block number on two
// FAPs makes two records. The phase is the numeric value of an EedbPhase and is converted as it
// stands.
void eedbBlockIs(std::uint8_t fap, std::uint32_t block, std::uint32_t phase,
                 std::uint32_t firstEntry, std::uint32_t entries) {
   ZelkMdb::platformEedbBlocks().recordIs(
       ZelkMdb::EedbBlockReqKey(fap, block),
       ZelkMdb::EedbBlockRecord{static_cast<ZelkMdb::EedbPhase>(phase), firstEntry,
                                entries});
}

std::optional<Siblings::ScenarioRecovered> recovered() {
   const Hardware::ZelkTunnel::LifIndexEntries* map = nullptr;
   // The search runs to the end of the list, so among several maps of this name the last one
   // counts. The out-AC status below is picked the same way.
   for (const auto* m : Hardware::ZelkTunnel::LifIndexEntries::live()) {
      if (m->name() == "ZelkTunnelLifIndexToEntryRestart") {
         map = m;
      }
   }
   const Hardware::ZelkTunnel::OutAcEntries* status = nullptr;
   for (const auto* s : Hardware::ZelkTunnel::OutAcEntries::live()) {
      if (s->name() == "startupOutAcStatus") {
         status = s;
      }
   }
   // Both must be found; a restart that has brought up only one of them reports nothing rather
   // than half a result.
   if (!map || !status) {
      return std::nullopt;
   }
   Siblings::ScenarioRecovered out;
   // Each entry counts once in the total and once more if it is whole, so the difference between
   // the two figures is the number of damaged entries. With 10 entries and 9 whole, one was
   // spoilt.
   for (const auto& [index, entry] : map->entries()) {
      ++out.lifEntries;
      out.lifAsWritten += lifAsWritten(index, entry) ? 1u : 0u;
   }
   for (const auto& [key, entry] : status->outAcs()) {
      ++out.outAcs;
      out.outAcsAsWritten += outAcAsWritten(key.outAc, entry) ? 1u : 0u;
   }
   out.outAcBlocks = status->blocks().size();
   return out;
}

bool routeStatusIs(Orv::Entity& entity, std::uint32_t nnRemPrefixLen,
                   std::uint32_t remUpdate) {
   // The runner passes a plain entity; one of another type is refused with false and left
   // untouched.
   auto* status = dynamic_cast<Routing::Hardware::RouteStatus*>(&entity);
   if (!status) {
      return false;
   }
   status->nnRemPrefixLenIs(nnRemPrefixLen);
   status->remUpdateIs(remUpdate);
   // Notification comes after both values are set, so whoever reacts to it reads the new pair. The
   // prefix length is the one nonNibbleAlignedRemPrefixLength() returns.
   status->notify(Routing::Hardware::routeStatusChangeAttrId);
   return true;
}

bool staticTunnelSupportIs(Orv::Entity& entity, std::uint8_t mode, bool decapSupported,
                           bool encapSupported) {
   auto* status = dynamic_cast<Routing::Hardware::Status*>(&entity);
   if (!status) {
      return false;
   }
   const auto tunnelMode = static_cast<Qonet::TunnelIntfMode>(mode);
   Routing::Hardware::StaticInterfaceTunnelSupport support(tunnelMode);
   support.decapSupportedIs(decapSupported);
   support.encapSupportedIs(encapSupported);
   // Works on a copy of the collection and writes it back whole. The entry for this mode is
   // replaced or added, and those of other modes stay as they were.
   auto entries = status->staticInterfaceTunnelSupport();
   entries.insert_or_assign(tunnelMode, support);
   status->staticInterfaceTunnelSupportIs(entries);
   return true;
}

// Returns nothing on success and a message on failure. An argument left unset means that its part
// of the layout is not touched, and an entity is required only if a given argument needs it. Both
// entity checks come before the first change, so a returned message means nothing was altered.
std::optional<std::string>
tcamKeyLayoutIs(Orv::Entity* bySliceEntity, Orv::Entity* profilesEntity,
                const std::string& profileName,
                std::optional<std::uint16_t> vrfSelectionShareLength,
                std::optional<std::uint16_t> urpfLookupVrfShareLength,
                std::optional<bool> vrfSelectionExtended) {
   // Tests whether a length was given, not its value, so a length of 0 still counts as a request.
   const bool shareLengths = vrfSelectionShareLength || urpfLookupVrfShareLength;
   auto* bySlice = dynamic_cast<ZelkTcam::TcamDbStatusDirBySlice*>(bySliceEntity);
   if (shareLengths && !bySlice) {
      return "no TCAM database status by slice";
   }
   auto* profiles = dynamic_cast<IxoTcam::TcamProfileConfigDir*>(profilesEntity);
   if (vrfSelectionExtended && !profiles) {
      return "no TCAM profile configuration";
   }
   if (shareLengths) {
      // With no slice present the loop below would have nothing to write to, so a valid slice "0"
      // is made first.
      if (bySlice->tcamDbStatusDirs().empty()) {
         auto slice = Velto::make<ZelkTcam::TcamDbStatusDir>("0");
         slice->validIs(true);
         bySlice->tcamDbStatusDirIs(slice);
      }
      for (const auto& [name, dir] : bySlice->tcamDbStatusDirs()) {
         if (vrfSelectionShareLength) {
            dir->shareQualInfoIs(ZelkTcam::vrfSelectionQualifier,
                                 {.shareLength = *vrfSelectionShareLength});
         }
         if (urpfLookupVrfShareLength) {
            dir->shareQualInfoIs(ZelkTcam::urpfLookupVrfQualifier,
                                 {.shareLength = *urpfLookupVrfShareLength});
         }
      }
   }
   if (vrfSelectionExtended) {
      auto profile = profiles->profile(profileName);
      if (!profile) {
         profile = Velto::make<IxoTcam::TcamProfile>(profileName);
         profiles->profileIs(profile);
      }
      // Here the value matters: true adds the feature and false removes it, while an unset
      // argument never gets this far. A missing profile has been created by now in either case.
      if (*vrfSelectionExtended) {
         profile->featureIs(
             Velto::make<IxoTcam::TcamFeature>(IxoTcam::vrfSelectionExtendedFeature));
      } else {
         profile->featureDel(IxoTcam::vrfSelectionExtendedFeature);
      }
   }
   return std::nullopt;
}

std::optional<std::string> outAcEntryIs(std::uint32_t pool, std::uint32_t index,
                                        std::span<const std::uint8_t> fapIds,
                                        std::uint32_t word1, std::uint32_t word2) {
   const auto& live = Hardware::ZelkTunnel::EedbAcInfo::live();
   const auto entry = live.empty() ? nullptr : live.back()->acInfo(pool);
   if (!entry || !entry->table()) {
      return "the agent has no table for this out-AC pool";
   }
   // Exceptions derived from std::exception become the returned message. The table is written
   // before the status, so a failure in the table write leaves no status record of the entry.
   try {
      SchanAccel::Fapmask mask;
      for (const std::uint8_t fap : fapIds) {
         mask.fapIs(SchanAccel::FapId(fap), true);
      }
      auto& table = *entry->table();
      table.entryIs(index, Hardware::ZelkTunnel::eedbAcEntryBytes(mask, word1, word2,
                                                                  table.entryBytes()));
      // The out-AC state machine records what it programs in the agent's
      // out-AC status, which the show command lists.
      for (const auto* s : Hardware::ZelkTunnel::OutAcEntries::live()) {
         // Every live status of this name gets the record, unlike the search in recovered(), which
         // settles on one.
         if (s->name() == "outAcStatus") {
            const_cast<Hardware::ZelkTunnel::OutAcEntries*>(s)->acEntryIs(
                {.key = {.fapmask = mask, .word1 = word1, .word2 = word2, .pool = pool},
                 .index = index});
         }
      }
   } catch (const std::exception& e) {
      return e.what();
   }
   return std::nullopt;
}

// The designators must follow the order of the members in ScenarioHooks, or the initializer does
// not compile.
constexpr Siblings::ScenarioHooks hooks{
    .journal = journal,
    .creationStages = creationStages,
    .startSpans = startSpans,
    .hardware = hardware,
    .ringsDrained = ringsDrained,
    .ringProgress = ringProgress,
    .shadowEntriesIs = shadowEntriesIs,
    .eedbBlockIs = eedbBlockIs,
    .recovered = recovered,
    .routeStatusIs = routeStatusIs,
    .staticTunnelSupportIs = staticTunnelSupportIs,
    .tcamKeyLayoutIs = tcamKeyLayoutIs,
    .outAcEntryIs = outAcEntryIs,
};

} // namespace

// The table is a constant with static lifetime, so the pointer is never null and stays valid; the
// caller does not free it.
const Siblings::ScenarioHooks* zelkScenarioHooks() {
   return &hooks;
}
