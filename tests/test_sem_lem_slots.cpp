// AgentSm's SEM and LEM slots: the entities and the SEM shadow are kept under
// the same name and replaced under another, the LEM table status also by the
// LEM table it was built from, the SEM table state machines by all nine
// inputs; the state machines are switched off by their deleters and nothing
// else is; the mapper answers the ISEM table of an entry type.
#include "HardwareZelk/SemTableType.h"
#include "HardwareZelk/Status.h"
#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Sem.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/NamedSlot.h"
#include "generated/Mdb.gen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Fixtures::NamedSlot;
using Hardware::ZelkTunnel::AgentSm;
using Hardware::ZelkTunnel::ISemEntryType;
using Hardware::ZelkTunnel::SemTableSm;
using Hardware::ZelkTunnel::SemTableSmInputs;
using Hardware::ZelkTunnel::SemTableType;
using Siblings::Journal;

namespace Zt = Hardware::ZelkTunnel;

// Slots whose creator takes nothing but a name, so one loop can run the same steps on each. The
// LEM table status is not among them because its creator also takes a LEM table. The string in a
// row is the name the tests create the object with.
const NamedSlot nameOnlySlots[] = {
    ZELK_NAMED_SLOT(vtEsemTableConfig, Hardware::ZelkTunnel::SemTableConfig,
                    "vtEsemTableConfig"),
    ZELK_NAMED_SLOT(greIsemAMergeConfig, Hardware::ZelkTunnel::GreIsemMergeConfig,
                    "greIsemAMergeConfig"),
    ZELK_NAMED_SLOT(greIsemBMergeConfig, Hardware::ZelkTunnel::GreIsemMergeConfig,
                    "greIsemBMergeConfig"),
    ZELK_NAMED_SLOT(greIsemAMergeStatus, Hardware::ZelkTunnel::GreIsemMergeStatus,
                    "greIsemAMergeStatus"),
    ZELK_NAMED_SLOT(greIsemBMergeStatus, Hardware::ZelkTunnel::GreIsemMergeStatus,
                    "greIsemBMergeStatus"),
    ZELK_NAMED_SLOT(glemConfig, Hardware::ZelkTunnel::GlemConfig, "glemConfig"),
    ZELK_NAMED_SLOT(glemStatus, Hardware::ZelkTunnel::GlemStatus, "glemStatus"),
    ZELK_NAMED_SLOT(iSemATableConfig, Hardware::ZelkTunnel::SemTableConfig,
                    "iSemATableConfig"),
    ZELK_NAMED_SLOT(iSemATableStatus, Hardware::ZelkTunnel::SemTableStatus,
                    "iSemATableStatus"),
    ZELK_NAMED_SLOT(iSemBTableConfig, Hardware::ZelkTunnel::SemTableConfig,
                    "iSemBTableConfig"),
    ZELK_NAMED_SLOT(iSemBTableStatus, Hardware::ZelkTunnel::SemTableStatus,
                    "iSemBTableStatus"),
    ZELK_NAMED_SLOT(eSemTableConfig, Hardware::ZelkTunnel::SemTableConfig,
                    "eSemTableConfig"),
    ZELK_NAMED_SLOT(eSemTableStatus, Hardware::ZelkTunnel::SemTableStatus,
                    "eSemTableStatus"),
    ZELK_NAMED_SLOT(lemTableConfig, Hardware::ZelkTunnel::LemTableConfig,
                    "lemTableConfig"),
};

// One SEM table state-machine slot, reached through its typed members.
struct SemSmSlot {
   // Used only to label failures; the slot itself is reached through the three functions below.
   const char* slot;
   SemTableType type;
   // Returns the machine already in the slot when the inputs match those it was built from,
   // otherwise builds and stores a new one.
   std::function<Velto::Ptr<SemTableSm>(AgentSm&, const SemTableSmInputs&)> create;
   // Reads the slot without filling it, so null means that it is empty.
   std::function<Velto::Ptr<SemTableSm>(AgentSm&)> held;
   // Empties the slot and returns what it held, null if there was nothing.
   std::function<Velto::Ptr<SemTableSm>(AgentSm&)> del;
};

