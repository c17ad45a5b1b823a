#pragma once
// The type module of the sibling stand-ins: entity types registered here can
// be created by their full names.
#include "Orv/Entity.h"

namespace Siblings {

Orv::TypeModule& typeModule();

} // namespace Siblings
