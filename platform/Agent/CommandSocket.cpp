#include "Agent/CommandSocket.h"

#include "Orv/Fd.h"
#include "Orv/FdWrite.h"
#include "Orv/Trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace Agent {

namespace {

Orv::TraceHandle& socketTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("AgentCommandSocket");
   return handle;
}

std::string errnoText(int err) {
   return std::strerror(err);
}

// One try to hand a short line to a client, for a connection that is closed
// right after: a line on a fresh or drained socket fits in its buffer, and a
// client that does not take it loses nothing else.
void lineOffer(int connection, std::string_view line) noexcept {
   ssize_t n;
   do {
      n = ::send(connection, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
   } while (n < 0 && errno == EINTR);
}

constexpr std::size_t requestLineMaxBytes =
    requestOptionsMaxBytes + commandTypeMaxBytes + 1 + commandMaxBytes;

// The request without its leading options.
struct RequestOptions {
   std::uint32_t outputFormat = outputFormatText;
   bool framed = false;
   std::string_view rest;
};

// On failure, the error line to send. The option itself is not echoed: it is
// the client's text, of any length and any bytes.
std::variant<RequestOptions, std::string> requestOptionsParse(std::string_view line) {
   RequestOptions options{outputFormatText, false, line};
   while (options.rest.starts_with("--")) {
      const auto blank = options.rest.find(' ');
      const std::string_view option = options.rest.substr(0, blank);
      options.rest = blank == std::string_view::npos ? std::string_view{}
                                                     : options.rest.substr(blank + 1);
      if (option == framedOption) {
         options.framed = true;
         continue;
      }
      const auto format = option.starts_with(formatOption)
                              ? outputFormatNamed(option.substr(formatOption.size()))
                              : std::nullopt;
      if (!format) {
         return std::string(
             "Error: unknown request option; the known ones are --format=text, "
             "--format=json and --framed\n");
      }
      options.outputFormat = *format;
   }
   return options;
}

std::string tooLongError(std::string_view line) {
   while (line.starts_with("--")) {
      const auto blank = line.find(' ');
      line =
          blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
   }
   auto blank = line.find(' ');
   if (blank == std::string_view::npos || blank > commandTypeMaxBytes) {
      return fmt::format("Error: command type longer than {} bytes\n",
                         commandTypeMaxBytes);
   }
   return fmt::format("Error: command longer than {} bytes\n", commandMaxBytes);
}

} // namespace

bool utf8Valid(std::string_view text) noexcept {
   const auto* p = reinterpret_cast<const unsigned char*>(text.data());
   const auto* end = p + text.size();
   while (p < end) {
      const unsigned char c = *p;
      if (c < 0x80) {
         ++p;
         continue;
      }
      int more;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
         more = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
         more = 2;
         if (c == 0xE0) {
            lo = 0xA0; // overlong forms
         } else if (c == 0xED) {
            hi = 0x9F; // surrogates
         }
      } else if (c >= 0xF0 && c <= 0xF4) {
         more = 3;
         if (c == 0xF0) {
            lo = 0x90;
         } else if (c == 0xF4) {
            hi = 0x8F; // beyond U+10FFFF
         }
      } else {
         return false;
      }
      if (end - p <= more) {
         return false;
      }
      if (p[1] < lo || p[1] > hi) {
         return false;
      }
      for (int i = 2; i <= more; ++i) {
         if (p[i] < 0x80 || p[i] > 0xBF) {
            return false;
         }
      }
      p += more + 1;
   }
   return true;
}

std::variant<CommandRequest, std::string> commandRequestParse(std::string_view request) {
   auto options = requestOptionsParse(request);
   if (auto* error = std::get_if<std::string>(&options)) {
      return std::move(*error);
   }
   const auto [outputFormat, framed, line] = std::get<RequestOptions>(options);
   const auto blank = line.find(' ');
   const std::string_view type = line.substr(0, blank);
   const std::string_view command =
       blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
   if (type.empty()) {
      return std::string("Error: the request names no command type\n");
   }
   if (type.size() > commandTypeMaxBytes) {
      return fmt::format("Error: command type longer than {} bytes\n",
                         commandTypeMaxBytes);
   }
   if (command.size() > commandMaxBytes) {
      return fmt::format("Error: command longer than {} bytes\n", commandMaxBytes);
   }
   if (!utf8Valid(type)) {
      return std::string("Error: command type is not valid UTF-8\n");
   }
   if (!utf8Valid(command)) {
      return std::string("Error: command is not valid UTF-8\n");
   }
   return CommandRequest{std::string(type), std::string(command), outputFormat, framed};
}

