// AgentSm's attributes as the reflection sees them: identifiers in
// declaration order, kinds, the alias of the download ring, the initial
// values and the members the agent object compares its inputs by.
#include "fixtures/AgentSmInputs.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;

// The accessor, creator and deleter names of the conventions, with their types.
static_assert(
    std::is_same_v<decltype(&AgentSm::orvip6TunnelDipHwWriterSmWrapperConst),
                   Velto::Ptr<const Hardware::ZelkTunnel::Ip6TunnelDipHwWriterSmWrapper> (
                       AgentSm::*)() const>);
// Checked through a call expression, so only the result type is pinned and the argument merely has
// to be accepted. The checks that take a member's address are stricter: they fix parameters and
// constness too.
static_assert(std::is_same_v<
              decltype(std::declval<AgentSm&>().vxlanVtepTypeSmIs(
                  std::declval<const Hardware::ZelkTunnel::VxlanVtepTypeSmInputs&>())),
              Velto::Ptr<Hardware::ZelkTunnel::VxlanVtepTypeSm>>);
static_assert(
    std::is_same_v<decltype(&AgentSm::vxlanVtepTypeSmDel),
                   Velto::Ptr<Hardware::ZelkTunnel::VxlanVtepTypeSm> (AgentSm::*)()>);
static_assert(std::is_same_v<decltype(&AgentSm::scsdIs),
                             Velto::Ptr<Hardware::ZelkTunnel::ZelkTunnelCommonSmData> (
                                 AgentSm::*)(const Velto::String&)>);
// Reading through a const machine gives a pointer to a const agent, so holders of a const AgentSm
// cannot change the agent this way.
static_assert(std::is_same_v<decltype(std::declval<const AgentSm&>().agentBase()),
                             const Hardware::ZelkTunnel::ZelkTunnelAgent*>);
// The accessor must return a reference; returning the string by value would fail to compile here.
static_assert(std::is_same_v<decltype(std::declval<const AgentSm&>().dmaMemName()),
                             const Velto::String&>);
static_assert(std::is_same_v<decltype(std::declval<const AgentSm&>().startupMode()),
                             Agent::StartupMode>);
static_assert(
    std::is_same_v<decltype(std::declval<AgentSm&>().nofRestartsInc(1)), std::uint64_t>);
// Identifiers start at 130, so with 418 attributes the last is 130 + 418 - 1 = 547. Adding or
// removing an attribute changes the count and shifts the identifiers declared after it, so the
// tables and literal numbers below must move with it.
static_assert(AgentSm::orvAttrFirst == 130 && AgentSm::orvAttrCount == 418);

// Turns a name into its identifier. An unknown name records a failure and returns 0, which lies
// outside the range, so passing it on to orvAttr throws instead of reading some other attribute.
// The fatal assertions cannot be used here because the function returns a value.
Orv::AttrId idOf(const char* name) {
   const auto* r = AgentSm::orvAttrNamed(name);
   EXPECT_NE(r, nullptr) << name;
   return r ? r->id : 0;
}

