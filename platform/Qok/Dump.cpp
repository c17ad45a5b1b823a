/*
 * Writes indented text lines to a descriptor and dumps child objects through it. The first failed
 * write or allocation sets failed_, and from then on write and line return at once, so callers
 * need not check each line. A Dumpable child prints itself through the same context; another kind
 * leaves just its type name.
 */
#include "Qok/Dump.h"

#include "Orv/FdWrite.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace Qok {

DumpContext::DumpContext(std::uint32_t fd, CompressedFile* file, std::uint32_t level)
    : fd_(fd)
    , level_(level) {
   if (file) {
      throw std::invalid_argument(
          "dump context: compressed dump files are not supported");
   }
}

void DumpContext::write(std::string_view text) const noexcept {
   if (failed_) {
      return;
   }
   // Beyond the range of int is an answer buffer's number, or nothing open,
   // which the write tells apart.
   if (!Orv::fdWriteAllQuietly(static_cast<int>(fd_), text)) {
      failed_ = true;
   }
}

void DumpContext::line(std::uint32_t indent, std::string_view text) const noexcept {
   if (failed_) {
      return;
   }
   // The line is built whole and handed over in one write: indent 2 and "ab" give "  ab\n".
   // Running out of memory must be caught here, as the method is noexcept.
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
