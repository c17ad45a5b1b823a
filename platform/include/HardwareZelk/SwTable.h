#pragma once
// Shared software tables: tables of the chips that several agents program,
// one entity per user of the table under "hardware/zelk/shared-table/". The
// table factory creates an agent's entry, or finds the one its predecessor
// left, so a restarted agent keeps working on the same entity.
#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "Orv/Entity.h"
#include "Redundancy/RedundancyStatus.h"

namespace Hardware {

class SwTable : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

} // namespace Hardware

namespace Hardware::Zelk {

// Sets `table` to the software table at `path`: the one there, else a new one
// published there. `table` is left null, and the reason traced on the handle
// "SwTable", when there is no entity manager or the path cannot hold a table
// (no path, a component on the way that is no directory, an entity of
// another type in the table's place, which is never replaced).
void swTable(const Velto::Ptr<const Redundancy::RedundancyStatus>& redundancyStatus,
             const Velto::Ptr<Cordb::EntityManager>& em,
             const Velto::Ptr<const Status>& zelkStatus, const Velto::String& path,
             Velto::Ptr<Hardware::SwTable>& table);

} // namespace Hardware::Zelk
