/*
 * Writes start-up steps of the tunnel agent's objects to the journal and carries out the state
 * changes that go with them. Most methods note the call first and then set a flag or pass it to
 * the base class, so the journal shows the order in which calls arrive. VlanTrans also builds the
 * allocation state machines for its out-AC and GLEM state machines, and switches notification for
 * itself and what it contains.
 */
#include "Siblings/Startup.h"

#include "SchanAccel/CmdRing.h"
#include "Siblings/Journal.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/VlanTrans.gen.h"

#include <fmt/format.h>

#include <string_view>

namespace Hardware::ZelkTunnel {

namespace {

// Creation, notification and destruction are journalled under the same type string and object id,
// which is what ties the records of one object together.
constexpr std::string_view startupStageStatusType =
    "Hardware::ZelkTunnel::StartupStageStatus";
constexpr std::string_view vlanTransType = "Hardware::ZelkTunnel::VlanTrans";

void journalCreated(std::string_view type, const void* object,
                    const Velto::String& name) {
   Siblings::Journal::instance().createdIs(type, object,
                                           {Siblings::Journal::input("name", name)});
}

} // namespace

StartupStageStatus::StartupStageStatus(Velto::String name)
    : Orv::Entity(std::move(name)) {
   // The name is read back from the entity, because the parameter of the same name has already
   // been moved from.
   journalCreated(startupStageStatusType, Siblings::Journal::id(this), this->name());
}

StartupStageStatus::~StartupStageStatus() {
   Siblings::Journal::instance().destroyedIs(startupStageStatusType,
                                             Siblings::Journal::id(this));
}

void StartupStageStatus::hasNotificationActiveIs(bool active) {
   Siblings::Journal::instance().notificationActiveIs(
       startupStageStatusType, Siblings::Journal::id(this), active);
   Orv::Entity::hasNotificationActiveIs(active);
}

// Each call is noted, but only a change is stored and notified. Calling it twice with true gives
// two notes and one notification.
void StartupStageStatus::startupCompleteIs(bool complete) {
   Siblings::Journal::instance().noteIs(startupStageStatusType,
                                        Siblings::Journal::id(this),
                                        fmt::format("startupCompleteIs({})", complete));
   if (complete != startupComplete_) {
      // The new value is stored before the notification, so a reactor that reads it back sees the
      // current state.
      startupComplete_ = complete;
      notify(startupCompleteAttrId);
   }
}

void SemShadowAudit::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::SemShadowAudit",
                                        Siblings::Journal::id(this), "audit");
}

namespace {
// Shared by the three allocation state machines below, so that their notes read alike and differ
// only in type and object.
void journalStartupMode(std::string_view type, const void* object, bool on) {
   Siblings::Journal::instance().noteIs(type, object,
                                        fmt::format("startupModeIs({})", on));
}
} // namespace

void GlobalOutlifAllocSm::startupModeIs(bool on) {
   journalStartupMode("Hardware::ZelkTunnel::GlobalOutlifAllocSm",
                      Siblings::Journal::id(this), on);
   inStartupModeIs(on);
}

void OutAcAllocSm::startupModeIs(bool on) {
   journalStartupMode("Hardware::ZelkTunnel::OutAcAllocSm", Siblings::Journal::id(this),
                      on);
   inStartupModeIs(on);
}

void VlanDomainMgrSm::startupModeIs(bool on) {
   journalStartupMode("Hardware::ZelkTunnel::VlanDomainMgrSm",
                      Siblings::Journal::id(this), on);
   inStartupModeIs(on);
}

void AradLifSm::startupDownloadPendingIs(bool pending) {
   Siblings::Journal::instance().noteIs(
       "Hardware::ZelkTunnel::AradLifSm", Siblings::Journal::id(this),
       fmt::format("startupDownloadPendingIs({})", pending));
   // Only the flag changes here; nothing is downloaded by this call.
   pendingStartupDownload_ = pending;
}

void GlemSm::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::GlemSm",
                                        Siblings::Journal::id(this), "audit");
}

