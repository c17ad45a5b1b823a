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
#include <sys/mman.h>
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

// A memory file that takes answers one after another: a callback writes
// through a descriptor of its own (`lent`, so that it cannot close the one the
// server reads), the server reads through `keep`. Each answer starts where the
// one before ended, so a file taken again costs no system call to clear.
struct AnswerFile {
   AnswerFile() = default;
   AnswerFile(const AnswerFile&) = delete;
   AnswerFile& operator=(const AnswerFile&) = delete;
   ~AnswerFile() {
      lentRelease();
      if (map != nullptr) {
         ::munmap(map, mapBytes);
      }
   }
   void lentRelease() noexcept {
      if (lent >= 0) {
         Orv::fdPlainIs(lent, false);
         ::close(lent);
         lent = -1;
      }
   }
   // A descriptor that is not this file's any more (its callback closed it)
   // is left alone.
   void lentLost() noexcept {
      Orv::fdPlainIs(lent, false);
      lent = -1;
   }

   // The file's first bytes, read where they lie instead of copied out;
   // what lies beyond the mapping is read with pread.
   static constexpr std::size_t mapBytes = std::size_t{320} << 10;
   Orv::Fd keep;
   int lent = -1;
   dev_t dev = 0;
   ino_t ino = 0;
   char* map = nullptr;
   // What the file holds: where the next answer starts.
   std::size_t size = 0;
};
using AnswerFilePtr = std::unique_ptr<AnswerFile>;

} // namespace

// The files of answers that have been sent, for the next ones.
class CommandSocketServer::AnswerFiles {
public:
   // Null when no memory file can be made; errno says why.
   static AnswerFilePtr made() {
      auto file = std::make_unique<AnswerFile>();
      file->keep.reset(::memfd_create("agent-command-answer", MFD_CLOEXEC));
      if (file->keep.get() < 0) {
         return nullptr;
      }
      file->lent = ::fcntl(file->keep.get(), F_DUPFD_CLOEXEC, 0);
      struct stat st {};
      if (file->lent < 0 || ::fstat(file->keep.get(), &st) != 0) {
         return nullptr;
      }
      file->dev = st.st_dev;
      file->ino = st.st_ino;
      // Pages beyond the file's end are never read: only what fstat said
      // the file holds.
      void* map = ::mmap(nullptr, AnswerFile::mapBytes, PROT_READ, MAP_SHARED,
                         file->keep.get(), 0);
      file->map = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
      Orv::fdPlainIs(file->lent, true);
      return file;
   }
   AnswerFilePtr take() {
      if (free_.empty()) {
         return made();
      }
      AnswerFilePtr file = std::move(free_.back());
      free_.pop_back();
      if (file->size > filledMax) {
         if (::ftruncate(file->keep.get(), 0) != 0 ||
             ::lseek(file->keep.get(), 0, SEEK_SET) != 0) {
            return made();
         }
         file->size = 0;
      }
      return file;
   }
   void give(AnswerFilePtr file) {
      if (file->lent >= 0 && free_.size() < keptMax) {
         free_.push_back(std::move(file));
      }
   }

private:
   // What the kept files may hold between answers, and how many are kept.
   static constexpr std::size_t filledMax = std::size_t{256} << 10;
   static constexpr std::size_t keptMax = 4;
   std::vector<AnswerFilePtr> free_;
};

namespace {

// What a callback answered: the bytes it wrote, left in its memory file from
// `base` on and sent from there, then a line of the server's own. A failure
// before the callback ran is the line alone.
struct CollectedAnswer {
   CollectedAnswer() = default;
   CollectedAnswer(CollectedAnswer&&) = default;
   CollectedAnswer& operator=(CollectedAnswer&& other) noexcept {
      release();
      file = std::move(other.file);
      home = other.home;
      reusable = other.reusable;
      base = other.base;
      fileBytes = other.fileBytes;
      tail = std::move(other.tail);
      return *this;
   }
   ~CollectedAnswer() { release(); }
   void release() noexcept {
      if (file && home && reusable) {
         try {
            home->give(std::move(file));
         } catch (...) {
         }
      }
      file.reset();
   }
   std::size_t size() const noexcept { return fileBytes + tail.size(); }

