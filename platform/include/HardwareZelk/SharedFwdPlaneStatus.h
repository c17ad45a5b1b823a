#pragma once
// The forwarding-plane status the chip-family agents share, held by their
// platform base. Agents only pass it along to the state machines that read it.
#include "Orv/Entity.h"

namespace Hardware::Zelk {

class SharedFwdPlaneStatus : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

} // namespace Hardware::Zelk
