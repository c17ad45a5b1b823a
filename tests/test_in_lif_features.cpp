// The in-LIF feature group of AgentSm, built by doInitInLifFeatureSms from
// what the creation pass leaves in the slots: the entities the group shares
// reach each of its machines, a lookup that finds nothing passes a null on,
// a second run builds nothing new, and the start ends in an assertion when
// the PMF information holds no slice directories.
#include "Siblings/Journal.h"
#include "Siblings/TcamDbStatus.h"
#include "Siblings/TcamProfile.h"
#include "ZelkTunnel/ZelkTunnelRestartSm.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/NamedSlot.h"
#include "generated/Encap.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Lif.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

constexpr const char* requestDirPath = "hardware/zelk/tunnel/intfLifFeature/config";
constexpr const char* agentRequestDirPath =
    "hardware/zelk/tunnel/intfLifFeature/config/ZelkTunnel";
constexpr const char* fwdInfoPath = "interface/encap/fwdInfo";
constexpr const char* featureStatusPath = "hardware/zelk/tunnel/intfLifFeature/status";
constexpr const char* profilePath = "hardware/tcam/profiles/config/profile";

// The slots the sequence fills itself, before the restart watcher.
constexpr const char* groupSlots[] = {
    "inLifIntfCfg",
    "inLifIntfStatus",
    "lagPhyIntfMappingSm",
    "inLifIntfCfgLagExp",
    "inLifFeatureRequestInputDirSm",
    "portInLifIntfSm",
    "pwxOamLifFeatureReqSm",
    "subIntfInLifIntfSm",
    "vlanPhyIntfConfigLibSm",
    "defaultMappingConfig",
    "defaultMappingSm",
    "vlanInLifIntfSm",
    "defaultLifFeatureMergeSm",
    "tunnelInLifIntfSm",
    "inLifFeatureResponseSm",
};

// The object a slot holds, by the slot's name; null for an empty slot.
const void* heldBy(const AgentSm& sm, const char* slot) {
   const auto* r = AgentSm::orvAttrNamed(slot);
   return r ? Journal::id(Orv::attrObject(sm.orvAttrRead(r->id))) : nullptr;
}

template <typename T>
const void* id(const Velto::Ptr<T>& p) {
   return Journal::id(p);
}

// The entity of each path the sequence looks up.
struct Published {
   Velto::Ptr<Orv::Dir> requestDir = Velto::make<Orv::Dir>("config");
   Velto::Ptr<Zt::InLifFeatureRequestDir> agentRequestDir =
       Velto::make<Zt::InLifFeatureRequestDir>("ZelkTunnel");
   Velto::Ptr<Oska::ServiceIntfFwdInfoColl> fwdInfo =
       Velto::make<Oska::ServiceIntfFwdInfoColl>("fwdInfo");
   Velto::Ptr<Zt::InLifFeatureStatus> featureStatus =
       Velto::make<Zt::InLifFeatureStatus>("status");
   Velto::Ptr<IxoTcam::TcamProfileConfigDir> profiles =
       Velto::make<IxoTcam::TcamProfileConfigDir>("profile");
};

// An agent whose start has run (unless its chunk is not ready), given what
// the creation pass fills before it calls the sequence.
struct GroupAgent {
   explicit GroupAgent(const std::function<void(AgentSmInputs&)>& adjust = {},
                       AgentSmFixture::InputOptions options = {})
       : in(options) {
      if (adjust) {
         adjust(in);
      }
      sm = in.agentSmIs();
      sm->lagConfigIs(Velto::make<Lag::Config>("config"));
      sm->bridgingConfigIs(Velto::make<Bridging::Config>("config"));
      sm->lagPhyIntfMappingIs("ZelkTunnel");
      sm->vlanPhyIntfConfigDirIs("ZelkTunnel");
      sm->defaultPortLifFeatureCfgIs();
      sm->defaultVlanLifFeatureCfgIs();
      sm->defaultMergedLifFeatureCfgIs();
      sm->subIntfLifFeatureConfigIs();
      sm->vlanLifFeatureConfigIs();
      sm->vsiInLifFeatureConfigIs();
      sm->vtagToVsiConfigIs("vtagToVsiConfig");
      sm->vtagToVsiStatusIs(Velto::make<Zt::VlanTagToVsiMapperStatus>("status"));
      sm->intfStatsTableIs();
      sm->tunnelToPolicyConfigIs("tunnelToPolicyConfig");
   }

