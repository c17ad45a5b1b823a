/*
 * One macro list expands into both the Row enumeration and repairRows, so a row's enumerator is
 * its index there, while idRanges maps runs of ids to rows. Read in its written order, idRanges
 * yields registeredInterrupts; a copy sorted by first id, rangesById, serves the lookups. An id
 * leads through rowOf to a row and through repairRow to its steps, and for an MDB INLIF id
 * inLifTableOf supplies the table number that the step does not carry. The tables are constants
 * computed at compile time, so overlapping or reversed ranges stop the build and no mutable state
 * is shared.
 */
#pragma once
// The parity interrupts the agent handles: every interrupt id once, in the
// order the agent registers it, tagged with the repair row that rewrites the
// tables of its block. The registration list, the row of an id and the
// in-LIF table of an MDB INLIF id are all derived from this one table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Hardware::ZelkTunnel::ParityInterrupts {

// One re-download, to the reporting FAP alone.
enum class StepKind : std::uint8_t {
   // The enumerator values index the labels in stepLabel, so an insertion here needs a label at
   // the same position there. This one is zero, which is also what the unused step slots of a
   // RepairRow hold.
   isemA,
   isemB,
   esem,
   // An MDB physical table of the SEM shadow, given by the step.
   mdb,
   isid,
   acPool0,
   // Skipped on a system without an out-AC pool 2.
   acPool2,
   evec,
   lif,
   ivect,
   defaultPortLif,
   ivd,
   ttTcam,
   ttAction,
   vsTcam,
   vsAction,
   trap,
   // Carries no table number, because the table depends on which id was reported; inLifTableOf
   // derives it. It has to stay the last enumerator, since the assertion in stepLabel measures the
   // enumeration by it.
   inLif,
};

struct Step {
   StepKind kind;
   // Has a meaning only for the mdb kind; the other named steps leave it at 0, which is not to be
   // read as a table number.
   std::uint32_t mdbTable = 0;
};

// How traces name the table a step rewrites; an MDB step adds its table.
constexpr std::string_view stepLabel(StepKind k) {
   constexpr std::array<std::string_view, 18> labels = {
       "ISEM A",           "ISEM B",    "ESEM",    "MDB",       "ISID",
       "AC pool 0",        "AC pool 2", "EVEC",    "LIF",       "IVECT",
       "Default-port LIF", "IVD",       "TT TCAM", "TT action", "VS TCAM",
       "VS action",        "Trap",      "In-LIF"};
   // Compares the array's length with the enumeration, not the order of the texts, so a swapped
   // pair of labels would still compile.
   static_assert(labels.size() == static_cast<std::size_t>(StepKind::inLif) + 1,
                 "one label per step, in the order of the steps");
   // The index is not range-checked, so k must be a declared enumerator: mdb has the value 3 and
   // gives "MDB".
   return labels[static_cast<std::size_t>(k)];
}

namespace Steps {
inline constexpr Step isemA{StepKind::isemA};
inline constexpr Step isemB{StepKind::isemB};
inline constexpr Step esem{StepKind::esem};
// A function rather than a constant because the rows name different tables: mdb(0x40) in a row's
// step list becomes a step of kind mdb with mdbTable 0x40.
constexpr Step mdb(std::uint32_t physicalTable) {
   return Step{StepKind::mdb, physicalTable};
}
inline constexpr Step isid{StepKind::isid};
inline constexpr Step acPool0{StepKind::acPool0};
inline constexpr Step acPool2{StepKind::acPool2};
inline constexpr Step evec{StepKind::evec};
inline constexpr Step lif{StepKind::lif};
inline constexpr Step ivect{StepKind::ivect};
inline constexpr Step defaultPortLif{StepKind::defaultPortLif};
inline constexpr Step ivd{StepKind::ivd};
inline constexpr Step ttTcam{StepKind::ttTcam};
inline constexpr Step ttAction{StepKind::ttAction};
inline constexpr Step vsTcam{StepKind::vsTcam};
inline constexpr Step vsAction{StepKind::vsAction};
inline constexpr Step trap{StepKind::trap};
inline constexpr Step inLif{StepKind::inLif};
} // namespace Steps

