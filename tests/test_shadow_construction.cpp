// The rings, shadows and hardware-access object that the start builds, per
// chip configuration: the registration order and names in the shadow
// container, the SEM usage trackers and their sizes from the environment,
// the pseudowire capability flags, the rings' versions and flags, and the
// hardware-access object's inputs and creator.
#include "Siblings/EedbAc.h"
#include "Siblings/Journal.h"
#include "Siblings/Mdb.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "generated/Capacity.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::Zelk::FapType;
using Hardware::ZelkTunnel::AgentSm;
using Hardware::ZelkTunnel::SemTableType;
using Siblings::Journal;
using Names = std::vector<std::string>;

// The oldest FAP and the types of the further FAPs of a chip.
struct Chip {
   // Goes into SCOPED_TRACE, so a failed check inside a loop over chips says which chip it was.
   const char* what;
   FapType oldest;
   // Order matters: the FAPs get their ids from it. An empty list leaves the chip with the oldest
   // FAP alone.
   std::vector<FapType> others;
};

// Some tests recognise this chip by its address, so loops must carry pointers to these objects and
// not copies of them.
const Chip jerichoWithJericho2{"Jericho family with a Jericho2 FAP",
                               Hardware::Zelk::fapTypeJericho_,
                               {Hardware::Zelk::fapTypeJericho2_}};
const Chip allJericho2{"all FAPs Jericho2", Hardware::Zelk::fapTypeJericho2_, {}};
const Chip arad{"Arad, another generation", Hardware::Zelk::fapTypeArad_, {}};
// The reverse mix: what depends on the oldest FAP changes sides here, while the set of families on
// the chip stays the same.
const Chip jericho2WithJericho{"Jericho2 family with a Jericho FAP",
                               Hardware::Zelk::fapTypeJericho2_,
                               {Hardware::Zelk::fapTypeJericho_}};
const Chip qax{"QAX, of neither family", Hardware::Zelk::fapTypeQax_, {}};

// A started AgentSm on the chip.
class Started {
public:
   // With `sizedChunk` the chunk is the size the chunk sizer gives the chip,
   // as phase 2 makes it, instead of the fixture's small one.
   explicit Started(const Chip& chip, bool withAgent = false, bool sizedChunk = false) {
      // The journal is one shared instance. Clearing it before the inputs are made leaves only
      // entries of this start for the tests to search.
      Journal::instance().clear();
      in_.emplace(InputOptions{.fapType = chip.oldest});
      // Further FAPs are numbered from 1 in list order, so the one extra FAP of
      // jerichoWithJericho2 becomes "Fap1" with id 1.
      std::uint8_t id = 1;
      for (auto t : chip.others) {
         in_->status->fapIdIs("Fap" + std::to_string(id), id);
         in_->status->fapTypeIs(id, t);
         ++id;
      }
      // These three sizes are what the SEM trackers fall back to when the environment gives none:
      // 32768 and 16384 for both ISEM trackers, and 8192 twice for the ESEM one.
      in_->status->isemASizeIs(32768);
      in_->status->isemDivergentSizeIs(16384);
      in_->status->esemSizeIs(8192);
      if (withAgent) {
         // agent_ holds the agent for the life of this object; the inputs get it through ptr().
         agent_ = Hardware::ZelkTunnel::ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
         in_->agentBase = agent_.ptr();
      }
      if (sizedChunk) {
         // The sizer is given the status only now, after the FAP types and SEM sizes have been
         // entered, so that it can size the chunk for the finished chip.
         auto sizer = Hardware::ZelkTunnel::fixedSizeChunkFactory(
             in_->status, Hardware::Zelk::MdbSystemProfile::defaultProfile);
         sizer->initialize(Mirvane::PlatformType::hardware);
         // The variable is set before the manager and the chunk are made, and env ends with this
         // block, so whatever needs the directory has to happen in here.
         Fixtures::ScopedEnv env;
         env.set("ZELK_CHUNK_DIR", chunkDir_.path());
         manager_ = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
         in_->mirvaneChunk = manager_->createChunk("ZelkTunnel", sizer->size(),
                                                   Mirvane::ChunkMode::fixedSize,
                                                   Mirvane::DmamemMode::none);
      }
      // This has to stay last: the start works from the inputs as they stand, so a FAP, size,
      // agent or chunk set after it would come too late for what the start builds.
      sm_ = in_->agentSmIs();
   }
   AgentSm& sm() const { return *sm_; }
   AgentSmInputs& in() { return *in_; }