// The three lambdas of a row must address the same slot, since the tests create through one, look
// through the second and clean up through the third. A mixed-up row would leave a machine behind
// for the next pass.
const SemSmSlot semSmSlots[] = {
    {"iSemATableSm", SemTableType::iSemA,
     [](AgentSm& s, const SemTableSmInputs& in) { return s.iSemATableSmIs(in); },
     [](AgentSm& s) { return s.iSemATableSm(); },
     [](AgentSm& s) { return s.iSemATableSmDel(); }},
    {"iSemBTableSm", SemTableType::iSemB,
     [](AgentSm& s, const SemTableSmInputs& in) { return s.iSemBTableSmIs(in); },
     [](AgentSm& s) { return s.iSemBTableSm(); },
     [](AgentSm& s) { return s.iSemBTableSmDel(); }},
    {"eSemTableSm", SemTableType::eSem,
     [](AgentSm& s, const SemTableSmInputs& in) { return s.eSemTableSmIs(in); },
     [](AgentSm& s) { return s.eSemTableSm(); },
     [](AgentSm& s) { return s.eSemTableSmDel(); }},
};

// Picks out the journal lines of one object by its identity, which is needed where two machines of
// the same type are alive at once and their lines would otherwise look alike.
std::vector<std::string> linesAbout(const void* object) {
   return Journal::instance().linesAbout(object);
}

class SemLemSlots : public ::testing::Test {
protected:
   // Runs after the fixture's members are built, so whatever creating the AgentSm wrote to the
   // journal is gone before the test body starts.
   void SetUp() override { Journal::instance().clear(); }

   // The nine inputs of a SEM table state machine of `type`, as the creation
   // pass hands them in, from the slots they are taken from.
   SemTableSmInputs semInputs(SemTableType type) {
      // The creators keep an object under its name, so calling this twice on the same AgentSm
      // gives the same pointers and therefore equal inputs. The ISEM A config and status are
      // passed for every type; only semTableType tells the machines apart. The call fills slots of
      // sm_ as a side effect, so a test that counts journal entries clears the journal after the
      // first call.
      return {.semTableConfig = sm_->iSemATableConfigIs("iSemATableConfig"),
              .semTableStatus = sm_->iSemATableStatusIs("iSemATableStatus"),
              .cmdRingConfig = sm_->vtCmdRingConfigIs("vlanTransConfig"),
              .cmdRingStatus = sm_->vtCmdRingStatusIs("vlanTransStatus"),
              .semShadow = sm_->semShadowIs("SemShadow"),
              .zelkStatus = inputs_.zelkStatus,
              .clock = clock_,
              .semTableType = type,
              .semTracker = tracker_};
   }

   // A LEM table, through the reflected creator: its inputs do not matter
   // here, only which table it is.
   Velto::Ptr<const Zt::LemTable> newLemTable() {
      // The slot is filled by attribute id and emptied at once, so the caller owns the table and
      // the next call has to create another. Callers that need two different tables keep the first
      // one alive, so that the second cannot land at its address.
      const auto* rec = AgentSm::orvAttrNamed("lemShadow");
      sm_->orvAttrCreate(rec->id, Orv::AttrArg{});
      return sm_->lemShadowDel();
   }

   // The chunk is not ready: the start sequence fills none of these slots.
   AgentSmInputs inputs_{InputOptions{.chunkReady = false}};
   // Built from inputs_, so it has to be declared after it: members are initialised in the order
   // of their declaration.
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
   // Clock and tracker are kept in the fixture rather than made in semInputs, because a new object
   // on each call would make the inputs differ and every creator call would rebuild.
   Velto::Ptr<Orv::ManualClock> clock_ = Velto::make<Orv::ManualClock>();
   Velto::Ptr<Zt::Gen3SemTracker> tracker_ =
       Velto::make<Zt::Gen3SemTracker>(Zt::Gen3SemTrackerInputs{});
};

TEST_F(SemLemSlots, NameOnlyCreatorKeepsUnderTheSameNameAndReplacesUnderAnother) {
   for (const auto& s : nameOnlySlots) {
      SCOPED_TRACE(s.slot);
      // Drops the entries of the previous slot, so that the first two entries read below belong to
      // this slot's first object.
      Journal::instance().clear();
      Fixtures::expectKeptByNameReplacedByAnother(*sm_, s);
      // Built with the name and switched on before anything else.
      const auto& first = Journal::instance().entries();
      // A lower bound, because the helper also has a second object created under another name, and
      // that one adds entries of its own.
      ASSERT_GE(first.size(), 2u);
      EXPECT_EQ(first[0].text(),
                std::string("create ") + s.type + "(name=\"" + s.givenName + "\")");
      EXPECT_EQ(first[1].text(), std::string(s.type) + ".hasNotificationActiveIs(true)");
   }
}

