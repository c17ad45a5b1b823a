// The MDB objects of the start sequence: the two capability sets with the
// physical tables each asks for, and the local-status state machine that the
// real set follows.
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "fixtures/AgentSmInputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
using Ids = std::vector<ZelkMdb::PhysicalTableId>;

std::vector<std::string> linesAbout(const void* object) {
   return Journal::instance().linesAbout(object);
}

class MdbCapabilities : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }

   // An MDB status under a profile other than the default, so that the mock
   // set shows which profile it was generated for.
   static Velto::Ptr<Hardware::Zelk::MdbStatus> l3XlMdbStatus(AgentSmInputs& inputs) {
      auto status = Velto::make<Hardware::Zelk::MdbStatus>("mdbStatus");
      status->systemProfileIs(Hardware::Zelk::MdbSystemProfile::l3Xl);
      inputs.mdbStatus = status;
      return status;
   }

   // The chunk is not ready, so the start sequence builds none of the MDB
   // objects itself.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   Velto::Ptr<Hardware::Zelk::MdbStatus> mdbStatus_ = l3XlMdbStatus(inputs_);
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

TEST_F(MdbCapabilities, EachSetAsksForItsOwnTablesInOrder) {
   sm_->startMdbCapabilitiesMockSm();

   ASSERT_TRUE(sm_->mdbCapabilitiesMockConfig());
   ASSERT_TRUE(sm_->mdbCapabilitiesConfig());
   EXPECT_EQ(sm_->mdbCapabilitiesMockConfig()->registrations(),
             (Ids{0x3b, 0x3c, 0x3d, 0x44}));
   EXPECT_EQ(sm_->mdbCapabilitiesConfig()->registrations(),
             (Ids{0x40, 0x41, 0x42, 0x25}));
}

TEST_F(MdbCapabilities, RealSetFollowsTheLocalStatusMockSetTheSystemProfile) {
   sm_->startMdbCapabilitiesMockSm();

   const auto real = sm_->mdbCapabilitiesSm();
   ASSERT_TRUE(real);
   EXPECT_EQ(real->localStatus(), sm_->mdbLocalStatus());
   EXPECT_EQ(real->config(), sm_->mdbCapabilitiesConfig());
   EXPECT_EQ(real->status(), sm_->mdbCapabilitiesStatus());
   EXPECT_TRUE(real->hasNotificationActive());

   const auto mock = sm_->mdbCapabilitiesMockSm();
   ASSERT_TRUE(mock);
   ASSERT_TRUE(mock->localStatus());
   EXPECT_NE(mock->localStatus(), sm_->mdbLocalStatus());
   EXPECT_EQ(mock->localStatus()->systemProfile(),
             Hardware::Zelk::MdbSystemProfile::l3Xl);
   EXPECT_EQ(mock->localStatus()->fapType(), Hardware::Zelk::fapTypeJericho2_);
   EXPECT_EQ(mock->config(), sm_->mdbCapabilitiesMockConfig());
   EXPECT_EQ(mock->status(), sm_->mdbCapabilitiesMockStatus());
   EXPECT_TRUE(mock->hasNotificationActive());
   // The mock status is filled from the profile: the LEM is one of its tables.
   EXPECT_EQ(sm_->mdbCapabilitiesMockStatus()->capacity(ZelkMdb::lemPhysicalTableId),
             1024u * 1024u);

   const auto local = sm_->mdbLocalStatusSm();
   ASSERT_TRUE(local);
   EXPECT_EQ(local->status(), inputs_.zelkStatus);
   EXPECT_EQ(local->mdbStatus(), inputs_.mdbStatus);
   EXPECT_EQ(local->localStatus(), sm_->mdbLocalStatus());
   EXPECT_FALSE(local->statusHelper());
   EXPECT_EQ(
       linesAbout(Journal::id(local)),
       (std::vector<std::string>{
           "create ZelkMdb::MdbLocalStatusSm(status=Hardware::Zelk::Status, "
           "mdbStatus=Hardware::Zelk::MdbStatus, localStatus=ZelkMdb::MdbLocalStatus, "
           "statusHelper=null)",
           "ZelkMdb::MdbLocalStatusSm.hasNotificationActiveIs(true)"}));
}

TEST_F(MdbCapabilities, SecondStartRebuildsOnlyTheMockStateMachine) {
   sm_->startMdbCapabilitiesMockSm();
   const auto mockConfig = sm_->mdbCapabilitiesMockConfig();
   const auto mockStatus = sm_->mdbCapabilitiesMockStatus();
   const auto config = sm_->mdbCapabilitiesConfig();
   const auto status = sm_->mdbCapabilitiesStatus();
   const auto localStatus = sm_->mdbLocalStatus();
   const auto localStatusSm = sm_->mdbLocalStatusSm();
   const auto real = sm_->mdbCapabilitiesSm();
   const auto mock = sm_->mdbCapabilitiesMockSm();
   Journal::instance().clear();

   sm_->startMdbCapabilitiesMockSm();

   EXPECT_EQ(sm_->mdbCapabilitiesMockConfig(), mockConfig);
   EXPECT_EQ(sm_->mdbCapabilitiesMockStatus(), mockStatus);
   EXPECT_EQ(sm_->mdbCapabilitiesConfig(), config);
   EXPECT_EQ(sm_->mdbCapabilitiesStatus(), status);
   EXPECT_EQ(sm_->mdbLocalStatus(), localStatus);
   EXPECT_EQ(sm_->mdbLocalStatusSm(), localStatusSm);
   EXPECT_EQ(sm_->mdbCapabilitiesSm(), real);
   EXPECT_NE(sm_->mdbCapabilitiesMockSm(), mock);
   EXPECT_TRUE(sm_->mdbCapabilitiesMockSm()->hasNotificationActive());
   // The held local-status state machine is neither built nor switched again.
   EXPECT_EQ(Journal::instance().creations("ZelkMdb::MdbLocalStatusSm"), 0u);
   EXPECT_TRUE(linesAbout(Journal::id(localStatusSm)).empty());
   EXPECT_EQ(mockConfig->registrations(),
             (Ids{0x3b, 0x3c, 0x3d, 0x44, 0x3b, 0x3c, 0x3d, 0x44}));
   EXPECT_EQ(config->registrations(),
             (Ids{0x40, 0x41, 0x42, 0x25, 0x40, 0x41, 0x42, 0x25}));
}

TEST_F(MdbCapabilities, DeletersHandBackWhatTheSlotHeld) {
   EXPECT_FALSE(sm_->mdbLocalStatusSmDel());
   EXPECT_FALSE(sm_->mdbCapabilitiesMockSmDel());
   EXPECT_FALSE(sm_->mdbCapabilitiesMockConfigDel());

   sm_->startMdbCapabilitiesMockSm();
   const auto local = sm_->mdbLocalStatusSm();
   const auto status = sm_->mdbCapabilitiesStatus();

   EXPECT_EQ(sm_->mdbLocalStatusSmDel(), local);
   EXPECT_FALSE(sm_->mdbLocalStatusSm());
   EXPECT_FALSE(local->hasNotificationActive());
   EXPECT_EQ(sm_->mdbCapabilitiesStatusDel(), status);
   EXPECT_FALSE(sm_->mdbCapabilitiesStatus());
   EXPECT_TRUE(status->hasNotificationActive());
}

} // namespace
