#include "Orv/FdWrite.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Orv {

namespace {
// A few at a time: the answers the loop is collecting. Process-wide, so that
// a buffer may go on another thread than the one that made it (a server
// destroyed after its loop's thread ended).
std::mutex buffersMutex;
std::vector<FdBuffer*> buffers;
unsigned nextNumber = 0;

FdBuffer* bufferNumbered(int fd) noexcept {
   for (FdBuffer* buffer : buffers) {
      if (buffer->fd() == fd) {
         return buffer;
      }
   }
   return nullptr;
}

// Far from -1, which callers take for "no descriptor".
constexpr unsigned numbersMax = 1u << 30;
} // namespace

FdBuffer::FdBuffer(std::size_t bytesMax)
    : bytesMax_(bytesMax) {
   const std::lock_guard lock(buffersMutex);
   do {
      fd_ = INT_MIN + static_cast<int>(nextNumber);
      nextNumber = (nextNumber + 1) % numbersMax;
   } while (bufferNumbered(fd_) != nullptr);
   buffers.push_back(this);
}

FdBuffer::~FdBuffer() {
   const std::lock_guard lock(buffersMutex);
   buffers.erase(std::find(buffers.begin(), buffers.end(), this));
}

void FdBuffer::dropAll() noexcept {
   dropped_ += bytes_.size();
   bytes_.clear();
}

ssize_t FdBuffer::write(const char* data, std::size_t size) noexcept {
   if (closed_) {
      errno = EPIPE;
      return -1;
   }
   const std::size_t keep = std::min(size, bytesMax_ - std::min(bytesMax_, kept()));
   try {
      bytes_.append(data, keep);
   } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
   }
   if (keep > 0) {
      last_ = data[keep - 1];
   }
   written_ += size;
   return static_cast<ssize_t>(size);
}

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the
// process. Sockets are told not to; for anything else the signal is blocked
// around the write and a SIGPIPE the write raised is taken back.
ssize_t fdWriteQuietly(int fd, const char* data, std::size_t size, bool& isSocket) {
   if (fd < 0) {
      const std::lock_guard lock(buffersMutex);
      if (FdBuffer* buffer = bufferNumbered(fd)) {
         return buffer->write(data, size);
      }
      errno = EBADF;
      return -1;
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
