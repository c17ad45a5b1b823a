// The repair of a FAP's tables after a parity interrupt: which tables each
// interrupt rewrites and in what order, on the VXLAN ring for the one FAP,
// and the reports that rewrite nothing.
#include "Interrupts/Interrupts.h"
#include "Orv/Activity.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Mdb.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ParityInterrupts.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "generated/Capacity.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Zelk::Interrupts::ZelkInterruptData;
using Zelk::Interrupts::ZelkInterruptId;

// The base class gets no overrides, so the managed in-LIF tables hold just the entries that SetUp
// writes into them.
struct Filler : ZelkMdb::ManagedTableCacheFiller {};

// These two prefixes mark progress lines of the handler. steps() drops lines that start with
// either, and ReportsWithoutATimeRewriteNothing counts them to tell a report that was received
// from one that was acted on.
constexpr const char* received = "handleInterrupt(): Received interrupt: ";
constexpr const char* handling = "handleInterrupt(): Handling entry fap: ";

// The fixture wires an agent with filled shadow tables, feeds it reports through raise(), and
// reads the result from two sides: steps() takes the table names from the captured trace,
// queuedTables() decodes what was put on the VXLAN ring. Nothing here drains the ring, so queued
// batches stay until a test deletes them.
class ParityRepair : public ::testing::Test {
protected:
   explicit ParityRepair(InputOptions options = {})
       : in_(options) {}

