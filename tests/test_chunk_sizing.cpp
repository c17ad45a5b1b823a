/*
 * Tests drive a chunk sizer built by fixedSizeChunkFactory: a chip status and an MDB profile go
 * in, initialize() computes the total, and the results are compared with size(), tableList() and
 * the trace lines the computation leaves. Table sizes come either from probes the test sets or,
 * with no probe set, from the tables' own layouts. Probe sizes are process-wide state, so the
 * fixture clears them around each of its tests, and a test must set its probes and open its trace
 * capture before initialize() runs. The closing tests need no fixture: they cover
 * MirvaneTableData, the list's entry type, through its text form, parser, ordering and truth
 * value.
 */
#include "HardwareZelk/Status.h"
#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "Siblings/ProbeTables.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "fixtures/TempDir.h"
#include "generated/Capacity.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Tcam.gen.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Hardware::Zelk::FapType;
using Hardware::Zelk::MdbSystemProfile;
using Hardware::ZelkTunnel::FixedSizeChunk;
using Hardware::ZelkTunnel::MirvaneTableData;
namespace ZT = Hardware::ZelkTunnel;

// Holds 21 names for the 23 entries of the chunk. The shadow header has no probe, and "eedb-ac"
// and "eedb-ac-sviegress" share the one of JerichoEedbAcTable. A table added to the chunk needs
// its type here too, or its real size leaks into the tests that start from allZero().
const std::vector<std::string_view>& allProbeTypes() {
   static const std::vector<std::string_view> types{
       Hardware::Zelk::GlemTable::typeName,
       ZT::JerichoEedbAcTable::typeName,
       ZT::AradEpniIsidTable::typeName,
       ZT::AradEvecTable::typeName,
       ZT::IngressVlanDomainTable::typeName,
       ZT::AradIhpLifTable::typeName,
       ZT::TcamZeroTable::typeName,
       ZT::TunnelTerminationActionTable::typeName,
       ZT::TunnelTerminationTcamTable::typeName,
       ZT::DefaultPortLifTable::typeName,
       ZT::FheiIveSizeTable::typeName,
       ZT::Ip6VrfSelectionActionTable::typeName,
       ZT::Ip6VrfSelectionTcamTable::typeName,
       ZT::IvecTable::typeName,
       ZT::IvectTable::typeName,
       ZT::J2EedbAcTable::typeName,
       ZT::LemTable::typeName,
       ZT::LifProfileAttributesTable::typeName,
       Hardware::Zelk::PpmcTable::typeName,
       ZT::TpidTable::typeName,
       ZT::SemShadowConstants::typeName,
   };
   return types;
}

// The entries of the chunk, in list order.
const std::vector<std::string> entryOrder{"tableManager",
                                          "shadowHeader",
                                          "eedb-ac",
                                          "eedb-ac-sviegress",
                                          "epni-isid",
                                          "evec",
                                          "ivd",
                                          "lif",
                                          "tunnel-term-0-tcam",
                                          "tunnel-term-1-action",
                                          "tunnel-term-2-tcam",
                                          "default-port-lif",
                                          "fheiIveSize",
                                          "glem",
                                          "ip-vrf-select-action",
                                          "ip-vrf-select-tcam",
                                          "ivec",
                                          "ivect",
                                          "j2-eedb-ac",
                                          "lem-table",
                                          "lifProfile-attr",
                                          "ppmc",
                                          "tpid"};

// Every table probe answers 0 and the table manager 0: the total is then the
// shadow header, the directory that holds every table's header.
constexpr std::uint64_t zeroTotal = 4096;

// Base of the sizing tests. A test that sets no probes measures the tables' real layouts; one that
// wants exact totals calls allZero() first and then raises the few sizes it cares about.
class ChunkSizing : public ::testing::Test {
protected:
   // Clearing before as well as after keeps a size set outside this fixture from reaching the
   // test.
   void SetUp() override { Siblings::ProbeSizes::clear(); }
   void TearDown() override { Siblings::ProbeSizes::clear(); }

   // Must come before a test's own probe sizes, since it overwrites whatever was set for these
   // types.
   static void allZero() {
      for (auto t : allProbeTypes()) {
         Siblings::ProbeSizes::sizeIs(t, 0);
      }
   }

