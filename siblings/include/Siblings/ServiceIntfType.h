#pragma once
// The kind of a service interface, the key of the interface-encapsulation
// service-helper map; what each value means belongs to the platform.
#include <cstdint>

namespace Oska {

enum class ServiceIntfType : std::uint32_t {};

} // namespace Oska
