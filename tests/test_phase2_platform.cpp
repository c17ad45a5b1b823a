// The platform and sibling pieces that start-up phase 2 and the boot stages
// call: the errdisable registration, the boot-stage helper and the stage
// progression, the shared software tables, the dump context and the sibling
// objects the stages drive.
#include "AgentBase/Stages.h"
#include "AgentLib/ShowDebug.h"
#include "Cordb/EntityManager.h"
#include "ErrdisableLib/ErrdisableLib.h"
#include "HardwareZelk/SwTable.h"
#include "HardwareZelk/SystemLimits.h"
#include "Obu/ObuStatus.h"
#include "Orv/Errors.h"
#include "Qok/Dump.h"
#include "Siblings/Journal.h"
#include "Siblings/Startup.h"
#include "generated/CmdRing.gen.h"
#include "generated/Common.gen.h"
#include "generated/Mdb.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using AgentBase::StageDriver;
using AgentBase::StagesHelper;
using AgentBase::StagesHelperBase;
using Velto::Ptr;
using Step = StageDriver::Step;
using Kind = StageDriver::Step::Kind;
using Event = StagesHelperBase::StageEvent;

// Counts the notifications of one attribute.
class Counter : public Velto::Subscriber {
public:
   // The wanted attribute is fixed at construction, so a test that watches two attributes needs
   // two counters.
   explicit Counter(Orv::AttrId id)
       : id_(id) {}
   void onAttribute(Orv::AttrId id, const Velto::AttrKey&) override {
      // An object tells a subscriber about its other attributes as well, so the comparison adds 1
      // for the wanted id and 0 for the rest.
      count += id == id_;
   }
   int count = 0;

private:
   Orv::AttrId id_;
};

// ---- errdisable ---------------------------------------------------------

class ErrdisableTest : public ::testing::Test {
protected:
   // The list of recorded calls outlives a single test, so it is emptied before and after each
   // one. The checks on its size count from zero.
   void SetUp() override { ErrdisableLib::causeGroupInitsClear(); }
   void TearDown() override { ErrdisableLib::causeGroupInitsClear(); }

   // The manager is a parameter and not the member, so that one test can pass null with otherwise
   // good arguments.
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

   // The typed lookup also checks the class, so a plain entity at this path would not satisfy the
   // assertion below.
   auto cause = em->getEntity<Errdisable::CauseStatus>("interface/errdisable/cause/tpid");
   ASSERT_TRUE(cause);
   EXPECT_EQ(cause->name(), "tpid");
   EXPECT_EQ(ErrdisableLib::causePath("tpid"), "interface/errdisable/cause/tpid");

   ASSERT_EQ(ErrdisableLib::causeGroupInits().size(), 1u);
   // The reference points into the list, so it must not be used after another registration or a
   // clear.
   const auto& r = ErrdisableLib::causeGroupInits()[0];
   EXPECT_EQ(r.em, em.ptr());
   EXPECT_EQ(r.cause, "tpid");
   // The flags are numbered by their place in the argument list: the third and fifth are false,
   // the sixth to eighth and the twelfth are true. Mixing up a false one with a true one would
   // fail here.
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

TEST_F(ErrdisableTest, ASecondRegistrationKeepsTheCauseEntity) {
   registerTpid(em);
   auto first = em->getEntity("interface/errdisable/cause/tpid");
   registerTpid(em);
   EXPECT_EQ(em->getEntity("interface/errdisable/cause/tpid"), first);
   // The cause entity is made once, but each call is recorded, so two calls give one entity and
   // two records.
   EXPECT_EQ(ErrdisableLib::causeGroupInits().size(), 2u);
}

TEST_F(ErrdisableTest, AnEntityOfAnotherTypeIsReplacedByTheCause) {
   // A plain entity is put at the path first, so the registration finds it taken by the wrong
   // type. A shared software table behaves the other way round and leaves such an entity in place.
   em->entityIs("interface/errdisable/cause/tpid", Velto::make<Orv::Entity>("tpid"));
   registerTpid(em);
   EXPECT_TRUE(em->getEntity<Errdisable::CauseStatus>("interface/errdisable/cause/tpid"));
}

TEST_F(ErrdisableTest, BadArgumentsAreRefusedAndNothingIsRecorded) {
   // A null manager gives its own exception type, apart from the std::invalid_argument for a bad
   // cause name.
   EXPECT_THROW(registerTpid(nullptr), Orv::NullPointerException);
   // The name becomes the last part of a path, so an empty name or one with a slash would lead to
   // another place in the tree: "a/b" would end two levels below the cause directory.
   for (const char* cause : {"", "a/b", "/tpid"}) {
      EXPECT_THROW(ErrdisableLib::ErrdisableCauseGroupInit(
                       em, cause, false, "", false, false, false, false,
                       Errdisable::CauseGroupType{0}, Errdisable::CauseGroupPriority{0},
                       "", false),
                   std::invalid_argument)
          << '"' << cause << '"';
   }
   EXPECT_TRUE(ErrdisableLib::causeGroupInits().empty());
   // Even the first part of the path is absent, so the arguments were refused before any directory
   // was made.
   EXPECT_FALSE(em->getEntity("interface"));
}

// ---- types a scenario publishes by name --------------------------------

TEST(PlatformTypes, ThePhase2EntitiesCanBeCreatedByTheirTypeNames) {
   auto em = Velto::make<Cordb::EntityManager>();
   // The expected class differs from row to row, so each row brings its own dynamic_cast as a
   // function. Comparing type names would not show that the right C++ object was built.
   struct Case {
      const char* path;
      const char* type;
      std::function<bool(Orv::Entity*)> is;
   };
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
      // The type is given as text and looked up at run time, so a type that was not registered
      // shows up here and not at compile time.
      auto e = em->createEntity(c.path, c.type);
      ASSERT_TRUE(e) << c.type;
      EXPECT_TRUE(c.is(e.ptr())) << c.type;
      // The entity returned and the one found at the path have to be the same object, not two of
      // the same type.
      EXPECT_EQ(em->getEntity(c.path), e) << c.type;
   }
}

