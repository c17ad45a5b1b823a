// The agent command socket: framing, limits, file modes, peer checks and
// service on the event loop, over real Unix-domain sockets in a private
// directory.
#include "Agent/CommandSocket.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Orv/Fd.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Agent::CommandSocketServer;
using Velto::Ptr;

struct Request {
   std::string command;
   std::uint32_t outputFormat;
};

// Each request is recorded before any answer is written, so tests can tell from requests which
// callback a command reached and how often. A behaviour replaces the default answer; without one,
// the command is echoed in quotes, which makes leading and trailing blanks show in the answer.
class RecordingCallback : public Agent::AgentCommandCallbackWithFormat {
public:
   using Behaviour =
       std::function<void(std::uint32_t socket, const Velto::String& command)>;
   RecordingCallback(const char* type, Behaviour behaviour = {})
       : Agent::AgentCommandCallbackWithFormat("agent", type)
       , behaviour_(std::move(behaviour)) {}
   void handleCommand(std::uint32_t socket, const Velto::String& command,
                      std::uint32_t outputFormat) override {
      requests.push_back({command.str(), outputFormat});
      if (behaviour_) {
         behaviour_(socket, command);
      } else {
         Agent::commandSocketWrite(socket, "got '" + command.str() + "'\n");
      }
   }
   std::vector<Request> requests;

private:
   Behaviour behaviour_;
};

// A client that reads its answer on the loop, as a peer process does while the
// agent serves, so a test can see when the answer is complete.
class LoopReader {
public:
   LoopReader(Orv::ActivityManager& loop, int fd)
       : loop_(loop)
       , reactor_(loop, fd, [this] { handleReadable(); }) {}
   bool done() const noexcept { return done_; }
   double doneAt() const noexcept { return doneAt_; }
   const std::string& answer() const noexcept { return answer_; }

private:
   // Takes what has arrived without blocking, then returns to the loop, so answer_ may still grow
   // until done() is true.
   void handleReadable() {
      char chunk[65536];
      for (;;) {
         const ssize_t n = ::recv(reactor_.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
         if (n > 0) {
            answer_.append(chunk, static_cast<std::size_t>(n));
            continue;
         }
         if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
         }
         // Reached at end of stream, where recv returns 0, and on other errors too, so done()
         // means that the connection ended, not that the answer is whole.
         done_ = true;
         doneAt_ = loop_.clock()->now();
         // A stream at its end stays readable, so without this the loop would call back again and
         // again and not become idle.
         reactor_.watchReadableIs(false);
         return;
      }
   }
   Orv::ActivityManager& loop_;
   std::string answer_;
   bool done_ = false;
   double doneAt_ = 0.0;
   // Declared last so that it is built after, and destroyed before, the members its callback uses.
   Orv::FdReactor reactor_;
};

