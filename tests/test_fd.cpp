// The owning descriptor: exactly one owner closes, and only what it holds.
#include "Orv/Fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// F_GETFD leaves the descriptor as it is and fails for a number that is not open.
bool isOpen(int fd) {
   return ::fcntl(fd, F_GETFD) != -1;
}

int openPipeEnd(int& other) {
   int p[2];
   EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
   other = p[1];
   return p[0];
}

TEST(Fd, ClosesWhatItHoldsOnce) {
   int writer = -1;
   const int reader = openPipeEnd(writer);
   {
      // Three owners pass one descriptor along; the emptied ones must close nothing, and the last
      // one closes it as the scope ends.
      Orv::Fd owner(reader);
      Orv::Fd moved(std::move(owner));
      EXPECT_EQ(owner.get(), -1);
      EXPECT_EQ(moved.get(), reader);
      Orv::Fd assigned;
      assigned = std::move(moved);
      EXPECT_TRUE(isOpen(reader));
      EXPECT_EQ(::fcntl(reader, F_GETFD), FD_CLOEXEC) << "flags stay as opened";
   }
   EXPECT_FALSE(isOpen(reader));

   Orv::Fd second(writer);
   const int kept = second.release();
   // After release the owner is empty, so reset has nothing to close.
   second.reset();
   EXPECT_TRUE(isOpen(kept)) << "a released descriptor belongs to the caller";
   ::close(kept);
}

TEST(Fd, ResetClosesTheOldOneAndTakesTheNew) {
   int writer = -1;
   const int reader = openPipeEnd(writer);
   Orv::Fd owner(reader);
   owner.reset(writer);
   EXPECT_FALSE(isOpen(reader));
   EXPECT_TRUE(isOpen(writer));
   // Assigning an empty owner closes the held descriptor.
   owner = Orv::Fd();
   EXPECT_FALSE(isOpen(writer));
}

} // namespace