   // Keeps the container's own iteration order, which is what the registration test compares.
   Names registered() const {
      Names names;
      for (const auto& t : sm_->hwShadow()->tables()) {
         names.push_back(t->name().str());
      }
      return names;
   }

private:
   // Members are destroyed in reverse order: sm_ lets go first, then the agent, the inputs and the
   // manager, and the directory goes last. Moving this member down would remove the directory
   // while the others still hold on to the chunk made in it.
   Fixtures::TempDir chunkDir_{"shadow-construction"};
   Velto::Ptr<Mirvane::MirvaneManager> manager_;
   // Optional so that the inputs are made in the constructor body, after the journal is cleared. A
   // plain member would be built before the body runs and its entries would be lost.
   std::optional<AgentSmInputs> in_;
   Velto::Ptr<Hardware::ZelkTunnel::ZelkTunnelAgent> agent_;
   Velto::Ptr<AgentSm> sm_;
};

// Expected at the end of the container on the chips whose order is tested, and left out of the
// check that shadows live in the chunk.
const Names mdbTables{"mdb-direct-0x17", "mdb-direct-0x18", "mdb-direct-0x19",
                      "mdb-slave-eedb"};

// The first list is taken by value and extended, so the caller's list stays unchanged. Nested
// calls read from the inside out: with(with(a, b), c) gives a, b, c.
Names with(Names names, const Names& more) {
   names.insert(names.end(), more.begin(), more.end());
   return names;
}

TEST(ShadowConstruction, RegistrationOrderPerChip) {
   struct Case {
      const Chip& chip;
      Names shadows;
   };
   // The 15 names shared by the three chips. They stand between the out-AC tables, which differ by
   // chip, and the closing PPMC and LEM entries.
   const Names after = {"arad-evec",
                        "arad-lif",
                        "ivec",
                        "fheiIveSize",
                        "ivect",
                        "tpid",
                        "arad-ivd",
                        "arad-tunnel-term-0-tcam",
                        "arad-tunnel-term-1-action",
                        "arad-tunnel-term-2-tcam",
                        "ip-vrf-select-action",
                        "ip-vrf-select-tcam",
                        "default-port-lif",
                        "lifProfile-attr",
                        "glem"};
   const Case cases[] = {
       {jerichoWithJericho2,
        with(with({"arad-epni-isid", "arad-eedb-ac", "arad-eedb-ac-sviegress"}, after),
             {"ppmc", "lem-table"})},
       {allJericho2,
        with(with({"arad-epni-isid", "j2-eedb-ac"}, after), {"ppmc", "lem-table"})},
       {arad, with(with({"arad-epni-isid", "arad-eedb-ac"}, after), {"lem-table"})},
   };
   // Checks the expected lists themselves, without the four MDB tables: 3 + 15 + 2 = 20 for the
   // mixed chip, 2 + 15 + 2 = 19 for all Jericho2, and 2 + 15 + 1 = 18 for Arad. The order must
   // match that of the cases, since i walks both.
   const std::size_t counts[] = {20, 19, 18};
   std::size_t i = 0;
   for (const auto& c : cases) {
      SCOPED_TRACE(c.chip.what);
      Started s(c.chip);
      // Comparing whole vectors catches a changed order, a duplicate and an unexpected extra
      // shadow as well as a missing one.
      EXPECT_EQ(s.registered(), with(c.shadows, mdbTables));
      EXPECT_EQ(c.shadows.size(), counts[i++]);
      // The SEM shadow reaches the hardware-access object on its own.
      EXPECT_FALSE(s.sm().hwShadow()->table("SemShadow"));
      ASSERT_TRUE(s.sm().semShadow());
   }
}

