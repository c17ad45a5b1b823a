#pragma once
// The type module of the sibling stand-ins: entity types registered here can
// be created by their full names.
#include "Orv/Entity.h"
#include "Siblings/Api.h"

namespace Siblings {

ZELK_SIBLINGS_API Orv::TypeModule& typeModule();

} // namespace Siblings
