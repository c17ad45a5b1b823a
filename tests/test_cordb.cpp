/*
 * Exercises a path-addressed entity tree and the mount bookkeeping kept beside it, through the
 * public calls alone. The tree tests publish, create, look up and delete entities by
 * slash-separated paths, and check after a refused call that nothing changed. In the mount tests a
 * mounter gets a group from the manager, declares mounts on it and closes it; completion then
 * hands a status back to the mounter. Local entities, mounts and closes share one order counter in
 * the manager, so their relative sequence can be checked. The last tests destroy the mounter or
 * the manager early, to pin down which object may outlive which.
 */
#include "Cordb/Cell.h"
#include "Cordb/EntityManager.h"
#include "Orv/Errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Cordb::EntityManager;
using Cordb::MountKind;
using Velto::Ptr;

// Status and Config add nothing to their base and differ in C++ type alone, which is exactly what
// a typed lookup has to tell apart.
struct Status : Orv::Entity {
   using Orv::Entity::Entity;
};
struct Config : Orv::Entity {
   using Orv::Entity::Entity;
};

// Keeps the statuses it is told in arrival order. The status is stored before the hook runs, so a
// hook that drops other objects cannot lose it.
struct RecordingMounter : Cordb::Mounter {
   using Cordb::Mounter::Mounter;
   void handleMountStatus(Cordb::MountStatus s) override {
      statuses.push_back(s);
      // The hook is optional, and calling an empty std::function would throw
      // std::bad_function_call.
      if (onStatus) {
         onStatus();
      }
   }
   std::vector<Cordb::MountStatus> statuses;
   std::function<void()> onStatus;
};

class CordbTest : public ::testing::Test {
protected:
   // Declared before em, so it is destroyed after it: members go in reverse order, and the type
   // registrations outlast the tree.
   Orv::TypeModule module{"cordb-test"};
   Ptr<EntityManager> em = Velto::make<EntityManager>();
   // Makes the two types creatable by name. Test::Unknown is left out on purpose, for the tests
   // that expect a refusal.
   void SetUp() override {
      module.typeIs(Orv::TypeDescriptor::of<Status>("Test::Status"));
      module.typeIs(Orv::TypeDescriptor::of<Config>("Test::Config"));
   }
};

TEST_F(CordbTest, TypedLookupGivesNullForMissingOrOtherType) {
   auto status = Velto::make<Status>("zelk");
   em->entityIs("hardware/zelk/system/status/zelk", status);

   EXPECT_EQ(em->getEntity<Status>("hardware/zelk/system/status/zelk"), status);
   EXPECT_EQ(em->getEntity("hardware/zelk/system/status/zelk"), status);
   // The entity exists but is a Status, so asking for a Config gives null rather than an exception
   // or a wrongly typed pointer.
   EXPECT_FALSE(em->getEntity<Config>("hardware/zelk/system/status/zelk"));
   EXPECT_FALSE(em->getEntity<Status>("hardware/zelk/system/status/other"));
   EXPECT_FALSE(em->getEntity("hardware/zelk/system/status/other"));
   EXPECT_FALSE(em->getEntity<Status>("nowhere/at/all"));
   // A leaf is no directory: nothing lies below it.
   EXPECT_FALSE(em->getEntity("hardware/zelk/system/status/zelk/below"));
   // The intermediate directories are directories, not the leaf's type.
   EXPECT_TRUE(em->getEntity<Orv::Dir>("hardware/zelk/system"));
   EXPECT_FALSE(em->getEntity<Status>("hardware/zelk/system"));

   const EntityManager& constEm = *em;
   // The lookup must also compile and work through a const manager, with a const entity type.
   EXPECT_EQ(constEm.getEntity<const Status>("hardware/zelk/system/status/zelk"), status);
}

