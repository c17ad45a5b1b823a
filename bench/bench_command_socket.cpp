// A request's round trip through the agent command server, beside a C-style
// echo server that speaks the same framing and sends the same answer bytes,
// both in this process and run, asked in turn by the same client: the median
// of 2,000 round trips each. And `zelk-agent-runner cmd` as a whole process,
// beside a one-shot C client of the same socket that does the same checks,
// started in turn: the median of 200 runs each.
#include "Agent/CommandSocket.h"
#include "BenchSupport.h"
#include "Orv/Activity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class FixedAnswer : public Agent::AgentCommandCallbackWithFormat {
public:
   explicit FixedAnswer(std::string answer)
       : Agent::AgentCommandCallbackWithFormat("bench", "bench")
       , answer_(std::move(answer)) {}
   void handleCommand(std::uint32_t socket, const Velto::String&,
                      std::uint32_t) override {
      Agent::commandSocketWrite(socket, answer_);
   }

private:
   std::string answer_;
};

// A listening socket as the agent's: non-blocking, and the credentials of
// each client come with its request.
int listening(const std::string& path) {
   const sockaddr_un addr = Agent::commandSocketAddress(path);
   const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
   const int passCredentials = 1;
   ::unlink(path.c_str());
   if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &passCredentials,
                    sizeof passCredentials) != 0 ||
       ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
       ::listen(fd, SOMAXCONN) != 0) {
      return -1;
   }
   return fd;
}

// What a small server written in C does: accept, read the line with the
// client's credentials and check them, send the answer and, for a framed
// request, the end line it formats, in one write, close; epoll only for a
// client whose request is not there yet.
class EchoServer {
public:
   EchoServer(const std::string& path, std::string answer)
       : listener_(listening(path))
       , answer_(std::move(answer))
       , epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = listener_;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &ev);
      thread_ = std::thread([this] { run(); });
   }
   ~EchoServer() {
      stop_ = true;
      thread_.join();
      ::close(listener_);
      ::close(epoll_);
   }

private:
   void run() {
      epoll_event events[64];
      while (!stop_) {
         const int n = ::epoll_wait(epoll_, events, 64, 20);
         for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener_) {
               int c;
               while ((c = ::accept4(listener_, nullptr, nullptr,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                  serve(c, false);
               }
            } else {
               serve(fd, true);
            }
         }
      }
   }
   void serve(int c, bool watched) {
      char line[4096];
      iovec into{line, sizeof line};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr request{};
      request.msg_iov = &into;
      request.msg_iovlen = 1;
      request.msg_control = control;
      request.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(c, &request, MSG_DONTWAIT);
      if (n < 0 && errno == EAGAIN) {
         if (!watched) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = c;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c, &ev);
         }
         return;
      }
      const cmsghdr* cred = CMSG_FIRSTHDR(&request);
      ucred peer{};
      if (cred != nullptr && cred->cmsg_type == SCM_CREDENTIALS) {
         std::memcpy(&peer, CMSG_DATA(cred), sizeof peer);
      }
      const auto size = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
      if (cred != nullptr && (peer.uid == uid_ || peer.uid == 0) &&
          std::memchr(line, '\n', size) != nullptr) {
         constexpr std::string_view framed = "--framed ";
         char end[64];
         int endBytes = 0;
         if (size >= framed.size() &&
             std::memcmp(line, framed.data(), framed.size()) == 0) {
            endBytes = std::snprintf(end, sizeof end, "%sEnd of answer: %zu bytes\n",
                                     answer_.ends_with('\n') ? "" : "\n", answer_.size());
         }
         iovec parts[2] = {{answer_.data(), answer_.size()},
                           {end, static_cast<std::size_t>(endBytes)}};
         msghdr answer{};
         answer.msg_iov = parts;
         answer.msg_iovlen = 2;
         ::sendmsg(c, &answer, MSG_NOSIGNAL);
      }
      ::close(c);
   }

   int listener_;
   std::string answer_;
   int epoll_;
   uid_t uid_ = ::geteuid();
   std::atomic<bool> stop_{false};
   std::thread thread_;
};

// The agent's server on a loop of its own thread.
class AgentServer {
public:
   AgentServer(const std::string& path, const std::string& answer) {
      dir_->agentCommandCallbackWithFormatIs(
          Velto::Ptr<FixedAnswer>(new FixedAnswer(answer)));
      server_ = std::make_unique<Agent::CommandSocketServer>(path, dir_, loop_);
      thread_ = std::thread([this] {
         while (!stop_) {
            loop_.runOnce(0.02);
         }
      });
   }
   ~AgentServer() {
      stop_ = true;
      thread_.join();
   }

private:
   Orv::ActivityManager loop_;
   Velto::Ptr<Agent::AgentCommandRequestDirSm> dir_ =
       Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   std::unique_ptr<Agent::CommandSocketServer> server_;
   std::atomic<bool> stop_{false};
   std::thread thread_;
};

