#pragma once
// The chip family's MDB table manager as the agent uses it: it manages the
// direct in-LIF tables and the slave EEDB tables, each a table shadow that
// the shadow container takes, and keeps the managed tables by their id so
// that the parity repair can find the one an interrupt names.
#include "HardwareZelk/Status.h"
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Orv/PtrInterface.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/Api.h"
#include "Velto/Ptr.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ZelkMdb {

using ManagedTableId = std::uint32_t;
using DirectTableCacheMode = std::uint32_t;
using MdbAppId = std::uint32_t;

class EedbBlockAllocConfig;
class EedbBlockAllocStatus;
class EedbGlobalBlockAllocRecords;
class EedbHwInitializerSm;
class MdbStatusHelper;

// The local status follows the chip and the system profile of the MDB status
// once switched on; without an MDB status the system runs the default
// profile.
class ZELK_SIBLINGS_API MdbLocalStatusSmBase : public Orv::PtrInterface {
public:
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

protected:
   virtual void fillLocalStatus() = 0;
};

// What fills a managed table's cache from the caller's own bookkeeping; the
// caller derives its fillers from it.
class ZELK_SIBLINGS_API ManagedTableCacheFiller : public Orv::PtrInterface {
protected:
   ManagedTableCacheFiller() = default;
};

// The phases an EEDB block goes through while it is allocated; a block in
// one of the last two is allocated and may hold out-ACs.
enum class EedbPhase : std::uint32_t {
   eedbPhase1 = 0,
   eedbPhase2 = 1,
   eedbPhase3 = 2,
   eedbPhase4 = 3,
   eedbPhase5 = 4,
   eedbPhase6 = 5,
   eedbPhase7 = 6,
   eedbPhase8 = 7,
};

// An EEDB block request: the FAP whose EEDB the block lies in and the block.
// The FAP id is the raw byte the allocator keeps; only the key type's own
// equality and order say whether two keys are the same.
class EedbBlockReqKey {
public:
   constexpr EedbBlockReqKey(std::uint8_t fapId, std::uint32_t block) noexcept
       : fapId_(fapId)
       , block_(block) {}
   constexpr std::uint8_t fapId() const noexcept { return fapId_; }
   constexpr std::uint32_t block() const noexcept { return block_; }
   constexpr bool isEq(const EedbBlockReqKey& o) const noexcept {
      return fapId_ == o.fapId_ && block_ == o.block_;
   }
   constexpr bool operator<(const EedbBlockReqKey& o) const noexcept {
      return fapId_ != o.fapId_ ? fapId_ < o.fapId_ : block_ < o.block_;
   }

private:
   std::uint8_t fapId_;
   std::uint32_t block_;
};

// One allocated EEDB block: where its entries begin in the out-AC table and
// how many it spans.
struct EedbBlockRecord {
   EedbPhase phase = EedbPhase::eedbPhase1;
   std::uint32_t firstEntry = 0;
   std::uint32_t entries = 0;
};

// The EEDB block records, in key order. Every change of the collection
// moves its version on, so a walk can tell whether the collection changed
// under it.
class ZELK_SIBLINGS_API EedbBlockRecords : public Orv::Entity {
public:
   using Orv::Entity::Entity;
   using Records = std::map<EedbBlockReqKey, EedbBlockRecord>;

   const Records& records() const noexcept { return records_; }
   std::uint64_t version() const noexcept { return version_; }
   void recordIs(const EedbBlockReqKey& key, const EedbBlockRecord& record);
   void recordDel(const EedbBlockReqKey& key);

private:
   Records records_;
   std::uint64_t version_ = 0;
};

// The EEDB blocks the platform holds allocated for the chip, which outlive
// an agent process; a new block allocation status starts from them.
EedbBlockRecords& platformEedbBlocks();

// The MDB tables take hardware-table ids of a block of their own, so their
// write commands never address one of the older shadows.
inline constexpr std::uint32_t mdbTableIdBase = 0x800;

// A direct table of the MDB, managed through its cache filler.
class ZELK_SIBLINGS_API ManagedDirectTable
    : public SchanAccel::HwTableBase,
      public Orv::AllocTracked<ManagedDirectTable> {
public:
   static constexpr std::uint32_t entries = 16 * 1024;
   static constexpr std::uint32_t entryWidth = 8;

   using Orv::AllocTracked<ManagedDirectTable>::operator new;
   using Orv::AllocTracked<ManagedDirectTable>::operator delete;
   ManagedDirectTable(ManagedTableId id, Velto::Ptr<ManagedTableCacheFiller> filler,
                      DirectTableCacheMode cacheMode);
   ZELK_SIBLINGS_HIDDEN ~ManagedDirectTable() override;

   ManagedTableId managedTableId() const noexcept { return managedTableId_; }
   const Velto::Ptr<ManagedTableCacheFiller>& filler() const noexcept { return filler_; }
   DirectTableCacheMode cacheMode() const noexcept { return cacheMode_; }

private:
   ManagedTableId managedTableId_;
   Velto::Ptr<ManagedTableCacheFiller> filler_;
   DirectTableCacheMode cacheMode_;
};

