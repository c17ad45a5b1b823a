// Agent commands of the type "ZelkTunnel::": the command request directory,
// the dispatch by command prefix and the registration of the callback.
#include "ZelkTunnel/ZelkTunnelCommands.h"

#include "Agent/AgentCommand.h"
#include "HardwareZelk/Status.h"
#include "Orv/Errors.h"
#include "Orv/FdWrite.h"
#include "Orv/Trace.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"

#include "fixtures/ClientSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Agent::AgentCommandRequestDirSm;
using Hardware::ZelkTunnel::AgentCommandSm;
using Hardware::ZelkTunnel::CommandHandler;
using Velto::Ptr;

using Fixtures::ClientSocket;

// What a handler was given, with the prefix it is filed under, so that a test can tell which of
// several handlers took the command.
struct Call {
   std::string prefix;
   std::string command;
   std::uint32_t socket;
   std::uint32_t outputFormat;
};

// Records commands instead of answering them. It writes nothing to the socket, so any text the
// client receives in these tests comes from somewhere else. Both pointers are borrowed: the call
// list must be there whenever a command is handled, and the flag when the handler is destroyed.
class RecordingHandler : public CommandHandler {
public:
   RecordingHandler(Velto::String prefix, std::vector<Call>* calls,
                    bool* destroyed = nullptr)
       : CommandHandler(std::move(prefix))
       , calls_(calls)
       , destroyed_(destroyed) {}
   ~RecordingHandler() override {
      if (destroyed_) {
         *destroyed_ = true;
      }
   }
   void handleCommand(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t outputFormat) override {
      calls_->push_back({commandPrefix().str(), command.str(), socket, outputFormat});
   }

private:
   std::vector<Call>* calls_;
   bool* destroyed_;
};

// Sets up a command directory, a dispatcher made for it and a client socket. The dispatcher is not
// registered yet: each test adds its handlers and calls doInitCmdHandler itself, and until then
// the directory does not know the command type.
class AgentCommands : public ::testing::Test {
protected:
   // High enough for the dispatch traces at levels 7 and 8 that the tests capture.
   void SetUp() override { Orv::traceLevelIs("ZelkTunnelCommands", 9); }

   // Makes a handler without adding it to the dispatcher; the caller passes it to
   // commandHandlerIs.
   Ptr<CommandHandler> handler(const char* prefix, bool* destroyed = nullptr) {
      return Ptr<CommandHandler>(new RecordingHandler(prefix, &calls, destroyed));
   }
   // Takes the whole path of a client's command: the directory finds the callback by type, the
   // callback passes the text to the dispatcher, and answers go to the agent's end of the socket,
   // to be read through client.received().
   AgentCommandRequestDirSm::RequestResult request(const std::string& command,
                                                   std::uint32_t outputFormat = 1) {
      return dir->handleCommandRequest("ZelkTunnel::", command, client.agentSide(),
                                       outputFormat);
   }

   Ptr<AgentCommandRequestDirSm> dir =
       AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   // Declared after the directory, which its initialiser needs; members are destroyed in reverse,
   // so the dispatcher goes first and can still withdraw its callback.
   Ptr<AgentCommandSm> sm = AgentCommandSm::AgentCommandSmIs(dir);
   std::vector<Call> calls;
   ClientSocket client;
};