// True only while the connection is open and silent: a closed connection makes recv return 0, and
// that counts as something received.
bool nothingReceived(int fd) {
   char c;
   return ::recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// A private directory per test under ZELK_TEST_TMP.
class CommandSocket : public ::testing::Test {
protected:
   void SetUp() override {
      const char* base = std::getenv("ZELK_TEST_TMP");
      fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
      // Socket paths are short; a deep build directory falls back to /tmp.
      if (root.string().size() > 60) {
         // At the limit of 60 bytes, "/cmdsock-XXXXXX" and "/run/agent.sock" add 15 each, which
         // makes 90 and stays within the 107 bytes a Unix socket path may have.
         root = "/tmp";
      }
      fs::create_directories(root);
      std::string pattern = (root / "cmdsock-XXXXXX").string();
      // mkdtemp replaces the X's in the buffer itself, so pattern holds the real directory name
      // only after this call.
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
      tmp = pattern;
      // Not created here: the server is expected to make this last directory level itself.
      socketDir = tmp / "run";
      socketPath = (socketDir / "agent.sock").string();
      dir->agentCommandCallbackWithFormatIs(dump);
      dir->agentCommandCallbackWithFormatIs(zelk);
   }
   void TearDown() override {
      std::error_code ec;
      fs::remove_all(tmp, ec);
   }

   // Connects and sends raw bytes, as any client could.
   int sendRaw(const std::string& bytes, bool endStream = true) {
      // The caller must close the returned descriptor. The kernel queues the connection and its
      // bytes, so this works before the server has accepted anything.
      int fd = Agent::commandSocketConnect(socketPath);
      EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
      // Only the sending half is shut: the server sees the end of the request, and the answer can
      // still be read.
      if (endStream) {
         ::shutdown(fd, SHUT_WR);
      }
      return fd;
   }
   // Runs the loop until the server has closed every connection; a small
   // answer is then all in the client's socket.
   void serveAll(CommandSocketServer& server) {
      EXPECT_TRUE(loop.runUntil([&] { return server.connections() == 0; }, 10.0))
          << server.connections() << " connections still open";
   }
   // Sends one request and returns the whole answer, in an order that keeps the blocking read from
   // hanging: accept, run the loop until the connection is closed, then read. Nobody reads while
   // the loop runs, so it suits answers that fit in the socket; larger ones need a LoopReader.
   std::string exchange(CommandSocketServer& server, const std::string& bytes,
                        bool endStream = true) {
      int fd = sendRaw(bytes, endStream);
      EXPECT_EQ(server.handleReadable(), 1u);
      serveAll(server);
      std::string answer = Agent::commandAnswerRead(fd);
      ::close(fd);
      return answer;
   }

   // Runs the loop until it is idle, never waiting: what a local client sent
   // is ready at once.
   void settle() {
      // A turn that handles nothing returns 0 and ends the loop; the cap of 1000 turns keeps work
      // that renews itself from hanging the test.
      for (int i = 0; i < 1000 && loop.runOnce(0.0) > 0; ++i) {
      }
   }

   Orv::ActivityManager loop;
   fs::path tmp;
   fs::path socketDir;
   std::string socketPath;
   Ptr<Agent::AgentCommandRequestDirSm> dir =
       Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   Ptr<RecordingCallback> dump{new RecordingCallback("dumpState")};
   Ptr<RecordingCallback> zelk{new RecordingCallback("ZelkTunnel::")};
};

TEST_F(CommandSocket, RequestFraming) {
   CommandSocketServer server(socketPath, dir, loop);
   struct Case {
      const char* name;
      std::string sent;
      bool endStream;
      RecordingCallback* reached;
      std::string command;
      std::uint32_t outputFormat = Agent::outputFormatText;
   };
   // The first blank ends the type and the rest up to the line end is the command, byte for byte:
   // a blank after DebugAgentState reaches the callback as part of the command. Cases with
   // endStream false show that the line end alone completes a request.
   const std::vector<Case> cases = {
       {"type and command", "dumpState DebugAgentState\n", false, dump.ptr(),
        "DebugAgentState"},
       {"trailing blank kept", "dumpState DebugAgentState \n", false, dump.ptr(),
        "DebugAgentState "},
       {"no command", "dumpState\n", false, dump.ptr(), ""},
       {"empty command", "dumpState \n", false, dump.ptr(), ""},
       {"blanks inside the command", "ZelkTunnel:: show-eedb-outac fapName:a  b\n", false,
        zelk.ptr(), "show-eedb-outac fapName:a  b"},
       {"end of stream ends the line", "ZelkTunnel:: show-eedb-outac", true, zelk.ptr(),
        "show-eedb-outac"},
       {"bytes after the line are ignored", "dumpState x\nZelkTunnel:: y\n", true,
        dump.ptr(), "x"},
       {"structured output asked for", "--format=json ZelkTunnel:: show-eedb-outac\n",
        false, zelk.ptr(), "show-eedb-outac", Agent::outputFormatStructured},
       {"text asked for", "--format=text dumpState x\n", false, dump.ptr(), "x"},
       {"the last format option counts", "--format=json --format=text dumpState x\n",
        false, dump.ptr(), "x"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      dump->requests.clear();
      zelk->requests.clear();
      EXPECT_EQ(exchange(server, c.sent, c.endStream), "got '" + c.command + "'\n");
      ASSERT_EQ(c.reached->requests.size(), 1u);
      EXPECT_EQ(c.reached->requests[0].command, c.command);
      EXPECT_EQ(c.reached->requests[0].outputFormat, c.outputFormat);
      // Counting both callbacks catches a request that was also delivered to the wrong one, or a
      // second line served as a request of its own.
      EXPECT_EQ(dump->requests.size() + zelk->requests.size(), 1u);
   }
   EXPECT_EQ(exchange(server, "nope x\n"), "Unknown command type 'nope'\n");
}

TEST_F(CommandSocket, RejectedRequestsAreNotDispatched) {
   CommandSocketServer server(socketPath, dir, loop);
   const std::string longest(Agent::commandMaxBytes, 'a');
   const std::string tooLong = "Error: command longer than 4096 bytes\n";
   const std::string notUtf8 = "Error: command is not valid UTF-8\n";
   const std::string unknownOption = "Error: unknown request option; the known ones are "
                                     "--format=text, --format=json and --framed\n";
   struct Case {
      const char* name;
      std::string sent;
      std::string answer; // empty: dispatched
   };
   // The bound is on the command alone: "dumpState " adds 10 bytes and "--format=json " another
   // 14, and 4096 bytes after them still pass. Of the four-byte sequences, f4 8f bf bf is U+10FFFF
   // and passes, while f4 90 80 80 would be U+110000 and is refused.
   const std::vector<Case> cases = {
       {"command at the bound", "dumpState " + longest + "\n", ""},
       {"command one byte over", "dumpState " + longest + "a\n", tooLong},
       {"command far over, no line end", "dumpState " + std::string(10000, 'b'), tooLong},
       {"type over its bound", std::string(129, 't') + " x\n",
        "Error: command type longer than 128 bytes\n"},
       {"empty request", "", "Error: the request names no command type\n"},
       {"blank first", " dumpState x\n", "Error: the request names no command type\n"},
       {"stray byte", "dumpState Debug\xff\n", notUtf8},
       {"truncated sequence", "dumpState caf\xc3\n", notUtf8},
       {"overlong slash", "dumpState \xc0\xaf\n", notUtf8},
       {"surrogate", "dumpState \xed\xa0\x80\n", notUtf8},
       {"beyond U+10FFFF", "dumpState \xf4\x90\x80\x80\n", notUtf8},
       {"type not UTF-8", "dump\xfe x\n", "Error: command type is not valid UTF-8\n"},
       {"unknown format", "--format=xml dumpState x\n", unknownOption},
       {"unknown option", "--fast dumpState x\n", unknownOption},
       {"option alone", "--format=json", "Error: the request names no command type\n"},
       {"command at the bound after an option",
        "--format=json dumpState " + longest + "\n", ""},
       {"command over the bound after an option",
        "--format=json dumpState " + longest + "a\n", tooLong},
       {"multi-byte text is fine",
        "dumpState caf\xc3\xa9 \xe2\x82\xac \xf4\x8f\xbf\xbf\n", ""},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      dump->requests.clear();
      // Sends with end of stream, so a request without a line end is complete as well, even the
      // empty one.
      const std::string answer = exchange(server, c.sent);
      if (c.answer.empty()) {
         EXPECT_EQ(dump->requests.size(), 1u);
         EXPECT_EQ(answer.rfind("got '", 0), 0u);
      } else {
         EXPECT_EQ(answer, c.answer);
         EXPECT_TRUE(dump->requests.empty());
      }
   }
}

// The end line counts the answer before it; anything short of that is cut.
TEST(CommandFraming, EndLineCountsTheWholeAnswer) {
   struct Case {
      const char* name;
      std::string stream;
      std::optional<std::size_t> answerBytes;
   };
   const std::string line = "got 'x'\n";
   // answerEndLine takes the answer's last character, since an answer that lacks a line end gets
   // one added before the end line. That added byte is not counted: "abc" still counts 3. The
   // empty answer passes a line end as its last character, so nothing is added.
   const std::vector<Case> cases = {
       {"an answer and its end line", line + Agent::answerEndLine(line.size(), '\n'),
        line.size()},
       {"an answer without a line end", "abc" + Agent::answerEndLine(3, 'c'), 3},
       {"an empty answer", Agent::answerEndLine(0, '\n'), 0},
       {"the end line alone would count too few", line + "End of answer: 3 bytes\n",
        std::nullopt},
       {"a count beyond the stream", line + "End of answer: 99 bytes\n", std::nullopt},
       {"the end line's own line end missing", line + "End of answer: 8 bytes",
        std::nullopt},
       {"cut before the end line", line, std::nullopt},
       {"cut inside the answer", line.substr(0, 4), std::nullopt},
       {"nothing at all", "", std::nullopt},
       {"an end line inside a cut answer",
        line + Agent::answerEndLine(line.size(), '\n') + "more of it\n", std::nullopt},
       {"what the server sends a client it drops",
        line + "Error: the answer was not taken within 2000 ms\n", std::nullopt},
       {"a count that is no number", line + "End of answer: 8x bytes\n", std::nullopt},
       {"an added line end but the answer had one", line + "\nEnd of answer: 8 bytes\n",
        std::nullopt},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Agent::framedAnswerBytes(c.stream), c.answerBytes);
   }
}

// A framed request's answer ends with the end line, whatever the answer is:
// a callback's, a refusal, an answer cut at its bound, a deferred answer
// that ends after the client took all of it.
TEST_F(CommandSocket, FramedAnswersEndWithTheirEndLine) {
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(new RecordingCallback(
       "bare", [](std::uint32_t s, auto&) { Agent::commandSocketWrite(s, "abc"); })));
   Ptr<Agent::AgentAsyncCommandRequestSm> deferred;
   // The timer ends the deferred answer in a later turn of the loop, after the callback has
   // returned and the client could take the first part. Both lambdas hold deferred by reference,
   // so it is declared before the timer.
   Orv::Timer laterEnd(loop, [&] { deferred->answerDoneIs(); });
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("later", [&](std::uint32_t s, const Velto::String& c) {
          // The command picks the form: "line" ends the answer with a line end, another command
          // leaves it without, so both forms of the end line are met on the deferred path.
          Agent::commandSocketWrite(s, c.str() == "line" ? "ab\n" : "ab");
          deferred = Agent::commandAnswerDefer(s);
          laterEnd.timeIs(loop.clock()->now());
       })));
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("silent", [](std::uint32_t, auto&) {})));
   dir->agentCommandCallbackWithFormatIs(
       Ptr<RecordingCallback>(new RecordingCallback("long", [](std::uint32_t s, auto&) {
          Agent::commandSocketWrite(s, std::string(200, 'z') + "\n");
       })));
   CommandSocketServer server(socketPath, dir, loop, {.answerBytesMax = 128});
   // The long answer has 201 bytes, so 128 are kept. The cut falls after a z, so a line end is put
   // before the notice to give it a line of its own.
   const std::string cut = std::string(128, 'z') +
                           "\nError: the answer is longer than 128 bytes; it ends here\n";
   struct Case {
      const char* name;
      std::string sent;
      std::string answer;
   };
   // The refusal cases show that --framed takes effect even when the rest of the request is
   // refused, so a client that asked for framing can check a refusal as it checks an answer.
   const std::vector<Case> cases = {
       {"an answer", "--framed dumpState x\n", "got 'x'\n"},
       {"options in any order", "--framed --format=json dumpState x\n", "got 'x'\n"},
       {"an answer without a line end", "--framed bare x\n", "abc"},
       {"no answer at all", "--framed silent x\n", ""},
       {"an unknown type", "--framed nope x\n", "Unknown command type 'nope'\n"},
       {"a refused option", "--framed --format=xml dumpState x\n",
        "Error: unknown request option; the known ones are --format=text, "
        "--format=json and --framed\n"},
       {"an over-long request", "--framed dumpState " + std::string(5000, 'a') + "\n",
        "Error: command longer than 4096 bytes\n"},
       {"an answer cut at its bound", "--framed long x\n", cut},
       {"a deferred answer with a line end", "--framed later line\n", "ab\n"},
       {"a deferred answer without one", "--framed later bare\n", "ab"},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string stream = exchange(server, c.sent);
      // The count covers the answer alone, so cutting the stream there must leave just the
      // expected text, without the end line or a line end added before it.
      const auto bytes = Agent::framedAnswerBytes(stream);
      ASSERT_TRUE(bytes) << stream;
      EXPECT_EQ(stream.substr(0, *bytes), c.answer);
   }
   // Without the option the answer is all there is, as before.
   EXPECT_EQ(exchange(server, "bare x\n"), "abc");
}

