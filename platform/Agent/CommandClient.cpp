/*
 * Sends one agent command over a Unix stream socket and returns its answer, or throws when it
 * can't show that the answer is whole. The request is built and the socket's directory checked
 * before connecting, and the listening process's uid is checked before a byte is sent. The answer
 * is then read until the stream ends, and its last line, which carries a byte count, decides
 * whether it is complete. The request builder, end line, address and credential helpers hold no
 * state and are used by the server side as well, so both ends must keep to the same format and
 * rules.
 */
#include "Agent/CommandClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Agent {

namespace {

// Both the writer, answerEndLine, and the reader, framedAnswerBytes, build on these two strings; a
// change on one end alone makes each framed answer look cut.
constexpr std::string_view endLinePrefix = "End of answer: ";
constexpr std::string_view endLineSuffix = " bytes";

std::string errnoText(int err) {
   return std::strerror(err);
}

// Closes what it holds; the platform's own owner is not part of a client.
struct Socket {
   explicit Socket(int owned) noexcept
       : fd(owned) {}
   int fd;
   // A copy would close the same descriptor a second time, by then perhaps reused for something
   // else.
   Socket(const Socket&) = delete;
   Socket& operator=(const Socket&) = delete;
   ~Socket() {
      if (fd >= 0) {
         ::close(fd);
      }
   }
};

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; false once the deadline passed.
bool waitFor(int fd, short events, Clock::time_point deadline) {
   for (;;) {
      // Worked out anew each round, so a signal does not restart the full wait. Rounding up
      // matters at the end: with 0.4 ms left, poll gets 1 ms, where truncation would give 0 and
      // report the deadline as passed too early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
         return false;
      }
      pollfd p{fd, events, 0};
      const int ready =
          ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      // An error or hang-up on the descriptor also counts as ready; the caller's next send or recv
      // then reports it.
      if (ready > 0) {
         return true;
      }
      if (ready < 0 && errno != EINTR) {
         throw CommandSocketError(fmt::format("poll: {}", errnoText(errno)));
      }
   }
}

// The end of the stream's last line, with its control bytes shown, to name
// what a cut answer ended with.
std::string lastLineShown(std::string_view stream) {
   // Without this, a stream such as "a\nb\n" would show an empty last line instead of "b".
   if (stream.ends_with('\n')) {
      stream.remove_suffix(1);
   }
   const auto start = stream.rfind('\n');
   std::string_view line =
       start == std::string_view::npos ? stream : stream.substr(start + 1);
   constexpr std::size_t shownMax = 80;
   const bool shortened = line.size() > shownMax;
   if (shortened) {
      // The end of the line is kept, as that is where the stream stopped: of 100 bytes the first
      // 20 go and "..." stands for them. The limit counts raw bytes, so escapes can make the shown
      // text longer.
      line.remove_prefix(line.size() - shownMax);
   }
   std::string shown = shortened ? "..." : "";
   for (const char c : line) {
      // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes; as
      // unsigned they go through unchanged, which leaves UTF-8 text readable.
      const auto u = static_cast<unsigned char>(c);
      shown += u < 0x20 || u == 0x7f ? fmt::format("\\x{:02x}", u) : std::string(1, c);
   }
   return shown;
}

[[noreturn]] void incomplete(const std::string& socketPath, std::string_view stream,
                             std::string_view why) {
   throw CommandIncomplete(
       stream.empty()
           ? fmt::format("no whole answer from {}: {}, with nothing read", socketPath,
                         why)
           : fmt::format("no whole answer from {}: {}, after {} bytes ending with "
                         "\"{}\"",
                         socketPath, why, stream.size(), lastLineShown(stream)));
}

} // namespace

// The match is exact and case-sensitive. The server's option parser turns an empty result into an
// error line for the client.
std::optional<std::uint32_t> outputFormatNamed(std::string_view name) noexcept {
   if (name == "text") {
      return outputFormatText;
   }
   if (name == "json") {
      return outputFormatStructured;
   }
   return std::nullopt;
}

