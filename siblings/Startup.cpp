#include "Siblings/Startup.h"

#include "Siblings/Journal.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"

#include <fmt/format.h>

#include <string_view>

namespace Hardware::ZelkTunnel {

namespace {

constexpr std::string_view startupStageStatusType =
    "Hardware::ZelkTunnel::StartupStageStatus";
constexpr std::string_view hwTableAccessType = "Hardware::ZelkTunnel::HwTableAccess";
constexpr std::string_view vlanTransType = "Hardware::ZelkTunnel::VlanTrans";

void journalCreated(std::string_view type, const void* object,
                    const Velto::String& name) {
   Siblings::Journal::instance().createdIs(type, object,
                                           {Siblings::Journal::input("name", name)});
}

} // namespace

StartupStageStatus::StartupStageStatus(Velto::String name)
    : Orv::Entity(std::move(name)) {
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

void StartupStageStatus::startupCompleteIs(bool complete) {
   Siblings::Journal::instance().noteIs(startupStageStatusType,
                                        Siblings::Journal::id(this),
                                        fmt::format("startupCompleteIs({})", complete));
   if (complete != startupComplete_) {
      startupComplete_ = complete;
      notify(startupCompleteAttrId);
   }
}

HwTableAccess::HwTableAccess(Velto::String name)
    : name_(std::move(name)) {
   journalCreated(hwTableAccessType, Siblings::Journal::id(this), name_);
}

HwTableAccess::~HwTableAccess() {
   Siblings::Journal::instance().destroyedIs(hwTableAccessType,
                                             Siblings::Journal::id(this));
}

void HwTableAccess::hasNotificationActiveIs(bool active) {
   Siblings::Journal::instance().notificationActiveIs(
       hwTableAccessType, Siblings::Journal::id(this), active);
   Orv::PtrInterface::hasNotificationActiveIs(active);
}

void HwTableAccess::accessHardwareIs(bool access) {
   Siblings::Journal::instance().noteIs(hwTableAccessType, Siblings::Journal::id(this),
                                        fmt::format("accessHardwareIs({})", access));
   accessHardware_ = access;
}

void HwTableAccess::startSms() {
   Siblings::Journal::instance().noteIs(hwTableAccessType, Siblings::Journal::id(this),
                                        "startSms");
   if (!cmdRingSmWrapper_) {
      cmdRingSmWrapper_ = CmdRingSmWrapper::CmdRingSmWrapperIs();
      cmdRingSmWrapper_->hasNotificationActiveIs(true);
   }
}

void SemShadowAudit::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::SemShadowAudit",
                                        Siblings::Journal::id(this), "audit");
}

void GlemSm::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::GlemSm",
                                        Siblings::Journal::id(this), "audit");
}

VlanTrans::VlanTrans(Velto::String name)
    : Orv::Entity(std::move(name)) {
   journalCreated(vlanTransType, Siblings::Journal::id(this), this->name());
}

VlanTrans::~VlanTrans() {
   hasNotificationActiveIs(false);
   markedForDeletionIs(true);
   orvTeardown();
   Siblings::Journal::instance().destroyedIs(vlanTransType, Siblings::Journal::id(this));
}

void VlanTrans::hasNotificationActiveIs(bool active) {
   if (hasNotificationActive() == active) {
      return;
   }
   Siblings::Journal::instance().notificationActiveIs(
       vlanTransType, Siblings::Journal::id(this), active);
   Orv::Entity::hasNotificationActiveIs(active);
   orvNotificationWalk(active);
}

void PpmcSm::audit() {
   Siblings::Journal::instance().noteIs("Hardware::ZelkTunnel::PpmcSm",
                                        Siblings::Journal::id(this), "audit");
}

} // namespace Hardware::ZelkTunnel