TEST_F(CommandSocket, FileModesAndDirectoryChecks) {
   {
      CommandSocketServer server(socketPath, dir, loop);
      struct stat ds {
      }, ss{};
      // lstat looks at the entry itself, so the mode checked is that of the entry and not of
      // something a link leads to.
      ASSERT_EQ(::lstat(socketDir.c_str(), &ds), 0);
      ASSERT_EQ(::lstat(socketPath.c_str(), &ss), 0);
      EXPECT_EQ(ds.st_mode & 07777, 0700u);
      EXPECT_TRUE(S_ISSOCK(ss.st_mode));
      EXPECT_EQ(ss.st_mode & 07777, 0600u);
      EXPECT_EQ(ss.st_uid, ::geteuid());

      try {
         // The constructor must throw while the first server listens; it finds out by connecting,
         // and that leaves a connection for the first server to accept.
         CommandSocketServer second(socketPath, dir, loop);
         ADD_FAILURE() << "a second server took a live socket";
      } catch (const Agent::CommandSocketError& e) {
         EXPECT_NE(std::string(e.what()).find("already serving"), std::string::npos)
             << e.what();
      }
      // Taken here because exchange expects exactly one waiting connection; the probe left in the
      // queue would make its count 2.
      EXPECT_EQ(server.handleReadable(), 1u) << "the second one's probe";
      EXPECT_EQ(exchange(server, "dumpState a\n"), "got 'a'\n")
          << "the first one still serves";
   }
   EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath))) << "socket file left behind";

   // A socket file whose server died is replaced.
   {
      // bind creates the socket file and close leaves it in place with nobody listening, as a
      // server that died would.
      int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, socketPath.c_str());
      ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(stale);
      CommandSocketServer server(socketPath, dir, loop);
      EXPECT_EQ(exchange(server, "dumpState b\n"), "got 'b'\n");
   }

   // Expects the constructor to throw and the message to contain why, so each call checks the
   // reason and not merely that some check failed.
   auto refused = [&](const std::string& path, const char* why) {
      try {
         CommandSocketServer server(path, dir, loop);
         ADD_FAILURE() << "served on " << path << " (" << why << ")";
      } catch (const Agent::CommandSocketError& e) {
         EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      }
   };
   fs::create_directory(tmp / "shared");
   ::chmod((tmp / "shared").c_str(), 0770);
   refused((tmp / "shared" / "agent.sock").string(), "writable by group or others");
   ::chmod((tmp / "shared").c_str(), 0703);
   refused((tmp / "shared" / "agent.sock").string(), "writable by group or others");
   fs::create_directory_symlink(socketDir, tmp / "link");
   // The link leads to the directory that served above, so the link itself is the only reason left
   // to refuse.
   refused((tmp / "link" / "agent.sock").string(), "is not a directory");
   { std::ofstream((socketDir / "plain").string()) << "x"; }
   refused((socketDir / "plain").string(), "exists and is not a socket");
   // Two levels are missing here; the server makes only the last one, as it did for socketDir.
   refused((tmp / "missing" / "deeper" / "agent.sock").string(), "cannot create");
   refused("agent.sock", "must name the directory");
   refused((tmp / std::string(120, 'x')).string(), "must have 1 to 107 bytes");
   if (::geteuid() == 0) {
      fs::create_directory(tmp / "foreign");
      ASSERT_EQ(::chown((tmp / "foreign").c_str(), 65534, 65534), 0);
      refused((tmp / "foreign" / "agent.sock").string(), "is owned by uid 65534");
   }
}

