// The creation pass, stage 9: the "tpid" errdisable cause it cannot do
// without, the port-map helpers it registers, what its lookups leave when
// absent, the names of the VLAN-tag-to-VSI maps and the tunnel policy status
// that no slot keeps.
#include "fixtures/AgentSmInputs.h"

#include "ErrdisableLib/ErrdisableLib.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "generated/Lif.gen.h"
#include "generated/Svi.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/VlanTrans.gen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

constexpr const char* causePath = "interface/errdisable/cause/tpid";

// The entries of stage 9 of the last pass.
std::vector<Journal::Entry> stage9Entries() {
   std::vector<Journal::Entry> out;
   bool in9 = false;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::note &&
          e.type == "Hardware::ZelkTunnel::AgentSm::doInitSms") {
         in9 = e.note == "stage 9";
         continue;
      }
      if (in9) {
         out.push_back(e);
      }
   }
   return out;
}

// Run in the dying process: how many entries the journal took after the
// lookup of the cause.
void reportAfterCauseLookup(int) {
   std::size_t after = 0;
   bool seen = false;
   for (const auto& e : Journal::instance().entries()) {
      if (seen) {
         ++after;
      }
      seen = seen || (e.event == Journal::Event::lookup && e.note == causePath);
   }
   std::fprintf(stderr, "cause looked up: %s, entries after it: %zu\n",
                seen ? "yes" : "no", after);
}

// Absent or of another type, the cause stops the pass at its check: nothing
// of the steps after it is made or looked up.
TEST(CreationStage9, AMissingTpidCauseAbortsBeforeTheNextStep) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for (bool otherType : {false, true}) {
      SCOPED_TRACE(otherType ? "of another type" : "absent");
      EXPECT_DEATH(
          {
             AgentSmInputs in(InputOptions{.tpidCause = false});
             if (otherType) {
                in.em->entityIs(causePath, Velto::make<Orv::Dir>("tpid"));
             }
             std::signal(SIGABRT, reportAfterCauseLookup);
             in.agentSmIs();
          },
          "assertion failed: tpidCause \\(/src/ZelkTunnel/ZelkTunnelAgentSm:1132\\) in "
          "void Hardware::ZelkTunnel::AgentSm::doInitSms\\(\\): errdisable cause tpid "
          "is NULL\ncause looked up: yes, entries after it: 0");
   }
}

// The wrapper offers a PCP-DEI helper only with a PCP-DEI profile status;
// without one only the TPID VLAN-translation helper is registered.
TEST(CreationStage9, ThePcpDeiHelperIsRegisteredOnlyWhenThereIsOne) {
   struct Case {
      const char* what;
      bool pcpDeiStatus;
      std::vector<std::string> registered;
   };
   for (const Case& c : {
            Case{"with a PCP-DEI profile status",
                 true,
                 {"Hardware::ZelkTunnel::PcpDeiPortMapHelper",
                  "Hardware::ZelkTunnel::TpidVtPortMapHelper"}},
            Case{"without", false, {"Hardware::ZelkTunnel::TpidVtPortMapHelper"}},
        }) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in;
      if (!c.pcpDeiStatus) {
         in.pcpDeiProfileStatus = nullptr;
      }
      Journal::instance().clear();
      auto sm = in.agentSmIs();
      std::vector<std::string> registered;
      for (const auto& e : stage9Entries()) {
         if (e.event == Journal::Event::registration) {
            EXPECT_EQ(e.type, "Hardware::ZelkTunnel::ZelkTunnelPortMapHelper");
            ASSERT_EQ(e.inputs.size(), 1u);
            registered.push_back(e.inputs[0].text);
         }
      }
      EXPECT_EQ(registered, c.registered);
      const auto tpidVt = sm->tpidVtSm();
      ASSERT_TRUE(tpidVt);
      EXPECT_EQ(tpidVt->tpidVtOutAcConfig(),
                sm->outAcFeaturesWrapper()->tpidVtOutAcConfig());
      EXPECT_EQ(tpidVt->tpidVtOutAcStatus(),
                sm->outAcFeaturesWrapper()->tpidVtOutAcStatus());
   }
}