   // The directory variable is set before the log is opened, so the ring file lands in this test's
   // temporary directory, where ringTexts() reads it back.
   void SetUp() override {
      env_.set("WISPLOGDIR", tmp_.path());
      const std::array<std::uint32_t, Wisplog::levelCount> sizes = {
          4096, 4096, 65536, 4096, 4096, 4096, 4096, 4096, 4096, 4096};
      ASSERT_TRUE(Wisplog::initialize("ZelkTunnel.wl", sizes));
      // FAP 1 is mapped before any report is raised, because a name without a mapping is skipped
      // by the handler. The id is not 0, so a command that fell back to FAP 0 would fail the check
      // in queuedTables().
      in_.status->fapIdIs("Fap1", 1);
      sm_ = in_.agentSmIs();
      sm_->vxlanCmdRingConfigIs("vxlanCmdRingConfig");
      // The SEM tables' programming at start is not the repair's.
      sm_->vtCmdRingConfigIs("vlanTransConfig")->queuedCmdsDel();
      const auto props = Hardware::ZelkTunnel::fapRevPropertiesFactory();
      // Pool 0 is present in every fixture, while pool 2 depends on withPool2_. A derived class
      // therefore has to clear that flag in its constructor, before SetUp runs.
      for (const std::uint32_t pool : {0u, 2u}) {
         if (pool == 0 || withPool2_) {
            const auto table = Hardware::ZelkTunnel::j2EedbAcTableFactory(
                "outAc", in_.status, props, 1024);
            sm_->eedbAcInfoIs()->acInfoIs(pool, pool, table);
            shadowIs(pool == 0 ? "AC pool 0" : "AC pool 2", table);
         }
      }
      namespace Hz = Hardware::ZelkTunnel;
      const auto st = in_.status;
      // One SEM shadow serves four step names, so all four map to the same table id in
      // tableOfStep_. A row with ISEM A and ISEM B thus expects that id twice on the ring, and the
      // trace alone tells the two steps apart.
      const auto sem = sm_->semShadowIs("semShadow");
      for (const char* step : {"ISEM A", "ISEM B", "ESEM", "MDB"}) {
         shadowIs(step, sem);
      }
      shadowIs("ISID", sm_->epniIsidShadowIs(Hz::AradEpniIsidTableInputs{
                           .name = "isid", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("EVEC", sm_->evecShadowIs(Hz::AradEvecTableInputs{
                           .name = "evec", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("LIF", sm_->lifShadowIs(Hz::AradIhpLifTableInputs{
                          .name = "lif", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("IVECT",
               sm_->ivectShadowIs(Hz::IvectTableInputs{
                   .name = "ivect", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs(
          "Default-port LIF",
          sm_->defaultPortLifShadowIs(Hz::DefaultPortLifTableInputs{
              .name = "defaultPortLif", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("IVD", sm_->iVlanDomainShadowIs(Hz::IngressVlanDomainTableInputs{
                          .name = "ivd", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("TT TCAM",
               sm_->tunnelTerminationTcamShadowIs(Hz::TunnelTerminationTcamTableInputs{
                   .name = "ttTcam", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs(
          "TT action",
          sm_->tunnelTerminationTcamActionShadowIs(Hz::TunnelTerminationActionTableInputs{
              .name = "ttAction", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("VS TCAM",
               sm_->ip6VrfSelectionTcamShadowIs(Hz::Ip6VrfSelectionTcamTableInputs{
                   .name = "vsTcam", .zelkStatus = st, .fapRevProperties = props}));
      shadowIs("VS action",
               sm_->ip6VrfSelectionActionShadowIs(Hz::Ip6VrfSelectionActionTableInputs{
                   .name = "vsAction", .zelkStatus = st, .fapRevProperties = props}));
      const auto manager =
          ZelkMdb::tableManagerFactory(4, in_.status, in_.mdbStatus, nullptr);
      // The first byte is 0x5a and the other seven are zero, as the language fills the rest of the
      // array.
      const std::byte entry[8] = {std::byte{0x5a}};
      // Entries 3 and 7 make these tables worth a batch when they are rewritten. Their ids are
      // left out of tableOfStep_, which is why the row test has to filter them from the queue.
      for (const std::uint32_t id : {0x17u, 0x18u, 0x19u}) {
         const auto table = manager->manageDirectTable(id, Velto::make<Filler>(), 0);
         table->entryIs(3, entry);
         table->entryIs(7, entry);
      }
      sm_->mdbTableManagerIs(manager);
      // Built by the start, which the before-start cases never reach.
      if (const auto access = sm_->hwTableAccess()) {
         // Just the id is recorded, and no entry is written here as shadowIs() does for the
         // others. The Trap row still expects a batch for this table.
         tableOfStep_["Trap"] = access->trapTable()->tableId();
      }
      // This runs last, when the tables that a repair looks up are in place. Tests that raise an
      // ARAD id or an id without a row still enable it themselves with interruptIs().
      sm_->doInitInterruptData();
   }
   void TearDown() override { Wisplog::close(); }

   // A shadow with two valid entries, so that its repair has commands.
   void shadowIs(const std::string& step,
                 const Velto::Ptr<SchanAccel::HwTableBase>& table) {
      // A failed assertion here leaves this helper but not SetUp, which goes on with the next
      // table. The test body is skipped all the same, since GoogleTest does not run it after a
      // fatal failure in SetUp.
      ASSERT_TRUE(table) << step;
      const std::byte entry[1] = {std::byte{0x3c}};
      table->entryIs(0, entry);
      table->entryIs(5, entry);
      tableOfStep_[step] = table->tableId();
   }

   // A chip report, carried to the agent by the interrupt library.
   void raise(const char* fap, std::uint32_t id) {
      // Time moves on by 1000.0 per report, so the first carries 1000.0 and the second 2000.0. A
      // repeated id thus arrives as a changed value, and no report carries 0.0, the time that
      // ReportsWithoutATimeRewriteNothing uses for a report to be passed over.
      now_ += 1000.0;
      in_.zelkInterruptStatus->interruptRaisedIs({fap, ZelkInterruptId(id)}, now_);
   }

   std::vector<std::string> smLines(int level) const {
      std::vector<std::string> out;
      for (const auto& l : capture_.lines()) {
         if (l.handle == "ZelkTunnelAgentSm" && l.level == level) {
            out.push_back(l.text);
         }
      }
      return out;
   }
   // The tables a repair went through, in order, whether it found them or not.
   std::vector<std::string> steps() const {
      std::vector<std::string> out;
      for (const auto& l : capture_.lines()) {
         std::string_view t = l.text;
         // A line counts as a step if it comes from the handler, is not one of the two progress
         // lines and names a table. Lines such as "No repair for interrupt: 0x1234" or "JER2 TCAM
         // parity interrupt" have no " table" in them and drop out.
         if (l.handle != "ZelkTunnelAgentSm" || !t.starts_with("handleInterrupt(): ") ||
             t.starts_with(received) || t.starts_with(handling) ||
             t.find(" table") == std::string_view::npos) {
            continue;
         }
         t.remove_prefix(std::string_view("handleInterrupt(): ").size());
         // An absent table is traced with "No " in front, and stripping it makes both forms give
         // the same name. "No AC pool 0 table to rewrite for ..." becomes "AC pool 0", just as a
         // line for a table that was found would.
         if (t.starts_with("No ")) {
            t.remove_prefix(3);
         }
         out.emplace_back(t.substr(0, t.find(" table")));
      }
      return out;
   }
   std::vector<std::string> ringTexts() const {
      std::vector<std::string> out;
      // This reads the log file and not the trace capture, because the two can carry different
      // texts for the same event.
      for (const auto& r : Wisplog::readFile(Wisplog::filePath())) {
         out.push_back(r.text);
      }
      return out;
   }
   bool ringEmpty() const { return sm_->vxlanCmdRingConfig()->queuedBatches().empty(); }
   // The tables that the queued write commands address, batch by batch,
   // each batch for one FAP alone.
   std::vector<std::uint32_t> queuedTables(SchanAccel::FapId fap) const {
      const auto& ring = *sm_->vxlanCmdRingConfig();
      // The decoder takes the whole command list along with one command, so the ring's commands
      // and payload are first put together in one object.
      SchanAccel::SchanCmds all(ring.queuedCmds());
      all.payloadAppend(ring.queuedPayload());
      std::vector<std::uint32_t> out;
      for (const auto& b : ring.queuedBatches()) {
         // The first command names the table for the batch, and the loop below holds every command
         // of the batch to it. With firstCmd 4 and count 2, commands 4 and 5 are compared.
         const auto first =
             SchanAccel::TableWriteCmd::decoded(all, ring.queuedCmds()[b.firstCmd]);
         for (std::uint32_t i = 0; i < b.count; ++i) {
            const auto w = SchanAccel::TableWriteCmd::decoded(
                all, ring.queuedCmds()[b.firstCmd + i]);
            // EXPECT is used so that a wrong FAP or table is reported while the walk continues and
            // the caller still gets the full list.
            EXPECT_EQ(w.fap, fap);
            EXPECT_EQ(w.tableId, first.tableId);
         }
         // The result has one element per batch, so a table rewritten by two batches appears
         // twice, in queue order.
         out.push_back(first.tableId);
      }
      return out;
   }

   // Members are destroyed in reverse order, so the directory, declared first, outlives the
   // environment setting and the agent.
   Fixtures::TempDir tmp_{"parity"};
   Fixtures::ScopedEnv env_;
   AgentSmInputs in_;
   Velto::Ptr<Hardware::ZelkTunnel::AgentSm> sm_;
   // Capturing begins when the fixture is constructed, so lines from SetUp are in it too. Tests
   // that compare exact steps or counts after earlier reports clear it first.
   Orv::TraceCapture capture_;
   double now_ = 0.0;
   // SetUp reads this flag, so a change made in a test body would come too late.
   bool withPool2_ = true;
   // The tables of the steps whose shadows the fixture fills.
   std::map<std::string, std::uint32_t> tableOfStep_;
};

// All rows run against one agent, one id at a time, so the trace is cleared before each report and
// the ring after it. Otherwise the steps of one id would be counted for the next.
TEST_F(ParityRepair, EachRowRewritesItsTablesInOrder) {
   const struct {
      const char* row;
      std::vector<std::uint32_t> ids;
      std::vector<std::string> steps;
   } rows[] = {
       {"ARAD EPNI", {0x27da}, {"ESEM", "ISID", "AC pool 0", "AC pool 2", "EVEC"}},
       {"ARAD IHB", {0x28c3, 0x28ca}, {"TT TCAM", "TT action"}},
       {"ARAD IHP", {0x28e4}, {"ISEM A", "ISEM B", "LIF", "IVECT"}},
       {"JER/JERP IHB", {0x7943, 0x7945, 0xeebc, 0xeebe}, {"ISEM A", "ISEM B"}},
       {"JER/JERP IHP", {0x7630, 0xeb68}, {"IVECT"}},
       {"JER/JERP/QAX EPNI", {0x76a6, 0xc49a, 0xebf3}, {"ISID", "EVEC"}},
       {"JER/JERP/QAX EDB", {0x7655, 0xc455, 0xeb98}, {"AC pool 0", "AC pool 2", "ESEM"}},
       {"JER/JERP PPDB_B", {0x7ae7, 0xf05e}, {"LIF"}},
       {"JER/JERP PPDB_A", {0x7818, 0x782a, 0xed89, 0xed99}, {"TT TCAM", "TT action"}},
       {"QAX IHP", {0xc416, 0xc418}, {"IVECT", "LIF"}},
       {"QAX PPDB_A", {0xc600, 0xc60b}, {"TT TCAM", "TT action", "ISEM A"}},
       {"QAX PPDB_B", {0xc974, 0xc976}, {"ISEM B"}},
       {"JER2 TCAM",
        {0x1398e, 0x13993, 0x160ab, 0x160ae, 0x18c15, 0x18c18},
        {"TT TCAM", "TT action", "VS TCAM", "VS action"}},
       {"JER2/J2C/Q2A IPPF",
        {0x13b20, 0x1621e, 0x18e45, 0x1af47},
        {"Default-port LIF", "IVECT"}},
       {"JER2/J2C/Q2A IPPA", {0x13df7, 0x16504, 0x18c7e, 0x1b277}, {"IVECT"}},
       {"J2C/Q2A IPPE", {0x16232, 0x16245, 0x189a5, 0x189b6, 0x1af5b, 0x1af6e}, {"IVD"}},
       {"JER2/J2C/Q2A IPPD", {0x13cf0, 0x13d0f, 0x163d5, 0x18d03, 0x1b191}, {"Trap"}},
       {"JER2/J2C/Q2A ETPPC", {0x13c08, 0x162f0, 0x18d0a, 0x1afbf}, {"EVEC"}},
       {"JER2/J2C/Q2A MDB ESEM", {0x13f20, 0x1663e, 0x19019, 0x1b379}, {"MDB", "ISID"}},
       {"JER2/J2C/Q2A MDB ISEM-1", {0x13f30, 0x1664e, 0x19029, 0x1b389}, {"MDB"}},
       {"JER2/J2C/Q2A MDB ISEM-2", {0x13f31, 0x16650, 0x1902a, 0x1b38b}, {"MDB"}},
       {"JER2/J2C/Q2A MDB INLIF", {0x13f2b, 0x1664b, 0x19025, 0x1b386}, {"In-LIF"}},
       {"J2P MDB EXEM_2", {0x1901c}, {"MDB"}},
   };
   // These four ids are enabled by hand before they are raised, and the ids of the other rows are
   // raised without this step.
   for (const std::uint32_t arad : {0x27dau, 0x28c3u, 0x28cau, 0x28e4u}) {
      sm_->interruptData()->interruptIs(ZelkInterruptId(arad), true);
   }
   for (const auto& r : rows) {
      for (const std::uint32_t id : r.ids) {
         capture_.clear();
         raise("Fap1", id);
         const std::string text =
             std::string("handleInterrupt(): ") + r.row + " parity interrupt";
         EXPECT_EQ(capture_.count(text), 1u) << std::hex << id;
         EXPECT_EQ(steps(), r.steps) << r.row << " " << std::hex << id;
         // The closing line is expected for the two MDB rows whose name contains "ISEM-". Names
         // with "ISEM A" or "ISEM B" appear only as steps and do not match.
         const bool closing = std::string_view(r.row).find("ISEM-") != std::string::npos;
         EXPECT_EQ(capture_.count("handleInterrupt Enqueued all commands"),
                   closing ? 1u : 0u)
             << r.row;
         // The repair has to leave the VLAN translation ring alone, whose start-up commands SetUp
         // removed for this check.
         EXPECT_TRUE(sm_->vtCmdRingConfig()->queuedBatches().empty()) << r.row;
         // Each filled shadow of the row reaches the VXLAN ring, in the row's
         // order, for FAP 1 alone; the in-LIF tables have a test of their own.
         std::vector<std::uint32_t> expected;
         for (const auto& step : r.steps) {
            // In-LIF is the one step name without a recorded table, so it adds nothing here and
            // the ids from mdbTableIdBase up are removed from the queue below. For the MDB INLIF
            // row both lists are therefore empty.
            if (const auto it = tableOfStep_.find(step); it != tableOfStep_.end()) {
               expected.push_back(it->second);
            }
         }
         auto queued = queuedTables(SchanAccel::FapId(1));
         std::erase_if(queued,
                       [](std::uint32_t t) { return t >= ZelkMdb::mdbTableIdBase; });
         EXPECT_EQ(queued, expected) << r.row << " " << std::hex << id;
         sm_->vxlanCmdRingConfig()->queuedCmdsDel();
      }
   }
}

// The in-LIF tables are real shadows: their repair reaches the VXLAN ring
// for the reporting FAP, one batch of its entries, and the version follows.
TEST_F(ParityRepair, AnInLifIdRewritesItsManagedTableOnTheVxlanRing) {
   // The last case comes from another chip's run of ids and leads back to table 0x17, so the
   // choice of table does not depend on the 0x1902x ids alone.
   const struct {
      std::uint32_t id;
      std::uint32_t table;
   } cases[] = {{0x19024, 0x17}, {0x19025, 0x18}, {0x19026, 0x19}, {0x13f2b, 0x17}};
   for (const auto& c : cases) {
      sm_->vxlanCmdRingConfig()->queuedCmdsDel();
      // The version is read after the ring was emptied and just before the report, so the
      // difference below belongs to this one repair.
      const auto version = sm_->vxlanCmdRingConfig()->enqueueVersion();
      raise("Fap1", c.id);
      // A list of one element demands exactly one batch, and queuedTables() checks that both valid
      // entries in it go to FAP 1. Id 0x19024 has to give mdbTableIdBase + 0x17.
      EXPECT_EQ(queuedTables(SchanAccel::FapId(1)),
                std::vector<std::uint32_t>{ZelkMdb::mdbTableIdBase + c.table})
          << std::hex << c.id;
      // One repair moves the version by two, for example from 10 to 12, although it queues a
      // single batch.
      EXPECT_EQ(sm_->vxlanCmdRingConfig()->enqueueVersion(), version + 2)
          << std::hex << c.id;
   }
}

// The same event is spelled "JER2" in the trace and "Jer2" in the ring file. Both spellings are
// fixed by this test, and the trace spelling must not turn up in the file.
TEST_F(ParityRepair, TheTcamRowWritesItsOwnTextToTheRingFile) {
   raise("Fap1", 0x160a9);
   EXPECT_TRUE(capture_.contains("handleInterrupt(): JER2 TCAM parity interrupt"));
   const auto texts = ringTexts();
   EXPECT_NE(std::find(texts.begin(), texts.end(),
                       "handleInterrupt(): Jer2 TCAM parity interrupt"),
             texts.end());
   EXPECT_EQ(std::find(texts.begin(), texts.end(),
                       "handleInterrupt(): JER2 TCAM parity interrupt"),
             texts.end());
   EXPECT_NE(std::find(texts.begin(), texts.end(),
                       "handleInterrupt(): Received interrupt: 0x160a9 on fap: Fap1"),
             texts.end());
}

// Id 0x7943 makes Fap1 rewrite ISEM A and ISEM B, so an empty ring here is due to the FAP and not
// to the interrupt. The trace differs by reason: a missing or null id reads "not mapped", while
// 128, 256 and 2047 are mapped but cannot be addressed.
TEST_F(ParityRepair, UnusableFapsRewriteNothing) {
   const struct {
      const char* what;
      const char* fap;
      std::uint16_t id;
      const char* trace;
   } cases[] = {
       {"a FAP the status does not know", "Fap9", 0,
        "handleInterrupt(): Fap Fap9 not mapped. Skipping handling of interrupt: 0x7943"},
       {"an id at the null id", "FapNull", 0x800,
        "handleInterrupt(): Fap FapNull not mapped. Skipping handling of interrupt: "
        "0x7943"},
       // Its low byte would address FAP 0.
       {"a valid id past what a ring addresses", "FapWide", 0x100,
        "handleInterrupt(): Fap FapWide fapId: 256 cannot be addressed on the command "
        "ring. Skipping handling of interrupt: 0x7943"},
       {"the ring's null id", "FapRingNull", 0x80,
        "handleInterrupt(): Fap FapRingNull fapId: 128 cannot be addressed on the "
        "command "
        "ring. Skipping handling of interrupt: 0x7943"},
       {"the widest valid id", "FapLast", 0x7ff,
        "handleInterrupt(): Fap FapLast fapId: 2047 cannot be addressed on the command "
        "ring. Skipping handling of interrupt: 0x7943"},
   };
   for (const auto& c : cases) {
      // A zero in the table means that the FAP is left unregistered, and does not stand for FAP id
      // 0.
      if (c.id != 0) {
         in_.status->fapIdIs(c.fap, c.id);
      }
      capture_.clear();
      raise(c.fap, 0x7943);
      EXPECT_TRUE(capture_.contains(c.trace)) << c.what;
      EXPECT_TRUE(steps().empty()) << c.what;
      EXPECT_TRUE(ringEmpty()) << c.what;
   }
   // In the ring file this message lacks the "handleInterrupt(): " prefix that its trace has.
   const auto texts = ringTexts();
   EXPECT_NE(std::find(texts.begin(), texts.end(),
                       "Fap Fap9 not mapped. Skipping handling of interrupt: 0x7943"),
             texts.end());
}

TEST_F(ParityRepair, AnIdWithoutARowIsTracedAndTheAgentGoesOn) {
   // The id has to be enabled first so that its report gets as far as the search for a row.
   sm_->interruptData()->interruptIs(ZelkInterruptId(0x1234), true);
   raise("Fap1", 0x1234);
   EXPECT_TRUE(capture_.contains(
       "handleInterrupt(): No repair for interrupt: 0x1234 on fap: Fap1"));
   EXPECT_TRUE(steps().empty());
   capture_.clear();
   // A known id raised afterwards shows that the unknown one did not stop the handler.
   raise("Fap1", 0x7630);
   EXPECT_EQ(steps(), std::vector<std::string>{"IVECT"});
}

TEST_F(ParityRepair, ReportsWithoutATimeRewriteNothing) {
   const auto data = sm_->interruptData();
   const ZelkInterruptData entry("Fap1", ZelkInterruptId(0x7943));
   // Set back to 0.0, then removed, then one that was never reported.
   data->interruptLastReportedTimeIs(entry, 0.0);
   data->interruptLastReportedTimeDel(entry);
   // The direct call stands for a report with no stored time at all, since 0x7944 was not raised
   // before. With the two changes above it makes three received lines and no handling line.
   sm_->handleInterrupt({"Fap1", ZelkInterruptId(0x7944)});
   EXPECT_EQ(capture_.count(received), 3u);
   EXPECT_EQ(capture_.count(handling), 0u);
   EXPECT_TRUE(ringEmpty());
}

// From the chip's view: FAP 1's copy of a table goes bad, the chip reports
// the block's parity interrupt, and once the ring is drained FAP 1 holds the
// shadow again while FAP 0 was not written at all.
TEST(ParityRepairEndToEnd, TheReportingFapHoldsTheShadowAgain) {
   // This test builds its own agent and lets the commands run to the modelled hardware, where the
   // fixture above stops at the queue.
   AgentSmInputs in;
   in.status->fapIdIs("Fap1", 1);
   const auto sm = in.agentSmIs();
   const auto access = sm->hwTableAccess();
   ASSERT_TRUE(access);
   sm->doInitInterruptData();
   // Hardware access is switched on before the first drain, so that the queued writes change what
   // hardware() returns.
   access->accessHardwareIs(true);
   // The activities run until the access object reports itself drained or the limit of 5.0 is
   // reached. A timeout gives false, so callers assert the result before they look at the
   // hardware.
   const auto drain = [&] {
      return Orv::ActivityManager::instance().runUntil([&] { return access->drained(); },
                                                       5.0);
   };

   SchanAccel::HwTableBase& isid = *sm->epniIsidShadow();
   for (std::uint32_t i : {2u, 9u, 40u}) {
      // The second byte is the index, so entry 9 holds 0x11 0x09 and entry 40 holds 0x11 0x28. A
      // write to the wrong index would be seen in the comparison at the end.
      const std::byte bytes[] = {std::byte{0x11}, static_cast<std::byte>(i)};
      isid.entryIs(i, bytes);
   }
   // Both FAPs get the same content first, so that FAP 0 has something which a repair sent too
   // widely could be seen to touch.
   SchanAccel::Fapmask both;
   both.fapIs(SchanAccel::FapId(0), true);
   both.fapIs(SchanAccel::FapId(1), true);
   sm->cmdBatchEnqAndInc(isid.download("Fap0", both));
   ASSERT_TRUE(drain());

   // A write of other bytes over entry 9, on FAP 1 alone.
   const std::byte bad[8] = {std::byte{0xee}};
   auto corrupt = Velto::make<SchanAccel::SchanCmds>();
   corrupt->payloadAppend(bad);
   // The command is put together by hand and so goes past the shadow, which keeps the good bytes.
   // The shifts bind tighter than the ors: the entry width starts at bit 16, the FAP at bit 8, and
   // the address holds the table id above the index 9.
   corrupt->cmdAppend(
       {.opcode = SchanAccel::TableWriteCmd::opcode | isid.entryBytes() << 16 | 1u << 8,
        .address = isid.tableId() << SchanAccel::TableWriteCmd::indexBits | 9u,
        .data = 0});
   sm->cmdBatchEnqAndInc(corrupt);
   ASSERT_TRUE(drain());
   const auto key = std::pair{isid.tableId(), 9u};
   const auto shadow9 = isid.entry(9);
   // This proves that the bad bytes arrived. Without it the final comparison would also pass if
   // the corrupting write had been lost and nothing had needed repair.
   ASSERT_NE(access->hardware(SchanAccel::FapId(1)).at(key),
             std::vector<std::byte>(shadow9.begin(), shadow9.end()));
   // This is a copy, taken after the bad write and before the report, so it does not follow later
   // writes to FAP 0.
   const auto fap0Before = access->hardware(SchanAccel::FapId(0));

   in.zelkInterruptStatus->interruptRaisedIs({"Fap1", ZelkInterruptId(0x76a6)}, 100.0);
   ASSERT_TRUE(drain());
   const auto& fap1 = access->hardware(SchanAccel::FapId(1));
   // Every valid entry is compared, not just entry 9, because the repair rewrites the table as a
   // whole.
   for (const auto i : isid.validIndices()) {
      const auto e = isid.entry(i);
      EXPECT_EQ(fap1.at(std::pair{isid.tableId(), i}),
                std::vector<std::byte>(e.begin(), e.end()))
          << i;
   }
   EXPECT_EQ(access->hardware(SchanAccel::FapId(0)), fap0Before);
}

// The MDB INLIF ids come in runs of three, for the in-LIF tables 0x17 to 0x19.
TEST(ParityInLifTables, EachInLifIdHasItsTable) {
   const struct {
      std::uint32_t id;
      std::uint32_t table;
   } cases[] = {
       {0x13f2b, 0x17}, {0x16649, 0x17}, {0x19024, 0x17}, {0x1b384, 0x17},
       {0x13f2c, 0x18}, {0x1664a, 0x18}, {0x19025, 0x18}, {0x1b385, 0x18},
       {0x13f2d, 0x19}, {0x1664b, 0x19}, {0x19026, 0x19}, {0x1b386, 0x19},
   };
   namespace Pi = Hardware::ZelkTunnel::ParityInterrupts;
   for (const auto& c : cases) {
      EXPECT_EQ(Pi::inLifTableOf(c.id), c.table) << std::hex << c.id;
   }
   // The ids just outside the run 0x13f2b to 0x13f2d must give no table. 0x13f30 has an MDB row of
   // its own, so having a row is not enough for an in-LIF table.
   EXPECT_EQ(Pi::inLifTableOf(0x13f30), std::nullopt);
   EXPECT_EQ(Pi::inLifTableOf(0x13f2a), std::nullopt);
}

// inLifTableOf() answers an unrelated id with nullopt, but lifTableForInterrupt() ends the
// process. EXPECT_DEATH runs the call in a child process, so the test program goes on.
TEST(ParityInLifTablesDeathTest, AnotherIdIsABrokenInvariant) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   EXPECT_DEATH(sm->lifTableForInterrupt(ZelkInterruptId(0x7943)),
                "Interrupt 0x7943 is not a INLIF interrupt");
}

// A source the row needs but the agent does not hold is named in the trace
// and passed over; the rest of the row is still rewritten.
TEST_F(ParityRepair, AnAbsentSourceIsTracedAndTheRowGoesOn) {
   // The removals add up, as both cases use one agent: the second also runs without the MDB table
   // manager. That does not disturb it, because the row of 0x27da has no in-LIF step.
   const struct {
      const char* what;
      std::function<void(Hardware::ZelkTunnel::AgentSm&)> remove;
      std::uint32_t id;
      const char* trace;
      std::vector<std::string> steps;
      // The steps list names what the trace mentions, and this list names what was really queued.
      // With no AC pools, pool 0 is traced but not queued, and pool 2 is not even traced.
      std::vector<std::string> onRing;
   } cases[] = {
       {"no MDB table manager",
        [](auto& sm) { sm.mdbTableManagerIs(nullptr); },
        0x19025,
        "handleInterrupt(): No In-LIF table to rewrite for interrupt: 0x19025 on fap: "
        "Fap1",
        {"In-LIF"},
        {}},
       {"no out-AC pools",
        [](auto& sm) { sm.eedbAcInfoDel(); },
        0x27da,
        "handleInterrupt(): No AC pool 0 table to rewrite for interrupt: 0x27da on fap: "
        "Fap1",
        {"ESEM", "ISID", "AC pool 0", "EVEC"},
        {"ESEM", "ISID", "EVEC"}},
   };
   sm_->interruptData()->interruptIs(ZelkInterruptId(0x27da), true);
   for (const auto& c : cases) {
      c.remove(*sm_);
      sm_->vxlanCmdRingConfig()->queuedCmdsDel();
      capture_.clear();
      raise("Fap1", c.id);
      EXPECT_TRUE(capture_.contains(c.trace)) << c.what;
      EXPECT_EQ(steps(), c.steps) << c.what;
      std::vector<std::uint32_t> expected;
      for (const auto& step : c.onRing) {
         // A name without a recorded table throws here, where the row test would pass over it.
         expected.push_back(tableOfStep_.at(step));
      }
      EXPECT_EQ(queuedTables(SchanAccel::FapId(1)), expected) << c.what;
   }
}

class ParityRepairWithoutPool2 : public ParityRepair {
protected:
   ParityRepairWithoutPool2() { withPool2_ = false; }
};

TEST_F(ParityRepairWithoutPool2, TheEdbRowPassesOverThePool) {
   raise("Fap1", 0x7655);
   // The full row is pool 0, pool 2, ESEM. A trace of the form "No AC pool 2 table" would show up
   // as a step, so this also proves that the absent pool is passed over without a word.
   EXPECT_EQ(steps(), (std::vector<std::string>{"AC pool 0", "ESEM"}));
}

class ParityRepairBeforeStart : public ParityRepair {
protected:
   ParityRepairBeforeStart()
       : ParityRepair(InputOptions{.chunkReady = false}) {}
};

TEST_F(ParityRepairBeforeStart, AReportBeforeStartIsDroppedUntilItChanges) {
   ASSERT_FALSE(sm_->initialized());
   raise("Fap1", 0x7630);
   // The handler is entered, yet it returns before the received line, so nothing about the report
   // is kept for later.
   EXPECT_EQ(capture_.count("AgentSm::handleInterrupt"), 1u);
   EXPECT_EQ(capture_.count(received), 0u);

   in_.chunkReadyIs(true);
   ASSERT_TRUE(sm_->initialized());
   // The start does not replay the dropped report, although its time is still stored in the
   // interrupt status.
   EXPECT_EQ(capture_.count(received), 0u);
   EXPECT_TRUE(ringEmpty());

   // The same id now carries 2000.0 in place of 1000.0, and this change is what brings it to the
   // handler again.
   raise("Fap1", 0x7630);
   EXPECT_EQ(capture_.count(received), 1u);
   EXPECT_EQ(steps(), std::vector<std::string>{"IVECT"});
}

} // namespace
