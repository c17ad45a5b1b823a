// Errdisable cause registration: the cause entity at its path and the record
// of each call.
#include "Cordb/EntityManager.h"
#include "ErrdisableLib/ErrdisableLib.h"
#include "Orv/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Velto::Ptr;

// The registration records are process-wide, so they are cleared on both sides of each test; the
// counts below would otherwise include calls made by earlier tests.
class ErrdisableTest : public ::testing::Test {
protected:
   void SetUp() override { ErrdisableLib::causeGroupInitsClear(); }
   void TearDown() override { ErrdisableLib::causeGroupInitsClear(); }

   // The manager is a parameter so that a test can pass null; the other arguments are fixed and
   // are compared one by one with the record.
   void registerTpid(const Ptr<const Cordb::EntityManager>& db) {
      ErrdisableLib::ErrdisableCauseGroupInit(
          db, "tpid", false,
          "Hardware resources exhausted while trying to program TPID for this port.",
          false, true, true, true, Errdisable::CauseGroupType{0},
          Errdisable::CauseGroupPriority{1}, "errdisabled", true);
   }

   Ptr<Cordb::EntityManager> em = Velto::make<Cordb::EntityManager>();
};

TEST_F(ErrdisableTest, CauseAppearsAtItsPathAndTheCallIsRecordedWhole) {
   registerTpid(em);

   auto cause = em->getEntity<Errdisable::CauseStatus>("interface/errdisable/cause/tpid");
   ASSERT_TRUE(cause);
   EXPECT_EQ(cause->name(), "tpid");
   EXPECT_EQ(ErrdisableLib::causePath("tpid"), "interface/errdisable/cause/tpid");

   ASSERT_EQ(ErrdisableLib::causeGroupInits().size(), 1u);
   const auto& r = ErrdisableLib::causeGroupInits()[0];
   EXPECT_EQ(r.em, em.ptr());
   EXPECT_EQ(r.cause, "tpid");
   EXPECT_FALSE(r.flag3);
   EXPECT_EQ(r.description,
             "Hardware resources exhausted while trying to program TPID for this port.");
   EXPECT_FALSE(r.flag5);
   EXPECT_TRUE(r.flag6);
   EXPECT_TRUE(r.flag7);
   EXPECT_TRUE(r.flag8);
   EXPECT_EQ(r.type, Errdisable::CauseGroupType{0});
   EXPECT_EQ(r.priority, Errdisable::CauseGroupPriority{1});
   EXPECT_EQ(r.reason, "errdisabled");
   EXPECT_TRUE(r.flag12);
}

// Registering twice leaves the entity alone but records both calls, so pointers held elsewhere
// stay current while the record grows from one to two.
TEST_F(ErrdisableTest, ASecondRegistrationKeepsTheCauseEntity) {
   registerTpid(em);
   auto first = em->getEntity("interface/errdisable/cause/tpid");
   registerTpid(em);
   EXPECT_EQ(em->getEntity("interface/errdisable/cause/tpid"), first);
   EXPECT_EQ(ErrdisableLib::causeGroupInits().size(), 2u);
}

TEST_F(ErrdisableTest, AnEntityOfAnotherTypeIsReplacedByTheCause) {
   // A plain entity under the same name cannot serve as a CauseStatus, so registration must check
   // the type of what it finds, not just that the path is taken.
   em->entityIs("interface/errdisable/cause/tpid", Velto::make<Orv::Entity>("tpid"));
   registerTpid(em);
   EXPECT_TRUE(em->getEntity<Errdisable::CauseStatus>("interface/errdisable/cause/tpid"));
}

TEST_F(ErrdisableTest, BadArgumentsAreRefusedAndNothingIsRecorded) {
   EXPECT_THROW(registerTpid(nullptr), Orv::NullPointerException);
   // An empty cause would name no child, and a slash would split the last path component: a/b
   // would end up one level deeper than the cause directory.
   for (const char* cause : {"", "a/b", "/tpid"}) {
      EXPECT_THROW(ErrdisableLib::ErrdisableCauseGroupInit(
                       em, cause, false, "", false, false, false, false,
                       Errdisable::CauseGroupType{0}, Errdisable::CauseGroupPriority{0},
                       "", false),
                   std::invalid_argument)
          << '"' << cause << '"';
   }
   EXPECT_TRUE(ErrdisableLib::causeGroupInits().empty());
   // Not even the first path component exists, so the arguments are checked before anything is
   // created.
   EXPECT_FALSE(em->getEntity("interface"));
}

} // namespace