// A leading "/" is the root; any other empty component makes the path name
// nothing, for a lookup (a miss) as for a publication (refused).
TEST_F(CordbTest, PathsResolveLiterally) {
   auto status = Velto::make<Status>("b");
   em->entityIs("/a/b", status);
   EXPECT_EQ(em->getEntity("a/b"), status);
   // Two slashes in front resolve just as one does; empty components are refused further along the
   // path.
   EXPECT_EQ(em->getEntity("//a/b"), status);
   // The full name carries no leading slash, although the entity was published as /a/b.
   EXPECT_EQ(status->fullName(), "a/b");
   EXPECT_EQ(em->getEntity(""), em->root());
   EXPECT_EQ(em->getEntity("/"), em->root());
   for (const char* path : {"a/b/", "a//b", "a/b//"}) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(em->getEntity(path));
      EXPECT_FALSE(em->entityDel(path));
      // The entity is named b, so for a//b the refusal comes from the empty component and not from
      // a name that differs from the last one.
      EXPECT_THROW(em->entityIs(path, Velto::make<Status>("b")),
                   Cordb::EntityPathException);
      EXPECT_THROW(em->createEntity(path, "Test::Status"), Cordb::EntityPathException);
   }
   // None of the refused calls above may have replaced or removed the entity that the nearly
   // identical valid path names.
   EXPECT_EQ(em->getEntity("a/b"), status);
}

TEST_F(CordbTest, PublishReplaceAndDelete) {
   auto first = Velto::make<Status>("status");
   em->entityIs("mlag/status", first);
   ASSERT_EQ(em->getEntity<Status>("mlag/status"), first);
   EXPECT_EQ(first->parent(), em->getEntity("mlag").ptr());

   auto second = Velto::make<Status>("status");
   em->entityIs("mlag/status", second);
   EXPECT_EQ(em->getEntity("mlag/status"), second);
   // Replacing an entity must detach the old one. The test still holds it through first, and a
   // parent left set would point into a tree it is no longer part of.
   EXPECT_EQ(first->parent(), nullptr);
   // Publishing the same entity again leaves it in place.
   em->entityIs("mlag/status", second);
   EXPECT_EQ(em->getEntity("mlag/status"), second);

   // Deletion hands back the removed entity, so a caller can tell a hit from a miss, which gives
   // null.
   EXPECT_EQ(em->entityDel("mlag/status"), second);
   EXPECT_FALSE(em->getEntity("mlag/status"));
   EXPECT_EQ(second->parent(), nullptr);
   // Deleting the last entry leaves its directory standing, although it is now empty.
   EXPECT_TRUE(em->getEntity<Orv::Dir>("mlag"));
   EXPECT_FALSE(em->entityDel("mlag/status"));
   EXPECT_FALSE(em->entityDel("no/such/path"));
   // The empty path names the root, which cannot be deleted: the call gives null.
   EXPECT_FALSE(em->entityDel(""));
}

TEST_F(CordbTest, PublishRejectsBadPaths) {
   em->entityIs("a/leaf", Velto::make<Status>("leaf"));
   // The leaf is a Status and not a directory, so nothing can be published below it.
   EXPECT_THROW(em->entityIs("a/leaf/x", Velto::make<Status>("x")),
                Cordb::EntityPathException);
   // The last path component must equal the entity's own name: here other against named.
   EXPECT_THROW(em->entityIs("a/other", Velto::make<Status>("named")),
                Cordb::EntityPathException);
   // Name and last component are both empty here, so a name check alone would let this through;
   // the root cannot be replaced.
   EXPECT_THROW(em->entityIs("", Velto::make<Status>("")), Cordb::EntityPathException);
   EXPECT_THROW(em->entityIs("a/b", nullptr), Orv::NullPointerException);
   EXPECT_FALSE(em->getEntity("a/other"));
   EXPECT_TRUE(em->getEntity<Status>("a/leaf"));
}

TEST_F(CordbTest, CreateEntityByTypeName) {
   // The missing directories qos, hardware and status are made on the way, and the entity takes
   // its name from the last component.
   auto made = em->createEntity("qos/hardware/status/global", "Test::Status");
   ASSERT_TRUE(made);
   EXPECT_EQ(made->name(), "global");
   EXPECT_EQ(em->getEntity<Status>("qos/hardware/status/global"), made);
   // What is there already stays, whatever type was asked for.
   EXPECT_EQ(em->createEntity("qos/hardware/status/global", "Test::Config"), made);

   try {
      em->createEntity("x/y", "Test::Unknown");
      FAIL() << "an unknown type was accepted";
   } catch (const Cordb::EntityPathException& e) {
      EXPECT_NE(std::string(e.what()).find("Test::Unknown"), std::string::npos);
   }
   // A refused type must not leave the directory x behind, so the type has to be settled before
   // the tree is changed.
   EXPECT_FALSE(em->getEntity("x"));
}

