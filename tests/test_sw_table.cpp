// Shared software tables: made once at their path, and left null where no
// table can be.
#include "Cordb/EntityManager.h"
#include "HardwareZelk/Status.h"
#include "HardwareZelk/SwTable.h"
#include "Redundancy/RedundancyStatus.h"

#include <gtest/gtest.h>

namespace {

using Velto::Ptr;

class SwTableTest : public ::testing::Test {
protected:
   // Passes in a table that is not null, so a null result can only mean that swTable cleared it.
   // Had the pointer started out null, a call that did nothing would look the same.
   Ptr<Hardware::SwTable> make(const Velto::String& path) {
      Ptr<Hardware::SwTable> table = Velto::make<Hardware::SwTable>("stale");
      Hardware::Zelk::swTable(redundancy, em, zelk, path, table);
      return table;
   }

   // Shared by the make() calls of one test; this is where a second call finds the table left by
   // the first.
   Ptr<Cordb::EntityManager> em = Velto::make<Cordb::EntityManager>();
   Ptr<const Redundancy::RedundancyStatus> redundancy =
       Velto::make<Redundancy::RedundancyStatus>("status");
   Ptr<const Hardware::Zelk::Status> zelk = Velto::make<Hardware::Zelk::Status>("status");
};

TEST_F(SwTableTest, CreatesTheTableAtItsPathOnceAndFindsItAfterwards) {
   const Velto::String vd =
       "hardware/zelk/shared-table/EgressPerPortConfig/ZelkTunnelVlanDomain";
   const Velto::String em2 =
       "hardware/zelk/shared-table/EgressPerPortConfig/ZelkTunnelEmCmd";
   // The table is named after the last part of the path and is registered under the full path, so
   // a repeated call returns the same object.
   auto table = make(vd);
   ASSERT_TRUE(table);
   EXPECT_EQ(table->name(), "ZelkTunnelVlanDomain");
   EXPECT_EQ(em->getEntity(vd), table);
   EXPECT_EQ(make(vd), table);
   // Same parent path but another last part: this must be a table of its own.
   auto other = make(em2);
   ASSERT_TRUE(other);
   EXPECT_NE(other, table);
   EXPECT_EQ(em->getEntity(em2), other);
}

TEST_F(SwTableTest, LeavesTheTableNullWhereNoTableCanBe) {
   // Plain entities are planted where they get in the way: PinfoLlr where a parent is needed,
   // Taken at the very place of the table.
   em->entityIs("hardware/zelk/shared-table/PinfoLlr",
                Velto::make<Orv::Entity>("PinfoLlr"));
   em->entityIs("hardware/zelk/shared-table/EgressPerPortConfig/Taken",
                Velto::make<Orv::Entity>("Taken"));
   // The last two paths, empty and a lone slash, contain no name for a table.
   for (const char* path :
        {"hardware/zelk/shared-table/PinfoLlr/ZelkTunnelPwe",
         "hardware/zelk/shared-table/EgressPerPortConfig/Taken", "", "/"}) {
      EXPECT_FALSE(make(path)) << '"' << path << '"';
   }
   // The entity of another type is not replaced.
   EXPECT_FALSE(em->getEntity<Hardware::SwTable>(
       "hardware/zelk/shared-table/EgressPerPortConfig/Taken"));

   // Calls swTable directly because make() always passes the fixture's entity manager, and this
   // case needs a null one.
   Ptr<Hardware::SwTable> table = Velto::make<Hardware::SwTable>("stale");
   Hardware::Zelk::swTable(redundancy, nullptr, zelk, "hardware/zelk/shared-table/A/B",
                           table);
   EXPECT_FALSE(table);
}

} // namespace
