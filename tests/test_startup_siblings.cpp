// The sibling objects the boot stages drive, as their creation journal shows
// them.
#include "HardwareZelk/Status.h"
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "fixtures/Counter.h"
#include "fixtures/StagedAgent.h"
#include "generated/Capacity.gen.h"
#include "generated/Chip.gen.h"
#include "generated/CmdRing.gen.h"
#include "generated/Common.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Routing.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Fixtures::Counter;
using Fixtures::StagedAgent;

// The journal is reached through one shared instance, so it is emptied on both sides of each test.
// Entries left by another test would otherwise count in creations() and show up in lines().
class StartupSiblings : public ::testing::Test {
protected:
   void SetUp() override { Siblings::Journal::instance().clear(); }
   void TearDown() override { Siblings::Journal::instance().clear(); }

   // Picks entries by object identity, using an id from Journal::id, so the lines of other objects
   // made in the same test stay out of a comparison.
   static std::vector<std::string> linesAbout(const void* object) {
      return Siblings::Journal::instance().linesAbout(object);
   }
};

TEST_F(StartupSiblings, TheHardwareAccessStartsItsStateMachinesOnce) {
   // Only the name is given; the other inputs keep their defaults, which the creation line checked
   // below spells out one by one.
   auto access = Velto::make<Hardware::ZelkTunnel::HwTableAccess>(
       Hardware::ZelkTunnel::HwTableAccessInputs{.name = "hwTableAccess"});
   // Before startSms there is no wrapper, so the accessor gives null and the access flag is still
   // false.
   EXPECT_FALSE(access->cmdRingSmWrapper());
   EXPECT_FALSE(access->accessHardware());
   access->startSms();
   auto wrapper = access->cmdRingSmWrapper();
   ASSERT_TRUE(wrapper);
   EXPECT_TRUE(wrapper->hasNotificationActive());
   // A repeated start must keep the wrapper it already has. The pointer comparison shows that
   // here, and the creation count at the end of the test confirms it.
   access->startSms();
   EXPECT_EQ(access->cmdRingSmWrapper(), wrapper);
   access->accessHardwareIs(true);
   EXPECT_TRUE(access->accessHardware());

   // The whole vector is compared, so the order and number of entries matter. The creation line
   // comes first, then one line per call, including the second startSms even though it made
   // nothing new. Reads such as cmdRingSmWrapper() leave no line.
   EXPECT_EQ(linesAbout(Siblings::Journal::id(access.ptr())),
             (std::vector<std::string>{
                 "create Hardware::ZelkTunnel::HwTableAccess(name=\"hwTableAccess\", "
                 "hwShadow=null, copStatus=null, dmaMemName=\"\", mirvaneChunk=null, "
                 "vxlanCmdRingConfig=null, vxlanCmdRingStatus=null, "
                 "decapGroupCmdRingConfig=null, decapGroupCmdRingStatus=null, "
                 "greCmdRingConfig=null, greCmdRingStatus=null, ipsecCmdRingConfig=null, "
                 "ipsecCmdRingStatus=null, vtCmdRingConfig=null, vtCmdRingStatus=null, "
                 "vlanTagToVsiCmdRingConfig=null, vlanTagToVsiCmdRingStatus=null, "
                 "ipv4TtCmdRingConfig=null, ipv4TtCmdRingStatus=null, "
                 "accessHardware=false, zelkStatus=null, tableManager=null, "
                 "semShadow=null, fapRevProperties=null)",
                 "Hardware::ZelkTunnel::HwTableAccess: startSms",
                 "Hardware::ZelkTunnel::HwTableAccess: startSms",
                 "Hardware::ZelkTunnel::HwTableAccess: accessHardwareIs(true)"}));
   // Counts by type instead of by object, which also catches a second wrapper that was built and
   // then thrown away; comparing pointers alone would miss that.
   EXPECT_EQ(
       Siblings::Journal::instance().creations("Hardware::ZelkTunnel::CmdRingSmWrapper"),
       1u);
}

