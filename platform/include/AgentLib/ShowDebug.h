#pragma once
// An agent's entry in the debug registry, "agent/debug/registry/<agentName>":
// the command types under which the agent answers debug commands, so that
// the platform's show commands know where to ask.
#include "Orv/Entity.h"

#include <vector>

namespace AgentLib {

class ShowDebug : public Orv::Entity {
public:
   static constexpr Orv::AttrId commandTypeAttrId = 130;

   explicit ShowDebug(Velto::String name = {})
       : Orv::Entity(std::move(name)) {}

   // Every registration is kept, in order; each one notifies.
   void commandTypeIs(const Velto::String& commandType);
   const std::vector<Velto::String>& commandTypes() const noexcept {
      return commandTypes_;
   }

private:
   std::vector<Velto::String> commandTypes_;
};

// "agent/debug/registry/<agentName>".
Velto::String showDebugPath(const Velto::String& agentName);

} // namespace AgentLib
