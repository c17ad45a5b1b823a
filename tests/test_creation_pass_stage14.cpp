// The creation pass, stage 14: the TPID and PPMC gates by the chip's FAPs,
// the service helpers the interface-encapsulation machine answers, the
// publisher's out-LIF tables with their toggle off, and the two pseudowire AC
// collections in shared memory, emptied on every start and passed on as null
// when the mount gives none.
#include "OrvSharedMem/EntityManager.h"
#include "OrvSharedMem/SharedCollection.h"
#include "ZelkTunnel/ZelkTunnelAgent.h"
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "ZelkTunnelAgentSmCreation.h"
#include "generated/AgentSm.byname.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/Svi.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;
namespace Zelk = Hardware::Zelk;

constexpr const char* statusPath = "hardware/zelk/pwxacstatus";
constexpr const char* destPath = "hardware/zelk/pwxAcDestCliInfo";

// The oldest FAP decides the TPID machine, any Jericho2-family FAP the PPMC
// machine and so the PPMC audit at "BulkDownload".
TEST(CreationStage14, FapTypesDecideTpidAndPpmc) {
   struct Case {
      const char* what;
      Zelk::FapType oldest;
      bool jericho2Fap;
      bool tpidSm;
      bool ppmcSm;
   };
   const Case cases[] = {
       {"Jericho family alone", Zelk::fapTypeJericho_, false, false, false},
       {"oldest Jericho with a Jericho2-family FAP", Zelk::fapTypeJericho_, true, false,
        true},
       {"Jericho2 family alone", Zelk::fapTypeJericho2_, true, true, true},
       {"QAX alone", Zelk::fapTypeQax_, false, true, false},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in(InputOptions{.fapType = c.oldest});
      if (c.jericho2Fap && c.oldest != Zelk::fapTypeJericho2_) {
         in.status->fapIdIs("Fap1", 1);
         in.status->fapTypeIs(1, Zelk::fapTypeJericho2_);
      }
      const auto config = Velto::make<Zt::PpmcAclLabelConfig>("config");
      in.em->entityIs("hardware/zelk/tunnel/ppmcRequest/config", config);
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      EXPECT_EQ(static_cast<bool>(sm->tpidSm()), c.tpidSm);
      ASSERT_EQ(static_cast<bool>(sm->ppmcSm()), c.ppmcSm);
      // The reference slots are filled only under the gate; a missing status
      // reaches the machine as null.
      EXPECT_EQ(sm->ppmcConfig(), c.ppmcSm ? config : nullptr);
      EXPECT_FALSE(sm->ppmcStatus());
      if (c.ppmcSm) {
         EXPECT_EQ(sm->ppmcSm()->ppmcConfig(), config);
         EXPECT_FALSE(sm->ppmcSm()->ppmcStatus());
         EXPECT_EQ(sm->ppmcSm()->ppmcShadow(), sm->ppmcShadow());
      }
      if (c.tpidSm) {
         EXPECT_EQ(sm->tpidSm()->cmdRingConfig(), sm->vtCmdRingConfig());
      }
   }
}

// Key 1 is the PWX helper over the collections the stage made, held by the
// map alone; keys 0 and 2 are the one sub-interface helper of AgentSm's slot.
TEST(CreationStage14, ServiceHelperMapAnswersItsThreeKeys) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   ASSERT_TRUE(sm->intfEncapSm());
   const auto map = sm->intfEncapSm()->intfEncapSvcHelperMap();
   ASSERT_TRUE(map);
   const auto key = [&](std::uint32_t k) {
      return map->svcHelper(Oska::ServiceIntfType{k});
   };
   const auto l2L3 = sm->l2L3IntfEncapSvcHelper();
   ASSERT_TRUE(l2L3);
   EXPECT_EQ(key(0), l2L3);
   EXPECT_EQ(key(2), l2L3);
   EXPECT_FALSE(key(3));
   const auto* pwx = dynamic_cast<const Zt::PwxIntfEncapSvcHelper*>(key(1).ptr());
   ASSERT_NE(pwx, nullptr);
   EXPECT_EQ(pwx->zelkStatus(), in.zelkStatus);
   EXPECT_EQ(pwx->intfEncapToMapperKey(), sm->pwIntfEncapToMapperKey());
   EXPECT_TRUE(pwx->pwxAcConfig());
   const auto mounted = OrvSharedMem::getEntityManager(in.em)->getEntity(statusPath);
   ASSERT_TRUE(mounted);
   EXPECT_EQ(pwx->pwxAcStatus().ptr(), mounted.ptr());
   EXPECT_EQ(pwx->references(), 1u) << "held by the map alone";
   // The helper shares its flexible-encapsulation entities with the machines
   // that write them.
   EXPECT_EQ(l2L3->flexEncapIveConfig(), sm->flexEncapIveSm()->flexEncapIveConfig());
   EXPECT_EQ(l2L3->flexEncapEveStatus(), sm->flexEncapEveSm()->flexEncapEveStatus());
}