TEST_F(CordbTest, LocalEntitiesAreInTheTreeAndRecorded) {
   auto local = em->createLocalEntity("AllIntfStatusLocalDir", "Test::Status",
                                      Cell::path("interface/status/local", 0));
   ASSERT_TRUE(local);
   EXPECT_EQ(em->getEntity<Status>("cell/0/interface/status/local"), local);
   // The entity exists under the cell prefix alone; the bare path is not an alias for it.
   EXPECT_FALSE(em->getEntity("interface/status/local"));

   ASSERT_EQ(em->localEntities().size(), 1u);
   const auto& rec = em->localEntities()[0];
   EXPECT_EQ(rec.name, "AllIntfStatusLocalDir");
   EXPECT_EQ(rec.typeName, "Test::Status");
   EXPECT_EQ(rec.path, "cell/0/interface/status/local");
   // A local entity is made here rather than mounted, so it gets a record of its own and no row in
   // the mount table.
   EXPECT_TRUE(em->mounts().empty());

   EXPECT_THROW(em->createLocalEntity("X", "Test::Unknown", "interface/status/x"),
                Cordb::EntityPathException);
   // The failed creation above adds no record, so the count stays at one.
   EXPECT_EQ(em->localEntities().size(), 1u);
}

TEST(CellPath, PrefixesTheCell) {
   struct Case {
      const char* path;
      std::uint16_t cell;
      const char* expected;
   } cases[] = {
       {"interface/status/local", 0, "cell/0/interface/status/local"},
       {"stage/boot/progress", 1, "cell/1/stage/boot/progress"},
       {"/lead/slash", 2, "cell/2/lead/slash"},
       {"x", 65535, "cell/65535/x"},
   };
   // A leading slash is dropped before the prefix goes on: /lead/slash in cell 2 gives
   // cell/2/lead/slash, not cell/2//lead/slash, whose empty component no lookup would resolve.
   // 65535 is the largest cell number the type can hold.
   for (const auto& c : cases) {
      EXPECT_EQ(Cell::path(c.path, c.cell), c.expected) << c.path;
   }
}

TEST_F(CordbTest, MountTableAndCloseOrderAreRecorded) {
   RecordingMounter agent("ZelkTunnel");
   RecordingMounter other("Other");
   auto group = em->getMountGroup(&agent);
   // The same mounter gets the same group back, so separate pieces of code can add to one
   // declaration list.
   EXPECT_EQ(em->getMountGroup(&agent), group);
   EXPECT_EQ(group->name(), "ZelkTunnel");
   auto otherGroup = em->getMountGroup(&other);
   EXPECT_NE(otherGroup, group);

   group->doMountGroup("ZelkTunnel::generalAgentMounts");
   group->doMountProfile("MlagStatus-include");
   otherGroup->doMount("routing/hardware/status", "Routing::Hardware::Status", "r");
   group->doMount("mlag/status", "Mlag::Status", "r");
   Cordb::Mount slice("interface/status/eth/phy/slice", "Orv::Dir");
   // Zeroed first so that the mode comes from the next call alone; flags from separate calls do
   // not simply overwrite each other, as r followed by w shows in BadModesAreRejected.
   slice.flags().valIs(0);
   slice.handleFlags("ri");
   group->doMount(slice);
   // Takes number 5 from the shared counter, which is why the mount rows below jump from 4 to 6.
   em->createLocalEntity("EthIntfStatusDir", "Test::Status", "interface/status/eth/intf");
   group->doMount("hardware/zelk/splithorizongroup/lpo/status", "Lpo::Status", "w");
   otherGroup->doClose();
   group->doClose(false, "", 0);

   struct Row {
      const char* group;
      MountKind kind;
      const char* path;
      const char* type;
      const char* mode;
      std::uint32_t order;
   } expected[] = {
       {"ZelkTunnel", MountKind::group, "ZelkTunnel::generalAgentMounts", "", "", 0},
       {"ZelkTunnel", MountKind::profile, "MlagStatus-include", "", "", 1},
       {"Other", MountKind::path, "routing/hardware/status", "Routing::Hardware::Status",
        "r", 2},
       {"ZelkTunnel", MountKind::path, "mlag/status", "Mlag::Status", "r", 3},
       {"ZelkTunnel", MountKind::path, "interface/status/eth/phy/slice", "Orv::Dir", "ri",
        4},
       {"ZelkTunnel", MountKind::path, "hardware/zelk/splithorizongroup/lpo/status",
        "Lpo::Status", "w", 6},
   };
   // Must stop the test on a mismatch, since the loop below indexes both tables up to the expected
   // size.
   ASSERT_EQ(em->mounts().size(), std::size(expected));
   for (std::size_t i = 0; i < std::size(expected); ++i) {
      const auto& got = em->mounts()[i];
      const auto& want = expected[i];
      SCOPED_TRACE(want.path);
      EXPECT_EQ(got.mountGroup, want.group);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.path, want.path);
      EXPECT_EQ(got.typeName, want.type);
      EXPECT_EQ(got.mode, want.mode);
      EXPECT_EQ(got.order, want.order);
   }
   ASSERT_EQ(em->localEntities().size(), 1u);
   EXPECT_EQ(em->localEntities()[0].order, 5u);

   ASSERT_EQ(em->closes().size(), 2u);
   EXPECT_EQ(em->closes()[0].mountGroup, "Other");
   EXPECT_EQ(em->closes()[1].mountGroup, "ZelkTunnel");
   EXPECT_FALSE(em->closes()[1].blocking);
   EXPECT_EQ(em->closes()[1].label, "");
   EXPECT_EQ(em->closes()[1].timeoutSeconds, 0u);
   // Mounts and the local entity use 0 to 6, the close of Other takes 7, and this one takes 8.
   EXPECT_EQ(em->closes()[1].order, 8u);
   EXPECT_TRUE(group->closed());
}