   AnswerFilePtr file;
   // Where the file goes back to once the answer is sent; nowhere when null,
   // or when a late writer may still write to it.
   CommandSocketServer::AnswerFiles* home = nullptr;
   bool reusable = true;
   std::size_t base = 0;
   std::size_t fileBytes = 0;
   std::string tail;
};

// What the file holds now; SIZE_MAX when it cannot be told.
std::size_t fileSize(int fd) noexcept {
   struct stat st {};
   return ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))
                                : SIZE_MAX;
}

// Takes the size of what the callback wrote so far, the file holding
// `written` bytes; an answer beyond `answerBytesMax` is cut there and ends
// with an error line. False once cut.
bool answerSized(CollectedAnswer& answer, std::size_t written,
                 std::size_t answerBytesMax) {
   if (written == SIZE_MAX || written < answer.base) {
      answer.tail =
          fmt::format("Error: agent cannot read its answer: {}\n", errnoText(errno));
      return false;
   }
   const std::size_t size = written - answer.base;
   answer.fileBytes = std::min(size, answerBytesMax);
   if (size <= answerBytesMax) {
      return true;
   }
   socketTrace().trace(1, "cut an agent command answer of {} bytes to {}", size,
                       answerBytesMax);
   char last = '\n';
   if (answer.fileBytes > 0 &&
       ::pread(answer.file->keep.get(), &last, 1,
               static_cast<off_t>(answer.base + answer.fileBytes - 1)) != 1) {
      last = '\n';
   }
   answer.tail =
       fmt::format("{}Error: the answer is longer than {} bytes; it ends here\n",
                   last == '\n' ? "" : "\n", answerBytesMax);
   return false;
}

// With `files`, the answer's file comes from there and goes back after. With
// `deferLoop`, the callback may defer its answer; `deferred` then holds the
// request that brings the rest, and the answer's size is what was written
// within the call.
CollectedAnswer
answerCollected(AgentCommandRequestDirSm& dir, const CommandRequest& request,
                std::uint32_t outputFormat, std::size_t answerBytesMax,
                CommandSocketServer::AnswerFiles* files = nullptr,
                Orv::ActivityManager* deferLoop = nullptr,
                Velto::Ptr<AgentAsyncCommandRequestSm>* deferred = nullptr) {
   CollectedAnswer answer;
   // A memory file takes the whole answer at once: the callback never waits
   // for a client that reads slowly or not at all.
   answer.file = files ? files->take() : CommandSocketServer::AnswerFiles::made();
   if (!answer.file) {
      answer.tail =
          fmt::format("Error: agent cannot take the request: {}\n", errnoText(errno));
      return answer;
   }
   answer.home = files;
   answer.base = answer.file->size;
   AnswerFile& file = *answer.file;
   const int lent = file.lent;
   Velto::Ptr<AgentAsyncCommandRequestSm> taken;
   {
      std::optional<CommandAnswerDeferral> deferral;
      if (deferLoop) {
         deferral.emplace(lent, *deferLoop);
      }
      const auto result =
          dir.handleCommandRequest(request.commandType, request.command,
                                   static_cast<std::uint32_t>(lent), outputFormat);
      if (deferral && deferral->request()) {
         // A deferred request owns the descriptor and closes it when the
         // last of its holders lets go; a late writer may write to the file.
         file.lent = -1;
         answer.reusable = false;
         taken = deferral->request();
         // A failed callback's error line ends its answer.
         if (result != AgentCommandRequestDirSm::RequestResult::dispatched) {
            taken->abandonedIs();
            taken.reset();
         }
      }
   }
   // Should the callback have closed its descriptor, despite the contract,
   // the answer is still read, and a number the process reused meanwhile is
   // left alone.
   std::size_t written = SIZE_MAX;
   if (file.lent >= 0) {
      struct stat after {};
      if (::fstat(lent, &after) == 0 && after.st_dev == file.dev &&
          after.st_ino == file.ino) {
         written = static_cast<std::size_t>(std::max<off_t>(after.st_size, 0));
      } else {
         file.lentLost();
         answer.reusable = false;
      }
   }
   if (written == SIZE_MAX) {
      written = fileSize(file.keep.get());
   }
   file.size = written == SIZE_MAX ? answer.base : written;
   if (taken && !taken->answerDone() && deferred) {
      *deferred = std::move(taken);
   }
   answerSized(answer, written, answerBytesMax);
   return answer;
}