TEST(ObuStatus, FlagAndModeNotifyOnlyOnChange) {
   auto status = Velto::make<Obu::ObuStatus>("status");
   // Both counters subscribe to the same list, and each picks out its own attribute. A change of
   // the mode must not raise the flag's count.
   Counter flag(Obu::ObuStatus::fastUpgradeActiveAttrId);
   Counter mode(Obu::ObuStatus::fastUpgradeModeAttrId);
   status->notifieeList()->subscriberAdd(&flag);
   status->notifieeList()->subscriberAdd(&mode);
   status->fastUpgradeActiveIs(true);
   // Setting the value it already has brings no second notification, so each count stays at 1
   // after two calls.
   status->fastUpgradeActiveIs(true);
   status->fastUpgradeModeIs(2);
   status->fastUpgradeModeIs(2);
   EXPECT_TRUE(status->fastUpgradeActive());
   EXPECT_EQ(status->fastUpgradeMode(), 2);
   EXPECT_EQ(flag.count, 1);
   EXPECT_EQ(mode.count, 1);
   // The counters live on the stack and were handed over as plain pointers. They are destroyed
   // before the status, so they have to be taken off its list first.
   status->notifieeList()->subscriberRemove(&flag);
   status->notifieeList()->subscriberRemove(&mode);
}

TEST(ShowDebug, EveryCommandTypeRegistrationIsKept) {
   auto entry = Velto::make<AgentLib::ShowDebug>("ZelkTunnel");
   Counter c(AgentLib::ShowDebug::commandTypeAttrId);
   entry->notifieeList()->subscriberAdd(&c);
   entry->commandTypeIs("dumpState");
   // The repeated command type is stored again and notified again, unlike a plain attribute that
   // ignores an equal value. The result is two list elements and a count of 2.
   entry->commandTypeIs("dumpState");
   EXPECT_EQ(entry->commandTypes(),
             (std::vector<Velto::String>{"dumpState", "dumpState"}));
   EXPECT_EQ(c.count, 2);
   EXPECT_EQ(AgentLib::showDebugPath("ZelkTunnel"), "agent/debug/registry/ZelkTunnel");
   entry->notifieeList()->subscriberRemove(&c);
}

TEST(SystemLimits, EachCallIsRecordedWithItsStatus) {
   // The record of calls is shared by the whole program, so it is cleared before use and again at
   // the end.
   Hardware::Zelk::systemLimitsPopulateCallsClear();
   auto status = Velto::make<Hardware::Zelk::Status>("status");
   Hardware::Zelk::systemLimitsPopulate(status);
   // A null status is accepted and takes its own place in the record, so the list tells that call
   // apart from one that was not made.
   Hardware::Zelk::systemLimitsPopulate(nullptr);
   EXPECT_EQ(Hardware::Zelk::systemLimitsPopulateCalls(),
             (std::vector<const void*>{status.ptr(), nullptr}));
   Hardware::Zelk::systemLimitsPopulateCallsClear();
}

// ---- boot stages ----------------------------------------------------------

// An agent that handles the boot stages the way the tunnel agent does, or as
// a test tells it.
class StagedAgent : public AgentBase::CAgent {
public:
   StagedAgent()
       : AgentBase::CAgent("ZelkTunnel") {}