TEST_F(SemLemSlots, SemShadowIsKeptByNameAndItsDeleterSwitchesNothing) {
   // Deleting from an empty slot is allowed and answers null.
   EXPECT_FALSE(sm_->semShadowDel());
   const auto shadow = sm_->semShadowIs("SemShadow");
   ASSERT_TRUE(shadow);
   EXPECT_EQ(shadow->name(), "SemShadow");
   EXPECT_TRUE(shadow->hasNotificationActive());
   EXPECT_EQ(sm_->semShadowIs("SemShadow"), shadow);

   const auto other = sm_->semShadowIs("other");
   EXPECT_NE(other, shadow);
   // Replacing the shadow only drops the slot's reference; the former one stays switched on as
   // long as someone holds it.
   EXPECT_TRUE(shadow->hasNotificationActive());

   Journal::instance().clear();
   // The deleter hands back the shadow now in the slot, the one named "other", and not the first
   // one.
   EXPECT_EQ(sm_->semShadowDel(), other);
   EXPECT_FALSE(sm_->semShadow());
   EXPECT_TRUE(other->hasNotificationActive());
   EXPECT_EQ(Journal::instance().size(), 0u);
   EXPECT_FALSE(sm_->semShadowDel());
}

TEST_F(SemLemSlots, SemTableSmIsKeptWithTheSameNineInputsAndRebuiltWhenOneDiffers) {
   struct Change {
      const char* what;
      std::function<void(SemTableSmInputs&)> apply;
   };
   // Each change touches one input and leaves the other eight alone, so a rebuild can only come
   // from that input. The table type is switched to one that differs from the row's own: eSem
   // becomes iSemA, the other two become eSem. Leaving the tracker out shows that null counts as a
   // difference too.
   const Change changes[] = {
       {"clock", [](auto& in) { in.clock = Velto::make<Orv::ManualClock>(); }},
       {"table type",
        [](auto& in) {
           in.semTableType = in.semTableType == SemTableType::eSem ? SemTableType::iSemA
                                                                   : SemTableType::eSem;
        }},
       {"tracker",
        [](auto& in) {
           in.semTracker = Velto::make<Zt::Gen3SemTracker>(Zt::Gen3SemTrackerInputs{});
        }},
       {"tracker left out", [](auto& in) { in.semTracker = nullptr; }},
       {"ring status",
        [](auto& in) { in.cmdRingStatus = Velto::make<SchanAccel::CmdRingStatus>(); }},
   };
   for (const auto& s : semSmSlots) {
      for (const auto& c : changes) {
         SCOPED_TRACE(std::string(s.slot) + ", " + c.what);
         // Each pass needs an empty slot, otherwise the first create could return or replace a
         // machine from the pass before. The delete at the end of the pass provides that.
         ASSERT_FALSE(s.held(*sm_));
         const auto in = semInputs(s.type);
         // Cleared after semInputs, which may itself create configs, statuses and the shadow, and
         // before the machine is made.
         Journal::instance().clear();
         const auto first = s.create(*sm_, in);
         ASSERT_TRUE(first);
         EXPECT_EQ(s.held(*sm_), first);
         EXPECT_TRUE(first->hasNotificationActive());
         const auto lines = linesAbout(Journal::id(first));
         // One line for the creation with its inputs and one for switching on; a third would mean
         // that the creator did more to the machine.
         ASSERT_EQ(lines.size(), 2u);
         EXPECT_NE(
             lines[0].find("semTableType=" + std::to_string(static_cast<int>(s.type))),
             std::string::npos)
             << lines[0];
         EXPECT_EQ(lines[1],
                   "Hardware::ZelkTunnel::SemTableSm.hasNotificationActiveIs(true)");

         Journal::instance().clear();
         // The inputs are gathered afresh instead of reusing in, so the match rests on the objects
         // they point to and not on being the same struct. The empty journal then shows that
         // neither the machine nor any of its inputs was created or switched again.
         EXPECT_EQ(s.create(*sm_, semInputs(s.type)), first);
         EXPECT_EQ(Journal::instance().size(), 0u);

         // A copy, so that in still describes the first machine while one field is altered.
         auto changed = in;
         c.apply(changed);
         const auto second = s.create(*sm_, changed);
         ASSERT_TRUE(second);
         EXPECT_NE(second, first);
         EXPECT_EQ(s.held(*sm_), second);
         EXPECT_TRUE(second->hasNotificationActive());
         // The creator lets the former machine go without switching it off.
         EXPECT_TRUE(first->hasNotificationActive());
         // The journal was last cleared before the second create with equal inputs, so this covers
         // both the kept and the replaced case: nothing was recorded about the first machine in
         // either.
         EXPECT_TRUE(linesAbout(Journal::id(first)).empty());

         EXPECT_EQ(s.del(*sm_), second);
      }
   }
}

