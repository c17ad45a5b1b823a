// The agent object: creation by type name, its creators, its mounts, the
// chip-status wait and the chunk it creates.
#include "Agent/Startup.h"
#include "Cordb/EntityManager.h"
#include "HardwareZelk/StatusSm.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Entity.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/TcamDbStatus.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "fixtures/TempDir.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Hardware::ZelkTunnel::ZelkTunnelAgent;

// An agent hosted on a fresh state database, with its chunk and trace file
// in a private directory.
class AgentShell : public ::testing::Test {
protected:
   // Each test starts with an agent that has its entity manager and cell id but has run neither
   // doInitFeature nor doMountsCompleteFeature. A test that wants the mount pass calls those two
   // itself, in that order, and publishes its chip status first if the pass is to find one.
   void SetUp() override {
      // Both variables are set before the agent exists. ReadyStatusRunsPhaseTwoAndCreatesTheChunk
      // relies on the first one, as it expects the chunk's path to start with this directory.
      env_.set("ZELK_CHUNK_DIR", dir_.path());
      env_.set("WISPLOGDIR", dir_.path());
      // Cleared so that a value inherited from the shell running the tests cannot reach the agent.
      // The phase 2 test expects the chunk to report ready.
      env_.unset("FORCE_MIRVANE_MEM_NOT_READY");
      agent_ = ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
      agent_->commandRequestDirSmIs(
          Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs());
      agent_->entityManagerIs(em_);
      agent_->cellIdIs(1);
      em_->entityIs("hardware/zelk/feature/config/maclearning",
                    Velto::make<Hardware::Zelk::Feature::MacLearning>("maclearning"));
      // The TCAM slice collection, without which the creation pass ends in
      // the restart watcher's assertion.
      em_->entityIs(
          "hardware/zelk/tcam/pmfInfo/tcamDbStatusDirBySlice",
          Velto::make<ZelkTcam::TcamDbStatusDirBySlice>("tcamDbStatusDirBySlice"));
   }
   // Drops the fixture's reference to the agent while the entity manager, the environment settings
   // and the directory still exist.
   void TearDown() override { agent_.reset(); }

   // Publishes a status that is ready at once. The one chip and the system-wide oldest type get
   // the same value, and the entity is filled in before it is published, so a lookup never meets
   // it half set. Call it before doMountsCompleteFeature if that pass is to find the chip.
   void publishChip(Hardware::Zelk::FapType oldest) {
      Velto::Ptr<Hardware::Zelk::Status> s(new Hardware::Zelk::Status("zelk"));
      s->fapIdIs("Fap0", 0);
      s->fapTypeIs(0, oldest);
      s->oldestFapInSystemIs(oldest);
      em_->entityIs("hardware/zelk/system/status/zelk", s);
   }

   // Members are destroyed in reverse order of declaration, so the agent goes first and the
   // directory last. Keep the directory above whatever may still use files in it.
   Fixtures::TempDir dir_{"agent"};
   Fixtures::ScopedEnv env_;
   Velto::Ptr<Cordb::EntityManager> em_{new Cordb::EntityManager};
   Velto::Ptr<ZelkTunnelAgent> agent_;
};

// An agent made through the type registry and one made by the factory function must be
// indistinguishable: notifications on, name and ring name set, and nothing else created yet.
TEST(AgentCreation, ByTypeNameAndByFactory) {
   auto byName = Orv::TypeRegistry::instance().create(
       "Hardware::ZelkTunnel::ZelkTunnelAgent", "ZelkTunnel");
   // The registry hands back a more general pointer, so the cast also proves that the type name
   // led to this class. The assertion after it stops the test before the loop could dereference
   // null.
   auto* agent = dynamic_cast<ZelkTunnelAgent*>(byName.ptr());
   ASSERT_NE(agent, nullptr);
   auto byFactory = Hardware::ZelkTunnel::zelkTunnelAgentFactory("ZelkTunnel");
   // The loop uses raw pointers; byName and byFactory own the two agents and must stay in scope
   // until it ends.
   for (ZelkTunnelAgent* a : {agent, byFactory.ptr()}) {
      EXPECT_TRUE(a->hasNotificationActive());
      EXPECT_EQ(a->dmaMemName(), "ZelkTunnelCmdRing");
      EXPECT_EQ(a->name(), "ZelkTunnel");
      EXPECT_FALSE(a->mirvane());
      EXPECT_FALSE(a->mirvaneChunk());
      EXPECT_FALSE(a->coprocessorStatus());
      EXPECT_FALSE(a->startupModeSm());
      EXPECT_FALSE(a->zelkStatus());
      EXPECT_FALSE(a->zelkStatusWaitSm());
      EXPECT_EQ(a->fwkType(), Orv::TypeRegistry::instance().type(
                                  "Hardware::ZelkTunnel::ZelkTunnelAgent"));
   }
   // The constructor alone does not switch notifications on.
   Velto::Ptr<ZelkTunnelAgent> plain(new ZelkTunnelAgent("x"));
   EXPECT_FALSE(plain->hasNotificationActive());
}