   // The call is recorded before anything else, so the list is complete even when onStage takes
   // over. Without onStage, helper must have been set by join(), because it is used here without a
   // check.
   void doStage(const Velto::String& stageClass, const Velto::String& stage) override {
      calls.push_back(stageClass.str() + " " + stage.str());
      if (onStage) {
         onStage(stage);
         return;
      }
      if (stage == "Zelk_1") {
         // The completion is made inside the call itself. That lets one advance() of the driver
         // run on to the next stage without returning to the test.
         helper->doStageComplete("Zelk_1");
      } else if (stage == "ShadowTableReconcile") {
         helper->doStageComplete("ShadowTableReconcile");
         // The wait is asked for after the running stage is completed, so the recorded events keep
         // that order.
         helper->waitForStage("BulkDownload");
      } else if (stage == "BulkDownload") {
         helper->doStageComplete("BulkDownload");
      }
   }

   // The agent has no status, progress or config entity behind it, so the helper's own event list
   // is what the driver can go by. A second call replaces the stored helper.
   Ptr<StagesHelper> join() {
      helper =
          StagesHelper::StagesHelperIs("bootStageClass", nullptr, nullptr, nullptr, this);
      return helper;
   }

   // This reference keeps the helper alive. A test that wants it gone has to clear this one along
   // with its own.
   Ptr<StagesHelper> helper;
   std::vector<std::string> calls;
   std::function<void(const Velto::String&)> onStage;
};

// The order of the elements is the order in which the driver runs the stages.
const std::vector<Velto::String> bootStages = {"Zelk_1", "ShadowTableReconcile",
                                               "BulkDownload"};

TEST(StagesHelper, RecordsWaitsAndCompletionsInOrder) {
   StagedAgent agent;
   auto helper = agent.join();
   helper->waitForStage("Zelk_1");
   EXPECT_TRUE(helper->waitingForStage("Zelk_1"));
   helper->doStageComplete("Zelk_1");
   // This stage was completed without a wait for it. The event is recorded all the same and does
   // not turn into a wait.
   helper->doStageComplete("ShadowTableReconcile");
   helper->waitForStage("BulkDownload");

   EXPECT_EQ(helper->stageEvents(),
             (std::vector<Event>{{Event::Kind::wait, "Zelk_1"},
                                 {Event::Kind::complete, "Zelk_1"},
                                 {Event::Kind::complete, "ShadowTableReconcile"},
                                 {Event::Kind::wait, "BulkDownload"}}));
   // The completion ended this wait, while the one for BulkDownload is still open because nothing
   // completed it.
   EXPECT_FALSE(helper->waitingForStage("Zelk_1"));
   EXPECT_TRUE(helper->waitingForStage("BulkDownload"));
   EXPECT_FALSE(helper->waitingForStage("ShadowTableReconcile"));
   EXPECT_TRUE(helper->stageCompleted("Zelk_1"));
   EXPECT_FALSE(helper->stageCompleted("Zelk_1", 2));
   EXPECT_FALSE(helper->stageCompleted("BulkDownload"));
}

TEST(StagesHelper, KeepsItsInputsForIdentity) {
   // Distinct objects are passed for status, progress and config, so an accessor that returned the
   // wrong one would fail the comparison.
   StagedAgent agent;
   auto status = Velto::make<Stage::Status>("status");
   auto progress = Velto::make<Stage::ProgressDir>("progress");
   Ptr<const Stage::AgentConfig> config = Velto::make<Stage::AgentConfig>("ZelkTunnel");
   auto helper =
       StagesHelper::StagesHelperIs("bootStageClass", status, progress, config, &agent);
   EXPECT_EQ(helper->stageClass(), "bootStageClass");
   EXPECT_EQ(helper->stageStatus(), status);
   EXPECT_EQ(helper->progressDir(), progress);
   EXPECT_EQ(helper->agentConfig(), config);
   EXPECT_EQ(helper->agent(), &agent);
   // The helper is active as soon as it is made, with no separate call to switch it on.
   EXPECT_TRUE(helper->hasNotificationActive());
}

