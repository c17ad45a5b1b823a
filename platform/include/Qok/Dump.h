#pragma once
// The object-dump facility: an object writes a readable dump of its state,
// and of the objects it holds, into a dump context bound to a file
// descriptor, usually the socket of the operator who asked for it.
//
// Text reaches the context already formatted: through the writers of the
// context, or through _objDumpPrintf, whose format is checked when the code
// is compiled, so text from a client can only ever be a value, never a
// format. A write that fails (the client went away) ends the dump's output
// quietly: later writes are skipped, nothing is reported and no SIGPIPE is
// raised.
#include "Orv/PtrInterface.h"
#include "Velto/Ptr.h"

#include "Velto/Format.h"

#include <fmt/core.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace Qok {

// A compressed dump file of the platform. Dumps here go to descriptors only.
struct CompressedFile;

class DumpContext : public Orv::PtrInterface {
public:
   // Only a null file is supported; any other raises std::invalid_argument.
   DumpContext(std::uint32_t fd, CompressedFile* file, std::uint32_t level);

   std::uint32_t fd() const noexcept { return fd_; }
   std::uint32_t level() const noexcept { return level_; }
   // Whether a write has failed; from then on the context writes nothing.
   bool failed() const noexcept { return failed_; }

   void write(std::string_view text) const noexcept;
   // `indent` spaces, the text and a line end.
   void line(std::uint32_t indent, std::string_view text) const noexcept;

private:
   std::uint32_t fd_;
   std::uint32_t level_;
   mutable bool failed_ = false;
};

template <typename... A>
void _objDumpPrintf(const Velto::Ptr<const DumpContext>& context,
                    fmt::format_string<A...> f, A&&... a) {
   if (!context || context->failed()) {
      return;
   }
   Velto::withFormatted([&context](std::string_view line) { context->write(line); }, f,
                        std::forward<A>(a)...);
}

// An object that writes its own dump. Objects that are not get one line: the
// name of their type at the indent.
class Dumpable {
public:
   virtual ~Dumpable() = default;
   virtual void dumpState(const Velto::Ptr<const DumpContext>& context,
                          std::uint32_t indent) const = 0;
};

namespace Impl {

// Dumps `child`, known to the caller as a `typeName`, at `indent`; a null
// child or context writes nothing.
void doObjDumpChildPtrGeneric(const Orv::PtrInterface* child, std::string_view typeName,
                              const Velto::Ptr<const DumpContext>& context,
                              std::uint32_t indent);

} // namespace Impl

} // namespace Qok
