#pragma once
// What the runner plays and reads of the sibling stand-ins: the one
// interface between them. The runner links only the platform; the stand-ins
// arrive as the agent library's dependency when it is loaded, so the runner
// finds this table by its one exported name. Both sides compile this header,
// so every hook is typed once; the version and size tell a runner whether a
// loaded library was built from the same header.
#include "Orv/Entity.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/HwTableAccess.h"
#include "Siblings/Journal.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Siblings {

// What the newest restart LIF index map and start-up out-AC status hold, and
// how much of it is whole as a scenario wrote it.
struct ScenarioRecovered {
   std::uint64_t lifEntries = 0;
   std::uint64_t lifAsWritten = 0;
   std::uint64_t outAcs = 0;
   std::uint64_t outAcsAsWritten = 0;
   std::uint64_t outAcBlocks = 0;
};

struct ScenarioHooks {
   // Raised whenever a hook is added, removed or changes its type.
   static constexpr std::uint32_t currentVersion = 6;

   std::uint32_t version = currentVersion;
   std::uint32_t size = sizeof(ScenarioHooks);

   // The creation journal, one JSON object a line, in order.
   std::vector<std::string> (*journal)() = nullptr;
   // The stages of the agent's creation pass, as the journal counted them
   // while it recorded.
   const std::vector<Siblings::Journal::Stage>& (*creationStages)() = nullptr;
   // How long the parts of the agent's start that the journal times took.
   const std::vector<Siblings::Journal::Span>& (*startSpans)() = nullptr;

   // The newest hardware-access object's tables, rings and simulated
   // hardware; empty without one.
   std::optional<Hardware::ZelkTunnel::ScenarioHardware> (*hardware)() = nullptr;
   // Whether every hardware-access object has applied all that its rings
   // carried.
   bool (*ringsDrained)() = nullptr;
   // How far the newest hardware-access object has come with the commands of
   // `ring`; nothing enqueued and nothing applied without one.
   Hardware::ZelkTunnel::HwTableAccessBase::RingProgress (*ringProgress)(
       const SchanAccel::CmdRingConfig& ring) = nullptr;

   // Writes LIF entries 0 to lif - 1 and out-AC entries 0 to outAc - 1 of one
   // round into the agent's shadows, in index order; false without them.
   bool (*shadowEntriesIs)(std::uint32_t lif, std::uint32_t outAc,
                           std::uint32_t round) = nullptr;
   // A block of the chip's EEDB that the platform holds allocated.
   void (*eedbBlockIs)(std::uint8_t fap, std::uint32_t block, std::uint32_t phase,
                       std::uint32_t firstEntry, std::uint32_t entries) = nullptr;
   // What the agent rebuilt from its predecessor's shadows; empty before it
   // has built both.
   std::optional<ScenarioRecovered> (*recovered)() = nullptr;

   // Sets the two values of the route status `entity` and notifies the
   // change; false, changing nothing, when `entity` is not a route status.
   bool (*routeStatusIs)(Orv::Entity& entity, std::uint32_t nnRemPrefixLen,
                         std::uint32_t remUpdate) = nullptr;
   // Files the support of static tunnel interfaces of `mode` (a
   // Qonet::TunnelIntfMode) in the routing hardware status `entity`; false,
   // changing nothing, when `entity` is not a routing hardware status.
   bool (*staticTunnelSupportIs)(Orv::Entity& entity, std::uint8_t mode,
                                 bool decapSupported, bool encapSupported) = nullptr;
   // Gives the TCAM key layout the values a new key version brings: a share
   // length of the VRF-selection or uRPF lookup-VRF qualifier in every slice
   // directory of `bySlice` (a collection of none gets one valid slice), and
   // whether the profile `profileName` of `profiles` has extended VRF
   // selection (the profile is filed when missing). What is empty stays as it
   // is; why not, changing nothing, when an entity needed is missing or of
   // another type.
   std::optional<std::string> (*tcamKeyLayoutIs)(
       Orv::Entity* bySlice, Orv::Entity* profiles, const std::string& profileName,
       std::optional<std::uint16_t> vrfSelectionShareLength,
       std::optional<std::uint16_t> urpfLookupVrfShareLength,
       std::optional<bool> vrfSelectionExtended) = nullptr;

   // Writes an out-AC entry into its pool's table of the newest EEDB AC
   // info, as the out-AC state machine would have; why not, when it is not
   // written.
   std::optional<std::string> (*outAcEntryIs)(std::uint32_t pool, std::uint32_t index,
                                              std::span<const std::uint8_t> fapIds,
                                              std::uint32_t word1,
                                              std::uint32_t word2) = nullptr;
};

// The name under which the sibling library exports the table.
inline constexpr const char* scenarioHooksSymbol = "zelkScenarioHooks";

} // namespace Siblings

// The table, filled by the sibling library; the library's one symbol that
// the runner looks up.
extern "C" __attribute__((visibility("default"))) const Siblings::ScenarioHooks*
zelkScenarioHooks();