// Each creator compares its arguments with those of the object it holds. Equal arguments return
// the held object, and a difference in even one of them builds a new object that takes its place.
TEST_F(AgentShell, CreatorsKeepIdenticalInputs) {
   auto m = agent_->mirvaneIs("ZelkTunnel", 1);
   EXPECT_EQ(agent_->mirvaneIs("ZelkTunnel", 1), m);
   // The local m still refers to the first object, so that object stays alive and the new one
   // cannot happen to reuse its address. The inequality therefore really means a second object.
   EXPECT_NE(agent_->mirvaneIs("ZelkTunnel", 2), m);

   auto config = agent_->startupModeConfigIs(false, true);
   EXPECT_EQ(agent_->startupModeConfigIs(false, true), config);
   EXPECT_NE(agent_->startupModeConfigIs(false, false), config);

   // This creator takes no inputs, so there is nothing that could differ and a repeated call
   // returns the held object.
   auto status = agent_->startupModeStatusIs();
   EXPECT_EQ(agent_->startupModeStatusIs(), status);

   // The object held here is the one built with 2, not m. Deleting returns it and empties the
   // slot, so a second delete has nothing to return and yields null instead of failing.
   auto held = agent_->mirvane();
   EXPECT_EQ(agent_->mirvaneDel(), held);
   EXPECT_FALSE(agent_->mirvane());
   EXPECT_FALSE(agent_->mirvaneDel());
}

// The parent link must follow the slot: it is set on creation, left alone by a repeated call, and
// cleared when the child is replaced or deleted.
TEST_F(AgentShell, CoprocessorStatusIsAChildOfTheAgent) {
   auto first = agent_->coprocessorStatusIs("");
   EXPECT_EQ(first->parent(), agent_.ptr());
   EXPECT_EQ(agent_->coprocessorStatusIs(""), first);
   EXPECT_EQ(first->parent(), agent_.ptr());

   auto second = agent_->coprocessorStatusIs("other");
   EXPECT_NE(second, first);
   // The replaced child is still alive through the local reference, so its link back to the agent
   // has to be cleared explicitly; destruction does not take care of it.
   EXPECT_EQ(first->parent(), nullptr);
   EXPECT_EQ(second->parent(), agent_.ptr());

   auto removed = agent_->coprocessorStatusDel();
   EXPECT_EQ(removed, second);
   EXPECT_EQ(second->parent(), nullptr);
   EXPECT_FALSE(agent_->coprocessorStatusDel());
}

// Replacing and deleting differ here. A replaced machine keeps its notifications on for as long as
// someone refers to it, while the deleter switches off the machine it removes.
TEST_F(AgentShell, StateMachineCreatorsSwitchOnAndDeletersSwitchOff) {
   auto log = Velto::make<SchanAccel::CoprocessorStatusAttrLog>("log");
   auto status = agent_->coprocessorStatusIs("");
   auto adapter = agent_->coprocessorStatusAdapterSmIs(log, status);
   EXPECT_TRUE(adapter->hasNotificationActive());
   EXPECT_EQ(agent_->coprocessorStatusAdapterSmIs(log, status), adapter);
   // Another input builds another; the old one is not switched off.
   auto other = agent_->coprocessorStatusAdapterSmIs(nullptr, status);
   EXPECT_NE(other, adapter);
   EXPECT_TRUE(adapter->hasNotificationActive());
   auto removed = agent_->coprocessorStatusAdapterSmDel();
   EXPECT_EQ(removed, other);
   EXPECT_FALSE(other->hasNotificationActive());
}

// The variable decides only between two fixed names; the directory itself does not appear in the
// result. The expected name changes between cases within one process, so the function must not
// keep its first answer.
TEST(TraceFileName, FollowsWisplogDir) {
   struct Case {
      const char* value; // null: unset
      const char* expected;
   };
   // An empty value counts as set and gives the same name as a real directory. Only an unset
   // variable gives the name with %d in it.
   for (const Case& c : {Case{"/var/log/agents", "ZelkTunnel.wl"},
                         Case{"", "ZelkTunnel.wl"}, Case{nullptr, "ZelkTunnel-%d.wl"}}) {
      Fixtures::ScopedEnv env;
      if (c.value) {
         env.set("WISPLOGDIR", c.value);
      } else {
         env.unset("WISPLOGDIR");
      }
      EXPECT_STREQ(Hardware::ZelkTunnel::traceFileName(), c.expected)
          << (c.value ? c.value : "(unset)");
   }
}