   // Builds a fresh status per call, so a test may change it without touching another's. Its
   // single FAP in slot 0 has the same type as the oldest in the system; MixedChip adds a second
   // one in slot 1.
   static Velto::Ptr<Hardware::Zelk::Status> status(FapType oldest) {
      auto s = Velto::make<Hardware::Zelk::Status>("consistentZelkStatus");
      s->oldestFapInSystemIs(oldest);
      s->numCoresIs(2);
      s->isemASizeIs(64 * 1024);
      s->isemDivergentSizeIs(64 * 1024);
      s->esemSizeIs(32 * 1024);
      s->fapIdIs("Fap0", 0);
      s->fapTypeIs(0, oldest);
      return s;
   }

   // The computation happens in initialize(), so probes and captures must be in place before this
   // is called. Each call makes a new sizer and a new status, which lets one test compare several
   // chips or profiles.
   static std::uint64_t
   sized(FapType oldest, MdbSystemProfile profile = MdbSystemProfile::defaultProfile) {
      auto sizer = ZT::fixedSizeChunkFactory(status(oldest), profile);
      sizer->initialize(Mirvane::PlatformType::hardware);
      return sizer->size();
   }

   // Names of the entries as the per-entry traces list them.
   static std::vector<std::string> tracedEntries(const Orv::TraceCapture& cap) {
      // Collects counted and skipped entries alike, so the result shows the whole walk over the
      // list whatever the chip's generation.
      std::vector<std::string> names;
      for (const auto& l : cap.lines()) {
         // Checked on every captured line, not just the entry lines: a trace from another handle
         // or level fails the calling test.
         EXPECT_EQ(l.handle, "MirvaneStaticChunk");
         EXPECT_EQ(l.level, 0);
         for (std::string_view prefix : {"    name ", "    Skipping "}) {
            // rfind with position 0 matches only at the start of the line, so it acts as a "starts
            // with" test.
            if (l.text.rfind(prefix, 0) == 0) {
               std::string rest = l.text.substr(prefix.size());
               // A counted entry's name ends at a space, a skipped one's at a colon: "    Skipping
               // ppmc: wrong generation 2" gives "ppmc".
               names.push_back(rest.substr(0, rest.find_first_of(" :")));
            }
         }
      }
      return names;
   }
};

TEST_F(ChunkSizing, TracesFrameTheComputationAndListEveryEntryInOrder) {
   allZero();
   // Set before initialize(), which emits the lines that the checks below read.
   Orv::traceLevelIs("MirvaneStaticChunk", 0);
   Orv::TraceCapture cap;
   auto sizer = ZT::fixedSizeChunkFactory(status(Hardware::Zelk::fapTypeJericho_),
                                          MdbSystemProfile::defaultProfile);
   sizer->initialize(Mirvane::PlatformType::simulation);

   EXPECT_EQ(sizer->size(), zeroTotal);
   EXPECT_EQ(sizer->platformType(), Mirvane::PlatformType::simulation);
   // Stops the test before front(), [1] and back() are used on a list too short for them.
   ASSERT_GE(cap.lines().size(), 3u);
   EXPECT_EQ(cap.lines().front().text, "platformType simulation");
   EXPECT_EQ(cap.lines()[1].text, "Start total 0 myGeneration 1");
   EXPECT_EQ(cap.lines().back().text, fmt::format("total {}", zeroTotal));
   // On this generation 1 chip "j2-eedb-ac" and "ppmc" show up as skipped lines, yet they must
   // still hold their places in the order.
   EXPECT_EQ(tracedEntries(cap), entryOrder);
   EXPECT_TRUE(cap.contains(
       "    name shadowHeader isTable false size 4096 needed 4096 total 4096"));
}