bool commandRequestFramed(std::string_view line) noexcept {
   while (line.starts_with("--")) {
      const auto blank = line.find(' ');
      if (line.substr(0, blank) == framedOption) {
         return true;
      }
      line =
          blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
   }
   return false;
}

namespace {

// What a callback answered: the bytes it wrote, kept in its buffer and sent
// from there, then a line of the server's own. A failure before the callback
// ran is the line alone.
struct CollectedAnswer {
   std::size_t size() const noexcept { return bytes + tail.size(); }

   std::shared_ptr<Orv::FdBuffer> buffer;
   // What of the buffer is the answer, counted from its start.
   std::size_t bytes = 0;
   std::string tail;
};

// Takes the size of what the callback wrote so far; an answer beyond
// `answerBytesMax` is cut there and ends with an error line. False once cut.
bool answerSized(CollectedAnswer& answer, std::size_t answerBytesMax) {
   const Orv::FdBuffer& buffer = *answer.buffer;
   answer.bytes = buffer.kept();
   if (buffer.written() <= answerBytesMax) {
      return true;
   }
   socketTrace().trace(1, "cut an agent command answer of {} bytes to {}",
                       buffer.written(), answerBytesMax);
   answer.tail =
       fmt::format("{}Error: the answer is longer than {} bytes; it ends here\n",
                   buffer.lastKept() == '\n' ? "" : "\n", answerBytesMax);
   return false;
}

// With `deferLoop`, the callback may defer its answer; `deferred` then holds
// the request that brings the rest, and the answer's size is what was written
// within the call.
CollectedAnswer
answerCollected(AgentCommandRequestDirSm& dir, const CommandRequest& request,
                std::uint32_t outputFormat, std::size_t answerBytesMax,
                Orv::ActivityManager* deferLoop = nullptr,
                Velto::Ptr<AgentAsyncCommandRequestSm>* deferred = nullptr) {
   CollectedAnswer answer;
   // The buffer takes the whole answer at once: the callback never waits for
   // a client that reads slowly or not at all.
   answer.buffer = std::make_shared<Orv::FdBuffer>(answerBytesMax);
   const auto socket = static_cast<std::uint32_t>(answer.buffer->fd());
   Velto::Ptr<AgentAsyncCommandRequestSm> taken;
   {
      std::optional<CommandAnswerDeferral> deferral;
      if (deferLoop) {
         deferral.emplace(answer.buffer, *deferLoop);
      }
      const auto result = dir.handleCommandRequest(request.commandType, request.command,
                                                   socket, outputFormat);
      if (deferral && deferral->request()) {
         taken = deferral->request();
         // A failed callback's error line ends its answer.
         if (result != AgentCommandRequestDirSm::RequestResult::dispatched) {
            taken->abandonedIs();
            taken.reset();
         }
      }
   }
   if (taken && !taken->answerDone() && deferred) {
      *deferred = std::move(taken);
   }
   answerSized(answer, answerBytesMax);
   return answer;
}

} // namespace

std::string commandAnswerCollect(AgentCommandRequestDirSm& dir,
                                 const CommandRequest& request,
                                 std::uint32_t outputFormat, std::size_t answerBytesMax) {
   CollectedAnswer collected =
       answerCollected(dir, request, outputFormat, answerBytesMax);
   std::string answer = collected.buffer->bytes().substr(0, collected.bytes);
   return answer + collected.tail;
}

