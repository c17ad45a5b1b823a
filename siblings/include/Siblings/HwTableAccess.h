#pragma once
// What the hardware-access object does with its command rings. Its state
// machines start at the boot stage "ShadowTableReconcile"; once hardware
// access is switched on ("BulkDownload") it drains the rings on the event
// loop: every batch enqueued on a ring is applied, in order, to a simulated
// hardware table per FAP, and the ring's status counts the commands
// completed. The simulated hardware is what tests compare the shadows with.
// The object keeps one table of its own, the trap table, which it can
// rewrite to FAPs as the shadows rewrite theirs.
#include "Orv/Activity.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "SchanAccel/CmdRing.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/Api.h"
#include "Velto/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Hardware::ZelkTunnel {

class CmdRingSmWrapper;

// One command ring as the hardware-access object holds it.
struct HwTableAccessRing {
   Velto::Ptr<SchanAccel::CmdRingConfig> config;
   Velto::Ptr<SchanAccel::CmdRingStatus> status;
};

class ZELK_SIBLINGS_API HwTableAccessBase : public Orv::PtrInterface {
public:
   // Commands applied in one turn of the event loop, over all rings; the
   // rest waits for the next turn.
   static constexpr std::size_t cmdsPerTurn = 4096;

   // (table id, index) -> entry bytes, as a FAP holds them.
   using SimulatedTable =
       std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::byte>>;

   HwTableAccessBase();
   HwTableAccessBase(const HwTableAccessBase&) = delete;
   HwTableAccessBase& operator=(const HwTableAccessBase&) = delete;
   ZELK_SIBLINGS_HIDDEN ~HwTableAccessBase() override;

   // Starts the state machines; a second call finds them running.
   void startSms();
   // Null until the state machines are started.
   Velto::Ptr<const CmdRingSmWrapper> cmdRingSmWrapper() const;

   // The seven rings in the order of the constructor's inputs; a ring left
   // empty is skipped.
   virtual std::vector<HwTableAccessRing> rings() const = 0;
   // Gives the container its home in the chunk; without either nothing moves.
   virtual void shadowsHomeIs() = 0;

   // Switched on for the first time, the object moves the shadows of its
   // container into its chunk, before the start reads them back: so a
   // restarted agent finds what its predecessor wrote, and what it writes
   // survives it.
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

   // The traps as the object programs them: one entry per trap code, the
   // code and its action. No shadow container holds it; the object fills it
   // itself when it is built.
   ZELK_SIBLINGS_HIDDEN static constexpr std::uint32_t trapTableId = 0x120;
   ZELK_SIBLINGS_HIDDEN static constexpr std::uint32_t trapCodes = 16;
   ZELK_SIBLINGS_HIDDEN static constexpr std::uint32_t trapEntryBytes = 8;
   const Velto::Ptr<const SchanAccel::HwTableBase>& trapTable() const noexcept {
      return trapTable_;
   }
   // One batch that rewrites the trap table on every FAP of the mask; empty
   // for an empty mask.
   Velto::Ptr<SchanAccel::SchanCmds>
   downloadTrapTable(const SchanAccel::Fapmask& fapmask) const;

   // What the FAP's hardware holds; empty for a FAP never written.
   const SimulatedTable& hardware(SchanAccel::FapId fap) const;
   const std::map<std::uint8_t, SimulatedTable>& hardwareByFap() const noexcept {
      return hardware_;
   }
   // Whether every batch enqueued so far has been applied.
   bool drained() const;

   // Of one ring, counted since the object was made: the commands enqueued
   // (taken by the object or still on the ring) and those applied. The ring
   // is applied in order, so a command numbered n among the enqueued ones is
   // applied once `appliedCmds` is n or more.
   struct RingProgress {
      std::uint64_t enqueuedCmds = 0;
      std::uint64_t appliedCmds = 0;
   };
   RingProgress progress(const SchanAccel::CmdRingConfig& ring) const;

   // Where a scenario makes a FAP's copy of a table go bad, as a parity
   // error of the chip would: written directly, not through a ring.
   std::map<std::uint8_t, SimulatedTable>& hardwareByFap() noexcept { return hardware_; }

   // The live hardware-access objects, oldest first, for the runner's report
   // and the faults it plays.
   static const std::vector<HwTableAccessBase*>& live();

protected:
   // Access on: drains what is queued and every batch enqueued later; off:
   // leaves the rings as they are.
   void drainingIs(bool on);

private:
   struct Pending {
      SchanAccel::CmdRingConfig::Queued queued;
      std::size_t nextBatch = 0;
      std::size_t nextCmdInBatch = 0;
      // Of every command taken from the ring so far.
      std::uint64_t takenCmds = 0;
      std::uint64_t appliedCmds = 0;
   };
   using RingSubscription = Orv::Slot::Subscription<HwTableAccessBase>;

   ZELK_SIBLINGS_HIDDEN void ringDispatch(Orv::AttrId id,
                                          const Velto::AttrKey& key) noexcept;
   ZELK_SIBLINGS_HIDDEN void turnIs();
   ZELK_SIBLINGS_HIDDEN void drainTurn();
   // Applies up to `budget` commands of the ring; returns how many.
   ZELK_SIBLINGS_HIDDEN std::size_t drainRing(const HwTableAccessRing& ring,
                                              Pending& pending, std::size_t budget);
   ZELK_SIBLINGS_HIDDEN void apply(std::span<const std::byte> payload,
                                   const SchanAccel::SchanCmd& cmd);

   Velto::Ptr<const SchanAccel::HwTableBase> trapTable_;
   Velto::Ptr<CmdRingSmWrapper> cmdRingSmWrapper_;
   bool draining_ = false;
   // The rings drained, kept here too: the derived object lets go of its
   // inputs before this base unsubscribes from them.
   std::vector<Velto::Ptr<SchanAccel::CmdRingConfig>> drainedRings_;
   std::vector<std::unique_ptr<RingSubscription>> subscriptions_;
   std::map<const SchanAccel::CmdRingConfig*, Pending> pending_;
   std::map<std::uint8_t, SimulatedTable> hardware_;
   bool shadowsHomed_ = false;
   Orv::Timer turn_;
};

// What the runner reaches of the newest hardware-access object to play a
// parity error and judge its repair.
struct ScenarioHardware {
   // Where the scenario writes shadow entries.
   SchanAccel::HwShadow* shadows = nullptr;
   // Every table whose copy the FAPs hold: the container's, the SEM shadow
   // and the trap table.
   std::vector<const SchanAccel::HwTableBase*> tables;
   std::vector<HwTableAccessRing> rings;
   std::map<std::uint8_t, HwTableAccessBase::SimulatedTable>* hardware = nullptr;
};

} // namespace Hardware::ZelkTunnel