   // Every path's entity into the state database, but for `skipped` and
   // what lies under it.
   void publish(std::string_view skipped = {}) {
      const std::pair<std::string_view, Velto::Ptr<Orv::Entity>> entities[] = {
          {requestDirPath, published.requestDir},
          {agentRequestDirPath, published.agentRequestDir},
          {fwdInfoPath, published.fwdInfo},
          {featureStatusPath, published.featureStatus},
          {profilePath, published.profiles},
      };
      for (const auto& [path, entity] : entities) {
         if (skipped.empty() || !path.starts_with(skipped)) {
            in.em->entityIs(Velto::String(std::string(path)), entity);
         }
      }
   }

   AgentSmInputs in;
   Published published;
   Velto::Ptr<AgentSm> sm;
};

class InLifFeatures : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
};

TEST_F(InLifFeatures, FillsEverySlotOfTheGroupAndEndsWithTheRestartWatcher) {
   GroupAgent a;
   a.publish();
   // The pass ends with the sequence; run again, it builds the watcher anew.
   a.sm->restartSmDel();
   ASSERT_FALSE(a.sm->restartSm());
   const auto ppmc = a.sm->ppmcSm();
   a.sm->doInitInLifFeatureSms();
   for (const char* slot : groupSlots) {
      EXPECT_NE(heldBy(*a.sm, slot), nullptr) << slot;
   }
   // Only the creation pass makes the PPMC machine, on a Jericho2 system.
   EXPECT_EQ(a.sm->ppmcSm(), ppmc);

   const auto restart = a.sm->restartSm();
   ASSERT_TRUE(restart);
   EXPECT_TRUE(restart->hasNotificationActive());
   EXPECT_EQ(restart->zelkStatus(), a.in.zelkStatus);
   EXPECT_EQ(restart->tcamDbStatusDirBySlice(), a.in.tcamDbStatusDirBySlice);
   EXPECT_EQ(restart->tcamProfileConfigDir(), a.published.profiles);

   // Two configurations of one class, each its own object.
   const auto lagExp = a.sm->inLifIntfCfgLagExp();
   const auto cfg = a.sm->inLifIntfCfg();
   ASSERT_TRUE(lagExp);
   EXPECT_NE(lagExp, cfg);
   const auto& lagExpObject = *lagExp.ptr();
   const auto& cfgObject = *cfg.ptr();
   EXPECT_EQ(typeid(lagExpObject), typeid(cfgObject));
}