// One accepted connection: it reads the request as it arrives, dispatches it
// once it is whole and sends the answer as the client takes it. Its reactor
// and timer go with it; both exist only once it has had to wait.
class CommandSocketServer::Connection {
public:
   Connection(CommandSocketServer& server, Orv::Fd fd, bool peerAdmitted)
       : server_(server)
       , fd_(std::move(fd))
       , peerAdmitted_(peerAdmitted) {}
   // Reads what the client has sent already: most clients send their request
   // with the connection, and are answered without the loop ever watching
   // them. May close the connection.
   void start() { handleReadable(); }
   // The writer of a deferred answer stops: nobody takes the rest.
   ~Connection() {
      if (deferred_) {
         deferred_->abandonedIs();
      }
   }
   Connection(const Connection&) = delete;
   Connection& operator=(const Connection&) = delete;

private:
   // Each handler ends with whatever may close the connection, which
   // destroys it: nothing of it is touched after that.
   void handleReadable();
   void handleWritable() { flush(); }
   void handleDeadline();
   void requestDo(std::string_view line);
   void answerIs(std::string line);
   void answerIs(CollectedAnswer answer);
   void handleAnswerGrew();
   void flush();
   // The byte of the answer's stream at `at`, which has been sent or is kept.
   char streamByte(std::size_t at) const noexcept {
      return at < answer_.bytes ? answer_.buffer->bytes()[at - answer_.buffer->dropped()]
                                : answer_.tail[at - answer_.bytes];
   }
   // The loop watches the connection only while it waits for the client.
   void watch(bool readable, bool writable) {
      if (!reactor_) {
         if (!readable && !writable) {
            return;
         }
         reactor_.emplace(
             *server_.loop_, fd_.get(), [this] { handleReadable(); },
             [this] { handleWritable(); }, readable, writable);
         return;
      }
      if (reactor_->watchReadable() != readable) {
         reactor_->watchReadableIs(readable);
      }
      if (reactor_->watchWritable() != writable) {
         reactor_->watchWritableIs(writable);
      }
   }
   // Waits for the client (or the writer of a deferred answer) until the
   // deadline, which runs from the connection's start or its last progress.
   void waitFor(bool readable, bool writable) {
      watch(readable, writable);
      const double now = server_.loop_->clock()->now();
      if (deadlineRestarts_) {
         deadlineRestarts_ = false;
         deadlineFrom_ = now;
      }
      if (!deadline_) {
         deadline_.emplace(*server_.loop_, [this] { handleDeadline(); });
      }
      const std::chrono::duration<double> deadline = server_.limits_.deadline;
      const double at = deadlineFrom_ + deadline.count();
      if (!deadline_->pending() || deadline_->time() != at) {
         deadline_->timeIs(at);
      }
   }
   void close() noexcept { server_.connectionDel(fd_.get()); }

   CommandSocketServer& server_;
   Orv::Fd fd_;
   // Once the peer's credentials have been checked.
   bool peerAdmitted_;
   std::string line_;
   std::size_t searched_ = 0;
   // The client has shut its side down: the request ends there.
   bool requestEnded_ = false;
   bool answering_ = false;
   bool framed_ = false;
   // The end line is in the answer's tail.
   bool ended_ = false;
   // Within the turn that restarted it the deadline runs from the next wait,
   // so a connection answered at once never reads the clock.
   bool deadlineRestarts_ = true;
   double deadlineFrom_ = 0.0;
   CollectedAnswer answer_;
   // While set, the callback writes more of the answer on later turns.
   Velto::Ptr<AgentAsyncCommandRequestSm> deferred_;
   // Bytes of the answer's stream sent: the buffer's part, then the tail.
   std::size_t sent_ = 0;
   char lastSent_ = '\n';
   // Declared after the descriptor: the loop stops watching before it closes.
   std::optional<Orv::FdReactor> reactor_;
   std::optional<Orv::Timer> deadline_;
};

