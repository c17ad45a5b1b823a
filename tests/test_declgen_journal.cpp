// Generated stand-ins record their creation, with their inputs, and every
// switch of their notifications in the creation journal, in order.
#include "Siblings/Journal.h"
#include "fixtures/SampleOwner.h"
#include "generated/Common.gen.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace {

using Siblings::Journal;

class JournalTest : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
};

TEST_F(JournalTest, CreationWithInputsThenActivationInOrder) {
   auto status = Velto::make<Sample::Status>("st");
   auto config = Velto::make<Sample::Config>();
   // Creating `status` has already written an entry; clearing again makes the engine's creation
   // entry 0.
   Journal::instance().clear();
   auto engine = Sample::Engine::EngineIs(status, config, "lbl", 7, true, nullptr,
                                          Qox::SmControl{nullptr, 0, "", 3, 0});
   engine->hasNotificationActiveIs(true);
   auto helper = Sample::helperFactory(nullptr, "h");
   engine->hasNotificationActiveIs(false);

   const auto& e = Journal::instance().entries();
   // Fatal, since the entries are indexed below.
   ASSERT_EQ(e.size(), 4u);
   EXPECT_EQ(e[0].event, Journal::Event::created);
   EXPECT_EQ(e[0].type, "Sample::Engine");
   EXPECT_EQ(e[0].object, Journal::id(engine));
   ASSERT_EQ(e[0].inputs.size(), 7u);
   EXPECT_EQ(e[0].inputs[0].name, "status");
   EXPECT_EQ(e[0].inputs[0].object, Journal::id(status));
   EXPECT_EQ(e[0].inputs[1].object, Journal::id(config));
   EXPECT_EQ(e[0].inputs[5].object, nullptr);
   EXPECT_EQ(e[1].event, Journal::Event::notificationActive);
   EXPECT_EQ(e[1].object, Journal::id(engine));
   EXPECT_TRUE(e[1].active);
   EXPECT_EQ(e[2].type, "Sample::Helper");
   EXPECT_FALSE(e[3].active);
   // In the text form an object input shows as its type name, a string in quotes and a null
   // pointer as null.
   EXPECT_EQ(Journal::instance().lines(),
             (std::vector<std::string>{
                 "create Sample::Engine(status=Sample::Status, config=Sample::Config, "
                 "label=\"lbl\", count=7, enabled=true, clock=null, "
                 "control=SmControl(null, 0, \"\", 3, 0))",
                 "Sample::Engine.hasNotificationActiveIs(true)",
                 "create Sample::Helper(status=null, label=\"h\")",
                 "Sample::Engine.hasNotificationActiveIs(false)",
             }));
   // Accessors of the input names give back what the stand-in was built from.
   EXPECT_EQ(engine->status(), status);
   EXPECT_EQ(engine->config(), config);
   EXPECT_EQ(engine->label(), "lbl");
   EXPECT_EQ(engine->count(), 7u);
   EXPECT_TRUE(engine->enabled());
   // The creation and the two switches; the helper's entry is left out.
   EXPECT_EQ(Journal::instance().about(Journal::id(engine)).size(), 3u);
}

TEST_F(JournalTest, SiblingTableStandInRecords) {
   auto lag = Hardware::Zelk::CsdHelper::LagSm::LagSmIs(nullptr, nullptr);
   lag->hasNotificationActiveIs(true);
   // This drops the last pointer, so the object is destroyed here and the entry is written before
   // the lines are read.
   lag = nullptr;
   EXPECT_EQ(
       Journal::instance().lines(),
       (std::vector<std::string>{
           "create Hardware::Zelk::CsdHelper::LagSm(lagStatus=null, commonSmData=null)",
           "Hardware::Zelk::CsdHelper::LagSm.hasNotificationActiveIs(true)",
           "destroy Hardware::Zelk::CsdHelper::LagSm",
       }));
   // Counts creations, not living objects: the machine is already gone.
   EXPECT_EQ(Journal::instance().creations("Hardware::Zelk::CsdHelper::LagSm"), 1u);
   Journal::instance().clear();
   EXPECT_EQ(Journal::instance().size(), 0u);
}

TEST_F(JournalTest, EntityStandInsRecordTheirNameAndAreTracked) {
   // Compared as a difference, so objects alive elsewhere in the process do not matter.
   const long before = Sample::Status::memAllocationTracker_.live.load();
   {
      auto s = Velto::make<Sample::Status>("n");
      EXPECT_EQ(Sample::Status::memAllocationTracker_.live.load(), before + 1);
   }
   EXPECT_EQ(Sample::Status::memAllocationTracker_.live.load(), before);
   EXPECT_EQ(Journal::instance().lines(),
             (std::vector<std::string>{"create Sample::Status(name=\"n\")",
                                       "destroy Sample::Status"}));
}

// Numbers go by first sight; a destroyed object frees its address, and one
// created there later is another object. Enough objects, destroyed and made
// again in a scrambled order, to exercise every way the numbers are kept.
TEST_F(JournalTest, NumbersFollowFirstSightAndFreedAddresses) {
   // Supplies 3000 distinct, stable addresses; the journal is given only the addresses. The vector
   // must not grow during the test.
   std::vector<std::max_align_t> objects(3000);
   // Holds the number of each address while its object is known; a missing address gets the next
   // number when seen.
   std::map<const void*, std::uint64_t> model;
   std::uint64_t next = 1;
   // A fixed seed and wrapping 32-bit arithmetic give the same sequence on each run.
   std::uint32_t seed = 12345;
   std::vector<std::uint64_t> expected;
   for (int step = 0; step < 20000; ++step) {
      seed = seed * 1664525u + 1013904223u;
      const void* at = &objects[(seed >> 8) % objects.size()];
      switch ((seed >> 4) % 3) {
      case 0:
         // A creation is a new object even if no destruction was seen at that address, so the old
         // number is dropped first.
         model.erase(at);
         Journal::instance().createdIs("T", at, {});
         break;
      case 1:
         Journal::instance().notificationActiveIs("T", at, true);
         break;
      default:
         Journal::instance().destroyedIs("T", at);
         break;
      }
      // Inserts only if the address is unknown, and `next` advances only then. Create A, switch B,
      // destroy A, switch A gives 1, 2, 1, 3.
      auto [it, fresh] = model.try_emplace(at, next);
      next += fresh ? 1 : 0;
      expected.push_back(it->second);
      // The erase waits until the number is noted, because a destruction is still recorded under
      // the number of the object it ends.
      if ((seed >> 4) % 3 == 2) {
         model.erase(at);
      }
   }
   const auto& entries = Journal::instance().entries();
   ASSERT_EQ(entries.size(), expected.size());
   for (std::size_t i = 0; i < entries.size(); ++i) {
      // Stops at the first difference, as one wrong number would shift many after it.
      ASSERT_EQ(entries[i].number, expected[i]) << "entry " << i;
   }
}

} // namespace
