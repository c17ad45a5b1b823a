// Start-up phase 2, the boot stages, the debug command, the state dump and
// the command hookup, on an agent hosted as the runner hosts it.
#include "AgentBase/Stages.h"
#include "ErrdisableLib/ErrdisableLib.h"
#include "HardwareZelk/SwTable.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Trace.h"
#include "SchanAccel/Coprocessor.h"
#include "SchanAccel/HwTable.h"
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Wisplog/Wisplog.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "fixtures/AgentHost.h"
#include "generated/Capacity.gen.h"
#include "generated/Chip.gen.h"
#include "generated/Common.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Routing.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Fixtures::AgentHost;
using Hardware::ZelkTunnel::AgentSm;

// Returns the journal lines written after a mark taken earlier as lines().size(). The clamp with
// min keeps the start iterator within the copy: a mark of 5 on a journal of 3 lines gives an empty
// result, not a range that begins past its end.
std::vector<std::string> notesSince(std::size_t from) {
   auto lines = Siblings::Journal::instance().lines();
   return {lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end()};
}
// Compares whole lines, so a line that merely contains the text does not count.
bool has(const std::vector<std::string>& lines, const std::string& line) {
   return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(AgentHost, HitlessDecision) {
   // mode is the input put into the scenario, while mode_ with its trailing underscore is the
   // start-up mode expected from it.
   struct Case {
      bool active;
      std::uint8_t mode;
      bool hitless;
      Agent::StartupMode mode_;
   };
   // Hitless needs both the active flag and mode 2. The first case has the flag with mode 1, the
   // last has mode 2 without the flag, and both must come out hitful.
   for (const Case& c : {Case{true, 1, false, Agent::StartupMode::hitful},
                         Case{true, 2, true, Agent::StartupMode::hitless},
                         Case{false, 2, false, Agent::StartupMode::hitful}}) {
      SCOPED_TRACE(testing::Message() << "flag " << c.active << " mode " << int(c.mode));
      // The scenario has to be filled in before start(), since the decision is taken while the
      // agent starts.
      scenario.fastUpgradeActive = c.active;
      scenario.fastUpgradeMode = c.mode;
      start();
      ASSERT_TRUE(agent->startupModeConfig());
      EXPECT_FALSE(agent->startupModeConfig()->forceCurrStartupHitfull());
      EXPECT_EQ(agent->startupModeConfig()->hitlessReload(), c.hitless);
      // The decision is read in two places, the published status and the AgentSm, which have to
      // agree.
      EXPECT_EQ(agent->startupModeStatus()->startupMode(), c.mode_);
      EXPECT_EQ(agent->agentSm()->startupMode(), c.mode_);
      // The agent of this round is dropped so that the next start() decides afresh from the
      // changed scenario.
      agent.reset();
   }
}

TEST_F(AgentHost, NoFastUpgradeStatusStartsHitful) {
   Orv::TraceCapture traces;
   // With the status entity absent the agent falls back to a hitful start. The missing entity is
   // traced but does not stop the start, which still gets as far as building the AgentSm.
   withFastUpgradeStatus = false;
   start();
   EXPECT_FALSE(agent->startupModeConfig()->hitlessReload());
   EXPECT_EQ(agent->startupModeStatus()->startupMode(), Agent::StartupMode::hitful);
   EXPECT_TRUE(traces.contains("No fast-upgrade status at obu/hardware/status"));
   EXPECT_TRUE(agent->agentSm());
}

TEST_F(AgentHost, ForcedNotReadyChunkHoldsTheStart) {
   // The hook has to be in the environment before start(), because the chunk's readiness is looked
   // at during the start.
   env.set("FORCE_MIRVANE_MEM_NOT_READY", "");
   start();
   ASSERT_TRUE(agent->mirvaneChunk());
   EXPECT_FALSE(agent->mirvaneChunk()->ready());
   ASSERT_TRUE(agent->agentSm());
   // The AgentSm exists at this point but has not run its initialization: being built and being
   // initialized are separate steps, and the second waits for the chunk.
   EXPECT_FALSE(agent->agentSm()->initialized());
   // Lifting the hook notifies the chunk's readiness and the start runs.
   agent->mirvaneChunk()->testingEnabledIs(false);
   // No event loop is run in between, so the held start has to complete inside the
   // testingEnabledIs(false) call itself.
   EXPECT_TRUE(agent->agentSm()->initialized());
}

TEST_F(AgentHost, PhaseTwoBuildsWhatItOwes) {
   Orv::TraceCapture traces;
   // The list of recorded cause groups is reached through free functions and can hold entries from
   // earlier starts. Clearing it first makes the size of 1 below count this start alone.
   ErrdisableLib::causeGroupInitsClear();
   start();

   // The errdisable cause, with its twelve arguments.
   ASSERT_EQ(ErrdisableLib::causeGroupInits().size(), 1u);
   const auto& init = ErrdisableLib::causeGroupInits()[0];
   EXPECT_EQ(init.cause, "tpid");
   EXPECT_EQ(init.description,
             "Hardware resources exhausted while trying to program TPID for this port.");
   // Comparing the six flags as one vector checks them in argument order: flag3 and flag5 are
   // false, the other four true.
   EXPECT_EQ(std::vector<bool>({init.flag3, init.flag5, init.flag6, init.flag7,
                                init.flag8, init.flag12}),
             std::vector<bool>({false, false, true, true, true, true}));
   EXPECT_EQ(init.type, Errdisable::CauseGroupType{0});
   EXPECT_EQ(init.priority, Errdisable::CauseGroupPriority{1});
   EXPECT_EQ(init.reason, "errdisabled");
   EXPECT_TRUE(em->getEntity("interface/errdisable/cause/tpid"));

   // The ten shared tables, in order, are the AgentSm inputs of those names.
   auto sm = agent->agentSm();
   ASSERT_TRUE(sm);
   // The position in this array matters: element i is compared with the entity at
   // sharedTablePath(i), so reordering the inputs would break the match with the paths.
   const Velto::Ptr<Hardware::SwTable> inputs[] = {
       sm->egressPerPortConfigVd(),
       sm->egressPerPortConfigEm(),
       sm->egressPerPortConfigLlvpProfileSm(),
       sm->egressPerPortConfigLlvpRoutedPort(),
       sm->ippePinfoLlrConfigSubIntfUnmatched(),
       sm->ippePinfoLlrConfigPwe(),
       sm->ippePinfoLlrConfigDot1qTunnel(),
       sm->ippePinfoLlrConfigDefault(),
       sm->ippePinfoLlrLlvpDot1qTunnel(),
       sm->ippePinfoLlrLlvpRoutedPort()};
   for (std::size_t i = 0; i < 10; ++i) {
      std::string path = Hardware::ZelkTunnel::ZelkTunnelAgent::sharedTablePath(i);
      // rfind with start position 0 can match at the very beginning or not at all, which makes
      // this a test for the prefix.
      EXPECT_EQ(path.rfind("hardware/zelk/shared-table/", 0), 0u);
      // The null check has to come first. If the input and the entity were both missing, the
      // equality below would compare null with null and pass.
      ASSERT_TRUE(inputs[i]) << path;
      EXPECT_EQ(em->getEntity(path), inputs[i]) << path;
   }

   // The debug command is registered, AgentSm built before its command
   // state machine, and the start-up objects exist.
   EXPECT_TRUE(commands->agentCommandCallback("dumpState"));
   ASSERT_TRUE(sm->agentCommandSm());
   EXPECT_EQ(sm->agentCommandSm()->cmdRequestDirSm(), commands);
   const auto& lines = traces.lines();
   // Gives the index of the first trace line whose text equals the argument exactly, or
   // lines.size() when there is none, so that two traces can be ordered by comparing their
   // indexes.
   auto at = [&](const std::string& text) {
      return std::find_if(lines.begin(), lines.end(),
                          [&](const auto& l) { return l.text == text; }) -
             lines.begin();
   };
   EXPECT_LT(at("AgentSm::handleInitialized"), at("AgentSm::handleAgentCommandSm"));
   EXPECT_TRUE(traces.contains("Startup mode is startupModeHitful"));
   // After the start the helper waits for the first boot stage, and no stage has been run yet. The
   // stages themselves are driven by doStage, as in BootStagesCallSequence.
   EXPECT_TRUE(agent->bootStagesHelper()->waitingForStage("Zelk_1"));
   EXPECT_FALSE(agent->bootStagesHelper()->stageStatus());
   EXPECT_TRUE(agent->startupStageStatus());
   EXPECT_TRUE(agent->zelkTunnelStartupSm());
   // The AgentSm and the agent share one status object, so a completion set through one is seen
   // through the other.
   EXPECT_EQ(sm->startupStageStatus(), agent->startupStageStatus());
}

// The objects of the stages, as the start sequence will have built them.
void giveStageObjects(AgentSm& sm, bool withPpmc) {
   sm.hwTableAccessIs({});
   sm.semShadowAuditIs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
   // The GlemSm hangs under the VlanTrans object and not directly under the AgentSm, so that
   // object has to be there before glemSmIs can be called on it.
   auto vt = sm.vlanTransIs("vlanTrans");
   vt->glemSmIs({});
   if (withPpmc) {
      sm.ppmcSmIs({});
   } else {
      // Deleting the slot, instead of leaving it alone, makes sure this run has no PpmcSm whatever
      // the start has built.
      sm.ppmcSmDel();
   }
}

TEST_F(AgentHost, BootStagesCallSequence) {
   for (bool withPpmc : {true, false}) {
      SCOPED_TRACE(withPpmc ? "with PPMC" : "without PPMC");
      start();
      auto sm = agent->agentSm();
      giveStageObjects(*sm, withPpmc);
      auto helper = agent->bootStagesHelper();
      // The start may already have recorded stage events. Their number is kept so that the
      // comparison at the end covers just those of the three doStage calls.
      const auto events = helper->stageEvents().size();

      // The journal keeps growing over the test, so a new mark is taken before each stage and
      // notesSince returns what that stage wrote. Zelk_1 has to write nothing.
      auto mark = Siblings::Journal::instance().lines().size();
      agent->doStage("bootStageClass", "Zelk_1");
      EXPECT_TRUE(notesSince(mark).empty());

      mark = Siblings::Journal::instance().lines().size();
      agent->doStage("bootStageClass", "ShadowTableReconcile");
      // Looks for one line instead of comparing the whole list, so other notes written during this
      // stage do not matter.
      EXPECT_TRUE(has(notesSince(mark), "Hardware::ZelkTunnel::HwTableAccess: startSms"));
      EXPECT_TRUE(sm->hwTableAccess()->cmdRingSmWrapper());

      mark = Siblings::Journal::instance().lines().size();
      agent->doStage("bootStageClass", "BulkDownload");
      auto bulk = notesSince(mark);
      // The order is part of the check: hardware access is opened before the audits run, and the
      // start-up is reported complete after the last audit.
      std::vector<std::string> expected = {
          "Hardware::ZelkTunnel::HwTableAccess: accessHardwareIs(true)",
          "Hardware::ZelkTunnel::SemShadowAudit: audit",
          "Hardware::ZelkTunnel::GlemSm: audit"};
      // Without a PpmcSm its audit is passed over, and the completion note has to follow the
      // GlemSm audit directly.
      if (withPpmc) {
         expected.push_back("Hardware::ZelkTunnel::PpmcSm: audit");
      }
      expected.push_back(
          "Hardware::ZelkTunnel::StartupStageStatus: startupCompleteIs(true)");
      // Keeps the notes of the form "object: call" and drops journal lines without a colon and
      // space, so the exact comparison is not upset by other kinds of lines.
      std::vector<std::string> seen;
      std::copy_if(
          bulk.begin(), bulk.end(), std::back_inserter(seen),
          [](const std::string& l) { return l.find(": ") != std::string::npos; });
      EXPECT_EQ(seen, expected);
      EXPECT_TRUE(agent->startupStageStatus()->startupComplete());

      // Each stage completed; ShadowTableReconcile before it asks for BulkDownload.
      using Event = AgentBase::StagesHelperBase::StageEvent;
      std::vector<Event> got(helper->stageEvents().begin() + static_cast<long>(events),
                             helper->stageEvents().end());
      using K = Event::Kind;
      // Three doStage calls give four events, because ShadowTableReconcile records both its own
      // completion and the wait for BulkDownload. Neither Zelk_1 nor BulkDownload adds a wait
      // here.
      std::vector<Event> want = {{K::complete, "Zelk_1"},
                                 {K::complete, "ShadowTableReconcile"},
                                 {K::wait, "BulkDownload"},
                                 {K::complete, "BulkDownload"}};
      EXPECT_EQ(got, want);
      agent.reset();
   }
}

TEST_F(AgentHost, UnknownStageOnlyTracesAndWrongClassAborts) {
   start();
   // The capture begins after start(), so the trace found below comes from doStage and not from
   // the start-up.
   Orv::TraceCapture traces;
   const auto events = agent->bootStagesHelper()->stageEvents().size();
   agent->doStage("bootStageClass", "Linecard");
   EXPECT_TRUE(traces.contains("doStage stage = Linecard"));
   EXPECT_EQ(agent->bootStagesHelper()->stageEvents().size(), events);
   // EXPECT_DEATH runs the call in a child process, so the abort leaves this test running. The
   // stage name is one that is handled elsewhere, which leaves the class as the reason for the
   // abort.
   EXPECT_DEATH(agent->doStage("otherClass", "Zelk_1"),
                "stageClass == OBU_BOOT_STAGE_CLASS.*/src/ZelkTunnel/ZelkTunnelAgent");
}

TEST_F(AgentHost, DebugCommandAnswers) {
   start();
   struct Case {
      const char* command;
      const char* answer;
   };
   // Commands are matched exactly: a change of case or a trailing space makes them unknown. The
   // last request holds format characters and has to come back unchanged, so request text must not
   // be used as a format string.
   for (const Case& c :
        {Case{"DebugAgentState", "ZelkTunnel::AgentSm\n  SemTableSm\n  SemTableSm\n"
                                 "  SemTableSm\n  LemTableSm\n  AradLifSm\n"},
         Case{"debugagentstate", "Unknown command: debugagentstate"},
         Case{"DebugAgentState ", "Unknown command: DebugAgentState "},
         Case{"", "Unknown command: "}, Case{"%s%n{}", "Unknown command: %s%n{}"}}) {
      EXPECT_EQ(command("dumpState", c.command), c.answer) << c.command;
   }
}

TEST_F(AgentHost, DebugCommandWithoutAgentSmWritesNothing) {
   start();
   // There are two ways to be without an AgentSm: a callback that was given no agent at all, and
   // further down an agent whose AgentSm has been deleted. Both have to answer with no text, not
   // even an error.
   auto callback = Hardware::ZelkTunnel::ShowAgentDebugCallback::ShowAgentDebugCallbackIs(
       "ZelkTunnel", nullptr);
   commands->agentCommandCallbackIs(callback);
   EXPECT_EQ(command("dumpState", "DebugAgentState"), "");
   // The agent itself stays alive here, so the second callback gets a valid agent pointer and has
   // to notice the empty AgentSm slot when the command arrives.
   agent->agentSmDel();
   auto fresh = Hardware::ZelkTunnel::ShowAgentDebugCallback::ShowAgentDebugCallbackIs(
       "ZelkTunnel", agent.ptr());
   commands->agentCommandCallbackIs(fresh);
   EXPECT_EQ(command("dumpState", "DebugAgentState"), "");
}

// What the agent's own ring-buffer trace file holds, oldest first.
std::vector<Wisplog::Record> agentTraceFile() {
   return Wisplog::readFile(Wisplog::filePath());
}

TEST_F(AgentHost, DebugRequestsAreKeptInTheTraceFile) {
   start();
   ASSERT_EQ(Wisplog::filePath(), dir.path() + "/ZelkTunnel.wl");
   const std::vector<std::string> requests{"DebugAgentState", "debugagentstate", "",
                                           "%s{}"};
   for (int textMaxLevel : {7, 9}) {
      SCOPED_TRACE(textMaxLevel);
      // The kept records are compared with the requests as a whole, so each round needs a trace
      // file without the records of the start-up or of the round before.
      ASSERT_TRUE(Wisplog::initialize(Hardware::ZelkTunnel::traceFileName(),
                                      Hardware::ZelkTunnel::traceFileSizes));
      // Every request, known or not, is kept, even with level 8 of the text
      // handle off.
      Orv::traceLevelIs("ZelkTunnel", textMaxLevel);
      Orv::TraceCapture traces;
      for (const auto& r : requests) {
         // The answer is ignored: what counts here is the record that handling the request leaves
         // behind.
         command("dumpState", r);
      }
      // The level is put back before the checks, so that the setting of 7 does not stay on after
      // its round.
      Orv::traceLevelIs("ZelkTunnel", 9);
      std::vector<std::string> kept;
      for (const auto& r : agentTraceFile()) {
         EXPECT_EQ(r.level, 8) << r.text;
         // The socket number differs from run to run, so the request is cut out after this marker.
         // The marker is 11 characters long, hence at + 11 below, and for an empty request substr
         // starts at the end of the text and gives an empty string.
         const auto at = r.text.find(", command: ");
         ASSERT_NE(at, std::string::npos) << r.text;
         EXPECT_EQ(r.text.rfind("handleCommand socket fd ", 0), 0u) << r.text;
         kept.push_back(r.text.substr(at + 11));
         // The text trace depends on the level while the file does not: with 7 the level-8 line is
         // missing from the capture, with 9 it is there.
         EXPECT_EQ(traces.contains(r.text), textMaxLevel >= 8) << r.text;
      }
      EXPECT_EQ(kept, requests);
   }
}

TEST_F(AgentHost, ChunkSizingIsKeptInTheTraceFile) {
   // The capture has to be set up before start(), since the chunk is sized during the start.
   Orv::TraceCapture traces;
   start();
   ASSERT_TRUE(agent->mirvaneChunk());
   std::vector<std::string> traced;
   for (const auto& l : traces.lines()) {
      if (l.handle == "MirvaneStaticChunk") {
         traced.push_back(l.text);
      }
   }
   std::vector<std::string> kept;
   for (const auto& r : agentTraceFile()) {
      if (r.level == 0) {
         kept.push_back(r.text);
      }
   }
   // The agent's level-0 ring is small: the newest lines of the sizing
   // survive, the total last among them.
   ASSERT_FALSE(kept.empty());
   ASSERT_LE(kept.size(), traced.size());
   // Compares backwards from the newest line. With 3 lines kept out of 10 traced, the last three
   // are compared and the older seven ignored. The size check above keeps equal() from running
   // past the front of traced.
   EXPECT_TRUE(std::equal(kept.rbegin(), kept.rend(), traced.rbegin()));
   EXPECT_EQ(kept.back(), fmt::format("total {}", agent->mirvaneChunk()->size()));
}

TEST_F(AgentHost, DumpIndentAndChildrenInOrder) {
   start();
   auto sm = agent->agentSm();
   // Dumps into a file of its own, reads that back and returns the text, so that calls with
   // different indents do not mix.
   auto dumpAt = [&](std::uint32_t indent) {
      Fixtures::TempDir out("dump");
      std::string path = out.path() + "/dump";
      int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      {
         // The inner scope releases the context before the file is read back, so nothing it might
         // still hold can be missing from the text.
         Velto::Ptr<const Qok::DumpContext> ctx(
             new Qok::DumpContext(static_cast<std::uint32_t>(fd), nullptr, 0));
         sm->dumpState(ctx, indent);
      }
      ::lseek(fd, 0, SEEK_SET);
      std::string text(1 << 16, '\0');
      auto n = ::read(fd, text.data(), text.size());
      ::close(fd);
      // A failed read returns -1 and gives an empty text, which then fails the comparison instead
      // of leaving 65536 zero bytes in it.
      text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return text;
   };
   // The creation pass has made the three SEM table state machines, the LEM
   // one and the container's LIF state machine.
   EXPECT_EQ(dumpAt(0), "ZelkTunnel::AgentSm\n  SemTableSm\n  SemTableSm\n  SemTableSm\n"
                        "  LemTableSm\n  AradLifSm\n");
   // The indent applies to the heading, and the children are set two further in: with 4 the
   // heading has four spaces and the children six.
   EXPECT_EQ(dumpAt(4), "    ZelkTunnel::AgentSm\n"
                        "      SemTableSm\n"
                        "      SemTableSm\n"
                        "      SemTableSm\n"
                        "      LemTableSm\n"
                        "      AradLifSm\n");

   // An empty slot is passed over.
   sm->iSemBTableSmDel();
   // With one SEM slot and the LEM slot empty, two SEM lines and the LIF line remain, in the same
   // order and with no blank line for the gaps.
   sm->lemTableSmDel();
   EXPECT_EQ(dumpAt(4), "    ZelkTunnel::AgentSm\n"
                        "      SemTableSm\n"
                        "      SemTableSm\n"
                        "      AradLifSm\n");
}

TEST_F(AgentHost, CommandHookup) {
   Orv::TraceCapture traces;
   start();
   auto sm = agent->agentSm();
   auto cmd = sm->agentCommandSm();
   ASSERT_TRUE(cmd);
   EXPECT_TRUE(cmd->hasNotificationActive());
   // The container gives the out-AC state machine of the creation pass its
   // allocation state machine: the handler is attached at start.
   EXPECT_TRUE(cmd->commandHandler("show-eedb-outac"));
   EXPECT_TRUE(commands->agentCommandCallback("ZelkTunnel::"));

   // Without the allocation state machine the handler is bypassed.
   auto vt = sm->vlanTrans();
   // Checks the chain link by link, since the next line dereferences it.
   ASSERT_TRUE(vt && vt->outAcSm() && vt->outAcSm()->outAcAllocSm());
   vt->outAcSm()->outAcAllocSmIs(nullptr);
   traces.clear();
   // A new directory serves two purposes: it makes agentCommandSmIs build a new state machine
   // instead of returning the held one, and its callback count starts at zero.
   auto bare = Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   auto cmdBare = sm->agentCommandSmIs(bare);
   EXPECT_TRUE(
       traces.contains("Bypassing command handler setup due to missing configuration."));
   EXPECT_FALSE(cmdBare->commandHandler("show-eedb-outac"));
   EXPECT_EQ(bare->agentCommandCallbacks(), 0u);

   // With it again the handler is attached, once.
   vt->outAcSm()->outAcAllocSmIs(
       Hardware::ZelkTunnel::OutAcAllocSm::OutAcAllocSmIs(nullptr));
   auto other = Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   auto cmd2 = sm->agentCommandSmIs(other);
   EXPECT_NE(cmd2, cmd);
   EXPECT_TRUE(cmd2->commandHandler("show-eedb-outac"));
   EXPECT_EQ(other->agentCommandCallbacks(), 1u);
   // The same directory again returns the held object, and the count staying at 1 shows that the
   // handler was not registered a second time.
   EXPECT_EQ(sm->agentCommandSmIs(other), cmd2);
   EXPECT_EQ(other->agentCommandCallbacks(), 1u);

   // Cleared so that the bypass trace checked below has to come from the deletion. cmd2 keeps the
   // removed object alive, which allows its state to be checked afterwards.
   traces.clear();
   EXPECT_EQ(sm->agentCommandSmDel(), cmd2);
   EXPECT_TRUE(
       traces.contains("Bypassing command handler setup due to missing configuration."));
   EXPECT_FALSE(cmd2->hasNotificationActive());
}

TEST_F(AgentHost, LateChunkStillRegistersTheCommand) {
   env.set("FORCE_MIRVANE_MEM_NOT_READY", "1");
   start();
   auto sm = agent->agentSm();
   ASSERT_FALSE(sm->initialized());
   // The command state machine is already there while the start is held, but it has no handler
   // because the out-AC objects do not exist yet.
   EXPECT_FALSE(sm->agentCommandSm()->commandHandler("show-eedb-outac"));
   agent->mirvaneChunk()->testingEnabledIs(false);
   ASSERT_TRUE(sm->initialized());
   // The late start's creation pass built the out-AC machinery the handler
   // needs, and the start attached the handler to the directory it has.
   EXPECT_TRUE(sm->agentCommandSm()->commandHandler("show-eedb-outac"));
   EXPECT_TRUE(commands->agentCommandCallback("ZelkTunnel::"));
}

} // namespace