TEST(ShadowConstruction, OutAcPoolsAndExactMatchSynchronisationFollowTheChip) {
   for (const Chip* chip : {&jerichoWithJericho2, &allJericho2, &arad}) {
      SCOPED_TRACE(chip->what);
      Started s(*chip);
      const auto& pools = s.sm().eedbAcInfo()->acInfos();
      const bool jericho2 = chip->oldest == Hardware::Zelk::fapTypeJericho2_;
      // Must be an ASSERT: at(0) on a map without that key throws, and the checks below all go
      // through it.
      ASSERT_TRUE(pools.count(0));
      EXPECT_EQ(pools.at(0)->bank(), 1u);
      EXPECT_EQ(pools.at(0)->table()->name().str(),
                jericho2 ? "j2-eedb-ac" : "arad-eedb-ac");
      // Pool 0 follows the oldest FAP. The mixed chip therefore has the 4096-entry "arad-eedb-ac"
      // here, although one of its FAPs is a Jericho2.
      EXPECT_EQ(pools.at(0)->table()->capacity(), jericho2 ? 8192u : 4096u);
      // The second pool belongs to the mixed chip, the same one that registers
      // "arad-eedb-ac-sviegress". The comparison is by address.
      EXPECT_EQ(pools.count(2), chip == &jerichoWithJericho2 ? 1u : 0u);
      if (pools.count(2)) {
         EXPECT_EQ(pools.at(2)->bank(), 0xFFFFFFFFu);
      }
      // Shorthand that holds for these three chips: the only non-empty list of further FAPs
      // contains a Jericho2. A chip with further FAPs of other types would need its types looked
      // at.
      const bool ppmc =
          chip->oldest == Hardware::Zelk::fapTypeJericho2_ || !chip->others.empty();
      EXPECT_EQ(static_cast<bool>(s.sm().ppmcShadow()), ppmc);

      // After the hardware-access object: LEM, GLEM, PPMC, then the TCAM.
      std::vector<std::string> after;
      // Turns true at the creation entry of the hardware-access object and stays true, so the same
      // notes written earlier in the start are passed over.
      bool built = false;
      for (const auto& e : Journal::instance().entries()) {
         built = built || (e.event == Journal::Event::created &&
                           e.type == "Hardware::ZelkTunnel::HwTableAccess");
         if (built && e.event == Journal::Event::note &&
             (e.note == "syncShadow(false)" || e.note == "doInitShadow")) {
            after.push_back(e.text());
         }
      }
      Names want = {"Hardware::ZelkTunnel::LemTable: syncShadow(false)",
                    "Hardware::Zelk::GlemTable: syncShadow(false)"};
      if (ppmc) {
         want.push_back("Hardware::Zelk::PpmcTable: syncShadow(false)");
      }
      want.push_back("Hardware::ZelkTunnel::TcamZeroTable: doInitShadow");
      // The order is part of the check. On Arad the PPMC line is absent and the TCAM line follows
      // GLEM directly.
      EXPECT_EQ(after, want);
      EXPECT_EQ(s.sm().lifShadow()->lifDownloadQueue(), s.sm().lifDownloadQueue());
      // Needed beside the comparison above, which would also hold if both queues were null.
      ASSERT_TRUE(s.sm().lifDownloadQueue());
      EXPECT_EQ(s.sm().mdbEedbBlockAllocStatus()->appId(), 4u);
      EXPECT_EQ(s.sm().mdbTableManager()->appId(), 4u);
      // The mock capabilities exist before the in-LIF capacity takes them.
      EXPECT_EQ(s.sm().inLifCapacity()->capabilitiesStatus(),
                s.sm().mdbCapabilitiesMockStatus());
      // Tells apart what the equality above cannot: on the chips whose oldest FAP is not Jericho2
      // it compares two null pointers.
      EXPECT_EQ(static_cast<bool>(s.sm().mdbCapabilitiesMockStatus()), jericho2);
   }
}

// Every table shadow the start builds finds its region in a chunk of the size
// the sizer gives the chip, on a mixed chip too, where a family listed beside
// the oldest FAP adds a shadow of its own (PPMC, the SVI-egress out-AC table).
TEST(ShadowConstruction, EveryTableShadowLivesInTheChunkSizedForTheChip) {
   // Both mixes are listed, because the set of shadows depends on the oldest FAP and on the
   // further ones, and a shadow added from either side needs its region.
   for (const Chip* chip :
        {&jerichoWithJericho2, &jericho2WithJericho, &allJericho2, &arad, &qax}) {
      SCOPED_TRACE(chip->what);
      Started s(*chip, false, true);
      // With a sized chunk this is the chunk that Started put in place of the fixture's own, so
      // the comparison below is by identity with that one.
      const auto& chunk = s.in().mirvaneChunk;
      for (const auto& t : s.sm().hwShadow()->tables()) {
         // The MDB tables have no entry of their own in the chunk's list: each
         // takes what room the listed tables leave, or stays in the process.
         const std::string name = t->name().str();
         if (std::find(mdbTables.begin(), mdbTables.end(), name) == mdbTables.end()) {
            EXPECT_EQ(t->chunk(), chunk) << name;
         }
      }
   }
}

