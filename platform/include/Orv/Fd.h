#pragma once
// The one owner of a file descriptor: it closes what it holds when it goes or
// is given another one. Moving hands the descriptor over; the owner left
// behind holds none. Flags such as close-on-exec are the opener's business and
// stay as they were set.
#include <unistd.h>

#include <utility>

namespace Orv {

class Fd {
public:
   Fd() noexcept = default;
   explicit Fd(int fd) noexcept
       : fd_(fd) {}
   Fd(Fd&& other) noexcept
       : fd_(other.release()) {}
   Fd& operator=(Fd&& other) noexcept {
      if (this != &other) {
         reset(other.release());
      }
      return *this;
   }
   Fd(const Fd&) = delete;
   Fd& operator=(const Fd&) = delete;
   ~Fd() { reset(); }

   // Negative when nothing is held.
   int get() const noexcept { return fd_; }
   // The caller owns the descriptor from now on.
   int release() noexcept { return std::exchange(fd_, -1); }
   void reset(int fd = -1) noexcept {
      const int old = std::exchange(fd_, fd);
      if (old >= 0) {
         ::close(old);
      }
   }

private:
   int fd_ = -1;
};

} // namespace Orv
