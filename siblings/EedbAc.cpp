#include "Siblings/EedbAc.h"

#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "generated/ShadowTables.gen.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace Hardware::ZelkTunnel {

EedbAcInfoEntry::EedbAcInfoEntry(OutAcPool pool, EedbBank bank,
                                 Velto::Ptr<ZelkEedbAcTable> table)
    : pool_(pool)
    , bank_(bank)
    , table_(std::move(table)) {}

EedbAcInfoEntry::~EedbAcInfoEntry() = default;

namespace {
std::vector<const EedbAcInfo*>& liveInfos() {
   static std::vector<const EedbAcInfo*> infos;
   return infos;
}
} // namespace

EedbAcInfo::EedbAcInfo(Velto::String name)
    : Orv::Entity(std::move(name)) {
   liveInfos().push_back(this);
}

EedbAcInfo::~EedbAcInfo() {
   auto& infos = liveInfos();
   infos.erase(std::remove(infos.begin(), infos.end(), this), infos.end());
}

const std::vector<const EedbAcInfo*>& EedbAcInfo::live() {
   return liveInfos();
}

Velto::Ptr<EedbAcInfoEntry>
EedbAcInfo::acInfoIs(OutAcPool pool, EedbBank bank,
                     const Velto::Ptr<ZelkEedbAcTable>& table) {
   auto entry = Velto::Ptr<EedbAcInfoEntry>(new EedbAcInfoEntry(pool, bank, table));
   entries_[pool] = entry;
   return entry;
}

Velto::Ptr<EedbAcInfoEntry> EedbAcInfo::acInfo(OutAcPool pool) const {
   const auto it = entries_.find(pool);
   return it == entries_.end() ? nullptr : it->second;
}

} // namespace Hardware::ZelkTunnel

// A scenario seeds out-AC entries into the pool tables of the newest EEDB AC
// info, as the out-AC state machine would have written them. The runner
// knows the sibling stand-ins only through the platform, so it finds this
// entry by its name once the agent library has brought them in. Returns
// null once the entry is written, else why it is not.
extern "C" const char* zelkScenarioOutAcEntryIs(std::uint32_t pool, std::uint32_t index,
                                                const std::uint8_t* fapIds,
                                                std::size_t fapCount, std::uint32_t word1,
                                                std::uint32_t word2) {
   static std::string why;
   const auto& live = Hardware::ZelkTunnel::EedbAcInfo::live();
   const auto entry = live.empty() ? nullptr : live.back()->acInfo(pool);
   if (!entry || !entry->table()) {
      why = "the agent has no table for this out-AC pool";
      return why.c_str();
   }
   try {
      SchanAccel::Fapmask mask;
      for (std::size_t i = 0; i < fapCount; ++i) {
         mask.fapIs(SchanAccel::FapId(fapIds[i]), true);
      }
      auto& table = *entry->table();
      table.entryIs(index, Hardware::ZelkTunnel::eedbAcEntryBytes(mask, word1, word2,
                                                                  table.entryBytes()));
   } catch (const std::exception& e) {
      why = e.what();
      return why.c_str();
   }
   return nullptr;
}
