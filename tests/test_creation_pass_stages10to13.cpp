// The creation pass, stages 10 to 13: the Jericho2 family's port machines,
// the GRE and IPsec gates on the routing hardware's static tunnel support,
// the MAC-learning precondition, the counter-key mounts, the resolver's flag
// by generation and the mapper's application entries.
#include "Cordb/EntityManager.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "Siblings/TunnelSupport.h"
#include "ZelkTunnelAgentSmCreation.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Svi.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Routing::Hardware::StaticInterfaceTunnelSupport;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// Lookups of `path` journaled while stage `stage` of the pass ran.
std::size_t lookupsInStage(const std::string& path, int stage) {
   // Each matching entry adds one, so a path looked up twice in the stage counts as 2. The note
   // must equal the path in full, so a lookup of a longer path that starts with it does not count.
   std::size_t n = 0;
   for (const auto& e : Journal::instance().ofStage(stage)) {
      n += e.event == Journal::Event::lookup && e.note == path;
   }
   return n;
}

// Stage 7 takes the routing hardware status from the agent's shared
// entities: an agent that shares `status` there.
Velto::Ptr<Zt::ZelkTunnelAgent>
agentSharing(AgentSmInputs& in, const Velto::Ptr<Routing::Hardware::Status>& status) {
   // The status is filed in an entity manager made here for the agent, and the agent is put into
   // the inputs, so this has to run before `agentSmIs()` starts the pass. Both callers hold the
   // returned pointer in a local until their checks are done.
   auto agent = Zt::ZelkTunnelAgent::ZelkTunnelAgentIs("ZelkTunnel");
   const auto agentEm = Velto::make<Cordb::EntityManager>();
   agent->entityManagerIs(agentEm);
   agentEm->entityIs("routing/hardware/status", status);
   in.agentBase = agent.ptr();
   return agent;
}

std::vector<std::string> togglesRead() {
   // Walks the whole journal rather than one stage, so the result covers everything since the last
   // `clear()`. Names stay in journal order and repeats are kept, which the exact string
   // comparison in TheResolversFlagIsTheGenerationsOwnToggle relies on.
   std::vector<std::string> names;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::toggle) {
         names.push_back(e.note);
      }
   }
   return names;
}

bool read(const std::string& toggle) {
   const auto names = togglesRead();
   return std::find(names.begin(), names.end(), toggle) != names.end();
}

// Stage 10's gates and stage 13's flag, per chip generation (every toggle
// on): only the generation's own toggle is read, and only the Jericho2
// family makes the port machines.
TEST(CreationStages10To13, GenerationDecidesPortMachinesAndTheResolversToggle) {
   // A null `resolverToggle` stands for a generation that reads neither of the two toggles. With
   // every toggle on it also gives the expected flag: on where a toggle is named, off where it is
   // null.
   struct Case {
      Hardware::Zelk::FapType fapType;
      bool portMachines;
      const char* resolverToggle;
   };
   const Case cases[] = {
       {Hardware::Zelk::fapTypeArad_, false, nullptr},
       {Hardware::Zelk::fapTypeJericho_, false, "ZelkGen3SingleUntaggedIngressKey"},
       {Hardware::Zelk::fapTypeJericho2_, true, "ZelkGen4SingleUntaggedIngressKey"},
       {Hardware::Zelk::fapTypeQax_, false, nullptr},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.fapType));
      AgentSmInputs in(InputOptions{.fapType = c.fapType});
      // The journal is one instance for the process. Without this, toggle reads journaled for an
      // earlier row would satisfy or spoil the `read()` checks of this one.
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      EXPECT_EQ(static_cast<bool>(sm->reflectorPortSm()), c.portMachines);
      EXPECT_EQ(static_cast<bool>(sm->portVlanInLifSm()), c.portMachines);
      EXPECT_EQ(read("CfmUpMepL2Fpp"), c.portMachines);
      for (const char* toggle :
           {"ZelkGen3SingleUntaggedIngressKey", "ZelkGen4SingleUntaggedIngressKey"}) {
         // The null test has to come first, because building a `std::string` from a null pointer
         // is undefined. For Arad and Qax the expression is thus false for both names, so neither
         // may have been read. The `std::string` also makes this a comparison of text and not of
         // pointers.
         EXPECT_EQ(read(toggle),
                   c.resolverToggle && std::string(c.resolverToggle) == toggle)
             << toggle;
      }
      const auto resolver = sm->vlanTagToVsiMapperResolverSm();
      ASSERT_TRUE(resolver);
      EXPECT_EQ(resolver->untaggedIngressKeyForNativeVlanOnly(),
                c.resolverToggle != nullptr);
      // Stage 10 receives no coprocessor status on any generation.
      ASSERT_TRUE(sm->zelkTunnelPortStateSm());
      EXPECT_FALSE(sm->zelkTunnelPortStateSm()->copStatus());
   }
}

