// The IPv6 VRF-selection start: when it runs (the Jericho family at the end
// of the creation pass, other chips at the first valid TCAM slice, once, and
// never before what it reads exists), and what it builds: the wrapper, the
// index manager sized from the tunnel-termination TCAM, its state machine and
// the IPv6 tunnel DIP writer.
#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamIndexMgr.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/RecoveryShadows.h"
#include "generated/Capacity.gen.h"
#include "generated/Lif.gen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;

constexpr auto jericho = Hardware::Zelk::fapTypeJericho_;
constexpr auto jericho2 = Hardware::Zelk::fapTypeJericho2_;

// Records the index manager's settings in the order they come, and fails the
// one it is told to.
struct SettingsLog : Velto::Subscriber {
   std::vector<Velto::AttrId> ids;
   Velto::AttrId failOn = 0;
   void onAttribute(Velto::AttrId id, const Velto::AttrKey&) override {
      ids.push_back(id);
      if (id == failOn) {
         throw std::runtime_error("setting refused");
      }
   }
};

class VrfSelection : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }

   // An agent whose start sequence the test runs by hand: not yet
   // initialized, with the slice collection of its PMF information held.
   void build(Hardware::Zelk::FapType fapType) {
      in_ = std::make_unique<AgentSmInputs>(
          InputOptions{.chunkReady = false, .fapType = fapType});
      sm_ = in_->agentSmIs();
   }

   // What the start sequence builds before the creation pass ends.
   void startSequenceRuns() {
      sm_->initializedIs(true);
      Fixtures::recoveryShadowsIs(*sm_);
      sm_->doSyncFromShadows();
      sm_->lifAppConfigDirIs("lifConfigDir");
      sm_->lifAppStatusDirIs("lifStatusDir");
      sm_->scsdIs("ZelkTunnelCommonSmData");
   }

   Velto::Ptr<ZelkTcam::TcamDbStatusDir> slice(const char* name, bool valid) {
      auto dir = Velto::make<ZelkTcam::TcamDbStatusDir>(name);
      dir->validIs(valid);
      in_->tcamDbStatusDirBySlice->tcamDbStatusDirIs(dir);
      return dir;
   }

   std::size_t starts() const {
      return Journal::instance().creations("Hardware::ZelkTunnel::VrfSelectionWrapper");
   }

   std::unique_ptr<AgentSmInputs> in_;
   Velto::Ptr<AgentSm> sm_;
};

TEST_F(VrfSelection, NothingStartsBeforeTheAgentIsInitialized) {
   for (const auto fapType : {jericho, jericho2}) {
      SCOPED_TRACE(fapType);
      build(fapType);
      startSequenceRuns();
      sm_->initializedIs(false);
      slice("slice0", true);
      sm_->maybeStartVrfSelectionSms();
      EXPECT_FALSE(sm_->vrfSelectionSmsStarted());
      EXPECT_EQ(starts(), 0u);
   }
}

TEST_F(VrfSelection, TheJerichoFamilyStartsAtTheEndOfTheCreationPassWhateverTheSlices) {
   build(jericho);
   startSequenceRuns();
   sm_->tcamDbStatusDirBySliceIs(nullptr);
   Orv::TraceCapture capture;
   sm_->maybeStartVrfSelectionSms();
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
   EXPECT_EQ(starts(), 1u);
   std::vector<std::string> notices;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && l.level == 0) {
         notices.push_back(l.text);
      }
   }
   ASSERT_EQ(notices.size(), 1u);
   EXPECT_TRUE(notices[0].starts_with(
       "AgentSm::operator() starting SMs (/src/ZelkTunnel/ZelkTunnelAgentSm:"))
       << notices[0];
   sm_->maybeStartVrfSelectionSms();
   EXPECT_EQ(starts(), 1u);
}

TEST_F(VrfSelection, OtherChipsStartAtTheFirstValidSliceAndOnlyOnce) {
   build(jericho2);
   startSequenceRuns();
   const auto a = slice("slice0", false);
   const auto b = slice("slice1", false);
   sm_->maybeStartVrfSelectionSms();
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());

   // The slice's watcher makes the attempt that starts everything.
   b->validIs(true);
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
   EXPECT_EQ(starts(), 1u);
   a->validIs(true);
   slice("slice2", true);
   sm_->maybeStartVrfSelectionSms();
   EXPECT_EQ(starts(), 1u);
   EXPECT_EQ(Journal::instance().creations("Qok::TcamIndexMgr::ConfigSm"), 1u);
   EXPECT_EQ(Journal::instance().creations(
                 "Hardware::ZelkTunnel::Ip6TunnelDipHwWriterSmWrapper"),
             1u);
}

// A slice can turn valid while the start sequence still builds what the
// start reads; the attempt waits for the creation pass's own.
TEST_F(VrfSelection, ASliceValidBeforeTheCreationPassHasBuiltWhatItReadsStartsNothing) {
   build(jericho2);
   sm_->initializedIs(true);
   const auto dir = slice("slice0", false);
   dir->validIs(true);
   Fixtures::recoveryShadowsIs(*sm_);
   sm_->doSyncFromShadows();
   dir->validIs(false);
   dir->validIs(true);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());
   EXPECT_EQ(starts(), 0u);

   sm_->lifAppConfigDirIs("lifConfigDir");
   sm_->lifAppStatusDirIs("lifStatusDir");
   sm_->maybeStartVrfSelectionSms();
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
}

