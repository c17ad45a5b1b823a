#include "Agent/CommandSocket.h"

#include "Orv/Fd.h"
#include "Orv/Trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Agent {

namespace {

Orv::TraceHandle& socketTrace() {
   static Orv::TraceHandle& handle = Orv::TraceHandle::named("AgentCommandSocket");
   return handle;
}

std::string errnoText(int err) {
   return std::strerror(err);
}

sockaddr_un socketAddress(const std::string& path) {
   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
      throw CommandSocketError(
          fmt::format("agent command socket path '{}' must have 1 to {} bytes", path,
                      sizeof(addr.sun_path) - 1));
   }
   std::memcpy(addr.sun_path, path.data(), path.size());
   return addr;
}

// A callback that writes to a client which has gone away must not take the
// agent down with SIGPIPE. The signal is held back while a callback runs and
// a SIGPIPE raised meanwhile is discarded.
class SigpipeHeld {
public:
   SigpipeHeld() {
      sigemptyset(&pipe_);
      sigaddset(&pipe_, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
      sigset_t pending;
      sigpending(&pending);
      wasPending_ = sigismember(&pending, SIGPIPE) == 1;
   }
   ~SigpipeHeld() {
      if (!wasPending_) {
         sigset_t pending;
         sigpending(&pending);
         if (sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&pipe_, nullptr, &none);
         }
      }
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
   }
   SigpipeHeld(const SigpipeHeld&) = delete;
   SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
   sigset_t pipe_;
   sigset_t previous_;
   bool wasPending_ = false;
};

void timeoutsIs(int fd) {
   timeval tv{};
   tv.tv_sec = static_cast<time_t>(commandSocketIoTimeout.count() / 1000);
   tv.tv_usec = static_cast<suseconds_t>((commandSocketIoTimeout.count() % 1000) * 1000);
   setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
   setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string tooLongError(std::string_view line) {
   auto blank = line.find(' ');
   if (blank == std::string_view::npos || blank > commandTypeMaxBytes) {
      return fmt::format("Error: command type longer than {} bytes\n",
                         commandTypeMaxBytes);
   }
   return fmt::format("Error: command longer than {} bytes\n", commandMaxBytes);
}

} // namespace

std::optional<PeerCredentials> peerCredentials(int fd) {
   ucred cred{};
   socklen_t len = sizeof cred;
   if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
      return std::nullopt;
   }
   return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

std::optional<std::string> peerCredentialsCheck(const PeerCredentials& peer,
                                                uid_t serverUid) {
   if (peer.uid == serverUid) {
      return std::nullopt;
   }
   return fmt::format(
       "Error: permission denied: uid {} may not send agent commands, only uid {} may\n",
       peer.uid, serverUid);
}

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

std::variant<CommandRequest, std::string> commandRequestParse(std::string_view line) {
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
   return CommandRequest{std::string(type), std::string(command)};
}

CommandSocketServer::CommandSocketServer(std::string path,
                                         Velto::Ptr<AgentCommandRequestDirSm> dir)
    : path_(std::move(path))
    , dir_(std::move(dir))
    , uid_(geteuid()) {
   if (!dir_) {
      throw CommandSocketError("agent command socket needs a command request directory");
   }
   const sockaddr_un addr = socketAddress(path_);
   const std::string dirPath = std::filesystem::path(path_).parent_path().string();
   if (dirPath.empty()) {
      throw CommandSocketError(fmt::format(
          "agent command socket path '{}' must name the directory it is created in",
          path_));
   }

   if (::mkdir(dirPath.c_str(), 0700) == 0) {
      // The umask may have taken bits away; the owner needs all three.
      ::chmod(dirPath.c_str(), 0700);
   } else if (errno != EEXIST) {
      throw CommandSocketError(
          fmt::format("cannot create agent command socket directory '{}': {}", dirPath,
                      errnoText(errno)));
   }
   struct stat ds {};
   if (::lstat(dirPath.c_str(), &ds) != 0) {
      throw CommandSocketError(
          fmt::format("cannot inspect agent command socket directory '{}': {}", dirPath,
                      errnoText(errno)));
   }
   if (!S_ISDIR(ds.st_mode)) {
      throw CommandSocketError(
          fmt::format("agent command socket directory '{}' is not a directory", dirPath));
   }
   if (ds.st_uid != uid_) {
      throw CommandSocketError(fmt::format(
          "agent command socket directory '{}' is owned by uid {}, not by uid {}",
          dirPath, ds.st_uid, uid_));
   }
   if ((ds.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      throw CommandSocketError(fmt::format("agent command socket directory '{}' is "
                                           "writable by group or others (mode {:04o})",
                                           dirPath, ds.st_mode & 07777));
   }

   struct stat ps {};
   if (::lstat(path_.c_str(), &ps) == 0) {
      if (!S_ISSOCK(ps.st_mode)) {
         throw CommandSocketError(fmt::format("'{}' exists and is not a socket", path_));
      }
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
   if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      throw CommandSocketError(fmt::format("cannot bind agent command socket '{}': {}",
                                           path_, errnoText(errno)));
   }
   if (::chmod(path_.c_str(), 0600) != 0 || ::listen(fd_.get(), 16) != 0) {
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
}

CommandSocketServer::~CommandSocketServer() {
   // Closed first: from here on a client finds no listener, then no file.
   fd_.reset();
   // Only our own socket file is removed, never one a successor bound since.
   struct stat ss {};
   if (::lstat(path_.c_str(), &ss) == 0 && ss.st_dev == socketDev_ &&
       ss.st_ino == socketIno_) {
      ::unlink(path_.c_str());
   }
}

std::size_t CommandSocketServer::handleReadable() {
   std::size_t served = 0;
   for (;;) {
      Orv::Fd connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.get() < 0) {
         if (errno == EINTR || errno == ECONNABORTED) {
            continue;
         }
         if (errno != EAGAIN && errno != EWOULDBLOCK) {
            socketTrace().trace(1, "accept on agent command socket failed: {}",
                                errnoText(errno));
         }
         return served;
      }
      auto peer = peerCredentials(connection.get());
      if (!peer) {
         continue;
      }
      handleConnection(connection.release(), *peer);
      ++served;
   }
}

std::size_t CommandSocketServer::pollOnce(std::chrono::milliseconds timeout) {
   pollfd p{fd_.get(), POLLIN, 0};
   int ready;
   do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
   } while (ready < 0 && errno == EINTR);
   return ready > 0 ? handleReadable() : 0;
}

