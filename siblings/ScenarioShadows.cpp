// What a scenario plays in place of the hosted state machines: entries
// written into the agent's LIF and pool-0 out-AC shadows, the chip's EEDB
// blocks the platform holds, and the report of what a restarted agent
// recovered. The runner knows the stand-ins only through the platform, so it
// finds these entries by name once the agent library has brought them in.
#include "Siblings/EedbAc.h"
#include "Siblings/HwTableAccess.h"
#include "Siblings/LifBookkeeping.h"
#include "Siblings/Mdb.h"

#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"

#include <cstring>
#include <vector>

namespace {

using Hardware::ZelkTunnel::AradLifEntry;

std::uint64_t mix(std::uint32_t index, std::uint32_t round) noexcept {
   std::uint64_t h = (std::uint64_t{index} << 32 | round) * 0x9e3779b97f4a7c15;
   return h ^ (h >> 29);
}

// Every field follows from the index and the round, so an entry that is not
// one of them whole shows.
AradLifEntry lifEntry(std::uint32_t index, std::uint32_t round) noexcept {
   return AradLifEntry{.appId = round + 1,
                       .vsi = index,
                       .key = mix(index, round),
                       .outLif = ~index,
                       .profile = round,
                       .flags = 1,
                       .reserved = 0};
}

bool lifAsWritten(std::uint32_t index, const AradLifEntry& e) noexcept {
   return e.appId != 0 && e == lifEntry(index, e.appId - 1);
}

std::vector<std::byte> outAcEntry(std::uint32_t index, std::uint32_t round,
                                  std::uint32_t width) {
   std::vector<std::byte> out(width, std::byte(static_cast<unsigned char>(round)));
   const std::uint64_t h = mix(index, round);
   std::memcpy(out.data(), &index, sizeof index);
   std::memcpy(out.data() + 4, &round, sizeof round);
   std::memcpy(out.data() + 8, &h, sizeof h);
   return out;
}

bool outAcAsWritten(std::uint32_t index, const std::vector<std::byte>& e) {
   if (e.size() < 16) {
      return false;
   }
   std::uint32_t round = 0;
   std::memcpy(&round, e.data() + 4, sizeof round);
   return e == outAcEntry(index, round, static_cast<std::uint32_t>(e.size()));
}

Velto::Ptr<SchanAccel::HwShadow> agentShadows() {
   const auto& live = Hardware::ZelkTunnel::HwTableAccessBase::live();
   const auto* access =
       live.empty()
           ? nullptr
           : dynamic_cast<const Hardware::ZelkTunnel::HwTableAccess*>(live.back());
   return access
              ? Velto::Ptr<SchanAccel::HwShadow>(
                    const_cast<Hardware::ZelkTunnel::HwTableAccess*>(access)->hwShadow())
              : nullptr;
}

} // namespace

// Writes LIF entries 0 to lif - 1 and out-AC entries 0 to outAc - 1 of one
// round, in index order; false without the agent's shadows.
extern "C" bool zelkScenarioShadowEntriesIs(std::uint32_t lif, std::uint32_t outAc,
                                            std::uint32_t round) {
   const auto shadow = agentShadows();
   const auto lifTable = shadow ? shadow->table("arad-lif") : nullptr;
   auto outAcTable = shadow ? shadow->table("j2-eedb-ac") : nullptr;
   if (shadow && !outAcTable) {
      outAcTable = shadow->table("arad-eedb-ac");
   }
   if (!lifTable || !outAcTable) {
      return false;
   }
   for (std::uint32_t i = 0; i < lif && i < lifTable->capacity(); ++i) {
      lifTable->entryIs(i, lifEntry(i, round).encoded());
   }
   for (std::uint32_t i = 0; i < outAc && i < outAcTable->capacity(); ++i) {
      outAcTable->entryIs(i, outAcEntry(i, round, outAcTable->entryBytes()));
   }
   return true;
}

// A block of the chip's EEDB that the platform holds allocated.
extern "C" void zelkScenarioEedbBlockIs(std::uint8_t fap, std::uint32_t block,
                                        std::uint32_t phase, std::uint32_t firstEntry,
                                        std::uint32_t entries) {
   ZelkMdb::platformEedbBlocks().recordIs(
       ZelkMdb::EedbBlockReqKey(fap, block),
       ZelkMdb::EedbBlockRecord{static_cast<ZelkMdb::EedbPhase>(phase), firstEntry,
                                entries});
}

struct ZelkScenarioRecovered {
   std::uint64_t lifEntries;
   std::uint64_t lifAsWritten;
   std::uint64_t outAcs;
   std::uint64_t outAcsAsWritten;
   std::uint64_t outAcBlocks;
};

// What the newest restart LIF index map and start-up out-AC status hold, and
// how much of it is whole as the scenario wrote it; false without either.
extern "C" bool zelkScenarioRecovered(ZelkScenarioRecovered* out) {
   const Hardware::ZelkTunnel::LifIndexEntries* map = nullptr;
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
   if (!map || !status) {
      return false;
   }
   *out = {};
   for (const auto& [index, entry] : map->entries()) {
      ++out->lifEntries;
      out->lifAsWritten += lifAsWritten(index, entry) ? 1u : 0u;
   }
   for (const auto& [key, entry] : status->outAcs()) {
      ++out->outAcs;
      out->outAcsAsWritten += outAcAsWritten(key.outAc, entry) ? 1u : 0u;
   }
   out->outAcBlocks = status->blocks().size();
   return true;
}
