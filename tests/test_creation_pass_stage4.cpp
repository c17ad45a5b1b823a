// The creation pass, stage 4: which chip generation runs the block of the
// Jericho2 family's tag handling, and the agent's entries in the two bridging
// directories that block files by type name.
#include "fixtures/AgentSmInputs.h"

#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// Every slot the block sets, by name, and whether it holds an object.
std::vector<std::string> blockSlotsSet(const AgentSm& sm) {
   const std::pair<const char*, bool> slots[] = {
       {"activeSwitchIntfConfig", bool(sm.activeSwitchIntfConfig())},
       {"activeSwitchIntfConfigSm", bool(sm.activeSwitchIntfConfigSm())},
       {"vlanTagRequiredConfig", bool(sm.vlanTagRequiredConfig())},
       {"vlanTagRequiredStatus", bool(sm.vlanTagRequiredStatus())},
       {"vlanTagFormatDropStatus", bool(sm.vlanTagFormatDropStatus())},
       {"vlanTagFormatDropSm", bool(sm.vlanTagFormatDropSm())},
       {"dot1QTunnelVlanClassificationSm", bool(sm.dot1QTunnelVlanClassificationSm())},
       {"vlanMappingRequiredStatus", bool(sm.vlanMappingRequiredStatus())},
   };
   std::vector<std::string> set;
   for (const auto& [name, held] : slots) {
      if (held) {
         set.push_back(name);
      }
   }
   return set;
}

// Only generation 3 runs the block; any other leaves its slots, and a
// VLAN-mapping-required machine held from before, as they were. Both
// machines of the block get helpers built from the slots the block set,
// which the pass itself keeps no longer than the block.
TEST(CreationPassStage4, OnlyTheJericho2FamilyRunsTheTagHandlingBlock) {
   struct Case {
      const char* what;
      Hardware::Zelk::FapType fapType;
      bool runs;
   };
   for (const Case& c : {Case{"Jericho", Hardware::Zelk::fapTypeJericho_, false},
                         Case{"Qax", Hardware::Zelk::fapTypeQax_, false},
                         Case{"Jericho2", Hardware::Zelk::fapTypeJericho2_, true}}) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = c.fapType});
      const auto sm = in.agentSmIs();
      EXPECT_EQ(blockSlotsSet(*sm).size(), c.runs ? 8u : 0u);
      EXPECT_TRUE(sm->vlanMacLearningDisabledDir()) << "after the block, on every chip";
      EXPECT_EQ(sm->vlanMacLearningDisabledDir()->name(), "ZelkTunnelDMLVlanDir");

      const auto before =
          Ixo::IxoIntfVlanMappingRequiredSm::IxoIntfVlanMappingRequiredSmIs(
              Ixo::IxoIntfVlanMappingRequiredSmInputs{});
      sm->intfVlanMappingRequiredSmIs(before);
      Journal::instance().clear();
      sm->doInitSms();
      const auto after = sm->intfVlanMappingRequiredSm();
      EXPECT_EQ(after == before, !c.runs);
      if (!c.runs) {
         continue;
      }
      EXPECT_EQ(after->activeSwitchIntfConfig(), sm->activeSwitchIntfConfig());
      for (const auto& e : Journal::instance().about(Journal::id(after))) {
         EXPECT_NE(e.event, Journal::Event::notificationActive)
             << "AgentSm switched the machine it stores straight from its creator";
      }

      const auto mappingHelper =
          Velto::ptr_dynamic_cast<const Zt::IntfVlanMappingRequiredHelper>(
              after->helper());
      ASSERT_TRUE(mappingHelper);
      EXPECT_EQ(mappingHelper->vlanMappingRequiredStatus(),
                sm->vlanMappingRequiredStatus());
      EXPECT_EQ(mappingHelper->ingressVlanMappingRequiredConfig(),
                sm->ingressVlanMappingRequiredConfig());
      const auto dropHelper =
          Velto::ptr_dynamic_cast<const Zt::ZelkTunnelIntfVlanTagFormatDropHelper>(
              sm->vlanTagFormatDropSm()->helper());
      ASSERT_TRUE(dropHelper);
      EXPECT_EQ(dropHelper->vlanTagFormatDropStatus(), sm->vlanTagFormatDropStatus());
      EXPECT_EQ(dropHelper->vlanTagRequiredConfig(), sm->vlanTagRequiredConfig());
      EXPECT_EQ(dropHelper->vlanTagRequiredStatus(), sm->vlanTagRequiredStatus());
      // The machine that holds each helper, and the two test handles, are all.
      EXPECT_EQ(dropHelper->references(), 2u);
      EXPECT_EQ(mappingHelper->references(), 2u);

      const auto classification = sm->dot1QTunnelVlanClassificationSm();
      EXPECT_EQ(classification->vlanTagRequiredRead(), sm->vlanTagRequiredConfig());
      EXPECT_EQ(classification->vlanTagRequired(), sm->vlanTagRequiredStatus());
      EXPECT_EQ(classification->swTable(), in.ippePinfoLlrLlvpDot1qTunnel);
   }
}

