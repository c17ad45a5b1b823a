// "show-eedb-outac": the FAPs its tokens select, and the out-AC report of
// those FAPs in text and structured form.
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "ZelkTunnel/ZelkTunnelOutAcReport.h"

#include "Agent/AgentCommand.h"
#include "Agent/CommandSocket.h"
#include "HardwareZelk/Status.h"
#include "Orv/Activity.h"
#include "Orv/Errors.h"
#include "Orv/Fd.h"
#include "Orv/Trace.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/EedbAcEntry.h"
#include "Siblings/ProbeTables.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/OutAcReportTable.h"
#include "fixtures/TempDir.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"

#include "fixtures/ClientSocket.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Hardware::ZelkTunnel::OutAcIndex;
using Hardware::ZelkTunnel::OutAcPool;
using SchanAccel::FapId;
using SchanAccel::Fapmask;

// Builds a chip status from (name, id, type) tuples. The name is stored against the id and the
// type against the same id, so one tuple describes one FAP that the command can look up by name
// and the report can lay out by chip type.
Velto::Ptr<Hardware::Zelk::Status> chipStatus(
    const std::vector<std::tuple<const char*, std::uint8_t, Hardware::Zelk::FapType>>&
        faps) {
   Velto::Ptr<Hardware::Zelk::Status> status(new Hardware::Zelk::Status("status"));
   for (const auto& [name, id, type] : faps) {
      status->fapIdIs(name, id);
      status->fapTypeIs(id, type);
   }
   return status;
}

// Sets one bit per listed id in an initially empty mask, so order and duplicates in the list do
// not matter: {63, 5} and {5, 63} give equal masks.
Fapmask maskOf(std::initializer_list<std::uint32_t> ids) {
   Fapmask m;
   for (auto id : ids) {
      m.fapIs(FapId(id), true);
   }
   return m;
}

// Feeds whole command strings to the token parser and compares the resulting masks. The FAP ids
// have gaps (0, 3, 5, 7), so a mask built from a FAP's position instead of its id would not match.
TEST(ShowEedbOutAcTokens, SelectTheNamedFaps) {
   const auto status = chipStatus({{"fap0", 0, Hardware::Zelk::fapTypeJericho_},
                                   {"fap3", 3, Hardware::Zelk::fapTypeJericho_},
                                   {"", 5, Hardware::Zelk::fapTypeJericho_},
                                   {"Fap 7", 7, Hardware::Zelk::fapTypeJericho_}});
   struct Case {
      const char* command;
      Fapmask selected;
   };
   // Three outcomes are kept apart: no fapName tag gives allFaps(), a tag whose name matches
   // nothing gives an empty mask, and several tags are merged. So fap3 with nope still gives {3},
   // while nope alone must not widen to every FAP. Names match exactly, so FAP3 does not find
   // fap3, and tokens such as detail are passed over.
   const Case cases[] = {
       {"show-eedb-outac", Hardware::ZelkTunnel::allFaps()},
       {"show-eedb-outac,fapName:fap3", maskOf({3})},
       {"show-eedb-outac,fapName:fap3,fapName:fap3", maskOf({3})},
       {"show-eedb-outac,fapName:fap3,fapName:nope", maskOf({3})},
       {"show-eedb-outac,fapName:nope", Fapmask()},
       {"show-eedb-outac,fapName:FAP3", Fapmask()},
       {"show-eedb-outac,fapName:", maskOf({5})},
       {"show-eedb-outac,fapName:fap0,,detail,fapName:fap3,", maskOf({0, 3})},
       {"show-eedb-outac,detail", Hardware::ZelkTunnel::allFaps()},
       {"show-eedb-outac,fapName:Fap 7", maskOf({7})},
       // A blank after the tag belongs to the name.
       {"show-eedb-outac,fapName: fap3", Fapmask()},
       {"show-eedb-outac,fapName:fap3 ", Fapmask()},
       // The tag after other characters still names the FAP after it, so a
       // blank after the comma never turns one FAP into all of them.
       {"show-eedb-outac, fapName:fap3", maskOf({3})},
       {"show-eedb-outac fapName:fap3", maskOf({3})},
       {"show-eedb-outac,xfapName:fap0", maskOf({0})},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      EXPECT_EQ(Hardware::ZelkTunnel::showEedbOutAcFapmask(c.command, *status),
                c.selected);
   }
}

// The name resolves, but its id 200 has no place in the mask. The parser has to throw here,
// because dropping the id would look the same as a name that matched no FAP.
TEST(ShowEedbOutAcTokens, AFapIdBeyondTheMaskIsARangeError) {
   const auto status = chipStatus({{"big", 200, Hardware::Zelk::fapTypeJericho_}});
   EXPECT_THROW(
       Hardware::ZelkTunnel::showEedbOutAcFapmask("show-eedb-outac,fapName:big", *status),
       Orv::RangeException);
}

using FixtureTable = Fixtures::OutAcReportTable;

// Stands in for the SVI state machine with values computed from the arguments, so an expected cell
// can be worked out by hand: index 0 on FAP 4 gives VLAN 100 and 5 users, index 1 gives VLAN 101
// and none.
class FixtureSvi : public Hardware::ZelkTunnel::OutAcReportSvi {
public:
   std::uint16_t sviVlan(OutAcIndex index, Hardware::Zelk::FapId) const override {
      return static_cast<std::uint16_t>(100 + index);
   }
   std::uint32_t sviUsers(OutAcIndex index, Hardware::Zelk::FapId fap) const override {
      // Even indices depend on the FAP, which shows whether the report passes the right id; odd
      // ones give zero, so the report also has rows without users.
      return index % 2 == 0 ? fap + 1u : 0u;
   }
};