TEST_F(CordbTest, BadModesAreRejected) {
   RecordingMounter agent("ZelkTunnel");
   auto group = em->getMountGroup(&agent);
   // Modes are matched exactly: case, letter order and trailing blanks count, so ri is accepted
   // elsewhere while ir, R and "r " are not.
   for (const char* mode : {"", "R", "rw", "wr", "ir", "i", "r ", "x"}) {
      SCOPED_TRACE(mode);
      try {
         group->doMount("some/path", "Some::Type", mode);
         ADD_FAILURE() << "accepted";
      } catch (const Cordb::InvalidMountMode& e) {
         std::string what = e.what();
         // The mode is looked for inside quotes, so that an empty one still shows in the message.
         EXPECT_NE(what.find(fmt::format("\"{}\"", mode)), std::string::npos) << what;
         EXPECT_NE(what.find("some/path"), std::string::npos) << what;
      }
   }
   Cordb::Mount unset("unset/path", "Some::Type");
   EXPECT_THROW(group->doMount(unset), Cordb::InvalidMountMode);
   Cordb::Mount both("both/path", "Some::Type");
   both.handleFlags("r");
   both.handleFlags("w");
   // Setting r and then w combines them into a mode that is refused; the second call does not win.
   EXPECT_THROW(group->doMount(both), Cordb::InvalidMountMode);
   EXPECT_TRUE(em->mounts().empty());
}

TEST_F(CordbTest, ClosedGroupTakesNoMoreDeclarations) {
   RecordingMounter agent("ZelkTunnel");
   auto group = em->getMountGroup(&agent);
   group->doClose();
   EXPECT_THROW(group->doMount("a", "T", "r"), std::logic_error);
   EXPECT_THROW(group->doMountGroup("g"), std::logic_error);
   EXPECT_THROW(group->doMountProfile("p"), std::logic_error);
   // Closing twice is an error too, and it adds no second close record.
   EXPECT_THROW(group->doClose(), std::logic_error);
   EXPECT_TRUE(em->mounts().empty());
   EXPECT_EQ(em->closes().size(), 1u);
}