// The out-AC table's size asks whether any FAP is of type 10, not whether a
// FAP has the id 10.
TEST(ShadowConstruction, OutAcTableSizeFollowsAFapOfTypeTen) {
   const FapType type10 = static_cast<FapType>(10);
   struct Case {
      const char* what;
      Hardware::Zelk::FapId id;
      FapType type;
      std::uint32_t entries;
   };
   // The two cases pull in opposite directions. Code that took the id for the type would give 8192
   // for the first, whose id is 3, and 4096 for the second, whose id is 10.
   const Case cases[] = {
       {"a FAP of type 10", 3, type10, 4096u},
       {"a Jericho2 FAP with the id 10", 10, Hardware::Zelk::fapTypeJericho2_, 8192u},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Journal::instance().clear();
      // Built without Started, which hands out ids from 1 upwards and could not place a single FAP
      // at id 3 or 10. The oldest FAP is a Jericho2 in both cases, so a difference in capacity
      // comes from the added one.
      AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho2_});
      // The name is "Fap10" in both cases, so it cannot be what decides the size.
      in.status->fapIdIs("Fap10", c.id);
      in.status->fapTypeIs(c.id, c.type);
      const auto sm = in.agentSmIs();
      const auto& pools = sm->eedbAcInfo()->acInfos();
      ASSERT_TRUE(pools.count(0));
      EXPECT_EQ(pools.at(0)->table()->capacity(), c.entries);
   }
}

TEST(ShadowConstruction, RingsStartAtVersionOneAndFiveIgnoreCompletedCommands) {
   Started s(allJericho2);
   auto& sm = s.sm();
   struct Ring {
      Velto::Ptr<SchanAccel::CmdRingConfig> config;
      Velto::Ptr<SchanAccel::CmdRingStatus> status;
      const char* configName;
      const char* statusName;
      bool ignoresCompleted;
   };
   // The names are spelled out because they do not all follow the accessors: the vtCmdRing pair is
   // called "vlanTransConfig" and "vlanTransStatus". Only the VXLAN and vlanTagToVsi rings leave
   // ignoreCompletedCmds off.
   const Ring rings[] = {
       {sm.vxlanCmdRingConfig(), sm.vxlanCmdRingStatus(), "vxlanCmdRingConfig",
        "vxlanCmdRingStatus", false},
       {sm.decapGroupCmdRingConfig(), sm.decapGroupCmdRingStatus(),
        "decapGroupCmdRingConfig", "decapGroupCmdRingStatus", true},
       {sm.greCmdRingConfig(), sm.greCmdRingStatus(), "greCmdRingConfig",
        "greCmdRingStatus", true},
       {sm.ipsecCmdRingConfig(), sm.ipsecCmdRingStatus(), "ipsecCmdRingConfig",
        "ipsecCmdRingStatus", true},
       {sm.ipv4TtCmdRingConfig(), sm.ipv4TtCmdRingStatus(), "ipv4TtCmdRingConfig",
        "ipv4TtCmdRingStatus", true},
       {sm.vtCmdRingConfig(), sm.vtCmdRingStatus(), "vlanTransConfig", "vlanTransStatus",
        true},
       {sm.vlanTagToVsiCmdRingConfig(), sm.vlanTagToVsiCmdRingStatus(),
        "vlanTagToVsiCmdRingConfig", "vlanTagToVsiCmdRingStatus", false},
   };
   for (const auto& r : rings) {
      SCOPED_TRACE(r.configName);
      ASSERT_TRUE(r.config);
      ASSERT_TRUE(r.status);
      EXPECT_EQ(r.config->name().str(), r.configName);
      EXPECT_EQ(r.status->name().str(), r.statusName);
      // Access is still off: each ring stands at 1 plus what the start's
      // state machines have queued on it since (the SEM tables' programming).
      EXPECT_EQ(r.config->enqueueVersion(), 1u + r.config->queuedCmds().size());
      EXPECT_EQ(r.config->ignoreCompletedCmds(), r.ignoresCompleted);
   }
   // The download ring is the VXLAN ring under a second accessor, not an eighth ring, so commands
   // queued through either land in the same place.
   EXPECT_EQ(sm.downloadCmdRingConfig(), sm.vxlanCmdRingConfig());
}