// The resolver's flag over chip generation and both toggles' values, each
// case in a process of its own (a toggle is read once per process): the
// generation's own toggle decides and is the only one read; any other
// generation reads neither and leaves the flag off.
TEST(CreationStages10To13, TheResolversFlagIsTheGenerationsOwnToggle) {
   // In this style the child runs the test program afresh up to its own death test instead of
   // continuing from a fork of the parent. It therefore does not inherit toggle values that the
   // parent process has already read.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Generation {
      const char* what;
      Hardware::Zelk::FapType fapType;
      int own; // 3 or 4: whose toggle decides; 0: none
   };
   const Generation generations[] = {
       {"Jericho family", Hardware::Zelk::fapTypeJericho_, 3},
       {"Jericho2 family", Hardware::Zelk::fapTypeJericho2_, 4},
       {"Arad", Hardware::Zelk::fapTypeArad_, 0}};
   for (const Generation& g : generations) {
      for (const bool gen3 : {false, true}) {
         for (const bool gen4 : {false, true}) {
            // The other generation's toggle must not leak in. For Jericho2 with Gen3 on and Gen4
            // off this gives false, and the expected text becomes "flag off; read
            // ZelkGen4SingleUntaggedIngressKey". For Arad it is false in all four combinations and
            // the text ends at "; read".
            const bool flag = g.own == 3 ? gen3 : g.own == 4 ? gen4 : false;
            const std::string expected =
                std::string("flag ") + (flag ? "on" : "off") + "; read" +
                (g.own == 3 ? " ZelkGen3SingleUntaggedIngressKey" : "") +
                (g.own == 4 ? " ZelkGen4SingleUntaggedIngressKey" : "");
            // The block runs in a child process, so nothing it computes reaches the parent except
            // the exit code and what it writes to stderr. `Eq` compares that whole output, so any
            // additional stderr text fails the case. The toggle files must be written before the
            // pass starts, since the pass is what reads them.
            EXPECT_EXIT(
                {
                   Fixtures::ToggleFiles toggles;
                   toggles.fileIs("ZelkTunnel.json",
                                  {{"ZelkGen3SingleUntaggedIngressKey", gen3},
                                   {"ZelkGen4SingleUntaggedIngressKey", gen4}});
                   AgentSmInputs in(InputOptions{.fapType = g.fapType});
                   Journal::instance().clear();
                   const auto sm = in.agentSmIs();
                   std::string seen = std::string("flag ") +
                                      (sm->vlanTagToVsiMapperResolverSm()
                                               ->untaggedIngressKeyForNativeVlanOnly()
                                           ? "on"
                                           : "off") +
                                      "; read";
                   for (const auto& name : togglesRead()) {
                      // The pass also reads toggles that have nothing to do with the resolver,
                      // such as "CfmUpMepL2Fpp" on the Jericho2 family, and these must stay out of
                      // the text. The common part of the name matches Gen3 and Gen4 alike, so a
                      // read of the wrong one still shows up.
                      if (name.find("SingleUntaggedIngressKey") != std::string::npos) {
                         seen += " " + name;
                      }
                   }
                   std::fputs(seen.c_str(), stderr);
                   std::fflush(stderr);
                   ::_exit(0);
                },
                ::testing::ExitedWithCode(0), ::testing::Eq(expected))
                << g.what << ", Gen3 " << gen3 << ", Gen4 " << gen4;
         }
      }
   }
}