TEST(StagesHelper, AgentStatusIsReplacedOnlyWhenItDiffers) {
   StagedAgent agent;
   auto helper = agent.join();
   Counter changes(StagesHelperBase::agentStatusAttrId);
   helper->notifieeList()->subscriberAdd(&changes);
   auto a = Velto::make<Stage::AgentStatus>("ZelkTunnel");
   // Both objects have the same name, so the change from one to the other is noticed by identity
   // and not by name.
   auto b = Velto::make<Stage::AgentStatus>("ZelkTunnel");

   helper->agentStatusIs(a);
   helper->agentStatusIs(a);
   EXPECT_EQ(helper->agentStatus(), a);
   EXPECT_EQ(changes.count, 1);
   helper->agentStatusIs(b);
   EXPECT_EQ(helper->agentStatus(), b);
   EXPECT_EQ(changes.count, 2);
   // Going from b to null counts as a change and raises the count from 2 to 3. The second null is
   // equal to the first and adds nothing.
   helper->agentStatusIs(nullptr);
   EXPECT_FALSE(helper->agentStatus());
   EXPECT_EQ(changes.count, 3);
   helper->agentStatusIs(nullptr);
   EXPECT_EQ(changes.count, 3);

   auto dir = Velto::make<Stage::CompletionStatusDir>("completionstatus");
   helper->setInstanceCompletionStatusDir(dir);
   EXPECT_EQ(helper->instanceCompletionStatusDir(), dir);
   // Null is accepted here too and takes the directory away again.
   helper->setInstanceCompletionStatusDir(nullptr);
   EXPECT_FALSE(helper->instanceCompletionStatusDir());
   helper->notifieeList()->subscriberRemove(&changes);
}

TEST(StagesHelper, TheLiveHelperMadeLastIsTheOneJoined) {
   StagedAgent agent;
   StagedAgent other;
   // With no helper made yet the lookup gives null and does not create one.
   EXPECT_FALSE(StagesHelperBase::joined(&agent, "bootStageClass"));
   auto first = agent.join();
   // This helper is made without join(), so agent.helper still refers to the first one. Both are
   // alive at once for the same agent and class, and the newer one wins.
   auto second =
       StagesHelper::StagesHelperIs("bootStageClass", nullptr, nullptr, nullptr, &agent);
   auto otherClass =
       StagesHelper::StagesHelperIs("otherClass", nullptr, nullptr, nullptr, &agent);
   EXPECT_EQ(StagesHelperBase::joined(&agent, "bootStageClass"), second);
   EXPECT_EQ(StagesHelperBase::joined(&agent, "otherClass"), otherClass);
   // The lookup goes by agent as well as by class, so a helper of one agent is not found for the
   // other.
   EXPECT_FALSE(StagesHelperBase::joined(&other, "bootStageClass"));
   // Releasing the newest helper brings the older one back, which shows that the lookup does not
   // keep helpers alive.
   second = nullptr;
   EXPECT_EQ(StagesHelperBase::joined(&agent, "bootStageClass"), first);
   // Two references hold the first helper, this variable and the agent's member. The lookup gives
   // null once both are gone.
   first = nullptr;
   agent.helper = nullptr;
   EXPECT_FALSE(StagesHelperBase::joined(&agent, "bootStageClass"));
}

TEST(StageDriver, RunsTheStagesInOrderEachAfterTheAgentCompletedThePreviousOne) {
   StagedAgent agent;
   // The driver is made before the agent has joined, so it has to find the helper when it advances
   // and not at construction.
   StageDriver driver(&agent, "bootStageClass", bootStages);

   // Before the agent joined, and after it joined without asking for the
   // first stage, nothing starts.
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   agent.join();
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   EXPECT_TRUE(agent.calls.empty());

   // The wait for the first stage is what lets the driver start. The second stage starts later
   // without a wait of its own, since the agent asks only for BulkDownload after this.
   agent.helper->waitForStage("Zelk_1");
   // The agent completes each stage inside doStage(), so a single advance() runs through all
   // three: three started, three completed and one finished, seven steps in all.
   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::started, "Zelk_1"},
                                {Kind::completed, "Zelk_1"},
                                {Kind::started, "ShadowTableReconcile"},
                                {Kind::completed, "ShadowTableReconcile"},
                                {Kind::started, "BulkDownload"},
                                {Kind::completed, "BulkDownload"},
                                {Kind::finished, ""}}));
   EXPECT_EQ(agent.calls, (std::vector<std::string>{"bootStageClass Zelk_1",
                                                    "bootStageClass ShadowTableReconcile",
                                                    "bootStageClass BulkDownload"}));
   EXPECT_TRUE(driver.finished());
   // A further step after the end reports finished again and does not call the agent, as the
   // unchanged count of three calls shows.
   EXPECT_EQ(driver.step(), (Step{Kind::finished, ""}));
   EXPECT_EQ(agent.calls.size(), 3u);
}

