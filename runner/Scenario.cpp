/*
 * Turns scenario text into a checked Scenario. scenarioLoad gets the text from a file and
 * scenarioDefault from the embedded string; both go through scenarioParse, which builds a JSON
 * document and hands it to scenarioRead. That function walks the top-level sections in a fixed
 * order, passing several of them to their own readers, and the event and command readers receive
 * the partly filled Scenario. Faults found on the way, in the syntax or in a value, leave as a
 * ScenarioError, so a caller gets a complete Scenario or none.
 */
#include "Scenario.h"

#include "ScenarioReader.h"
#include "Siblings/ProbeTables.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <type_traits>

namespace Runner {

namespace {

using nlohmann::json;

struct FapTypeName {
   const char* name;
   std::uint8_t value;
};
// Used in both directions: readFapType goes from name to value, fapTypeName back, so names and
// values must each stay unique. 0 is left out and serves as the unset value in ScenarioChip and
// ScenarioFap.
constexpr FapTypeName fapTypes[] = {
    {"Arad", 1}, {"Jericho", 2}, {"Jericho2", 3}, {"Qax", 4}, {"Qux", 5},
};
// The position in this list is the value stored in mdbSystemProfile: default is 0, balancedExem is
// 2. Inserting or reordering names changes what existing scenarios mean.
constexpr const char* mdbProfiles[] = {"default", "balanced", "balancedExem", "l3Xl"};

std::uint8_t readFapType(const ScenarioReader& r, const json& v,
                         const std::string& where) {
   std::string s = r.string(v, where);
   for (const auto& t : fapTypes) {
      if (s == t.name) {
         return t.value;
      }
   }
   r.fail(where,
          fmt::format("unknown FAP type '{}' (Arad, Jericho, Jericho2, Qax, Qux)", s));
}

// Turns a byte offset from 0 into line and column from 1 by counting the characters before it. For
// a brace, a newline, two spaces and an x, offset 4 gives 2:3, the place of the x. Columns count
// bytes, so a two-byte UTF-8 character moves the column by two. An offset past the end gives the
// place just after the text.
std::string lineCol(const std::string& text, std::size_t byte) {
   std::size_t line = 1, col = 1;
   for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
      if (text[i] == '\n') {
         ++line;
         col = 1;
      } else {
         ++col;
      }
   }
   return fmt::format("{}:{}", line, col);
}

// Only oldestFapInSystem is required; other absent keys keep the defaults of ScenarioChip, such as
// one core and SEM sizes of 0.
ScenarioChip readChip(const ScenarioReader& r, const json& v, const std::string& at) {
   r.object(v, at,
            {"oldestFapInSystem", "numCores", "isemASize", "isemDivergentSize",
             "esemSize", "tcamProfileName", "ipsecSupportMode", "faps"});
   ScenarioChip c;
   if (!v.contains("oldestFapInSystem")) {
      r.fail(at, "missing key 'oldestFapInSystem'");
   }
   c.oldestFapInSystem =
       readFapType(r, v["oldestFapInSystem"], at + "/oldestFapInSystem");
   if (v.contains("numCores")) {
      c.numCores =
          static_cast<std::uint32_t>(r.unsignedInt(v["numCores"], at + "/numCores", 64));
   }
   // The bound equals the largest 32-bit value, so the cast loses nothing: 4294967296 is refused
   // rather than wrapped to 0.
   auto u32 = [&](const char* key, std::uint32_t& out) {
      if (v.contains(key)) {
         out = static_cast<std::uint32_t>(
             r.unsignedInt(v[key], at + "/" + key, 0xffffffffu));
      }
   };
   u32("isemASize", c.isemASize);
   u32("isemDivergentSize", c.isemDivergentSize);
   u32("esemSize", c.esemSize);
   // The agent sizes its shadow table manager from the three SEM sizes in 32
   // bits; a chip it cannot size is not one the platform could report.
   using Hardware::ZelkTunnel::SemShadowConstants;
   // The first operand is widened so that the whole sum is done in 64 bits: three sizes of
   // 4294967295 give 12884901885, where 32-bit arithmetic would wrap to 4294967293.
   const std::uint64_t semEntries =
       std::uint64_t{c.isemASize} + c.isemDivergentSize + c.esemSize;
   const std::uint64_t managerBytes = SemShadowConstants::tableManagerBytes(semEntries);
   if (managerBytes > std::numeric_limits<std::uint32_t>::max()) {
      r.fail(at, fmt::format(
                     "isemASize, isemDivergentSize and esemSize add up to {} entries, "
                     "for which the shadow table manager would need {} bytes: "
                     "more than 32 bits can size",
                     semEntries, managerBytes));
   }
   if (v.contains("tcamProfileName")) {
      c.tcamProfileName = r.string(v["tcamProfileName"], at + "/tcamProfileName");
   }
   if (v.contains("ipsecSupportMode")) {
      // The chip status holds it in 8 bits; the agent admits IPsec on 2 and 3.
      c.ipsecSupportMode = static_cast<std::uint8_t>(
          r.unsignedInt(v["ipsecSupportMode"], at + "/ipsecSupportMode", 255));
   }
   if (v.contains("faps")) {
      const json& faps = v["faps"];
      if (!faps.is_array()) {
         r.fail(at + "/faps", "expected an array, got " + ScenarioReader::typeOf(faps));
      }
      std::set<std::string> names;
      std::set<unsigned> ids;
      for (std::size_t i = 0; i < faps.size(); ++i) {
         std::string fa = fmt::format("{}/faps/{}", at, i);
         r.object(faps[i], fa, {"name", "id", "type"});
         r.requireKeys(faps[i], fa, {"name", "id", "type"});
         ScenarioFap f;
         f.name = r.string(faps[i]["name"], fa + "/name");
         // 0x80 is the null FAP id; real FAPs lie below it.
         f.id = static_cast<std::uint8_t>(r.unsignedInt(faps[i]["id"], fa + "/id", 0x7f));
         f.type = readFapType(r, faps[i]["type"], fa + "/type");
         if (!names.insert(f.name).second) {
            r.fail(fa + "/name", fmt::format("FAP name '{}' is given twice", f.name));
         }
         if (!ids.insert(f.id).second) {
            r.fail(fa + "/id", fmt::format("FAP id {} is given twice", f.id));
         }
         c.faps.push_back(std::move(f));
      }
   }
   return c;
}

} // namespace

