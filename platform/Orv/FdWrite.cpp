#include "Orv/FdWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Orv {

namespace {
// A few at a time: the answers a loop is collecting.
thread_local std::vector<int> plainFds;

bool plain(int fd) noexcept {
   return std::find(plainFds.begin(), plainFds.end(), fd) != plainFds.end();
}
} // namespace

void fdPlainIs(int fd, bool isPlain) noexcept {
   const auto it = std::find(plainFds.begin(), plainFds.end(), fd);
   if (isPlain && it == plainFds.end()) {
      try {
         plainFds.push_back(fd);
      } catch (...) {
         // Unmarked, it is written the careful way.
      }
   } else if (!isPlain && it != plainFds.end()) {
      plainFds.erase(it);
   }
}

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the
// process. Sockets are told not to; for anything else the signal is blocked
// around the write and a SIGPIPE the write raised is taken back.
ssize_t fdWriteQuietly(int fd, const char* data, std::size_t size, bool& isSocket) {
   if (plain(fd)) {
      return ::write(fd, data, size);
   }
   if (isSocket) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != ENOTSOCK) {
         return n;
      }
      isSocket = false;
   }
   sigset_t pipeOnly;
   sigemptyset(&pipeOnly);
   sigaddset(&pipeOnly, SIGPIPE);
   sigset_t pending;
   sigpending(&pending);
   const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
   sigset_t old;
   pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
   ssize_t n = ::write(fd, data, size);
   const int writeErrno = errno;
   if (n < 0 && writeErrno == EPIPE && !wasPending) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
      }
   }
   pthread_sigmask(SIG_SETMASK, &old, nullptr);
   errno = writeErrno;
   return n;
}

bool fdWriteAllQuietly(int fd, std::string_view text) noexcept {
   bool isSocket = true;
   while (!text.empty()) {
      ssize_t n = fdWriteQuietly(fd, text.data(), text.size(), isSocket);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         return false;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
   }
   return true;
}

} // namespace Orv
