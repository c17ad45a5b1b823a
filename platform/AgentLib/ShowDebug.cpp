#include "AgentLib/ShowDebug.h"

namespace AgentLib {

namespace {

// The runner publishes the registry entry from a scenario by its type name.
[[maybe_unused]] const bool registered = [] {
   static Orv::TypeModule* module = new Orv::TypeModule("AgentLib");
   module->typeIs(Orv::TypeDescriptor::of<ShowDebug>("AgentLib::ShowDebug"));
   return true;
}();

} // namespace

void ShowDebug::commandTypeIs(const Velto::String& commandType) {
   commandTypes_.push_back(commandType);
   notify(commandTypeAttrId, Velto::AttrKey::of(commandType.view()));
}

Velto::String showDebugPath(const Velto::String& agentName) {
   return Velto::String("agent/debug/registry/") + agentName;
}

} // namespace AgentLib