TEST(CommandSocketPeer, CredentialCheck) {
   const uid_t me = ::geteuid();
   // The pid of 1 and the gid of 0 do not count: the uid alone decides.
   EXPECT_EQ(Agent::peerCredentialsCheck({1, me, 0}, me), std::nullopt);
   auto refusal = Agent::peerCredentialsCheck({1, me + 1, 0}, me);
   ASSERT_TRUE(refusal);
   EXPECT_EQ(*refusal, fmt::format("Error: permission denied: uid {} may not send agent "
                                   "commands, only uid {} may\n",
                                   me + 1, me));

   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
   // Both ends were made by this process, so the kernel must report its own uid and pid.
   auto real = Agent::peerCredentials(fds[0]);
   ASSERT_TRUE(real);
   EXPECT_EQ(real->uid, me);
   EXPECT_EQ(real->pid, ::getpid());
   EXPECT_EQ(Agent::peerCredentialsCheck(*real, me), std::nullopt);
   ::close(fds[0]);
   ::close(fds[1]);

   int notSocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
   EXPECT_EQ(Agent::peerCredentials(notSocket), std::nullopt);
   ::close(notSocket);
}

TEST_F(CommandSocket, AnotherUserIsRefused) {
   CommandSocketServer server(socketPath, dir, loop);
   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
   const std::string request = "dumpState DebugAgentState\n";
   ASSERT_EQ(::send(fds[1], request.data(), request.size(), 0),
             static_cast<ssize_t>(request.size()));
   // A socket made by this process would carry its own uid, so a stranger's credentials are passed
   // in by hand.
   Agent::PeerCredentials stranger{4242, ::geteuid() + 1, ::getegid() + 1};
   server.handleConnection(fds[0], stranger);

   // This read blocks until the server closes its end. The loop is not run in between, so
   // handleConnection must write the refusal and close by itself.
   EXPECT_EQ(Agent::commandAnswerRead(fds[1]),
             *Agent::peerCredentialsCheck(stranger, ::geteuid()));
   EXPECT_TRUE(dump->requests.empty());
   ::close(fds[1]);

   // A real second user cannot even reach the socket through its directory.
   if (::geteuid() != 0) {
      GTEST_SKIP() << "switching to another user needs root";
   }
   pid_t child = ::fork();
   ASSERT_GE(child, 0);
   // The child reports through its exit status: 0 for the expected EACCES, 1 for a connection
   // made, 2 for a failed switch of user, 3 for another error. It leaves with _exit so that it
   // runs none of the parent's test cleanup, such as the server's destructor.
   if (child == 0) {
      // The group goes first: once the uid is given up, the process may no longer change its gid.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
         ::_exit(2);
      }
      try {
         ::close(Agent::commandSocketConnect(socketPath));
         ::_exit(1);
      } catch (const Agent::CommandSocketError&) {
         ::_exit(errno == EACCES ? 0 : 3);
      }
   }
   int status = 0;
   ASSERT_EQ(::waitpid(child, &status, 0), child);
   ASSERT_TRUE(WIFEXITED(status));
   EXPECT_EQ(WEXITSTATUS(status), 0) << "another user connected to the agent's socket";
   EXPECT_EQ(server.handleReadable(), 0u);
}

