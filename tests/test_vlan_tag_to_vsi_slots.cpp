// The slots of VLAN-tag-to-VSI mapping and VLAN domains whose keeping or
// replacing departs from "keep when every input is identical by identity",
// one table per rule.
#include "fixtures/AgentSmInputs.h"
#include "fixtures/NamedSlot.h"

#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/TcamProfile.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Fixtures::NamedSlot;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// The chunk is not ready: the start sequence and the pass fill none of these
// slots.
class VlanTagToVsiSlots : public ::testing::Test {
protected:
   // It is declared ahead of sm_, whose initializer calls it: members are initialized in
   // declaration order, so swapping the two would use inputs_ before its construction.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
};

// One row of a rebuild table: an edit to the inputs and whether the slot's object must be replaced
// because of it.
template <typename Inputs>
struct Change {
   const char* what;
   // Edits in place the copy it is handed, so the base stays as it was and no row builds on the
   // edit of another.
   std::function<void(Inputs&)> apply;
   // True expects a different object and one more creation in the journal; false expects the same
   // object and an unchanged count.
   bool rebuilds;
};

// Calls `create` with `base`, then with each change applied to it: the held
// object is kept, and its static creator not run again, exactly when the
// change rebuilds nothing.
template <typename Inputs, typename Create>
void expectRebuiltByChange(const char* type, const Inputs& base, Create create,
                           std::initializer_list<Change<Inputs>> changes) {
   for (const auto& c : changes) {
      SCOPED_TRACE(c.what);
      // The row before may have left an object built from changed inputs in the slot. This call
      // brings the slot back to the base, so rows can be added or reordered freely.
      const auto held = create(base);
      ASSERT_TRUE(held);
      EXPECT_EQ(create(base), held) << "the same inputs again";
      auto changed = base;
      c.apply(changed);
      // Read after both calls with the base, so whatever they created is already counted and the
      // difference below belongs to the changed call alone. With a count of 3 here, a rebuilding
      // row must end at 4 and a keeping row at 3.
      const auto made = Journal::instance().creations(type);
      const auto after = create(changed);
      EXPECT_EQ(after != held, c.rebuilds);
      // The pointer check above cannot see a creator that ran and had its result dropped; the
      // count can.
      EXPECT_EQ(Journal::instance().creations(type), made + (c.rebuilds ? 1 : 0));
   }
}

TEST_F(VlanTagToVsiSlots, TheResolverComparesItsFlagByValue) {
   const Zt::VlanTagToVsiMapperResolverSmInputs base{
       .untaggedIngressKeyForNativeVlanOnly = true,
       .vtagToVsiConfig = sm_->vtagToVsiConfigIs("vtagToVsiConfig"),
       .vtagToVsiActiveConfig = sm_->vtagToVsiActiveConfigIs("vtagToVsActiveConfig")};
   using In = Zt::VlanTagToVsiMapperResolverSmInputs;
   // The second row assigns true through another expression, so value and outcome match the base.
   // In the third row both configurations are set and share a type, so only which object is passed
   // tells the inputs apart.
   expectRebuiltByChange<In>(
       "Hardware::ZelkTunnel::VlanTagToVsiMapperResolverSm", base,
       [&](const In& in) { return sm_->vlanTagToVsiMapperResolverSmIs(in); },
       {{"the flag inverted",
         [](In& i) { i.untaggedIngressKeyForNativeVlanOnly = false; }, true},
        {"the same flag in another bool",
         [](In& i) { i.untaggedIngressKeyForNativeVlanOnly = !!1; }, false},
        {"the active configuration as the configured one",
         [](In& i) { i.vtagToVsiConfig = i.vtagToVsiActiveConfig; }, true}});
}