// The ring-buffer file, when one is open, keeps every trace line of the
// computation as a message of the same text, in the same order.
TEST_F(ChunkSizing, TracesAreAlsoKeptInTheRingBufferFile) {
   allZero();
   Fixtures::TempDir dir{"chunk-trace"};
   Fixtures::ScopedEnv env;
   // The variable has to be set before Wisplog::initialize() opens the file inside the loop.
   env.set("WISPLOGDIR", dir.path());
   // Rings wide enough to keep all the lines of one computation.
   std::array<std::uint32_t, Wisplog::levelCount> sizes{};
   sizes.fill(16 * 1024);
   Orv::traceLevelIs("MirvaneStaticChunk", 0);
   // One chip of each generation, so that both kinds of skipped entries pass through the file.
   for (FapType oldest :
        {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeJericho2_}) {
      SCOPED_TRACE(static_cast<int>(oldest));
      // Runs once per pass under the same file name. The exact line count below also proves that
      // the second pass does not see lines left by the first.
      ASSERT_TRUE(Wisplog::initialize("Chunk.wl", sizes.data()));
      Orv::TraceCapture cap;
      const std::uint64_t total = sized(oldest);
      std::vector<std::string> traced;
      for (const auto& l : cap.lines()) {
         // The capture may hold lines of other handles, so only the sizer's own are kept for the
         // comparison.
         if (l.handle == "MirvaneStaticChunk") {
            traced.push_back(l.text);
         }
      }
      std::vector<std::string> kept;
      for (const auto& r : Wisplog::readFile(Wisplog::filePath())) {
         EXPECT_EQ(r.level, 0) << r.text;
         kept.push_back(r.text);
      }
      // The frame, one line per entry, and the total.
      EXPECT_EQ(kept.size(), entryOrder.size() + 3);
      EXPECT_EQ(kept, traced);
      EXPECT_EQ(kept.back(), fmt::format("total {}", total));
   }
   // The file stays open while each pass reads it back. Closing it here keeps the traces of later
   // tests out of it.
   Wisplog::close();
}

// A probed size in 32 bits and the room expected for it, which is the size rounded up to a
// multiple of 8. The result needs 64 bits because rounding the largest sizes goes past 32.
struct AlignCase {
   std::uint32_t size;
   std::uint64_t needed;
};

class EntryAlignment : public ChunkSizing,
                       public ::testing::WithParamInterface<AlignCase> {};

// Checks the rounding twice: on needed() alone, then on the running totals of a full computation,
// where one table and one plain entry have the size under test and the other probes answer 0.
TEST_P(EntryAlignment, TableAndPlainEntriesTakeAlignedSizes) {
   const AlignCase c = GetParam();
   allZero();

   // A table's header lies in the directory the shadow header counts, so a
   // table takes what a plain entry of its size takes.
   EXPECT_EQ(FixedSizeChunk::needed({"t", c.size, true, 3}), c.needed);
   EXPECT_EQ(FixedSizeChunk::needed({"p", c.size, false, 3}), c.needed);

   // A table shadow of both generations ("epni-isid") and the table manager,
   // the one plain entry whose size a probe decides.
   Siblings::probeSizeIs<ZT::AradEpniIsidTable>(c.size);
   Siblings::ProbeSizes::sizeIs(ZT::SemShadowConstants::typeName, c.size);
   // The capture is made anew for each chip, so a line from the first cannot satisfy the checks
   // for the second.
   for (FapType t : {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeJericho2_}) {
      Orv::TraceCapture cap;
      // For size 9 each of the two entries takes 16, giving 4096 + 32 = 4128. For the largest case
      // the total is 0x200001000, so the sum must be 64 bits wide as well.
      EXPECT_EQ(sized(t), zeroTotal + 2 * c.needed) << int(t);
      EXPECT_TRUE(cap.contains(fmt::format("    name tableManager isTable false size {} "
                                           "needed {} total {}",
                                           c.size, c.needed, c.needed)));
      // Before it: the table manager and the header; on generation 1 the two
      // empty EEDB AC tables take nothing.
      const std::uint64_t before = c.needed + 4096;
      EXPECT_TRUE(
          cap.contains(fmt::format("    name epni-isid isTable true size {} needed {} "
                                   "total {}",
                                   c.size, c.needed, before + c.needed)))
          << int(t);
   }
}

// Zero stays zero, 1 and 9 round up, and 8 and 16 are already aligned and must not grow. For the
// last case, adding 7 to 0xFFFFFFF9 in 32 bits would give 0 instead of 0x100000000.
INSTANTIATE_TEST_SUITE_P(Sizes, EntryAlignment,
                         ::testing::Values(AlignCase{0, 0}, AlignCase{1, 8},
                                           AlignCase{8, 8}, AlignCase{9, 16},
                                           AlignCase{16, 16},
                                           // Rounding up must not wrap in 32 bits.
                                           AlignCase{0xFFFFFFF9u, 0x100000000ull}));

