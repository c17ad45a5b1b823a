// Start-up phase 2: runs once the consistent chip-family status is ready, in
// one pass on the event loop.
#include "Agent/Startup.h"
#include "AgentBase/Stages.h"
#include "AgentLib/ShowDebug.h"
#include "Cordb/Cell.h"
#include "ErrdisableLib/ErrdisableLib.h"
#include "HardwareZelk/Status.h"
#include "HardwareZelk/SwTable.h"
#include "HardwareZelk/SystemLimits.h"
#include "Mirvane/Mirvane.h"
#include "Obu/ObuStatus.h"
#include "Orv/Trace.h"
#include "SchanAccel/Coprocessor.h"
#include "Siblings/Startup.h"
#include "ZelkTunnel/MirvaneStaticChunk.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "generated/Mlag.VxlanStatus.h"
#include "generated/ZelkTunnelAgent.byname.h"

#include <cstdlib>

namespace Hardware::ZelkTunnel {

// Takes start-up from a ready chip status to the creation of AgentSm. The chunk is sized from the
// chip and MDB status, the startup mode is settled from the fast-upgrade status, the boot stages
// are attached and the shared tables are opened; the tables and the MDB status then go to
// doCreateAgentSm. A missing MDB or fast-upgrade status is traced and replaced by a default, so
// the pass goes on. sharedTablePath gives out the same path list by index, with null past its end.
const char* ZelkTunnelAgent::sharedTablePath(std::size_t i) noexcept {
   return i < sharedTableCount ? AgentSmPaths::sharedPaths[i] : nullptr;
}

void ZelkTunnelAgent::initErrdisableEntity() {
   agentTrace().traceText(8, "ZelkTunnelAgent::initErrdisableEntity");
   ErrdisableLib::ErrdisableCauseGroupInit(
       entityManager(), "tpid", false,
       "Hardware resources exhausted while trying to program TPID for this port.", false,
       true, true, true, Errdisable::CauseGroupType{0}, Errdisable::CauseGroupPriority{1},
       "errdisabled", true);
}

// Entered through the callback of the wait object. zelkStatus() must already be set, since the
// chunk size, the memory mode, the system limits and the shared tables are all derived from it.
void ZelkTunnelAgent::doMountsCompletePhase2() {
   agentTrace().traceText(8, "ZelkTunnelAgent::doMountsCompletePhase2");
   initErrdisableEntity();

   const auto& em = entityManager();
   // Joins the two parts without adding a separator, which is why the paths passed in start with a
   // slash.
   auto rooted = [this](const char* path) {
      return Velto::String(rootPath().str() + path);
   };

   // The chunk: sized for the running chip generation, then created or
   // reopened with its contents.
   mirvane()->initialize(em.ptr());
   auto mdbStatus =
       em->getEntity<Hardware::Zelk::MdbStatus>("hardware/zelk/system/status/mdbStatus");
   if (!mdbStatus) {
      // Required by the platform's operating conditions; sizing with the
      // default profile keeps the agent up and says why.
      agentTrace().traceText(0, "No MDB status at hardware/zelk/system/status/mdbStatus; "
                                "sizing the chunk for the default MDB profile");
   }
   auto sizer = fixedSizeChunkFactory(
       zelkStatus(), mdbStatus ? mdbStatus->systemProfile()
                               : Hardware::Zelk::MdbSystemProfile::defaultProfile);
   // The sizer needs the platform type before size() is asked for, and that type is read only
   // after mirvane()->initialize() above.
   sizer->initialize(mirvane()->platformType());
   auto dmamemMode = Hardware::Zelk::getMirvaneDmamemMode(zelkStatus());
   mirvaneChunkIs(mirvane()->createChunk("ZelkTunnel", sizer->size(),
                                         Mirvane::ChunkMode::fixedSize, dmamemMode));
   sizer.reset();
   // Any value switches this on, even "0" or an empty string, because only the variable's presence
   // is tested. Testing is enabled before test() is fetched, and a null result just skips the
   // forced state.
   if (std::getenv("FORCE_MIRVANE_MEM_NOT_READY")) {
      mirvaneChunk()->testingEnabledIs(true);
      if (auto test = mirvaneChunk()->test()) {
         test->forceLocalMemoryNotReady();
      }
   }

   coprocessorStatusIs("");
   auto attrLog = em->getEntity<SchanAccel::CoprocessorStatusAttrLog>(
       rooted("/hardware/schanAccel/tenrok/coprocessor/bcmaccel"));
   ByName::coprocessorStatusAdapterSmIs(*this, {.attrLog = attrLog});

   auto obu = em->getEntity<Obu::ObuStatus>("obu/hardware/status");
   if (!obu) {
      agentTrace().traceText(0, "No fast-upgrade status at obu/hardware/status; "
                                "starting hitful");
   }
   // Without the entity the && stops before any dereference and gives false. An active upgrade in
   // mode 2 gives true; an active one in mode 1, or mode 2 while inactive, gives false.
   bool hitless = obu && obu->fastUpgradeActive() && obu->fastUpgradeMode() == 2;

   startupStatusIs(
       em->getEntity<Agent::StartupStatus>(rooted("/agent/startupStatus/ZelkTunnel")));
   startupModeConfigIs({.forceCurrStartupHitfull = false, .hitlessReload = hitless});
   // Fetched early, but its mode is read only for the trace below, after startupModeSm has been
   // created with its configs.
   auto modeStatus = startupModeStatusIs();
   auto defaultStartupConfig = Agent::nullStartupConfigFactory();
   auto globalStartupConfig = Agent::globalStartupConfigFactory("GlobalStartupConfig");
   ByName::startupModeSmIs(*this, {.name = entityName(),
                                   .globalStartupConfig = globalStartupConfig,
                                   .defaultStartupConfig = defaultStartupConfig});
   // By name, not through a stream: the first stream of a process builds
   // the C++ library's whole locale, some 400 KiB of its pages.
   agentTrace().trace(0, "Startup mode is {}",
                      Agent::startupModeName(modeStatus->startupMode()));

   auto agentConfig =
       em->getEntity<Stage::AgentConfig>(Cell::path("stageInput/boot/ZelkTunnel", 0));
   auto agentStatus = em->getEntity<Stage::AgentStatus>(
       Cell::path("stageAgentStatus/boot/ZelkTunnel", 0));
   auto progressDir =
       em->getEntity<Stage::ProgressDir>(Cell::path("stage/boot/progress", 0));
   auto completionDir = em->getEntity<Stage::CompletionStatusDir>(
       Cell::path("stage/boot/completionstatus", 0));
   auto stages = bootStagesHelperIs({
       .stageClass = "bootStageClass",
       .stageStatus = nullptr,
       .progressDir = progressDir,
       .agentConfig = agentConfig,
       .agentBase = this,
   });
   stages->agentStatusIs(agentStatus);
   stages->setInstanceCompletionStatusDir(completionDir);
   // The agent status and the completion directory are attached before this request. The code
   // below follows directly in the same pass and not in a callback of the stage.
   stages->waitForStage("Zelk_1");

   Hardware::Zelk::systemLimitsPopulate(zelkStatus());
   startupStageStatusIs();
   ByName::zelkTunnelStartupSmIs(*this);
   mlagVxlanStatusIs(em->getEntity<Mlag::VxlanStatus>("mlag/vxlan/status"));

   // Slot i belongs to sharedPaths[i], the index sharedTablePath also takes, so reordering the
   // paths reorders what doCreateAgentSm receives. The array is local: a table needed later must
   // be held by whoever takes it from here.
   Velto::Ptr<Hardware::SwTable> tables[sharedTableCount];
   for (std::size_t i = 0; i < sharedTableCount; ++i) {
      Hardware::Zelk::swTable(redundancyStatus(), em, zelkStatus(),
                              AgentSmPaths::sharedPaths[i], tables[i]);
   }

   doRegisterDebugCommand();
   // mdbStatus may still be null here, since its absence was only traced above.
   doCreateAgentSm(tables, mdbStatus);
}

// Can be called again: the previous callback is first detached from the agent and removed from the
// directory, then a new one takes its place. The callback is given this agent as a plain pointer,
// which is why withdrawal calls agentDel on it.
void ZelkTunnelAgent::doRegisterDebugCommand() {
   doWithdrawDebugCommand();
   auto callback = ShowAgentDebugCallback::ShowAgentDebugCallbackIs(agentName(), this);
   // Stored even when there is no request directory, so that doWithdrawDebugCommand can still
   // detach it from the agent.
   debugCallback_ = callback;
   if (commandRequestDirSm()) {
      commandRequestDirSm()->agentCommandCallbackIs(callback);
   } else {
      agentTrace().traceText(0, "No agent command request directory; "
                                "\"DebugAgentState\" is not served");
   }
   auto registry = entityManager()->getEntity<AgentLib::ShowDebug>(
       Velto::String("agent/debug/registry/" + agentName().str()));
   // The registry entry receives only the command type, not the callback. Without the entry the
   // command is still served if the request directory took the callback above.
   if (registry) {
      registry->commandTypeIs(callback->commandType());
   } else {
      agentTrace().trace(0, "No debug registry entry agent/debug/registry/{}",
                         agentName());
   }
}

} // namespace Hardware::ZelkTunnel
