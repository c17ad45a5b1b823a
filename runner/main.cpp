// zelk-agent-runner: hosts the agent as the platform would.
#include "Orv/Entity.h"

#include <CLI/CLI.hpp>
#include <dlfcn.h>
#include <fmt/format.h>

int main(int argc, char** argv) {
   CLI::App app{"zelk-agent-runner: hosts the ZelkTunnel agent on the stand-in platform"};
   std::string library = "libZelkTunnelAgent.so";
   app.add_option("--agent-library", library, "path of libZelkTunnelAgent.so");
   CLI11_PARSE(app, argc, argv);

   void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
   if (!handle) {
      fmt::print(stderr, "cannot load agent library {}: {}\n", library, dlerror());
      return 2;
   }
   fmt::print("loaded agent library {}\n", library);
   return 0;
}