// The generation is a bit, 1 or 2, not an ordinal. The skipped names must be the complete set for
// the chip, while the counted ones are just those worth checking by name.
struct GenerationCase {
   FapType oldest;
   std::uint32_t generation;
   std::vector<std::string> skipped;
   std::vector<std::string> counted;
};

class Generation : public ChunkSizing,
                   public ::testing::WithParamInterface<GenerationCase> {};

// Gives the tables that belong to a single generation distinct sizes, so the total alone tells
// which of them were counted.
TEST_P(Generation, CountsOnlyTheEntriesOfTheRunningGeneration) {
   const GenerationCase& c = GetParam();
   allZero();
   Siblings::probeSizeIs<ZT::JerichoEedbAcTable>(100);   // needed 104
   Siblings::probeSizeIs<ZT::J2EedbAcTable>(200);        // needed 200
   Siblings::probeSizeIs<Hardware::Zelk::PpmcTable>(24); // needed 24

   Orv::TraceCapture cap;
   std::uint64_t total = sized(c.oldest);

   EXPECT_TRUE(cap.contains(fmt::format("Start total 0 myGeneration {}", c.generation)));
   // The trace prints the skipped entry's own mask, not the chip's. An entry with mask 3 fits both
   // generations and is not skipped, so the mask in such a line is always the other bit.
   const std::uint32_t otherMask = c.generation == 1 ? 2 : 1;
   for (const auto& n : c.skipped) {
      EXPECT_EQ(
          cap.count(fmt::format("    Skipping {}: wrong generation {}", n, otherMask)),
          1u)
          << n;
   }
   // Counts skipped lines of any name; together with the check by name above, this catches an
   // entry skipped unexpectedly.
   std::size_t skips = 0;
   for (const auto& l : cap.lines()) {
      skips += l.text.rfind("    Skipping ", 0) == 0;
   }
   EXPECT_EQ(skips, c.skipped.size());
   for (const auto& n : c.counted) {
      bool found = false;
      for (const auto& l : cap.lines()) {
         // The text after the name keeps "eedb-ac" from matching the line of "eedb-ac-sviegress".
         // The size is left open here because the exact lines are checked below.
         found |= l.text.rfind("    name " + n + " isTable true size ", 0) == 0;
      }
      EXPECT_TRUE(found) << n;
   }
   if (c.generation == 1) {
      // One probe sizes both EEDB AC entries: 100 rounds up to 104 twice, so the total is 4096 +
      // 208 = 4304, the figure on the second line below.
      EXPECT_EQ(total, zeroTotal + 2 * 104);
      EXPECT_TRUE(
          cap.contains("    name eedb-ac isTable true size 100 needed 104 total 4200"));
      EXPECT_TRUE(cap.contains(
          "    name eedb-ac-sviegress isTable true size 100 needed 104 total 4304"));
   } else {
      // 200 and 24 are multiples of 8 and need no rounding: 4096 + 224 = 4320.
      EXPECT_EQ(total, zeroTotal + 200 + 24);
   }
}

// Arad and QAX share generation 1 with Jericho and must give the same split; only the Jericho2 row
// selects generation 2.
INSTANTIATE_TEST_SUITE_P(
    FapTypes, Generation,
    ::testing::Values(GenerationCase{Hardware::Zelk::fapTypeJericho_,
                                     1,
                                     {"j2-eedb-ac", "ppmc"},
                                     {"eedb-ac", "eedb-ac-sviegress"}},
                      GenerationCase{Hardware::Zelk::fapTypeArad_,
                                     1,
                                     {"j2-eedb-ac", "ppmc"},
                                     {"eedb-ac", "eedb-ac-sviegress"}},
                      GenerationCase{Hardware::Zelk::fapTypeQax_,
                                     1,
                                     {"j2-eedb-ac", "ppmc"},
                                     {"eedb-ac", "eedb-ac-sviegress"}},
                      GenerationCase{Hardware::Zelk::fapTypeJericho2_,
                                     2,
                                     {"eedb-ac", "eedb-ac-sviegress"},
                                     {"j2-eedb-ac", "ppmc"}}));