TEST(StageDriver, TheNextStageWaitsUntilTheRunningOneIsCompleted) {
   StagedAgent agent;
   agent.join()->waitForStage("Zelk_1");
   // The empty function replaces the default handling, so a stage is started but stays open until
   // the test completes it by hand.
   agent.onStage = [](const Velto::String&) {};
   StageDriver driver(&agent, "bootStageClass", bootStages);

   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::started, "Zelk_1"}, {Kind::waiting, "Zelk_1"}}));
   // A second advance() only reports the wait. If it started the stage again, a started step would
   // come first.
   EXPECT_EQ(driver.advance(), (std::vector<Step>{{Kind::waiting, "Zelk_1"}}));
   EXPECT_EQ(driver.currentStage(), "Zelk_1");

   // A completion of a later stage, made before that stage started, does not
   // count for it.
   agent.helper->doStageComplete("ShadowTableReconcile");
   agent.helper->doStageComplete("Zelk_1");
   // The early completion of ShadowTableReconcile is on record, yet the stage is started and
   // waited for. It takes the completion made after its start to end it.
   EXPECT_EQ(driver.advance(),
             (std::vector<Step>{{Kind::completed, "Zelk_1"},
                                {Kind::started, "ShadowTableReconcile"},
                                {Kind::waiting, "ShadowTableReconcile"}}));
   agent.helper->doStageComplete("ShadowTableReconcile");
   // One step() does one thing: it reports the completion and moves the current stage on to
   // BulkDownload, which is not started yet. The agent has therefore been called twice and not
   // three times.
   EXPECT_EQ(driver.step(), (Step{Kind::completed, "ShadowTableReconcile"}));
   EXPECT_EQ(driver.currentStage(), "BulkDownload");
   EXPECT_EQ(agent.calls.size(), 2u);
}

TEST(StageDriver, ANullAgentIsRefused) {
   EXPECT_THROW(StageDriver(nullptr, "bootStageClass", bootStages),
                Orv::NullPointerException);
}

// ---- shared software tables ---------------------------------------------

class SwTableTest : public ::testing::Test {
protected:
   Ptr<Hardware::SwTable> make(const Velto::String& path) {
      // The out-parameter starts with a table in it, so a null result proves that the function
      // cleared it and did not just leave it alone.
      Ptr<Hardware::SwTable> table = Velto::make<Hardware::SwTable>("stale");
      Hardware::Zelk::swTable(redundancy, em, zelk, path, table);
      return table;
   }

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
   // The second path shares its parent with the first, so the parent made by the first call has to
   // be reused and not replaced.
   auto table = make(vd);
   ASSERT_TRUE(table);
   // The table takes its name from the last part of the path, not from the "stale" object that was
   // passed in.
   EXPECT_EQ(table->name(), "ZelkTunnelVlanDomain");
   EXPECT_EQ(em->getEntity(vd), table);
   // The second request for the same path has to give the same object, so that all users of a path
   // share one table.
   EXPECT_EQ(make(vd), table);
   auto other = make(em2);
   ASSERT_TRUE(other);
   EXPECT_NE(other, table);
   EXPECT_EQ(em->getEntity(em2), other);
}

TEST_F(SwTableTest, LeavesTheTableNullWhereNoTableCanBe) {
   // A plain entity sits where the first path needs a directory, so nothing can be placed below
   // it.
   em->entityIs("hardware/zelk/shared-table/PinfoLlr",
                Velto::make<Orv::Entity>("PinfoLlr"));
   em->entityIs("hardware/zelk/shared-table/EgressPerPortConfig/Taken",
                Velto::make<Orv::Entity>("Taken"));
   // The four paths fail for different reasons: a parent that cannot hold children, a place taken
   // by another type, and two paths that have no name for the table.
   for (const char* path :
        {"hardware/zelk/shared-table/PinfoLlr/ZelkTunnelPwe",
         "hardware/zelk/shared-table/EgressPerPortConfig/Taken", "", "/"}) {
      EXPECT_FALSE(make(path)) << '"' << path << '"';
   }
   // The entity of another type is not replaced.
   EXPECT_FALSE(em->getEntity<Hardware::SwTable>(
       "hardware/zelk/shared-table/EgressPerPortConfig/Taken"));

   Ptr<Hardware::SwTable> table = Velto::make<Hardware::SwTable>("stale");
   // Without an entity manager there is nowhere to look, and this too ends in a cleared
   // out-parameter rather than an exception.
   Hardware::Zelk::swTable(redundancy, nullptr, zelk, "hardware/zelk/shared-table/A/B",
                           table);
   EXPECT_FALSE(table);
}

// ---- dump context ---------------------------------------------------------