// Switched on the first time, a SEM table state machine programs its table on
// every FAP its ring can address, one register write each with its table
// type, and raises the ring's version by as many; switched on again, or
// without a ring or a chip status, it writes nothing.
TEST_F(SemLemSlots, FirstSwitchOnProgramsTheTableOncePerAddressableFap) {
   struct Case {
      const char* what;
      std::vector<Hardware::Zelk::FapId> faps;
      bool ring;
      bool status;
      std::vector<std::uint32_t> programmed;
   };
   // The FAP 0x80 is left out of the result because that value is the null id, which a ring's mask
   // never holds; {1, 0x80} therefore programs FAP 1 alone. The rows with an empty result expect
   // the version to stay where it started.
   const Case cases[] = {
       {"two FAPs", {0, 5}, true, true, {0, 5}},
       {"one FAP beyond the ring's ids", {1, 0x80}, true, true, {1}},
       {"no FAP", {}, true, true, {}},
       {"no ring", {0}, false, true, {}},
       {"no chip status", {0}, true, false, {}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const auto status = Velto::make<Hardware::Zelk::Status>("status");
      for (const auto fap : c.faps) {
         // Giving a FAP a type is what makes the chip status list it; the empty row sets none.
         status->fapTypeIs(fap, Hardware::Zelk::fapTypeJericho2_);
      }
      const auto ring = Velto::make<SchanAccel::CmdRingConfig>("ring");
      // Starting from 1 shows that the version is raised and not set: two programmed FAPs give 1 +
      // 2 = 3.
      ring->enqueueVersionIs(1);
      auto in = semInputs(SemTableType::iSemB);
      // Only the machine's input becomes null. The local ring stays alive, so the checks below can
      // show that nothing reached it.
      in.cmdRingConfig = c.ring ? ring : nullptr;
      in.zelkStatus = c.status ? status : nullptr;
      // Built directly instead of through an AgentSm slot, so each case gets its own machine and
      // no earlier one can be returned. Building alone must queue nothing; the writes wait for the
      // switch.
      const auto sem = SemTableSm::SemTableSmIs(in);
      EXPECT_TRUE(ring->queuedCmds().empty()) << "before it is switched on";
      // Switching off in between makes the second switch-on a real change of state. If the machine
      // programmed its table each time, the list of FAPs would come out doubled.
      for (int round = 0; round < 2; ++round) {
         sem->hasNotificationActiveIs(true);
         sem->hasNotificationActiveIs(false);
      }
      std::vector<std::uint32_t> faps;
      for (const auto& cmd : ring->queuedCmds()) {
         // The opcode packs two values: the low eight bits say which operation it is, the next
         // eight which FAP it goes to.
         EXPECT_EQ(cmd.opcode & 0xff, Zt::SemTableSmBase::configWriteOpcode);
         EXPECT_EQ(cmd.address, static_cast<std::uint32_t>(SemTableType::iSemB));
         // The shift binds tighter than the mask, so this reads bits 8 to 15: for FAP 5 they hold
         // 0x05. The FAPs are collected in queue order, so the comparison below also fixes the
         // order of the writes.
         faps.push_back(cmd.opcode >> 8 & 0xff);
      }
      EXPECT_EQ(faps, c.programmed);
      EXPECT_EQ(ring->enqueueVersion(), 1u + c.programmed.size());
   }
}

TEST_F(SemLemSlots, StateMachineDeletersSwitchOffEmptyAndHandTheMachineBack) {
   // Made once and reused, because newLemTable gives a different table on each call and the status
   // would be rebuilt with it. The machine's own lemTable is null here; creating and deleting it
   // does not need one.
   const auto lemIn = Hardware::ZelkTunnel::LemTableSmInputs{
       .lemTableConfig = sm_->lemTableConfigIs("lemTableConfig"),
       .lemTableStatus = sm_->lemTableStatusIs("lemTableStatus", newLemTable()),
       .cmdRingConfig = sm_->vtCmdRingConfigIs("vlanTransConfig"),
       .cmdRingStatus = sm_->vtCmdRingStatusIs("vlanTransStatus"),
       .lemTable = nullptr,
       .zelkStatus = inputs_.zelkStatus};
   // The functions return the common base pointer, so that SEM and LEM machines, which are
   // different types, can go through the same loop.
   struct Machine {
      const char* slot;
      const char* type;
      std::function<Velto::Ptr<Orv::PtrInterface>()> create;
      std::function<Velto::Ptr<Orv::PtrInterface>()> held;
      std::function<Velto::Ptr<Orv::PtrInterface>()> del;
   };
   std::vector<Machine> machines;
   for (const auto& s : semSmSlots) {
      // These lambdas run only after this loop has ended. They capture s by reference, which holds
      // because it names an element of semSmSlots, an array that outlives the test; a loop over
      // copies would leave them dangling.
      machines.push_back({s.slot, "Hardware::ZelkTunnel::SemTableSm",
                          [&] { return s.create(*sm_, semInputs(s.type)); },
                          [&] { return s.held(*sm_); }, [&] { return s.del(*sm_); }});
   }
   machines.push_back({"lemTableSm", "Hardware::ZelkTunnel::LemTableSm",
                       [&] { return sm_->lemTableSmIs(lemIn); },
                       [&] { return sm_->lemTableSm(); },
                       [&] { return sm_->lemTableSmDel(); }});
   for (const auto& m : machines) {
      SCOPED_TRACE(m.slot);
      EXPECT_FALSE(m.del());
      const auto made = m.create();
      ASSERT_TRUE(made);
      // Drops what creating the machine and its inputs recorded, leaving only the deleter's own
      // entries for the comparison below.
      Journal::instance().clear();
      const auto gone = m.del();
      EXPECT_EQ(gone, made);
      EXPECT_FALSE(m.held());
      EXPECT_FALSE(gone->hasNotificationActive());
      // Comparing the whole list shows that the machine is switched off exactly once and that no
      // other object, such as one of its inputs, is switched along with it.
      EXPECT_EQ(Journal::instance().lines(),
                (std::vector<std::string>{std::string(m.type) +
                                          ".hasNotificationActiveIs(false)"}));
      // The slot is empty again, so a second delete answers null, as the one before creation did.
      EXPECT_FALSE(m.del());
   }
}

TEST_F(SemLemSlots, PlainDeletersHandTheObjectBackSwitchedOn) {
   for (const auto& s : nameOnlySlots) {
      SCOPED_TRACE(s.slot);
      EXPECT_FALSE(s.del(*sm_));
      const auto made = s.create(*sm_, s.givenName);
      // Cleared after the creation, so the zero size below speaks for the deleter alone: unlike
      // the state machines' deleters, it switches nothing off.
      Journal::instance().clear();
      const auto gone = s.del(*sm_);
      EXPECT_EQ(gone, made);
      EXPECT_FALSE(s.held(*sm_));
      EXPECT_TRUE(gone->hasNotificationActive());
      EXPECT_EQ(Journal::instance().size(), 0u);
   }
   // Nothing in this test fills these three slots, so only their answer on an empty slot is
   // checked here.
   EXPECT_FALSE(sm_->lemTableStatusDel());
   EXPECT_FALSE(sm_->semTableMapperDel());
   EXPECT_FALSE(sm_->semShadowAuditDel());
}

TEST_F(SemLemSlots, LemTableStatusIsRebuiltForAnotherLemTableUnderTheSameName) {
   // Held for the whole test: if it were freed, the second table could be given the same address,
   // and a comparison of pointers would no longer tell the two apart.
   const auto lem = newLemTable();
   const auto first = sm_->lemTableStatusIs("lemTableStatus", lem);
   ASSERT_TRUE(first);
   EXPECT_EQ(first->lemTable(), lem);
   EXPECT_TRUE(first->hasNotificationActive());
   Journal::instance().clear();
   // Name and table both match, so the status is kept, and the journal shows that it was not
   // switched on a second time.
   EXPECT_EQ(sm_->lemTableStatusIs("lemTableStatus", lem), first);
   EXPECT_EQ(Journal::instance().size(), 0u);

   const auto other = newLemTable();
   ASSERT_NE(other, lem);
   const auto second = sm_->lemTableStatusIs("lemTableStatus", other);
   // The name is unchanged, so only the different table can have caused the rebuild.
   EXPECT_NE(second, first);
   EXPECT_EQ(second->lemTable(), other);
   EXPECT_EQ(sm_->lemTableStatus(), second);
   EXPECT_TRUE(first->hasNotificationActive());
   // A null table counts as another table and does not mean "keep the current one".
   EXPECT_NE(sm_->lemTableStatusIs("lemTableStatus", nullptr), second);
}

TEST_F(SemLemSlots, MapperAnswersTheIsemTableOfEachEntryType) {
   // The inputs come from the slots, so the checks below can compare the mapper's answers with
   // these very objects. Configs and statuses for A and B are all distinct, and a mix-up would
   // show.
   const Hardware::ZelkTunnel::SemTableMapperInputs in{
       .name = "semTableMapper",
       .iSemATableConfig = sm_->iSemATableConfigIs("iSemATableConfig"),
       .iSemBTableConfig = sm_->iSemBTableConfigIs("iSemBTableConfig"),
       .iSemATableStatus = sm_->iSemATableStatusIs("iSemATableStatus"),
       .iSemBTableStatus = sm_->iSemBTableStatusIs("iSemBTableStatus"),
       .greIsemAMergeConfig = sm_->greIsemAMergeConfigIs("greIsemAMergeConfig"),
       .greIsemBMergeConfig = sm_->greIsemBMergeConfigIs("greIsemBMergeConfig"),
       .greIsemAMergeStatus = sm_->greIsemAMergeStatusIs("greIsemAMergeStatus"),
       .greIsemBMergeStatus = sm_->greIsemBMergeStatusIs("greIsemBMergeStatus")};
   const auto mapper = sm_->semTableMapperIs(in);
   ASSERT_TRUE(mapper);
   EXPECT_TRUE(mapper->hasNotificationActive());

   struct Case {
      ISemEntryType type;
      bool iSemA;
   };
   const Case cases[] = {
       {ISemEntryType::vlanTagToVsi, true},
       {ISemEntryType::vxlanVni, true},
       {ISemEntryType::evpnMplsFlooding, true},
       {ISemEntryType::greTunnelTermination, false},
       {ISemEntryType::ipsecTunnelTermination, false},
       {ISemEntryType::decapGroup, false},
       {ISemEntryType::mplsIpLookupBackup, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.type));
      // Config and status are checked for the same entry type, because the two answers must belong
      // to the same table: a type with iSemA true gets the A config and the A status, any other
      // row the B pair.
      EXPECT_EQ(mapper->iSemTableConfig(c.type),
                c.iSemA ? in.iSemATableConfig : in.iSemBTableConfig);
      EXPECT_EQ(mapper->iSemTableStatus(c.type),
                c.iSemA ? in.iSemATableStatus : in.iSemBTableStatus);
   }

   EXPECT_EQ(sm_->semTableMapperIs(in), mapper);
   auto changed = in;
   // The new object carries the same name as the one it replaces, so the rebuild shows that inputs
   // are compared by identity and not by name.
   changed.greIsemBMergeStatus =
       Velto::make<Zt::GreIsemMergeStatus>("greIsemBMergeStatus");
   EXPECT_NE(sm_->semTableMapperIs(changed), mapper);
}