// The oldest type fills slot 0 and decides the generation, the listed type goes into slot 1, and
// the skipped names are those expected in list order.
struct MixedChipCase {
   const char* what;
   FapType oldest;
   FapType listed;
   std::vector<std::string> skipped;
};

class MixedChip : public ChunkSizing,
                  public ::testing::WithParamInterface<MixedChipCase> {};

// A FAP listed beside the oldest one makes the start build a shadow of its
// family (PPMC for a Jericho2-family FAP, the SVI-egress out-AC table for a
// Jericho-family one), which the chunk makes room for; the other entries of
// the listed FAP's generation stay out.
TEST_P(MixedChip, CountsTheShadowsTheListedFapAdds) {
   const MixedChipCase& c = GetParam();
   allZero();
   // Each of the four tables of one generation alone takes 8 bytes.
   Siblings::probeSizeIs<ZT::JerichoEedbAcTable>(8);
   Siblings::probeSizeIs<ZT::J2EedbAcTable>(8);
   Siblings::probeSizeIs<Hardware::Zelk::PpmcTable>(8);
   auto s = status(c.oldest);
   // Only the slot is added; the status still names c.oldest as the oldest FAP, so the running
   // generation does not change.
   s->fapIdIs("Fap1", 1);
   s->fapTypeIs(1, c.listed);
   Orv::TraceCapture cap;
   auto sizer = ZT::fixedSizeChunkFactory(s, MdbSystemProfile::defaultProfile);
   sizer->initialize(Mirvane::PlatformType::hardware);

   std::vector<std::string> skipped;
   for (const auto& l : cap.lines()) {
      if (l.text.rfind("    Skipping ", 0) == 0) {
         // 13 is the length of the prefix tested above: four spaces, the eight letters of
         // "Skipping" and one space.
         const std::string rest = l.text.substr(13);
         skipped.push_back(rest.substr(0, rest.find(':')));
      }
   }
   EXPECT_EQ(skipped, c.skipped);
   // With one entry skipped, three tables of 8 bytes remain: 4096 + 24 = 4120. With two skipped
   // the total is 4112.
   EXPECT_EQ(sizer->size(), zeroTotal + 8 * (4 - c.skipped.size()));
}

// In the first three rows the listed FAP brings in one of the two entries that would otherwise be
// skipped, "ppmc" or "eedb-ac-sviegress". The last row leaves both out, as for a Jericho2 chip
// alone.
INSTANTIATE_TEST_SUITE_P(
    FapTypes, MixedChip,
    ::testing::Values(MixedChipCase{"Jericho oldest, Jericho2 listed",
                                    Hardware::Zelk::fapTypeJericho_,
                                    Hardware::Zelk::fapTypeJericho2_,
                                    {"j2-eedb-ac"}},
                      MixedChipCase{"Jericho2 oldest, Jericho listed",
                                    Hardware::Zelk::fapTypeJericho2_,
                                    Hardware::Zelk::fapTypeJericho_,
                                    {"eedb-ac"}},
                      MixedChipCase{"QAX oldest, Jericho2 listed",
                                    Hardware::Zelk::fapTypeQax_,
                                    Hardware::Zelk::fapTypeJericho2_,
                                    {"j2-eedb-ac"}},
                      // A listed FAP of neither family adds nothing.
                      MixedChipCase{"Jericho2 oldest, QAX listed",
                                    Hardware::Zelk::fapTypeJericho2_,
                                    Hardware::Zelk::fapTypeQax_,
                                    {"eedb-ac", "eedb-ac-sviegress"}}));

