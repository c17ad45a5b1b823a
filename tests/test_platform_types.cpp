// Entities a scenario publishes by type name are created as their own types.
#include "AgentBase/Stages.h"
#include "AgentLib/ShowDebug.h"
#include "Cordb/EntityManager.h"
#include "HardwareZelk/SwTable.h"
#include "Obu/ObuStatus.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(PlatformTypes, ThePhase2EntitiesCanBeCreatedByTheirTypeNames) {
   auto em = Velto::make<Cordb::EntityManager>();
   // The type name goes in as a string, while the C++ type it must yield sits in the cast inside
   // the row's predicate, since an array of rows can't store a type itself.
   struct Case {
      const char* path;
      const char* type;
      std::function<bool(Orv::Entity*)> is;
   };
   // The rows share one manager and the last check looks up by path, so a new row needs a path of
   // its own.
   const Case cases[] = {
       {"obu/hardware/status", "Obu::ObuStatus",
        [](Orv::Entity* e) { return dynamic_cast<Obu::ObuStatus*>(e) != nullptr; }},
       {"agent/debug/registry/ZelkTunnel", "AgentLib::ShowDebug",
        [](Orv::Entity* e) { return dynamic_cast<AgentLib::ShowDebug*>(e) != nullptr; }},
       {"cell/1/stageInput/boot/ZelkTunnel", "Stage::AgentConfig",
        [](Orv::Entity* e) { return dynamic_cast<Stage::AgentConfig*>(e) != nullptr; }},
       {"cell/1/stageAgentStatus/boot/ZelkTunnel", "Stage::AgentStatus",
        [](Orv::Entity* e) { return dynamic_cast<Stage::AgentStatus*>(e) != nullptr; }},
       {"cell/1/stage/boot/progress", "Stage::ProgressDir",
        [](Orv::Entity* e) { return dynamic_cast<Stage::ProgressDir*>(e) != nullptr; }},
       {"cell/1/stage/boot/completionstatus", "Stage::CompletionStatusDir",
        [](Orv::Entity* e) {
           return dynamic_cast<Stage::CompletionStatusDir*>(e) != nullptr;
        }},
       {"stage/boot/status", "Stage::Status",
        [](Orv::Entity* e) { return dynamic_cast<Stage::Status*>(e) != nullptr; }},
       {"hardware/zelk/shared-table/PinfoLlr/Other", "Hardware::SwTable",
        [](Orv::Entity* e) { return dynamic_cast<Hardware::SwTable*>(e) != nullptr; }},
   };
   for (const auto& c : cases) {
      auto e = em->createEntity(c.path, c.type);
      // Ends the whole test at the first entity that comes back empty, so later rows aren't tried;
      // the two checks below record a failure and go on.
      ASSERT_TRUE(e) << c.type;
      EXPECT_TRUE(c.is(e.ptr())) << c.type;
      // The path must lead back to the entity just created, not to another one of the same type.
      EXPECT_EQ(em->getEntity(c.path), e) << c.type;
   }
}

} // namespace
