#pragma once
// The application identifier of the shared VLAN-translation request and
// response directories: every state machine that shares such a directory
// asks for the entry of its own number. Only the numbers carry meaning.
#include <cstdint>
#include <map>

namespace Hardware::Zelk {

enum class VtAppId : std::uint32_t {};

} // namespace Hardware::Zelk