// Builds options, type, one blank, command and a line end, in the order in which the server's
// parser takes them off. An empty command still gets the blank, and is parsed back as empty. The
// checks below refuse what the parser would split differently.
std::string commandRequestLine(std::string_view commandType, std::string_view command,
                               std::uint32_t outputFormat, bool framed) {
   if (commandType.empty()) {
      throw CommandSocketError("an agent command needs a command type");
   }
   // The first blank after the options ends the type, so one inside it would push the rest of the
   // type into the command.
   if (commandType.find_first_of(" \n") != std::string_view::npos) {
      throw CommandSocketError("a command type cannot contain a blank or a line break");
   }
   // The parser takes leading words that start with "--" as options, so such a type would never be
   // read as one.
   if (commandType.starts_with("--")) {
      throw CommandSocketError("a command type cannot start with \"--\"");
   }
   if (command.find('\n') != std::string_view::npos) {
      throw CommandSocketError("an agent command cannot contain a line break");
   }
   std::string line;
   line.reserve(requestOptionsMaxBytes + commandType.size() + command.size() + 2);
   // Text is what the parser assumes when no format option is given, so it adds nothing to the
   // line.
   if (outputFormat == outputFormatStructured) {
      line.append(formatOption).append("json ");
   } else if (outputFormat != outputFormatText) {
      throw CommandSocketError(
          fmt::format("no request names output format {}", outputFormat));
   }
   if (framed) {
      line.append(framedOption).append(" ");
   }
   line.append(commandType).append(" ").append(command).append("\n");
   return line;
}

// Makes the end line start on a line of its own without counting the line end added for that:
// "abc" is followed by "\nEnd of answer: 3 bytes\n", while "abc\n" is followed by "End of answer:
// 4 bytes\n" directly.
std::string answerEndLine(std::size_t answerBytes, char last) {
   return fmt::format("{}{}{}{}\n", answerBytes > 0 && last != '\n' ? "\n" : "",
                      endLinePrefix, answerBytes, endLineSuffix);
}

// Reads only the last line, so an answer may itself contain text that looks like an end line. The
// count must also agree with where that line starts, which tells a real end line from a stream
// that was cut after similar text.
std::optional<std::size_t> framedAnswerBytes(std::string_view stream) noexcept {
   if (!stream.ends_with('\n')) {
      return std::nullopt;
   }
   const std::string_view body = stream.substr(0, stream.size() - 1);
   const auto lineEnd = body.rfind('\n');
   const std::size_t before = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
   std::string_view line = body.substr(before);
   if (!line.starts_with(endLinePrefix) || !line.ends_with(endLineSuffix)) {
      return std::nullopt;
   }
   line.remove_prefix(endLinePrefix.size());
   line.remove_suffix(endLineSuffix.size());
   std::size_t bytes = 0;
   // The digits must fill the whole field: "12x" stops early, and a number too large for size_t
   // sets the error code.
   const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), bytes);
   if (ec != std::errc{} || end != line.data() + line.size() || line.empty()) {
      return std::nullopt;
   }
   // The count is the answer's: right before the end line, or before the
   // line end that was added to an answer without one.
   if (bytes == before) {
      return bytes;
   }
   // For "abc\nEnd of answer: 3 bytes\n" the end line starts at 4, one past the count, and byte 3
   // is the added line end. If the answer's own last byte were a line end, answerEndLine would
   // have added none, so that mismatch is refused.
   if (bytes > 0 && bytes + 1 == before && stream[bytes] == '\n' &&
       stream[bytes - 1] != '\n') {
      return bytes;
   }
   return std::nullopt;
}

sockaddr_un commandSocketAddress(const std::string& path) {
   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   // The path must leave room for a terminating zero, which the zeroed structure already supplies.
   if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
      throw CommandSocketError(
          fmt::format("agent command socket path '{}' must have 1 to {} bytes", path,
                      sizeof(addr.sun_path) - 1));
   }
   std::memcpy(addr.sun_path, path.data(), path.size());
   return addr;
}

