// The creation pass, stage 15: SVI egress exists only where the start made
// the SVI-egress out-AC pool, gets the pool's table, and takes each of its
// lookups as it comes, null included.
#include "Agent/AgentCommand.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "fixtures/AgentSmInputs.h"

#include "Orv/Trace.h"
#include "Siblings/EedbAc.h"
#include "Siblings/Journal.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/Svi.gen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

constexpr const char* bypass = "AgentSm::doInitSms: Bypassing switchVirtualInterfaceSmIs";

std::vector<std::string> registeredInStage15() {
   std::vector<std::string> registered;
   for (const auto& e : Journal::instance().ofStage(15)) {
      if (e.event == Journal::Event::registration && !e.inputs.empty()) {
         registered.push_back(e.inputs[0].text);
      }
   }
   return registered;
}

// The show-eedb-outac handler that the agent's command hookup builds.
Velto::Ptr<const Zt::SwitchVirtualInterfaceSm> handlersSviSm(Zt::AgentSm& sm) {
   sm.agentCommandSmIs(Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs());
   const auto handler = sm.agentCommandSm()->commandHandler("show-eedb-outac");
   const auto* show = dynamic_cast<const Zt::ShowEedbOutAcCommandHandler*>(handler.ptr());
   EXPECT_NE(show, nullptr);
   return show ? show->sviSm() : nullptr;
}

// The pool is made by the start on a Jericho-family FAP only; its absence
// leaves the five slots empty with one level-5 trace and no SVI helper.
TEST(CreationStage15, ThePoolTwoEntryDecidesTheWholeStage) {
   for (const auto& c : AgentSmFixture::sviEgressPoolCases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = c.oldest});
      c.applyTo(in);
      Journal::instance().clear();
      Orv::TraceCapture capture;
      const auto sm = in.agentSmIs();
      std::size_t bypassTraces = 0;
      for (const auto& line : capture.lines()) {
         if (line.text == bypass) {
            EXPECT_EQ(line.handle, "ZelkTunnelAgentSm");
            EXPECT_EQ(line.level, 5);
            ++bypassTraces;
         }
      }
      EXPECT_EQ(bypassTraces, c.sviEgress ? 0u : 1u);
      EXPECT_EQ(static_cast<bool>(sm->sviEgressSmConfig()), c.sviEgress);
      EXPECT_EQ(static_cast<bool>(sm->sviEgressSmStatus()), c.sviEgress);
      EXPECT_EQ(static_cast<bool>(sm->switchVirtualInterfaceSm()), c.sviEgress);
      EXPECT_EQ(static_cast<bool>(sm->sviEgressBankRequestSm()), c.sviEgress);
      EXPECT_EQ(static_cast<bool>(sm->sviEgressEsemRequestSm()), c.sviEgress);
      // Stage 1 made these on every system.
      EXPECT_TRUE(sm->sviEgressEveConfig() && sm->sviEgressEsemStatus());
      EXPECT_EQ(registeredInStage15(),
                c.sviEgress
                    ? std::vector<std::string>{"Hardware::ZelkTunnel::SviPortMapHelper"}
                    : std::vector<std::string>{});
      const auto svi = sm->switchVirtualInterfaceSm();
      EXPECT_EQ(handlersSviSm(*sm), svi);
      if (!c.sviEgress) {
         continue;
      }
      // The table of the entry, never the entry itself.
      EXPECT_EQ(sm->sviEgressBankRequestSm()->eedbAcTable(),
                sm->eedbAcInfo()->acInfo(2)->table());
      EXPECT_EQ(svi->sviEgressSmConfig(), sm->sviEgressSmConfig());
      EXPECT_EQ(svi->sviEgressEsemConfig(), sm->sviEgressEsemConfig());
      EXPECT_TRUE(svi->sviEgressCounterHwKeyMapTable());
      EXPECT_TRUE(svi->sviPortMapHelper());
      EXPECT_EQ(sm->sviEgressEsemRequestSm()->eSemTableConfig(), sm->eSemTableConfig());
   }
}

// Each of the five lookups present or absent: what is there reaches its
// consumers, what is not is passed on as null, and the machines are made
// either way.
TEST(CreationStage15, LookupsReachTheirConsumersNullIncluded) {
   struct Path {
      const char* path;
      std::function<Velto::Ptr<Orv::Entity>()> make;
   };
   const std::vector<Path> paths = {
       {"flexCounter/featureStatusDir",
        [] { return Velto::make<Orv::Dir>("featureStatusDir"); }},
       {"hardware/zelk/counter/sviEgress/bank/config",
        [] { return Velto::make<Hardware::Zelk::SviEgressBank::Config>("config"); }},
       {"hardware/zelk/counter/sviEgress/bank/status",
        [] { return Velto::make<Hardware::Zelk::SviEgressBank::Status>("status"); }},
       {"hardware/zelk/counter/sviEgress/arp/config",
        [] { return Velto::make<Zt::SviEgressArp::Config>("config"); }},
       {"hardware/zelk/counter/sviEgress/arp/status",
        [] { return Velto::make<Zt::SviEgressArp::Status>("status"); }},
   };
   for (const bool present : {false, true}) {
      SCOPED_TRACE(present ? "published" : "absent");
      AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho_});
      const auto published = AgentSmFixture::publishEach(in, paths, present);
      const auto sm = in.agentSmIs();
      const auto bank = sm->sviEgressBankRequestSm();
      const auto esem = sm->sviEgressEsemRequestSm();
      const auto svi = sm->switchVirtualInterfaceSm();
      ASSERT_TRUE(bank && esem && svi);
      const auto watched = bank->fcFeatureStatusDirReactor()
                               ? bank->fcFeatureStatusDirReactor()->notifier().ptr()
                               : nullptr;
      EXPECT_EQ(watched, published[0].ptr());
      EXPECT_EQ(bank->sviEgressBankConfig().ptr(), published[1].ptr());
      EXPECT_EQ(bank->sviEgressBankStatus().ptr(), published[2].ptr());
      EXPECT_EQ(esem->sviEgressBankStatus().ptr(), published[2].ptr());
      EXPECT_EQ(svi->sviEgressArpConfig().ptr(), published[3].ptr());
      EXPECT_EQ(svi->sviEgressArpStatus().ptr(), published[4].ptr());
   }
}

} // namespace