// Its watcher outlives a slice collection set to null; what the directory
// reports then starts nothing and ends nothing.
TEST_F(VrfSelection, AWatcherOutlivingItsSliceCollectionIsIgnored) {
   build(jericho2);
   startSequenceRuns();
   const auto dir = slice("slice0", false);
   sm_->tcamDbStatusDirBySliceIs(nullptr);
   ASSERT_EQ(sm_->tcamDbStatusDirs(), 1u);
   dir->validIs(true);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());
}

TEST_F(VrfSelection, TheIndexManagerIsSizedFromTheTunnelTerminationTcamInOrder) {
   build(jericho);
   startSequenceRuns();
   ASSERT_EQ(sm_->tunnelTerminationTcamShadow()->entriesPerBank(), 256u);
   SettingsLog log;
   const auto config = sm_->indexMgrConfig();
   config->notifieeList()->subscriberAdd(&log);
   sm_->maybeStartVrfSelectionSms();
   config->notifieeList()->subscriberRemove(&log);

   using Settings = Qok::TcamIndexMgr::ConfigSettings;
   EXPECT_EQ(log.ids, (std::vector<Velto::AttrId>{
                          Settings::numPrioritiesAttrId, Settings::tcamSizeAttrId,
                          Settings::enableBatchedPendingCmdsAttrId,
                          Settings::pivotPriorityAttrId}));
   EXPECT_EQ(config->tcamSize(), 3072u);
   EXPECT_EQ(config->numPriorities(), 3201u);
   EXPECT_EQ(config->pivotPriority(), 3201u);
   EXPECT_TRUE(config->enableBatchedPendingCmds());

   const auto configSm = sm_->indexMgrConfigSm();
   ASSERT_TRUE(configSm);
   EXPECT_EQ(configSm->config(), config);
   EXPECT_EQ(configSm->status(), sm_->indexMgrStatus());
   EXPECT_EQ(configSm->tcam(), sm_->indexMgrTcam());
   EXPECT_TRUE(configSm->hasNotificationActive());
}

TEST_F(VrfSelection, TheWrapperAndTheDipWriterTakeWhatTheStartHandsThem) {
   build(jericho2);
   startSequenceRuns();
   const auto request = in_->em->createEntity(
       "hardware/zelk/tcam/request/ip6ZelkDecapGroup", "ZelkTcam::TcamRequestDir");
   slice("slice0", true);
   sm_->maybeStartVrfSelectionSms();

   const auto wrapper = sm_->vrfSelectionWrapper();
   ASSERT_TRUE(wrapper);
   EXPECT_EQ(wrapper->em(), in_->em);
   EXPECT_EQ(wrapper->copStatus(), in_->bcmaccelCopStatus);
   EXPECT_NE(wrapper->copStatus(), sm_->tcamCopStatus());
   EXPECT_EQ(wrapper->appConfig(),
             sm_->lifAppConfigDir()->appConfigIs(Hardware::Zelk::VtAppId{23}));
   EXPECT_EQ(wrapper->appStatus(),
             sm_->lifAppStatusDir()->appStatusIs(Hardware::Zelk::VtAppId{23}));
   EXPECT_EQ(wrapper->appConfig()->name(), "23");
   EXPECT_EQ(wrapper->commonSmData(), sm_->scsd());
   EXPECT_EQ(wrapper->routeStatus(), in_->routingHwRouteStatus);
   EXPECT_EQ(wrapper->route6Status(), in_->routing6HwRouteStatus);
   EXPECT_EQ(wrapper->pmfInfo(), in_->pmfInfo);
   EXPECT_EQ(wrapper->startupStageStatus(), in_->startupStageStatus);

   const auto writer = sm_->ip6TunnelDipHwWriterSmWrapper();
   ASSERT_TRUE(writer);
   EXPECT_TRUE(writer->hasNotificationActive());
   EXPECT_EQ(writer->zelkStatus(), in_->zelkStatus);
   EXPECT_EQ(writer->cmdRingConfig(), sm_->decapGroupCmdRingConfig());
   EXPECT_EQ(Velto::Ptr<Orv::Entity>(writer->tcamRequestDir()), request);
   // No grant status in the state database: the writer is built without.
   EXPECT_FALSE(writer->grantStatus());
   EXPECT_EQ(writer->tunnelTerminationTcamShadow(), sm_->tunnelTerminationTcamShadow());
   EXPECT_EQ(writer->tunnelTerminationTcamActionShadow(),
             sm_->tunnelTerminationTcamActionShadow());
   EXPECT_EQ(writer->tcamZeroTable(), sm_->tcamZeroTable());
   EXPECT_EQ(writer->fapRevProperties(), sm_->fapRevProperties());
   EXPECT_EQ(writer->vrfSelectionWrapper(), wrapper);
   EXPECT_EQ(writer->indexMgrConfig(), sm_->indexMgrConfig());
   EXPECT_EQ(writer->indexMgrStatus(), sm_->indexMgrStatus());
   EXPECT_EQ(writer->indexMgrTcam(), sm_->indexMgrTcam());
   EXPECT_EQ(writer->ip6VrfSelectionTcamShadow(), sm_->ip6VrfSelectionTcamShadow());
   EXPECT_EQ(writer->ip6VrfSelectionActionShadow(), sm_->ip6VrfSelectionActionShadow());
   EXPECT_EQ(writer->vrfSelRestartData(), sm_->vrfSelRestartData());
}