TEST(AgentSmCatalogue, IdentifiersFollowDeclarationOrder) {
   // The inputs and the two members among them, and the first and last
   // attribute of every group of the catalogue.
   const std::pair<Orv::AttrId, const char*> spots[] = {
       {130, "agentBase"},
       {153, "tcamCopStatus"},
       {157, "nofRestarts"},
       {182, "portVlanLocalOutLifStatus"},
       {183, "tcamDbStatusDirBySlice"},
       {191, "handleRoutesInExactMatch"},
       {192, "copTcamDbStatusSm"},
       {211, "decapGroup"},
       {212, "tunnelIntfStatusDir"},
       {226, "splitVrfUrpfSm"},
       {227, "capacitySm"},
       {235, "outAcFeaturesWrapper"},
       {236, "vxlanCmdRingConfig"},
       {249, "vtCmdRingStatus"},
       {250, "scsd"},
       {276, "intfLifProfileMap"},
       {277, "ivecSm"},
       {299, "intfVlanIdTable"},
       {300, "intfEncapSm"},
       {322, "switchVirtualInterfaceSm"},
       {323, "ixoMplsIpLookupBackupWrapper"},
       {359, "eSemTracker"},
       {360, "hwShadow"},
       {386, "semShadowAudit"},
       {387, "lifAppConfigDir"},
       {416, "mdbTableManager"},
       {417, "mdbCapabilitiesMockConfig"},
       {438, "lemTableSm"},
       {439, "tapAggFapmask"},
       {466, "pimBidirSm"},
       {467, "doInitInterruptData"},
       {468, "interruptData"},
       {469, "interruptQuietPeriod"},
       {474, "cmdBatchesEnqAndInc"},
       {475, "sysDefaultVtSm"},
       {502, "tapAggToolVlanMembershipSm"},
       {503, "handleTapAggCliConfig"},
       {537, "inLifIntfCfgLagExp"},
       {538, "doInitInLifFeatureSms"},
       {546, "initialized"},
       {547, "handleInitialized"},
   };
   // Looks each entry up in both directions, by identifier and by name. The name is wrapped in a
   // string so that the text is compared, not a pointer.
   for (const auto& [id, name] : spots) {
      EXPECT_EQ(AgentSm::orvAttr(id).name, std::string(name)) << id;
      EXPECT_EQ(idOf(name), id) << name;
   }
   // 129 and 548 are the neighbours just outside the range 130 to 547, so an off-by-one in either
   // bound shows up here.
   for (Orv::AttrId bad : {0u, 129u, 548u}) {
      EXPECT_THROW(AgentSm::orvAttr(bad), Orv::RangeException) << bad;
   }
}

// The checked counts cover the whole range: 51 + 281 + 57 + 1 + 5 + 22 + 1 = 418. A new attribute
// therefore has to be added to its kind here as well as to the total.
TEST(AgentSmCatalogue, KindsAddUpToTheClass) {
   std::map<Orv::AttrKind, int> kinds;
   for (Orv::AttrId id = 130; id <= 547; ++id) {
      ++kinds[AgentSm::orvAttr(id).kind];
   }
   EXPECT_EQ(kinds[Orv::AttrKind::input], 51);
   // State machines are 113 of the 281 created members, which leaves 168 for objects, entities and
   // named entities together.
   EXPECT_EQ(kinds[Orv::AttrKind::sm], 113);
   EXPECT_EQ(kinds[Orv::AttrKind::sm] + kinds[Orv::AttrKind::object] +
                 kinds[Orv::AttrKind::entity] + kinds[Orv::AttrKind::namedEntity],
             281);
   EXPECT_EQ(kinds[Orv::AttrKind::ref], 57);
   EXPECT_EQ(kinds[Orv::AttrKind::map], 1);
   EXPECT_EQ(kinds[Orv::AttrKind::value], 5);
   EXPECT_EQ(kinds[Orv::AttrKind::op], 22);
   EXPECT_EQ(kinds[Orv::AttrKind::alias], 1);
   // A name does not settle the kind. Two of these names end in Sm, yet one is a state machine and
   // the other a reference.
   EXPECT_EQ(AgentSm::orvAttr(idOf("restartSm")).kind, Orv::AttrKind::sm);
   EXPECT_EQ(AgentSm::orvAttr(idOf("vplsSmWrapper")).kind, Orv::AttrKind::object);
   EXPECT_EQ(AgentSm::orvAttr(idOf("mdbHwInitializerSm")).kind, Orv::AttrKind::ref);
}