// One request and its whole answer, as a client that connects afresh.
double roundTrip(const sockaddr_un& addr, std::string_view request, std::string& stream) {
   const auto start = Bench::Clock::now();
   const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
   ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
   stream.clear();
   char chunk[65536];
   ssize_t n;
   while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
      stream.append(chunk, static_cast<std::size_t>(n));
   }
   ::close(fd);
   return Bench::seconds(start, Bench::Clock::now());
}

double median(std::vector<double> v) {
   std::sort(v.begin(), v.end());
   return v[v.size() / 2];
}

// Runs the measured path and its baseline in turn, `times` each, so that the
// machine's noise falls on both; reports both medians, in `unit`s of a
// second, and their ratio.
void sideBySide(benchmark::State& state, int times,
                const std::function<double()>& measured,
                const std::function<double()>& baseline, const char* measuredName,
                const char* baselineName, double unit) {
   double measuredP50 = 0, baselineP50 = 0;
   for (auto _ : state) {
      std::vector<double> a, b;
      for (int i = 0; i < times; ++i) {
         a.push_back(measured());
         b.push_back(baseline());
      }
      measuredP50 = median(a);
      baselineP50 = median(b);
      state.SetIterationTime(measuredP50);
   }
   state.counters[measuredName] = measuredP50 * unit;
   state.counters[baselineName] = baselineP50 * unit;
   state.counters["ratio"] = measuredP50 / baselineP50;
}

void BM_CommandRoundTrip(benchmark::State& state) {
   const std::string answer = [&] {
      std::string a;
      const auto bytes = static_cast<std::size_t>(state.range(0));
      for (std::size_t i = 0; a.size() < bytes; ++i) {
         a += "  entry " + std::to_string(i) + ": up, 42 objects\n";
      }
      a.resize(bytes - 1);
      return a + "\n";
   }();
   const std::string stream = answer + Agent::answerEndLine(answer.size(), '\n');
   const std::string request = "--framed bench x\n";
   Bench::ChunkDir dir("cmdsock");
   const std::string ours = dir.path + "/run/agent.sock";
   const std::string theirs = dir.path + "/echo.sock";
   AgentServer agent(ours, answer);
   EchoServer echo(theirs, answer);
   const sockaddr_un oursAddr = Agent::commandSocketAddress(ours);
   const sockaddr_un theirsAddr = Agent::commandSocketAddress(theirs);

   constexpr int requests = 2000;
   std::string got;
   for (int i = 0; i < 100; ++i) {
      roundTrip(oursAddr, request, got);
      roundTrip(theirsAddr, request, got);
   }
   if (got != stream) {
      state.SkipWithError("the echo server's answer differs");
      return;
   }
   roundTrip(oursAddr, request, got);
   if (got != stream) {
      state.SkipWithError("the agent's answer differs");
      return;
   }
   sideBySide(
       state, requests, [&] { return roundTrip(oursAddr, request, got); },
       [&] { return roundTrip(theirsAddr, request, got); }, "agent_p50_us", "echo_p50_us",
       1e6);
}
BENCHMARK(BM_CommandRoundTrip)
    ->Arg(64)
    ->Arg(4096)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Runs a program to its end with its output discarded; its wall time.
double processRun(const std::vector<std::string>& args, int& status) {
   std::vector<char*> argv;
   for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
   }
   argv.push_back(nullptr);
   const auto start = Bench::Clock::now();
   const pid_t pid = ::fork();
   if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
   }
   ::waitpid(pid, &status, 0);
   return Bench::seconds(start, Bench::Clock::now());
}

void BM_CommandProcess(benchmark::State& state) {
   std::string answer;
   for (std::size_t i = 0; answer.size() < 2048; ++i) {
      answer += "  entry " + std::to_string(i) + ": up, 42 objects\n";
   }
   Bench::ChunkDir dir("cmdproc");
   const std::string socket = dir.path + "/run/agent.sock";
   AgentServer agent(socket, answer);
   const std::vector<std::string> cmd = {ZELK_RUNNER_PATH, "cmd",   "--socket",
                                         socket,           "bench", "x"};
   const std::vector<std::string> plain = {ZELK_C_CLIENT_PATH, socket,
                                           "--framed bench x"};
   constexpr int runs = 200;
   int status = 0;
   for (const auto* program : {&cmd, &plain}) {
      processRun(*program, status);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
         state.SkipWithError("a client did not get its answer");
         return;
      }
   }
   sideBySide(
       state, runs, [&] { return processRun(cmd, status); },
       [&] { return processRun(plain, status); }, "cmd_p50_ms", "c_client_p50_ms", 1e3);
}
BENCHMARK(BM_CommandProcess)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
