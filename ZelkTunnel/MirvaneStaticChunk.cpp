/*
 * Works out how many bytes a fixed-size chunk needs on the running chip, and turns table entries
 * into text and back. calculate() takes the chip generation from the status, builds the entry list
 * with tableList(), drops what counted() rejects and sums the sizes rounded up by needed().
 * Nothing is cached, so each call probes the tables again and reflects the status at that moment.
 * A chip status is required: without one myGeneration() throws before any size is computed.
 * toString() and parse() share one strict format, so a change to one must be made in the other.
 */
#include "ZelkTunnel/MirvaneStaticChunk.h"

#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/ZelkTunnelAgentSmHelpers.h"

#include <fmt/core.h>

#include <charconv>
#include <limits>
#include <ostream>

namespace Hardware::ZelkTunnel {

// The chunk is laid out by the shadow container: its directory, which holds
// every table's header, then the tables' regions, so the sizer counts what
// the layout takes.
static_assert(FixedSizeChunk::shadowHeaderBytes == SchanAccel::HwShadow::directoryBytes);
// needed() rounds with this alignment, so it has to equal the one the tables are placed with;
// otherwise the sum would drift from the real layout a little with each table.
static_assert(FixedSizeChunk::alignmentBytes == SchanAccel::HwTableBase::alignmentBytes);

namespace {

Orv::TraceHandle& chunkTrace() {
   return Orv::TraceHandle::named("MirvaneStaticChunk");
}

// The platform's string form of a string: single-quoted, with the quote, the
// backslash and control characters escaped.
void appendQuoted(std::string& out, std::string_view s) {
   // Whatever is escaped here must be understood by Reader::quoted(), or a written name could not
   // be read back.
   out += '\'';
   for (const char ch : s) {
      // The unsigned form keeps bytes from 0x80 up out of the control range below, where a signed
      // char would be negative and compare less than 0x20. Such bytes pass through unchanged.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
      case '\'':
         out += "\\'";
         break;
      case '\\':
         out += "\\\\";
         break;
      case '\n':
         out += "\\n";
         break;
      case '\r':
         out += "\\r";
         break;
      case '\t':
         out += "\\t";
         break;
      default:
         if (c < 0x20 || c == 0x7f) {
            // Two digits are always written, because the reader takes exactly two: byte 1 becomes
            // \x01 and byte 0x7f becomes \x7f.
            out += fmt::format("\\x{:02x}", c);
         } else {
            out += static_cast<char>(c);
         }
      }
   }
   out += '\'';
}

// Reads the text form back, consuming from the front of `in`.
class Reader {
public:
   // Holds a view and not a copy, so the text must outlive the reader.
   explicit Reader(std::string_view in)
       : in_(in) {}
   bool done() const { return in_.empty(); }

   bool literal(std::string_view lit) {
      // substr clamps to what is left, so input shorter than the literal simply compares unequal.
      // Nothing is consumed on a mismatch, which lets boolean() try one word after the other.
      if (in_.substr(0, lit.size()) != lit) {
         return false;
      }
      in_.remove_prefix(lit.size());
      return true;
   }

   // Appends to `out` and does not clear it. On failure the consumed input is not put back and
   // `out` may hold part of the string, so the caller has to give up the whole parse, as parse()
   // does.
   bool quoted(std::string& out) {
      if (!literal("'")) {
         return false;
      }
      while (!in_.empty()) {
         char c = in_.front();
         in_.remove_prefix(1);
         if (c == '\'') {
            return true;
         }
         if (c != '\\') {
            out += c;
            continue;
         }
         // A backslash as the last character has nothing to escape, so the string is malformed.
         if (in_.empty()) {
            return false;
         }
         char e = in_.front();
         in_.remove_prefix(1);
         switch (e) {
         case '\'':
         case '\\':
            out += e;
            break;
         case 'n':
            out += '\n';
            break;
         case 'r':
            out += '\r';
            break;
         case 't':
            out += '\t';
            break;
         case 'x': {
            unsigned v = 0;
            // The length is tested first so that hex() is handed two characters; \x1f yields the
            // byte 31, while \x1 at the end of the input fails.
            if (in_.size() < 2 || !hex(in_.substr(0, 2), v)) {
               return false;
            }
            in_.remove_prefix(2);
            out += static_cast<char>(v);
            break;
         }
         default:
            return false;
         }
      }
      // The input ran out before a closing quote.
      return false;
   }