TEST_F(StartupSiblings, StartupCompleteIsJournaledAndNotifiesOnChange) {
   auto status = Velto::make<Hardware::ZelkTunnel::StartupStageStatus>();
   // The counter is given the id of the one attribute whose changes this test counts.
   Counter changes(Hardware::ZelkTunnel::StartupStageStatus::startupCompleteAttrId);
   status->notifieeList()->subscriberAdd(&changes);
   EXPECT_FALSE(status->startupComplete());
   // The first call turns false into true and notifies; the second sets the value already held and
   // must stay silent. That gives one notification but two journal lines, since the journal
   // records calls and not changes.
   status->startupCompleteIs(true);
   status->startupCompleteIs(true);
   EXPECT_TRUE(status->startupComplete());
   EXPECT_EQ(changes.count, 1);
   EXPECT_EQ(linesAbout(Siblings::Journal::id(status.ptr())),
             (std::vector<std::string>{
                 "create Hardware::ZelkTunnel::StartupStageStatus(name=\"\")",
                 "Hardware::ZelkTunnel::StartupStageStatus: startupCompleteIs(true)",
                 "Hardware::ZelkTunnel::StartupStageStatus: startupCompleteIs(true)"}));
   // The counter is a local declared after status and so is destroyed before it. Unsubscribing
   // here keeps the status from holding a pointer to a dead subscriber.
   status->notifieeList()->subscriberRemove(&changes);
}

TEST_F(StartupSiblings, TheStartupStateMachineKeepsItsInputs) {
   StagedAgent agent;
   auto helper = agent.join();
   auto status = Velto::make<Hardware::ZelkTunnel::StartupStageStatus>();
   // The helper and the status are the two inputs, and the journal is expected to list them in
   // this argument order.
   auto sm =
       Hardware::ZelkTunnel::ZelkTunnelStartupSm::ZelkTunnelStartupSmIs(helper, status);
   EXPECT_EQ(sm->bootStagesHelper(), helper);
   EXPECT_EQ(sm->startupStageStatus(), status);
   // Fetches the entries themselves, not their text, so the inputs can be compared as object ids.
   // The two size assertions stop the test before the indexing below could run past the end.
   auto created = Siblings::Journal::instance().about(Siblings::Journal::id(sm.ptr()));
   ASSERT_EQ(created.size(), 1u);
   ASSERT_EQ(created[0].inputs.size(), 2u);
   EXPECT_EQ(created[0].inputs[0].object, Siblings::Journal::id(helper.ptr()));
   EXPECT_EQ(created[0].inputs[1].object, Siblings::Journal::id(status.ptr()));
}

TEST_F(StartupSiblings, TheVlanTranslationContainerKeepsItsStateMachines) {
   auto vlanTrans = Velto::make<Hardware::ZelkTunnel::VlanTrans>("vlanTrans");
   // The container is switched on before it has any state machine. The glem state machine made
   // later is expected to come out active, and its journal shows hasNotificationActiveIs(true)
   // straight after its creation.
   vlanTrans->hasNotificationActiveIs(true);
   EXPECT_FALSE(vlanTrans->glemSm());
   EXPECT_FALSE(vlanTrans->lifSm());
   auto glem = vlanTrans->glemSmIs({});
   ASSERT_TRUE(glem);
   EXPECT_TRUE(glem->hasNotificationActive());
   // Asking again with equal inputs returns the state machine already held. It also leaves no
   // trace in the journal, as the exact list below requires.
   EXPECT_EQ(vlanTrans->glemSmIs({}), glem);
   auto lif = vlanTrans->lifSmIs({});
   ASSERT_TRUE(lif);

   // Goes through the container's accessor and not the local pointer; the audit line then appears
   // under the id of glem, so both lead to the same object.
   vlanTrans->glemSm()->audit();
   EXPECT_EQ(
       linesAbout(Siblings::Journal::id(glem.ptr())),
       (std::vector<std::string>{
           "create Hardware::ZelkTunnel::GlemSm(fapRevProperties=null, glemConfig=null, "
           "glemStatus=null, glemFlushRequest=null, zelkStatus=null, glemShadow=null, "
           "fapPortData=null, changedFapPortData=null, globalOutlifAllocStatus=null, "
           "cmdRingConfig=null)",
           "Hardware::ZelkTunnel::GlemSm.hasNotificationActiveIs(true)",
           "Hardware::ZelkTunnel::GlemSm: audit"}));

   // Released, the container switches its state machines off first.
   Siblings::Journal::instance().clear();
   // The test's own references go first, so that they cannot keep the state machines alive once
   // the container is released. The journal was cleared just before and holds only what the
   // release produces.
   glem = nullptr;
   lif = nullptr;
   vlanTrans = nullptr;
   // Takes the lines of all objects, because the ones of interest are gone and can only be told
   // apart by type name.
   auto lines = Siblings::Journal::instance().lines();
   EXPECT_EQ(lines.back(), "destroy Hardware::ZelkTunnel::VlanTrans");
   // A search is enough to prove the order: the container's destroy line is already known to be
   // the last one, so a match elsewhere must come before it.
   EXPECT_NE(std::find(lines.begin(), lines.end(),
                       "Hardware::ZelkTunnel::GlemSm.hasNotificationActiveIs(false)"),
             lines.end());
}