// Runs only the first pass, doInitFeature, and checks both what it mounts and in which order. The
// order numbers of mounts, local entities and closes are compared with one another, so they must
// come from one common sequence.
TEST_F(AgentShell, MountTable) {
   agent_->doInitFeature();
   ASSERT_TRUE(agent_->mirvane());
   EXPECT_EQ(agent_->mirvane()->name(), "ZelkTunnel");

   // Groups and profiles are sorted out by kind before the mode is looked at. Mounts with a mode
   // other than "w" or "ri" fall through and are not checked, so a new one of those passes
   // unnoticed, while an extra writable or immediate mount fails the test.
   std::vector<std::string> writable, immediate, groups, profiles;
   for (const auto& m : em_->mounts()) {
      if (m.kind == Cordb::MountKind::group) {
         groups.push_back(m.path.str());
      } else if (m.kind == Cordb::MountKind::profile) {
         profiles.push_back(m.path.str());
      } else if (m.mode == "w") {
         writable.push_back(m.path.str());
      } else if (m.mode == "ri") {
         immediate.push_back(m.path.str());
      }
   }
   EXPECT_EQ(writable,
             std::vector<std::string>{"hardware/zelk/splithorizongroup/lpo/status"});
   EXPECT_EQ(immediate, std::vector<std::string>{"interface/status/eth/phy/slice"});
   EXPECT_EQ(groups, (std::vector<std::string>{"ZelkTunnel::generalAgentMounts",
                                               "ZelkTunnel::implicitMounts"}));
   EXPECT_EQ(profiles.size(), 4u);

   // The shared-memory group closes right after its one collection, before
   // any local entity; the state-database group closes last.
   auto shmem = agent_->getShmemMountGroup();
   // These size checks are assertions, not expectations, because the lines after them index into
   // the lists.
   ASSERT_EQ(shmem->mounts().size(), 1u);
   EXPECT_EQ(shmem->mounts()[0].path, "bridging/l2Rib/floodOutput");
   EXPECT_EQ(shmem->mounts()[0].info.field1, 1);
   ASSERT_TRUE(shmem->closed());
   const auto& locals = em_->localEntities();
   ASSERT_EQ(locals.size(), 5u);
   EXPECT_LT(shmem->closeOrder(), locals.front().order);
   EXPECT_EQ(locals[1].path, "cell/0/interface/status/local");
   EXPECT_TRUE(agent_->localEntitiesCreated());
   // Two groups are closed but one close is recorded here. It comes after the local entities,
   // while the shared-memory group closes before them, so this is the state-database group.
   ASSERT_EQ(em_->closes().size(), 1u);
   EXPECT_GT(em_->closes()[0].order, locals.back().order);
   EXPECT_GT(em_->closes()[0].order, agent_->localEntitiesCreatedOrder());
   // Finds the highest order number among the mounts, so the comparison below holds for each of
   // them and not just for the last in the list.
   std::uint32_t lastMount = 0;
   for (const auto& m : em_->mounts()) {
      lastMount = std::max(lastMount, m.order);
   }
   EXPECT_GT(em_->closes()[0].order, lastMount);
}

// The death test runs the call in a child process, so the abort does not end the test run. The
// pattern needs the text of the asserted condition followed by the source path, so rewording the
// condition or moving the source breaks this test.
TEST_F(AgentShell, MountFailureAbortsBeforeAnyLookup) {
   EXPECT_DEATH(agent_->doMountsCompleteFeature(Cordb::mountFailure_, em_),
                "mountStatus == Cordb::mountSuccess_.*/src/ZelkTunnel/ZelkTunnelAgent");
}

// No chip status is published, so the raw lookup gives null. The agent must still build its own
// consistent copy, the machine that maintains it and the wait; only phase 2 stays pending.
TEST_F(AgentShell, AbsentRawStatusStillBuildsTheRest) {
   agent_->doInitFeature();
   agent_->doMountsCompleteFeature(Cordb::mountSuccess_, em_);
   EXPECT_FALSE(agent_->rawZelkStatus());
   ASSERT_TRUE(agent_->zelkStatus());
   EXPECT_EQ(agent_->zelkStatus()->name(), "consistentZelkStatus");
   ASSERT_TRUE(agent_->consistentZelkStatusSm());
   EXPECT_EQ(agent_->consistentZelkStatusSm()->consistentStatus(), agent_->zelkStatus());
   ASSERT_TRUE(agent_->zelkStatusWaitSm());
   // Nothing is ready, so phase 2 has not created the chunk.
   EXPECT_FALSE(agent_->zelkStatusWaitSm()->fired());
   EXPECT_FALSE(agent_->mirvaneChunk());

   // Again with the same raw status: a new consistent copy means a new
   // consistent-status machine and a new wait, the old one not switched off.
   auto oldSm = agent_->consistentZelkStatusSm();
   // The local references keep the old machine and the old wait alive, which makes the comparisons
   // meaningful and lets the last check look at the replaced wait.
   auto oldWait = agent_->zelkStatusWaitSm();
   agent_->doMountsCompleteFeature(Cordb::mountSuccess_, em_);
   EXPECT_NE(agent_->consistentZelkStatusSm(), oldSm);
   EXPECT_NE(agent_->zelkStatusWaitSm(), oldWait);
   EXPECT_TRUE(oldWait->hasNotificationActive());
}