   template <typename T>
   bool unsignedNumber(T& out) {
      // The first character must be a digit, so a sign, a blank or empty input is refused. Leading
      // zeros are accepted: 007 reads as 7.
      if (in_.empty() || in_.front() < '0' || in_.front() > '9') {
         return false;
      }
      auto [p, ec] = std::from_chars(in_.data(), in_.data() + in_.size(), out, 10);
      // A number too large for T is reported as an error here and not wrapped. The input is left
      // where it was.
      if (ec != std::errc()) {
         return false;
      }
      in_.remove_prefix(static_cast<std::size_t>(p - in_.data()));
      return true;
   }

   bool boolean(bool& out) {
      if (literal("True")) {
         out = true;
         return true;
      }
      if (literal("False")) {
         out = false;
         return true;
      }
      return false;
   }

private:
   static bool hex(std::string_view two, unsigned& v) {
      auto [p, ec] = std::from_chars(two.data(), two.data() + two.size(), v, 16);
      // Both characters must be used up: for 0g the conversion succeeds with 0 but stops after one
      // character, and is rejected.
      return ec == std::errc() && p == two.data() + two.size();
   }
   std::string_view in_;
};

constexpr std::string_view valueHead =
    "Value('Hardware::ZelkTunnel::MirvaneTableData', ** {";

} // namespace

std::string MirvaneTableData::toString() const {
   std::string out(valueHead);
   out += "'name': ";
   appendQuoted(out, name.view());
   // The doubled braces give one literal brace. An entry ends up as, for example, {'name': 'ppmc',
   // 'size': 64, 'isTable': True, 'generation': 2} inside the Value(...) head and its closing
   // parenthesis.
   out += fmt::format(", 'size': {}, 'isTable': {}, 'generation': {}}})", size,
                      isTable ? "True" : "False", generation);
   return out;
}

std::optional<MirvaneTableData> MirvaneTableData::parse(std::string_view text) {
   Reader r(text);
   MirvaneTableData d;
   std::string name;
   // The chain stops at the first mismatch, so fields must come in the order toString() writes
   // them, with the same spacing. The final done() refuses trailing text. A partly filled entry is
   // never returned.
   bool ok = r.literal(valueHead) && r.literal("'name': ") && r.quoted(name) &&
             r.literal(", 'size': ") && r.unsignedNumber(d.size) &&
             r.literal(", 'isTable': ") && r.boolean(d.isTable) &&
             r.literal(", 'generation': ") && r.unsignedNumber(d.generation) &&
             r.literal("})") && r.done();
   if (!ok) {
      return std::nullopt;
   }
   d.name = Velto::String(std::move(name));
   return d;
}

std::ostream& operator<<(std::ostream& os, const MirvaneTableData& d) {
   return os << d.toString();
}

FixedSizeChunk::FixedSizeChunk(const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                               Hardware::Zelk::MdbSystemProfile systemProfile)
    : zelkStatus_(zelkStatus)
    , systemProfile_(systemProfile) {}

FixedSizeChunk::~FixedSizeChunk() {
   // Notifications go off before the status reference is dropped, the reverse of how
   // FixedSizeChunkIs() brings the object up.
   hasNotificationActiveIs(false);
   zelkStatus_ = nullptr;
}

Velto::Ptr<FixedSizeChunk> FixedSizeChunk::FixedSizeChunkIs(
    const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
    Hardware::Zelk::MdbSystemProfile systemProfile) {
   Velto::Ptr<FixedSizeChunk> c(new FixedSizeChunk(zelkStatus, systemProfile));
   // Switched on only once the constructor has finished and a counted pointer holds the object.
   c->hasNotificationActiveIs(true);
   return c;
}

Velto::Ptr<FixedSizeChunk>
fixedSizeChunkFactory(const Velto::Ptr<const Hardware::Zelk::Status>& zelkStatus,
                      Hardware::Zelk::MdbSystemProfile systemProfile) {
   return FixedSizeChunk::FixedSizeChunkIs(zelkStatus, systemProfile);
}