// Each lookup of the stage may come back empty; its consumer is made all
// the same, with null in its place, and with the entity when it is there.
TEST(CreationStage9, AbsentLookupsReachTheirConsumersAsNull) {
   for (bool present : {false, true}) {
      SCOPED_TRACE(present ? "present" : "absent");
      AgentSmInputs in;
      const auto vtConfig = Velto::make<Orv::Dir>("vtConfig");
      const auto tpidStatus = Velto::make<Bridging::IntfTpidStatus>("status");
      const auto requestConfig = Velto::make<Zt::LifRequestConfig>("config");
      const auto requestStatus = Velto::make<Zt::LifRequestStatus>("status");
      if (present) {
         in.em->entityIs("hardware/zelk/tpid/vtConfig", vtConfig);
         in.em->entityIs("bridging/tpid/status", tpidStatus);
         in.em->entityIs("hardware/zelk/tunnel/lifRequest/config", requestConfig);
         in.em->entityIs("hardware/zelk/tunnel/lifRequest/status", requestStatus);
      }
      auto sm = in.agentSmIs();
      const auto lifRequest = sm->lifRequestSm();
      ASSERT_TRUE(lifRequest);
      EXPECT_EQ(lifRequest->lifRequestConfig().ptr(),
                present ? requestConfig.ptr() : nullptr);
      EXPECT_EQ(lifRequest->lifRequestStatus().ptr(),
                present ? requestStatus.ptr() : nullptr);
      EXPECT_EQ(lifRequest->lifAppConfigDir(), sm->lifAppConfigDir());
      ASSERT_TRUE(sm->tpidVtConfigSm());
      EXPECT_EQ(sm->tpidVtConfigSm()->tpidVtConfigDir().ptr(),
                present ? vtConfig.ptr() : nullptr);
      ASSERT_TRUE(sm->tpidVtSm());
      EXPECT_EQ(sm->tpidVtSm()->intfTpidStatus().ptr(),
                present ? tpidStatus.ptr() : nullptr);
      // Application 7 was made in the stage's own directory and read back.
      const auto dir = sm->tpidVtConfigSm()->tpidVtAppConfigDir();
      ASSERT_TRUE(dir);
      EXPECT_EQ(dir->appConfigs().size(), 1u);
      EXPECT_TRUE(sm->tpidVtSm()->tpidVtAppConfig());
      EXPECT_EQ(sm->tpidVtSm()->tpidVtAppConfig(),
                dir->appConfig(Hardware::Zelk::VtAppId{7}));
      EXPECT_FALSE(dir->appConfig(Hardware::Zelk::VtAppId{8})) << "read, not made";
      EXPECT_EQ(Journal::id(sm->tpidVtSm()->tpidCause()),
                Journal::id(in.em->getEntity(causePath)));
   }
}

// The active map's entities carry their names without the "i"; a second pass
// keeps both configurations by name and makes both statuses anew.
TEST(CreationStage9, VlanTagToVsiStatusesAreNewEachPassConfigurationsKept) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   EXPECT_EQ(sm->vtagToVsiConfig()->name(), "vtagToVsiConfig");
   EXPECT_EQ(sm->vtagToVsiStatus()->name(), "vtagToVsiStatus");
   EXPECT_EQ(sm->vtagToVsiActiveConfig()->name(), "vtagToVsActiveConfig");
   EXPECT_EQ(sm->vtagToVsiActiveStatus()->name(), "vtagToVsActiveStatus");
   EXPECT_TRUE(sm->vtagToVsiStatus()->hasNotificationActive());
   EXPECT_EQ(sm->outAcFeaturesWrapper()->vlanTagToVsiMapperStatus(),
             sm->vtagToVsiStatus());
   const auto config = sm->vtagToVsiConfig();
   const auto activeConfig = sm->vtagToVsiActiveConfig();
   const auto status = sm->vtagToVsiStatus();
   const auto activeStatus = sm->vtagToVsiActiveStatus();
   sm->doInitSms();
   EXPECT_EQ(sm->vtagToVsiConfig(), config);
   EXPECT_EQ(sm->vtagToVsiActiveConfig(), activeConfig);
   EXPECT_NE(sm->vtagToVsiStatus(), status);
   EXPECT_NE(sm->vtagToVsiActiveStatus(), activeStatus);
}

// The tunnel policy status made in stage 9 is held by no slot: it outlives
// the pass only in the TCAM-sharing machine of stage 17 that takes it.
TEST(CreationStage9, TheTunnelPolicyStatusIsHeldByNoSlot) {
   AgentSmInputs in;
   Journal::instance().clear();
   auto sm = in.agentSmIs();
   ASSERT_TRUE(sm->tunnelToPolicyConfig());
   EXPECT_EQ(sm->tunnelToPolicyConfig()->name(), "tunnelToPolicyConfig");
   const void* status = nullptr;
   for (const auto& e : stage9Entries()) {
      if (e.event == Journal::Event::created &&
          e.type == "Hardware::ZelkTunnel::TunnelPolicyMapperStatus") {
         status = e.object;
      }
   }
   ASSERT_TRUE(status) << "made in stage 9";
   ASSERT_TRUE(sm->tcamSharingTunnelInLifSm());
   EXPECT_EQ(Journal::id(sm->tcamSharingTunnelInLifSm()->tunnelToPolicyStatus()), status);
}

} // namespace