// A pipe or socket pair: the context writes to one end, the test reads the
// other.
class Channel {
public:
   // Both kinds are needed because a write to a closed socket and one to a closed pipe can be
   // guarded in different ways. Both ends are marked close-on-exec, so a program started by a test
   // does not inherit them.
   explicit Channel(bool socket) {
      int fds[2];
      int rc = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)
                      : ::pipe2(fds, O_CLOEXEC);
      if (rc != 0) {
         // A constructor cannot use the ASSERT macros, which need a function that returns void, so
         // a failure is thrown.
         throw std::runtime_error("channel");
      }
      // A socket pair is symmetric; for a pipe fds[1] is the writing end.
      reader_ = fds[0];
      writer_ = fds[1];
   }
   ~Channel() {
      closeReader();
      if (writer_ >= 0) {
         ::close(writer_);
      }
   }
   // The dump context takes an unsigned descriptor, so the conversion is done here once for the
   // tests.
   std::uint32_t writer() const { return static_cast<std::uint32_t>(writer_); }
   // The reader can be closed early by a test and again by the destructor. The -1 makes the second
   // call do nothing, so a number that was meanwhile given to another file is not closed.
   void closeReader() {
      if (reader_ >= 0) {
         ::close(reader_);
         reader_ = -1;
      }
   }
   std::string received() {
      ::fcntl(reader_, F_SETFL, O_NONBLOCK);
      // The writing end is still open, so a blocking read would hang once the data is used up.
      // With the descriptor set non-blocking just above, the read fails instead and ends the loop
      // with what has arrived so far.
      std::string out;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(reader_, buf, sizeof buf)) > 0) {
         out.append(buf, static_cast<std::size_t>(n));
      }
      return out;
   }

private:
   int reader_;
   int writer_;
};

// Dumps itself with one line and its child below it.
class Parent : public Orv::PtrInterface, public Qok::Dumpable {
public:
   void dumpState(const Ptr<const Qok::DumpContext>& context,
                  std::uint32_t indent) const override {
      // The object writes its own line first and then its child two columns deeper. With an indent
      // of 2 the child lands at 4.
      context->line(indent, "Parent");
      Qok::Impl::doObjDumpChildPtrGeneric(child.ptr(), "Hardware::ZelkTunnel::AradLifSm",
                                          context, indent + 2);
   }
   // The tests put in a plain object that is not Dumpable, so the type name passed to the helper
   // is written in its place.
   Ptr<Orv::PtrInterface> child;
};

TEST(DumpContext, WritesIndentedLinesAndFormattedText) {
   Channel channel(true);
   // The context is declared after the channel and so is released first, while the descriptor it
   // writes to is still open.
   Ptr<Qok::DumpContext> context(new Qok::DumpContext(channel.writer(), nullptr, 0));
   context->hasNotificationActiveIs(true);
   EXPECT_EQ(context->fd(), channel.writer());
   EXPECT_EQ(context->level(), 0u);

   context->line(0, "ZelkTunnel::AgentSm");
   context->line(4, "ZelkTunnel::AgentSm");
   // Client text is a value: its braces and percent signs are written as
   // they stand.
   Qok::_objDumpPrintf(context, "{:{}}command {}\n", "", 2, "%s %n {} {:>99}");
   // An indent of 4 gives four spaces. In the formatted line the empty string is padded to the
   // width 2 taken from the next argument, which gives the two spaces before "command".
   EXPECT_EQ(channel.received(), "ZelkTunnel::AgentSm\n"
                                 "    ZelkTunnel::AgentSm\n"
                                 "  command %s %n {} {:>99}\n");
   EXPECT_FALSE(context->failed());
}

TEST(DumpContext, ChildrenDumpThemselvesOrByTheirTypeName) {
   Channel channel(false);
   Ptr<const Qok::DumpContext> context(
       new Qok::DumpContext(channel.writer(), nullptr, 0));
   auto parent = Velto::make<Parent>();
   parent->child = Velto::make<Orv::PtrInterface>();

   // The parent can dump itself, so its own dumpState() writes the line and passes the call on to
   // its child.
   Qok::Impl::doObjDumpChildPtrGeneric(parent.ptr(), "Parent", context, 2);
   Qok::Impl::doObjDumpChildPtrGeneric(nullptr, "Hardware::ZelkTunnel::SemTableSm",
                                       context, 2);
   // With a null context there is nowhere to write, and the call has to return without output.
   Qok::Impl::doObjDumpChildPtrGeneric(parent.ptr(), "Parent", nullptr, 2);
   // Just two lines are expected: the null child and the call without a context must leave no
   // trace, not even their type names.
   EXPECT_EQ(channel.received(), "  Parent\n"
                                 "    Hardware::ZelkTunnel::AradLifSm\n");
}

