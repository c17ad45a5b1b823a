// AgentSm's LIF index maps, TCAM index-manager entities, out-AC slots, LIF
// profile maps and TCAM-sharing entities: a creator keeps the object it holds
// under the same name and builds a new one under another, a replaced object
// only loses the slot's reference, and a deleter hands the object back
// without switching it off.
#include "Siblings/Journal.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/NamedSlot.h"
#include "generated/Lif.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;

using Fixtures::NamedSlot;

// Each row ties an AgentSm slot to the type it holds and the name its creator is given. Each test
// in the fixture loops over the whole table, so a new row is put through all the checks at once.
// Several rows share a type, for example the three LifIndexToEntry ones, so the type alone does
// not tell which slot an object belongs in.
const NamedSlot lifSlots[] = {
    ZELK_NAMED_SLOT(startupLifIndexToEntry, Hardware::ZelkTunnel::LifIndexToEntry,
                    "ZelkTunnelLifIndexToEntryRestart"),
    ZELK_NAMED_SLOT(lifIndexToEntry, Hardware::ZelkTunnel::LifIndexToEntry,
                    "ZelkTunnelLifIndexToEntry"),
    ZELK_NAMED_SLOT(wellKnownLifIndexToEntry, Hardware::ZelkTunnel::LifIndexToEntry,
                    "ZelkTunnelWellKnownLifIndexToEntry"),
    ZELK_NAMED_SLOT(indexMgrConfig, Qok::TcamIndexMgr::Config, ""),
    ZELK_NAMED_SLOT(indexMgrStatus, Qok::TcamIndexMgr::Status, ""),
    ZELK_NAMED_SLOT(indexMgrTcam, Qok::TcamIndexMgr::Tcam, ""),
    ZELK_NAMED_SLOT(outAcReservedConfig, Hardware::ZelkTunnel::OutAcReservedConfig,
                    "outAcReservedConfig"),
    ZELK_NAMED_SLOT(startupOutAcStatus, Hardware::ZelkTunnel::OutAcStatus,
                    "startupOutAcStatus"),
    ZELK_NAMED_SLOT(outAcStatus, Hardware::ZelkTunnel::OutAcStatus, "outAcStatus"),
    ZELK_NAMED_SLOT(lifProfileOrientationStatus,
                    Hardware::ZelkTunnel::LifProfileOrientationStatus, "status"),
    ZELK_NAMED_SLOT(intfToLifProfileOrientationKeyMap,
                    Hardware::ZelkTunnel::IntfToLifProfileOrientationKeyMap,
                    "intfToLifProfileOrientationKeyMap"),
    ZELK_NAMED_SLOT(intfLifProfileMap, Hardware::ZelkTunnel::IntfLifProfileMap,
                    "intfLifProfileMap"),
    ZELK_NAMED_SLOT(tunnelToPolicyConfig, Hardware::ZelkTunnel::TunnelPolicyMapperConfig,
                    "tunnelToPolicyConfig"),
    ZELK_NAMED_SLOT(tcamSharingConfigSemOut, Hardware::ZelkTunnel::TcamSharingConfig,
                    "TcamSharingConfigSemCodefOutput"),
    ZELK_NAMED_SLOT(tcamSharingConfigTagInLifOut, Hardware::ZelkTunnel::TcamSharingConfig,
                    "TcamSharingConfigTagInLifCodefOutput"),
    ZELK_NAMED_SLOT(tcamSharingConfigTunnelInLifOut,
                    Hardware::ZelkTunnel::TcamSharingConfig,
                    "TcamSharingConfigTunnelInLifCodefOutput"),
    ZELK_NAMED_SLOT(tcamSharingConfigMerged, Hardware::ZelkTunnel::TcamSharingConfig,
                    "TcamSharingConfigMerged"),
    ZELK_NAMED_SLOT(tcamSharingStatusMerged, Hardware::ZelkTunnel::TcamSharingStatus,
                    "TcamSharingStatusMerged"),
    ZELK_NAMED_SLOT(tcamSharingSemCommon, Hardware::ZelkTunnel::TcamSharingSemCommon,
                    "TcamSharingSemCommon"),
    ZELK_NAMED_SLOT(tcamSharingInLifCommon, Hardware::ZelkTunnel::TcamSharingInLifCommon,
                    "TcamSharingInLifCommon"),
    ZELK_NAMED_SLOT(subIntfDot1qEncapChange,
                    Hardware::ZelkTunnel::SubIntfDot1qEncapChange,
                    "subIntfDot1qEncapChange"),
};

std::vector<std::string> linesAbout(const void* object) {
   return Journal::instance().linesAbout(object);
}

// GoogleTest builds a new fixture for each test, so each one begins with its own agent and with
// these slots empty.
class LifSlots : public ::testing::Test {
protected:
   // Runs after the members are constructed, so whatever building the agent put in the journal is
   // dropped before the test body starts.
   void SetUp() override { Journal::instance().clear(); }