const Orv::TypeDescriptor* FixedSizeChunk::fwkType() const noexcept {
   return fixedSizeChunkType();
}

// The result is a bit and not a running number: counted() tests it against each entry's mask,
// where 1 and 2 name one generation and 3 names both. Every oldest FAP type other than Jericho2
// counts as generation 1.
std::uint32_t FixedSizeChunk::myGeneration() const {
   if (!zelkStatus_) {
      throw Orv::NullPointerException("FixedSizeChunk: no chip-family status");
   }
   return zelkStatus_->oldestFapInSystem() == Hardware::Zelk::fapTypeJericho2_ ? 2 : 1;
}

std::vector<MirvaneTableData> FixedSizeChunk::tableList() const {
   const std::uint32_t generation = myGeneration();
   const auto& status = zelkStatus_;
   const auto fapType = status->oldestFapInSystem();
   Velto::Ptr<const FapRevProperties> props = fapRevPropertiesFactory();
   const FapRevProperties::Record* record = props->record(fapType);
   if (!record) {
      Orv::throwRangeException(
          fmt::format("FixedSizeChunk: no FAP revision properties for FAP type {}",
                      static_cast<unsigned>(fapType))
              .c_str());
   }
   // Both factors are widened before the multiplication so that the check below sees the true
   // product. With 2^31 entries per core and 2 cores the product is 2^32, which 32 bits would turn
   // into 0; here it is refused.
   const std::uint64_t glemEntries =
       std::uint64_t{record->glemEntriesPerCore} * std::uint64_t{status->numCores()};
   if (glemEntries > std::numeric_limits<std::uint32_t>::max()) {
      Orv::throwRangeException(
          fmt::format("FixedSizeChunk: GLEM of {} entries does not fit in 32 bits",
                      glemEntries)
              .c_str());
   }

   // Stays null on generation 1 and is handed to the probes that way.
   Velto::Ptr<ZelkMdb::CapabilitiesStatus> capabilitiesStatus;
   if (generation == 2) {
      auto capabilitiesConfig = ZelkMdb::capabilitiesConfigFactory();
      capabilitiesConfig->tableIs(ZelkMdb::lemPhysicalTableId);
      capabilitiesStatus = ZelkMdb::capabilitiesStatusFactory();
      auto mockLocalStatus =
          ZelkMdb::Utils::mockMdbLocalStatusGen(status, systemProfile_);
      ZelkMdb::capabilitiesSmFactory(mockLocalStatus, capabilitiesConfig,
                                     capabilitiesStatus);
   }
   const std::uint32_t tableManagerSize =
       SemShadowConstants::tableManagerAllowedSize(status);

   // Every table probe is built on every chip, so that each shadow class is
   // sized the way the running chip builds it; only the MDB exists on
   // generation 2 alone.
   const Siblings::ProbeInputs probeInputs{
       .zelkStatus = status,
       .fapRevProperties = props,
       .capabilitiesStatus = capabilitiesStatus,
       .glemEntries = static_cast<std::uint32_t>(glemEntries),
       .ppmcEntries = record->ppmcEntries,
       .jerichoEedbAcEntries = jerichoEedbAcProbeEntries,
       .j2EedbAcEntries = j2EedbAcProbeEntries,
       .lemAuditName = "lemAudit",
   };
   // These two areas are not tables but take space in the chunk all the same. Mask 3 makes them
   // count on either generation, and calculate() adds them like any table.
   std::vector<MirvaneTableData> list{
       {"tableManager", tableManagerSize, false, 3},
       {"shadowHeader", shadowHeaderBytes, false, 3},
   };
   for (const auto& e : Siblings::shadowChunkEntries(probeInputs)) {
      list.push_back({Velto::String(e.name), e.size, true, e.generation});
   }
   return list;
}

