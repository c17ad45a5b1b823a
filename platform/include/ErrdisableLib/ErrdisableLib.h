#pragma once
// The errdisable service: agents register the cause groups under which the
// switch may error-disable a port, and find each cause's status entity under
// "interface/errdisable/cause/". The service keeps a record of every
// registration, so that whoever hosts the agents can see what was asked.
#include "Cordb/EntityManager.h"
#include "Orv/Entity.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>
#include <vector>

namespace Errdisable {

// Bare values of the service; their meaning is the service's own business.
enum class CauseGroupType : std::uint8_t {};
enum class CauseGroupPriority : std::uint8_t {};

// The status of one errdisable cause, named by the cause.
class CauseStatus : public Orv::Entity {
public:
   using Orv::Entity::Entity;
};

} // namespace Errdisable

namespace ErrdisableLib {

// One registration, as it was asked for. The switches are named by their
// position in the call.
struct CauseGroupInit {
   const Cordb::EntityManager* em; // identity only
   Velto::String cause;
   bool flag3;
   Velto::String description;
   bool flag5;
   bool flag6;
   bool flag7;
   bool flag8;
   Errdisable::CauseGroupType type;
   Errdisable::CauseGroupPriority priority;
   Velto::String reason;
   bool flag12;
};

// "interface/errdisable/cause/<cause>".
Velto::String causePath(const Velto::String& cause);

// Registers the cause group and makes sure the cause's status entity exists
// at causePath(cause); a status already there is kept. A null manager raises
// the null-argument error; an empty cause name, or one holding a '/', raises
// std::invalid_argument. Either way nothing is recorded.
void ErrdisableCauseGroupInit(const Velto::Ptr<const Cordb::EntityManager>& em,
                              const Velto::String& cause, bool flag3,
                              const Velto::String& description, bool flag5, bool flag6,
                              bool flag7, bool flag8, Errdisable::CauseGroupType type,
                              Errdisable::CauseGroupPriority priority,
                              const Velto::String& reason, bool flag12);

// Every registration of the process, in order.
const std::vector<CauseGroupInit>& causeGroupInits() noexcept;
void causeGroupInitsClear() noexcept;

} // namespace ErrdisableLib
