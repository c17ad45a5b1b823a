#pragma once
// The base of the agents' capacity state machines. The base keeps the
// capacity output table, the clock, the name and the chip-family status; it
// registers the derived class's tables and features once initialised, asks
// it for its figures at once and then every refresh period, and tells it when
// a FAP leaves the chip-family status.
#include "HardwareZelk/Status.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>
#include <memory>

namespace Hardware::Capacity {

class CapacityHelperSm : public Orv::PtrInterface {
public:
   const Velto::Ptr<IxoCapacity::TableCapacity>& capacityStatus() const noexcept {
      return capacityStatus_;
   }
   const Velto::Ptr<const Orv::Clock>& clock() const noexcept { return clock_; }
   const Velto::String& name() const noexcept { return name_; }
   const Velto::Ptr<const Hardware::Zelk::Status>& zelkSystemStatus() const noexcept {
      return zelkSystemStatus_;
   }

   // Registers one feature of a table under the owner.
   virtual void initCapacityTableFeature(const Velto::String& feature,
                                         const Velto::String& owner,
                                         const Velto::String& table);
   virtual void initCapacityTableFeatureMaps() = 0;
   virtual void updateCapacityTable() = 0;
   virtual void handleFapRemoved(const Velto::String& fapName);

   // Writes or replaces that entry of the capacity output table.
   void updateCapacityEntry(const IxoCapacity::TableKey& key, std::uint32_t used,
                            std::uint32_t free, std::uint32_t reserved,
                            std::uint32_t max);

protected:
   CapacityHelperSm(Velto::Ptr<IxoCapacity::TableCapacity> capacityStatus,
                    Velto::Ptr<const Orv::Clock> clock, Velto::String name,
                    Velto::Ptr<const Hardware::Zelk::Status> zelkSystemStatus);
   ~CapacityHelperSm() override;

private:
   Velto::Ptr<IxoCapacity::TableCapacity> capacityStatus_;
   Velto::Ptr<const Orv::Clock> clock_;
   Velto::String name_;
   Velto::Ptr<const Hardware::Zelk::Status> zelkSystemStatus_;
};

class CapacityHelper : public CapacityHelperSm {
public:
   static constexpr double defaultRefreshPeriod = 10.0;

   // Seconds of the clock between two refreshes; a change re-arms a pending
   // refresh from now.
   double refreshPeriod() const noexcept { return refreshPeriod_; }
   void refreshPeriodIs(double seconds);

   bool initialized() const noexcept { return initialized_; }
   // The time of the next refresh, or infinity while none is armed.
   double nextRefresh() const noexcept;

   // Registers the tables and features the first time and publishes the
   // first figures at once, without waiting for a refresh period.
   virtual void handleInitialized();
   // One refresh: the figures again, and the next refresh armed.
   virtual void handleClockOrTimerTask();

   // Switched on, the base follows the chip-family status for FAPs leaving
   // it and refreshes on its clock; switched off, it does neither.
   void hasNotificationActiveIs(bool active) override;
   virtual void orvDoZombieReactors(bool mark);

protected:
   CapacityHelper(Velto::Ptr<IxoCapacity::TableCapacity> capacityStatus,
                  Velto::Ptr<const Orv::Clock> clock, Velto::String name,
                  Velto::Ptr<const Hardware::Zelk::Status> zelkSystemStatus);
   ~CapacityHelper() override;

private:
   void statusDispatch(Orv::AttrId id, const Velto::AttrKey& key) noexcept;
   void refreshArm();
   void refresh() noexcept;

   double refreshPeriod_ = defaultRefreshPeriod;
   bool initialized_ = false;
   bool registered_ = false;
   std::unique_ptr<Orv::Timer> timer_;
   Orv::Slot::Subscription<CapacityHelper> statusSubscription_{
       this, &CapacityHelper::statusDispatch};
};

} // namespace Hardware::Capacity