TEST(DumpContext, AGoneReaderEndsTheOutputQuietly) {
   // A flag on the send call can hold back the signal for a socket but not for a pipe, so one kind
   // passing says nothing about the other.
   for (bool socket : {true, false}) {
      Channel channel(socket);
      Ptr<Qok::DumpContext> context(new Qok::DumpContext(channel.writer(), nullptr, 0));
      // The reader goes before the first write, so that write already meets a broken connection.
      channel.closeReader();
      // Without the guard this would end the test program with SIGPIPE.
      context->line(0, "ZelkTunnel::AgentSm");
      EXPECT_TRUE(context->failed()) << (socket ? "socket" : "pipe");
      // After the failure further output is dropped, and neither way of writing clears the failed
      // state.
      context->write("more");
      Qok::_objDumpPrintf(context, "{}\n", "more");
      EXPECT_TRUE(context->failed());
   }
}

TEST(DumpContext, ADescriptorThatIsNotOpenIsIgnored) {
   // Opening and closing a file yields a number that was valid a moment ago and is not open now.
   // No other file may be opened in between, or the number could be in use again.
   int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
   ASSERT_GE(fd, 0);
   ::close(fd);
   // The second value is -1 when read as a signed descriptor, so a number that no file can have is
   // covered as well.
   for (std::uint32_t bad : {static_cast<std::uint32_t>(fd), 0xffffffffu}) {
      Ptr<Qok::DumpContext> context(new Qok::DumpContext(bad, nullptr, 0));
      context->line(2, "ZelkTunnel::AgentSm");
      EXPECT_TRUE(context->failed()) << bad;
   }
}

TEST(DumpContext, ACompressedFileIsRefused) {
   // The address is made up and points to no object. It must not be followed, and it serves only
   // to be not null, which is enough for the constructor to refuse it.
   auto* file = reinterpret_cast<Qok::CompressedFile*>(static_cast<std::uintptr_t>(0x10));
   EXPECT_THROW(Qok::DumpContext(1, file, 0), std::invalid_argument);
}

// ---- sibling objects of the boot stages ---------------------------------

class StartupSiblings : public ::testing::Test {
protected:
   // The journal is one object for the whole program, so lines from an earlier test would
   // otherwise end up in the exact comparisons below.
   void SetUp() override { Siblings::Journal::instance().clear(); }
   void TearDown() override { Siblings::Journal::instance().clear(); }

   // The journal lines about one object.
   static std::vector<std::string> linesAbout(const void* object) {
      // The entries are filtered by object identity, so lines about helpers or child objects made
      // in the same test stay out of the result.
      std::vector<std::string> out;
      for (const auto& e : Siblings::Journal::instance().about(object)) {
         out.push_back(e.text());
      }
      return out;
   }
};

TEST_F(StartupSiblings, TheHardwareAccessStartsItsStateMachinesOnce) {
   auto access = Velto::make<Hardware::ZelkTunnel::HwTableAccess>("hwTableAccess");
   EXPECT_FALSE(access->cmdRingSmWrapper());
   EXPECT_FALSE(access->accessHardware());
   access->startSms();
   auto wrapper = access->cmdRingSmWrapper();
   ASSERT_TRUE(wrapper);
   EXPECT_TRUE(wrapper->hasNotificationActive());
   // The second start is journaled like the first but keeps the existing wrapper. That is why two
   // startSms lines stand against one creation of a CmdRingSmWrapper.
   access->startSms();
   EXPECT_EQ(access->cmdRingSmWrapper(), wrapper);
   access->accessHardwareIs(true);
   EXPECT_TRUE(access->accessHardware());

   // The whole list is compared, so the reads made above must not leave lines of their own.
   EXPECT_EQ(linesAbout(Siblings::Journal::id(access.ptr())),
             (std::vector<std::string>{
                 "create Hardware::ZelkTunnel::HwTableAccess(name=\"hwTableAccess\")",
                 "Hardware::ZelkTunnel::HwTableAccess: startSms",
                 "Hardware::ZelkTunnel::HwTableAccess: startSms",
                 "Hardware::ZelkTunnel::HwTableAccess: accessHardwareIs(true)"}));
   EXPECT_EQ(
       Siblings::Journal::instance().creations("Hardware::ZelkTunnel::CmdRingSmWrapper"),
       1u);
}