// Which object every machine of the group holds for each entity it shares,
// with the VLAN-translation ring pair and the common data beside them.
TEST_F(InLifFeatures, SharedEntitiesReachEveryMachineThatTakesThem) {
   GroupAgent a;
   a.publish();
   a.sm->doInitInLifFeatureSms();
   const AgentSm& sm = *a.sm;
   const auto port = sm.portInLifIntfSm();
   const auto subIntf = sm.subIntfInLifIntfSm();
   const auto vlan = sm.vlanInLifIntfSm();
   const auto tunnel = sm.tunnelInLifIntfSm();
   const auto request = sm.inLifFeatureRequestInputDirSm();
   const auto response = sm.inLifFeatureResponseSm();
   const auto merge = sm.defaultLifFeatureMergeSm();
   const auto lag = sm.lagPhyIntfMappingSm();
   const auto lib = sm.vlanPhyIntfConfigLibSm();
   const auto mapping = sm.defaultMappingSm();
   const auto pwx = sm.pwxOamLifFeatureReqSm();
   struct Shared {
      const char* entity;
      const void* held;
      std::vector<std::pair<const char*, const void*>> takenBy;
   };
   const Shared cases[] = {
       {"inLifIntfCfg",
        id(sm.inLifIntfCfg()),
        {{"request input", id(request->inLifIntfCfg())},
         {"port", id(port->inLifIntfCfg())},
         {"sub-interface", id(subIntf->inLifIntfCfg())},
         {"VLAN", id(vlan->inLifIntfCfg())},
         {"tunnel", id(tunnel->inLifIntfCfg())},
         {"response", id(response->inLifIntfCfg())}}},
       {"inLifIntfStatus",
        id(sm.inLifIntfStatus()),
        {{"port", id(port->inLifIntfStatus())},
         {"sub-interface", id(subIntf->inLifIntfStatus())},
         {"VLAN", id(vlan->inLifIntfStatus())},
         {"tunnel", id(tunnel->inLifIntfStatus())},
         {"response", id(response->inLifIntfStatus())}}},
       {"inLifIntfCfgLagExp",
        id(sm.inLifIntfCfgLagExp()),
        {{"port", id(port->inLifIntfCfgLagExp())},
         {"VLAN", id(vlan->inLifIntfCfgLagExp())}}},
       {"defaultPortLifFeatureCfg",
        id(sm.defaultPortLifFeatureCfg()),
        {{"port", id(port->defaultPortLifFeatureCfg())},
         {"merge", id(merge->defaultPortLifFeatureCfg())}}},
       {"defaultVlanLifFeatureCfg",
        id(sm.defaultVlanLifFeatureCfg()),
        {{"VLAN", id(vlan->defaultVlanLifFeatureCfg())},
         {"merge", id(merge->defaultVlanLifFeatureCfg())}}},
       {"defaultMergedLifFeatureCfg",
        id(sm.defaultMergedLifFeatureCfg()),
        {{"merge", id(merge->defaultMergedLifFeatureCfg())}}},
       {"lagPhyIntfMapping",
        id(sm.lagPhyIntfMapping()),
        {{"LAG mapping", id(lag->lagPhyIntfMapping())},
         {"port", id(port->lagPhyIntfMapping())}}},
       {"vlanPhyIntfConfigDir",
        id(sm.vlanPhyIntfConfigDir()),
        {{"configuration library", id(lib->vlanPhyIntfConfigDir())},
         {"VLAN", id(vlan->vlanPhyIntfConfigDir())}}},
       {"defaultMappingConfig",
        id(sm.defaultMappingConfig()),
        {{"VLAN", id(vlan->defaultMappingConfig())},
         {"default mapping", id(mapping->defaultMappingConfig())}}},
       {"vtCmdRingConfig",
        id(sm.vtCmdRingConfig()),
        {{"port", id(port->vtCmdRingConfig())},
         {"sub-interface", id(subIntf->vtCmdRingConfig())},
         {"VLAN", id(vlan->vtCmdRingConfig())},
         {"tunnel", id(tunnel->vtCmdRingConfig())}}},
       {"vtCmdRingStatus",
        id(sm.vtCmdRingStatus()),
        {{"port", id(port->vtCmdRingStatus())},
         {"sub-interface", id(subIntf->vtCmdRingStatus())},
         {"VLAN", id(vlan->vtCmdRingStatus())},
         {"tunnel", id(tunnel->vtCmdRingStatus())}}},
       {"scsd",
        id(sm.scsd()),
        {{"default mapping, as the Ixo common data", id(mapping->scsd())},
         {"PWX OAM request", id(pwx->scsd())}}},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.entity);
      ASSERT_NE(c.held, nullptr);
      for (const auto& [machine, taken] : c.takenBy) {
         EXPECT_EQ(taken, c.held) << machine;
      }
   }
}