// Sets no probes, so these totals come from the real table layouts. The checks compare chips and
// profiles with each other instead of fixing byte counts, which lets a layout change without
// breaking them.
TEST_F(ChunkSizing, DefaultSizesFollowTheChipAndTheMdbProfile) {
   const std::uint64_t jericho = sized(Hardware::Zelk::fapTypeJericho_);
   const std::uint64_t j2 = sized(Hardware::Zelk::fapTypeJericho2_);
   EXPECT_GT(jericho, zeroTotal);
   EXPECT_NE(jericho, j2);
   // Every entry is rounded up to 8 and the header is 4096, so a total that is not a multiple of 8
   // means some entry was added unrounded.
   EXPECT_EQ(jericho % 8, 0u);
   EXPECT_EQ(j2 % 8, 0u);

   // The MDB profile sizes the LEM on generation 2 only.
   EXPECT_GT(sized(Hardware::Zelk::fapTypeJericho2_, MdbSystemProfile::l3Xl), j2);
   EXPECT_EQ(sized(Hardware::Zelk::fapTypeJericho_, MdbSystemProfile::l3Xl), jericho);

   // The table manager grows with the SEM tables.
   auto s = status(Hardware::Zelk::fapTypeJericho_);
   // Adding 1024 entries grows the table manager by a multiple of 8 whatever the bytes per entry,
   // so rounding cannot blur the exact difference expected below. It also requires that no other
   // entry depends on the ESEM size.
   s->esemSizeIs(s->esemSize() + 1024);
   auto sizer = ZT::fixedSizeChunkFactory(s, MdbSystemProfile::defaultProfile);
   sizer->initialize(Mirvane::PlatformType::hardware);
   EXPECT_EQ(sizer->size(),
             jericho + 1024 * ZT::SemShadowConstants::tableManagerBytesPerSemEntry);
}

TEST_F(ChunkSizing, TotalIsTheSumOfTheCountedEntries) {
   auto sizer = ZT::fixedSizeChunkFactory(status(Hardware::Zelk::fapTypeJericho2_),
                                          MdbSystemProfile::balanced);
   sizer->initialize(Mirvane::PlatformType::hardware);
   std::uint64_t sum = 0;
   auto list = sizer->tableList();
   // The loop indexes entryOrder by the list's positions, so a length mismatch has to end the test
   // first.
   ASSERT_EQ(list.size(), entryOrder.size());
   for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name.str(), entryOrder[i]);
      // The masks are bits: on this generation 2 chip, entries with mask 2 or 3 are summed and
      // those with mask 1 are left out.
      if (list[i].generation & sizer->myGeneration()) {
         sum += FixedSizeChunk::needed(list[i]);
      }
   }
   EXPECT_EQ(sizer->size(), sum);
}

// What the sizer counts for a table, worked out from the table's layout
// without building it, is what the shadow container lays out for the same
// shadow as the running chip builds it: its region, whose header lies in the
// directory the sizer counts once as the shadow header. One
// table of each source of a capacity: the chip revision's record (LIF, and
// the GLEM and PPMC from it), a fixed one (TPID, VRF selection, the first
// TCAM) and the LEM's own, from the MDB capabilities on generation 2.
TEST_F(ChunkSizing, ATableTakesInTheSizeWhatItsShadowTakesInTheChunk) {
   for (FapType t : {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeJericho2_}) {
      SCOPED_TRACE(static_cast<int>(t));
      const auto s = status(t);
      const auto props = ZT::fapRevPropertiesFactory();
      // Stays null on generation 1, where the LEM is built without MDB capabilities.
      Velto::Ptr<ZelkMdb::CapabilitiesStatus> caps;
      // The LEM factory below takes caps, so the capabilities must be worked out first. The mock
      // uses the same profile as the sizer; a different one would change the LEM's size on this
      // generation and break the comparison.
      if (t == Hardware::Zelk::fapTypeJericho2_) {
         auto config = ZelkMdb::capabilitiesConfigFactory();
         config->tableIs(ZelkMdb::lemPhysicalTableId);
         caps = ZelkMdb::capabilitiesStatusFactory();
         ZelkMdb::capabilitiesSmFactory(
             ZelkMdb::Utils::mockMdbLocalStatusGen(s, MdbSystemProfile::defaultProfile),
             config, caps);
      }
      // The keys are the names of chunk entries, used for the lookup below, and need not match the
      // names given to the factories, such as "arad-lif".
      std::map<std::string, Velto::Ptr<SchanAccel::HwTableBase>> shadows{
          {"lif", ZT::aradIhpLifTableFactory("arad-lif", s, props, nullptr)},
          {"tpid", ZT::tpidTableFactory("tpid", s, props)},
          {"ip-vrf-select-tcam",
           ZT::ip6VrfSelectionTcamTableFactory("ip-vrf-select-tcam", s, props, nullptr)},
          {"tunnel-term-0-tcam",
           Velto::make<ZT::TcamZeroTable>("arad-tunnel-term-0-tcam", s, props, nullptr)},
          {"glem", ZT::createGlemTable(s, props)},
          {"lem-table",
           ZT::lemTableFactory("lem-table", s, caps, "ZelkTunnel-LemTableAuditBuffer",
                               nullptr, nullptr, false)},
      };
      // With a single FAP, generation 1 has no room for PPMC in the chunk, so its shadow is
      // compared on generation 2 only.
      if (t == Hardware::Zelk::fapTypeJericho2_) {
         shadows.emplace("ppmc", ZT::createPpmcTable(s, props));
      }
      // The list is available straight from the factory. No initialize() is needed, since only
      // single entries are compared, not the total.
      auto sizer = ZT::fixedSizeChunkFactory(s, MdbSystemProfile::defaultProfile);
      std::size_t found = 0;
      for (const auto& e : sizer->tableList()) {
         auto it = shadows.find(e.name.str());
         if (it != shadows.end()) {
            ++found;
            EXPECT_EQ(FixedSizeChunk::needed(e), it->second->regionBytes())
                << e.name.str();
         }
      }
      // Without this, a key that matches no entry would drop its comparison silently. Six shadows
      // must be found on Jericho and seven on Jericho2.
      EXPECT_EQ(found, shadows.size());
   }
}