// A command goes to the first handler, in the order added, whose prefix the text starts with. The
// match is by characters and case, not by words: "show-eedb-outac,x" is taken although no space
// follows the prefix, and with "show" added first the longer "show-eedb-outac" is never reached.
TEST_F(AgentCommands, DispatchByPrefix) {
   struct Case {
      const char* name;
      std::vector<const char*> prefixes;
      std::string command;
      const char* reached; // null: no handler takes it
   };
   const std::vector<Case> cases = {
       {"exact command", {"show-eedb-outac"}, "show-eedb-outac", "show-eedb-outac"},
       {"prefix with arguments",
        {"show-eedb-outac"},
        "show-eedb-outac fapName:Fap0,fapName:Fap1",
        "show-eedb-outac"},
       {"prefix followed by a comma",
        {"show-eedb-outac"},
        "show-eedb-outac,x",
        "show-eedb-outac"},
       {"shorter text", {"show-eedb-outac"}, "show-eedb", nullptr},
       {"other letter case", {"show-eedb-outac"}, "Show-Eedb-OutAc", nullptr},
       {"empty handler set", {}, "show-eedb-outac", nullptr},
       {"empty command", {"show-eedb-outac"}, "", nullptr},
       {"empty prefix takes every command", {""}, "anything at all", ""},
       {"first entry added wins", {"show", "show-eedb-outac"}, "show-eedb-outac", "show"},
       {"client text is no format", {}, "%s%n{}{0}", nullptr},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A new dispatcher starts without handlers. The assignment releases the previous one, which
      // withdraws its callback before the new one registers below.
      sm = AgentCommandSm::AgentCommandSmIs(dir);
      for (const char* p : c.prefixes) {
         sm->commandHandlerIs(handler(p));
      }
      sm->doInitCmdHandler();
      calls.clear();

      // Dispatched even when no handler matches: the directory looks at the command type alone,
      // and the unknown command is answered further down.
      EXPECT_EQ(request(c.command, 2),
                AgentCommandRequestDirSm::RequestResult::dispatched);

      if (c.reached) {
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].prefix, c.reached);
         EXPECT_EQ(calls[0].command, c.command);
         EXPECT_EQ(calls[0].socket, client.agentSide());
         EXPECT_EQ(calls[0].outputFormat, 2u);
         // The recording handler writes nothing, so an empty answer shows that the dispatcher
         // added nothing of its own.
         EXPECT_EQ(client.received(), "");
      } else {
         EXPECT_TRUE(calls.empty());
         // The client's text comes back unchanged, so "%s%n{}{0}" must never be used as a format
         // string.
         EXPECT_EQ(client.received(), "Unknown command '" + c.command + "'\n");
      }
      // Neither outcome closes the client's connection.
      EXPECT_TRUE(client.open());
   }
}

TEST_F(AgentCommands, DispatchTraces) {
   sm->commandHandlerIs(handler("show-eedb-outac"));
   sm->doInitCmdHandler();
   // Starts after the initialisation, which traces as well, so that just the lines of the request
   // are counted.
   Orv::TraceCapture capture;
   request("show-eedb-outac fapName:Fap0");

   ASSERT_EQ(capture.lines().size(), 2u);
   EXPECT_EQ(capture.lines()[0].handle, "ZelkTunnelCommands");
   EXPECT_EQ(capture.lines()[0].level, 7);
   EXPECT_EQ(capture.lines()[0].text,
             "CommandCallback::handleCommand() show-eedb-outac fapName:Fap0");
   EXPECT_EQ(capture.lines()[1].level, 8);
   EXPECT_EQ(capture.lines()[1].text,
             "CommandCallback::handleCommand() Key: show-eedb-outac");
}

TEST_F(AgentCommands, BaseHandlerAnswersUnknownAndLeavesSocketOpen) {
   // The prefix matches here, so the base class's own handleCommand gives the answer, with the
   // same wording the dispatcher uses when no handler matches.
   sm->commandHandlerIs(CommandHandler::CommandHandlerIs("show"));
   sm->doInitCmdHandler();
   Orv::TraceCapture capture;
   request("show %s");

   EXPECT_EQ(client.received(), "Unknown command 'show %s'\n");
   EXPECT_TRUE(client.open());
   ASSERT_FALSE(capture.lines().empty());
   // The level 0 trace comes from the handler, which shows that the dispatcher did not give the
   // answer itself.
   EXPECT_EQ(capture.lines().back().level, 0);
   EXPECT_EQ(capture.lines().back().text, "CommandHandler::handleCommand() show %s");
}

