/*
 * Keeps capacity figures current by recomputing them at initialization and then from a timer that
 * is armed again after each run. Activation subscribes to the Zelk status and arms the timer;
 * deactivation or zombie marking drops both. A FAP name that vanishes from the status is passed on
 * to handleFapRemoved(). Standard exceptions thrown while refreshing or removing a FAP are traced
 * here and do not reach the event loop or the notifier.
 */
#include "HardwareCapacity/CapacityHelper.h"

#include "Orv/Trace.h"

#include <exception>
#include <limits>
#include <stdexcept>

namespace Hardware::Capacity {

namespace {
Orv::TraceHandle& capacityHelperTrace() {
   return Orv::TraceHandle::named("CapacityHelper");
}
} // namespace

CapacityHelperSm::CapacityHelperSm(
    Velto::Ptr<IxoCapacity::TableCapacity> capacityStatus,
    Velto::Ptr<const Orv::Clock> clock, Velto::String name,
    Velto::Ptr<const Hardware::Zelk::Status> zelkSystemStatus)
    : capacityStatus_(std::move(capacityStatus))
    , clock_(std::move(clock))
    , name_(std::move(name))
    , zelkSystemStatus_(std::move(zelkSystemStatus)) {}

CapacityHelperSm::~CapacityHelperSm() = default;

void CapacityHelperSm::initCapacityTableFeature(const Velto::String& feature,
                                                const Velto::String& owner,
                                                const Velto::String& table) {
   // Without a capacity status the registration is dropped silently; updateCapacityEntry() does
   // the same with figures.
   if (capacityStatus_) {
      capacityStatus_->featureIs(table, feature, owner);
   }
}

void CapacityHelperSm::handleFapRemoved(const Velto::String&) {}

void CapacityHelperSm::updateCapacityEntry(const IxoCapacity::TableKey& key,
                                           std::uint32_t used, std::uint32_t free,
                                           std::uint32_t reserved, std::uint32_t max) {
   if (capacityStatus_) {
      capacityStatus_->entryIs(IxoCapacity::TableEntry{key, used, free, reserved, max});
   }
}

CapacityHelper::CapacityHelper(Velto::Ptr<IxoCapacity::TableCapacity> capacityStatus,
                               Velto::Ptr<const Orv::Clock> clock, Velto::String name,
                               Velto::Ptr<const Hardware::Zelk::Status> zelkSystemStatus)
    : CapacityHelperSm(std::move(capacityStatus), std::move(clock), std::move(name),
                       std::move(zelkSystemStatus)) {}

CapacityHelper::~CapacityHelper() {
   statusSubscription_.unsubscribe();
}

void CapacityHelper::refreshPeriodIs(double seconds) {
   // The negated comparison also refuses NaN, for which seconds > 0.0 is false. Infinity is
   // refused on its own because nextRefresh() uses it to mean that nothing is pending.
   if (!(seconds > 0.0) || seconds == std::numeric_limits<double>::infinity()) {
      throw std::invalid_argument(
          "a capacity refresh period is a number of seconds above 0");
   }
   refreshPeriod_ = seconds;
   // A refresh already pending moves to now plus the new period: armed at 100 with period 30 it is
   // due at 130, and setting 10 at 105 moves it to 115. Without a pending one the period just
   // waits for the next arming.
   if (timer_ && timer_->pending()) {
      refreshArm();
   }
}

double CapacityHelper::nextRefresh() const noexcept {
   return timer_ && timer_->pending() ? timer_->time()
                                      : std::numeric_limits<double>::infinity();
}

void CapacityHelper::handleInitialized() {
   if (!registered_) {
      // Set before the call, so the maps are registered at most once, even if handleInitialized()
      // runs again or the registration throws.
      registered_ = true;
      initCapacityTableFeatureMaps();
   }
   initialized_ = true;
   updateCapacityTable();
}

void CapacityHelper::handleClockOrTimerTask() {
   if (markedForDeletion()) {
      return;
   }
   updateCapacityTable();
   // Reached only when the update did not throw; on a failure refresh() does the arming instead,
   // so the cycle goes on either way.
   refreshArm();
}

void CapacityHelper::refresh() noexcept {
   // A refresh runs from the event loop: a figure that cannot be computed
   // must not end the loop, and the next period tries again.
   try {
      handleClockOrTimerTask();
   } catch (const std::exception& e) {
      capacityHelperTrace().trace(0, "{}: capacity refresh failed: {}", name(), e.what());
      refreshArm();
   }
}

void CapacityHelper::refreshArm() {
   if (!clock()) {
      return;
   }
   if (!timer_) {
      // The callback captures a plain this, so the timer must not outlive the helper; it is a
      // member and is also reset on deactivation.
      timer_ = std::make_unique<Orv::Timer>([this] { refresh(); });
   }
   timer_->timeIs(clock()->now() + refreshPeriod_);
}

void CapacityHelper::hasNotificationActiveIs(bool active) {
   // Repeating the current state must change nothing: arming again would push the pending refresh
   // back by a full period.
   if (hasNotificationActive() == active) {
      return;
   }
   Orv::PtrInterface::hasNotificationActiveIs(active);
   if (active && !markedForDeletion()) {
      statusSubscription_.subscribe(zelkSystemStatus().ptr());
      refreshArm();
   } else {
      statusSubscription_.unsubscribe();
      timer_.reset();
   }
}

void CapacityHelper::orvDoZombieReactors(bool mark) {
   if (mark) {
      statusSubscription_.unsubscribe();
      timer_.reset();
   }
}

void CapacityHelper::statusDispatch(Orv::AttrId id, const Velto::AttrKey& key) noexcept {
   if (markedForDeletion() || id != Hardware::Zelk::Status::fapNameToIdAttrId ||
       !key.hasStr || !zelkSystemStatus()) {
      return;
   }
   const Velto::String fapName(key.str);
   // The notification carries the name but not what happened to it. An id that is still found
   // means the name was added or changed, so only a failed lookup counts as a removal.
   if (zelkSystemStatus()->fapId(fapName)) {
      return;
   }
   try {
      // This method is noexcept, so an exception that got out of the handler would end the
      // process.
      handleFapRemoved(fapName);
   } catch (const std::exception& e) {
      capacityHelperTrace().trace(0, "{}: removing FAP {} failed: {}", name(), fapName,
                                  e.what());
   }
}

} // namespace Hardware::Capacity
