#pragma once
// The supervisor redundancy status the agent framework hands to each agent.
// The agents here only pass it on to the shared table factory.
#include "Orv/Entity.h"

namespace Redundancy {

class RedundancyStatus : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

} // namespace Redundancy