// All 55 inputs take part; the directory and the clock are compared with
// what the held mapper's reactors watch, so a mapper built without one
// matches only a null.
TEST_F(VlanTagToVsiSlots,
       TheMapperComparesEveryInputTheDirectoryAndClockThroughItsReactors) {
   using In = Zt::VlanTagToVsiMapperSmInputs;
   const char* type = "Hardware::ZelkTunnel::VlanTagToVsiMapperSm";
   // Inputs not named here keep their defaults. The two port data must be separate objects, or
   // swapping them below would change nothing.
   In base{.vtagToVsiActiveConfig = sm_->vtagToVsiActiveConfigIs("vtagToVsActiveConfig"),
           .intfInLifQosConfigDir = Velto::make<Orv::Dir>("intfinlifqosconfig"),
           .zelkStatus = inputs_.zelkStatus,
           .fapPortData = Velto::make<Hardware::Zelk::FapPortData>("fapPortData"),
           .changedFapPortData = Velto::make<Hardware::Zelk::FapPortData>("changed"),
           .clock = Velto::make<Orv::ManualClock>(),
           .internalLagClientStatus =
               Velto::make<Hardware::Zelk::InternalLagClientStatus>("lagSubIntfShaping")};
   const auto create = [&](const In& in) { return sm_->vlanTagToVsiMapperSmIs(in); };
   // The first and the 55th input are both changed, so a comparison that stops short at either end
   // fails a row. The swap leaves the same two objects present and catches a comparison that
   // ignores which is which.
   expectRebuiltByChange<In>(
       type, base, create,
       {{"another clock", [](In& i) { i.clock = Velto::make<Orv::ManualClock>(); }, true},
        {"another directory",
         [](In& i) {
            // The name equals the base directory's, so a comparison by name would keep the mapper
            // and fail this row.
            i.intfInLifQosConfigDir = Velto::make<Orv::Dir>("intfinlifqosconfig");
         },
         true},
        {"no clock", [](In& i) { i.clock = nullptr; }, true},
        {"the first input", [](In& i) { i.vtagToVsiActiveConfig = nullptr; }, true},
        {"the two port data swapped",
         [](In& i) { std::swap(i.fapPortData, i.changedFapPortData); }, true},
        {"the 55th input",
         [](In& i) {
            // Again the same name on a new object: identity has to decide.
            i.internalLagClientStatus =
                Velto::make<Hardware::Zelk::InternalLagClientStatus>("lagSubIntfShaping");
         },
         true}});

   // The last row left a mapper built from another input. The base mapper is put back before the
   // journal is cleared, so its creation is not among the entries counted below.
   const auto held = create(base);
   Journal::instance().clear();
   EXPECT_EQ(create(base), held);
   EXPECT_EQ(Journal::instance().size(), 0u) << "nothing is called on a kept mapper";

   auto unwatched = base;
   unwatched.clock = nullptr;
   unwatched.intfInLifQosConfigDir = nullptr;
   const auto bare = create(unwatched);
   // Both reactors must be absent for the next check to mean anything: it is the case where a null
   // input meets a missing reactor.
   ASSERT_FALSE(bare->clockReactor());
   ASSERT_FALSE(bare->intfInLifQosConfigDirReactor());
   EXPECT_EQ(create(unwatched), bare) << "no reactor counts as holding null";
   // Only the clock comes back while the directory stays null, so the replacement is due to the
   // clock alone. A missing reactor must therefore not be taken as a match for whatever is passed.
   auto clocked = unwatched;
   clocked.clock = base.clock;
   EXPECT_NE(create(clocked), bare);
}

// Every input is compared, the two port data through the held wrapper's
// accessors; the deleter only empties the slot.
TEST_F(VlanTagToVsiSlots, TheWrapperComparesItsPortDataThroughItsAccessors) {
   using In = Zt::VlanMappingWrapperInputs;
   const In base{.em = inputs_.em,
                 .zelkStatus = inputs_.zelkStatus,
                 .vlanMacLearningDisabledDir =
                     sm_->vlanMacLearningDisabledDirIs("ZelkTunnelDMLVlanDir"),
                 .fapPortData = Velto::make<Hardware::Zelk::FapPortData>("fapPortData"),
                 .changedFapPortData =
                     Velto::make<Hardware::Zelk::FapPortData>("changed"),
                 .localPortMapStatus = sm_->localPortMapStatusIs()};
   const auto create = [&](const In& in) { return sm_->vlanMappingWrapperIs(in); };
   // Each port data is changed on its own, so a comparison that reads one accessor for both inputs
   // fails a row.
   expectRebuiltByChange<In>(
       "Hardware::ZelkTunnel::VlanMappingWrapper", base, create,
       {{"only the changed port data",
         [](In& i) {
            // Named as in the base, so only the object's identity differs.
            i.changedFapPortData = Velto::make<Hardware::Zelk::FapPortData>("changed");
         },
         true},
        {"only the port data",
         [](In& i) { i.fapPortData = Velto::make<Hardware::Zelk::FapPortData>("fap"); },
         true},
        {"the last input", [](In& i) { i.localPortMapStatus = nullptr; }, true}});

   // Replaces the wrapper the last row built without a port map status. The pointer is kept
   // because the object is examined again after its slot is emptied.
   const auto held = create(base);
   // Checked before the deletion, so that the same check afterwards shows the deleter did not
   // switch the wrapper off.
   ASSERT_TRUE(held->hasNotificationActive());
   EXPECT_EQ(sm_->vlanMappingWrapperDel(), held);
   EXPECT_FALSE(sm_->vlanMappingWrapper());
   EXPECT_TRUE(held->hasNotificationActive());
   // Deleting from an empty slot is allowed and gives null.
   EXPECT_FALSE(sm_->vlanMappingWrapperDel());
}