TEST_F(AgentCommands, HandlerCollection) {
   bool firstGone = false;
   sm->commandHandlerIs(handler("a"));
   sm->commandHandlerIs(handler("p", &firstGone));
   sm->commandHandlerIs(handler("b"));
   auto second = handler("p");
   // Has the same prefix as an earlier handler, so it replaces that one and takes over its place
   // between "a" and "b" instead of going to the end.
   sm->commandHandlerIs(second);

   // The collection held the sole reference to the replaced handler, so replacing it destroys it
   // at once.
   EXPECT_TRUE(firstGone) << "the replaced handler is released";
   ASSERT_EQ(sm->commandHandlers(), 3u);
   EXPECT_EQ(sm->commandHandler("p"), second);
   std::vector<std::string> keys;
   // Entries come in the order they were added, which is also the order of dispatch, and each key
   // equals its handler's own prefix.
   for (const auto& [key, h] : sm->commandHandlerEntries()) {
      keys.push_back(key.str());
      EXPECT_EQ(key, h->commandPrefix());
   }
   EXPECT_EQ(keys, (std::vector<std::string>{"a", "p", "b"}));

   // Removal returns the handler taken out, or null for an unknown prefix, which changes nothing.
   EXPECT_EQ(sm->commandHandlerDel("missing"), nullptr);
   EXPECT_EQ(sm->commandHandlers(), 3u);
   EXPECT_EQ(sm->commandHandlerDel("p"), second);
   EXPECT_EQ(sm->commandHandler("p"), nullptr);
   sm->commandHandlerDelAll();
   EXPECT_EQ(sm->commandHandlers(), 0u);
}

TEST_F(AgentCommands, NullHandlerRaisesNullArgumentError) {
   sm->commandHandlerIs(handler("show"));
   try {
      sm->commandHandlerIs(nullptr);
      FAIL() << "no exception";
   } catch (const Orv::NullPointerException& e) {
      // The message has to name both the argument and the class that refused it.
      EXPECT_NE(std::string(e.what()).find("commandHandler"), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("Hardware::ZelkTunnel::AgentCommandSm"),
                std::string::npos)
          << e.what();
   }
   // The null is refused before the collection changes, so the earlier handler is still there.
   EXPECT_EQ(sm->commandHandlers(), 1u);
}

TEST_F(AgentCommands, SecondInitRegistersOneCallback) {
   // Before initialisation the directory has no callback for the type and answers the client
   // itself.
   EXPECT_EQ(request("show-eedb-outac"),
             AgentCommandRequestDirSm::RequestResult::unknownCommandType);
   EXPECT_EQ(client.received(), "Unknown command type 'ZelkTunnel::'\n");

   Orv::TraceCapture capture;
   sm->doInitCmdHandler();
   // Kept to compare identity below: after the second call the directory must hold this very
   // object, not an equal new one.
   auto callback = dir->agentCommandCallback("ZelkTunnel::");
   ASSERT_TRUE(callback);
   sm->doInitCmdHandler();

   EXPECT_TRUE(sm->cmdHandlerInitialized());
   EXPECT_EQ(dir->agentCommandCallbacks(), 1u);
   EXPECT_EQ(dir->agentCommandCallback("ZelkTunnel::"), callback) << "registered again";
   EXPECT_EQ(callback->nameString(), "");
   EXPECT_EQ(callback->commandType(), "ZelkTunnel::");
   EXPECT_TRUE(callback->hasNotificationActive());
   // Both calls leave the trace, so the second one does enter the function although the directory
   // still holds a single callback.
   EXPECT_EQ(
       capture.count("void Hardware::ZelkTunnel::AgentCommandSm::doInitCmdHandler()"),
       2u);
}

TEST_F(AgentCommands, InitWithoutDirectoryAborts) {
   // A dispatcher can be made without a directory; the assertion comes when it is to register.
   auto lonely = AgentCommandSm::AgentCommandSmIs(nullptr);
   // The death test runs the call in a child process, so the abort does not end the test run. The
   // expected text is a regular expression, hence the escaped parentheses, and the source line is
   // left open as digits.
   EXPECT_DEATH(lonely->doInitCmdHandler(),
                "assertion failed: NULL != cmdRequestDirSm\\(\\) "
                "\\(/src/ZelkTunnel/ZelkTunnelCommands:[0-9]+\\)");
}