// On the Jericho2 family "CfmUpMepL2Fpp" decides the port-VLAN in-LIF state
// machine alone; the reflector port state machine is made either way.
TEST(CreationStages10To13, TheCfmToggleGatesOnlyThePortVlanInLif) {
   // Both values of the toggle are tried, which needs a fresh process for each, just as in the
   // resolver test above.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for (const bool on : {false, true}) {
      // One string carries both machines, so a single comparison shows that the toggle moves only
      // the second half: "reflector, in-LIF" when on, "reflector, no in-LIF" when off. As above,
      // stderr must hold this text and nothing else.
      EXPECT_EXIT(
          {
             Fixtures::ToggleFiles toggles;
             toggles.fileIs("Cfm.json", {{"CfmUpMepL2Fpp", on}});
             AgentSmInputs in(InputOptions{.fapType = Hardware::Zelk::fapTypeJericho2_});
             const auto sm = in.agentSmIs();
             const std::string seen =
                 std::string(sm->reflectorPortSm() ? "reflector" : "no reflector") +
                 (sm->portVlanInLifSm() ? ", in-LIF" : ", no in-LIF");
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0),
          ::testing::Eq(on ? "reflector, in-LIF" : "reflector, no in-LIF"))
          << on;
   }
}

// With every path of stage 10 absent the objects it makes still exist and
// its six reference slots stay empty; the one protection-pointer manager
// reaches all of its consumers, and the interface VLAN-id machine of stage 5
// is kept.
TEST(CreationStages10To13, PathsAbsentLeaveReferencesEmptyAndOneProtectionManager) {
   AgentSmInputs in;
   // The creation counts below are exact, so objects journaled before this start must not be
   // included in them.
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   EXPECT_TRUE(sm->vlanDomainConfig());
   EXPECT_TRUE(sm->zelkTunnelLagSm());
   EXPECT_TRUE(sm->zelkTunnelSubIntfSm());
   ASSERT_TRUE(sm->vlanPhyIntfConfigDir());
   EXPECT_EQ(sm->vlanPhyIntfConfigDir()->name(), "ZelkTunnel");
   EXPECT_TRUE(sm->defaultPortInLifReq());
   EXPECT_TRUE(sm->untaggedSubIntfInLifConfig());
   EXPECT_FALSE(sm->subIntfHwStatusDir());
   EXPECT_FALSE(sm->subIntfConfigDir());
   EXPECT_FALSE(sm->pwePortConnector());
   EXPECT_FALSE(sm->routedPortDefaultLifConfig());
   EXPECT_FALSE(sm->unmatchedSubIntfDefaultLifConfig());
   EXPECT_FALSE(sm->defaultPortLifConfig());
   // The count spans the whole pass. A value of 2 would mean that a later stage had made another
   // machine in place of keeping the first.
   EXPECT_EQ(Journal::instance().creations("IntfVlanId::ConfigSm"), 1u);

   const auto managerSm = sm->protectionPointerMgrSm();
   ASSERT_TRUE(managerSm);
   const auto manager = managerSm->protectionPointerMgr();
   ASSERT_TRUE(manager);
   // One creation in the journal, together with the pointer comparison at the end, shows that the
   // consumers share this object and do not hold equal-looking managers of their own. Its two
   // directories are null because their paths are absent, and that does not stop it from being
   // made.
   EXPECT_EQ(Journal::instance().creations("Hardware::ZelkTunnel::ProtectionPointerMgr"),
             1u);
   EXPECT_FALSE(manager->tunnelIntfConfigDir());
   EXPECT_FALSE(manager->subIntfConfigDir());
   EXPECT_EQ(sm->vlanTagToVsiMapperSm()->protectionPointerMgr(), manager);
}