// Reads up to `want` bytes of the file at `at`; fewer at its end.
std::size_t answerRead(int file, char* into, std::size_t want, std::size_t at) {
   std::size_t got = 0;
   while (got < want) {
      const ssize_t n =
          ::pread(file, into + got, want - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n <= 0) {
         break;
      }
      got += static_cast<std::size_t>(n);
   }
   return got;
}

} // namespace

std::string commandAnswerCollect(AgentCommandRequestDirSm& dir,
                                 const CommandRequest& request,
                                 std::uint32_t outputFormat, std::size_t answerBytesMax) {
   const CollectedAnswer collected =
       answerCollected(dir, request, outputFormat, answerBytesMax);
   std::string answer(collected.fileBytes, '\0');
   if (collected.file) {
      answer.resize(answerRead(collected.file->keep.get(), answer.data(), answer.size(),
                               collected.base));
   }
   return answer + collected.tail;
}

// One accepted connection: it reads the request as it arrives, dispatches it
// once it is whole and sends the answer as the client takes it. Its reactor
// and timer go with it.
class CommandSocketServer::Connection {
public:
   Connection(CommandSocketServer& server, Orv::Fd fd, bool peerAdmitted)
       : server_(server)
       , fd_(std::move(fd))
       , peerAdmitted_(peerAdmitted)
       , deadline_(*server.loop_, [this] { handleDeadline(); }) {
      deadlineArm();
   }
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
   void requestDo();
   void answerIs(std::string line);
   void answerIs(CollectedAnswer answer);
   void handleAnswerGrew();
   void flush();
   enum class Portion { ready, waitForWriter, none };
   Portion portionNext();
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
   void close() noexcept { server_.connectionDel(fd_.get()); }
   void deadlineArm() {
      const std::chrono::duration<double> deadline = server_.limits_.deadline;
      deadline_.timeIs(server_.loop_->clock()->now() + deadline.count());
   }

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
   // The answer goes out from its memory file one portion at a time, so a
   // connection holds a portion, not the whole answer.
   CollectedAnswer answer_;
   // While set, the callback writes more of the answer on later turns.
   Velto::Ptr<AgentAsyncCommandRequestSm> deferred_;
   // What goes next: bytes of the file (from its mapping, or read into
   // `read_`), then bytes of the tail.
   std::string_view portionFile_;
   std::string_view portionTail_;
   std::string read_;
   std::size_t portionSent_ = 0;
   std::size_t sent_ = 0;
   char lastSent_ = '\n';
   // Declared after the descriptor: the loop stops watching before it closes.
   std::optional<Orv::FdReactor> reactor_;
   Orv::Timer deadline_;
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
               watch(true, false);
               return;
            }
            close();
            return;
         }
         if (n == 0) {
            requestEnded_ = true;
         } else {
            line_.append(chunk, static_cast<std::size_t>(n));
         }
      }
      requestDo();
   } catch (const std::exception& e) {
      socketTrace().trace(1, "agent command connection failed: {}", e.what());
      close();
   }
}