// Returns a static string and never null; a value outside the table, 0 included, gives unknown.
const char* fapTypeName(std::uint8_t type) {
   for (const auto& t : fapTypes) {
      if (t.value == type) {
         return t.name;
      }
   }
   return "unknown";
}

namespace {

// The DOM reader, except that an error keeps its place: the library reports
// a number too large for a double through the same call as a syntax error,
// but as an exception that carries no position of its own.
class PlacedDomReader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
   using json_sax_dom_parser::json_sax_dom_parser;

   // The parser calls this on the reader type it was given, so it hides the base's version, which
   // would throw at once. Returning false instead stops the parse and makes sax_parse return
   // false, which sends scenarioParse to fail.
   template <class Exception>
   bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
      syntax_ = std::is_base_of_v<json::parse_error, Exception>;
      // A syntax error is at the character that broke it; a number that
      // cannot be held is named from its first character.
      position_ =
          syntax_ || token.size() >= position ? position : position - token.size();
      what_ = ex.what();
      return false;
   }

   // The position of a syntax error counts bytes from 1, while lineCol takes an offset from 0,
   // hence the 1 taken off. Position 0 stays 0, as subtracting from it would wrap around.
   [[noreturn]] void fail(const std::string& text, const std::string& source) const {
      throw ScenarioError(fmt::format(
          "scenario {}:{}: {}: {}", source, lineCol(text, position_ ? position_ - 1 : 0),
          syntax_ ? "malformed JSON" : "unreadable JSON", what_));
   }

private:
   std::size_t position_ = 0;
   bool syntax_ = true;
   std::string what_;
};

Scenario scenarioRead(const json& doc, const std::string& source);

} // namespace

Scenario scenarioParse(const std::string& text, const std::string& source) {
   json doc;
   PlacedDomReader dom(doc);
   if (!json::sax_parse(text, &dom)) {
      dom.fail(text, source);
   }
   try {
      // A ScenarioError from the readers is no json exception, so it passes the handler below with
      // its own place and text.
      return scenarioRead(doc, source);
   } catch (const json::exception& e) {
      // Every value is checked before it is read; this is the net under that.
      throw ScenarioError(fmt::format("scenario {}: {}", source, e.what()));
   }
}