void CommandSocketServer::Connection::handleReadable() {
   try {
      for (;;) {
         const auto lineEnd = line_.find('\n', searched_);
         if (lineEnd != std::string::npos) {
            line_.resize(lineEnd);
            break;
         }
         searched_ = line_.size();
         if (line_.size() > requestLineMaxBytes) {
            socketTrace().traceText(2, "rejected an over-long agent command");
            framed_ = commandRequestFramed(line_);
            answerIs(tooLongError(line_));
            return;
         }
         if (requestEnded_) {
            break;
         }
         char chunk[4096];
         const std::size_t want =
             std::min(sizeof chunk, requestLineMaxBytes + 1 - line_.size());
         iovec into{chunk, want};
         alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
         msghdr message{};
         message.msg_iov = &into;
         message.msg_iovlen = 1;
         message.msg_control = control;
         message.msg_controllen = sizeof control;
         const ssize_t n =
             ::recvmsg(fd_.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
         if (!peerAdmitted_ && n >= 0) {
            std::optional<PeerCredentials> peer;
            const cmsghdr* c = CMSG_FIRSTHDR(&message);
            if (c != nullptr && c->cmsg_level == SOL_SOCKET &&
                c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
               ucred cred{};
               std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
               peer = PeerCredentials{cred.pid, cred.uid, cred.gid};
            } else {
               // Nothing came with the credentials of a sender: the
               // connection's own.
               peer = peerCredentials(fd_.get());
            }
            if (!peer || !server_.peerAdmitted(fd_.get(), *peer)) {
               close();
               return;
            }
            peerAdmitted_ = true;
         }
         if (n < 0) {
            if (errno == EINTR) {
               continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
               waitFor(true, false);
               return;
            }
            close();
            return;
         }
         if (n == 0) {
            requestEnded_ = true;
            continue;
         }
         const auto got = static_cast<std::size_t>(n);
         // A request that came whole in one read is taken where it lies.
         if (line_.empty()) {
            if (const void* end = std::memchr(chunk, '\n', got)) {
               requestDo(std::string_view(chunk, static_cast<const char*>(end)));
               return;
            }
         }
         line_.append(chunk, got);
      }
      requestDo(line_);
   } catch (const std::exception& e) {
      socketTrace().trace(1, "agent command connection failed: {}", e.what());
      close();
   }
}

void CommandSocketServer::Connection::requestDo(std::string_view line) {
   auto parsed = commandRequestParse(line);
   framed_ = commandRequestFramed(line);
   if (auto* error = std::get_if<std::string>(&parsed)) {
      std::string_view reason = *error;
      reason.remove_suffix(reason.ends_with('\n') ? 1 : 0);
      socketTrace().trace(2, "rejected an agent command: {}", reason);
      answerIs(std::move(*error));
      return;
   }
   // Held for the call: a callback may replace the directory's callbacks.
   const Velto::Ptr<AgentCommandRequestDirSm> dir = server_.dir_;
   const auto& request = std::get<CommandRequest>(parsed);
   auto answer =
       answerCollected(*dir, request, request.outputFormat,
                       server_.limits_.answerBytesMax, server_.loop_, &deferred_);
   if (deferred_) {
      if (!answer.tail.empty()) {
         // Cut already: nobody takes the rest.
         deferred_->abandonedIs();
         deferred_.reset();
      } else {
         deferred_->takerIs([this] { handleAnswerGrew(); });
      }
   }
   answerIs(std::move(answer));
}

void CommandSocketServer::Connection::handleAnswerGrew() {
   // The time the answer takes to be written is the agent's, not the
   // client's.
   deadlineRestarts_ = true;
   const bool whole = answerSized(answer_, server_.limits_.answerBytesMax);
   if (!whole || deferred_->answerDone()) {
      if (!whole) {
         deferred_->abandonedIs();
      } else {
         deferred_->takerIs(nullptr);
      }
      deferred_.reset();
   }
   flush();
}

void CommandSocketServer::Connection::answerIs(std::string line) {
   CollectedAnswer answer;
   answer.tail = std::move(line);
   answerIs(std::move(answer));
}

void CommandSocketServer::Connection::answerIs(CollectedAnswer answer) {
   answering_ = true;
   answer_ = std::move(answer);
   // The time the callback took is the agent's, not the client's.
   deadlineRestarts_ = true;
   // Whatever follows the request line is not read.
   watch(false, false);
   if (server_.afterRequest_) {
      server_.afterRequest_();
   }
   flush();
}

void CommandSocketServer::Connection::flush() {
   for (;;) {
      iovec parts[2];
      int count = 0;
      Orv::FdBuffer* buffer = answer_.buffer.get();
      if (sent_ < answer_.bytes) {
         parts[count++] = {const_cast<char*>(buffer->bytes().data()) +
                               (sent_ - buffer->dropped()),
                           answer_.bytes - sent_};
      } else if (deferred_) {
         // All that is written is gone; the rest comes with the writer's next
         // part.
         waitFor(false, false);
         return;
      }
      // The buffer's part ends in this write: the server's own lines go with
      // it, so a short answer is one write to the client.
      if (!deferred_) {
         if (framed_ && !ended_) {
            ended_ = true;
            // The buffer's last byte may be sent and dropped already.
            const char last = !answer_.tail.empty() ? answer_.tail.back()
                              : answer_.bytes == 0  ? '\n'
                              : answer_.bytes > buffer->dropped()
                                  ? streamByte(answer_.bytes - 1)
                                  : lastSent_;
            if (answer_.tail.empty()) {
               answer_.tail = answerEndLine(answer_.size(), last);
            } else {
               answer_.tail += answerEndLine(answer_.size(), last);
            }
         }
         const std::size_t tailAt = sent_ > answer_.bytes ? sent_ - answer_.bytes : 0;
         if (tailAt < answer_.tail.size()) {
            parts[count++] = {answer_.tail.data() + tailAt, answer_.tail.size() - tailAt};
         }
      }
      if (count == 0) {
         break;
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitFor(false, true);
            return;
         }
         // The client went away: the rest of its answer is its loss.
         break;
      }
      if (n > 0) {
         sent_ += static_cast<std::size_t>(n);
         lastSent_ = streamByte(sent_ - 1);
         // What the client took is not kept: a long answer's buffer holds
         // only what waits for the client.
         if (buffer && std::min(sent_, answer_.bytes) == buffer->kept()) {
            buffer->dropAll();
         }
         // The deadline is for a client that takes nothing: one that reads
         // slowly still gets its whole answer.
         deadlineRestarts_ = true;
      }
   }
   close();
}

