#include "Siblings/SviCounterKeys.h"

namespace Hardware::Zelk {

// Defined here rather than in the header, so the class's vtable and typeinfo
// are this library's alone and no library that uses the class carries a copy.
SviEgressCounterKeyMap::~SviEgressCounterKeyMap() = default;

} // namespace Hardware::Zelk