// The started flag is the start's last step: a step that fails leaves it
// clear, and the next attempt runs the start again.
TEST_F(VrfSelection, AFailedStepLeavesTheStartNotDone) {
   build(jericho);
   startSequenceRuns();
   SettingsLog log;
   log.failOn = Qok::TcamIndexMgr::ConfigSettings::pivotPriorityAttrId;
   const auto config = sm_->indexMgrConfig();
   config->notifieeList()->subscriberAdd(&log);
   EXPECT_THROW(sm_->maybeStartVrfSelectionSms(), std::runtime_error);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());
   EXPECT_FALSE(sm_->ip6TunnelDipHwWriterSmWrapper());

   log.failOn = 0;
   sm_->maybeStartVrfSelectionSms();
   config->notifieeList()->subscriberRemove(&log);
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
   EXPECT_TRUE(sm_->ip6TunnelDipHwWriterSmWrapper());
}

// Runs `check` at the index manager's first setting, in the middle of a start.
struct DuringStart : Velto::Subscriber {
   std::function<void()> check;
   bool ran = false;
   void onAttribute(Velto::AttrId, const Velto::AttrKey&) override {
      if (!ran) {
         ran = true;
         check();
      }
   }
};

// A new watcher makes its start attempt before it watches its directory.
TEST_F(VrfSelection, ANewWatcherTriesTheStartBeforeItWatches) {
   build(jericho2);
   startSequenceRuns();
   const auto dir = Velto::make<ZelkTcam::TcamDbStatusDir>("slice0");
   dir->validIs(true);
   DuringStart during;
   during.check = [&] { EXPECT_EQ(dir->notifieeList()->subscribers(), 0u); };
   sm_->indexMgrConfig()->notifieeList()->subscriberAdd(&during);
   in_->tcamDbStatusDirBySlice->tcamDbStatusDirIs(dir);
   sm_->indexMgrConfig()->notifieeList()->subscriberRemove(&during);
   EXPECT_TRUE(during.ran);
   EXPECT_EQ(dir->notifieeList()->subscribers(), 1u);
}

// A collection that replaces another: its watchers are added or re-pointed
// first, so the start they release still finds the watcher of the slice the
// new collection lacks; that one goes after.
TEST_F(VrfSelection, ANewCollectionAddsItsWatchersBeforeItRemovesTheMissingOnes) {
   build(jericho2);
   startSequenceRuns();
   slice("gone", false);
   auto next = Velto::make<ZelkTcam::TcamDbStatusDirBySlice>("tcamDbStatusDirBySlice");
   auto added = Velto::make<ZelkTcam::TcamDbStatusDir>("added");
   added->validIs(true);
   next->tcamDbStatusDirIs(added);
   std::vector<std::string> watchers;
   DuringStart during;
   during.check = [&] {
      for (const char* name : {"gone", "added"}) {
         if (sm_->tcamDbStatusDir(name)) {
            watchers.emplace_back(name);
         }
      }
   };
   sm_->indexMgrConfig()->notifieeList()->subscriberAdd(&during);
   sm_->tcamDbStatusDirBySliceIs(next);
   sm_->indexMgrConfig()->notifieeList()->subscriberRemove(&during);
   // The new watcher makes its attempt while it is built, before it is filed.
   EXPECT_EQ(watchers, (std::vector<std::string>{"gone"}));
   EXPECT_TRUE(sm_->tcamDbStatusDir("added"));
   EXPECT_FALSE(sm_->tcamDbStatusDir("gone"));
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
}

// What a directory reports reaches the start only as its validity, and only
// through a watcher that is not marked for deletion and has an owner.
TEST_F(VrfSelection, OnlyAnUnmarkedWatcherWithAnOwnerPassesTheValidityOn) {
   build(jericho2);
   startSequenceRuns();
   const auto dir = slice("slice0", false);
   const auto watcher = sm_->tcamDbStatusDir("slice0");
   ASSERT_TRUE(watcher);
   const auto validity = ZelkTcam::TcamDbStatusDir::validAttrId;

   watcher->orvDoZombieReactors(true);
   dir->validIs(true);
   watcher->onAttribute(validity, {});
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());

   watcher->orvDoZombieReactors(false);
   dir->notify(ZelkTcam::TcamDbStatusDir::shareQualInfoAttrId);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());

   watcher->ownerIs(nullptr);
   dir->notify(validity);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());

   watcher->ownerIs(sm_.ptr());
   dir->notify(validity);
   EXPECT_TRUE(sm_->vrfSelectionSmsStarted());
}

} // namespace