class AgentSmBuilt : public ::testing::Test {
protected:
   // The chunk is not ready, so nothing beyond the start gate runs.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   // This initialiser uses inputs_, so inputs_ has to stay declared above it. The machine is also
   // destroyed first, while its inputs still exist.
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

// With the chunk not ready the machine is built and has notifications on, but initialized() stays
// false and the created members are still empty.
TEST_F(AgentSmBuilt, ValuesStartAtTheirInitialValues) {
   EXPECT_EQ(sm_->nofRestarts(), 0u);
   EXPECT_FALSE(sm_->vrfSelectionSmsStarted());
   EXPECT_EQ(sm_->encodedEntryPrefixLen(), 0u);
   EXPECT_EQ(sm_->interruptQuietPeriod(), 900.0);
   EXPECT_FALSE(sm_->initialized());
   // 469 is the identifier of interruptQuietPeriod. The typed get throws if the reflection returns
   // the value as anything but a double, so this checks the type along with the number.
   EXPECT_EQ(std::get<double>(sm_->orvAttrRead(469)), 900.0);
   EXPECT_FALSE(sm_->vxlanVtepTypeSm());
   EXPECT_FALSE(sm_->tcamCopStatus());
   EXPECT_EQ(sm_->tcamDbStatusDirs(), 0u);
   EXPECT_TRUE(sm_->hasNotificationActive());
}

// Reads inputs through their accessors and through the reflection, which must agree. The agent
// pointer is null because this fixture builds the machine without an agent.
TEST_F(AgentSmBuilt, InputsReadBackAsGiven) {
   EXPECT_EQ(sm_->agentBase(), nullptr);
   EXPECT_EQ(sm_->mirvaneChunk(), inputs_.mirvaneChunk);
   EXPECT_EQ(sm_->zelkStatus(), inputs_.zelkStatus);
   EXPECT_EQ(sm_->dmaMemName(), "ZelkTunnelCmdRing");
   EXPECT_EQ(sm_->startupMode(), Agent::StartupMode::hitful);
   EXPECT_EQ(sm_->pmfInfo(), inputs_.pmfInfo);
   EXPECT_EQ(sm_->portVlanLocalOutLifStatus(), inputs_.portVlanLocalOutLifStatus);
   EXPECT_EQ(Orv::attrObject(sm_->orvAttrRead(idOf("remStatus"))),
             inputs_.remStatus.ptr());
   EXPECT_EQ(std::get<Velto::String>(sm_->orvAttrRead(133)), "ZelkTunnelCmdRing");
   // The reflection returns an enumeration as a 64-bit integer, so the expected value is converted
   // before the comparison.
   EXPECT_EQ(std::get<std::int64_t>(sm_->orvAttrRead(172)),
             static_cast<std::int64_t>(Agent::StartupMode::hitful));
}

// The alias has an identifier of its own but no storage. Creating, reading and deleting through it
// all act on the slot of vxlanCmdRingConfig.
TEST_F(AgentSmBuilt, DownloadRingIsTheVxlanRing) {
   const Orv::AttrId download = idOf("downloadCmdRingConfig");
   EXPECT_EQ(download, 246u);
   EXPECT_EQ(AgentSm::orvAttr(download).kind, Orv::AttrKind::alias);
   // Nothing has been created yet, and reading through the alias gives null without creating the
   // ring as a side effect.
   EXPECT_EQ(Orv::attrObject(sm_->orvAttrRead(download)), nullptr);

   const auto made = sm_->orvAttrCreate(download);
   ASSERT_TRUE(sm_->vxlanCmdRingConfig());
   EXPECT_EQ(Orv::attrObject(made), sm_->vxlanCmdRingConfig().ptr());
   EXPECT_EQ(sm_->downloadCmdRingConfig(), sm_->vxlanCmdRingConfig());
   EXPECT_EQ(Orv::attrObject(sm_->orvAttrRead(download)),
             sm_->vxlanCmdRingConfig().ptr());
   // Creating the configuration through the alias must not bring the ring's status into being as
   // well.
   EXPECT_FALSE(sm_->vxlanCmdRingStatus());

   // Deleting through the alias returns the same object that was created and empties the shared
   // slot, so both accessors read null afterwards.
   const auto gone = sm_->orvAttrDel(download);
   EXPECT_EQ(Orv::attrObject(gone), Orv::attrObject(made));
   EXPECT_FALSE(sm_->vxlanCmdRingConfig());
   EXPECT_FALSE(sm_->downloadCmdRingConfig());
}

} // namespace