// The four counter-key tables go through the pass's table mounter with a
// description of kind 0 and one collection, option off; the two sub-interface
// tables share type and collection at their own paths.
TEST(CreationStages10To13, CounterKeyMountsTakeTheirOwnPathsAndSizes) {
   AgentSmInputs in;
   const auto greStatus = Velto::make<Routing::Hardware::Status>("status");
   StaticInterfaceTunnelSupport gre(Qonet::tunnelIntfModeGre);
   // Support for decapsulation alone is enough to pass the GRE test, and without it the
   // termination machine checked at the end would not exist. SupportTestsGateGreAndIpsecApart
   // covers the other way in, with encapsulation alone.
   gre.decapSupportedIs(true);
   greStatus->staticInterfaceTunnelSupportIs({{Qonet::tunnelIntfModeGre, gre}});
   const auto agent = agentSharing(in, greStatus);
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   struct Mount {
      std::string path, type, description;
   };
   std::vector<Mount> mounts;
   // Stages are walked in ascending order, so `expected` must list the mounts in the order the
   // pass makes them. A mount made in a stage not named here would go unnoticed. The search text
   // is the part shared by the "counterkeymap" and "counterkeyinfo" paths.
   for (const int stage : {7, 10, 11, 12}) {
      for (const auto& e : Journal::instance().ofStage(stage)) {
         if (e.event == Journal::Event::mount &&
             e.note.find("counterkey") != std::string::npos) {
            mounts.push_back({e.note, e.type, e.via});
         }
      }
   }
   // Rebuilds the description as the journal words it, character for character. For example, 512
   // entries of `subIntfCounterHwKeyMapEntry` give "kind 0, collection subIntfCounterHwKeyMapEntry
   // of 512 entries, option false".
   const auto d = [](const char* name, int entries) {
      return "kind 0, collection " + std::string(name) + " of " +
             std::to_string(entries) + " entries, option false";
   };
   // The ingress and egress sub-interface rows differ in nothing but their path, so the path and
   // the position in the list are what would reveal the two being swapped.
   const std::vector<std::vector<std::string>> expected = {
       {"hardware/zelk/counter/decapGroup/counterkeymap/config",
        "Hardware::Zelk::DecapGroupCounterHwKeyMapTable",
        d("decapGroupCounterHwKeyMapEntry", 256)},
       {"hardware/zelk/l2subintf/ingress/counterkeyinfo/config",
        "Hardware::Zelk::SubIntfCounterHwKeyMapTable",
        d("subIntfCounterHwKeyMapEntry", 512)},
       {"hardware/zelk/counter/gretunnelintf/ingress/counterkeymap/config",
        "Hardware::Zelk::GreTunnelIntfCounterHwKeyMapTable",
        d("greTunnelIntfCounterHwKeyMapEntry", 1024)},
       {"hardware/zelk/l2subintf/egress/counterkeyinfo/config",
        "Hardware::Zelk::SubIntfCounterHwKeyMapTable",
        d("subIntfCounterHwKeyMapEntry", 512)},
       {"hardware/zelk/svi/egress/counterkeyinfo",
        "Hardware::Zelk::SviEgressCounterHwKeyMapTable",
        d("sviEgressCounterHwKeyMapEntry", 4096)},
   };
   // This has to stop the test on a mismatch, because the loop is bounded by `mounts` and indexes
   // `expected`: one mount too many would read past its end.
   ASSERT_EQ(mounts.size(), expected.size());
   for (std::size_t i = 0; i < mounts.size(); ++i) {
      // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
      // the commas inside them would otherwise split the macro's arguments.
      EXPECT_EQ((std::vector<std::string>{mounts[i].path, mounts[i].type,
                                          mounts[i].description}),
                expected[i]);
   }
   const auto mapper = sm->vlanTagToVsiMapperSm();
   ASSERT_TRUE(mapper->ingressSubIntfCounterMap());
   ASSERT_TRUE(mapper->egressSubIntfCounterMap());
   // Both maps have the same type, so filling both slots from one mount would compile and pass the
   // two checks above. Only this comparison catches it.
   EXPECT_NE(mapper->ingressSubIntfCounterMap(), mapper->egressSubIntfCounterMap());
   const auto greSm = sm->greTunnelTerminationSm();
   ASSERT_TRUE(greSm);
   EXPECT_TRUE(greSm->greTunnelIntfCounterHwKeyMapTable());
   EXPECT_EQ(greSm->protectionPointerMgr(), mapper->protectionPointerMgr());
   EXPECT_EQ(greSm->protectionPointerMgr(),
             sm->protectionPointerMgrSm()->protectionPointerMgr());
}

