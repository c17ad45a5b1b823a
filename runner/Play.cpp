/*
 * Resolves FAPs and tables by id or name through linear searches in which the first match wins;
 * when nothing matches, the result is empty or null, or a label made from the bare id.
 */
#include "Play.h"

#include "Siblings/ScenarioHooks.h"

#include <fmt/format.h>

namespace Runner {

void EventPlayer::notPlayed(const TimedEvent& ev, const std::string& why) const {
   fmt::print(stderr, "zelk-agent-runner: scenario {}: event at {:.3f}s: {}\n",
              scenario.source, ev.at, why);
}

std::optional<std::uint8_t> fapIdNamed(const Scenario& s, std::string_view name) {
   // Without a chip in the scenario there are no names to search, so the result is empty for any
   // name.
   if (s.chip) {
      for (const auto& f : s.chip->faps) {
         if (f.name == name) {
            return f.id;
         }
      }
   }
   return std::nullopt;
}

std::string fapLabel(const Scenario& s, std::uint8_t id) {
   if (s.chip) {
      for (const auto& f : s.chip->faps) {
         if (f.id == id) {
            return fmt::format("FAP {} ({})", id, f.name);
         }
      }
   }
   return fmt::format("FAP {}", id);
}

std::optional<Hardware::ZelkTunnel::ScenarioHardware>
scenarioHardware(const EventPlayer& p) {
   // A value comes only from non-null hooks, so code that got one may use p.hooks without testing
   // it again, as ParityRepairs does.
   return p.hooks ? p.hooks->hardware() : std::nullopt;
}

const SchanAccel::HwTableBase*
tableNamed(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::string_view name) {
   for (const auto* t : hw.tables) {
      if (t->name().view() == name) {
         return t;
      }
   }
   return nullptr;
}

const SchanAccel::HwTableBase*
tableWithId(const Hardware::ZelkTunnel::ScenarioHardware& hw, std::uint32_t tableId) {
   for (const auto* t : hw.tables) {
      if (t->tableId() == tableId) {
         return t;
      }
   }
   return nullptr;
}

std::string tableLabel(const Hardware::ZelkTunnel::ScenarioHardware& hw,
                       std::uint32_t tableId) {
   const auto* t = tableWithId(hw, tableId);
   // Id 26 without a table becomes "0x1a".
   return t ? std::string(t->name().view()) : fmt::format("{:#x}", tableId);
}

} // namespace Runner