// The five lookups: an entity of the type is passed on; none, or one of
// another type, passes a null and the machine is built all the same.
TEST_F(InLifFeatures, LookupsPassOnANullWhenThePathHoldsNothingOfTheirType) {
   struct Lookup {
      const char* path;
      std::function<const void*(const Published&)> published;
      std::function<const void*(const AgentSm&)> taken;
   };
   const Lookup lookups[] = {
       {requestDirPath, [](const Published& p) { return id(p.requestDir); },
        [](const AgentSm& sm) {
           return id(sm.inLifFeatureRequestInputDirSm()->inLifFeatureRequestDir());
        }},
       {agentRequestDirPath, [](const Published& p) { return id(p.agentRequestDir); },
        [](const AgentSm& sm) {
           return id(sm.pwxOamLifFeatureReqSm()->inLifFeatureRequestDir());
        }},
       {fwdInfoPath, [](const Published& p) { return id(p.fwdInfo); },
        [](const AgentSm& sm) {
           return id(sm.pwxOamLifFeatureReqSm()->serviceIntfFwdInfo());
        }},
       {featureStatusPath, [](const Published& p) { return id(p.featureStatus); },
        [](const AgentSm& sm) {
           return id(sm.inLifFeatureResponseSm()->inLifFeatureStatus());
        }},
       {profilePath, [](const Published& p) { return id(p.profiles); },
        [](const AgentSm& sm) { return id(sm.restartSm()->tcamProfileConfigDir()); }},
   };
   enum class At { entity, nothing, otherType };
   for (const auto& l : lookups) {
      for (At at : {At::entity, At::nothing, At::otherType}) {
         SCOPED_TRACE(std::string(l.path) + (at == At::entity    ? ": entity"
                                             : at == At::nothing ? ": nothing"
                                                                 : ": another type"));
         GroupAgent a;
         a.publish(at == At::entity ? "" : l.path);
         if (at == At::otherType) {
            // No directory: none of the lookups' types can take it.
            const std::string path = l.path;
            a.in.em->entityIs(l.path, Velto::make<Lag::Config>(
                                          path.substr(path.rfind('/') + 1).c_str()));
         }
         a.sm->doInitInLifFeatureSms();
         ASSERT_TRUE(a.sm->restartSm()) << "the sequence stopped";
         EXPECT_EQ(l.taken(*a.sm), at == At::entity ? l.published(a.published) : nullptr);
      }
   }
}

TEST_F(InLifFeatures, SecondRunWithUnchangedSlotsBuildsNothing) {
   GroupAgent a;
   a.publish();
   a.sm->doInitInLifFeatureSms();
   std::vector<const void*> first;
   for (const char* slot : groupSlots) {
      first.push_back(heldBy(*a.sm, slot));
   }
   const auto restart = a.sm->restartSm();
   Journal::instance().clear();

   a.sm->doInitInLifFeatureSms();
   for (const auto& e : Journal::instance().entries()) {
      EXPECT_NE(e.event, Journal::Event::created) << e.text();
      EXPECT_NE(e.event, Journal::Event::notificationActive) << e.text();
   }
   for (std::size_t i = 0; i < std::size(groupSlots); ++i) {
      EXPECT_EQ(heldBy(*a.sm, groupSlots[i]), first[i]) << groupSlots[i];
   }
   EXPECT_EQ(a.sm->restartSm(), restart);
}

// A slot changed between two runs rebuilds exactly the machines that take
// it; the others keep what they hold.
TEST_F(InLifFeatures, SecondRunRebuildsOnlyTheMachinesOfAChangedInput) {
   struct Change {
      const char* what;
      std::function<void(GroupAgent&)> apply;
      std::vector<std::string_view> rebuilt;
   };
   const Change changes[] = {
       {"another LAG configuration",
        [](GroupAgent& a) { a.sm->lagConfigIs(Velto::make<Lag::Config>("config")); },
        {"Lag::LagPhyIntfMappingSm", "Hardware::ZelkTunnel::PortInLifIntfSm",
         "VlanPhyIntfConfigLib::LibSm"}},
       {"the VLAN physical-interface directory under another name",
        [](GroupAgent& a) { a.sm->vlanPhyIntfConfigDirIs("other"); },
        {"VlanPhyIntfConfigLib::LibSm", "Hardware::ZelkTunnel::VlanInLifIntfSm"}},
       {"another interface statistics table",
        [](GroupAgent& a) {
           a.sm->intfStatsTableDel();
           a.sm->intfStatsTableIs();
        },
        {"Hardware::ZelkTunnel::VlanInLifIntfSm"}},
       {"the forwarding information published late",
        [](GroupAgent& a) { a.in.em->entityIs(fwdInfoPath, a.published.fwdInfo); },
        {"Hardware::ZelkTunnel::PwxOamLifFeatureReqSm"}},
   };
   const std::string_view machines[] = {
       "Lag::LagPhyIntfMappingSm",
       "VlanPhyIntfConfigLib::LibSm",
       "Hardware::ZelkTunnel::DefaultMappingSm",
       "Hardware::ZelkTunnel::InLifFeatureRequestInputDirSm",
       "Hardware::ZelkTunnel::InLifFeatureResponseSm",
       "Hardware::ZelkTunnel::PortInLifIntfSm",
       "Hardware::ZelkTunnel::PwxOamLifFeatureReqSm",
       "Hardware::ZelkTunnel::SubIntfInLifIntfSm",
       "Hardware::ZelkTunnel::VlanInLifIntfSm",
       "Hardware::ZelkTunnel::TunnelInLifIntfSm",
       "Hardware::ZelkTunnel::DefaultLifFeatureMergeSm"};
   for (const auto& c : changes) {
      SCOPED_TRACE(c.what);
      GroupAgent a;
      a.publish(fwdInfoPath);
      a.sm->doInitInLifFeatureSms();
      c.apply(a);
      Journal::instance().clear();
      a.sm->doInitInLifFeatureSms();
      for (const auto type : machines) {
         const bool rebuilt =
             std::find(c.rebuilt.begin(), c.rebuilt.end(), type) != c.rebuilt.end();
         EXPECT_EQ(Journal::instance().creations(type), rebuilt ? 1u : 0u) << type;
      }
   }
}

