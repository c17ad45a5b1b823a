/*
 * Puts a path under its cell, dropping leading slashes: "/a/b" in cell 2 gives "cell/2/a/b".
 */
#include "Cordb/Cell.h"

#include <fmt/format.h>

namespace Cell {

Velto::String path(const Velto::String& path, std::uint16_t cellId) {
   std::string_view rest = path.view();
   while (!rest.empty() && rest.front() == '/') {
      rest.remove_prefix(1);
   }
   return Velto::String(fmt::format("cell/{}/{}", cellId, rest));
}

} // namespace Cell