// With "ZelkPwSubIntfMultiEncap" off stage 2 mounts no pseudowire out-LIF
// table: the publisher is made with two nulls, and a pass that gives them
// again keeps it.
TEST(CreationStage14, PublisherTakesNullTablesWithTheToggleOff) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
       {
          Fixtures::ToggleFiles toggles;
          toggles.fileIs("Zelk.json", {{"ZelkPwSubIntfMultiEncap", false}});
          AgentSmInputs in;
          const auto sm = in.agentSmIs();
          const auto publisher = sm->globalOutlifPublisherSm();
          sm->doInitSms();
          const std::string seen =
              std::string(publisher ? "made" : "none") +
              (publisher && !publisher->pwSubIntfGlobalOutLifTable() &&
                       !publisher->pwSubIntfLocalOutLifTable()
                   ? ", null tables"
                   : ", tables") +
              (sm->globalOutlifPublisherSm() == publisher ? ", kept" : ", replaced");
          std::fputs(seen.c_str(), stderr);
          std::fflush(stderr);
          ::_exit(0);
       },
       ::testing::ExitedWithCode(0), ::testing::Eq("made, null tables, kept"));
}

// What the earlier stages leave stage 14 in the pass values it reads itself.
Zt::CreationPass::PassValues earlierStages() {
   Zt::CreationPass::PassValues pass;
   pass.zelkPortMapHelper = Zt::zelkTunnelPortMapHelperFactory(nullptr, nullptr);
   pass.globalTpidProfileReq = Zt::globalTpidProfileRequestFactory();
   return pass;
}

// Mounts `typeName` at `path` on the shared-memory side of the fixture's
// state database before the pass does: the pass then gets this one.
Velto::Ptr<Orv::Entity> mountedFirst(AgentSmInputs& in, const char* path,
                                     const char* typeName) {
   const auto shared = OrvSharedMem::getEntityManager(in.em);
   shared->doMount(path, typeName, OrvKresh::MountInfo(OrvKresh::OrvKreshType{0}));
   return shared->getEntity(path);
}

// Whatever the collections held before the start is gone after stage 14, on
// a hitless start too.
TEST(CreationStage14, BothCollectionsStartEmptyInEitherStartupMode) {
   for (const auto mode : {Agent::StartupMode::hitful, Agent::StartupMode::hitless}) {
      SCOPED_TRACE(Agent::startupModeName(mode));
      AgentSmInputs in;
      in.startupMode = mode;
      const auto status =
          mountedFirst(in, statusPath, "Hardware::ZelkTunnel::PwxAcStatusColl");
      const auto dest =
          mountedFirst(in, destPath, "Hardware::ZelkTunnel::PwxAcDestCliInfoColl");
      auto* statusColl = dynamic_cast<OrvKresh::SharedCollection*>(status.ptr());
      auto* destColl = dynamic_cast<OrvKresh::SharedCollection*>(dest.ptr());
      ASSERT_TRUE(statusColl && destColl);
      for (std::uint32_t k = 0; k < 3; ++k) {
         statusColl->entryIs(k, k);
         destColl->entryIs(k, k);
      }
      const auto sm = in.agentSmIs();
      EXPECT_EQ(statusColl->entryCount(), 0u);
      EXPECT_EQ(destColl->entryCount(), 0u);
   }
}