// word1: vid1 0-11, vid2 12-23, profile 24-29, OAM 30, drop 31.
constexpr std::uint32_t word1(std::uint32_t vid1, std::uint32_t vid2,
                              std::uint32_t profile, bool oam, bool drop) {
   // The arguments are not masked, so each must fit its field or it spills into the next one. For
   // example word1(30, 0, 2, true, true) is 0x1e, 0x02000000, 0x40000000 and 0x80000000 together,
   // which is 0xc200001e.
   return vid1 | vid2 << 12 | profile << 24 | (oam ? 1u : 0u) << 30 |
          (drop ? 1u : 0u) << 31;
}
// word2: PCP-DEI 0-3, VLAN edit 4-9, stat id 10-21, stat command 22-26.
constexpr std::uint32_t word2(std::uint32_t pcpDei, std::uint32_t vlanEdit,
                              std::uint32_t statId, std::uint32_t statCmd) {
   // The last constant sets bits 27-31, which belong to none of the listed fields. A decoder that
   // shifts out the stat command without masking it would read 992 instead of 0.
   return pcpDei | vlanEdit << 4 | statId << 10 | statCmd << 22 | 0xf8000000u;
}

// Reads an expected report from the fixture directory. A missing file is recorded as a failure
// under its name and the text comes back empty, since a function that returns a value cannot use
// ASSERT_TRUE to stop.
std::string goldenFile(const std::string& name) {
   std::ifstream in(std::string(ZELK_FIXTURES) + "/" + name);
   EXPECT_TRUE(in.good()) << name;
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// What one report writes, in both forms.
struct Rendered {
   std::string text;
   std::string json;
};

// Runs one report into a temporary file and returns the bytes. A real descriptor is needed because
// the printer writes to one rather than to a string.
std::string reportOf(const Fapmask& mask,
                     const Hardware::ZelkTunnel::OutAcReportInputs& inputs,
                     std::uint32_t format) {
   std::FILE* f = std::tmpfile();
   {
      // The printer lives in its own block, so it is ended and destroyed before the file is read
      // back and closed.
      clitext::Printer printer(::fileno(f), format);
      printer.start();
      Hardware::ZelkTunnel::outAcReportWrite(printer, mask, inputs);
      printer.end();
   }
   std::string out;
   char buf[4096];
   ssize_t n;
   off_t at = 0;
   // pread takes its own offset, so reading starts at byte 0 although the printer's writes have
   // moved the position of the shared descriptor to the end.
   while ((n = ::pread(::fileno(f), buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      at += n;
   }
   std::fclose(f);
   return out;
}

// Runs the same report twice, once per format, so a difference between text and JSON cannot come
// from different inputs. Traces captured around this call therefore cover both runs.
Rendered render(const Fapmask& mask,
                const Hardware::ZelkTunnel::OutAcReportInputs& inputs) {
   return {reportOf(mask, inputs, clitext::outputFormatText),
           reportOf(mask, inputs, clitext::outputFormatStructured)};
}

// A Jericho system with the SVI-egress pool: pools 0 and 2 are registered,
// pool 1 never is.
struct JerichoSystem {
   Velto::Ptr<Hardware::Zelk::Status> status =
       chipStatus({{"Linecard3/0", 4, Hardware::Zelk::fapTypeJericho_},
                   {"Linecard3/1", 5, Hardware::Zelk::fapTypeJericho_},
                   {"fap%s{}", 9, Hardware::Zelk::fapTypeJericho_}});
   // Has to be declared before the two pools, because their initializers dereference it and
   // members are initialized in declaration order.
   Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus> outAcs{
       new Hardware::ZelkTunnel::OutAcStatus("outAcStatus")};
   // Bank 1 and base 0x4000 for pool 0: the report adds the base to an entry's index to get its
   // outAcIndex and shows the bank in front of the index in bankOffset.
   FixtureTable pool0{1, 0x4000, *outAcs, 0};
   // Bank -1 reaches the report as it stands, so rows of this pool carry -1 in their bank column.
   FixtureTable pool2{-1, 0x20000, *outAcs, 2};
   FixtureSvi svi;
   JerichoSystem() {
      // Inserted out of order; one entry on FAPs 4 and 5 belongs to FAP 4.
      pool0.entryIs(7, maskOf({4}), word1(100, 200, 3, false, true), word2(2, 5, 0, 0));
      // The widest value of each field (VLAN 4095, profile 63, PCP-DEI 15, VLAN edit 63) next to a
      // zero vid2, so a field cut short or read one bit off shows in the report.
      pool0.entryIs(2, maskOf({4, 5}), word1(4095, 0, 63, true, false),
                    word2(15, 63, 0, 0));
      // An index above 2147483647 shows that indices stay unsigned through sorting, adding the
      // base and printing.
      pool0.entryIs(3000000000u, maskOf({4}), word1(1, 2, 0, false, false),
                    word2(0, 0, 0, 0));
      pool0.entryIs(5, maskOf({5}), word1(10, 20, 1, false, false), word2(1, 1, 0, 0));
      pool2.entryIs(1, maskOf({4}), word1(30, 0, 2, false, false), word2(3, 4, 0, 0));
      pool2.entryIs(0, maskOf({4}), word1(31, 1, 2, true, true), word2(0, 0, 0, 0));
      pool2.entryIs(9, maskOf({9}), word1(1, 1, 1, false, false), word2(0, 0, 0, 0));
   }
   // Collects what the report reads. The table callback captures this system and the SVI pointer
   // refers to its member, so the result may be used only while the system lives.
   Hardware::ZelkTunnel::OutAcReportInputs inputs(bool withSvi = true) {
      Hardware::ZelkTunnel::OutAcReportInputs in;
      in.zelkStatus = status.ptr();
      in.status = outAcs.ptr();
      // A null table is how an unregistered pool is reported; the report then traces the pool
      // number and goes on to the next pool.
      in.table = [this](OutAcPool pool) -> const Hardware::ZelkTunnel::OutAcReportTable* {
         return pool == 0 ? &pool0 : pool == 2 ? &pool2 : nullptr;
      };
      in.svi = withSvi ? &svi : nullptr;
      return in;
   }
};

// Checks the text against the stored report as a whole, then picks single JSON members whose
// values follow from the fixture's numbers.
TEST(ShowEedbOutAcReport, JerichoFapWithSvi) {
   JerichoSystem sys;
   Orv::TraceCapture traces;
   const auto out = render(maskOf({4}), sys.inputs());
   EXPECT_EQ(out.text, goldenFile("show_eedb_outac_jericho.txt"));
   // Pool 1 was never registered: skipped with its trace, not read.
   EXPECT_TRUE(traces.contains("No EEDB AC table, bypassing 1"));

   // The ordered JSON type keeps members as they were written; the plain one sorts its keys, and
   // the member order checked below would be lost.
   const auto doc = nlohmann::ordered_json::parse(out.json);
   const auto& pools = doc.at("faps").at("Linecard3/0").at("pools");
   EXPECT_EQ(pools.size(), 2u);
   const auto& row = pools.at("outAcPool0").at("outAcIndices").at("3000000000");
   EXPECT_EQ(row.at("bankOffset"), "1/3000000000");
   EXPECT_EQ(row.at("offset"), 3000000000u);
   // 3000000000 is 0xb2d05e00, and with the base 0x4000 it becomes 0xb2d09e00, the value the hex
   // column below has to show. The sum is still within 32 bits.
   EXPECT_EQ(row.at("outAcIndex"), 3000000000u + 0x4000);
   EXPECT_EQ(row.at("outAcHexStr"), "0xb2d09e00");
   std::vector<std::string> members;
   for (const auto& [key, value] :
        pools.at("outAcPool2").at("outAcIndices").at("0").items()) {
      members.push_back(key);
   }
   // The order is compared as well as the names. The two SVI members come last, after the columns
   // a pool without SVI data also has.
   EXPECT_EQ(members, (std::vector<std::string>{
                          "bankOffset", "outAcHexStr", "vid1", "vid2", "outlifProfileId",
                          "vlanEditProfileId", "pcpDeiProfileId", "dropAction", "oamLif",
                          "bank", "offset", "outAcIndex", "sviVlan", "sviUsers"}));
   const auto& svi = pools.at("outAcPool2").at("outAcIndices").at("0");
   EXPECT_EQ(svi.at("dropAction"), true);
   EXPECT_EQ(svi.at("bank"), -1);
   EXPECT_EQ(svi.at("sviVlan"), 100);
   // FAP 4 at the even index 0 gives 4 + 1 users from the SVI fixture.
   EXPECT_EQ(svi.at("sviUsers"), 5);
}

// A Jericho2 FAP is limited to pool 0, and its rows carry the stat object columns that word2 holds
// in bits 10-26.
TEST(ShowEedbOutAcReport, Jericho2FapHasPoolZeroWithStatColumns) {
   auto status = chipStatus({{"fapA", 1, Hardware::Zelk::fapTypeJericho2_}});
   Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus> outAcs{
       new Hardware::ZelkTunnel::OutAcStatus("outAcStatus")};
   FixtureTable pool0{1, 0x10000, *outAcs, 0};
   // 4095 and 31 fill the stat id and stat command fields, and the entry is added ahead of index 3
   // so that the report has to sort.
   pool0.entryIs(12, maskOf({1}), word1(7, 8, 9, false, false), word2(1, 2, 4095, 31));
   pool0.entryIs(3, maskOf({1}), word1(1, 2, 3, true, false), word2(4, 5, 6, 7));
   FixtureSvi svi;
   Hardware::ZelkTunnel::OutAcReportInputs in;
   in.zelkStatus = status.ptr();
   in.status = outAcs.ptr();
   // Hands out a table for whichever pool is asked for, so pools 1 and 2 can be missing only
   // because of the chip type and not for want of a table.
   in.table = [&](OutAcPool) -> const Hardware::ZelkTunnel::OutAcReportTable* {
      return &pool0;
   };
   in.svi = &svi;
   Orv::TraceCapture traces;
   const auto out = render(maskOf({1}), in);
   EXPECT_EQ(out.text, goldenFile("show_eedb_outac_j2.txt"));
   EXPECT_TRUE(traces.contains("Pool not supported for J2, bypassing 1"));
   EXPECT_TRUE(traces.contains("Pool not supported for J2, bypassing 2"));
   const auto doc = nlohmann::json::parse(out.json);
   const auto& row =
       doc.at("faps").at("fapA").at("pools").at("outAcPool0").at("outAcIndices").at("12");
   EXPECT_EQ(row.at("statObjectId"), 4095);
   EXPECT_EQ(row.at("statObjectCmd"), 31);
   // An SVI source is supplied, yet the row has no SVI member: those columns belong to pool 2,
   // which this chip does not list.
   EXPECT_FALSE(row.contains("sviVlan"));
}

// Covers reports that end up without a single row and compares both forms byte for byte, so the
// blank lines and the empty JSON objects are fixed too.
TEST(ShowEedbOutAcReport, SelectionsWithoutRows) {
   JerichoSystem sys;
   struct Case {
      const char* name;
      Fapmask mask;
      bool withSvi;
      std::string text;
      std::string json;
   };
   // A pool that is present but empty still prints its title and column heads. The FAP name holds
   // %s and {} to show that it is printed as data and not taken as part of a format.
   const std::string fap9Pool0 =
       "OutAc Egress Encapsulation DB - fap%s{} (fapId 9) - outAcPool0:\n\n"
       "Bank/      OutAc    VLAN1    VLAN2    OutLIF VLAN-Edit   PCP-DEI Drop    "
       "OAM-LIF\n"
       "Offset            (outer)  (inner)   Profile   Profile   Profile                "
       "\n"
       "-------- ------- -------- -------- --------- --------- --------- ------- "
       "-------\n"
       "\n";
   // FAPs 0, 1 and 127 have no name in this system, so they get no section at all. FAP 9 does have
   // an entry in pool 2, but without the SVI source that pool is left out, and only the empty pool
   // 0 remains.
   const Case cases[] = {
       {"empty mask", Fapmask(), true, "\n", R"({"faps":{}})"},
       {"FAPs without names", maskOf({0, 1, 127}), true, "\n", R"({"faps":{}})"},
       {"no SVI state machine: no pool 2, a pool 0 without rows", maskOf({9}), false,
        fap9Pool0 + "\n",
        R"({"faps":{"fap%s{}":{"pools":{"outAcPool0":{"outAcIndices":{}}}}}})"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto out = render(c.mask, sys.inputs(c.withSvi));
      EXPECT_EQ(out.text, c.text);
      EXPECT_EQ(out.json, c.json);
   }
}

} // namespace

namespace {

using Fixtures::ClientSocket;

// A handler whose out-AC status holds no entries and which gets neither pool information nor an
// SVI state machine. A selected FAP then answers with an empty set of pools, which keeps the
// handler tests free of table content.
struct HandlerFixture {
   Velto::Ptr<Hardware::Zelk::Status> status =
       chipStatus({{"fap1", 1, Hardware::Zelk::fapTypeJericho_},
                   {"fap2", 2, Hardware::Zelk::fapTypeJericho_}});
   Velto::Ptr<Hardware::ZelkTunnel::ShowEedbOutAcCommandHandler> handler =
       Hardware::ZelkTunnel::showEedbOutAcCommandHandlerFactory(
           "show-eedb-outac", status,
           Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus>(
               new Hardware::ZelkTunnel::OutAcStatus("outAcStatus")),
           nullptr, nullptr);
};

// The command has to match from its first character and in its case: a shorter word, a capital
// letter or a leading blank leaves the socket untouched. No request record may be left behind
// either.
TEST(ShowEedbOutAcHandler, OtherTextIsIgnored) {
   HandlerFixture f;
   ClientSocket client;
   for (const char* command : {"show-eedb", "", "Show-eedb-outac", " show-eedb-outac"}) {
      SCOPED_TRACE(command);
      f.handler->handleCommand(client.agentSide(), command, clitext::outputFormatText);
      EXPECT_EQ(client.received(), "");
      EXPECT_EQ(f.handler->showInfos(), 0u);
      EXPECT_TRUE(client.open());
   }
}

TEST(ShowEedbOutAcHandler, AnswersAndLeavesTheSocketToTheServer) {
   HandlerFixture f;
   ClientSocket client;
   // A stale entry of an interrupted request on the same descriptor selects
   // nothing any more.
   f.handler->showInfoIs(client.agentSide())->fapmaskIs(maskOf({1}));
   f.handler->handleCommand(client.agentSide(), "show-eedb-outac,fapName:fap2",
                            clitext::outputFormatStructured);
   // Only fap2 is listed, so the mask was computed afresh from this command. The count of zero
   // below shows that the record made here is gone as well.
   EXPECT_EQ(client.received(), R"({"faps":{"fap2":{"pools":{}}}})");
   EXPECT_EQ(f.handler->showInfos(), 0u);
   EXPECT_TRUE(client.open());
}

TEST(ShowEedbOutAcHandler, AFapIdBeyondTheMaskLeavesWithNothingWritten) {
   HandlerFixture f;
   // The status is shared with the handler, so a FAP added after the handler was built is found by
   // the next command.
   f.status->fapIdIs("big", 200);
   ClientSocket client;
   // The range error passes through the handler to its caller. The selection fails before the
   // first byte is written, so the client never sees half a report.
   EXPECT_THROW(f.handler->handleCommand(client.agentSide(),
                                         "show-eedb-outac,fapName:big",
                                         clitext::outputFormatText),
                Orv::RangeException);
   EXPECT_EQ(client.received(), "");
   // The request's record leaves with it.
   EXPECT_EQ(f.handler->showInfos(), 0u);
}

// When the other end is closed, the printer's exception stops the report. The handler has to turn
// it into a trace at level 0 and return normally, or one departed client would throw into the code
// that called it.
TEST(ShowEedbOutAcHandler, AClientThatLeftInterruptsTheReport) {
   HandlerFixture f;
   ClientSocket client;
   client.clientGone();
   Orv::TraceCapture traces;
   EXPECT_NO_THROW(f.handler->handleCommand(client.agentSide(), "show-eedb-outac",
                                            clitext::outputFormatText));
   bool traced = false;
   for (const auto& line : traces.lines()) {
      traced |= line.level == 0 && line.text == "handleCommand: sigint exception";
   }
   EXPECT_TRUE(traced);
   // Interrupted, the report drops its record all the same: nothing keeps the
   // descriptor number of a connection the server has closed.
   EXPECT_EQ(f.handler->showInfos(), 0u);
   // A record another request holds on that number is not the report's to drop.
   const auto other = f.handler->showInfoIs(client.agentSide());
   // The second argument names the record the caller believes it holds. A null does not match the
   // one stored, so the entry stays, which protects a newer request that was given the same
   // descriptor number.
   f.handler->showInfoRelease(client.agentSide(), nullptr);
   EXPECT_EQ(f.handler->showInfo(client.agentSide()), other);
}

} // namespace

namespace {

// Writes one out-AC into a pool's table, laid out as the agent lays it out.
void outAcIs(Hardware::ZelkTunnel::ZelkEedbAcTable& table, OutAcIndex index,
             const Fapmask& mask, std::uint32_t w1, std::uint32_t w2) {
   table.entryIs(
       index, Hardware::ZelkTunnel::eedbAcEntryBytes(mask, w1, w2, table.entryBytes()));
}

// Encodes an entry and decodes it again with the agent's own functions. The two 32-bit words take
// 8 bytes: a width of 16 leaves 64 mask bits for FAPs 0-63, and a width of 24 leaves 128 bits for
// FAPs 0-127.
TEST(ShowEedbOutAcEntryLayout, TheWidthBoundsTheFapsAnEntryHolds) {
   struct Case {
      const char* name;
      std::size_t width;
      Fapmask mask;
      bool fits;
      std::uint32_t first; // the null id for none
   };
   // The first FAP is the lowest id and not the first one listed: {63, 5} gives 5. An entry
   // without a FAP decodes to the null id, which keeps it apart from an entry on FAP 0.
   const Case cases[] = {
       {"Jericho width, FAPs 5 and 63", 16, maskOf({63, 5}), true, 5},
       {"Jericho width, FAP 64", 16, maskOf({64}), false, 0},
       {"Jericho2 width, FAP 127", 24, maskOf({127}), true, 127},
       {"no FAP", 24, Fapmask(), true, SchanAccel::FapId::null},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      if (!c.fits) {
         // A FAP that the width cannot hold must raise an error. Cutting the mask short would
         // instead store an entry that belongs to no FAP.
         EXPECT_THROW(Hardware::ZelkTunnel::eedbAcEntryBytes(c.mask, 1, 2, c.width),
                      Orv::RangeException);
         continue;
      }
      // The bytes of the two words all differ, so a swapped byte order or a mix-up of word1 and
      // word2 cannot pass the comparisons below.
      const auto bytes = Hardware::ZelkTunnel::eedbAcEntryBytes(c.mask, 0x01020304u,
                                                                0xa0b0c0d0u, c.width);
      // Stops the test on a wrong size, so the decoders below do not run on a buffer of another
      // length.
      ASSERT_EQ(bytes.size(), c.width);
      EXPECT_EQ(Hardware::ZelkTunnel::eedbAcEntryFirstFap(bytes).value(), c.first);
      EXPECT_EQ(Hardware::ZelkTunnel::eedbAcEntryFapmask(bytes), c.mask);
      EXPECT_EQ(Hardware::ZelkTunnel::eedbAcEntryWord(
                    bytes, Hardware::ZelkTunnel::EedbAcEntryLayout::word1Offset),
                0x01020304u);
      EXPECT_EQ(Hardware::ZelkTunnel::eedbAcEntryWord(
                    bytes, Hardware::ZelkTunnel::EedbAcEntryLayout::word2Offset),
                0xa0b0c0d0u);
   }
}

// The agent's command path: the request directory, the dispatcher and the
// handler over pools whose tables are shadows.
struct AgentPath {
   Velto::Ptr<Hardware::Zelk::Status> status =
       chipStatus({{"Linecard3/0", 4, Hardware::Zelk::fapTypeJericho_},
                   {"Linecard3/1", 5, Hardware::Zelk::fapTypeJericho_},
                   {"J2-fap", 6, Hardware::Zelk::fapTypeJericho2_}});
   Velto::Ptr<Hardware::ZelkTunnel::JerichoEedbAcTable> pool0 =
       Hardware::ZelkTunnel::jerichoEedbAcTableFactory("arad-eedb-ac", status, nullptr,
                                                       64);
   Velto::Ptr<Hardware::ZelkTunnel::JerichoEedbAcTable> pool2 =
       Hardware::ZelkTunnel::jerichoEedbAcTableFactory("arad-eedb-ac-sviegress", status,
                                                       nullptr, 16);
   Velto::Ptr<Hardware::ZelkTunnel::EedbAcInfo> info{
       new Hardware::ZelkTunnel::EedbAcInfo("eedbAcInfo")};
   // The report takes its rows from this status; the pool information tells it which pools exist
   // and gives their bank and base.
   Velto::Ptr<Hardware::ZelkTunnel::OutAcStatus> outAcs{
       new Hardware::ZelkTunnel::OutAcStatus("outAcStatus")};
   Velto::Ptr<Hardware::Zelk::SviEgressCounterHwKeyMapTable> sviKeys{
       new Hardware::Zelk::SviEgressCounterHwKeyMapTable(
           "sviEgressCounterHwKeyMapTable")};
   Velto::Ptr<Hardware::ZelkTunnel::SwitchVirtualInterfaceSm> sviSm =
       Hardware::ZelkTunnel::SwitchVirtualInterfaceSm::SwitchVirtualInterfaceSmIs(
           {.sviEgressCounterHwKeyMapTable = sviKeys});
   // The dispatcher below is built on this directory and answer() sends its requests through it,
   // so it has to be declared first.
   Velto::Ptr<Agent::AgentCommandRequestDirSm> dir =
       Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   Velto::Ptr<Hardware::ZelkTunnel::AgentCommandSm> commands =
       Hardware::ZelkTunnel::AgentCommandSm::AgentCommandSmIs(dir);

   // What the out-AC state machine records in the agent's out-AC status.
   void outAcIs(OutAcPool pool, OutAcIndex index, const Fapmask& mask, std::uint32_t w1,
                std::uint32_t w2) {
      outAcs->acEntryIs({.key = {.fapmask = mask, .word1 = w1, .word2 = w2, .pool = pool},
                         .index = index});
   }

   explicit AgentPath(bool withSvi) {
      // Pool 0 sits in bank 1 and pool 2 in all banks. Pool 1 is given no information on purpose,
      // so each report on a Jericho FAP has to skip it with a trace.
      info->acInfoIs(0, 1, pool0);
      info->acInfoIs(2, Hardware::ZelkTunnel::eedbBankAll, pool2);
      // Written out of index order; entry 3 is on FAPs 4 and 5.
      outAcIs(0, 40, maskOf({4}), word1(100, 200, 3, false, true), word2(2, 5, 9, 1));
      outAcIs(0, 3, maskOf({4, 5}), word1(4095, 0, 63, true, false), word2(15, 63, 0, 0));
      outAcIs(0, 9, maskOf({5}), word1(10, 20, 1, false, false), word2(1, 1, 0, 0));
      outAcIs(0, 1, maskOf({6}), word1(1, 2, 3, false, false), word2(4, 5, 4095, 31));
      outAcIs(2, 2, maskOf({4}), word1(30, 0, 2, true, true), word2(3, 4, 0, 0));
      commands->commandHandlerIs(Hardware::ZelkTunnel::showEedbOutAcCommandHandlerFactory(
          "show-eedb-outac", status, outAcs, info, withSvi ? sviSm : nullptr));
      commands->doInitCmdHandler();
   }
   // What a client of the command socket receives for this request line.
   std::string answer(const std::string& line) {
      auto parsed = Agent::commandRequestParse(line);
      const auto* request = std::get_if<Agent::CommandRequest>(&parsed);
      EXPECT_NE(request, nullptr) << line;
      return request ? Agent::commandAnswerCollect(
                           *dir, *request, request->outputFormat,
                           Agent::CommandSocketLimits{}.answerBytesMax)
                     : std::string();
   }
};

TEST(ShowEedbOutAcCommand, AnswersThroughTheAgentsCommandPath) {
   AgentPath agent(true);
   // One request names a Jericho and a Jericho2 FAP, so the stored answer holds both column
   // layouts one after the other.
   EXPECT_EQ(
       agent.answer("ZelkTunnel:: show-eedb-outac,fapName:Linecard3/0,fapName:J2-fap"),
       goldenFile("show_eedb_outac_command.txt"));

   // The blank after the comma comes from the request line itself. If it hid the tag, all three
   // FAPs would be selected, and the size check below would see 3 instead of 1.
   const auto doc = nlohmann::json::parse(
       agent.answer("--format=json ZelkTunnel:: show-eedb-outac, fapName:Linecard3/1"));
   EXPECT_EQ(doc.at("faps").size(), 1u);
   const auto& pools = doc.at("faps").at("Linecard3/1").at("pools");
   EXPECT_EQ(pools.size(), 2u);
   // Entry 3 is on FAPs 4 and 5: it is listed under FAP 4 only.
   EXPECT_EQ(pools.at("outAcPool0").at("outAcIndices").size(), 1u);
   const auto& row = pools.at("outAcPool0").at("outAcIndices").at("9");
   EXPECT_EQ(row.at("bankOffset"), "1/9");
   // Pool 0 starts at 8192 here, so index 9 becomes 8201, which is 0x2009.
   EXPECT_EQ(row.at("outAcIndex"), 8192 + 9);
   EXPECT_EQ(row.at("outAcHexStr"), "0x2009");
   EXPECT_EQ(row.at("vid2"), 20);
   // The one entry in pool 2 is on FAP 4. For FAP 5 the pool is still present, with no rows,
   // because it is registered.
   EXPECT_TRUE(pools.at("outAcPool2").at("outAcIndices").empty());

   EXPECT_EQ(agent.answer("ZelkTunnel:: show-eedb-outac,fapName:nope"), "\n");
   EXPECT_EQ(agent.answer("--format=json ZelkTunnel:: show-eedb-outac,fapName:nope"),
             R"({"faps":{}})");
}

// Gives each SVI row and user count a key of its own and checks how the report fills the two
// columns when one or both are missing or cannot be read.
TEST(ShowEedbOutAcCommand, TheSviColumnsComeFromTheSviStateMachine) {
   AgentPath agent(true);
   agent.outAcIs(2, 5, maskOf({4}), word1(31, 0, 0, false, false), 0);
   agent.outAcIs(2, 6, maskOf({4}), word1(32, 0, 0, false, false), 0);
   agent.outAcIs(2, 7, maskOf({4}), word1(33, 0, 0, false, false), 0);
   // The keys are (index, FAP id): a row of another FAP is not index 5's.
   agent.sviKeys->rowIs({2, 4}, {.vlanId = 102});
   agent.sviKeys->rowIs({5, 5}, {.vlanId = 999});
   agent.sviKeys->rowIs({7, 4}, {.vlanId = 107});
   agent.sviKeys->rowCorruptedIs({6, 4});
   // The counts are kept apart from the rows: index 6 has a count but a corrupted row, index 7 has
   // a row but no count, and the count of 8 belongs to FAP 5 and must not show under FAP 4.
   agent.sviSm->counterHwKeyCountIs({{{2, 4}, 5}, {{6, 4}, 1}, {{5, 5}, 8}});
   const auto doc = nlohmann::json::parse(
       agent.answer("--format=json ZelkTunnel:: show-eedb-outac,fapName:Linecard3/0"));
   const auto& pools = doc.at("faps").at("Linecard3/0").at("pools");
   struct Case {
      const char* name;
      const char* index;
      int vlan;
      int users;
   };
   // Index 2 comes from the constructor. Index 5 has a row and a count only for FAP 5, so FAP 4
   // reads 0 and 0 instead of 999 and 8.
   const Case cases[] = {
       {"row and count", "2", 102, 5},
       {"no row, no count: the default row and no users", "5", 0, 0},
       {"a corrupted row reads as the default", "6", 0, 1},
       {"the report goes on after a corrupted row", "7", 107, 0},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const auto& row = pools.at("outAcPool2").at("outAcIndices").at(c.index);
      EXPECT_EQ(row.at("sviVlan"), c.vlan);
      EXPECT_EQ(row.at("sviUsers"), c.users);
   }
   // The corrupted row is recorded once, although the report carries on past it and still prints
   // that row with the default VLAN.
   EXPECT_EQ(agent.sviKeys->corruptionsDetected().size(), 1u);
   // Pool 0 has no SVI columns.
   EXPECT_FALSE(pools.at("outAcPool0").at("outAcIndices").at("3").contains("sviVlan"));
}

// Pool 2 is registered and holds an entry for FAP 4, but without the state machine its columns
// cannot be filled, so the whole pool is left out. Pool 0 keeps its two rows, indices 3 and 40.
TEST(ShowEedbOutAcCommand, WithoutAnSviStateMachineThereIsNoSviPool) {
   AgentPath agent(false);
   Orv::TraceCapture traces;
   const auto doc = nlohmann::json::parse(
       agent.answer("--format=json ZelkTunnel:: show-eedb-outac,fapName:Linecard3/0"));
   const auto& pools = doc.at("faps").at("Linecard3/0").at("pools");
   EXPECT_EQ(pools.size(), 1u);
   EXPECT_EQ(pools.at("outAcPool0").at("outAcIndices").size(), 2u);
   EXPECT_TRUE(traces.contains("SVI SM not initialized, bypassing 2"));
   EXPECT_TRUE(traces.contains("No EEDB AC table, bypassing 1"));
}

} // namespace

namespace {

// The pools as the agent's start registers them on a Jericho chip with the
// SVI-egress pool, listed from the started AgentSm's own out-AC status and
// SVI state machine.
TEST(ShowEedbOutAcCommand, ListsThePoolsTheStartRegisters) {
   Fixtures::ScopedEnv env;
   Fixtures::TempDir dir("outac");
   // Set before the agent's inputs are built, so the start below already runs with the temporary
   // directory in place.
   env.set("ZELK_CHUNK_DIR", dir.path());
   AgentSmFixture::AgentSmInputs in(
       AgentSmFixture::InputOptions{.fapType = Hardware::Zelk::fapTypeJericho_});
   // Adds a second FAP of the same chip type before the agent starts; Fap0, read further down, is
   // not set up here.
   in.status->fapIdIs("Fap1", 1);
   in.status->fapTypeIs(1, Hardware::Zelk::fapTypeJericho_);
   const auto sm = in.agentSmIs();
   const auto info = sm->eedbAcInfo();
   // These checks stop the test, because the lines below dereference the pool information, the
   // out-AC status and the SVI state machine without testing them again.
   ASSERT_TRUE(info && info->acInfo(0) && info->acInfo(2));
   ASSERT_FALSE(info->acInfo(1));
   ASSERT_TRUE(sm->outAcStatus() && sm->switchVirtualInterfaceSm());
   const auto entryIs = [&](OutAcPool pool, OutAcIndex index, const Fapmask& mask,
                            std::uint32_t w1) {
      sm->outAcStatus()->acEntryIs(
          {.key = {.fapmask = mask, .word1 = w1, .word2 = 0, .pool = pool},
           .index = index});
   };
   entryIs(0, 4000, maskOf({0}), word1(7, 8, 1, false, false));
   // The same index on another FAP is that FAP's entry.
   entryIs(0, 4000, maskOf({1}), word1(9, 9, 1, false, false));
   entryIs(2, 1, maskOf({0}), word1(9, 0, 0, false, true));
   // Pool 1 is never registered: what the status holds for it is not listed.
   entryIs(1, 2, maskOf({0}), word1(1, 1, 1, false, false));
   // The pool tables' shadows are not what the report lists.
   outAcIs(*info->acInfo(0)->table(), 17, maskOf({0}), word1(5, 5, 5, false, false), 0);
   // The key is index 1 on FAP 0, the same pair as the pool 2 entry above, so its VLAN 300 has to
   // appear in that row.
   sm->switchVirtualInterfaceSm()->sviEgressCounterHwKeyMapTable()->rowIs(
       {1, 0}, {.vlanId = 300});

   auto dispatcher = Hardware::ZelkTunnel::AgentCommandSm::AgentCommandSmIs(
       Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs());
   // The handler gets the very objects the started agent owns, so what is recorded in them above
   // is what the report reads.
   dispatcher->commandHandlerIs(Hardware::ZelkTunnel::showEedbOutAcCommandHandlerFactory(
       "show-eedb-outac", in.status, sm->outAcStatus(), info,
       sm->switchVirtualInterfaceSm()));
   dispatcher->doInitCmdHandler();
   Orv::TraceCapture traces;
   // The request is passed ready-made instead of being parsed from a line, so this test rests only
   // on the dispatcher and the handler.
   const std::string json = Agent::commandAnswerCollect(
       *dispatcher->cmdRequestDirSm(),
       {"ZelkTunnel::", "show-eedb-outac", Agent::outputFormatStructured},
       Agent::outputFormatStructured, Agent::CommandSocketLimits{}.answerBytesMax);
   EXPECT_TRUE(traces.contains("No EEDB AC table, bypassing 1"));
   const auto doc = nlohmann::ordered_json::parse(json);
   const auto& pools = doc.at("faps").at("Fap0").at("pools");
   std::vector<std::string> listed;
   for (const auto& [pool, section] : pools.items()) {
      listed.push_back(pool);
   }
   // Pool 1 holds an entry in the status but has no pool information, so it is absent here and
   // leaves the trace checked above.
   EXPECT_EQ(listed, (std::vector<std::string>{"outAcPool0", "outAcPool2"}));
   const auto& pool0 = pools.at("outAcPool0").at("outAcIndices");
   // The single row is index 4000. Index 17 was written only to the pool's table, so a report that
   // read the tables would list it too.
   EXPECT_EQ(pool0.size(), 1u);
   // Base 8192 plus index 4000 is 12192, which is 0x2fa0.
   EXPECT_EQ(pool0.at("4000").at("outAcHexStr"), "0x2fa0");
   EXPECT_EQ(pool0.at("4000").at("vid1"), 7);
   EXPECT_FALSE(pool0.at("4000").contains("sviVlan"));
   EXPECT_EQ(doc.at("faps")
                 .at("Fap1")
                 .at("pools")
                 .at("outAcPool0")
                 .at("outAcIndices")
                 .at("4000")
                 .at("vid1"),
             9);
   const auto& svi = pools.at("outAcPool2").at("outAcIndices").at("1");
   EXPECT_EQ(svi.at("bankOffset"), "-1/1");
   EXPECT_EQ(svi.at("sviVlan"), 300);
   // No count was set for this key, so the column reads 0 although the VLAN row exists.
   EXPECT_EQ(svi.at("sviUsers"), 0);
}

} // namespace

namespace {

// A large report over the command socket is written a part per turn of the
// loop: another client is answered and a timer keeps firing meanwhile, and
// the client gets the bytes of the report written in one call.
TEST(ShowEedbOutAcCommand, ALargeReportLeavesTheLoopToOthers) {
   AgentPath agent(false);
   constexpr OutAcIndex rows = 32768;
   for (OutAcIndex i = 0; i < rows; ++i) {
      // Indices start at 1000, clear of the entries the constructor adds. The row number is split
      // over both VLAN fields so that it fits their 12 bits: row 5000 becomes vid1 904 and vid2 1.
      agent.outAcIs(0, 1000 + i, maskOf({4}), word1(i % 4096, i / 4096, 1, false, false),
                    word2(1, 2, 0, 0));
   }
   const std::string request = "ZelkTunnel:: show-eedb-outac,fapName:Linecard3/0";
   // The same request answered in one call, before the server exists, is the reference that the
   // streamed bytes are compared with.
   const std::string whole = agent.answer(request);
   // At least 80 bytes a row makes more than 2621440 bytes, far beyond one 65536-byte read, so the
   // report has to reach the client in many parts.
   ASSERT_GT(whole.size(), std::size_t{rows} * 80);

   // Socket paths are short: the directory is made under /tmp.
   std::string tmp = "/tmp/outac-XXXXXX";
   // mkdtemp replaces the X characters in place, so from here on tmp holds the real directory
   // name.
   ASSERT_NE(::mkdtemp(tmp.data()), nullptr);
   // Declared outside the block so that it outlives the server, the readers and the timer, which
   // all refer to it. The directory is removed after the block, once the server is gone.
   Orv::ActivityManager loop;
   {
      Agent::CommandSocketServer server(tmp + "/run/agent.sock", agent.dir, loop);
      // Collects one answer on the loop. Its callback captures this, so a reader must stay at one
      // address; the small one is therefore constructed inside its optional and not moved there.
      struct Reader {
         Reader(Orv::ActivityManager& loop, int fd)
             : reactor(loop, fd, [this] { handleReadable(); }) {}
         void handleReadable() {
            char chunk[65536];
            ssize_t n;
            // Reads until nothing is waiting. MSG_DONTWAIT keeps an empty socket from blocking the
            // loop, which the server shares in this test.
            while ((n = ::recv(reactor.fd(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
               answer.append(chunk, static_cast<std::size_t>(n));
            }
            // Zero means the server has closed its end, so the answer is complete. EAGAIN and
            // EINTR only end this round; another error also counts as done, so the test cannot
            // wait for it forever.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
               done = true;
               // A closed connection stays readable, so without this the loop would keep calling
               // the handler.
               reactor.watchReadableIs(false);
            }
         }
         std::string answer;
         bool done = false;
         // Declared last, so the answer and the flag exist before the reactor can call back and
         // outlive it on destruction.
         Orv::FdReactor reactor;
      };
      const Orv::Fd large(Agent::commandSocketConnect(server.path()));
      Agent::commandRequestWrite(large.get(),
                                 "ZelkTunnel::", "show-eedb-outac,fapName:Linecard3/0");
      Reader largeReader(loop, large.get());
      // Declared before its reader, so the descriptor is closed only after the reactor that
      // watches it is destroyed.
      Orv::Fd small;
      std::optional<Reader> smallReader;
      std::size_t ticksWhileLarge = 0;
      bool smallBeforeLarge = false;
      Orv::Timer tick(loop, {});
      // Re-arms itself for the current time, so it is due again in the next turn, and stops once
      // the large report is complete.
      tick.callbackIs([&] {
         if (largeReader.done) {
            return;
         }
         ++ticksWhileLarge;
         // The small client connects on the first tick, after the large request has been sent, so
         // the two overlap. A negative descriptor means it is not connected yet.
         if (small.get() < 0) {
            small.reset(Agent::commandSocketConnect(server.path()));
            Agent::commandRequestWrite(small.get(), "ZelkTunnel::", "no-such-command");
            smallReader.emplace(loop, small.get());
         } else if (smallReader->done && !smallBeforeLarge) {
            // Reached only while the large reader is unfinished, because of the return at the top.
            // The flag therefore proves the order of the two answers.
            smallBeforeLarge = true;
         }
         tick.timeIs(loop.clock()->now());
      });
      tick.timeIs(loop.clock()->now());
      // Fails the test if the answers do not both arrive within the limit of 30.0. Success also
      // means that smallReader holds a value, which the checks below rely on.
      ASSERT_TRUE(loop.runUntil(
          [&] { return largeReader.done && smallReader && smallReader->done; }, 30.0));
      EXPECT_TRUE(smallBeforeLarge) << "the small command waited for the large report";
      // The report is written 1024 rows a turn: the timer fires in each.
      EXPECT_GE(ticksWhileLarge, std::size_t{rows / 1024})
          << "the timer waited for the large report";
      EXPECT_EQ(smallReader->answer, "Unknown command 'no-such-command'\n");
      EXPECT_EQ(largeReader.answer.size(), whole.size());
      // Compared as a plain truth value, so a mismatch does not print megabytes of report; the
      // size check above gives the first hint.
      EXPECT_TRUE(largeReader.answer == whole);
      // Both connections are closed by the server itself once their answers are out, while the
      // clients still hold their own ends.
      EXPECT_EQ(server.connections(), 0u);
   }
   std::filesystem::remove_all(tmp);
}

} // namespace