TEST(ShadowConstruction, PseudowireCapabilityByGeneration) {
   struct Case {
      const Chip& chip;
      bool pwAndFlowLabel;
      bool jericho2Only;
   };
   // One Jericho2 FAP is enough for the first flag, but the second needs a chip without any older
   // FAP: the mixed chip gives true and false, all Jericho2 gives true twice, Arad false twice.
   for (const auto& c : {Case{jerichoWithJericho2, true, false},
                         Case{allJericho2, true, true}, Case{arad, false, false}}) {
      SCOPED_TRACE(c.chip.what);
      Started s(c.chip);
      // The flags are read from an input object, because the start writes its result there and not
      // into an object of its own.
      const auto& pw = s.in().routingHwPwCapability;
      EXPECT_EQ(pw->mplsPseudowireSupported(), c.pwAndFlowLabel);
      EXPECT_EQ(pw->flowLabelSupported(), c.pwAndFlowLabel);
      EXPECT_EQ(pw->mplsStaticPseudowireSupported(), c.jericho2Only);
      EXPECT_EQ(pw->mplsPwachDecapSupported(), c.jericho2Only);
      EXPECT_EQ(pw->pwDecapDscpQosMapSupported(), c.jericho2Only);
      EXPECT_EQ(pw->pwDecapCosQosMapSupported(), c.jericho2Only);
   }
}

TEST(ShadowConstruction, TapAggregationMasksAndLookups) {
   Started s(allJericho2);
   const auto& mask = s.sm().tapAggFapmask();
   ASSERT_TRUE(mask);
   // The two masks start at opposite ends: no FAP in normal mode, all of them in tap aggregation.
   EXPECT_EQ(mask->normalFapmask().count(), 0u);
   EXPECT_EQ(mask->tapAggFapmask(), SchanAccel::Fapmask::allFaps());
   // Nothing at the looked-up paths: the slots stay empty, the shadows are
   // built all the same.
   EXPECT_FALSE(s.sm().tapAggPolicyStatus());
   EXPECT_FALSE(s.sm().ivecShadow()->ivecEntries());
   EXPECT_FALSE(s.sm().mdbEedbBlockAllocConfig());
}

// The size and divergent size each tracker was built with.
struct Sizes {
   std::uint32_t size;
   std::uint32_t divergent;
   // Compares both numbers, which lets one EXPECT_EQ check a tracker's whole pair.
   friend bool operator==(const Sizes&, const Sizes&) = default;
};
Sizes sizesOf(const Velto::Ptr<Hardware::ZelkTunnel::Gen3SemTracker>& t) {
   // A missing tracker gives a pair that no case expects, so the comparison fails instead of
   // dereferencing null.
   return t ? Sizes{t->size(), t->divergentSize()} : Sizes{0xdead, 0xdead};
}