// The slave EEDB tables of one application, allocated in blocks.
class ZELK_SIBLINGS_API EedbTable : public SchanAccel::HwTableBase,
                                    public Orv::AllocTracked<EedbTable> {
public:
   static constexpr std::uint32_t tableId = mdbTableIdBase + 0xee;
   static constexpr std::uint32_t entries = 16 * 1024;
   static constexpr std::uint32_t entryWidth = 8;

   using Orv::AllocTracked<EedbTable>::operator new;
   using Orv::AllocTracked<EedbTable>::operator delete;
   EedbTable(Velto::Ptr<ManagedTableCacheFiller> filler,
             Velto::Ptr<EedbBlockAllocConfig> blockAllocConfig,
             Velto::Ptr<EedbBlockAllocStatus> blockAllocStatus,
             Velto::Ptr<EedbGlobalBlockAllocRecords> globalBlockAllocRecords,
             Velto::Ptr<EedbHwInitializerSm> hwInitializerSm);
   ZELK_SIBLINGS_HIDDEN ~EedbTable() override;

   const Velto::Ptr<ManagedTableCacheFiller>& filler() const noexcept { return filler_; }
   const Velto::Ptr<EedbBlockAllocConfig>& blockAllocConfig() const noexcept {
      return blockAllocConfig_;
   }
   const Velto::Ptr<EedbBlockAllocStatus>& blockAllocStatus() const noexcept {
      return blockAllocStatus_;
   }
   const Velto::Ptr<EedbGlobalBlockAllocRecords>&
   globalBlockAllocRecords() const noexcept {
      return globalBlockAllocRecords_;
   }
   const Velto::Ptr<EedbHwInitializerSm>& hwInitializerSm() const noexcept {
      return hwInitializerSm_;
   }

private:
   Velto::Ptr<ManagedTableCacheFiller> filler_;
   Velto::Ptr<EedbBlockAllocConfig> blockAllocConfig_;
   Velto::Ptr<EedbBlockAllocStatus> blockAllocStatus_;
   Velto::Ptr<EedbGlobalBlockAllocRecords> globalBlockAllocRecords_;
   Velto::Ptr<EedbHwInitializerSm> hwInitializerSm_;
};

class ZELK_SIBLINGS_API TableManager : public Orv::PtrInterface,
                                       public Orv::AllocTracked<TableManager> {
public:
   using Orv::AllocTracked<TableManager>::operator new;
   using Orv::AllocTracked<TableManager>::operator delete;
   TableManager(MdbAppId appId, Velto::Ptr<const Hardware::Zelk::Status> status,
                Velto::Ptr<const Hardware::Zelk::MdbStatus> mdbStatus,
                Velto::Ptr<MdbStatusHelper> statusHelper);
   ZELK_SIBLINGS_HIDDEN ~TableManager() override;

   MdbAppId appId() const noexcept { return appId_; }
   const Velto::Ptr<const Hardware::Zelk::Status>& status() const noexcept {
      return status_;
   }
   const Velto::Ptr<const Hardware::Zelk::MdbStatus>& mdbStatus() const noexcept {
      return mdbStatus_;
   }
   const Velto::Ptr<MdbStatusHelper>& statusHelper() const noexcept {
      return statusHelper_;
   }

   // A new table under `id`; it takes the place of one managed under the
   // same id before.
   Velto::Ptr<ManagedDirectTable>
   manageDirectTable(ManagedTableId id, const Velto::Ptr<ManagedTableCacheFiller>& filler,
                     DirectTableCacheMode cacheMode);
   // Null for an id not managed.
   Velto::Ptr<ManagedDirectTable> managedTable(ManagedTableId id) const;
   const std::map<ManagedTableId, Velto::Ptr<ManagedDirectTable>>&
   managedTables() const noexcept {
      return managed_;
   }

   Velto::Ptr<EedbTable> manageSlaveEedbTables(
       const Velto::Ptr<ManagedTableCacheFiller>& filler,
       const Velto::Ptr<EedbBlockAllocConfig>& blockAllocConfig,
       const Velto::Ptr<EedbBlockAllocStatus>& blockAllocStatus,
       const Velto::Ptr<EedbGlobalBlockAllocRecords>& globalBlockAllocRecords,
       const Velto::Ptr<EedbHwInitializerSm>& hwInitializerSm);
   // In the order they were managed.
   const std::vector<Velto::Ptr<EedbTable>>& slaveEedbTables() const noexcept {
      return slaveEedb_;
   }

private:
   MdbAppId appId_;
   Velto::Ptr<const Hardware::Zelk::Status> status_;
   Velto::Ptr<const Hardware::Zelk::MdbStatus> mdbStatus_;
   Velto::Ptr<MdbStatusHelper> statusHelper_;
   std::map<ManagedTableId, Velto::Ptr<ManagedDirectTable>> managed_;
   std::vector<Velto::Ptr<EedbTable>> slaveEedb_;
};

ZELK_SIBLINGS_API Velto::Ptr<TableManager>
tableManagerFactory(MdbAppId appId,
                    const Velto::Ptr<const Hardware::Zelk::Status>& status,
                    const Velto::Ptr<const Hardware::Zelk::MdbStatus>& mdbStatus,
                    const Velto::Ptr<MdbStatusHelper>& statusHelper);

// The EEDB block allocation status of the application, named, switched on.
ZELK_SIBLINGS_API Velto::Ptr<EedbBlockAllocStatus>
eedbBlockAllocStatusFactory(const Velto::String& name, MdbAppId appId);

} // namespace ZelkMdb

namespace Hardware::ZelkTunnel {

// The in-LIF banks, as the in-LIF capacity accounting names them.
enum class AradLifBank : std::uint32_t {
   portDefault = 0,
   tunnelTermination = 1,
   managedVsi = 2,
   managedTt = 3,
};

} // namespace Hardware::ZelkTunnel