// The two entities the creation pass makes under the agent's name are kept
// by that name and replaced under another.
TEST_F(InLifFeatures, NamedEntitiesOfTheGroupAreKeptByTheirName) {
   const Fixtures::NamedSlot slots[] = {
       ZELK_NAMED_SLOT(lagPhyIntfMapping, Lag::LagPhyIntfMapping, "ZelkTunnel"),
       ZELK_NAMED_SLOT(vlanPhyIntfConfigDir, VlanPhyIntfConfigLib::VlanPhyIntfConfigDir,
                       "ZelkTunnel"),
   };
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   for (const auto& s : slots) {
      SCOPED_TRACE(s.slot);
      // Stage 10 makes the VLAN phy-interface directory: the slot is watched
      // from empty.
      s.del(*sm);
      Fixtures::expectKeptByNameReplacedByAnother(*sm, s);
   }
}

// In the dying process, what the sequence had built when it stopped.
const AgentSm* dying = nullptr;

extern "C" void reportGroupOnAbort(int) {
   // abort() raises the signal from the assertion itself, not amid an
   // allocation, so building the report here is safe.
   std::string report = "in-LIF group:";
   for (const char* slot : groupSlots) {
      report += heldBy(*dying, slot) ? " +" : " -";
      report += slot;
   }
   report += dying->restartSm() ? "; restartSm held\n" : "; restartSm empty\n";
   [[maybe_unused]] const auto n = ::write(STDERR_FILENO, report.data(), report.size());
}

void runReportingOnAbort(AgentSm& sm) {
   dying = &sm;
   std::signal(SIGABRT, reportGroupOnAbort);
   sm.doInitInLifFeatureSms();
}

// Steps 1 to 15 all done, and not one of them missing.
std::string builtAllButTheWatcher() {
   std::string pattern = "in-LIF group:";
   for (const char* slot : groupSlots) {
      pattern += std::string(" \\+") + slot;
   }
   return pattern + "; restartSm empty";
}

TEST_F(InLifFeatures, NoSliceDirectoriesInThePmfInformationEndsInTheAssertion) {
   struct Case {
      const char* what;
      std::function<void(AgentSmInputs&)> pmfInfo;
   };
   const Case cases[] = {
       {"no child of that name",
        [](AgentSmInputs& in) { in.pmfInfo->entityDel("tcamDbStatusDirBySlice"); }},
       {"a child of another type",
        [](AgentSmInputs& in) {
           in.pmfInfo->entityDel("tcamDbStatusDirBySlice");
           in.pmfInfo->entityIs(Velto::make<Orv::Dir>("tcamDbStatusDirBySlice"));
        }},
       {"no PMF information at all", [](AgentSmInputs& in) { in.pmfInfo = nullptr; }},
   };
   const std::string assertion = "assertion failed: tcamDbStatusDirBySlice "
                                 "\\(/src/ZelkTunnel/ZelkTunnelAgentSm:570\\)";
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // With its chunk not ready the pass, which would end in the same
      // assertion, has not run.
      GroupAgent a(c.pmfInfo, {.chunkReady = false});
      a.publish();
      EXPECT_DEATH(runReportingOnAbort(*a.sm),
                   assertion + "\n" + builtAllButTheWatcher());
   }
}

} // namespace