// A mount that gives no collection of the type asked for is traced and
// passed on as null, and the start goes on.
TEST(CreationStage14, MountWithoutItsCollectionIsTracedAndPassedOnAsNull) {
   struct Case {
      const char* what;
      bool mounter;
   };
   for (const Case c :
        {Case{"no table mounter", false}, Case{"another type mounted", true}}) {
      SCOPED_TRACE(c.what);
      AgentSmInputs in;
      if (c.mounter) {
         mountedFirst(in, statusPath, "Hardware::ZelkTunnel::PwxAcConfigColl");
         mountedFirst(in, destPath, "Hardware::ZelkTunnel::PwxAcConfigColl");
      }
      const auto sm = in.agentSmIs();
      auto pass = earlierStages();
      if (c.mounter) {
         pass.sharedTableMount =
             Velto::make<OrvKresh::Mount>(in.em, nullptr, Velto::String());
         pass.sharedTableMount->handleInitialized();
      }
      Orv::TraceCapture capture;
      Zt::CreationPass::stage14(*sm, pass);
      EXPECT_FALSE(pass.pwxAcStatus);
      EXPECT_FALSE(pass.pwxAcDestCliInfoColl);
      for (const auto& [path, type] :
           {std::pair{statusPath, "Hardware::ZelkTunnel::PwxAcStatusColl"},
            std::pair{destPath, "Hardware::ZelkTunnel::PwxAcDestCliInfoColl"}}) {
         EXPECT_EQ(
             capture.count(std::string("AgentSm::doInitSms: the shared-memory mount "
                                       "of ") +
                           path + " gave no " + type + "; nothing emptied"),
             1u);
      }
      const auto pwx = dynamic_cast<const Zt::PwxIntfEncapSvcHelper*>(
          sm->intfEncapSm()
              ->intfEncapSvcHelperMap()
              ->svcHelper(Oska::ServiceIntfType{1})
              .ptr());
      ASSERT_NE(pwx, nullptr);
      EXPECT_FALSE(pwx->pwxAcStatus());
   }
}

// Restart for real, within one process: the collections live in files of
// the shared-memory side's home. What an earlier holder of the files left is
// found at the mount and gone after the stage, in the files too.
TEST(CreationStage14, EntriesLeftInTheFilesAreGoneAfterTheStage) {
   Fixtures::TempDir home{"kresh"};
   const std::string prefix = "kresh-ZelkTunnel-1-";
   const auto fileOf = [&](std::string path) {
      std::replace(path.begin(), path.end(), '/', '-');
      return home.path() + "/" + prefix + path;
   };
   for (const char* path : {statusPath, destPath}) {
      OrvKresh::SharedCollection earlier("earlier");
      earlier.homeIs(fileOf(path), 512);
      ASSERT_EQ(earlier.homeError(), "");
      for (std::uint32_t k = 0; k < 5; ++k) {
         ASSERT_TRUE(earlier.entryIs(k, k + 1));
      }
   }
   AgentSmInputs in;
   OrvSharedMem::getEntityManager(in.em)->homeIs(home.path(), prefix);
   const auto sm = in.agentSmIs();
   for (const char* path : {statusPath, destPath}) {
      SCOPED_TRACE(path);
      const auto table = OrvSharedMem::getEntityManager(in.em)->getEntity(path);
      const auto* mounted = dynamic_cast<const OrvKresh::SharedCollection*>(table.ptr());
      ASSERT_NE(mounted, nullptr);
      EXPECT_EQ(mounted->homeOrigin(), OrvKresh::HomeOrigin::reopened);
      EXPECT_EQ(mounted->entriesFoundAtHome(), 5u);
      EXPECT_EQ(mounted->entryCount(), 0u);
      OrvKresh::SharedCollection later("later");
      later.homeIs(fileOf(path), 512);
      EXPECT_EQ(later.homeOrigin(), OrvKresh::HomeOrigin::reopened);
      EXPECT_EQ(later.entryCount(), 0u);
   }
}

// A file of another room is never read: it is made anew, empty.
TEST(CreationStage14, FileOfAnotherRoomIsRecreatedEmpty) {
   Fixtures::TempDir home{"kresh"};
   const std::string file = home.path() + "/collection";
   {
      OrvKresh::SharedCollection earlier("earlier");
      earlier.homeIs(file, 16);
      earlier.entryIs(7, 8);
   }
   OrvKresh::SharedCollection later("later");
   later.homeIs(file, 512);
   EXPECT_EQ(later.homeOrigin(), OrvKresh::HomeOrigin::recreated);
   EXPECT_EQ(later.entriesFoundAtHome(), 0u);
   EXPECT_FALSE(later.entry(7));
}

} // namespace