// The status is ready before the wait is built, so phase 2 runs inside doMountsCompleteFeature and
// the chunk exists when that call returns.
TEST_F(AgentShell, ReadyStatusRunsPhaseTwoAndCreatesTheChunk) {
   publishChip(Hardware::Zelk::fapTypeJericho2_);
   agent_->doInitFeature();
   agent_->doMountsCompleteFeature(Cordb::mountSuccess_, em_);
   ASSERT_TRUE(agent_->rawZelkStatus());
   EXPECT_EQ(agent_->zelkStatus()->oldestFapInSystem(), Hardware::Zelk::fapTypeJericho2_);
   ASSERT_TRUE(agent_->mirvaneChunk());
   EXPECT_TRUE(agent_->mirvaneChunk()->ready());
   // A search backwards from position 0 can match only at the very start, so a result of 0 means
   // that the path begins with the private directory.
   EXPECT_EQ(agent_->mirvaneChunk()->path().rfind(dir_.path(), 0), 0u);
}

// The status is found but has no oldest chip type yet, so the wait is built and does not fire.
// Setting that one attribute runs phase 2 within the setter call. No chip is ever added here, so
// readiness does not depend on one.
TEST_F(AgentShell, StatusReadyLaterRunsPhaseTwoThen) {
   Velto::Ptr<Hardware::Zelk::Status> s(new Hardware::Zelk::Status("zelk"));
   em_->entityIs("hardware/zelk/system/status/zelk", s);
   agent_->doInitFeature();
   agent_->doMountsCompleteFeature(Cordb::mountSuccess_, em_);
   EXPECT_FALSE(agent_->mirvaneChunk());
   s->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho_);
   EXPECT_TRUE(agent_->mirvaneChunk());
}

} // namespace

#include "fixtures/AgentSmInputs.h"

namespace {

// agentSmIs keeps the held AgentSm only when all 51 inputs are the same.
TEST(AgentSmCreator, KeepsIdenticalInputsOnly) {
   Fixtures::TempDir dir("agentsm");
   Fixtures::ScopedEnv env;
   env.set("ZELK_CHUNK_DIR", dir.path());
   auto agent = ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
   AgentSmFixture::AgentSmInputs in;
   in.agentBase = agent.ptr();
   auto create = [&](const AgentSmFixture::AgentSmInputs& inputs) {
      return agent->agentSmIs(inputs);
   };
   auto first = create(in);
   ASSERT_TRUE(first);
   EXPECT_TRUE(first->initialized());
   EXPECT_EQ(agent->agentSm(), first);

   // The same text in another string object is the same input.
   in.dmaMemName = Velto::String(std::string("ZelkTunnel") + "CmdRing");
   // The new string has equal text but its own storage, so this would fail if the creator compared
   // addresses instead of contents.
   EXPECT_EQ(create(in), first);

   struct Change {
      const char* name;
      std::function<void(AgentSmFixture::AgentSmInputs&)> apply;
   };
   // Covers three kinds of difference: a changed value, an object replaced by null, and null
   // replaced by an object. The third depends on the second having left the input null, so the
   // order of the entries matters.
   const Change changes[] = {
       {"startupMode", [](auto& i) { i.startupMode = Agent::StartupMode::hitless; }},
       {"an input becomes null", [](auto& i) { i.tunnelTerminationStatus = nullptr; }},
       {"a null input becomes an entity",
        [](auto& i) {
           i.tunnelTerminationStatus =
               Velto::make<Hardware::Zelk::TunnelTypes::TunnelTerminationStatus>("tts");
        }},
   };
   // Each change applies on top of the one before.
   for (const Change& c : changes) {
      SCOPED_TRACE(c.name);
      c.apply(in);
      // Taken before the rebuild, since the creator replaces the held machine. The reference also
      // keeps the old one alive, so the two addresses cannot coincide.
      auto before = agent->agentSm();
      auto rebuilt = create(in);
      EXPECT_NE(rebuilt, before);
      EXPECT_EQ(agent->agentSm(), rebuilt);
   }
}

} // namespace