// The factory accepts each of these statuses; the exception comes from initialize(), when the
// sizes are worked out.
TEST_F(ChunkSizing, UnusableChipStatusIsReportedNotSized) {
   auto noStatus = ZT::fixedSizeChunkFactory(nullptr, MdbSystemProfile::defaultProfile);
   EXPECT_THROW(noStatus->initialize(Mirvane::PlatformType::hardware),
                Orv::NullPointerException);

   auto unknown = ZT::fixedSizeChunkFactory(status(Hardware::Zelk::fapTypeUnknown_),
                                            MdbSystemProfile::defaultProfile);
   EXPECT_THROW(unknown->initialize(Mirvane::PlatformType::hardware),
                Orv::RangeException);

   // SEM sizes or core counts from outside that overflow a 32-bit table size.
   auto hugeSem = status(Hardware::Zelk::fapTypeJericho_);
   // The rest of the status keeps the values from status(), which size without error elsewhere, so
   // the range error comes from the SEM sizes alone. The core count below is tried the same way.
   hugeSem->isemASizeIs(0xFFFFFFFFu);
   hugeSem->isemDivergentSizeIs(0xFFFFFFFFu);
   auto a = ZT::fixedSizeChunkFactory(hugeSem, MdbSystemProfile::defaultProfile);
   EXPECT_THROW(a->initialize(Mirvane::PlatformType::hardware), Orv::RangeException);

   auto manyCores = status(Hardware::Zelk::fapTypeJericho_);
   manyCores->numCoresIs(0xFFFFFFFFu);
   auto b = ZT::fixedSizeChunkFactory(manyCores, MdbSystemProfile::defaultProfile);
   EXPECT_THROW(b->initialize(Mirvane::PlatformType::hardware), Orv::RangeException);
}

TEST_F(ChunkSizing, FactorySwitchesNotificationsOnConstructorDoesNot) {
   auto s = status(Hardware::Zelk::fapTypeJericho_);
   auto made = ZT::fixedSizeChunkFactory(s, MdbSystemProfile::balancedExem);
   EXPECT_TRUE(made->hasNotificationActive());
   EXPECT_EQ(made->zelkStatus(), s);
   EXPECT_EQ(made->systemProfile(), MdbSystemProfile::balancedExem);
   // Calls the constructor directly, bypassing the factory, to show that notifications are
   // switched on by the factory.
   Velto::Ptr<FixedSizeChunk> built(
       new FixedSizeChunk(s, MdbSystemProfile::defaultProfile));
   EXPECT_FALSE(built->hasNotificationActive());
   // Read while the sizer is alive. Dropping its only pointer destroys it, and the count must fall
   // by exactly one: a smaller fall would mean a leaked reference, a larger one a double release.
   const auto refs = s->references();
   built = nullptr;
   EXPECT_EQ(s->references(), refs - 1);
}

// Compares whole strings because parse() is strict about field order, quoting and the capitalised
// booleans. The stream operator must give the same text.
TEST(MirvaneTableData, TextFormIsExact) {
   MirvaneTableData d{"eedb-ac", 4096, true, 1};
   EXPECT_EQ(d.toString(), "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': "
                           "'eedb-ac', 'size': 4096, 'isTable': True, 'generation': 1})");
   std::ostringstream os;
   os << d;
   EXPECT_EQ(os.str(), d.toString());
}