VlanTrans::VlanTrans(Velto::String name)
    : Orv::Entity(std::move(name)) {
   journalCreated(vlanTransType, Siblings::Journal::id(this), this->name());
}

// Notification is switched off while the object is still whole, then it is marked for deletion and
// taken apart, and the journal hears of its end last. An object that was already inactive adds no
// notification record, as hasNotificationActiveIs() returns early.
VlanTrans::~VlanTrans() {
   hasNotificationActiveIs(false);
   markedForDeletionIs(true);
   orvTeardown();
   Siblings::Journal::instance().destroyedIs(vlanTransType, Siblings::Journal::id(this));
}

// The allocation state machine keeps the writable out-AC status of its
// out-AC state machine, as the out-AC state machine of the system builds it;
// the show-eedb-outac handler and the end of start-up mode find it there.
// It also holds the per-FAP out-AC managers and the EEDB entry allocation,
// which the capacity figures read.
void VlanTrans::handleOutAcSm() {
   const auto outAc = outAcSm();
   // An allocation state machine that is already there is kept, so a repeated call does not
   // replace it and lose its state.
   if (!outAc || outAc->outAcAllocSm()) {
      return;
   }
   auto alloc = OutAcAllocSm::OutAcAllocSmIs(outAc->outAcStatus());
   // One manager per FAP the chip status lists, as the system's allocation
   // keeps one for every FAP it allocates on.
   auto managers = Velto::make<FapOutAcManagerSet>();
   // Without a chip status the manager set stays empty, but it is still handed over below.
   if (const auto& status = outAc->zelkStatus()) {
      for (const auto& [name, fapId] : status->fapNameToId()) {
         managers->managerIs(fapId, Velto::make<FapOutAcManager>());
      }
   }
   alloc->fapOutAcManagerSetIs(managers);
   alloc->mdbEedbEntryAllocSmIs(Velto::make<ZelkMdb::EedbEntryAllocSm>());
   // The managers and the entry allocation are in place before activation, and the out-AC state
   // machine gets the object last, so it never holds one that is half set up.
   alloc->hasNotificationActiveIs(true);
   outAc->outAcAllocSmIs(alloc);
}

void VlanTrans::handleGlemSm() {
   const auto glem = glemSm();
   // As with the out-AC state machine, nothing happens without a GLEM state machine or when it
   // already has its allocation.
   if (!glem || glem->globalOutlifAllocSm()) {
      return;
   }
   auto alloc = GlobalOutlifAllocSm::GlobalOutlifAllocSmIs();
   alloc->hasNotificationActiveIs(true);
   glem->globalOutlifAllocSmIs(alloc);
}

// The creation pass hands the container its ring pair from outside; the
// journal shows which ring, in the order it happens.
void VlanTrans::cmdRingConfigIs(const Velto::Ptr<SchanAccel::CmdRingConfig>& p) {
   Siblings::Journal::instance().setIs(vlanTransType, Siblings::Journal::id(this),
                                       Siblings::Journal::input("cmdRingConfig", p));
   (void)orvcmdRingConfigIs(p);
}

void VlanTrans::cmdRingStatusIs(const Velto::Ptr<SchanAccel::CmdRingStatus>& p) {
   Siblings::Journal::instance().setIs(vlanTransType, Siblings::Journal::id(this),
                                       Siblings::Journal::input("cmdRingStatus", p));
   (void)orvcmdRingStatusIs(p);
}

void VlanTrans::hasNotificationActiveIs(bool active) {
   // Asking for the state already in force does nothing, so the journal holds real changes only
   // and the contained objects are not walked twice.
   if (hasNotificationActive() == active) {
      return;
   }
   Siblings::Journal::instance().notificationActiveIs(
       vlanTransType, Siblings::Journal::id(this), active);
   // The container itself is switched first, then the walk passes the same state on.
   Orv::Entity::hasNotificationActiveIs(active);
   orvNotificationWalk(active);
}

void PpmcSm::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::PpmcSm",
                                        Siblings::Journal::id(this), "audit");
}

} // namespace Hardware::ZelkTunnel