// The handler of "show-eedb-outac" and the end of start-up mode both reach
// the allocation state machines through the container's state machines.
TEST_F(StartupSiblings, TheContainerGivesEachNewStateMachineItsAllocator) {
   namespace Zt = Hardware::ZelkTunnel;
   auto vlanTrans = Velto::make<Zt::VlanTrans>("vlanTrans");
   vlanTrans->hasNotificationActiveIs(true);
   auto status = Velto::make<Zt::OutAcStatus>("outAcStatus");
   // The test passes only a status. The allocation state machine checked next is supplied by the
   // container's call, works on that same status, is active because the container is, and begins
   // in start-up mode.
   auto outAc = vlanTrans->outAcSmIs(Zt::OutAcSmInputs{.outAcStatus = status});
   auto alloc = outAc->outAcAllocSm();
   ASSERT_TRUE(alloc);
   EXPECT_EQ(alloc->outAcStatus(), status);
   EXPECT_TRUE(alloc->hasNotificationActive());
   EXPECT_TRUE(alloc->inStartupMode());
   // Empty inputs are enough here: the glem state machine gets its allocator even though no
   // allocation status was given.
   auto glem = vlanTrans->glemSmIs({});
   ASSERT_TRUE(glem->globalOutlifAllocSm());
   EXPECT_TRUE(glem->globalOutlifAllocSm()->hasNotificationActive());
   EXPECT_TRUE(glem->globalOutlifAllocSm()->inStartupMode());

   // Kept with its state machine; a replacement brings its own over its
   // own status.
   EXPECT_EQ(
       vlanTrans->outAcSmIs(Zt::OutAcSmInputs{.outAcStatus = status})->outAcAllocSm(),
       alloc);
   // A second status object makes the inputs differ, which is what leads the container to replace
   // its state machine instead of returning the one it has.
   auto other = Velto::make<Zt::OutAcStatus>("otherOutAcStatus");
   auto replaced = vlanTrans->outAcSmIs(Zt::OutAcSmInputs{.outAcStatus = other});
   // The local outAc still holds the old state machine, so the two addresses cannot coincide
   // through reuse of freed memory. The same goes for alloc further down.
   ASSERT_NE(replaced, outAc);
   ASSERT_TRUE(replaced->outAcAllocSm());
   EXPECT_NE(replaced->outAcAllocSm(), alloc);
   EXPECT_EQ(replaced->outAcAllocSm()->outAcStatus(), other);
   // Deletion hands back the removed state machine, which lets the test see that it was switched
   // off on its way out.
   EXPECT_FALSE(vlanTrans->outAcSmDel()->hasNotificationActive());
}

TEST_F(StartupSiblings, TheSemShadowAuditRecordsEachRun) {
   // All six inputs are null, so this covers the recording of runs and not what an audit finds.
   auto audit = Velto::make<Hardware::ZelkTunnel::SemShadowAudit>(
       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
   audit->audit();
   audit->audit();
   auto lines = linesAbout(Siblings::Journal::id(audit.ptr()));
   // Counts matching lines instead of comparing the full list, so other entries about this object,
   // such as its creation, do not affect the result. Two runs must give two lines; equal entries
   // are not merged.
   EXPECT_EQ(std::count(lines.begin(), lines.end(),
                        "Hardware::ZelkTunnel::SemShadowAudit: audit"),
             2);
}

} // namespace
