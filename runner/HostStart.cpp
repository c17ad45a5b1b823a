#include "HostStart.h"

#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"
#include "Orv/Entity.h"
#include "OrvSharedMem/EntityManager.h"
#include "Publish.h"
#include "SiblingHooks.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace Runner {

HostedAgent hostStart(const Scenario& scenario, const HostStartOptions& options,
                      StartObserver& observer) {
   // As the platform does: the library stays loaded for the process, its
   // symbols global so the libraries it brings share one platform. Its calls
   // are bound as they are first made: a start calls about a third of the
   // functions the agent imports, and the agent is linked with none left
   // undefined, so a binding cannot fail later that would not have failed
   // here.
   if (!options.agentLibrary.empty() &&
       !dlopen(options.agentLibrary.c_str(), RTLD_LAZY | RTLD_GLOBAL)) {
      throw HostStartError(fmt::format("cannot load the agent library {}: {}",
                                       options.agentLibrary, dlerror()));
   }
   HostedAgent hosted;
   hosted.hooks = siblingHooks();
   observer.loaded();
   // Every entity type of the scenario must be known before anything runs.
   for (const auto& e : scenario.entities) {
      if (!Orv::TypeRegistry::instance().type(e.type)) {
         throw HostStartError(fmt::format("scenario {}: entity {}: unknown type '{}'",
                                          scenario.source, e.path, e.type));
      }
   }
   if (scenario.routingHardware && (!hosted.hooks || !Orv::TypeRegistry::instance().type(
                                                         "Routing::Hardware::Status"))) {
      throw HostStartError(fmt::format(
          "scenario {}: routingHardware: no loaded library brings the routing hardware "
          "status",
          scenario.source));
   }
   publishEedbBlocks(scenario.eedbBlocks, hosted.hooks);
   try {
      hosted.toggles = ToggleDir(scenario.toggleFiles);
   } catch (const std::runtime_error& e) {
      throw HostStartError(
          fmt::format("scenario {}: toggles: {}", scenario.source, e.what()));
   }

   auto created = Orv::TypeRegistry::instance().create(agentTypeName, scenario.agentName);
   hosted.agent = Velto::Ptr<Hardware::Zelk::FeatureAgent>(
       dynamic_cast<Hardware::Zelk::FeatureAgent*>(created.ptr()));
   if (!hosted.agent) {
      throw HostStartError(fmt::format(
          "{} does not register the type {}",
          options.agentLibrary.empty() ? "this program" : options.agentLibrary,
          agentTypeName));
   }
   created.reset();
   observer.created(hosted);

   hosted.em = Velto::make<Cordb::EntityManager>();
   // As the platform's shared memory outlives an agent process, so do the
   // collections the agent mounts there: beside its chunk, one file each.
   OrvSharedMem::getEntityManager(hosted.em)->homeIs(
       Mirvane::MirvaneManagerBase::chunkDirectory(),
       fmt::format("kresh-{}-{}-", scenario.agentName, scenario.cellId));
   hosted.commands = Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   auto& agent = *hosted.agent;
   auto& em = *hosted.em;
   agent.entityManagerIs(hosted.em);
   agent.cellIdIs(scenario.cellId);
   agent.rootPathIs(scenario.rootPath);
   agent.commandRequestDirSmIs(hosted.commands);
   agent.doInit();
   observer.initialized(hosted);

   if (scenario.chip) {
      em.entityIs("hardware/zelk/system/status/zelk", chipStatus(*scenario.chip));
   }
   Velto::Ptr<Hardware::Zelk::MdbStatus> mdb(new Hardware::Zelk::MdbStatus("mdbStatus"));
   mdb->systemProfileIs(
       static_cast<Hardware::Zelk::MdbSystemProfile>(scenario.mdbSystemProfile));
   em.entityIs("hardware/zelk/system/status/mdbStatus", mdb);
   if (scenario.routingHardware &&
       !publishRoutingHardware(em, *scenario.routingHardware, *hosted.hooks)) {
      throw HostStartError(fmt::format("scenario {}: {} is not a routing hardware status",
                                       scenario.source, routingHwStatusPath));
   }
   publishPlatformEntities(em, scenario);
   observer.platformPublished(hosted);
   for (const auto& e : scenario.entities) {
      em.createEntity(e.path, e.type);
      observer.entityPublished(hosted, e);
   }
   observer.mountsCompleting(hosted);
   em.doMountsComplete(scenario.mountSuccess ? Cordb::mountSuccess_
                                             : Cordb::mountFailure_);
   observer.mountsCompleted(hosted);
   if (options.until == StartUntil::mountsComplete) {
      return hosted;
   }

   // Each stage only after the agent completed the one before, as the
   // platform's stage progression does.
   AgentBase::StageDriver driver(hosted.agent.ptr(), "bootStageClass",
                                 {"Zelk_1", "ShadowTableReconcile", "BulkDownload"});
   for (;;) {
      const auto step = driver.step();
      observer.bootStep(hosted, step);
      using Kind = AgentBase::StageDriver::Step::Kind;
      if (step.kind == Kind::waiting || step.kind == Kind::finished) {
         break;
      }
   }
   hosted.booted = driver.finished();
   return hosted;
}

HostedAgent hostStart(const Scenario& scenario, const HostStartOptions& options) {
   StartObserver quiet;
   return hostStart(scenario, options, quiet);
}

} // namespace Runner