std::uint64_t FixedSizeChunk::needed(const MirvaneTableData& entry) noexcept {
   // Rounded in 64 bits: a 32-bit size just below 4 GiB must not wrap to a
   // tiny area that the shadow would then overrun.
   std::uint64_t n = entry.size & 0xFFFFFFFFu;
   // The mask arithmetic needs a power-of-two alignment. If it were 64, a size of 100 would give
   // 164 and then 128, while 128 is already aligned and skips the step, which would otherwise add
   // a needless 64.
   if (n & (alignmentBytes - 1)) {
      n = (n + alignmentBytes) & ~(alignmentBytes - 1);
   }
   return n;
}

bool sviEgressOutAcShadowBuilt(const Velto::Ptr<const Hardware::Zelk::Status>& status) {
   return isFapTypeSupported(status, Hardware::Zelk::fapTypeJericho_);
}

bool ppmcShadowBuilt(const Velto::Ptr<const Hardware::Zelk::Status>& status) {
   return isFapTypeSupported(status, Hardware::Zelk::fapTypeJericho2_);
}

bool FixedSizeChunk::counted(const MirvaneTableData& entry) const {
   // A shared bit is enough: mask 3 on generation 2 gives 2 and counts, mask 2 on generation 1
   // gives 0 and falls through to the named exceptions.
   if ((myGeneration() & entry.generation) != 0) {
      return true;
   }
   // A mixed chip builds these beside the oldest FAP's own tables.
   using Built = bool (*)(const Velto::Ptr<const Hardware::Zelk::Status>&);
   // The names must match those of the probed entries exactly. A name that no longer matches drops
   // out silently and the chunk comes out too small on a mixed chip.
   static constexpr std::pair<std::string_view, Built> builtForListedFap[] = {
       {"eedb-ac-sviegress", &sviEgressOutAcShadowBuilt},
       {"ppmc", &ppmcShadowBuilt},
   };
   for (const auto& [name, built] : builtForListedFap) {
      if (entry.name.view() == name) {
         return built(zelkStatus_);
      }
   }
   return false;
}

std::uint64_t FixedSizeChunk::calculate() const {
   auto& trace = chunkTrace();
   trace.traceBoth(0, 0, "platformType {}", platformType());
   const std::uint32_t generation = myGeneration();
   const std::vector<MirvaneTableData> entries = tableList();
   std::uint64_t total = 0;
   trace.traceBoth(0, 0, "Start total {} myGeneration {}", total, generation);
   for (const auto& e : entries) {
      // Skipped entries add nothing but are still traced, so the trace accounts for the whole
      // list.
      if (!counted(e)) {
         trace.traceBoth(0, 0, "    Skipping {}: wrong generation {}", e.name,
                         e.generation);
         continue;
      }
      const std::uint64_t n = needed(e);
      total += n;
      trace.traceBoth(0, 0, "    name {} isTable {} size {} needed {} total {}", e.name,
                      e.isTable, e.size, n, total);
   }
   trace.traceBoth(0, 0, "total {}", total);
   return total;
}

namespace {

// The unit's types in the order of their indexes in its module; neither is
// made from a name alone.
struct UnitTypes {
   // Declared first because the initializers below register their descriptors in it, and members
   // are initialized in declaration order.
   Orv::TypeModule module{"MirvaneStaticChunk"};
   const Orv::TypeDescriptor* tableData =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::MirvaneTableData", nullptr));
   const Orv::TypeDescriptor* fixedSizeChunk =
       module.typeIs(std::make_unique<Orv::TypeDescriptor>(
           "Hardware::ZelkTunnel::FixedSizeChunk", nullptr));
};

const UnitTypes& unitTypes() {
   // Built once, on first use, so a caller running before this unit's own static initialization
   // still gets finished types.
   static const UnitTypes types;
   return types;
}

// Forces the registration at load time even if nobody asks for a type.
[[maybe_unused]] const UnitTypes& typesAtLoad = unitTypes();

} // namespace

const Orv::TypeModule& mirvaneStaticChunkTypeModule() {
   return unitTypes().module;
}

const Orv::TypeDescriptor* mirvaneTableDataType() {
   return unitTypes().tableData;
}

const Orv::TypeDescriptor* fixedSizeChunkType() {
   return unitTypes().fixedSizeChunk;
}

} // namespace Hardware::ZelkTunnel