TEST(ShadowConstruction, SemTrackerSizesFromTheEnvironment) {
   struct Case {
      const char* what;
      // No value means that the variable is unset, while "" means set but empty. The two differ:
      // unset falls back to the status sizes, empty gives 0.
      std::optional<std::string> isem, isemDivergent, esem;
      // iSem is expected of tracker A and tracker B alike. ESEM has a single variable, which
      // supplies both of its numbers, so "300" gives {300, 300}.
      Sizes iSem, eSem;
      // True if at least one value of the case is not taken as a plain decimal number in range,
      // which must leave a trace line.
      bool traced;
   };
   // Parsing is decimal, skips leading blanks and stops at the first other character: " 12k" gives
   // 12, and "0x100" gives 0 because it stops at the x. "-1" wraps to 4294967295 in 32 unsigned
   // bits, while 2147483648 is held at 2147483647. A bad value affects its own variable only, so
   // "abc" as the ISEM size leaves the divergent size at 16384.
   const Case cases[] = {
       {"unset", {}, {}, {}, {32768, 16384}, {8192, 8192}, false},
       {"empty", "", "", "", {0, 0}, {0, 0}, true},
       {"abc", "abc", {}, {}, {0, 16384}, {8192, 8192}, true},
       {"0x100", "0x100", {}, {}, {0, 16384}, {8192, 8192}, true},
       {"leading blank 12k", " 12k", {}, {}, {12, 16384}, {8192, 8192}, true},
       {"-1", "-1", {}, "-1", {4294967295u, 16384}, {4294967295u, 4294967295u}, true},
       {"above INT32_MAX",
        "2147483648",
        {},
        {},
        {2147483647u, 16384},
        {8192, 8192},
        true},
       {"4096 alone", "4096", {}, {}, {4096, 16384}, {8192, 8192}, false},
       {"all set", "100", "200", "300", {100, 200}, {300, 300}, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Fixtures::ScopedEnv env;
      const std::pair<const char*, const std::optional<std::string>*> vars[] = {
          {"ISEM_TABLE_SIZE", &c.isem},
          {"ISEM_TABLE_DIVERGENT_SIZE", &c.isemDivergent},
          {"ESEM_TABLE_SIZE", &c.esem}};
      // Variables without a value are unset explicitly, so that one present in the environment of
      // the test run cannot reach the "unset" expectations.
      for (const auto& [name, value] : vars) {
         if (*value) {
            // value points to an optional: one star asks whether it holds a string, the second
            // gets the string.
            env.set(name, **value);
         } else {
            env.unset(name);
         }
      }
      // The capture has to exist before the start, since the sizes are read and complained about
      // while the trackers are built.
      Orv::TraceCapture capture;
      Started s(jerichoWithJericho2);
      EXPECT_EQ(sizesOf(s.sm().iSemATracker()), c.iSem);
      EXPECT_EQ(sizesOf(s.sm().iSemBTracker()), c.iSem);
      EXPECT_EQ(sizesOf(s.sm().eSemTracker()), c.eSem);
      EXPECT_EQ(s.sm().iSemATracker()->semTableType(), SemTableType::iSemA);
      EXPECT_EQ(s.sm().iSemBTracker()->semTableType(), SemTableType::iSemB);
      EXPECT_EQ(s.sm().eSemTracker()->semTableType(), SemTableType::eSem);
      EXPECT_TRUE(s.sm().eSemTracker()->hasNotificationActive());
      bool traced = false;
      for (const auto& l : capture.lines()) {
         // The pattern ends in an opening quote, so it matches a complaint about any of the three
         // variables, such as ISEM_TABLE_SIZE="abc", and not a mere mention of the name.
         traced = traced || (l.handle == "ZelkTunnelAgentSm" &&
                             l.text.find("_SIZE=\"") != std::string::npos);
      }
      EXPECT_EQ(traced, c.traced);
   }
}

TEST(ShadowConstruction, TrackersOnlyOnTheJerichoFamilyReadingDivergentFirst) {
   Fixtures::ScopedEnv env;
   // All three values are unusable on purpose: each read then leaves a trace line, which makes the
   // reads countable and their order visible.
   env.set("ISEM_TABLE_DIVERGENT_SIZE", "x");
   env.set("ISEM_TABLE_SIZE", "y");
   env.set("ESEM_TABLE_SIZE", "z");
   for (const Chip* chip : {&allJericho2, &arad}) {
      SCOPED_TRACE(chip->what);
      Orv::TraceCapture capture;
      Started s(*chip);
      EXPECT_FALSE(s.sm().iSemATracker());
      EXPECT_FALSE(s.sm().iSemBTracker());
      EXPECT_FALSE(s.sm().eSemTracker());
      // With "y" set, reading the ISEM size would produce exactly this line. Its absence shows
      // that the variable is not even read where no tracker is built.
      EXPECT_FALSE(capture.contains(
          "ISEM_TABLE_SIZE=\"y\": not a decimal number; table size 0 used"));
   }
   Orv::TraceCapture capture;
   Started s(jerichoWithJericho2);
   std::vector<std::string> read;
   for (const auto& l : capture.lines()) {
      if (l.text.find("_SIZE=\"") != std::string::npos) {
         // Cuts the line at the equals sign, leaving the variable's name: ISEM_TABLE_SIZE="y"
         // becomes ISEM_TABLE_SIZE.
         read.push_back(l.text.substr(0, l.text.find('=')));
      }
   }
   // Trackers A and B each read the divergent size before the size, and the ESEM tracker reads its
   // one variable twice, once for each number. The extra parentheses keep the commas inside the
   // braces from splitting the macro's arguments.
   EXPECT_EQ(read, (Names{"ISEM_TABLE_DIVERGENT_SIZE", "ISEM_TABLE_SIZE",
                          "ISEM_TABLE_DIVERGENT_SIZE", "ISEM_TABLE_SIZE",
                          "ESEM_TABLE_SIZE", "ESEM_TABLE_SIZE"}));
}

TEST(ShadowConstruction, HardwareAccessObjectTakesItsInputsInOrder) {
   Started s(allJericho2, true);
   auto& sm = s.sm();
   const auto access = sm.hwTableAccess();
   ASSERT_TRUE(access);
   EXPECT_EQ(access->name().str(), "ZelkTunnelHwTableAccess");
   EXPECT_FALSE(access->accessHardware());
   EXPECT_TRUE(access->hasNotificationActive());
   // The journal lists entries in order, so the first one about the object is its creation, and
   // that entry carries the inputs.
   const auto entries = Journal::instance().about(Journal::id(access));
   ASSERT_FALSE(entries.empty());
   const auto& inputs = entries.front().inputs;
   // A null pointer here means that only the input's name is compared. That is the case for the
   // three plain values: the name is checked on the object above, the other two by their text
   // below.
   const std::pair<const char*, const void*> want[] = {
       {"name", nullptr},
       {"hwShadow", Journal::id(sm.hwShadow())},
       {"copStatus", Journal::id(s.in().bcmaccelCopStatus)},
       {"dmaMemName", nullptr},
       {"mirvaneChunk", Journal::id(s.in().mirvaneChunk)},
       {"vxlanCmdRingConfig", Journal::id(sm.vxlanCmdRingConfig())},
       {"vxlanCmdRingStatus", Journal::id(sm.vxlanCmdRingStatus())},
       {"decapGroupCmdRingConfig", Journal::id(sm.decapGroupCmdRingConfig())},
       {"decapGroupCmdRingStatus", Journal::id(sm.decapGroupCmdRingStatus())},
       {"greCmdRingConfig", Journal::id(sm.greCmdRingConfig())},
       {"greCmdRingStatus", Journal::id(sm.greCmdRingStatus())},
       {"ipsecCmdRingConfig", Journal::id(sm.ipsecCmdRingConfig())},
       {"ipsecCmdRingStatus", Journal::id(sm.ipsecCmdRingStatus())},
       {"vtCmdRingConfig", Journal::id(sm.vtCmdRingConfig())},
       {"vtCmdRingStatus", Journal::id(sm.vtCmdRingStatus())},
       {"vlanTagToVsiCmdRingConfig", Journal::id(sm.vlanTagToVsiCmdRingConfig())},
       {"vlanTagToVsiCmdRingStatus", Journal::id(sm.vlanTagToVsiCmdRingStatus())},
       {"ipv4TtCmdRingConfig", Journal::id(sm.ipv4TtCmdRingConfig())},
       {"ipv4TtCmdRingStatus", Journal::id(sm.ipv4TtCmdRingStatus())},
       {"accessHardware", nullptr},
       {"zelkStatus", Journal::id(s.in().zelkStatus)},
       {"tableManager", Journal::id(sm.tableManager())},
       {"semShadow", Journal::id(sm.semShadow())},
       {"fapRevProperties", Journal::id(sm.fapRevProperties())},
   };
   // An ASSERT, because the loop indexes want by the position in inputs, and the two text checks
   // use the positions 3 and 19.
   ASSERT_EQ(inputs.size(), std::size(want));
   for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(want[i].first);
      EXPECT_EQ(inputs[i].name, want[i].first);
      if (want[i].second) {
         EXPECT_EQ(inputs[i].object, want[i].second);
      }
   }
   EXPECT_EQ(inputs[3].text, "\"ZelkTunnelCmdRing\"");
   EXPECT_EQ(inputs[19].text, "false");
}

