/*
 * Builds the state-database entities that come from the platform and not from the agent.
 * chipStatus only fills a status from the scenario's chip and returns it, leaving the caller to
 * publish it, while publishPlatformEntities enters its entities into the given database itself.
 */
#include "Publish.h"

#include "AgentBase/Stages.h"
#include "AgentLib/ShowDebug.h"
#include "Cordb/Cell.h"
#include "IxoCapacity/TableCapacity.h"
#include "Obu/ObuStatus.h"

namespace Runner {

Velto::Ptr<Hardware::Zelk::Status> chipStatus(const ScenarioChip& c) {
   Velto::Ptr<Hardware::Zelk::Status> s(new Hardware::Zelk::Status("zelk"));
   for (const auto& f : c.faps) {
      // Ids are keyed by name but types by id, so getting from a FAP's name to its type takes both
      // entries.
      s->fapIdIs(f.name, f.id);
      s->fapTypeIs(f.id, static_cast<Hardware::Zelk::FapType>(f.type));
   }
   s->numCoresIs(c.numCores);
   s->isemASizeIs(c.isemASize);
   s->isemDivergentSizeIs(c.isemDivergentSize);
   s->esemSizeIs(c.esemSize);
   s->tcamProfileNameIs(c.tcamProfileName);
   s->ipsecSupportModeIs(c.ipsecSupportMode);
   s->oldestFapInSystemIs(static_cast<Hardware::Zelk::FapType>(c.oldestFapInSystem));
   return s;
}

// What the platform itself publishes for every agent: its fast-upgrade
// status, its debug registry entry, its boot-stage entities and the table
// capacity directory its capacity service reads the agent's figures from.
void publishPlatformEntities(Cordb::EntityManager& em, const Scenario& s) {
   Velto::Ptr<Obu::ObuStatus> obu(new Obu::ObuStatus("status"));
   // Both flags are set before the entity is entered, so whoever reacts to its appearance already
   // reads the scenario's values.
   obu->fastUpgradeModeIs(s.fastUpgradeMode);
   obu->fastUpgradeActiveIs(s.fastUpgradeActive);
   em.entityIs("obu/hardware/status", obu);
   em.entityIs("agent/debug/registry/" + s.agentName,
               Velto::Ptr<Orv::Entity>(new AgentLib::ShowDebug(s.agentName)));
   // The config and status entities are per agent, with its name in the path and the object,
   // whereas the progress and completion directories below have fixed names.
   em.entityIs(Cell::path("stageInput/boot/" + s.agentName, 0),
               Velto::Ptr<Orv::Entity>(new Stage::AgentConfig(s.agentName)));
   em.entityIs(Cell::path("stageAgentStatus/boot/" + s.agentName, 0),
               Velto::Ptr<Orv::Entity>(new Stage::AgentStatus(s.agentName)));
   em.entityIs(Cell::path("stage/boot/progress", 0),
               Velto::Ptr<Orv::Entity>(new Stage::ProgressDir("progress")));
   em.entityIs(
       Cell::path("stage/boot/completionstatus", 0),
       Velto::Ptr<Orv::Entity>(new Stage::CompletionStatusDir("completionstatus")));
   em.entityIs("hardware/capacity/status/tunnel",
               Velto::Ptr<Orv::Entity>(new IxoCapacity::TableCapacity("tunnel")));
}

} // namespace Runner