void CommandSocketServer::handleConnection(int connection, const PeerCredentials& peer) {
   const Orv::Fd owned(connection);
   try {
      serve(connection, peer);
   } catch (const std::exception& e) {
      socketTrace().trace(1, "agent command connection failed: {}", e.what());
   } catch (...) {
      socketTrace().traceText(1, "agent command connection failed");
   }
}

void CommandSocketServer::serve(int connection, const PeerCredentials& peer) {
   if (auto refusal = peerCredentialsCheck(peer, uid_)) {
      socketTrace().trace(1, "refused agent command connection from uid {} (pid {})",
                          peer.uid, peer.pid);
      commandSocketWrite(static_cast<std::uint32_t>(connection), *refusal);
      return;
   }
   timeoutsIs(connection);

   constexpr std::size_t maxLine = commandTypeMaxBytes + 1 + commandMaxBytes;
   std::string line;
   bool ended = false;
   for (;;) {
      const auto lineEnd = line.find('\n');
      if (lineEnd != std::string::npos) {
         line.resize(lineEnd);
         break;
      }
      if (line.size() > maxLine) {
         socketTrace().traceText(2, "rejected an over-long agent command");
         commandSocketWrite(static_cast<std::uint32_t>(connection), tooLongError(line));
         return;
      }
      if (ended) {
         break;
      }
      char chunk[4096];
      const std::size_t want = std::min(sizeof chunk, maxLine + 1 - line.size());
      const ssize_t n = ::recv(connection, chunk, want, 0);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         if (errno == EAGAIN || errno == EWOULDBLOCK) {
            commandSocketWrite(static_cast<std::uint32_t>(connection),
                               fmt::format("Error: no complete request within {} ms\n",
                                           commandSocketIoTimeout.count()));
         }
         return;
      }
      if (n == 0) {
         ended = true;
      } else {
         line.append(chunk, static_cast<std::size_t>(n));
      }
   }

   auto parsed = commandRequestParse(line);
   if (auto* error = std::get_if<std::string>(&parsed)) {
      std::string_view reason = *error;
      reason.remove_suffix(reason.ends_with('\n') ? 1 : 0);
      socketTrace().trace(2, "rejected an agent command: {}", reason);
      commandSocketWrite(static_cast<std::uint32_t>(connection), *error);
      return;
   }
   const auto& request = std::get<CommandRequest>(parsed);

   // The callback gets its own descriptor of the connection. Should it close
   // it, despite the contract, the connection is still closed exactly once,
   // and a descriptor number the process reused meanwhile is left alone.
   const int lent = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
   if (lent < 0) {
      commandSocketWrite(
          static_cast<std::uint32_t>(connection),
          fmt::format("Error: agent cannot take the request: {}\n", errnoText(errno)));
      return;
   }
   struct stat before {};
   ::fstat(lent, &before);
   {
      SigpipeHeld held;
      dir_->handleCommandRequest(request.commandType, request.command,
                                 static_cast<std::uint32_t>(lent), outputFormatText);
   }
   struct stat after {};
   if (::fstat(lent, &after) == 0 && after.st_dev == before.st_dev &&
       after.st_ino == before.st_ino) {
      ::close(lent);
   }
}

std::string commandRequestLine(std::string_view commandType, std::string_view command) {
   if (commandType.empty()) {
      throw CommandSocketError("an agent command needs a command type");
   }
   if (commandType.find_first_of(" \n") != std::string_view::npos) {
      throw CommandSocketError("a command type cannot contain a blank or a line break");
   }
   if (command.find('\n') != std::string_view::npos) {
      throw CommandSocketError("an agent command cannot contain a line break");
   }
   std::string line;
   line.reserve(commandType.size() + command.size() + 2);
   line.append(commandType).append(" ").append(command).append("\n");
   return line;
}

int commandSocketConnect(const std::string& path) {
   const sockaddr_un addr = socketAddress(path);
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

void commandRequestWrite(int fd, std::string_view commandType, std::string_view command) {
   const std::string line = commandRequestLine(commandType, command);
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
                        std::string_view command) {
   // A command that cannot be framed is refused before anything connects.
   commandRequestLine(commandType, command);
   const Orv::Fd connection(commandSocketConnect(path));
   commandRequestWrite(connection.get(), commandType, command);
   return commandAnswerRead(connection.get());
}

} // namespace Agent
