/*
 * Ties a bank and a table to an OutAcPool, in entries that EedbAcInfo finds again by pool. An info
 * adds itself to a process-wide list when built and leaves it when destroyed, so live() gives the
 * existing infos in the order they were made. The list holds bare pointers and owns nothing.
 */
#include "Siblings/EedbAc.h"

#include "Siblings/ProbeTables.h"
#include "generated/ShadowTables.gen.h"

#include <algorithm>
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
   // A second call for the same pool puts a new entry in place of the earlier one.
   entries_[pool] = entry;
   return entry;
}

Velto::Ptr<EedbAcInfoEntry> EedbAcInfo::acInfo(OutAcPool pool) const {
   const auto it = entries_.find(pool);
   return it == entries_.end() ? nullptr : it->second;
}

} // namespace Hardware::ZelkTunnel
