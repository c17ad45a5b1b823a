// The agent command socket: framing, limits, file modes, peer checks and
// service on the event loop, over real Unix-domain sockets in a private
// directory.
#include "Agent/CommandSocket.h"
#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Orv/Fd.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A private directory per test under ZELK_TEST_TMP.
class CommandSocket : public ::testing::Test {
protected:
   void SetUp() override {
      const char* base = std::getenv("ZELK_TEST_TMP");
      fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
      // Socket paths are short; a deep build directory falls back to /tmp.
      if (root.string().size() > 60) {
         root = "/tmp";
      }
      fs::create_directories(root);
      std::string pattern = (root / "cmdsock-XXXXXX").string();
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
      tmp = pattern;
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
      int fd = Agent::commandSocketConnect(socketPath);
      EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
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
   std::string exchange(CommandSocketServer& server, const std::string& bytes,
                        bool endStream = true) {
      int fd = sendRaw(bytes, endStream);
      EXPECT_EQ(server.handleReadable(), 1u);
      serveAll(server);
      std::string answer = Agent::commandAnswerRead(fd);
      ::close(fd);
      return answer;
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
   };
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
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      dump->requests.clear();
      zelk->requests.clear();
      EXPECT_EQ(exchange(server, c.sent, c.endStream), "got '" + c.command + "'\n");
      ASSERT_EQ(c.reached->requests.size(), 1u);
      EXPECT_EQ(c.reached->requests[0].command, c.command);
      EXPECT_EQ(c.reached->requests[0].outputFormat, Agent::outputFormatText);
      EXPECT_EQ(dump->requests.size() + zelk->requests.size(), 1u);
   }
   EXPECT_EQ(exchange(server, "nope x\n"), "Unknown command type 'nope'\n");
}

TEST_F(CommandSocket, RejectedRequestsAreNotDispatched) {
   CommandSocketServer server(socketPath, dir, loop);
   const std::string longest(Agent::commandMaxBytes, 'a');
   const std::string tooLong = "Error: command longer than 4096 bytes\n";
   const std::string notUtf8 = "Error: command is not valid UTF-8\n";
   struct Case {
      const char* name;
      std::string sent;
      std::string answer; // empty: dispatched
   };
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
       {"multi-byte text is fine",
        "dumpState caf\xc3\xa9 \xe2\x82\xac \xf4\x8f\xbf\xbf\n", ""},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      dump->requests.clear();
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

TEST_F(CommandSocket, FileModesAndDirectoryChecks) {
   {
      CommandSocketServer server(socketPath, dir, loop);
      struct stat ds {
      }, ss{};
      ASSERT_EQ(::lstat(socketDir.c_str(), &ds), 0);
      ASSERT_EQ(::lstat(socketPath.c_str(), &ss), 0);
      EXPECT_EQ(ds.st_mode & 07777, 0700u);
      EXPECT_TRUE(S_ISSOCK(ss.st_mode));
      EXPECT_EQ(ss.st_mode & 07777, 0600u);
      EXPECT_EQ(ss.st_uid, ::geteuid());

      try {
         CommandSocketServer second(socketPath, dir, loop);
         ADD_FAILURE() << "a second server took a live socket";
      } catch (const Agent::CommandSocketError& e) {
         EXPECT_NE(std::string(e.what()).find("already serving"), std::string::npos)
             << e.what();
      }
      EXPECT_EQ(server.handleReadable(), 1u) << "the second one's probe";
      EXPECT_EQ(exchange(server, "dumpState a\n"), "got 'a'\n")
          << "the first one still serves";
   }
   EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath))) << "socket file left behind";

   // A socket file whose server died is replaced.
   {
      int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, socketPath.c_str());
      ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      ::close(stale);
      CommandSocketServer server(socketPath, dir, loop);
      EXPECT_EQ(exchange(server, "dumpState b\n"), "got 'b'\n");
   }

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
   refused((tmp / "link" / "agent.sock").string(), "is not a directory");
   { std::ofstream((socketDir / "plain").string()) << "x"; }
   refused((socketDir / "plain").string(), "exists and is not a socket");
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
   EXPECT_EQ(Agent::peerCredentialsCheck({1, me, 0}, me), std::nullopt);
   auto refusal = Agent::peerCredentialsCheck({1, me + 1, 0}, me);
   ASSERT_TRUE(refusal);
   EXPECT_EQ(*refusal, fmt::format("Error: permission denied: uid {} may not send agent "
                                   "commands, only uid {} may\n",
                                   me + 1, me));

   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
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
   Agent::PeerCredentials stranger{4242, ::geteuid() + 1, ::getegid() + 1};
   server.handleConnection(fds[0], stranger);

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
   if (child == 0) {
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
// writes to a client that went away, must not disturb the agent.
TEST_F(CommandSocket, ConnectionOwnership) {
   CommandSocketServer server(socketPath, dir, loop);
   int reused = -1;
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("closer", [&](std::uint32_t s, auto&) {
          Agent::commandSocketWrite(s, "bye\n");
          ::close(static_cast<int>(s));
          reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
       })));
   EXPECT_EQ(exchange(server, "closer x\n"), "bye\n");
   ASSERT_GE(reused, 0);
   EXPECT_NE(::fcntl(reused, F_GETFD), -1)
       << "the server closed a descriptor it did not own";
   ::close(reused);

   std::size_t written = 0;
   dir->agentCommandCallbackWithFormatIs(Ptr<RecordingCallback>(
       new RecordingCallback("chatty", [&](std::uint32_t s, auto&) {
          const std::string block(65536, 'x');
          for (int i = 0; i < 8; ++i) {
             // A plain write, as a handler's formatted print would do.
             ssize_t n = ::write(static_cast<int>(s), block.data(), block.size());
             if (n > 0) {
                written += static_cast<std::size_t>(n);
             }
          }
       })));
   int fds[2];
   ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
   const std::string request = "chatty x\n";
   ASSERT_EQ(::send(fds[1], request.data(), request.size(), 0),
             static_cast<ssize_t>(request.size()));
   ::close(fds[1]);
   server.handleConnection(fds[0], *Agent::peerCredentials(fds[0]));
   serveAll(server);
   // The callback wrote to memory; the gone client only loses the answer.
   EXPECT_EQ(written, 8u * 65536);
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
   for (auto [type, command] : std::vector<std::pair<const char*, const char*>>{
            {"", "x"}, {"dump State", "x"}, {"dumpState", "two\nlines"}}) {
      EXPECT_THROW(Agent::commandRequestLine(type, command), Agent::CommandSocketError)
          << type << " / " << command;
   }
   EXPECT_EQ(Agent::commandRequestLine("ZelkTunnel::", "show-eedb-outac "),
             "ZelkTunnel:: show-eedb-outac \n");
}

} // namespace
