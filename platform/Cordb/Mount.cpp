/*
 * Translates mount mode strings to flag bits and back.
 */
#include "Cordb/Mount.h"

#include <fmt/format.h>

namespace Cordb {

std::string_view AllMountFlags::mode() const noexcept {
   switch (val_) {
   case read_:
      return "r";
   case read_ | immediate_:
      return "ri";
   case write_:
      return "w";
   default:
      // Other combinations, such as read_ with write_, have no name and give an empty view.
      return {};
   }
}

void Mount::handleFlags(std::string_view mode) {
   std::uint32_t add;
   if (mode == "r") {
      add = AllMountFlags::read_;
   } else if (mode == "ri") {
      add = AllMountFlags::read_ | AllMountFlags::immediate_;
   } else if (mode == "w") {
      add = AllMountFlags::write_;
   } else {
      throw InvalidMountMode(fmt::format(
          "invalid mount mode \"{}\" for \"{}\": expected \"r\", \"ri\" or \"w\"", mode,
          path_));
   }
   // Adds to the bits already set instead of replacing them, so "r" followed by "w" leaves both.
   flags_.valIs(flags_.val() | add);
}

} // namespace Cordb