void CommandSocketServer::Connection::handleDeadline() {
   const auto ms = server_.limits_.deadline.count();
   if (answering_) {
      socketTrace().trace(2,
                          "closed an agent command connection that took {} of {} "
                          "answer bytes within {} ms",
                          sent_, answer_.size(), ms);
      const bool midLine = lastSent_ != '\n';
      lineOffer(fd_.get(), fmt::format("{}Error: the answer was not taken within {} ms\n",
                                       midLine ? "\n" : "", ms));
   } else {
      socketTrace().trace(2,
                          "closed an agent command connection without a whole "
                          "request within {} ms",
                          ms);
      lineOffer(fd_.get(), fmt::format("Error: no complete request within {} ms\n", ms));
   }
   close();
}

sockaddr_un commandSocketPathCheck(const std::string& path) {
   const sockaddr_un addr = commandSocketAddress(path);
   const std::string dirPath = std::filesystem::path(path).parent_path().string();
   if (dirPath.empty()) {
      throw CommandSocketError(fmt::format(
          "agent command socket path '{}' must name the directory it is created in",
          path));
   }
   if (::mkdir(dirPath.c_str(), 0700) == 0) {
      // The umask may have taken bits away; the owner needs all three.
      ::chmod(dirPath.c_str(), 0700);
   } else if (errno != EEXIST) {
      throw CommandSocketError(
          fmt::format("cannot create agent command socket directory '{}': {}", dirPath,
                      errnoText(errno)));
   }
   commandSocketDirectoryCheck(dirPath, ::geteuid());
   struct stat ps {};
   if (::lstat(path.c_str(), &ps) == 0 && !S_ISSOCK(ps.st_mode)) {
      throw CommandSocketError(fmt::format("'{}' exists and is not a socket", path));
   }
   return addr;
}