// The creator's inputs as the start gave them.
AgentSm::HwTableAccessInputs inputsOf(Hardware::ZelkTunnel::HwTableAccess& a) {
   // Designated initialisers have to follow the order in which the struct declares its fields. A
   // field added to the struct but left out here would start from its default and not from the
   // held object's value.
   return {.name = a.name(),
           .hwShadow = a.hwShadow(),
           .copStatus = a.copStatus(),
           .dmaMemName = a.dmaMemName(),
           .mirvaneChunk = a.mirvaneChunk(),
           .vxlanCmdRingConfig = a.vxlanCmdRingConfig(),
           .vxlanCmdRingStatus = a.vxlanCmdRingStatus(),
           .decapGroupCmdRingConfig = a.decapGroupCmdRingConfig(),
           .decapGroupCmdRingStatus = a.decapGroupCmdRingStatus(),
           .greCmdRingConfig = a.greCmdRingConfig(),
           .greCmdRingStatus = a.greCmdRingStatus(),
           .ipsecCmdRingConfig = a.ipsecCmdRingConfig(),
           .ipsecCmdRingStatus = a.ipsecCmdRingStatus(),
           .vtCmdRingConfig = a.vtCmdRingConfig(),
           .vtCmdRingStatus = a.vtCmdRingStatus(),
           .vlanTagToVsiCmdRingConfig = a.vlanTagToVsiCmdRingConfig(),
           .vlanTagToVsiCmdRingStatus = a.vlanTagToVsiCmdRingStatus(),
           .ipv4TtCmdRingConfig = a.ipv4TtCmdRingConfig(),
           .ipv4TtCmdRingStatus = a.ipv4TtCmdRingStatus(),
           .accessHardware = a.accessHardware(),
           .zelkStatus = a.zelkStatus(),
           .tableManager = a.tableManager(),
           .semShadow = a.semShadow(),
           .fapRevProperties = a.fapRevProperties()};
}

