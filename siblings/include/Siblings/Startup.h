#pragma once
// The sibling objects that the boot stages read or drive. Each records what
// is done to it in the creation journal (Siblings/Journal.h), so tests see
// the call sequence of every stage: creation, switching, and notes such as
// "audit", "startupModeIs(false)" and "startupCompleteIs(true)".
#include "Orv/Entity.h"
#include "Siblings/Api.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"
#include "generated/Startup.gen.h"

namespace Hardware::ZelkTunnel {

// Whether the agent's start-up has completed; the agent marks it at the end
// of the boot stages, and the hosted state machines that hold it react.
class ZELK_SIBLINGS_API StartupStageStatus : public Orv::Entity {
public:
   static constexpr Orv::AttrId startupCompleteAttrId = 130;

   explicit StartupStageStatus(Velto::String name = {});
   ZELK_SIBLINGS_HIDDEN ~StartupStageStatus() override;
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;

   bool startupComplete() const noexcept { return startupComplete_; }
   // Every call is journaled; only a change notifies.
   void startupCompleteIs(bool complete);

private:
   bool startupComplete_ = false;
};

// The VLAN-translation container: created by name, it builds and keeps the
// VLAN-translation state machines the creation pass asks it for.
class ZELK_SIBLINGS_API VlanTrans : public Orv::Entity {
public:
#include "generated/Startup.members.h"

public:
   explicit VlanTrans(Velto::String name = {});
   ZELK_SIBLINGS_HIDDEN ~VlanTrans() override;
   ZELK_SIBLINGS_HIDDEN void hasNotificationActiveIs(bool active) override;
};

} // namespace Hardware::ZelkTunnel