// The connection belongs to the server: a callback that closes its socket, or
// writes to a client that went away, must not disturb the agent. The socket
// a callback gets names its answer buffer, which no descriptor is: a plain
// write or close of it fails and touches nothing.
TEST_F(CommandSocket, ConnectionOwnership) {
   CommandSocketServer server(socketPath, dir, loop);
   int reused = -1;
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("closer", [&](std::uint32_t s, auto&) {
          Agent::commandSocketWrite(s, "bye\n");
          ::close(static_cast<int>(s));
          // open returns the lowest free number. Had the close above freed a descriptor of the
          // server, this would take over its number, and the server's own close later would hit
          // it; the fcntl check after the exchange would then fail.
          reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
       })));
   EXPECT_EQ(exchange(server, "closer x\n"), "bye\n");
   ASSERT_GE(reused, 0);
   EXPECT_NE(::fcntl(reused, F_GETFD), -1)
       << "the server closed a descriptor it did not own";
   ::close(reused);

   std::size_t written = 0;
   int plainWriteErrno = 0;
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("chatty", [&](std::uint32_t s, auto&) {
          const std::string block(65536, 'x');
          for (int i = 0; i < 8; ++i) {
             if (Agent::commandSocketWrite(s, block)) {
                written += block.size();
             }
          }
          if (::write(static_cast<int>(s), block.data(), block.size()) < 0) {
             plainWriteErrno = errno;
          }
       })));
   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
   const std::string request = "chatty x\n";
   ASSERT_EQ(::send(fds[1], request.data(), request.size(), 0),
             static_cast<ssize_t>(request.size()));
   ::close(fds[1]);
   // The client closed its end with the request already sent, so the server can still read the
   // request but has nobody to answer.
   server.handleConnection(fds[0], *Agent::peerCredentials(fds[0]));
   serveAll(server);
   // The callback wrote to memory; the gone client only loses the answer.
   EXPECT_EQ(written, 8u * 65536);
   EXPECT_EQ(plainWriteErrno, EBADF);
   // With its default action, an unblocked SIGPIPE would have ended the test process; a blocked
   // one would be pending here.
   sigset_t pending;
   sigpending(&pending);
   EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(CommandSocket, ClientSendsOneCommand) {
   CommandSocketServer server(socketPath, dir, loop);
   const Orv::Fd client(Agent::commandSocketConnect(socketPath));
   Agent::commandRequestWrite(client.get(), "dumpState", "DebugAgentState");
   EXPECT_EQ(server.handleReadable(), 1u);
   serveAll(server);
   const std::string answer = Agent::commandAnswerRead(client.get());
   EXPECT_EQ(answer, "got 'DebugAgentState'\n");

   try {
      Agent::commandSend((tmp / "nobody.sock").string(), "dumpState", "DebugAgentState");
      ADD_FAILURE() << "connected to nothing";
   } catch (const Agent::CommandSocketError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot connect to agent command socket"),
                std::string::npos)
          << e.what();
   }
   // Each of these would be read differently from what the caller meant: no type, a type split at
   // its blank, a command cut at its line end, and a type taken for an option. So the line is
   // refused before it is sent.
   for (auto [type, command] : std::vector<std::pair<const char*, const char*>>{
            {"", "x"}, {"dump State", "x"}, {"dumpState", "two\nlines"}, {"--x", "y"}}) {
      EXPECT_THROW(Agent::commandRequestLine(type, command), Agent::CommandSocketError)
          << type << " / " << command;
   }
   EXPECT_EQ(Agent::commandRequestLine("ZelkTunnel::", "show-eedb-outac "),
             "ZelkTunnel:: show-eedb-outac \n");
   EXPECT_EQ(Agent::commandRequestLine("ZelkTunnel::", "show-eedb-outac",
                                       Agent::outputFormatStructured),
             "--format=json ZelkTunnel:: show-eedb-outac\n");
}

