// The dump context: what reaches the client's descriptor, and a client that
// is gone or was never there.
#include "Qok/Dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Velto::Ptr;

// A pipe or socket pair: the context writes to one end, the test reads the
// other.
class Channel {
public:
   explicit Channel(bool socket) {
      int fds[2];
      int rc = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds)
                      : ::pipe2(fds, O_CLOEXEC);
      if (rc != 0) {
         throw std::runtime_error("channel");
      }
      // A socket pair is symmetric; for a pipe fds[1] is the writing end.
      reader_ = fds[0];
      writer_ = fds[1];
   }
   ~Channel() {
      closeReader();
      if (writer_ >= 0) {
         ::close(writer_);
      }
   }
   std::uint32_t writer() const { return static_cast<std::uint32_t>(writer_); }
   void closeReader() {
      if (reader_ >= 0) {
         ::close(reader_);
         reader_ = -1;
      }
   }
   std::string received() {
      ::fcntl(reader_, F_SETFL, O_NONBLOCK);
      std::string out;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(reader_, buf, sizeof buf)) > 0) {
         out.append(buf, static_cast<std::size_t>(n));
      }
      return out;
   }

private:
   int reader_;
   int writer_;
};

// Dumps itself with one line and its child below it.
class Parent : public Orv::PtrInterface, public Qok::Dumpable {
public:
   void dumpState(const Ptr<const Qok::DumpContext>& context,
                  std::uint32_t indent) const override {
      context->line(indent, "Parent");
      Qok::Impl::doObjDumpChildPtrGeneric(child.ptr(), "Hardware::ZelkTunnel::AradLifSm",
                                          context, indent + 2);
   }
   Ptr<Orv::PtrInterface> child;
};

TEST(DumpContext, WritesIndentedLinesAndFormattedText) {
   Channel channel(true);
   Ptr<Qok::DumpContext> context(new Qok::DumpContext(channel.writer(), nullptr, 0));
   context->hasNotificationActiveIs(true);
   EXPECT_EQ(context->fd(), channel.writer());
   EXPECT_EQ(context->level(), 0u);

   context->line(0, "ZelkTunnel::AgentSm");
   context->line(4, "ZelkTunnel::AgentSm");
   // Client text is a value: its braces and percent signs are written as
   // they stand.
   Qok::_objDumpPrintf(context, "{:{}}command {}\n", "", 2, "%s %n {} {:>99}");
   EXPECT_EQ(channel.received(), "ZelkTunnel::AgentSm\n"
                                 "    ZelkTunnel::AgentSm\n"
                                 "  command %s %n {} {:>99}\n");
   EXPECT_FALSE(context->failed());
}

TEST(DumpContext, ChildrenDumpThemselvesOrByTheirTypeName) {
   Channel channel(false);
   Ptr<const Qok::DumpContext> context(
       new Qok::DumpContext(channel.writer(), nullptr, 0));
   auto parent = Velto::make<Parent>();
   parent->child = Velto::make<Orv::PtrInterface>();

   Qok::Impl::doObjDumpChildPtrGeneric(parent.ptr(), "Parent", context, 2);
   Qok::Impl::doObjDumpChildPtrGeneric(nullptr, "Hardware::ZelkTunnel::SemTableSm",
                                       context, 2);
   Qok::Impl::doObjDumpChildPtrGeneric(parent.ptr(), "Parent", nullptr, 2);
   EXPECT_EQ(channel.received(), "  Parent\n"
                                 "    Hardware::ZelkTunnel::AradLifSm\n");
}

TEST(DumpContext, AGoneReaderEndsTheOutputQuietly) {
   for (bool socket : {true, false}) {
      Channel channel(socket);
      Ptr<Qok::DumpContext> context(new Qok::DumpContext(channel.writer(), nullptr, 0));
      channel.closeReader();
      // Without the guard this would end the test program with SIGPIPE.
      context->line(0, "ZelkTunnel::AgentSm");
      EXPECT_TRUE(context->failed()) << (socket ? "socket" : "pipe");
      context->write("more");
      Qok::_objDumpPrintf(context, "{}\n", "more");
      EXPECT_TRUE(context->failed());
   }
}

TEST(DumpContext, ADescriptorThatIsNotOpenIsIgnored) {
   int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
   ASSERT_GE(fd, 0);
   ::close(fd);
   for (std::uint32_t bad : {static_cast<std::uint32_t>(fd), 0xffffffffu}) {
      Ptr<Qok::DumpContext> context(new Qok::DumpContext(bad, nullptr, 0));
      context->line(2, "ZelkTunnel::AgentSm");
      EXPECT_TRUE(context->failed()) << bad;
   }
}

TEST(DumpContext, ACompressedFileIsRefused) {
   auto* file = reinterpret_cast<Qok::CompressedFile*>(static_cast<std::uintptr_t>(0x10));
   EXPECT_THROW(Qok::DumpContext(1, file, 0), std::invalid_argument);
}

} // namespace
