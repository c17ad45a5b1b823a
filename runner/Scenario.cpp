#include "Scenario.h"

#include "Agent/CommandSocket.h"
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
constexpr FapTypeName fapTypes[] = {
    {"Arad", 1}, {"Jericho", 2}, {"Jericho2", 3}, {"Qax", 4}, {"Qux", 5},
};
constexpr const char* mdbProfiles[] = {"default", "balanced", "balancedExem", "l3Xl"};

class Reader {
public:
   explicit Reader(std::string source)
       : source_(std::move(source)) {}

   [[noreturn]] void fail(const std::string& where, const std::string& what) const {
      throw ScenarioError(fmt::format("scenario {}: at {}: {}", source_,
                                      where.empty() ? "/" : where, what));
   }

   static std::string typeOf(const json& v) { return v.type_name(); }

   const json& object(const json& v, const std::string& where,
                      std::initializer_list<const char*> keys) const {
      if (!v.is_object()) {
         fail(where, "expected an object, got " + typeOf(v));
      }
      std::set<std::string> known(keys.begin(), keys.end());
      for (auto it = v.begin(); it != v.end(); ++it) {
         if (!known.count(it.key())) {
            fail(where, fmt::format("unknown key '{}'", it.key()));
         }
      }
      return v;
   }

   std::string string(const json& v, const std::string& where) const {
      if (!v.is_string()) {
         fail(where, "expected a string, got " + typeOf(v));
      }
      return v.get<std::string>();
   }

   std::uint64_t unsignedInt(const json& v, const std::string& where,
                             std::uint64_t max) const {
      if (!v.is_number_unsigned()) {
         fail(where, "expected an unsigned integer, got " +
                         (v.is_number() ? std::string("a negative or fractional number")
                                        : typeOf(v)));
      }
      auto n = v.get<std::uint64_t>();
      if (n > max) {
         fail(where, fmt::format("{} is out of range (at most {})", n, max));
      }
      return n;
   }

   double number(const json& v, const std::string& where) const {
      if (!v.is_number()) {
         fail(where, "expected a number, got " + typeOf(v));
      }
      double d = v.get<double>();
      if (!(d >= 0)) {
         fail(where, "expected a time of 0 or more seconds");
      }
      return d;
   }

   bool boolean(const json& v, const std::string& where) const {
      if (!v.is_boolean()) {
         fail(where, "expected true or false, got " + typeOf(v));
      }
      return v.get<bool>();
   }

   std::uint8_t fapType(const json& v, const std::string& where) const {
      std::string s = string(v, where);
      for (const auto& t : fapTypes) {
         if (s == t.name) {
            return t.value;
         }
      }
      fail(where,
           fmt::format("unknown FAP type '{}' (Arad, Jericho, Jericho2, Qax, Qux)", s));
   }

   const std::string& source() const { return source_; }

private:
   std::string source_;
};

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