// Fifty clients that never send, and one that sends a byte now and then,
// hold neither another client's command nor the loop's timers.
TEST_F(CommandSocket, SilentAndSlowClientsHoldNothing) {
   // A real clock: the timer's lateness is what the agent's reactions would
   // see. The deadline is out of reach of the test.
   CommandSocketServer server(
       socketPath, dir, loop,
       {.connectionsMax = 64, .deadline = std::chrono::seconds(60)});
   // The bound of 64 leaves room for all 52 clients, so waiting in the backlog plays no part here.
   std::vector<Orv::Fd> silent;
   for (int i = 0; i < 50; ++i) {
      silent.emplace_back(Agent::commandSocketConnect(socketPath));
   }
   const Orv::Fd slow(Agent::commandSocketConnect(socketPath));
   // The request stays open: it has a type and a blank but no line end, and each tick adds one
   // byte to the command.
   ASSERT_EQ(::send(slow.get(), "dumpState ", 10, MSG_NOSIGNAL), 10);

   constexpr double period = 0.010;
   constexpr std::size_t ticks = 40;
   std::vector<double> lateness;
   Orv::Fd asker;
   double askedAt = 0.0;
   // Declared after asker so that it is destroyed first, while the descriptor is still open.
   std::optional<LoopReader> reader;
   Orv::Timer tick(loop, {});
   tick.callbackIs([&] {
      lateness.push_back(loop.clock()->now() - tick.time());
      ::send(slow.get(), "x", 1, MSG_NOSIGNAL);
      // By the fifth tick, about 50 ms in, the loop has had several turns to take in the other
      // clients before the asker arrives.
      if (lateness.size() == 5) {
         asker.reset(Agent::commandSocketConnect(socketPath));
         Agent::commandRequestWrite(asker.get(), "dumpState", "DebugAgentState");
         askedAt = loop.clock()->now();
         reader.emplace(loop, asker.get());
      }
      if (lateness.size() < ticks) {
         // The next tick counts from the time this one was set for, not from now, so a hold-up
         // shows as lateness instead of moving the schedule.
         tick.timeIs(tick.time() + period);
      }
   });
   tick.timeIs(loop.clock()->now() + period);
   ASSERT_TRUE(loop.runUntil(
       [&] { return lateness.size() == ticks && reader && reader->done(); }, 30.0));

   EXPECT_EQ(reader->answer(), "got 'DebugAgentState'\n");
   EXPECT_LT(reader->doneAt() - askedAt, 0.25) << "the command waited for other clients";
   EXPECT_LT(*std::max_element(lateness.begin(), lateness.end()), 0.25)
       << "the timer waited for the clients";
   EXPECT_EQ(dump->requests.size(), 1u);
   EXPECT_EQ(server.connections(), 51u) << "the silent and slow clients are still served";
   for (const auto& client : silent) {
      EXPECT_TRUE(nothingReceived(client.get()));
   }
   EXPECT_TRUE(nothingReceived(slow.get()));
}