// The callback points at its dispatcher without a reference; a released
// dispatcher must leave no callback behind that could reach it.
TEST_F(AgentCommands, ReleasedDispatcherLeavesNoCallbackBehind) {
   sm->commandHandlerIs(handler("show"));
   sm->doInitCmdHandler();
   // This extra reference keeps the callback alive after its dispatcher, so that its pointer back
   // can be examined.
   Ptr<Agent::AgentCommandCallbackBase> kept = dir->agentCommandCallback("ZelkTunnel::");
   // Drops the last reference to the dispatcher, whose destruction has to withdraw the callback
   // and clear its pointer back.
   sm = nullptr;

   EXPECT_EQ(dir->agentCommandCallbacks(), 0u);
   EXPECT_EQ(request("show"),
             AgentCommandRequestDirSm::RequestResult::unknownCommandType);
   EXPECT_EQ(client.received(), "Unknown command type 'ZelkTunnel::'\n");

   // Even through a reference kept elsewhere the callback no longer reaches it.
   auto* callback =
       dynamic_cast<Hardware::ZelkTunnel::CommandCallbackWithFormat*>(kept.ptr());
   // The directory returns the base type, and the dispatcher pointer is visible on the derived
   // type alone.
   ASSERT_NE(callback, nullptr);
   EXPECT_EQ(callback->agentCommandSm(), nullptr);
   // Goes round the directory. Without a dispatcher the callback still answers the client instead
   // of following a stale pointer.
   callback->handleCommand(client.agentSide(), "show", 1);
   EXPECT_EQ(client.received(), "Unknown command 'show'\n");
   EXPECT_TRUE(calls.empty());
}

TEST_F(AgentCommands, ReleasedDispatcherKeepsItsSuccessorsCallback) {
   sm->doInitCmdHandler();
   auto successor = AgentCommandSm::AgentCommandSmIs(dir);
   successor->commandHandlerIs(handler("show"));
   // Registers under the same command type, so the successor's callback takes the place of the one
   // sm registered.
   successor->doInitCmdHandler();
   // The old dispatcher may withdraw its own callback but not the one now filed under the type;
   // removing by type alone would cut off the successor.
   sm = nullptr;

   EXPECT_EQ(dir->agentCommandCallback("ZelkTunnel::"), successor->commandCallback());
   request("show x");
   ASSERT_EQ(calls.size(), 1u);
   EXPECT_EQ(calls[0].command, "show x");
}

// The dispatcher and its callback point at each other; releasing the
// dispatcher must still give back every object it made or held.
TEST_F(AgentCommands, ReleasedDispatcherLeavesNothingAllocated) {
   using Hardware::ZelkTunnel::CommandCallbackWithFormat;
   using Hardware::ZelkTunnel::ShowEedbOutAcCommandHandler;
   // Reads the number of live objects of each of the four types, in a fixed order, so that two
   // snapshots can be compared as a whole.
   const auto live = [] {
      return std::vector<long>{
          AgentCommandSm::memAllocationTracker_.live.load(),
          CommandCallbackWithFormat::memAllocationTracker_.live.load(),
          CommandHandler::memAllocationTracker_.live.load(),
          ShowEedbOutAcCommandHandler::memAllocationTracker_.live.load(),
      };
   };
   // Releases the fixture's dispatcher first, so that the baseline does not include it.
   sm = nullptr;
   const std::vector<long> before = live();

   sm = AgentCommandSm::AgentCommandSmIs(dir);
   // No handle to the handlers or the callback is kept in the test, so the dispatcher's release
   // alone decides whether they go.
   sm->commandHandlerIs(CommandHandler::CommandHandlerIs("base"));
   sm->commandHandlerIs(ShowEedbOutAcCommandHandler::ShowEedbOutAcCommandHandlerIs(
       "show-eedb-outac", nullptr, nullptr, nullptr, nullptr));
   sm->doInitCmdHandler();
   // Each count rises by exactly one. The derived handler is not counted as a CommandHandler too,
   // or the third number would have risen by two.
   EXPECT_EQ(live(), (std::vector<long>{before[0] + 1, before[1] + 1, before[2] + 1,
                                        before[3] + 1}))
       << "each object is on record as its own type";

   // If the callback held a counted reference back to its dispatcher, the two would keep each
   // other alive and the counts would stay up.
   sm = nullptr;
   EXPECT_EQ(live(), before);
}