// The support test of each tunnel mode and the IPsec support mode decide the
// two terminations apart; a failed test makes none of its block's steps.
TEST(CreationStages10To13, SupportTestsGateGreAndIpsecApart) {
   // `absent` leaves the mode out of the map, `defaultContents` files an entry with encapsulation
   // support set to false, and `supported` sets it to true. The middle value shows that an entry's
   // mere presence does not count as support.
   enum class Entry { absent, defaultContents, supported };
   struct Case {
      const char* what;
      Entry gre;
      Entry ipsec;
      std::uint8_t ipsecSupportMode;
      bool greMade;
      bool ipsecModeRead;
      bool ipsecMade;
   };
   // The IPsec modes run from 0 to 4 so that the accepted values, 2 and 3, are bounded on both
   // sides. The rows without IPsec support use mode 2, which would be accepted, so only the
   // missing support can explain the missing machine. The last row shows that IPsec does not
   // depend on GRE.
   const Case cases[] = {
       {"nothing", Entry::absent, Entry::absent, 2, false, false, false},
       {"default GRE entry", Entry::defaultContents, Entry::absent, 2, false, false,
        false},
       {"GRE only", Entry::supported, Entry::absent, 2, true, false, false},
       {"default IPsec entry", Entry::supported, Entry::defaultContents, 2, true, false,
        false},
       {"IPsec mode 0", Entry::supported, Entry::supported, 0, true, true, false},
       {"IPsec mode 1", Entry::supported, Entry::supported, 1, true, true, false},
       {"IPsec mode 2", Entry::supported, Entry::supported, 2, true, true, true},
       {"IPsec mode 3", Entry::supported, Entry::supported, 3, true, true, true},
       {"IPsec mode 4", Entry::supported, Entry::supported, 4, true, true, false},
       {"IPsec only", Entry::absent, Entry::supported, 3, false, true, true},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::map<Qonet::TunnelIntfMode, StaticInterfaceTunnelSupport> entries;
      for (auto [mode, entry] : {std::pair{Qonet::tunnelIntfModeGre, c.gre},
                                 std::pair{Qonet::tunnelIntfModeIpsec, c.ipsec}}) {
         if (entry != Entry::absent) {
            StaticInterfaceTunnelSupport support(mode);
            support.encapSupportedIs(entry == Entry::supported);
            entries.emplace(mode, support);
         }
      }
      AgentSmInputs in;
      in.status->ipsecSupportModeIs(c.ipsecSupportMode);
      const auto status = Velto::make<Routing::Hardware::Status>("status");
      status->staticInterfaceTunnelSupportIs(entries);
      const auto agent = agentSharing(in, status);
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      EXPECT_EQ(static_cast<bool>(sm->greTunnelTerminationSm()), c.greMade);
      EXPECT_EQ(static_cast<bool>(sm->ipsecTunnelTerminationSm()), c.ipsecMade);
      // These lookups belong to the GRE block and follow `greMade` alone. Counting within stage 11
      // keeps lookups of the same paths by other stages out of the result.
      for (const char* path :
           {"ip/status", "bridging/external/requestVlanId/zelkgretunnel",
            "bridging/external/status", "hardware/zelk/tcam/grantStatus",
            "hardware/zelk/tcam/request/ip6ZelkDecapGroup"}) {
         EXPECT_EQ(lookupsInStage(path, 11), c.greMade ? 1u : 0u) << path;
      }
      // The lookup follows `ipsecMade`, not `ipsecModeRead`: with mode 0 the mode is examined, yet
      // the path must not be looked up.
      EXPECT_EQ(lookupsInStage("tunnelsec/tunnel/status", 11), c.ipsecMade ? 1u : 0u);
      bool modeRead = false;
      for (const auto& e : Journal::instance().entries()) {
         // Comparing the position with 0 accepts only notes that begin with this text.
         modeRead |= e.note.find("skipped: IPsec support mode") == 0;
      }
      // Reading the mode is not observed directly but inferred from its outcome: either a skip was
      // journaled or the machine was made. In the mode 1 row the skip alone makes the left side
      // true. In the "GRE only" row neither happens, which shows that the support test comes
      // before the mode.
      EXPECT_EQ(modeRead || c.ipsecMade, c.ipsecModeRead);
   }
}