TEST(ShadowConstruction, HardwareAccessCreatorPushesTheFlagKeptOrReplaced) {
   Started s(allJericho2);
   auto& sm = s.sm();
   const auto held = sm.hwTableAccess();
   struct Case {
      const char* what;
      // A plain function pointer is enough because the lambdas capture nothing; its signature also
      // fixes what their auto& parameter stands for.
      void (*change)(AgentSm::HwTableAccessInputs&);
      bool kept;
   };
   // The cases run on the same AgentSm, each starting from the object the previous one left. The
   // strings case builds new strings with equal text, so being kept shows that names are compared
   // by content.
   const Case cases[] = {
       {"same inputs, flag on", [](auto&) {}, true},
       {"same names in other strings",
        [](auto& in) {
           in.name = Velto::String(in.name.str());
           in.dmaMemName = Velto::String(in.dmaMemName.str());
        },
        true},
       {"another ring",
        [](auto& in) {
           in.ipv4TtCmdRingStatus = Velto::make<SchanAccel::CmdRingStatus>("other");
        },
        false},
       {"another SEM shadow", [](auto& in) { in.semShadow = nullptr; }, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto before = sm.hwTableAccess();
      auto in = inputsOf(*before);
      c.change(in);
      // In the first case the held object still has the flag off, yet it is kept: the flag is
      // passed on but does not count as a difference.
      in.accessHardware = true;
      // Cleared right before the call, so that the first line about the held object and the number
      // of creations belong to this call alone.
      Journal::instance().clear();
      const auto after = sm.hwTableAccessIs(in);
      EXPECT_EQ(after == before, c.kept);
      EXPECT_EQ(sm.hwTableAccess(), after);
      // The held object gets the flag whatever the comparison gives.
      EXPECT_TRUE(before->accessHardware());
      // The push comes before anything else done to the held object, and it is repeated even when
      // the flag is already on, as in the second case after the first.
      EXPECT_EQ(Journal::instance().linesAbout(Journal::id(before)).front(),
                "Hardware::ZelkTunnel::HwTableAccess: accessHardwareIs(true)");
      EXPECT_EQ(Journal::instance().creations("Hardware::ZelkTunnel::HwTableAccess"),
                c.kept ? 0u : 1u);
      if (!c.kept) {
         EXPECT_TRUE(after->accessHardware());
         EXPECT_TRUE(after->hasNotificationActive());
      }
   }
   // Two of the cases replace the object, so the one from the start must be gone by now.
   EXPECT_NE(sm.hwTableAccess(), held);
   const auto last = sm.hwTableAccess();
   // Deleting hands back the object that was held and empties the slot. It does not switch off the
   // object's notifications, and a second delete returns null.
   EXPECT_EQ(sm.hwTableAccessDel(), last);
   EXPECT_FALSE(sm.hwTableAccess());
   EXPECT_TRUE(last->hasNotificationActive());
   EXPECT_FALSE(sm.hwTableAccessDel());
}

} // namespace
