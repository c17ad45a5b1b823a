#pragma once
// The chip's EEDB blocks that the platform holds allocated ("eedbBlocks"):
// they outlive the agent process, as the chip's allocation does, so they are
// in place before the agent is created.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Siblings {
struct ScenarioHooks;
}

namespace Runner {

class ScenarioReader;

struct ScenarioEedbBlock {
   std::uint8_t fap = 0;
   std::uint32_t block = 0;
   std::uint32_t phase = 7; // the allocation phase, 0 to 7
   std::uint32_t firstEntry = 0;
   std::uint32_t entries = 0;
};

std::vector<ScenarioEedbBlock>
readEedbBlocks(const ScenarioReader& r, const nlohmann::json& v, const std::string& at);

// Hands the blocks to the platform's stand-in; without the sibling
// stand-ins there is none to hold them.
void publishEedbBlocks(const std::vector<ScenarioEedbBlock>& blocks,
                       const Siblings::ScenarioHooks* hooks);

} // namespace Runner