// The names hold what the writer must escape: a quote, a backslash and control characters. One
// contains text that looks like the start of the next field, so a parser that searches for the
// field label instead of honouring escapes would cut it short. The last value has the largest size
// and mask their types can hold.
TEST(MirvaneTableData, TextFormRoundTrips) {
   const std::vector<MirvaneTableData> values{
       {},
       {"eedb-ac", 4096, true, 1},
       {"shadowHeader", 192, false, 3},
       {"it's \\ odd\n\t\x01\x7f", 0, false, 2},
       {"caf\xc3\xa9 ', 'size': 1", 1, true, 0},
       {"max", 18446744073709551615ull, true, 4294967295u},
   };
   for (const auto& v : values) {
      auto back = MirvaneTableData::parse(v.toString());
      // Ends the test on a failed parse, before the result is dereferenced.
      ASSERT_TRUE(back) << v.toString();
      EXPECT_EQ(*back, v) << v.toString();
   }
}

TEST(MirvaneTableData, ParseRejectsMalformedText) {
   const std::string good = MirvaneTableData{"lif", 8, true, 3}.toString();
   // Several bad strings are this one with a small change, so their rejection means something only
   // if the unchanged text parses.
   ASSERT_TRUE(MirvaneTableData::parse(good));
   // Covers trailing and missing characters, another type name, swapped fields, a negative size,
   // numbers one above the 64-bit and 32-bit limits, a lowercase boolean, and names with a missing
   // quote, an unknown escape or a hex escape of one digit.
   const std::vector<std::string> bad{
       "",
       good + " ",
       good + "x",
       good + "})",
       good.substr(0, good.size() - 1),
       "Value('Hardware::ZelkTunnel::Other', ** {'name': 'lif', 'size': 8, 'isTable': "
       "True, "
       "'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif', 'isTable': "
       "True, "
       "'size': 8, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif', 'size': -8, "
       "'isTable': True, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif', 'size': "
       "18446744073709551616, 'isTable': True, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif', 'size': 8, "
       "'isTable': True, 'generation': 4294967296})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif', 'size': 8, "
       "'isTable': true, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'lif, 'size': 8, "
       "'isTable': True, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'l\\qf', 'size': 8, "
       "'isTable': True, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': 'l\\x4', 'size': 8, "
       "'isTable': True, 'generation': 3})",
       "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {'name': lif, 'size': 8, "
       "'isTable': True, 'generation': 3})",
   };
   for (const auto& b : bad) {
      EXPECT_FALSE(MirvaneTableData::parse(b)) << b;
   }
}

TEST(MirvaneTableData, EqualityOrderingAndTruth) {
   // The two differ in the mask alone, so the comparisons show that the last field counts for both
   // equality and order.
   MirvaneTableData a{"lif", 8, true, 1};
   MirvaneTableData b{"lif", 8, true, 2};
   EXPECT_NE(a, b);
   EXPECT_LT(a, b);
   // The extra parentheses keep the commas inside the braces from being read as separators of the
   // macro's arguments.
   EXPECT_EQ(a, (MirvaneTableData{"lif", 8, true, 1}));
   // Name first, then size, then the flag (false first), then the mask.
   EXPECT_LT((MirvaneTableData{"a", 900, true, 3}), (MirvaneTableData{"b", 1, false, 0}));
   EXPECT_LT((MirvaneTableData{"a", 1, true, 3}), (MirvaneTableData{"a", 2, false, 0}));
   EXPECT_LT((MirvaneTableData{"a", 1, false, 3}), (MirvaneTableData{"a", 1, true, 0}));

   // A value is false only when all its fields are at their defaults. Each line below changes a
   // single field, and that must be enough to make it true.
   EXPECT_FALSE(MirvaneTableData{});
   EXPECT_TRUE((MirvaneTableData{"x", 0, false, 0}));
   EXPECT_TRUE((MirvaneTableData{"", 1, false, 0}));
   EXPECT_TRUE((MirvaneTableData{"", 0, true, 0}));
   EXPECT_TRUE((MirvaneTableData{"", 0, false, 1}));
}

} // namespace