// The repair rows: name, the text traced after "handleInterrupt", the text
// written to the ring-buffer file instead (empty: the same), whether the
// row closes with "Enqueued all commands", and its steps in order.
#define ZELK_PARITY_REPAIR_ROWS(ROW)                                                     \
   ROW(aradEpni, "(): ARAD EPNI parity interrupt", "", false, esem, isid, acPool0,       \
       acPool2, evec)                                                                    \
   ROW(aradIhb, "(): ARAD IHB parity interrupt", "", false, ttTcam, ttAction)            \
   ROW(aradIhp, "(): ARAD IHP parity interrupt", "", false, isemA, isemB, lif, ivect)    \
   ROW(jerIhb, "(): JER/JERP IHB parity interrupt", "", false, isemA, isemB)             \
   ROW(jerIhp, "(): JER/JERP IHP parity interrupt", "", false, ivect)                    \
   ROW(jerEpni, "(): JER/JERP/QAX EPNI parity interrupt", "", false, isid, evec)         \
   ROW(jerEdb, "(): JER/JERP/QAX EDB parity interrupt", "", false, acPool0, acPool2,     \
       esem)                                                                             \
   ROW(jerPpdbB, "(): JER/JERP PPDB_B parity interrupt", "", false, lif)                 \
   ROW(jerPpdbA, "(): JER/JERP PPDB_A parity interrupt", "", false, ttTcam, ttAction)    \
   ROW(qaxIhp, "(): QAX IHP parity interrupt", "", false, ivect, lif)                    \
   ROW(qaxPpdbA, "(): QAX PPDB_A parity interrupt", "", false, ttTcam, ttAction, isemA)  \
   ROW(qaxPpdbB, "(): QAX PPDB_B parity interrupt", "", false, isemB)                    \
   ROW(jer2Tcam, "(): JER2 TCAM parity interrupt", "(): Jer2 TCAM parity interrupt",     \
       false, ttTcam, ttAction, vsTcam, vsAction)                                        \
   ROW(jer2Ippf, "(): JER2/J2C/Q2A IPPF parity interrupt", "", false, defaultPortLif,    \
       ivect)                                                                            \
   ROW(jer2Ippa, "(): JER2/J2C/Q2A IPPA parity interrupt", "", false, ivect)             \
   ROW(j2cIppe, "(): J2C/Q2A IPPE parity interrupt", "", false, ivd)                     \
   ROW(jer2Ippd, "(): JER2/J2C/Q2A IPPD parity interrupt", "", false, trap)              \
   ROW(jer2Etppc, "(): JER2/J2C/Q2A ETPPC parity interrupt", "", false, evec)            \
   ROW(jer2MdbEsem, "(): JER2/J2C/Q2A MDB ESEM parity interrupt", "", false, mdb(0x25),  \
       isid)                                                                             \
   ROW(jer2MdbIsem1, "(): JER2/J2C/Q2A MDB ISEM-1 parity interrupt", "", true,           \
       mdb(0x40))                                                                        \
   ROW(jer2MdbIsem2, "(): JER2/J2C/Q2A MDB ISEM-2 parity interrupt", "", true,           \
       mdb(0x41))                                                                        \
   ROW(jer2MdbInlif, "(): JER2/J2C/Q2A MDB INLIF parity interrupt", "", false, inLif)    \
   ROW(j2pMdbExem2, "(): J2P MDB EXEM_2 parity interrupt", "", false, mdb(0x28))

// Generated from the same list as repairRows, which keeps value and index equal without a
// hand-kept mapping: aradEpni is 0 and jerIhb is 3 in both. Reordering the rows changes the values
// but keeps the two in step.
enum class Row : std::uint8_t {
#define ZELK_PARITY_ROW_NAME(name, ...) name,
   ZELK_PARITY_REPAIR_ROWS(ZELK_PARITY_ROW_NAME)
#undef ZELK_PARITY_ROW_NAME
};

// The length of the longest row, aradEpni with its five steps. A longer row fails the assertion in
// Detail::row until this is raised.
inline constexpr std::size_t maxSteps = 5;

