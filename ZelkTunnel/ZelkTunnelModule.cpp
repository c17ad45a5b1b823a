// The agent's type module: registered when the library is loaded, so the
// platform can create the agent by its type name right after dlopen.
#include "Orv/Entity.h"

namespace Hardware::ZelkTunnel {

Orv::TypeModule& typeModule() {
   static Orv::TypeModule module("ZelkTunnel");
   return module;
}

} // namespace Hardware::ZelkTunnel