TEST_F(CordbTest, CompletionTellsEachClosedGroupOnce) {
   RecordingMounter first("First");
   RecordingMounter second("Second");
   RecordingMounter open("Open");
   auto g1 = em->getMountGroup(&first);
   auto g2 = em->getMountGroup(&second);
   auto g3 = em->getMountGroup(&open);
   std::vector<std::string> told;
   first.onStatus = [&] { told.push_back("First"); };
   second.onStatus = [&] { told.push_back("Second"); };
   g2->doClose();
   g1->doClose();

   EXPECT_EQ(em->doMountsComplete(Cordb::mountSuccess_), 2u);
   // Mounters are told in the order their groups were closed, not the order the groups were made:
   // g2 closed first.
   EXPECT_EQ(told, (std::vector<std::string>{"Second", "First"}));
   EXPECT_EQ(first.statuses, std::vector<Cordb::MountStatus>{Cordb::mountSuccess_});
   EXPECT_TRUE(g1->mountsComplete());
   EXPECT_EQ(g1->mountStatus(), Cordb::mountSuccess_);
   EXPECT_FALSE(g3->mountsComplete());
   EXPECT_TRUE(open.statuses.empty());

   // Only the group closed since is completed, with the status given now.
   g3->doClose();
   EXPECT_EQ(em->doMountsComplete(Cordb::mountFailure_), 1u);
   EXPECT_EQ(open.statuses, std::vector<Cordb::MountStatus>{Cordb::mountFailure_});
   EXPECT_EQ(first.statuses.size(), 1u);
   // Every group has been told by now, so a further success neither counts nor overrides the
   // earlier failure.
   EXPECT_EQ(em->doMountsComplete(Cordb::mountSuccess_), 0u);
}

TEST_F(CordbTest, GroupCompletesOnItsOwnOnlyWhenClosed) {
   RecordingMounter agent("ZelkTunnel");
   auto group = em->getMountGroup(&agent);
   EXPECT_FALSE(group->doMountsComplete(Cordb::mountSuccess_));
   group->doClose();
   EXPECT_TRUE(group->doMountsComplete(Cordb::mountFailure_));
   // The first status after closing is final, and false says that this call changed nothing.
   EXPECT_FALSE(group->doMountsComplete(Cordb::mountSuccess_));
   EXPECT_EQ(agent.statuses, std::vector<Cordb::MountStatus>{Cordb::mountFailure_});
   // The manager's sweep skips a group that was already completed directly.
   EXPECT_EQ(em->doMountsComplete(Cordb::mountSuccess_), 0u);
}

TEST(CordbLifetime, MounterGoneBeforeCompletion) {
   auto em = Velto::make<EntityManager>();
   Ptr<Cordb::MountGroup> group;
   {
      RecordingMounter agent("ZelkTunnel");
      group = em->getMountGroup(&agent);
      group->doClose();
   }
   EXPECT_EQ(group->mounter(), nullptr);
   // The group still counts as completed although there is no mounter left to tell.
   EXPECT_EQ(em->doMountsComplete(Cordb::mountSuccess_), 1u);
}

TEST(CordbLifetime, ManagerGoneBeforeGroup) {
   RecordingMounter agent("ZelkTunnel");
   auto em = Velto::make<EntityManager>();
   auto group = em->getMountGroup(&agent);
   em = nullptr;
   // A group does not keep its manager alive; its back reference reads null once the manager is
   // gone, and declarations then throw.
   EXPECT_EQ(group->manager(), nullptr);
   EXPECT_THROW(group->doMount("a", "T", "r"), std::logic_error);
   // A new manager gives the same mounter a group of its own.
   auto em2 = Velto::make<EntityManager>();
   auto group2 = em2->getMountGroup(&agent);
   // The old group is still held here, so a differing pointer really means a separate object and
   // not a reused address.
   EXPECT_NE(group2, group);
   EXPECT_EQ(group2->manager(), em2.ptr());
}

TEST(CordbLifetime, MounterDropsManagerWhileTold) {
   auto em = Velto::make<EntityManager>();
   RecordingMounter agent("ZelkTunnel");
   Ptr<EntityManager> held = em;
   // The hook releases the last reference while the manager is still inside doMountsComplete, so
   // that call has to keep its own object alive until it returns.
   agent.onStatus = [&] { held = nullptr; };
   em->getMountGroup(&agent)->doClose();
   // Called through a raw pointer, because a Ptr held by the test would keep the manager alive and
   // hide the case.
   EntityManager* raw = em.ptr();
   em = nullptr;
   EXPECT_EQ(raw->doMountsComplete(Cordb::mountSuccess_), 1u);
   EXPECT_EQ(agent.statuses.size(), 1u);
}

TEST(CordbLifetime, NullMounterIsRejected) {
   auto em = Velto::make<EntityManager>();
   EXPECT_THROW(em->getMountGroup(nullptr), Orv::NullPointerException);
}

} // namespace