struct RepairRow {
   std::string_view text;
   std::string_view ringText;
   bool closingTrace;
   // Slots from stepCount on are zero-initialised and look like genuine isemA steps. A walk must
   // therefore stop at stepCount: jerIhp has ivect in slot 0 and nothing meaningful in slots 1 to
   // 4.
   std::array<Step, maxSteps> steps;
   std::size_t stepCount;
};

namespace Detail {
template <typename... S>
constexpr RepairRow row(std::string_view text, std::string_view ringText, bool closing,
                        S... steps) {
   static_assert(sizeof...(S) >= 1 && sizeof...(S) <= maxSteps);
   // An empty ring text is replaced by the trace text here, so readers of ringText need no
   // fallback of their own. Of the present rows just jer2Tcam gives a different one.
   return RepairRow{
       text, ringText.empty() ? text : ringText, closing, {steps...}, sizeof...(S)};
}
} // namespace Detail

// The element count is deduced from the macro list. That works because Detail::row returns the
// same type however many steps it is given.
inline constexpr std::array repairRows = [] {
   using namespace Steps;
   // The bare step names in the macro list resolve to the constants in Steps through the
   // using-directive above, and the variadic tail passes a row's whole step list on.
   return std::array{
#define ZELK_PARITY_ROW_DATA(name, text, ringText, closing, ...)                         \
   Detail::row(text, ringText, closing, __VA_ARGS__),
       ZELK_PARITY_REPAIR_ROWS(ZELK_PARITY_ROW_DATA)
#undef ZELK_PARITY_ROW_DATA
   };
}();

constexpr const RepairRow& repairRow(Row r) {
   // The reference is to static storage, so callers may keep it. The index is unchecked and r must
   // be a declared enumerator.
   return repairRows[static_cast<std::size_t>(r)];
}

// A run of consecutive interrupt ids of one row. Group 0 is handled but
// never registered; groups 1 to 7 are registered in this order.
struct IdRange {
   std::uint8_t group;
   Row row;
   std::uint32_t first;
   // Inclusive, so a single id is written with first equal to last.
   std::uint32_t last;

   // 0x7943 to 0x7945 gives 3, and a single id gives 1. The subtraction is unsigned and relies on
   // first not exceeding last, which is asserted below.
   constexpr std::uint32_t size() const { return last - first + 1; }
};