namespace {

// Sections are read in the order of this code, not of the file. That matters: the check on
// entities needs routingHardware, and event and command readers are given s as filled so far.
Scenario scenarioRead(const json& doc, const std::string& source) {
   ScenarioReader r(source);
   r.object(doc, "",
            {"description", "agent", "chip", "mdb", "fastUpgrade", "mountStatus",
             "routingHardware", "entities", "toggles", "eedbBlocks", "outAcEntries",
             "timeline", "commands"});
   Scenario s;
   s.source = source;
   // On a const document, operator[] with a missing key is undefined, so lookups by key come after
   // a contains or requireKeys check.
   if (doc.contains("description")) {
      s.description = r.string(doc["description"], "/description");
   }
   if (doc.contains("agent")) {
      const json& a = r.object(doc["agent"], "/agent", {"name", "cellId", "rootPath"});
      if (a.contains("name")) {
         s.agentName = r.string(a["name"], "/agent/name");
         // The name becomes part of file and socket paths.
         bool plain = !s.agentName.empty() && s.agentName != "." && s.agentName != "..";
         // Since a slash is refused, the name stays a single path component: a..b passes, while ..
         // and a/b do not. The cast is needed because isalnum is undefined for negative values
         // other than EOF.
         for (char ch : s.agentName) {
            plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' ||
                              ch == '-' || ch == '.');
         }
         if (!plain) {
            r.fail(
                "/agent/name",
                fmt::format("'{}' is not a plain name (letters, digits, '.', '_', '-')",
                            s.agentName));
         }
      }
      if (a.contains("cellId")) {
         s.cellId = static_cast<std::uint16_t>(
             r.unsignedInt(a["cellId"], "/agent/cellId", 0xffff));
      }
      if (a.contains("rootPath")) {
         s.rootPath = r.string(a["rootPath"], "/agent/rootPath");
      }
   }
   // A null chip counts as absent, which lets a scenario name the key and still have no chip
   // status.
   if (doc.contains("chip") && !doc["chip"].is_null()) {
      s.chip = readChip(r, doc["chip"], "/chip");
   }
   if (doc.contains("mdb")) {
      const json& m = r.object(doc["mdb"], "/mdb", {"systemProfile"});
      if (m.contains("systemProfile")) {
         std::string p = r.string(m["systemProfile"], "/mdb/systemProfile");
         bool found = false;
         for (std::size_t i = 0; i < std::size(mdbProfiles); ++i) {
            if (p == mdbProfiles[i]) {
               s.mdbSystemProfile = static_cast<std::uint8_t>(i);
               found = true;
            }
         }
         if (!found) {
            r.fail("/mdb/systemProfile",
                   fmt::format("unknown MDB system profile '{}' (default, balanced, "
                               "balancedExem, l3Xl)",
                               p));
         }
      }
   }
   if (doc.contains("fastUpgrade")) {
      const json& f = r.object(doc["fastUpgrade"], "/fastUpgrade", {"active", "mode"});
      if (f.contains("active")) {
         s.fastUpgradeActive = r.boolean(f["active"], "/fastUpgrade/active");
      }
      if (f.contains("mode")) {
         s.fastUpgradeMode = static_cast<std::uint8_t>(
             r.unsignedInt(f["mode"], "/fastUpgrade/mode", 255));
      }
   }
   if (doc.contains("mountStatus")) {
      std::string m = r.string(doc["mountStatus"], "/mountStatus");
      if (m != "success" && m != "failure") {
         r.fail("/mountStatus",
                fmt::format("expected \"success\" or \"failure\", got \"{}\"", m));
      }
      s.mountSuccess = m == "success";
   }
   if (doc.contains("routingHardware")) {
      s.routingHardware =
          readRoutingHardware(r, doc["routingHardware"], "/routingHardware");
   }
   if (doc.contains("entities")) {
      const json& es = doc["entities"];
      if (!es.is_array()) {
         r.fail("/entities", "expected an array, got " + ScenarioReader::typeOf(es));
      }
      for (std::size_t i = 0; i < es.size(); ++i) {
         std::string at = fmt::format("/entities/{}", i);
         r.object(es[i], at, {"path", "type"});
         r.requireKeys(es[i], at, {"path", "type"});
         PublishedEntity e{r.string(es[i]["path"], at + "/path"),
                           r.string(es[i]["type"], at + "/type")};
         // The empty test comes first because front and back need at least one character. a/b
         // passes; /a, a//b and a/ are refused.
         if (e.path.empty() || e.path.front() == '/' ||
             e.path.find("//") != std::string::npos || e.path.back() == '/') {
            r.fail(at + "/path",
                   fmt::format("'{}' is not a relative path like \"a/b/c\"", e.path));
         }
         // The path is reserved only when the scenario has a routingHardware section; without one,
         // an entity may be listed there.
         if (s.routingHardware && e.path == routingHwStatusPath) {
            r.fail(at + "/path", fmt::format("{} is the routing hardware status that "
                                             "/routingHardware describes",
                                             e.path));
         }
         s.entities.push_back(std::move(e));
      }
   }
   if (doc.contains("toggles")) {
      s.toggleFiles = readToggleFiles(r, doc["toggles"], "/toggles");
   }
   if (doc.contains("eedbBlocks")) {
      s.eedbBlocks = readEedbBlocks(r, doc["eedbBlocks"], "/eedbBlocks");
   }
   if (doc.contains("outAcEntries")) {
      s.outAcEntries = readOutAcEntries(r, doc["outAcEntries"], "/outAcEntries");
   }
   if (doc.contains("timeline")) {
      const json& tl = doc["timeline"];
      if (!tl.is_array()) {
         r.fail("/timeline", "expected an array, got " + ScenarioReader::typeOf(tl));
      }
      // The permitted keys come from the same list of kinds that reads them below, so a new kind
      // in eventKinds needs no change in this function.
      std::vector<const char*> keys = {"at"};
      for (const EventKind* k : eventKinds()) {
         keys.push_back(k->key);
      }
      for (std::size_t i = 0; i < tl.size(); ++i) {
         std::string at = fmt::format("/timeline/{}", i);
         r.object(tl[i], at, keys);
         if (!tl[i].contains("at")) {
            r.fail(at, "missing key 'at'");
         }
         TimedEvent e;
         e.at = r.seconds(tl[i]["at"], at + "/at");
         if (e.at > latestEventSeconds) {
            r.fail(at + "/at",
                   fmt::format("{:g} is out of range (at most {:g} seconds, a day)", e.at,
                               latestEventSeconds));
         }
         for (const EventKind* k : eventKinds()) {
            if (tl[i].contains(k->key)) {
               k->read(r, tl[i][k->key], at + "/" + k->key, s, e);
            }
         }
         // Entries keep the order of the file; they are not sorted by time here.
         s.timeline.push_back(std::move(e));
      }
   }
   if (doc.contains("commands")) {
      const json& cs = doc["commands"];
      if (!cs.is_array()) {
         r.fail("/commands", "expected an array, got " + ScenarioReader::typeOf(cs));
      }
      for (std::size_t i = 0; i < cs.size(); ++i) {
         s.commands.push_back(
             readAgentCommand(r, cs[i], fmt::format("/commands/{}", i), s));
      }
   }
   return s;
}

} // namespace

Scenario scenarioLoad(const std::string& path) {
   std::error_code ec;
   // The error_code overload reports a failure as false instead of throwing, so a missing path, a
   // directory and an unreachable one all end in the same ScenarioError.
   if (!std::filesystem::is_regular_file(path, ec)) {
      throw ScenarioError(fmt::format("scenario {}: not a readable file", path));
   }
   std::ifstream in(path, std::ios::binary);
   if (!in) {
      throw ScenarioError(fmt::format("scenario {}: cannot be read", path));
   }
   std::ostringstream text;
   // An empty file sets failbit on text, not on in, so it goes on to scenarioParse as empty text
   // and fails there as malformed JSON.
   text << in.rdbuf();
   if (in.bad()) {
      throw ScenarioError(fmt::format("scenario {}: read error", path));
   }
   return scenarioParse(text.str(), path);
}

Scenario scenarioDefault() {
   return scenarioParse(defaultScenarioText, "(embedded default)");
}

} // namespace Runner