std::string commandSocketDirectory(const std::string& path) {
   const auto slash = path.rfind('/');
   if (slash == std::string::npos) {
      throw CommandSocketError(fmt::format(
          "agent command socket path '{}' must name the directory it is created in",
          path));
   }
   // "/run/x/s" gives "/run/x"; "/s" gives "/", where the plain substring would be empty.
   return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void commandSocketDirectoryCheck(const std::string& dir, uid_t uid) {
   struct stat ds {};
   // lstat does not follow a symbolic link in the last component, so a link to a directory fails
   // the next test.
   if (::lstat(dir.c_str(), &ds) != 0) {
      throw CommandSocketError(
          fmt::format("cannot inspect agent command socket directory '{}': {}", dir,
                      errnoText(errno)));
   }
   if (!S_ISDIR(ds.st_mode)) {
      throw CommandSocketError(
          fmt::format("agent command socket directory '{}' is not a directory", dir));
   }
   if (ds.st_uid != uid) {
      throw CommandSocketError(fmt::format(
          "agent command socket directory '{}' is owned by uid {}, not by uid {}", dir,
          ds.st_uid, uid));
   }
   if ((ds.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      throw CommandSocketError(fmt::format("agent command socket directory '{}' is "
                                           "writable by group or others (mode {:04o})",
                                           dir, ds.st_mode & 07777));
   }
}

// For a client, these are the credentials the kernel recorded when the server began to listen, not
// something the server sends.
std::optional<PeerCredentials> peerCredentials(int fd) {
   ucred cred{};
   socklen_t len = sizeof cred;
   if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
      return std::nullopt;
   }
   return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

// An empty result admits the peer; otherwise the text is a finished line to send. Root gets no
// exception here, unlike in serverCredentialsCheck.
std::optional<std::string> peerCredentialsCheck(const PeerCredentials& peer,
                                                uid_t serverUid) {
   if (peer.uid == serverUid) {
      return std::nullopt;
   }
   return fmt::format(
       "Error: permission denied: uid {} may not send agent commands, only uid {} may\n",
       peer.uid, serverUid);
}

std::optional<std::string> serverCredentialsCheck(const PeerCredentials& server,
                                                  uid_t clientUid) {
   if (server.uid == clientUid || server.uid == 0) {
      return std::nullopt;
   }
   return fmt::format("the server runs as uid {} (process {}), neither as uid {} nor "
                      "as root",
                      server.uid, server.pid, clientUid);
}

CommandAnswer::Kind commandAnswerKind(std::string_view text) noexcept {
   if (text.starts_with(unknownCommandTypeAnswer)) {
      return CommandAnswer::Kind::unknownCommandType;
   }
   // The next byte is checked too, so that a longer word beginning with the same text is not taken
   // for this answer.
   if (text.starts_with(unknownCommandAnswer) &&
       text.size() > unknownCommandAnswer.size() &&
       (text[unknownCommandAnswer.size()] == ' ' ||
        text[unknownCommandAnswer.size()] == ':')) {
      return CommandAnswer::Kind::unknownCommand;
   }
   // A transport error is the whole answer; a callback that failed has its
   // error line after whatever it had written.
   std::string_view last = text;
   if (last.ends_with('\n')) {
      last.remove_suffix(1);
   }
   const auto lineStart = last.rfind('\n');
   last = lineStart == std::string_view::npos ? last : last.substr(lineStart + 1);
   return text.starts_with(errorAnswer) || last.starts_with(errorAnswer)
              ? CommandAnswer::Kind::error
              : CommandAnswer::Kind::answer;
}

CommandAnswer commandAsk(const std::string& socketPath, std::string_view commandType,
                         std::string_view command, std::chrono::milliseconds timeout,
                         std::uint32_t outputFormat) {
   // One deadline covers sending and reading together: time spent on the request is not available
   // for the answer. It is consulted when a call would block.
   const auto deadline = Clock::now() + timeout;
   // A command that cannot be framed is refused before anything connects.
   const std::string request =
       commandRequestLine(commandType, command, outputFormat, /*framed=*/true);
   const sockaddr_un addr = commandSocketAddress(socketPath);
   const uid_t me = ::geteuid();
   // Whoever may write the directory may put a server of their own there,
   // which would read the command and forge its answer.
   try {
      commandSocketDirectoryCheck(commandSocketDirectory(socketPath), me);
   } catch (const CommandSocketError& e) {
      throw CommandSocketError(fmt::format("{}: the command is not sent", e.what()));
   }

   Socket fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
   if (fd.fd < 0) {
      throw CommandSocketError(
          fmt::format("cannot create a socket: {}", errnoText(errno)));
   }
   // A local connect waits only while the server's backlog is full, and then
   // no longer than the send timeout allows.
   timeval tv{};
   // 2500 ms becomes 2 s and 500000 µs.
   tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
   tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
   ::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
   int rc;
   do {
      rc = ::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
   } while (rc != 0 && errno == EINTR && Clock::now() < deadline);
   if (rc != 0) {
      // A Unix socket's connect gives EAGAIN when the send timeout runs out on a full backlog.
      // Other errors, such as a missing file or no listener, are reported as a failed connect.
      if (errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT) {
         incomplete(socketPath, {},
                    fmt::format("its backlog stayed full for {} ms", timeout.count()));
      }
      throw CommandSocketError(
          fmt::format("cannot connect to agent command socket '{}': {}", socketPath,
                      errnoText(errno)));
   }
   // The directory check concerns only the path; this asks about the process at the other end, and
   // must come before the first send.
   const auto server = peerCredentials(fd.fd);
   if (!server) {
      throw CommandSocketError(fmt::format(
          "cannot learn who serves agent commands on '{}': {}; the command is not sent",
          socketPath, errnoText(errno)));
   }
   if (auto why = serverCredentialsCheck(*server, me)) {
      throw CommandSocketError(fmt::format(
          "agent command socket '{}': {}; the command is not sent", socketPath, *why));
   }
   ::fcntl(fd.fd, F_SETFL, ::fcntl(fd.fd, F_GETFL) | O_NONBLOCK);

   // The socket is non-blocking from here on, so waiting happens in waitFor, which keeps to the
   // deadline.
   std::string_view rest = request;
   while (!rest.empty()) {
      // With MSG_NOSIGNAL a closed peer shows up as EPIPE instead of a SIGPIPE, which would by
      // default end the process.
      const ssize_t n = ::send(fd.fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n >= 0) {
         rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
         if (!waitFor(fd.fd, POLLOUT, deadline)) {
            incomplete(
                socketPath, {},
                fmt::format("it did not take the request within {} ms", timeout.count()));
         }
      } else if (errno == EPIPE || errno == ECONNRESET) {
         // The server answered before taking the whole request (a refusal
         // or an over-long command); its answer is still there to read.
         break;
      } else if (errno != EINTR) {
         throw CommandSocketError(
             fmt::format("cannot send the agent command: {}", errnoText(errno)));
      }
   }
   ::shutdown(fd.fd, SHUT_WR);

   std::string stream;
   char chunk[65536];
   for (;;) {
      const ssize_t n = ::recv(fd.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
         stream.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == ECONNRESET) {
         // A server that closes with part of the request unread resets the
         // connection after its answer.
         break;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
         if (!waitFor(fd.fd, POLLIN, deadline)) {
            incomplete(
                socketPath, stream,
                fmt::format("the answer did not end within {} ms", timeout.count()));
         }
      } else if (errno != EINTR) {
         throw CommandSocketError(
             fmt::format("cannot read the agent's answer: {}", errnoText(errno)));
      }
   }
   // A reset ends the read loop just like a normal close, so the end line is the only proof that
   // nothing is lacking.
   const auto answerBytes = framedAnswerBytes(stream);
   if (!answerBytes) {
      incomplete(socketPath, stream, "the stream ended without the answer's end line");
   }
   // Drops the end line and any line end added before it. The kind is judged after this, since the
   // end line would otherwise hide an error in the answer's last line, and before the text is
   // moved out.
   stream.resize(*answerBytes);
   const auto kind = commandAnswerKind(stream);
   return CommandAnswer{kind, std::move(stream)};
}

} // namespace Agent