// The order of the entries is the registration order and is not ascending by id: 0x7943 comes
// before 0x7630. Moving an entry shifts the places of the ids after it.
inline constexpr auto idRanges = [] {
   using enum Row;
   // Gaps matter, so a block may need several entries: jer2Tcam covers 0x1398e to 0x13990 and
   // 0x13992 to 0x13993, which leaves 0x13991 without a row.
   return std::array{
       // Places 1-19.
       IdRange{1, jerIhb, 0x7943, 0x7945},
       IdRange{1, jerIhp, 0x7630, 0x7632},
       IdRange{1, jerEpni, 0x76a6, 0x76a8},
       IdRange{1, jerEdb, 0x7655, 0x7657},
       IdRange{1, jerPpdbB, 0x7ae5, 0x7ae7},
       IdRange{1, jerPpdbA, 0x7828, 0x782a},
       IdRange{1, jerPpdbA, 0x7818, 0x7818},
       // Places 20-38.
       IdRange{2, jerIhb, 0xeebc, 0xeebe},
       IdRange{2, jerIhp, 0xeb66, 0xeb68},
       IdRange{2, jerEpni, 0xebf1, 0xebf3},
       IdRange{2, jerEdb, 0xeb96, 0xeb98},
       IdRange{2, jerPpdbB, 0xf05e, 0xf060},
       IdRange{2, jerPpdbA, 0xed99, 0xed9b},
       IdRange{2, jerPpdbA, 0xed89, 0xed89},
       // Places 39-54.
       IdRange{3, qaxIhp, 0xc416, 0xc418},
       IdRange{3, jerEpni, 0xc498, 0xc49a},
       IdRange{3, jerEdb, 0xc453, 0xc455},
       IdRange{3, qaxPpdbB, 0xc974, 0xc976},
       IdRange{3, qaxPpdbA, 0xc609, 0xc60b},
       IdRange{3, qaxPpdbA, 0xc600, 0xc600},
       // Places 55-78.
       IdRange{4, jer2Tcam, 0x1398e, 0x13990},
       IdRange{4, jer2Tcam, 0x13992, 0x13993},
       IdRange{4, jer2Etppc, 0x13c08, 0x13c0a},
       IdRange{4, jer2Ippf, 0x13b20, 0x13b22},
       IdRange{4, jer2Ippa, 0x13df5, 0x13df7},
       IdRange{4, jer2MdbEsem, 0x13f20, 0x13f20},
       IdRange{4, jer2MdbIsem1, 0x13f30, 0x13f30},
       IdRange{4, jer2MdbIsem2, 0x13f31, 0x13f32},
       IdRange{4, jer2MdbInlif, 0x13f2b, 0x13f2d},
       IdRange{4, jer2Ippd, 0x13cf0, 0x13cf0},
       IdRange{4, jer2Ippd, 0x13d0e, 0x13d0f},
       // Places 79-106.
       IdRange{5, jer2Tcam, 0x160a9, 0x160ab},
       IdRange{5, jer2Tcam, 0x160ae, 0x160af},
       IdRange{5, jer2Etppc, 0x162ee, 0x162f0},
       IdRange{5, jer2Ippf, 0x1621c, 0x1621e},
       IdRange{5, jer2Ippa, 0x16504, 0x16506},
       IdRange{5, jer2MdbEsem, 0x1663e, 0x1663e},
       IdRange{5, jer2MdbIsem1, 0x1664e, 0x1664e},
       IdRange{5, jer2MdbIsem2, 0x1664f, 0x16650},
       IdRange{5, jer2MdbInlif, 0x16649, 0x1664b},
       IdRange{5, jer2Ippd, 0x163d5, 0x163d5},
       IdRange{5, jer2Ippd, 0x163f3, 0x163f4},
       IdRange{5, j2cIppe, 0x16232, 0x16232},
       IdRange{5, j2cIppe, 0x16243, 0x16245},
       // Places 107-135.
       IdRange{6, jer2Tcam, 0x18c13, 0x18c15},
       IdRange{6, jer2Tcam, 0x18c18, 0x18c19},
       IdRange{6, jer2Etppc, 0x18d08, 0x18d0a},
       IdRange{6, jer2Ippf, 0x18e45, 0x18e47},
       IdRange{6, jer2Ippa, 0x18c7c, 0x18c7e},
       IdRange{6, jer2MdbEsem, 0x19019, 0x19019},
       IdRange{6, j2pMdbExem2, 0x1901c, 0x1901c},
       IdRange{6, jer2MdbIsem1, 0x19029, 0x19029},
       IdRange{6, jer2MdbIsem2, 0x1902a, 0x1902b},
       IdRange{6, jer2MdbInlif, 0x19024, 0x19026},
       IdRange{6, jer2Ippd, 0x18cd1, 0x18cd1},
       IdRange{6, jer2Ippd, 0x18d03, 0x18d04},
       IdRange{6, j2cIppe, 0x189a5, 0x189a5},
       IdRange{6, j2cIppe, 0x189b6, 0x189b8},
       // Places 136-158.
       IdRange{7, jer2Etppc, 0x1afbf, 0x1afc1},
       IdRange{7, jer2Ippf, 0x1af45, 0x1af47},
       IdRange{7, jer2Ippa, 0x1b277, 0x1b279},
       IdRange{7, jer2MdbEsem, 0x1b379, 0x1b379},
       IdRange{7, jer2MdbIsem1, 0x1b389, 0x1b389},
       IdRange{7, jer2MdbIsem2, 0x1b38a, 0x1b38b},
       IdRange{7, jer2MdbInlif, 0x1b384, 0x1b386},
       IdRange{7, jer2Ippd, 0x1b172, 0x1b172},
       IdRange{7, jer2Ippd, 0x1b190, 0x1b191},
       IdRange{7, j2cIppe, 0x1af5b, 0x1af5b},
       IdRange{7, j2cIppe, 0x1af6c, 0x1af6e},
       // The older chips' blocks: repaired when reported, never asked for.
       IdRange{0, aradEpni, 0x27da, 0x27da},
       IdRange{0, aradIhb, 0x28c3, 0x28c3},
       IdRange{0, aradIhb, 0x28ca, 0x28ca},
       IdRange{0, aradIhp, 0x28e4, 0x28e4},
   };
}();

