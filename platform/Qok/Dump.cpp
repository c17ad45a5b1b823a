#include "Qok/Dump.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Qok {

namespace {

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the
// process. Sockets are told not to; for anything else the signal is blocked
// around the write and a SIGPIPE the write raised is taken back.
ssize_t writeQuietly(int fd, const char* data, std::size_t size, bool& isSocket) {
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

} // namespace

DumpContext::DumpContext(std::uint32_t fd, CompressedFile* file, std::uint32_t level)
    : fd_(fd)
    , level_(level) {
   if (file) {
      throw std::invalid_argument(
          "dump context: compressed dump files are not supported");
   }
}

void DumpContext::write(std::string_view text) const noexcept {
   // A descriptor beyond the range of int cannot be open.
   if (failed_ || fd_ > static_cast<std::uint32_t>(INT32_MAX)) {
      failed_ = true;
      return;
   }
   const int fd = static_cast<int>(fd_);
   bool isSocket = true;
   while (!text.empty()) {
      ssize_t n = writeQuietly(fd, text.data(), text.size(), isSocket);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         failed_ = true;
         return;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
   }
}

void DumpContext::line(std::uint32_t indent, std::string_view text) const noexcept {
   if (failed_) {
      return;
   }
   try {
      std::string out(indent, ' ');
      out += text;
      out += '\n';
      write(out);
   } catch (const std::bad_alloc&) {
      failed_ = true;
   }
}

namespace Impl {

void doObjDumpChildPtrGeneric(const Orv::PtrInterface* child, std::string_view typeName,
                              const Velto::Ptr<const DumpContext>& context,
                              std::uint32_t indent) {
   if (!child || !context) {
      return;
   }
   if (const auto* own = dynamic_cast<const Dumpable*>(child)) {
      own->dumpState(context, indent);
      return;
   }
   context->line(indent, typeName);
}

} // namespace Impl

} // namespace Qok
