#pragma once
// What the runner publishes in the state database on the platform's behalf.
#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "Scenario.h"

namespace Runner {

// The chip-family status the scenario describes.
Velto::Ptr<Hardware::Zelk::Status> chipStatus(const ScenarioChip& chip);

// What the platform itself publishes for every agent: its fast-upgrade
// status, its debug registry entry and its boot-stage entities.
void publishPlatformEntities(Cordb::EntityManager& em, const Scenario& scenario);

} // namespace Runner
