/*
 * Decides whether an agent starts hitless or hitful and publishes the answer to one or two status
 * entities. StartupModeSmIs stores its inputs without acting on them; the decision is made when
 * notifications are switched on, from the config as it stands at that moment. The status setters
 * notify on a change of mode, so a repeat of the same answer is silent.
 */
#include "Agent/Startup.h"

#include <ostream>

namespace Agent {

const char* startupModeName(StartupMode mode) noexcept {
   switch (mode) {
   case StartupMode::hitful:
      return "startupModeHitful";
   case StartupMode::hitless:
      return "startupModeHitless";
   // Leaves the switch instead of returning, so unknown shares its name with values outside the
   // enumerators.
   case StartupMode::unknown:
      break;
   }
   return "startupModeUnknown";
}

std::ostream& operator<<(std::ostream& os, StartupMode mode) {
   return os << startupModeName(mode);
}

void StartupModeStatus::startupModeIs(StartupMode m) {
   if (m != mode_) {
      mode_ = m;
      notify(startupModeAttrId);
   }
}

void StartupStatus::startupModeIs(StartupMode m) {
   if (m != mode_) {
      mode_ = m;
      notify(startupModeAttrId);
   }
}

Velto::Ptr<StartupConfig> nullStartupConfigFactory() {
   return Velto::Ptr<StartupConfig>(new StartupConfig("nullStartupConfig"));
}

Velto::Ptr<GlobalStartupConfig> globalStartupConfigFactory(const Velto::String& name) {
   return Velto::Ptr<GlobalStartupConfig>(new GlobalStartupConfig(name));
}

Velto::Ptr<StartupModeSm> StartupModeSm::StartupModeSmIs(
    const Velto::String& name, const Velto::Ptr<const StartupModeConfig>& config,
    const Velto::Ptr<StartupModeStatus>& status,
    const Velto::Ptr<GlobalStartupConfig>& globalStartupConfig,
    const Velto::Ptr<const StartupConfig>& defaultStartupConfig,
    const Velto::Ptr<StartupStatus>& startupStatus) {
   Velto::Ptr<StartupModeSm> sm(new StartupModeSm);
   sm->name_ = name;
   sm->config_ = config;
   sm->status_ = status;
   sm->global_ = globalStartupConfig;
   sm->default_ = defaultStartupConfig;
   sm->startupStatus_ = startupStatus;
   return sm;
}

void StartupModeSm::hasNotificationActiveIs(bool active) {
   PtrInterface::hasNotificationActiveIs(active);
   // Switching off leaves the last published mode in place. Without status_ nothing is decided, so
   // startupStatus_ is not updated either.
   if (!active || !status_) {
      return;
   }
   // The force flag wins over the request: hitlessReload with forceCurrStartupHitfull gives
   // hitful, and so does a null config.
   bool hitless =
       config_ && config_->hitlessReload() && !config_->forceCurrStartupHitfull();
   StartupMode mode = hitless ? StartupMode::hitless : StartupMode::hitful;
   status_->startupModeIs(mode);
   if (startupStatus_) {
      startupStatus_->startupModeIs(mode);
   }
}

} // namespace Agent