CommandSocketServer::CommandSocketServer(std::string path,
                                         Velto::Ptr<AgentCommandRequestDirSm> dir,
                                         Orv::ActivityManager& loop,
                                         CommandSocketLimits limits)
    : path_(std::move(path))
    , dir_(std::move(dir))
    , loop_(&loop)
    , limits_(limits)
    , uid_(geteuid()) {
   if (!dir_) {
      throw CommandSocketError("agent command socket needs a command request directory");
   }
   const sockaddr_un addr = commandSocketPathCheck(path_);

   struct stat ps {};
   if (::lstat(path_.c_str(), &ps) == 0) {
      // A socket left by an agent that ended is replaced; one that still
      // answers belongs to a running agent.
      const Orv::Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (probe.get() >= 0 &&
          ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
              0) {
         throw CommandSocketError(
             fmt::format("another agent is already serving commands on '{}'", path_));
      }
      ::unlink(path_.c_str());
   }

   fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
   if (fd_.get() < 0) {
      throw CommandSocketError(
          fmt::format("cannot create agent command socket: {}", errnoText(errno)));
   }
   // Linux gives the socket file the mode of the socket's inode, so it is
   // 0600 from the moment it exists; the chmod below covers other kernels.
   ::fchmod(fd_.get(), 0600);
   // Each connection learns its peer's credentials with the request itself.
   const int passCredentials = 1;
   if (::setsockopt(fd_.get(), SOL_SOCKET, SO_PASSCRED, &passCredentials,
                    sizeof passCredentials) != 0) {
      throw CommandSocketError(
          fmt::format("cannot ask for the credentials of agent command clients: {}",
                      errnoText(errno)));
   }
   if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      throw CommandSocketError(fmt::format("cannot bind agent command socket '{}': {}",
                                           path_, errnoText(errno)));
   }
   // The backlog only holds clients until the loop accepts them; the bound
   // on connections is the server's own.
   if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd_.get(), SOMAXCONN) != 0) {
      const int err = errno;
      ::unlink(path_.c_str());
      throw CommandSocketError(fmt::format(
          "cannot listen on agent command socket '{}': {}", path_, errnoText(err)));
   }
   struct stat ss {};
   if (::stat(path_.c_str(), &ss) == 0) {
      socketDev_ = ss.st_dev;
      socketIno_ = ss.st_ino;
   }
   try {
      listener_ = std::make_unique<Orv::FdReactor>(*loop_, fd_.get(),
                                                   [this] { handleReadable(); });
   } catch (const std::exception& e) {
      ::unlink(path_.c_str());
      throw CommandSocketError(
          fmt::format("cannot serve agent command socket '{}' on the event loop: {}",
                      path_, e.what()));
   }
}

CommandSocketServer::~CommandSocketServer() {
   connections_.clear();
   listener_.reset();
   // Closed before the file goes: from here on a client finds no listener,
   // then no file.
   fd_.reset();
   // Only our own socket file is removed, never one a successor bound since.
   struct stat ss {};
   if (::lstat(path_.c_str(), &ss) == 0 && ss.st_dev == socketDev_ &&
       ss.st_ino == socketIno_) {
      ::unlink(path_.c_str());
   }
}

void CommandSocketServer::afterRequestIs(std::function<void()> afterRequest) {
   afterRequest_ = std::move(afterRequest);
}