// One of the two bridging directories of the block, and the slot that takes
// the agent's entry in it.
struct BridgingDir {
   const char* path;
   const char* type;
   std::function<Velto::Ptr<const Orv::Entity>(const AgentSm&)> slot;
};

const BridgingDir bridgingDirs[] = {
    {"bridging/vlanTagFormatDrop/status", "Bridging::VlanTagFormatDropStatus",
     [](const AgentSm& sm) {
        return Velto::Ptr<const Orv::Entity>(sm.vlanTagFormatDropStatus());
     }},
    {"bridging/vlanxlate/requiredstatus", "Bridging::VlanMappingRequiredStatus",
     [](const AgentSm& sm) {
        return Velto::Ptr<const Orv::Entity>(sm.vlanMappingRequiredStatus());
     }},
};

std::vector<std::string> tracesNaming(const Orv::TraceCapture& capture,
                                      const std::string& path) {
   std::vector<std::string> out;
   for (const auto& l : capture.lines()) {
      if (l.handle == "ZelkTunnelAgentSm" && l.text.find(path) != std::string::npos) {
         out.push_back(l.text);
      }
   }
   return out;
}

// The entry "ZelkTunnel" of each directory: made through the type's
// descriptor when absent, taken as it is when present, and when there is no
// directory to hold it the slot is cleared, a trace names the path and the
// block goes on with the null.
TEST(CreationPassStage4, TheAgentsEntryInEachBridgingDirectory) {
   enum class At {
      childAbsent,
      childPresent,
      childOfOtherType,
      noDirectory,
      notADirectory
   };
   struct Case {
      const char* what;
      At at;
   };
   const Case cases[] = {{"child absent", At::childAbsent},
                         {"child present", At::childPresent},
                         {"child of another type", At::childOfOtherType},
                         {"directory missing", At::noDirectory},
                         {"path holds no directory", At::notADirectory}};
   for (const BridgingDir& d : bridgingDirs) {
      for (const Case& c : cases) {
         SCOPED_TRACE(std::string(d.path) + ": " + c.what);
         AgentSmInputs in;
         auto dir = Velto::ptr_dynamic_cast<Orv::Dir>(in.em->getEntity(d.path));
         ASSERT_TRUE(dir);
         Velto::Ptr<Orv::Entity> present;
         switch (c.at) {
         case At::childPresent:
            present = Velto::ptr_dynamic_cast<Orv::Entity>(
                Orv::TypeRegistry::instance().create(d.type, "ZelkTunnel"));
            dir->entityIs(present);
            break;
         case At::childOfOtherType:
            present = Velto::make<Orv::Dir>("ZelkTunnel");
            dir->entityIs(present);
            break;
         case At::noDirectory:
            in.em->entityDel(d.path);
            break;
         case At::notADirectory:
            in.em->entityIs(d.path, Velto::make<Zt::TagPopPushConfig>(dir->name()));
            break;
         case At::childAbsent:
            break;
         }
         Journal::instance().clear();
         Orv::TraceCapture capture;
         const auto sm = in.agentSmIs();
         const auto held = d.slot(*sm);
         const auto creations = Journal::instance().creations(d.type);
         const auto traced = tracesNaming(capture, d.path);
         switch (c.at) {
         case At::childAbsent: {
            ASSERT_TRUE(held);
            EXPECT_EQ(held, dir->entityPtr("ZelkTunnel"));
            EXPECT_EQ(creations, 1u);
            const auto lines = Journal::instance().linesAbout(Journal::id(dir));
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                std::string("Orv::Dir: createEntity(") + d.type +
                                    ", \"ZelkTunnel\")"),
                      lines.end());
            EXPECT_TRUE(traced.empty());
            break;
         }
         case At::childPresent:
            EXPECT_EQ(held, present);
            EXPECT_EQ(creations, 0u);
            EXPECT_TRUE(traced.empty());
            break;
         case At::childOfOtherType:
            EXPECT_FALSE(held);
            EXPECT_EQ(dir->entityPtr("ZelkTunnel"), present) << "left as it was";
            EXPECT_TRUE(traced.empty());
            break;
         case At::noDirectory:
         case At::notADirectory:
            EXPECT_FALSE(held);
            EXPECT_EQ(creations, 0u);
            EXPECT_EQ(traced.size(), 1u);
            // The rest of the block ran, with the null.
            EXPECT_TRUE(sm->vlanTagFormatDropSm());
            EXPECT_TRUE(sm->intfVlanMappingRequiredSm());
            break;
         }
      }
   }
}

} // namespace