namespace Detail {
// Counts ids, not ranges, because the array of registered ids needs its size as a constant before
// it can be filled. The seven registered groups add up to 158.
constexpr std::size_t registeredCount() {
   std::size_t n = 0;
   for (const auto& r : idRanges) {
      n += r.group != 0 ? r.size() : 0;
   }
   return n;
}

constexpr auto sortedRanges() {
   auto sorted = idRanges;
   // Works on a copy, since sorting idRanges itself would change the registration order.
   std::sort(sorted.begin(), sorted.end(),
             [](const IdRange& a, const IdRange& b) { return a.first < b.first; });
   return sorted;
}
} // namespace Detail

// The ids the agent registers, first to last.
inline constexpr auto registeredInterrupts = [] {
   std::array<std::uint32_t, Detail::registeredCount()> ids{};
   std::size_t at = 0;
   for (const auto& r : idRanges) {
      // The group test sits in the loop condition, so a group 0 range yields no ids. It must match
      // the filter in registeredCount, or the array would overflow or keep trailing zeros.
      for (std::uint32_t id = r.first; r.group != 0 && id <= r.last; ++id) {
         ids[at++] = id;
      }
   }
   return ids;
}();

// By first id, for the lookup of an id's row.
inline constexpr auto rangesById = Detail::sortedRanges();

static_assert(
    [] {
       for (std::size_t i = 1; i < rangesById.size(); ++i) {
          // Comparing neighbours is enough once the ranges are sorted and none runs backwards.
          // Equality is an overlap because last is inclusive, while adjoining ranges such as
          // 0x13f30 and 0x13f31 to 0x13f32 pass.
          if (rangesById[i].first <= rangesById[i - 1].last) {
             return false;
          }
       }
       return true;
    }(),
    "an interrupt id is in two ranges");
static_assert(std::all_of(idRanges.begin(), idRanges.end(),
                          [](const IdRange& r) {
                             return r.first <= r.last && r.group <= 7;
                          }),
              "a range runs backwards or names no group");

// The range holding `id`, or none for an id without a row.
constexpr const IdRange* rangeOf(std::uint32_t id) {
   // Finds the first range that starts after id, so the one before it is the only candidate. For
   // 0x13991 this is the range at 0x13992, and the candidate, ending at 0x13990, does not hold the
   // id.
   const auto it =
       std::upper_bound(rangesById.begin(), rangesById.end(), id,
                        [](std::uint32_t v, const IdRange& r) { return v < r.first; });
   // An id below the lowest first id, 0x27da, has no preceding range, and stepping back from begin
   // would be invalid.
   if (it == rangesById.begin()) {
      return nullptr;
   }
   const IdRange& r = *(it - 1);
   // The pointer leads into the sorted copy, so its position says nothing about the place of
   // registration.
   return id <= r.last ? &r : nullptr;
}

constexpr std::optional<Row> rowOf(std::uint32_t id) {
   // Group 0 is not filtered out: 0x27da yields aradEpni although it is never registered.
   const IdRange* r = rangeOf(id);
   return r ? std::optional<Row>(r->row) : std::nullopt;
}

// The managed in-LIF tables of the MDB INLIF ids: the first, second and
// third id of each run go to tables 0x17, 0x18 and 0x19.
inline constexpr std::uint32_t firstInLifTable = 0x17;
constexpr std::optional<std::uint32_t> inLifTableOf(std::uint32_t id) {
   const IdRange* r = rangeOf(id);
   if (!r || r->row != Row::jer2MdbInlif) {
      return std::nullopt;
   }
   // The offset within the run selects the table: 0x13f2b gives 0x17 and 0x13f2d gives 0x19. This
   // needs each jer2MdbInlif run to stay one entry of three ids, as a split run would start again
   // at 0x17.
   return firstInLifTable + (id - r->first);
}

} // namespace Hardware::ZelkTunnel::ParityInterrupts