std::size_t CommandSocketServer::handleReadable() {
   std::size_t accepted = 0;
   for (;;) {
      if (connections_.size() >= limits_.connectionsMax) {
         // The rest wait in the backlog, each with its own timeout, until a
         // connection ends; idle ones end at their deadline.
         if (listener_ && listener_->watchReadable()) {
            listener_->watchReadableIs(false);
         }
         return accepted;
      }
      Orv::Fd connection(
          ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (connection.get() < 0) {
         if (errno == EINTR || errno == ECONNABORTED) {
            continue;
         }
         if (errno != EAGAIN && errno != EWOULDBLOCK) {
            socketTrace().trace(1, "accept on agent command socket failed: {}",
                                errnoText(errno));
         }
         return accepted;
      }
      // The kernel hands the sender's credentials over with each part of
      // the request (SO_PASSCRED, which the connection has from the
      // listener), and the connection checks them before it takes any.
      connectionIs(connection.release(), nullptr, true);
      ++accepted;
   }
}

void CommandSocketServer::handleConnection(int connection, const PeerCredentials& peer) {
   connectionIs(connection, &peer, false);
}

bool CommandSocketServer::peerAdmitted(int connection, const PeerCredentials& peer) {
   if (auto refusal = peerCredentialsCheck(peer, uid_)) {
      socketTrace().trace(1, "refused agent command connection from uid {} (pid {})",
                          peer.uid, peer.pid);
      lineOffer(connection, *refusal);
      return false;
   }
   return true;
}

void CommandSocketServer::connectionIs(int connection, const PeerCredentials* peer,
                                       bool nonBlocking) {
   Orv::Fd owned(connection);
   if (peer && !peerAdmitted(connection, *peer)) {
      return;
   }
   // Only a connection handed over from elsewhere can come beyond the bound:
   // the listener stops accepting there.
   if (connections_.size() >= limits_.connectionsMax) {
      socketTrace().trace(1, "refused an agent command connection: {} are open",
                          connections_.size());
      lineOffer(connection,
                fmt::format("Error: the agent serves {} command connections already; "
                            "try again later\n",
                            connections_.size()));
      return;
   }
   const int flags = nonBlocking ? O_NONBLOCK : ::fcntl(connection, F_GETFL);
   if (flags < 0 || ((flags & O_NONBLOCK) == 0 &&
                     ::fcntl(connection, F_SETFL, flags | O_NONBLOCK) != 0)) {
      socketTrace().trace(1, "agent command connection failed: {}", errnoText(errno));
      return;
   }
   Connection* started = nullptr;
   try {
      auto [it, added] = connections_.emplace(
          connection,
          std::make_unique<Connection>(*this, std::move(owned), peer != nullptr));
      started = it->second.get();
   } catch (const std::exception& e) {
      socketTrace().trace(1, "agent command connection failed: {}", e.what());
   }
   if (started) {
      started->start();
   }
}

void CommandSocketServer::connectionDel(int connection) noexcept {
   connections_.erase(connection);
   if (listener_ && !listener_->watchReadable() &&
       connections_.size() < limits_.connectionsMax) {
      try {
         listener_->watchReadableIs(true);
      } catch (const std::exception& e) {
         socketTrace().trace(1, "agent command socket stopped accepting: {}", e.what());
      }
   }
}

int commandSocketConnect(const std::string& path) {
   const sockaddr_un addr = commandSocketAddress(path);
   Orv::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
   if (fd.get() < 0) {
      throw CommandSocketError(
          fmt::format("cannot create a socket: {}", errnoText(errno)));
   }
   int rc;
   do {
      rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
   } while (rc != 0 && errno == EINTR);
   if (rc != 0) {
      throw CommandSocketError(fmt::format(
          "cannot connect to agent command socket '{}': {}", path, errnoText(errno)));
   }
   return fd.release();
}

void commandRequestWrite(int fd, std::string_view commandType, std::string_view command,
                         std::uint32_t outputFormat) {
   const std::string line = commandRequestLine(commandType, command, outputFormat);
   std::string_view rest = line;
   while (!rest.empty()) {
      const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         // The server answered before taking the whole request (a refusal or
         // an over-long command); its answer is still there to read.
         if (errno == EPIPE || errno == ECONNRESET) {
            return;
         }
         throw CommandSocketError(
             fmt::format("cannot send the agent command: {}", errnoText(errno)));
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
   }
   ::shutdown(fd, SHUT_WR);
}

std::string commandAnswerRead(int fd) {
   std::string answer;
   char chunk[8192];
   for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
         answer.append(chunk, static_cast<std::size_t>(n));
         continue;
      }
      if (n == 0) {
         return answer;
      }
      if (errno == EINTR) {
         continue;
      }
      // A server that closes with part of the request unread resets the
      // connection after its answer.
      if (errno == ECONNRESET) {
         return answer;
      }
      throw CommandSocketError(
          fmt::format("cannot read the agent's answer: {}", errnoText(errno)));
   }
}

std::string commandSend(const std::string& path, std::string_view commandType,
                        std::string_view command, std::uint32_t outputFormat) {
   // A command that cannot be framed is refused before anything connects.
   commandRequestLine(commandType, command, outputFormat);
   const Orv::Fd connection(commandSocketConnect(path));
   commandRequestWrite(connection.get(), commandType, command, outputFormat);
   return commandAnswerRead(connection.get());
}

} // namespace Agent
