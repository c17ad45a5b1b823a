/*
 * Builds the tables an MDB application manages and keeps the state they start from: the local
 * status and the EEDB block records. A TableManager makes each table, hands it to the caller and
 * holds on to it, by id for direct tables and in a list for EEDB ones. The process-wide block
 * records seed every allocation status the factory makes, so they must be filled before it is
 * called.
 */
#include "Siblings/Mdb.h"

#include "Siblings/ProbeTables.h"
#include "generated/Mdb.gen.h"

#include <fmt/format.h>

#include <utility>

namespace ZelkMdb {

void MdbLocalStatusSmBase::hasNotificationActiveIs(bool active) {
   // Filling comes before the base class turns notifications on, so activation finds the local
   // status already set. Turning them off leaves the last values in place.
   if (active) {
      fillLocalStatus();
   }
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

void MdbLocalStatusSm::fillLocalStatus() {
   if (const auto local = localStatus()) {
      // Without an MDB status the default profile is used. A null chip status is passed on as
      // null, for which localStatusIs records an unknown FAP type and no per-FAP profiles.
      local->localStatusIs(
          status().get(), mdbStatus() ? mdbStatus()->systemProfile()
                                      : Hardware::Zelk::MdbSystemProfile::defaultProfile);
   }
}

EedbBlockRecords& platformEedbBlocks() {
   // Never destroyed: statuses may be made until the process ends.
   static auto* blocks = new EedbBlockRecords("platformEedbBlocks");
   return *blocks;
}

void EedbBlockRecords::recordIs(const EedbBlockReqKey& key,
                                const EedbBlockRecord& record) {
   records_.insert_or_assign(key, record);
   // The version rises on every write, even of an equal record, while recordDel raises it only if
   // a record was really removed. An unchanged version therefore means that neither call has
   // altered the records.
   ++version_;
}

void EedbBlockRecords::recordDel(const EedbBlockReqKey& key) {
   if (records_.erase(key) != 0) {
      ++version_;
   }
}

// An id of 18 gives the name mdb-direct-0x12 and the hardware table id mdbTableIdBase + 18, while
// managedTableId_ keeps the bare 18.
ManagedDirectTable::ManagedDirectTable(ManagedTableId id,
                                       Velto::Ptr<ManagedTableCacheFiller> filler,
                                       DirectTableCacheMode cacheMode)
    : SchanAccel::HwTableBase(fmt::format("mdb-direct-{:#x}", id), mdbTableIdBase + id,
                              entries, entryWidth)
    , managedTableId_(id)
    , filler_(std::move(filler))
    , cacheMode_(cacheMode) {}

ManagedDirectTable::~ManagedDirectTable() = default;

EedbTable::EedbTable(Velto::Ptr<ManagedTableCacheFiller> filler,
                     Velto::Ptr<EedbBlockAllocConfig> blockAllocConfig,
                     Velto::Ptr<EedbBlockAllocStatus> blockAllocStatus,
                     Velto::Ptr<EedbGlobalBlockAllocRecords> globalBlockAllocRecords,
                     Velto::Ptr<EedbHwInitializerSm> hwInitializerSm)
    : SchanAccel::HwTableBase("mdb-slave-eedb", tableId, entries, entryWidth)
    , filler_(std::move(filler))
    , blockAllocConfig_(std::move(blockAllocConfig))
    , blockAllocStatus_(std::move(blockAllocStatus))
    , globalBlockAllocRecords_(std::move(globalBlockAllocRecords))
    , hwInitializerSm_(std::move(hwInitializerSm)) {}

EedbTable::~EedbTable() = default;

TableManager::TableManager(MdbAppId appId,
                           Velto::Ptr<const Hardware::Zelk::Status> status,
                           Velto::Ptr<const Hardware::Zelk::MdbStatus> mdbStatus,
                           Velto::Ptr<MdbStatusHelper> statusHelper)
    : appId_(appId)
    , status_(std::move(status))
    , mdbStatus_(std::move(mdbStatus))
    , statusHelper_(std::move(statusHelper)) {}

TableManager::~TableManager() = default;

Velto::Ptr<ManagedDirectTable>
TableManager::manageDirectTable(ManagedTableId id,
                                const Velto::Ptr<ManagedTableCacheFiller>& filler,
                                DirectTableCacheMode cacheMode) {
   auto table =
       Velto::Ptr<ManagedDirectTable>(new ManagedDirectTable(id, filler, cacheMode));
   // A second call for the same id puts the new table in place of the old, and managedTable() then
   // gives the new one.
   managed_[id] = table;
   return table;
}

Velto::Ptr<ManagedDirectTable> TableManager::managedTable(ManagedTableId id) const {
   const auto it = managed_.find(id);
   return it == managed_.end() ? nullptr : it->second;
}

Velto::Ptr<EedbTable> TableManager::manageSlaveEedbTables(
    const Velto::Ptr<ManagedTableCacheFiller>& filler,
    const Velto::Ptr<EedbBlockAllocConfig>& blockAllocConfig,
    const Velto::Ptr<EedbBlockAllocStatus>& blockAllocStatus,
    const Velto::Ptr<EedbGlobalBlockAllocRecords>& globalBlockAllocRecords,
    const Velto::Ptr<EedbHwInitializerSm>& hwInitializerSm) {
   auto table =
       Velto::Ptr<EedbTable>(new EedbTable(filler, blockAllocConfig, blockAllocStatus,
                                           globalBlockAllocRecords, hwInitializerSm));
   // These have no id to be found by: every call adds another table and none is replaced.
   slaveEedb_.push_back(table);
   return table;
}

Velto::Ptr<TableManager>
tableManagerFactory(MdbAppId appId,
                    const Velto::Ptr<const Hardware::Zelk::Status>& status,
                    const Velto::Ptr<const Hardware::Zelk::MdbStatus>& mdbStatus,
                    const Velto::Ptr<MdbStatusHelper>& statusHelper) {
   return Velto::Ptr<TableManager>(
       new TableManager(appId, status, mdbStatus, statusHelper));
}

Velto::Ptr<EedbBlockAllocStatus> eedbBlockAllocStatusFactory(const Velto::String& name,
                                                             MdbAppId appId) {
   auto status = Velto::make<EedbBlockAllocStatus>(name);
   status->appIdIs(appId);
   // The chip's EEDB blocks outlive the agent process: a new status starts
   // from the blocks the platform holds.
   for (const auto& [key, record] : platformEedbBlocks().records()) {
      status->recordIs(key, record);
   }
   // Turned on only after the application id and the held blocks are in, so activation does not
   // meet a half-filled status.
   status->hasNotificationActiveIs(true);
   return status;
}

} // namespace ZelkMdb