// At the bound the server stops accepting: the clients beyond it wait in the
// backlog, untouched, and are served in turn as connections end.
TEST_F(CommandSocket, ConnectionsBeyondTheBoundWaitInTheBacklog) {
   CommandSocketServer server(socketPath, dir, loop, {.connectionsMax = 3});
   std::vector<Orv::Fd> open;
   for (int i = 0; i < 3; ++i) {
      open.emplace_back(Agent::commandSocketConnect(socketPath));
   }
   settle();
   ASSERT_EQ(server.connections(), 3u);

   std::vector<Orv::Fd> waiting;
   std::vector<std::unique_ptr<LoopReader>> readers;
   // Connecting and sending succeed although the server accepts neither: the kernel holds both in
   // the listen queue.
   for (int i = 0; i < 2; ++i) {
      waiting.emplace_back(Agent::commandSocketConnect(socketPath));
      Agent::commandRequestWrite(waiting.back().get(), "dumpState",
                                 fmt::format("w{}", i));
      readers.push_back(std::make_unique<LoopReader>(loop, waiting.back().get()));
   }
   settle();
   EXPECT_TRUE(dump->requests.empty());
   EXPECT_EQ(server.connections(), 3u);
   EXPECT_FALSE(readers[0]->done() || readers[1]->done());

   // A connection that ends makes room for the next one in the backlog, and
   // that one's end for the one after it.
   open.pop_back();
   // Closing one idle client frees one place. w0 takes it, ends, and frees it again for w1; the
   // two idle clients left account for the count of 2 below.
   ASSERT_TRUE(
       loop.runUntil([&] { return readers[0]->done() && readers[1]->done(); }, 10.0));
   EXPECT_EQ(readers[0]->answer(), "got 'w0'\n");
   EXPECT_EQ(readers[1]->answer(), "got 'w1'\n");
   ASSERT_EQ(dump->requests.size(), 2u);
   EXPECT_EQ(dump->requests[0].command, "w0");
   EXPECT_EQ(server.connections(), 2u);

   // A connection handed over beyond the bound cannot wait: it is refused.
   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
   open.emplace_back(Agent::commandSocketConnect(socketPath));
   settle();
   ASSERT_EQ(server.connections(), 3u);
   server.handleConnection(fds[0], *Agent::peerCredentials(fds[0]));
   EXPECT_EQ(Agent::commandAnswerRead(fds[1]),
             "Error: the agent serves 3 command connections already; try again later\n");
   ::close(fds[1]);
}