void CommandSocketServer::Connection::requestDo() {
   auto parsed = commandRequestParse(line_);
   framed_ = commandRequestFramed(line_);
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
   auto answer = answerCollected(*dir, request, request.outputFormat,
                                 server_.limits_.answerBytesMax,
                                 server_.answerFiles_.get(), server_.loop_, &deferred_);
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
   deadlineArm();
   const bool whole = answerSized(answer_, fileSize(answer_.file->keep.get()),
                                  server_.limits_.answerBytesMax);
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
   deadlineArm();
   // Whatever follows the request line is not read.
   watch(false, false);
   if (server_.afterRequest_) {
      server_.afterRequest_();
   }
   flush();
}

CommandSocketServer::Connection::Portion CommandSocketServer::Connection::portionNext() {
   constexpr std::size_t portionBytes = 64 * 1024;
   portionFile_ = {};
   portionTail_ = {};
   portionSent_ = 0;
   if (sent_ < answer_.fileBytes) {
      const std::size_t at = answer_.base + sent_;
      const std::size_t want = std::min(portionBytes, answer_.fileBytes - sent_);
      const AnswerFile& file = *answer_.file;
      if (file.map != nullptr && at + want <= AnswerFile::mapBytes) {
         portionFile_ = {file.map + at, want};
      } else {
         read_.resize(want);
         read_.resize(answerRead(file.keep.get(), read_.data(), want, at));
         portionFile_ = read_;
         if (read_.empty()) {
            // The file ended early: what there was is the answer.
            answer_.fileBytes = sent_;
         }
      }
   }
   const std::size_t through = sent_ + portionFile_.size();
   if (through < answer_.fileBytes) {
      return Portion::ready;
   }
   if (deferred_) {
      // All that is written goes; the rest comes with the writer's next part.
      return portionFile_.empty() ? Portion::waitForWriter : Portion::ready;
   }
   // The file's part ends in this portion: the server's own lines go with it,
   // so a short answer is one write to the client.
   if (framed_ && !ended_) {
      ended_ = true;
      const char last = !answer_.tail.empty()   ? answer_.tail.back()
                        : !portionFile_.empty() ? portionFile_.back()
                                                : lastSent_;
      answer_.tail += answerEndLine(answer_.size(), last);
   }
   const std::size_t tailSent = through - answer_.fileBytes;
   if (tailSent < answer_.tail.size()) {
      portionTail_ = std::string_view(answer_.tail).substr(tailSent);
   }
   return portionFile_.empty() && portionTail_.empty() ? Portion::none : Portion::ready;
}

void CommandSocketServer::Connection::flush() {
   for (;;) {
      if (portionSent_ == portionFile_.size() + portionTail_.size()) {
         const Portion next = portionNext();
         if (next == Portion::waitForWriter) {
            watch(false, false);
            return;
         }
         if (next == Portion::none) {
            break;
         }
      }
      iovec parts[2];
      int count = 0;
      if (portionSent_ < portionFile_.size()) {
         parts[count++] = {const_cast<char*>(portionFile_.data()) + portionSent_,
                           portionFile_.size() - portionSent_};
      }
      const std::size_t tailAt =
          portionSent_ > portionFile_.size() ? portionSent_ - portionFile_.size() : 0;
      if (tailAt < portionTail_.size()) {
         parts[count++] = {const_cast<char*>(portionTail_.data()) + tailAt,
                           portionTail_.size() - tailAt};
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
            watch(false, true);
            return;
         }
         // The client went away: the rest of its answer is its loss.
         break;
      }
      if (n > 0) {
         portionSent_ += static_cast<std::size_t>(n);
         sent_ += static_cast<std::size_t>(n);
         lastSent_ = portionSent_ <= portionFile_.size()
                         ? portionFile_[portionSent_ - 1]
                         : portionTail_[portionSent_ - portionFile_.size() - 1];
         // The deadline is for a client that takes nothing: one that reads
         // slowly still gets its whole answer.
         deadlineArm();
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
    , uid_(geteuid())
    , answerFiles_(std::make_unique<AnswerFiles>()) {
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