// The named entities compare the held one's name as text.
TEST_F(VlanTagToVsiSlots, TheNamedEntitiesKeepUnderTheSameNameAndReplaceUnderAnother) {
   const NamedSlot slots[] = {
       ZELK_NAMED_SLOT(vtagToVsiConfig, Hardware::ZelkTunnel::VlanTagToVsiMapperConfig,
                       "vtagToVsiConfig"),
       ZELK_NAMED_SLOT(vtagToVsiActiveConfig,
                       Hardware::ZelkTunnel::VlanTagToVsiMapperConfig,
                       "vtagToVsActiveConfig"),
       ZELK_NAMED_SLOT(vlanDomainConfig, Hardware::ZelkTunnel::VlanDomainConfig,
                       "vlanDomainConfig"),
       ZELK_NAMED_SLOT(vlanMacLearningDisabledDir,
                       Hardware::Zelk::VlanMacLearningDisabledDir,
                       "ZelkTunnelDMLVlanDir"),
   };
   for (const auto& s : slots) {
      SCOPED_TRACE(s.slot);
      Fixtures::expectKeptByNameReplacedByAnother(*sm_, s);
   }
   // Both slots hold the same type, so the type cannot show a mix-up between them; comparing the
   // objects does.
   EXPECT_NE(sm_->vtagToVsiConfig(), sm_->vtagToVsiActiveConfig())
       << "the two mapper configurations are slots of their own";
}

// The reference slots that only the ring and shadow set-up fills: the
// deleter hands back what it held, switched on still, then null.
TEST(VlanTagToVsiReferenceSlots, DeletersEmptyTheSlotThenReturnNull) {
   // The accessors take the agent as an argument, so the table can be written before an agent
   // exists. Each converts its result to the common entity pointer, which lets slots of different
   // types share one signature.
   struct Slot {
      const char* slot;
      std::function<Velto::Ptr<Orv::Entity>(AgentSm&)> held;
      std::function<Velto::Ptr<Orv::Entity>(AgentSm&)> del;
   };
   const Slot slots[] = {
       {"vlanTagToVsiCmdRingConfig",
        [](AgentSm& sm) {
           return Velto::Ptr<Orv::Entity>(sm.vlanTagToVsiCmdRingConfig());
        },
        [](AgentSm& sm) {
           return Velto::Ptr<Orv::Entity>(sm.vlanTagToVsiCmdRingConfigDel());
        }},
       {"vlanTagToVsiCmdRingStatus",
        [](AgentSm& sm) {
           return Velto::Ptr<Orv::Entity>(sm.vlanTagToVsiCmdRingStatus());
        },
        [](AgentSm& sm) {
           return Velto::Ptr<Orv::Entity>(sm.vlanTagToVsiCmdRingStatusDel());
        }},
       {"pmToVdStatus",
        [](AgentSm& sm) { return Velto::Ptr<Orv::Entity>(sm.pmToVdStatus()); },
        [](AgentSm& sm) { return Velto::Ptr<Orv::Entity>(sm.pmToVdStatusDel()); }},
   };
   // Built with the default options instead of the fixture's, under which these slots stay empty;
   // hence a plain TEST.
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   // All rows share one agent, and each empties only its own slot. The next row's assertion that
   // its slot is filled thus also shows that the deletion before it did not reach further.
   for (const auto& s : slots) {
      SCOPED_TRACE(s.slot);
      const auto held = s.held(*sm);
      // Without this stop, an empty slot would pass the next comparison as null against null, and
      // the later call through held would dereference null.
      ASSERT_TRUE(held) << "the start sequence filled it";
      EXPECT_EQ(s.del(*sm), held);
      EXPECT_FALSE(s.held(*sm));
      EXPECT_TRUE(held->hasNotificationActive());
      EXPECT_FALSE(s.del(*sm));
   }
}

} // namespace