TEST_F(StartupSiblings, StartupCompleteIsJournaledAndNotifiesOnChange) {
   auto status = Velto::make<Hardware::ZelkTunnel::StartupStageStatus>();
   Counter changes(Hardware::ZelkTunnel::StartupStageStatus::startupCompleteAttrId);
   status->notifieeList()->subscriberAdd(&changes);
   EXPECT_FALSE(status->startupComplete());
   status->startupCompleteIs(true);
   // The repeated call is written to the journal but brings no notification. The journal therefore
   // shows two lines where the counter shows 1.
   status->startupCompleteIs(true);
   EXPECT_TRUE(status->startupComplete());
   EXPECT_EQ(changes.count, 1);
   EXPECT_EQ(linesAbout(Siblings::Journal::id(status.ptr())),
             (std::vector<std::string>{
                 "create Hardware::ZelkTunnel::StartupStageStatus(name=\"\")",
                 "Hardware::ZelkTunnel::StartupStageStatus: startupCompleteIs(true)",
                 "Hardware::ZelkTunnel::StartupStageStatus: startupCompleteIs(true)"}));
   // The counter is destroyed before the status, so it has to leave the subscriber list first.
   status->notifieeList()->subscriberRemove(&changes);
}

TEST_F(StartupSiblings, TheStartupStateMachineKeepsItsInputs) {
   StagedAgent agent;
   auto helper = agent.join();
   auto status = Velto::make<Hardware::ZelkTunnel::StartupStageStatus>();
   auto sm =
       Hardware::ZelkTunnel::ZelkTunnelStartupSm::ZelkTunnelStartupSmIs(helper, status);
   EXPECT_EQ(sm->bootStagesHelper(), helper);
   EXPECT_EQ(sm->startupStageStatus(), status);
   auto created = Siblings::Journal::instance().about(Siblings::Journal::id(sm.ptr()));
   // The sizes are asserted before the elements are used, since an index into an empty list would
   // be undefined behaviour.
   ASSERT_EQ(created.size(), 1u);
   ASSERT_EQ(created[0].inputs.size(), 2u);
   // The inputs are recorded in the order of the call, helper first and status second, so swapped
   // arguments would be noticed.
   EXPECT_EQ(created[0].inputs[0].object, Siblings::Journal::id(helper.ptr()));
   EXPECT_EQ(created[0].inputs[1].object, Siblings::Journal::id(status.ptr()));
}

TEST_F(StartupSiblings, TheVlanTranslationContainerKeepsItsStateMachines) {
   auto vlanTrans = Velto::make<Hardware::ZelkTunnel::VlanTrans>("vlanTrans");
   // The container is made active before it has any state machines, and the one made afterwards is
   // expected to be active from the start.
   vlanTrans->hasNotificationActiveIs(true);
   EXPECT_FALSE(vlanTrans->glemSm());
   EXPECT_FALSE(vlanTrans->lifSm());
   auto glem = vlanTrans->glemSmIs();
   ASSERT_TRUE(glem);
   EXPECT_TRUE(glem->hasNotificationActive());
   // Asking again returns the existing state machine. The journal check below confirms it, with a
   // single creation and a single activation.
   EXPECT_EQ(vlanTrans->glemSmIs(), glem);
   auto lif = vlanTrans->lifSmIs();
   ASSERT_TRUE(lif);

   vlanTrans->glemSm()->audit();
   EXPECT_EQ(linesAbout(Siblings::Journal::id(glem.ptr())),
             (std::vector<std::string>{
                 "create Hardware::ZelkTunnel::GlemSm()",
                 "Hardware::ZelkTunnel::GlemSm.hasNotificationActiveIs(true)",
                 "Hardware::ZelkTunnel::GlemSm: audit"}));

   // Released, the container switches its state machines off first.
   Siblings::Journal::instance().clear();
   // The local references are dropped before the container, so that they do not keep the state
   // machines alive beyond it.
   glem = nullptr;
   lif = nullptr;
   vlanTrans = nullptr;
   auto lines = Siblings::Journal::instance().lines();
   // The container's own destroy line has to be the last, so whatever happened to its state
   // machines was journaled before it.
   EXPECT_EQ(lines.back(), "destroy Hardware::ZelkTunnel::VlanTrans");
   EXPECT_NE(std::find(lines.begin(), lines.end(),
                       "Hardware::ZelkTunnel::GlemSm.hasNotificationActiveIs(false)"),
             lines.end());
}

TEST_F(StartupSiblings, TheSemShadowAuditRecordsEachRun) {
   // The audit is built with null for all six inputs, so this covers the record of each run and
   // not what an audit would find.
   auto audit = Velto::make<Hardware::ZelkTunnel::SemShadowAudit>(
       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
   audit->audit();
   audit->audit();
   auto lines = linesAbout(Siblings::Journal::id(audit.ptr()));
   // Matching lines are counted, because the list about this object also holds its creation. Two
   // runs have to give two equal lines that are not merged.
   EXPECT_EQ(std::count(lines.begin(), lines.end(),
                        "Hardware::ZelkTunnel::SemShadowAudit: audit"),
             2);
}

} // namespace
