#pragma once
// One write to a client's descriptor that can never end the process with
// SIGPIPE, whether the descriptor is a socket or a pipe whose reader is gone;
// and answers collected in memory under a number of their own, which the same
// writes fill without a system call.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Orv {

// Writes once, as write(2) does. `isSocket` starts true and is cleared the
// first time the descriptor turns out not to be a socket.
ssize_t fdWriteQuietly(int fd, const char* data, std::size_t size, bool& isSocket);

// Writes all of `text`, retrying interrupted writes; false on the first error.
bool fdWriteAllQuietly(int fd, std::string_view text) noexcept;

// An answer taken in memory. Its number is negative, so no descriptor ever
// has it: what the two writers above write to it is appended here;
// write(2) or close(2) on it fail with EBADF and disturb nothing. The
// buffer's reader and its writers share one thread, the loop's. At most `bytesMax` bytes
// are kept; what comes beyond them is counted and dropped. Once closed, writes fail with
// EPIPE, as to a client that went away.
class FdBuffer {
public:
   explicit FdBuffer(std::size_t bytesMax = SIZE_MAX);
   ~FdBuffer();
   FdBuffer(const FdBuffer&) = delete;
   FdBuffer& operator=(const FdBuffer&) = delete;

   int fd() const noexcept { return fd_; }
   // The kept bytes not yet dropped: those from dropped() on.
   const std::string& bytes() const noexcept { return bytes_; }
   std::size_t dropped() const noexcept { return dropped_; }
   std::size_t kept() const noexcept { return dropped_ + bytes_.size(); }
   // Everything written, kept or not.
   std::size_t written() const noexcept { return written_; }
   // The last byte kept; a line end when none is.
   char lastKept() const noexcept { return last_; }
   // Lets go of every kept byte so far (the reader has sent them).
   void dropAll() noexcept;
   bool closed() const noexcept { return closed_; }
   void closedIs() noexcept { closed_ = true; }

   // What a write to the buffer's number does.
   ssize_t write(const char* data, std::size_t size) noexcept;

private:
   int fd_;
   std::size_t bytesMax_;
   std::string bytes_;
   std::size_t dropped_ = 0;
   std::size_t written_ = 0;
   char last_ = '\n';
   bool closed_ = false;
};

} // namespace Orv