TEST_F(SemLemSlots, AuditIsKeptWithTheSameSixInputsAndRebuiltWhenTablesTradePlaces) {
   const auto a = sm_->iSemATableConfigIs("iSemATableConfig");
   const auto b = sm_->iSemBTableConfigIs("iSemBTableConfig");
   const auto e = sm_->eSemTableConfigIs("eSemTableConfig");
   const auto shadow = sm_->semShadowIs("SemShadow");
   const auto ring = sm_->vxlanCmdRingConfigIs("vxlanCmdRingConfig");
   // Three of the six arguments have the same type, so the compiler would not notice if they were
   // swapped. The getters below check that each config ended up in its own place.
   const auto audit = sm_->semShadowAuditIs(shadow, ring, a, b, e, inputs_.zelkStatus);
   ASSERT_TRUE(audit);
   EXPECT_TRUE(audit->hasNotificationActive());
   EXPECT_EQ(audit->iSemATableConfig(), a);
   EXPECT_EQ(audit->iSemBTableConfig(), b);
   EXPECT_EQ(audit->eSemTableConfig(), e);
   Journal::instance().clear();
   EXPECT_EQ(sm_->semShadowAuditIs(shadow, ring, a, b, e, inputs_.zelkStatus), audit);
   EXPECT_EQ(Journal::instance().size(), 0u);
   // The same six objects as before, with only the two ISEM configs exchanged. A comparison that
   // looked at which objects are present, and not at the position of each, would wrongly keep the
   // audit.
   EXPECT_NE(sm_->semShadowAuditIs(shadow, ring, b, a, e, inputs_.zelkStatus), audit);
}

} // namespace