TEST_F(AgentCommands, CreatorsAndReflection) {
   // The creator function switches notification on, while the plain constructor, tried below,
   // leaves it off.
   EXPECT_TRUE(sm->hasNotificationActive());
   EXPECT_FALSE(sm->cmdHandlerInitialized());
   EXPECT_EQ(sm->commandHandlers(), 0u);
   EXPECT_EQ(sm->cmdRequestDirSm(), dir);
   // Switching on what is already on must be harmless.
   sm->hasNotificationActiveIs(true);
   EXPECT_TRUE(sm->hasNotificationActive());
   // The argument sets or clears the deletion mark, so the mark can be taken back.
   sm->orvDoZombieReactors(true);
   EXPECT_TRUE(sm->markedForDeletion());
   sm->orvDoZombieReactors(false);
   EXPECT_FALSE(sm->markedForDeletion());

   Ptr<AgentCommandSm> plain(new AgentCommandSm(dir));
   EXPECT_FALSE(plain->hasNotificationActive());

   auto callback =
       Hardware::ZelkTunnel::commandCallbackWithFormatFactory("n", "t", sm.ptr());
   auto base = Hardware::ZelkTunnel::commandHandlerFactory("x");
   EXPECT_TRUE(callback->hasNotificationActive());
   EXPECT_TRUE(base->hasNotificationActive());

   const auto& module = Hardware::ZelkTunnel::zelkTunnelCommandsTypeModule();
   EXPECT_EQ(module.name(), "ZelkTunnelCommands");
   ASSERT_EQ(module.types().size(), 5u);
   struct Case {
      const Orv::TypeDescriptor* type;
      std::size_t position;
      const char* name;
   };
   // Types are listed in a fixed order. For the three live objects the descriptor must be the very
   // one in the module; the last two entries are taken from the module itself, so for them the
   // name is what is tested.
   for (const auto& c : std::vector<Case>{
            {callback->fwkType(), 0, "Hardware::ZelkTunnel::CommandCallbackWithFormat"},
            {base->fwkType(), 1, "Hardware::ZelkTunnel::CommandHandler"},
            {sm->fwkType(), 2, "Hardware::ZelkTunnel::AgentCommandSm"},
            {module.types()[3].get(), 3, "Hardware::ZelkTunnel::ShowEedbOutAcInfo"},
            {module.types()[4].get(), 4,
             "Hardware::ZelkTunnel::ShowEedbOutAcCommandHandler"},
        }) {
      EXPECT_EQ(c.type, module.types()[c.position].get()) << c.name;
      EXPECT_EQ(c.type->name(), c.name);
   }
}

// The directory itself: one callback per type, of either kind, and its errors.
TEST(AgentCommandRequestDir, CallbacksByType) {
   // A callback of the kind that gets no output format. It notes the command before it may throw,
   // so a failed command is on record too, but without an answer of its own.
   struct Plain : Agent::AgentCommandCallback {
      Plain(std::vector<std::string>* seen, bool fail)
          : Agent::AgentCommandCallback("agent", "dumpState")
          , seen_(seen)
          , fail_(fail) {}
      void handleCommand(std::uint32_t socket, const Velto::String& command) override {
         seen_->push_back(command.str());
         if (fail_) {
            throw std::runtime_error("the dump broke");
         }
         Agent::commandSocketWrite(socket, "dumped\n");
      }
      std::vector<std::string>* seen_;
      bool fail_;
   };
   auto dir = AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   ClientSocket client;
   std::vector<std::string> seen;
   Ptr<Agent::AgentCommandCallback> first(new Plain(&seen, false));
   dir->agentCommandCallbackIs(first);
   // The name and the command type are separate: "agent" is the name, and "dumpState" is the key
   // the directory files it under.
   EXPECT_EQ(first->nameString(), "agent");

   EXPECT_EQ(
       dir->handleCommandRequest("dumpState", "DebugAgentState", client.agentSide()),
       AgentCommandRequestDirSm::RequestResult::dispatched);
   EXPECT_EQ(client.received(), "dumped\n");
   // Types are matched by exact case, and the unknown type is repeated to the client as it was
   // sent.
   EXPECT_EQ(
       dir->handleCommandRequest("dumpstate", "DebugAgentState", client.agentSide()),
       AgentCommandRequestDirSm::RequestResult::unknownCommandType);
   EXPECT_EQ(client.received(), "Unknown command type 'dumpstate'\n");

   Ptr<Agent::AgentCommandCallback> failing(new Plain(&seen, true));
   // Has the same type as the first callback, so it replaces that one and the count stays at one.
   dir->agentCommandCallbackIs(failing);
   EXPECT_EQ(dir->agentCommandCallbacks(), 1u);
   // The exception does not leave the directory: the client gets its message and the caller a
   // result of its own.
   EXPECT_EQ(dir->handleCommandRequest("dumpState", "x", client.agentSide()),
             AgentCommandRequestDirSm::RequestResult::handlerFailed);
   EXPECT_EQ(client.received(), "Error: command failed: the dump broke\n");
   EXPECT_EQ(seen, (std::vector<std::string>{"DebugAgentState", "x"}));

   // The first callback was replaced, so naming it removes nothing, although the type matches.
   // This is what lets a released dispatcher leave its successor's callback alone.
   EXPECT_EQ(dir->agentCommandCallbackDel("dumpState", first.ptr()), nullptr)
       << "only the callback named is withdrawn";
   EXPECT_EQ(dir->agentCommandCallbackDel("dumpState", failing.ptr()), failing);
   EXPECT_EQ(dir->agentCommandCallbacks(), 0u);
   EXPECT_THROW(dir->agentCommandCallbackIs(nullptr), Orv::NullPointerException);
   EXPECT_THROW(dir->agentCommandCallbackWithFormatIs(nullptr),
                Orv::NullPointerException);
}