// A client has its deadline for the whole request, whatever it sends
// meanwhile, and then for the whole answer.
TEST_F(CommandSocket, ConnectionsEndAtTheirDeadline) {
   // The manual clock moves only when the test moves it, so deadlines are met to the millisecond
   // without waiting. It is installed before the server is made.
   Ptr<Orv::ManualClock> clock(new Orv::ManualClock(100.0));
   loop.clockIs(clock);
   // 4 MiB is more than the socket takes at once, so an answer nobody reads stays unfinished.
   const std::string big(std::size_t{4} << 20, 'x');
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(new RecordingCallback(
       "big", [&](std::uint32_t s, auto&) { Agent::commandSocketWrite(s, big); })));
   CommandSocketServer server(socketPath, dir, loop);
   const double deadline = 2.0;
   ASSERT_EQ(server.limits().deadline, std::chrono::milliseconds(2000));

   struct Case {
      const char* name;
      std::string first;  // sent at once
      std::string second; // sent 1.5 s later
      std::string answer; // empty: a cut answer, not read in time
   };
   const std::string noRequest = "Error: no complete request within 2000 ms\n";
   // In the second case a byte comes at 0 and another at 1.5 s. A deadline restarted by each byte
   // would end at 3.5 s; the connection must be closed at 2.0 s all the same.
   const std::vector<Case> cases = {
       {"silent", "", "", noRequest},
       {"a byte every 1.5 s", "d", "u", noRequest},
       {"most of a request", "dumpState DebugAgent", "State", noRequest},
       {"answer not read", "--framed big x\n", "", ""},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const double start = clock->now();
      const Orv::Fd client(Agent::commandSocketConnect(socketPath));
      if (!c.first.empty()) {
         ASSERT_EQ(::send(client.get(), c.first.data(), c.first.size(), MSG_NOSIGNAL),
                   static_cast<ssize_t>(c.first.size()));
      }
      settle();
      clock->nowIs(start + 1.5);
      if (!c.second.empty()) {
         ASSERT_EQ(::send(client.get(), c.second.data(), c.second.size(), MSG_NOSIGNAL),
                   static_cast<ssize_t>(c.second.size()));
      }
      settle();
      clock->nowIs(start + deadline - 0.001);
      settle();
      EXPECT_EQ(server.connections(), 1u) << "closed before its deadline";
      clock->nowIs(start + deadline);
      settle();
      EXPECT_EQ(server.connections(), 0u) << "open after its deadline";
      const std::string answer = Agent::commandAnswerRead(client.get());
      if (c.answer.empty()) {
         EXPECT_LT(answer.size(), big.size());
         EXPECT_EQ(answer.substr(0, 1000), big.substr(0, 1000));
         EXPECT_EQ(Agent::framedAnswerBytes(answer), std::nullopt)
             << "a cut answer looks whole";
      } else {
         EXPECT_EQ(answer, c.answer);
      }
   }
   EXPECT_TRUE(dump->requests.empty());

   // The deadline is for a client that takes nothing: one that takes a part
   // of its answer now and then gets all of it, long after the deadline.
   {
      const Orv::Fd client(sendRaw("--framed big x\n"));
      const double start = clock->now();
      std::string got;
      char chunk[65536];
      settle();
      // Each turn moves the clock 1.5 s, less than the 2 s deadline, and then empties the socket
      // so that the server can send more. Taking a part must renew the time allowed. The 1000
      // turns only bound a hang.
      for (int turn = 0; turn < 1000 && server.connections() > 0; ++turn) {
         clock->advance(deadline * 0.75);
         ssize_t n;
         while ((n = ::recv(client.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
            got.append(chunk, static_cast<std::size_t>(n));
         }
         settle();
      }
      got += Agent::commandAnswerRead(client.get());
      // More than 8 s at 1.5 s a turn means that at least six turns were needed, so the answer
      // outlived several deadlines.
      EXPECT_GT(clock->now() - start, 4 * deadline);
      EXPECT_EQ(Agent::framedAnswerBytes(got), big.size());
   }

   // The time a callback takes is the agent's, not the client's.
   dir->agentCommandCallbackWithFormatIs(
       Ptr<RecordingCallback>(new RecordingCallback("slow", [&](std::uint32_t s, auto&) {
          // Three seconds pass inside the callback, one more than the deadline; counted against
          // the client, they would close the connection before the answer went out.
          clock->advance(3.0);
          Agent::commandSocketWrite(s, big);
       })));
   const Orv::Fd client(Agent::commandSocketConnect(socketPath));
   Agent::commandRequestWrite(client.get(), "slow", "x");
   LoopReader reader(loop, client.get());
   settle();
   ASSERT_TRUE(reader.done());
   EXPECT_EQ(reader.answer().size(), big.size());
}

TEST_F(CommandSocket, AnswersAreBoundedAndWaitForTheClient) {
   // Shared with the callback by reference: set it before each request to choose the length of the
   // next answer.
   std::size_t size = 0;
   dir->agentCommandCallbackWithFormatIs(
       Ptr<RecordingCallback>(new RecordingCallback("sized", [&](std::uint32_t s, auto&) {
          // Line by line, as the state dump writes.
          const std::string line(63, 'y');
          // Whole lines of 64 bytes, then a rest without a line end: a size of 129 is written as
          // 64, 64 and 1.
          for (std::size_t left = size; left > 0;) {
             const std::string portion = left >= 64 ? line + "\n" : line.substr(0, left);
             Agent::commandSocketWrite(s, portion);
             left -= portion.size();
          }
       })));
   {
      CommandSocketServer server(socketPath, dir, loop, {.answerBytesMax = 128});
      struct Case {
         std::size_t size;
         std::string answer;
      };
      const std::string line(63, 'y');
      // 127 and 128 bytes pass unchanged, the second just at the bound. With 129 the one byte over
      // is dropped and the notice follows; the kept part already ends in a line end, so none is
      // added before it.
      const std::vector<Case> cases = {
          {127, line + "\n" + line},
          {128, line + "\n" + line + "\n"},
          {129, line + "\n" + line + "\n" +
                    "Error: the answer is longer than 128 bytes; it ends here\n"},
          {200, line + "\n" + line + "\n" +
                    "Error: the answer is longer than 128 bytes; it ends here\n"},
      };
      for (const auto& c : cases) {
         SCOPED_TRACE(c.size);
         size = c.size;
         EXPECT_EQ(exchange(server, "sized x\n"), c.answer);
      }
   }

   // Far more than the socket holds: sent as the client takes it.
   size = std::size_t{4} << 20;
   CommandSocketServer server(socketPath, dir, loop);
   const Orv::Fd client(Agent::commandSocketConnect(socketPath));
   Agent::commandRequestWrite(client.get(), "sized", "x");
   // The client must read on the loop, or the server would wait for it with a full socket.
   LoopReader reader(loop, client.get());
   ASSERT_TRUE(loop.runUntil([&] { return reader.done(); }, 30.0));
   EXPECT_EQ(reader.answer().size(), size);
   // 4194304 bytes are a multiple of 64, so the answer has 65536 lines, each with its line end; a
   // lost or doubled line would change the count.
   EXPECT_EQ(std::count(reader.answer().begin(), reader.answer().end(), '\n'),
             static_cast<std::ptrdiff_t>(size / 64));
   EXPECT_EQ(server.connections(), 0u);
}

} // namespace