ChipSpec readChip(const Reader& r, const json& v, const std::string& at) {
   r.object(v, at,
            {"oldestFapInSystem", "numCores", "isemASize", "isemDivergentSize",
             "esemSize", "tcamProfileName", "faps"});
   ChipSpec c;
   if (!v.contains("oldestFapInSystem")) {
      r.fail(at, "missing key 'oldestFapInSystem'");
   }
   c.oldestFapInSystem = r.fapType(v["oldestFapInSystem"], at + "/oldestFapInSystem");
   if (v.contains("numCores")) {
      c.numCores =
          static_cast<std::uint32_t>(r.unsignedInt(v["numCores"], at + "/numCores", 64));
   }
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
   if (v.contains("faps")) {
      const json& faps = v["faps"];
      if (!faps.is_array()) {
         r.fail(at + "/faps", "expected an array, got " + Reader::typeOf(faps));
      }
      std::set<std::string> names;
      std::set<unsigned> ids;
      for (std::size_t i = 0; i < faps.size(); ++i) {
         std::string fa = fmt::format("{}/faps/{}", at, i);
         r.object(faps[i], fa, {"name", "id", "type"});
         for (const char* k : {"name", "id", "type"}) {
            if (!faps[i].contains(k)) {
               r.fail(fa, fmt::format("missing key '{}'", k));
            }
         }
         FapSpec f;
         f.name = r.string(faps[i]["name"], fa + "/name");
         // 0x80 is the null FAP id; real FAPs lie below it.
         f.id = static_cast<std::uint8_t>(r.unsignedInt(faps[i]["id"], fa + "/id", 0x7f));
         f.type = r.fapType(faps[i]["type"], fa + "/type");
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

CommandSpec readCommand(const Reader& r, const json& v, const std::string& at) {
   r.object(v, at, {"type", "command", "format"});
   for (const char* k : {"type", "command"}) {
      if (!v.contains(k)) {
         r.fail(at, fmt::format("missing key '{}'", k));
      }
   }
   CommandSpec c{r.string(v["type"], at + "/type"),
                 r.string(v["command"], at + "/command")};
   if (c.type.empty()) {
      r.fail(at + "/type", "the command type must not be empty");
   }
   if (v.contains("format")) {
      c.format = r.string(v["format"], at + "/format");
      if (!Agent::outputFormatNamed(c.format)) {
         r.fail(at + "/format",
                fmt::format("the output format must be \"text\" or \"json\", not \"{}\"",
                            c.format));
      }
   }
   return c;
}

// Entry bytes as hexadecimal digits, two per byte: "0a1b".
std::vector<std::uint8_t> readHexBytes(const Reader& r, const json& v,
                                       const std::string& at) {
   const std::string hex = r.string(v, at);
   const auto digit = [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) != 0;
   };
   if (hex.empty() || hex.size() % 2 != 0 ||
       !std::all_of(hex.begin(), hex.end(), digit)) {
      r.fail(at, fmt::format("'{}' is not entry bytes as pairs of hexadecimal digits "
                             "(\"0a1b\")",
                             hex));
   }
   std::vector<std::uint8_t> bytes;
   for (std::size_t i = 0; i < hex.size(); i += 2) {
      bytes.push_back(
          static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
   }
   return bytes;
}

// The chips' documents number interrupts in hexadecimal, which JSON has no
// numbers for: "0x13b20" or 80672.
std::uint32_t readInterruptId(const Reader& r, const json& v, const std::string& at) {
   if (!v.is_string()) {
      return static_cast<std::uint32_t>(r.unsignedInt(v, at, 0xffffffffu));
   }
   const std::string s = v.get<std::string>();
   const bool hex = s.size() > 2 && s.size() <= 10 && s[0] == '0' &&
                    (s[1] == 'x' || s[1] == 'X') &&
                    std::all_of(s.begin() + 2, s.end(), [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                    });
   if (!hex) {
      r.fail(at, fmt::format("'{}' is not an interrupt id: a number, or up to eight "
                             "hexadecimal digits after \"0x\"",
                             s));
   }
   return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

void requireKeys(const Reader& r, const json& v, const std::string& at,
                 std::initializer_list<const char*> keys) {
   for (const char* k : keys) {
      if (!v.contains(k)) {
         r.fail(at, fmt::format("missing key '{}'", k));
      }
   }
}

std::uint32_t readIndex(const Reader& r, const json& v, const std::string& at) {
   // The widest index a table write command carries.
   return static_cast<std::uint32_t>(r.unsignedInt(v, at, (1u << 20) - 1));
}

ShadowEntry readShadowEntry(const Reader& r, const json& v, const std::string& at) {
   r.object(v, at, {"table", "index", "bytes"});
   requireKeys(r, v, at, {"table", "index", "bytes"});
   return ShadowEntry{r.string(v["table"], at + "/table"),
                      readIndex(r, v["index"], at + "/index"),
                      readHexBytes(r, v["bytes"], at + "/bytes")};
}

CorruptEntry readCorruptEntry(const Reader& r, const json& v, const std::string& at,
                              const std::optional<ChipSpec>& chip) {
   r.object(v, at, {"fap", "table", "index"});
   requireKeys(r, v, at, {"fap", "table", "index"});
   CorruptEntry c{r.string(v["fap"], at + "/fap"), r.string(v["table"], at + "/table"),
                  readIndex(r, v["index"], at + "/index")};
   // Only a FAP of the chip has a copy that can go bad.
   const bool known =
       chip && std::any_of(chip->faps.begin(), chip->faps.end(),
                           [&](const FapSpec& f) { return f.name == c.fap; });
   if (!known) {
      r.fail(at + "/fap", fmt::format("'{}' is not a FAP of the chip", c.fap));
   }
   return c;
}

ParityInterrupt readParityInterrupt(const Reader& r, const json& v,
                                    const std::string& at) {
   r.object(v, at, {"id", "fap"});
   requireKeys(r, v, at, {"id", "fap"});
   // Any FAP name: the chip may report one the agent does not know.
   return ParityInterrupt{readInterruptId(r, v["id"], at + "/id"),
                          r.string(v["fap"], at + "/fap")};
}

} // namespace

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
      return scenarioRead(doc, source);
   } catch (const json::exception& e) {
      // Every value is checked before it is read; this is the net under that.
      throw ScenarioError(fmt::format("scenario {}: {}", source, e.what()));
   }
}

namespace {

Scenario scenarioRead(const json& doc, const std::string& source) {
   Reader r(source);
   r.object(doc, "",
            {"description", "agent", "chip", "mdb", "fastUpgrade", "mountStatus",
             "entities", "eedbBlocks", "outAcEntries", "timeline", "commands"});
   Scenario s;
   s.source = source;
   if (doc.contains("description")) {
      s.description = r.string(doc["description"], "/description");
   }
   if (doc.contains("agent")) {
      const json& a = r.object(doc["agent"], "/agent", {"name", "cellId", "rootPath"});
      if (a.contains("name")) {
         s.agentName = r.string(a["name"], "/agent/name");
         // The name becomes part of file and socket paths.
         bool plain = !s.agentName.empty() && s.agentName != "." && s.agentName != "..";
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
   if (doc.contains("entities")) {
      const json& es = doc["entities"];
      if (!es.is_array()) {
         r.fail("/entities", "expected an array, got " + Reader::typeOf(es));
      }
      for (std::size_t i = 0; i < es.size(); ++i) {
         std::string at = fmt::format("/entities/{}", i);
         r.object(es[i], at, {"path", "type"});
         for (const char* k : {"path", "type"}) {
            if (!es[i].contains(k)) {
               r.fail(at, fmt::format("missing key '{}'", k));
            }
         }
         EntitySpec e{r.string(es[i]["path"], at + "/path"),
                      r.string(es[i]["type"], at + "/type")};
         if (e.path.empty() || e.path.front() == '/' ||
             e.path.find("//") != std::string::npos || e.path.back() == '/') {
            r.fail(at + "/path",
                   fmt::format("'{}' is not a relative path like \"a/b/c\"", e.path));
         }
         s.entities.push_back(std::move(e));
      }
   }
   if (doc.contains("eedbBlocks")) {
      const json& bs = doc["eedbBlocks"];
      if (!bs.is_array()) {
         r.fail("/eedbBlocks", "expected an array, got " + Reader::typeOf(bs));
      }
      for (std::size_t i = 0; i < bs.size(); ++i) {
         const std::string at = fmt::format("/eedbBlocks/{}", i);
         const json& b =
             r.object(bs[i], at, {"fap", "block", "phase", "firstEntry", "entries"});
         ScenarioEedbBlock allocated;
         if (b.contains("fap")) {
            allocated.fap =
                static_cast<std::uint8_t>(r.unsignedInt(b["fap"], at + "/fap", 255));
         }
         if (b.contains("block")) {
            allocated.block = static_cast<std::uint32_t>(
                r.unsignedInt(b["block"], at + "/block", 0xffffffffu));
         }
         if (b.contains("phase")) {
            allocated.phase =
                static_cast<std::uint32_t>(r.unsignedInt(b["phase"], at + "/phase", 7));
         }
         if (b.contains("firstEntry")) {
            allocated.firstEntry = static_cast<std::uint32_t>(
                r.unsignedInt(b["firstEntry"], at + "/firstEntry", 0xffffffffu));
         }
         if (b.contains("entries")) {
            allocated.entries = static_cast<std::uint32_t>(
                r.unsignedInt(b["entries"], at + "/entries", 0xffffffffu));
         }
         s.eedbBlocks.push_back(allocated);
      }
   }
   if (doc.contains("outAcEntries")) {
      const json& es = doc["outAcEntries"];
      if (!es.is_array()) {
         r.fail("/outAcEntries", "expected an array, got " + Reader::typeOf(es));
      }
      for (std::size_t i = 0; i < es.size(); ++i) {
         const std::string at = fmt::format("/outAcEntries/{}", i);
         r.object(es[i], at, {"pool", "index", "faps", "word1", "word2"});
         for (const char* k : {"pool", "index", "faps"}) {
            if (!es[i].contains(k)) {
               r.fail(at, fmt::format("missing key '{}'", k));
            }
         }
         ScenarioOutAcEntry e;
         e.pool =
             static_cast<std::uint32_t>(r.unsignedInt(es[i]["pool"], at + "/pool", 2));
         e.index = static_cast<std::uint32_t>(
             r.unsignedInt(es[i]["index"], at + "/index", 0xffffffffu));
         const json& faps = es[i]["faps"];
         if (!faps.is_array() || faps.empty()) {
            r.fail(at + "/faps", "expected a non-empty array of FAP ids");
         }
         for (std::size_t f = 0; f < faps.size(); ++f) {
            e.faps.push_back(static_cast<std::uint8_t>(
                r.unsignedInt(faps[f], fmt::format("{}/faps/{}", at, f), 127)));
         }
         for (auto [key, word] : {std::pair{"word1", &e.word1}, {"word2", &e.word2}}) {
            if (es[i].contains(key)) {
               *word = static_cast<std::uint32_t>(
                   r.unsignedInt(es[i][key], at + "/" + key, 0xffffffffu));
            }
         }
         s.outAcEntries.push_back(std::move(e));
      }
   }
   if (doc.contains("timeline")) {
      const json& tl = doc["timeline"];
      if (!tl.is_array()) {
         r.fail("/timeline", "expected an array, got " + Reader::typeOf(tl));
      }
      for (std::size_t i = 0; i < tl.size(); ++i) {
         std::string at = fmt::format("/timeline/{}", i);
         r.object(tl[i], at,
                  {"at", "trace", "command", "routeStatus", "shadowEntries",
                   "shadowEntry", "corruptEntry", "parityInterrupt"});
         if (!tl[i].contains("at")) {
            r.fail(at, "missing key 'at'");
         }
         EventSpec e;
         e.at = r.number(tl[i]["at"], at + "/at");
         if (tl[i].contains("trace")) {
            e.trace = r.string(tl[i]["trace"], at + "/trace");
         }
         if (tl[i].contains("command")) {
            e.command = readCommand(r, tl[i]["command"], at + "/command");
         }
         if (tl[i].contains("routeStatus")) {
            const std::string rs = at + "/routeStatus";
            const json& v =
                r.object(tl[i]["routeStatus"], rs, {"nnRemPrefixLen", "remUpdate"});
            RouteStatusChange change;
            if (v.contains("nnRemPrefixLen")) {
               change.nnRemPrefixLen = static_cast<std::uint32_t>(
                   r.unsignedInt(v["nnRemPrefixLen"], rs + "/nnRemPrefixLen", 128));
            }
            if (v.contains("remUpdate")) {
               change.remUpdate = static_cast<std::uint32_t>(
                   r.unsignedInt(v["remUpdate"], rs + "/remUpdate", 0xffffffffu));
            }
            e.routeStatus = change;
         }
         if (tl[i].contains("shadowEntries")) {
            const std::string se = at + "/shadowEntries";
            const json& v =
                r.object(tl[i]["shadowEntries"], se, {"lif", "outAc", "rounds"});
            ShadowEntries entries;
            if (v.contains("lif")) {
               entries.lif = static_cast<std::uint32_t>(
                   r.unsignedInt(v["lif"], se + "/lif", 1u << 20));
            }
            if (v.contains("outAc")) {
               entries.outAc = static_cast<std::uint32_t>(
                   r.unsignedInt(v["outAc"], se + "/outAc", 1u << 20));
            }
            if (v.contains("rounds")) {
               entries.rounds = static_cast<std::uint32_t>(
                   r.unsignedInt(v["rounds"], se + "/rounds", 100000));
            }
            e.shadowEntries = entries;
         }
         if (tl[i].contains("shadowEntry")) {
            e.shadowEntry = readShadowEntry(r, tl[i]["shadowEntry"], at + "/shadowEntry");
         }
         if (tl[i].contains("corruptEntry")) {
            e.corruptEntry =
                readCorruptEntry(r, tl[i]["corruptEntry"], at + "/corruptEntry", s.chip);
         }
         if (tl[i].contains("parityInterrupt")) {
            e.parityInterrupt =
                readParityInterrupt(r, tl[i]["parityInterrupt"], at + "/parityInterrupt");
         }
         s.timeline.push_back(std::move(e));
      }
   }
   if (doc.contains("commands")) {
      const json& cs = doc["commands"];
      if (!cs.is_array()) {
         r.fail("/commands", "expected an array, got " + Reader::typeOf(cs));
      }
      for (std::size_t i = 0; i < cs.size(); ++i) {
         s.commands.push_back(readCommand(r, cs[i], fmt::format("/commands/{}", i)));
      }
   }
   return s;
}

} // namespace

Scenario scenarioLoad(const std::string& path) {
   std::error_code ec;
   if (!std::filesystem::is_regular_file(path, ec)) {
      throw ScenarioError(fmt::format("scenario {}: not a readable file", path));
   }
   std::ifstream in(path, std::ios::binary);
   if (!in) {
      throw ScenarioError(fmt::format("scenario {}: cannot be read", path));
   }
   std::ostringstream text;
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
