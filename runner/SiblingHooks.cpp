#include "SiblingHooks.h"

#include "Siblings/ScenarioHooks.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace Runner {

const Siblings::ScenarioHooks* siblingHooks() {
   // The runner links no sibling library, so this is the one name it looks
   // up; the type is the header's, which the library was built from.
   void* symbol = dlsym(RTLD_DEFAULT, Siblings::scenarioHooksSymbol);
   if (!symbol) {
      return nullptr;
   }
   const auto table = reinterpret_cast<decltype(&zelkScenarioHooks)>(symbol);
   const Siblings::ScenarioHooks* hooks = table();
   using Hooks = Siblings::ScenarioHooks;
   if (!hooks || hooks->version != Hooks::currentVersion ||
       hooks->size != sizeof(Hooks)) {
      throw HostStartError(fmt::format(
          "the sibling library's scenario hooks are version {} of {} bytes; this runner "
          "was built for version {} of {} bytes: rebuild them together",
          hooks ? hooks->version : 0, hooks ? hooks->size : 0, Hooks::currentVersion,
          sizeof(Hooks)));
   }
   return hooks;
}

} // namespace Runner