// A client whose pipe reader went away costs the answer, never the process.
TEST(CommandSocketWrite, PipeWithoutReaderFailsQuietly) {
   int p[2];
   // Writing to a pipe without a reader normally raises SIGPIPE, which ends the process; the write
   // has to suppress that and report false.
   ASSERT_EQ(::pipe(p), 0);
   ::close(p[0]);
   EXPECT_FALSE(Agent::commandSocketWrite(static_cast<std::uint32_t>(p[1]), "answer"));
   ::close(p[1]);
}

// An answer buffer keeps what is written to its number up to its bound and
// counts the rest; two buffers never share a number, and a deferred answer
// nobody waits for any more takes nothing.
TEST(CommandSocketWrite, AnswerBuffersTakeWhatIsWrittenToTheirNumber) {
   Orv::ActivityManager loop;
   // Keeps at most 8 bytes.
   auto answer = std::make_shared<Orv::FdBuffer>(8);
   const Orv::FdBuffer other;
   // Numbers below -1 can be neither a real descriptor nor the -1 of a failed call.
   EXPECT_LT(answer->fd(), -1);
   EXPECT_NE(answer->fd(), other.fd());
   // The command interface takes unsigned socket numbers, so the negative number wraps round: -2,
   // for example, travels as 4294967294.
   const auto socket = static_cast<std::uint32_t>(answer->fd());
   EXPECT_TRUE(Agent::commandSocketWrite(socket, "abc\n"));
   // Succeeds although it goes past the bound: 4 + 7 = 11 bytes are counted, the first 8 are kept
   // and "hij" is dropped.
   EXPECT_TRUE(Agent::commandSocketWrite(socket, "defghij"));
   EXPECT_EQ(answer->bytes(), "abc\ndefg");
   EXPECT_EQ(answer->written(), 11u);
   EXPECT_EQ(answer->lastKept(), 'g');
   EXPECT_TRUE(other.bytes().empty());

   // Declared outside the block so that the request outlives the scope in which deferring is
   // possible.
   Velto::Ptr<Agent::AgentAsyncCommandRequestSm> deferred;
   {
      Agent::CommandAnswerDeferral deferral(answer, loop);
      deferred = Agent::commandAnswerDefer(socket);
      // The deferral covers the one answer it was opened for; another buffer's number gives no
      // request.
      EXPECT_EQ(Agent::commandAnswerDefer(static_cast<std::uint32_t>(other.fd())),
                nullptr);
   }
   ASSERT_TRUE(deferred);
   // Gives up the test's own reference, leaving the deferred request to keep the buffer reachable
   // by its number.
   answer.reset();
   EXPECT_TRUE(Agent::commandSocketWrite(socket, "x")) << "the request holds the buffer";
   // Nobody waits for the answer any more, so writes are refused from here on even though the
   // request object still exists.
   deferred->abandonedIs();
   EXPECT_FALSE(Agent::commandSocketWrite(socket, "late"));
   deferred.reset();
   // With the request gone as well, the old number still has to fail cleanly instead of reaching a
   // freed buffer.
   EXPECT_FALSE(Agent::commandSocketWrite(socket, "gone"));
}

} // namespace
