/*
 * Works out whether an agent's start is hitless or hitful and holds the result for readers.
 * StartupModeConfig carries the two input flags, and StartupModeSm is built around it together
 * with the status entities. Building the machine is not enough: the mode is decided when its
 * notifications are switched on, and until a mode is set the status entities read unknown.
 */
#pragma once
// Start-up mode of an agent: whether this start is hitless (the chips keep
// forwarding while the agent reconciles its tables) or hitful.
#include "Orv/Entity.h"

#include <cstdint>
#include <iosfwd>

namespace Agent {

// Zero is the undecided state in which both status classes start, so test for unknown before
// treating a start as "not hitless".
enum class StartupMode : std::uint8_t { unknown = 0, hitful = 1, hitless = 2 };
std::ostream& operator<<(std::ostream& os, StartupMode mode);
const char* startupModeName(StartupMode mode) noexcept;

class StartupModeConfig : public Orv::Entity {
public:
   // Both flags are fixed here, as there are no setters; a different choice needs a new object.
   StartupModeConfig(bool forceCurrStartupHitfull, bool hitlessReload)
       : force_(forceCurrStartupHitfull)
       , hitless_(hitlessReload) {}
   bool forceCurrStartupHitfull() const noexcept { return force_; }
   bool hitlessReload() const noexcept { return hitless_; }

private:
   bool force_;
   bool hitless_;
};

class StartupModeStatus : public Orv::Entity {
public:
   // StartupStatus uses the same number, so the id alone does not tell which of the two entities
   // changed.
   static constexpr Orv::AttrId startupModeAttrId = 130;
   StartupMode startupMode() const noexcept { return mode_; }
   void startupModeIs(StartupMode m);

private:
   StartupMode mode_ = StartupMode::unknown;
};

// The platform's record of an agent's start-up progress.
class StartupStatus : public Orv::Entity {
public:
   static constexpr Orv::AttrId startupModeAttrId = 130;
   using Orv::Entity::Entity;
   StartupMode startupMode() const noexcept { return mode_; }
   void startupModeIs(StartupMode m);

private:
   StartupMode mode_ = StartupMode::unknown;
};

// Adds no state of its own; the separate type keeps it from being passed where a
// GlobalStartupConfig is expected.
class StartupConfig : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};
class GlobalStartupConfig : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

Velto::Ptr<StartupConfig> nullStartupConfigFactory();
Velto::Ptr<GlobalStartupConfig> globalStartupConfigFactory(const Velto::String& name);

// Decides the mode once switched on: hitless when the configuration asks for
// a hitless reload and does not force a hitful start.
class StartupModeSm : public Orv::PtrInterface {
public:
   // The constructor is private, so instances come from here. The configuration and the default
   // are pointers to const: the machine reads them but cannot change them through these.
   static Velto::Ptr<StartupModeSm>
   StartupModeSmIs(const Velto::String& name,
                   const Velto::Ptr<const StartupModeConfig>& config,
                   const Velto::Ptr<StartupModeStatus>& status,
                   const Velto::Ptr<GlobalStartupConfig>& globalStartupConfig,
                   const Velto::Ptr<const StartupConfig>& defaultStartupConfig,
                   const Velto::Ptr<StartupStatus>& startupStatus);

   // The accessors return references to members, valid only while the machine lives.
   const Velto::String& name() const noexcept { return name_; }
   const Velto::Ptr<const StartupModeConfig>& startupModeConfig() const noexcept {
      return config_;
   }
   const Velto::Ptr<StartupModeStatus>& startupModeStatus() const noexcept {
      return status_;
   }
   const Velto::Ptr<GlobalStartupConfig>& globalStartupConfig() const noexcept {
      return global_;
   }
   const Velto::Ptr<const StartupConfig>& defaultStartupConfig() const noexcept {
      return default_;
   }
   const Velto::Ptr<StartupStatus>& startupStatus() const noexcept {
      return startupStatus_;
   }

   // Force wins over the reload flag: force false with reload true gives hitless, while true with
   // true gives hitful.
   void hasNotificationActiveIs(bool active) override;

private:
   StartupModeSm() = default;
   Velto::String name_;
   Velto::Ptr<const StartupModeConfig> config_;
   Velto::Ptr<StartupModeStatus> status_;
   Velto::Ptr<GlobalStartupConfig> global_;
   Velto::Ptr<const StartupConfig> default_;
   Velto::Ptr<StartupStatus> startupStatus_;
};

} // namespace Agent