   // The chunk is not ready: the start sequence fills none of these slots.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   // Must stay declared after inputs_: its initializer calls into inputs_, and reverse destruction
   // lets go of this reference while the inputs still exist.
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

TEST_F(LifSlots, CreatorBuildsFromTheNameAndSwitchesTheObjectOn) {
   for (const auto& s : lifSlots) {
      SCOPED_TRACE(s.slot);
      Journal::instance().clear();
      ASSERT_FALSE(s.held(*sm_));
      // Taken per row because objects from earlier rows stay in their slots while the loop runs.
      // The check below therefore expects one more than before, not a fixed count of 1.
      const long live = s.tracker->live.load();
      const auto made = s.create(*sm_, s.givenName);
      ASSERT_TRUE(made);
      EXPECT_EQ(made->name(), s.givenName);
      EXPECT_EQ(s.held(*sm_), made);
      EXPECT_EQ(s.tracker->live.load(), live + 1);
      // Compares the full list, so order and number both matter: creation first, then one
      // switch-on. For outAcStatus the first line ends in (name="outAcStatus"). A repeated switch
      // or a switch-off would fail here.
      EXPECT_EQ(linesAbout(Journal::id(made)),
                (std::vector<std::string>{
                    std::string("create ") + s.type + "(name=\"" + s.givenName + "\")",
                    std::string(s.type) + ".hasNotificationActiveIs(true)"}));
   }
}

TEST_F(LifSlots, SameNameKeepsTheObjectAnotherReplacesItWithoutSwitchingItOff) {
   for (const auto& s : lifSlots) {
      SCOPED_TRACE(s.slot);
      // The checks sit in a shared helper, so the trace above is what ties a failure to its slot.
      Fixtures::expectKeptByNameReplacedByAnother(*sm_, s);
   }
}

TEST_F(LifSlots, DeleterHandsTheObjectBackOrNullAndSwitchesNothing) {
   for (const auto& s : lifSlots) {
      SCOPED_TRACE(s.slot);
      EXPECT_FALSE(s.del(*sm_));
      const auto made = s.create(*sm_, s.givenName);
      // Drops the creation and switch-on lines, so that the size check below counts only what the
      // deleter causes.
      Journal::instance().clear();
      const auto gone = s.del(*sm_);
      EXPECT_EQ(gone, made);
      EXPECT_FALSE(s.held(*sm_));
      EXPECT_TRUE(gone->hasNotificationActive());
      // The local references keep the object alive after the slot lets go, so no destruction is
      // recorded either and the journal must stay empty.
      EXPECT_EQ(Journal::instance().size(), 0u);
      // A slot that has been emptied answers like one that was never filled: with null.
      EXPECT_FALSE(s.del(*sm_));
   }
}

TEST_F(LifSlots, LiveAndRestartObjectsStandApart) {
   for (const auto& s : lifSlots) {
      s.create(*sm_, s.givenName);
   }
   // These three slots share one type, so a mix-up between them would still compile; only
   // comparing the objects reveals it.
   EXPECT_NE(sm_->startupLifIndexToEntry(), sm_->lifIndexToEntry());
   EXPECT_NE(sm_->startupLifIndexToEntry(), sm_->wellKnownLifIndexToEntry());
   EXPECT_NE(sm_->lifIndexToEntry(), sm_->wellKnownLifIndexToEntry());
   EXPECT_NE(sm_->startupOutAcStatus(), sm_->outAcStatus());

   // Emptying the restart objects leaves the live ones in place.
   const auto live = sm_->outAcStatus();
   sm_->startupOutAcStatusDel();
   sm_->startupLifIndexToEntryDel();
   EXPECT_EQ(sm_->outAcStatus(), live);
   EXPECT_TRUE(sm_->lifIndexToEntry());
}

TEST_F(LifSlots, ReflectedCreatorTakesTheNameAndReflectedDeleterHandsTheObjectBack) {
   for (const auto& s : lifSlots) {
      SCOPED_TRACE(s.slot);
      const auto* rec = AgentSm::orvAttrNamed(s.slot);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->kind, Orv::AttrKind::namedEntity);
      // Only the name is passed and the object is left null, so the creator has to build the
      // object itself.
      const auto made = sm_->orvAttrCreate(
          rec->id, Orv::AttrArg{.name = s.givenName, .object = nullptr});
      ASSERT_TRUE(s.held(*sm_));
      EXPECT_EQ(Orv::attrObject(made), s.held(*sm_).ptr());
      EXPECT_EQ(s.held(*sm_)->name(), s.givenName);

      // This extra reference keeps the object alive once the slot is empty, so its address and its
      // switched-on state can still be checked.
      const auto kept = s.held(*sm_);
      const auto gone = sm_->orvAttrDel(rec->id);
      EXPECT_EQ(Orv::attrObject(gone), kept.ptr());
      EXPECT_FALSE(s.held(*sm_));
      EXPECT_TRUE(kept->hasNotificationActive());
   }
}

} // namespace