// Without a routing hardware status both tests fail, each with a trace.
TEST(CreationStages10To13, NoRoutingHardwareStatusMakesNeitherTermination) {
   AgentSmInputs in;
   // Mode 2 is one that lets IPsec through when it is supported, so the missing status is the only
   // reason left for the machine not being made.
   in.status->ipsecSupportModeIs(2);
   // The capture has to exist before the pass starts, or the traces counted below would be missed.
   Orv::TraceCapture capture;
   const auto sm = in.agentSmIs();
   EXPECT_FALSE(sm->greTunnelTerminationSm());
   EXPECT_FALSE(sm->ipsecTunnelTerminationSm());
   // The two traces differ only in the mode number, so each is counted separately. A single trace
   // covering both modes would not do.
   for (const char* mode : {"1", "3"}) {
      EXPECT_EQ(
          capture.count(std::string("AgentSm::doInitSms: no routing hardware status; "
                                    "static tunnel interfaces of mode ") +
                        mode + " are taken as unsupported"),
          1u);
   }
}

// A start whose MAC-learning path holds another type ends in the assertion of
// stage 12.
TEST(CreationStages10To13DeathTest, MissingMacLearningFeatureAborts) {
   // The start runs in a child process, so the abort does not end the test run. The pattern
   // accepts any line number, so moving the assertion within its source does not break the test,
   // and the doubled backslashes make the parentheses literal.
   EXPECT_DEATH(
       {
          AgentSmInputs in;
          in.em->entityIs(AgentSmInputs::macLearningPath,
                          Velto::make<Orv::Dir>("maclearning"));
          in.agentSmIs();
       },
       "assertion failed: macLearningDir\\(\\) "
       "\\(/src/ZelkTunnel/ZelkTunnelAgentSm:[0-9]+\\) "
       "in void Hardware::ZelkTunnel::AgentSm::doInitSms\\(\\)");
}

// The mapper gets the configuration of application 7 only where the TPID
// directory holds one, and stage 13 never files one there.
TEST(CreationStages10To13, MapperTakesApplicationSevenOnlyWhenFiled) {
   // One full start supplies the machine, after which stage 13 is run again on it directly for
   // each row with pass values built by hand. That lets the directory be varied without going
   // through the earlier stages.
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto filed = Velto::make<Zt::TpidVtAppConfig>("7");
   struct Case {
      const char* what;
      bool dir;
      bool app7;
   };
   for (const Case c :
        {Case{"no directory", false, false}, Case{"no application 7", true, false},
         Case{"application 7", true, true}}) {
      SCOPED_TRACE(c.what);
      // Fresh values for each row, so a directory from the previous row cannot carry over. In the
      // first row `tpidVtAppConfigDir` is never set, and stage 13 has to cope with that.
      Zt::CreationPass::PassValues pass;
      if (c.dir) {
         pass.tpidVtAppConfigDir = Velto::make<Zt::TpidVtAppConfigDir>("tpid");
         std::map<Hardware::Zelk::VtAppId, Velto::Ptr<Zt::TpidVtAppConfig>> configs;
         // Application 6 is filed in both rows that have a directory. The mapper must therefore
         // choose by number: taking whichever entry comes first would hand it this one and fail
         // the second row.
         configs.emplace(Hardware::Zelk::VtAppId{6},
                         Velto::make<Zt::TpidVtAppConfig>("6"));
         if (c.app7) {
            configs.emplace(Hardware::Zelk::VtAppId{7}, filed);
         }
         pass.tpidVtAppConfigDir->appConfigsIs(configs);
      }
      Zt::CreationPass::stage13(*sm, pass);
      // The mapper is fetched from the machine again after each run of stage 13 and not kept from
      // before the loop, so the check looks at what this row's run left in place.
      EXPECT_EQ(sm->vlanTagToVsiMapperSm()->tpidVtAppConfig(), c.app7 ? filed : nullptr);
      if (c.dir) {
         // The size must be what was put in above, 1 with application 6 alone and 2 with
         // application 7 added. A larger number would mean that stage 13 had filed an entry
         // itself.
         EXPECT_EQ(pass.tpidVtAppConfigDir->appConfigs().size(), c.app7 ? 2u : 1u);
      }
   }
}

} // namespace
