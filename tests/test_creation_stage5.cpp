// The creation pass, stage 5: what each slot holds after the stage with the
// stage's eight paths absent or present, the order of its lookups and of the
// merge machine's inputs, and the mounter it leaves to the later stages.
#include "fixtures/AgentSmInputs.h"

#include "Orv/Trace.h"
#include "OrvSharedMem/KreshMount.h"
#include "Siblings/Journal.h"
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// One path of the stage: the entity published there and where it must arrive
// (null where it is absent).
struct PathCase {
   // The same text serves to publish the entity and to recognise its lookup in the journal, so it
   // has to equal the journal's note exactly.
   const char* path;
   // A factory and not a ready entity: the table is static and outlives each round's inputs, so a
   // stored entity would be shared between them.
   std::function<Velto::Ptr<Orv::Entity>()> make;
   // Reads the consumer back as a bare address, to be compared with the id of the published
   // entity. Where it is null the test checks only the lookup.
   std::function<const void*(AgentSm&)> arrived;
};

// Built on the first call and returned by reference afterwards. The test pairs row i with element
// i of what publishEach returns, so the order of the rows matters.
const std::vector<PathCase>& stagePaths() {
   static const std::vector<PathCase> cases = {
       {"bridging/switchIntfConfig",
        [] { return Velto::make<Bridging::SwitchIntfConfigDir>("switchIntfConfig"); },
        // Kept for stage 16; the lookup is what shows here.
        nullptr},
       {"routing/tunneldecap/input/dynamic",
        [] { return Velto::make<Orv::Dir>("dynamic"); },
        [](AgentSm& sm) { return Journal::id(sm.dgConfigMergeSm()->dynamicInput()); }},
       {"routing/tunneldecap/input/cli",
        [] { return Velto::make<Tunnel::Decap::ConfigInput>("cli"); },
        [](AgentSm& sm) { return Journal::id(sm.dgConfigMergeSm()->configInput()); }},
       {"hardware/zelk/vrfrifindexmap/config",
        [] { return Velto::make<Hardware::Zelk::VrfToRifIndexMapConfig>("config"); },
        [](AgentSm& sm) {
           // The map is held by the allocator inside the wrapper, so this getter also needs an
           // allocator in the round where the path is absent.
           return Journal::id(sm.ixoMplsIpLookupBackupWrapper()
                                  ->rifIndexAllocator()
                                  ->vrfToRifIndexMapConfig());
        }},
       {"hardware/ixo/vpls/config",
        [] { return Velto::make<Ixo::HwVplsPwConfig>("config"); },
        [](AgentSm& sm) {
           return Journal::id(sm.ixoMplsIpLookupBackupWrapper()->hwVplsPwConfig());
        }},
       {"interface/status/eth/vxlan",
        [] { return Velto::make<::Vxlan::VtiStatusDir>("vxlan"); },
        [](AgentSm& sm) { return Journal::id(sm.vxlanVtepTypeSm()->vtiStatusDir()); }},
       {"vxlan/remoteVtepHwConfig",
        [] { return Velto::make<::Vxlan::RemoteVtepHwConfigDir>("remoteVtepHwConfig"); },
        [](AgentSm& sm) {
           return Journal::id(sm.vxlanVtepTypeSm()->remoteVtepHwConfigDir());
        }},
       {"evpn/status", [] { return Velto::make<Evpn::EvpnStatus>("status"); },
        [](AgentSm& sm) {
           // Asks the wrapper and not AgentSm's own slot; the end of the test checks that the two
           // agree.
           return Journal::id(sm.ixoMplsIpLookupBackupWrapper()->evpnStatus());
        }},
   };
   return cases;
}

// Absent, every slot of the stage is made and each missing entity reaches
// its consumer as null; present, each reaches it as itself. The GRE
// reaction runs once either way.
TEST(CreationStage5, EverySlotIsMadeWhateverThePathsHold) {
   // Each round has inputs of its own, so what one pass stores cannot fill a slot for the other.
   for (bool present : {false, true}) {
      SCOPED_TRACE(present ? "present" : "absent");
      AgentSmInputs in;
      const auto published = AgentSmFixture::publishEach(in, stagePaths(), present);
      // The journal is one per process. Emptied just before the pass, it holds no lookup of the
      // round before, which would turn the expected count of 1 into 2.
      Journal::instance().clear();
      // Has to exist before agentSmIs() runs, because the reaction is traced during the pass.
      Orv::TraceCapture capture;
      auto sm = in.agentSmIs();
      // The text is the same in both rounds: publishing the eight paths turns neither flag to
      // true.
      EXPECT_EQ(capture.count("handleTunnelHwStatusChange greConfigured false, "
                              "decapGroupPresent false"),
                1u);
      for (std::size_t i = 0; i < stagePaths().size(); ++i) {
         const auto& c = stagePaths()[i];
         if (c.arrived) {
            // Identity is compared, not content, so a copy of the published entity would fail. In
            // the absent round the consumer has to hold null.
            EXPECT_EQ(c.arrived(*sm), Journal::id(published[i])) << c.path;
         }
         std::size_t lookups = 0;
         // Goes through the whole pass and not only stage 5, so another stage looking up the same
         // path would raise the count as well.
         for (const auto& e : Journal::instance().entries()) {
            if (e.event == Journal::Event::lookup && e.note == c.path) {
               ++lookups;
               EXPECT_EQ(e.found,
                         present ? Journal::Found::present : Journal::Found::missing)
                   << c.path;
            }
         }
         EXPECT_EQ(lookups, 1u) << c.path;
      }

      ASSERT_TRUE(sm->tunnelHwStatus());
      EXPECT_EQ(sm->tunnelHwStatus()->name(), "tunnelHwStatus");
      // Two slots refer to this status, and both must hold the one entity.
      EXPECT_EQ(sm->tunnelHwStatusPtr(), sm->tunnelHwStatus());
      // The slots point to different types. Casting each to the common base lets one loop check
      // them all; a slot left empty shows as a null element.
      for (const Orv::PtrInterface* made :
           {static_cast<const Orv::PtrInterface*>(sm->ip6TunnelDipConfigDir().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->ip6TunnelDipStatusDir().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->ipTunnelDipConfig().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->ipTunnelDipStatus().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->dgConfig().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->decapLabelToPwIntfColl().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->mplsDecapConfig().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->mplsDecapStatus().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->esemConfigVpls().ptr()),
            static_cast<const Orv::PtrInterface*>(sm->esemStatusVpls().ptr())}) {
         EXPECT_TRUE(made);
      }
      const auto merge = sm->dgConfigMergeSm();
      // A fatal check, since the next lines read through the pointer. It ends the whole test, so a
      // failure in the absent round also skips the present one.
      ASSERT_TRUE(merge);
      EXPECT_EQ(merge->dgConfig(), sm->dgConfig());
      EXPECT_EQ(merge->em(), in.em);
      const auto evec = sm->evenProfileRequestSm();
      ASSERT_TRUE(evec);
      EXPECT_EQ(evec->evecConfigDir(), sm->evecConfigDir());
      EXPECT_EQ(evec->evecProfileRequestDir(), sm->evecProfileRequestDir());
      const auto vtep = sm->vxlanVtepTypeSm();
      ASSERT_TRUE(vtep);
      EXPECT_EQ(vtep->vtepTypeStatus(), sm->vtepTypeStatus());
      // Compared as one value: a stray object, value or name fails just as a byte0 other than 3
      // does.
      EXPECT_EQ(vtep->control(),
                (Qox::SmControl{
                    .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0}));
      ASSERT_TRUE(sm->intfVlanIdTable());
      EXPECT_EQ(sm->intfVlanIdTable()->name(), "intfVlanIdTbl");
      EXPECT_TRUE(sm->intfVlanIdTable()->hasNotificationActive());
      const auto vlanIds = sm->intfVlanIdSm();
      ASSERT_TRUE(vlanIds);
      EXPECT_EQ(vlanIds->intfVlanIdTable(), sm->intfVlanIdTable());
      EXPECT_EQ(vlanIds->bridgingConfig(), sm->bridgingConfig());
      // The middle one of the machine's three inputs is null here. The last test passes the same
      // nullptr when it asks for the machine again.
      EXPECT_FALSE(vlanIds->pvlanLibState());

      const auto w = sm->ixoMplsIpLookupBackupWrapper();
      ASSERT_TRUE(w);
      EXPECT_TRUE(w->rifIndexAllocator()) << "made from a null map as well";
      EXPECT_EQ(w->mplsDecapConfig(), sm->mplsDecapConfig());
      EXPECT_EQ(w->mplsDecapStatus(), sm->mplsDecapStatus());
      EXPECT_EQ(w->decapLabelToPwIntfColl(), sm->decapLabelToPwIntfColl());
      EXPECT_EQ(w->intfVlanIdTable(), sm->intfVlanIdTable());
      // These three are compared with the caller's inputs instead of AgentSm's slots, so the
      // wrapper must hold the very objects that were supplied.
      EXPECT_EQ(w->zelkStatus(), in.zelkStatus);
      EXPECT_EQ(w->taskScheduler(), in.taskScheduler);
      EXPECT_EQ(w->startupStageStatus(), in.startupStageStatus);
      EXPECT_EQ(w->encodedEntryPrefixLen(), sm->encodedEntryPrefixLen());
      // The looked-up EVPN status, which AgentSm watches only from stage 16 on.
      EXPECT_EQ(w->evpnStatus(), sm->evpnStatus());
   }
}

// The dynamic input is looked up before the configured one, yet the merge
// machine takes the configuration, the configured input, the dynamic input
// and the entity manager, in that order.
TEST(CreationStage5, DecapGroupInputsComeInTheMachinesOrder) {
   AgentSmInputs in;
   Journal::instance().clear();
   auto sm = in.agentSmIs();
   std::vector<std::string> lookups;
   std::vector<std::string> inputs;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::lookup &&
          e.note.starts_with("routing/tunneldecap/input/")) {
         lookups.push_back(e.note);
      }
      // A creation entry lists its inputs in the order they were handed over, which is what the
      // test reads off here. A second machine in the same pass would add four more names and fail
      // the comparison.
      if (e.event == Journal::Event::created &&
          e.type == "Tunnel::Decap::DecapGroupConfigMergeSm") {
         for (const auto& i : e.inputs) {
            inputs.push_back(i.name);
         }
      }
   }
   // Equality of the whole vectors fixes the order and also rules out a repeated or additional
   // lookup under this prefix.
   EXPECT_EQ(lookups, (std::vector<std::string>{"routing/tunneldecap/input/dynamic",
                                                "routing/tunneldecap/input/cli"}));
   EXPECT_EQ(inputs,
             (std::vector<std::string>{"dgConfig", "configInput", "dynamicInput", "em"}));
}

// The mounter is built on `em` with nothing else, and is the pass's own: no
// slot keeps it.
TEST(CreationStage5, TheSharedTableMounterIsBuiltOnTheEntityManager) {
   AgentSmInputs in;
   Journal::instance().clear();
   auto sm = in.agentSmIs();
   std::size_t made = 0;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::created && e.type == "OrvKresh::Mount") {
         ++made;
         // Fatal, because the lines below index the inputs up to 2.
         ASSERT_EQ(e.inputs.size(), 3u);
         EXPECT_EQ(e.inputs[0].object, Journal::id(in.em));
         EXPECT_EQ(e.inputs[1].text, "null");
         EXPECT_EQ(e.inputs[2].text, "\"\"");
      }
   }
   // Counted over the whole pass: a later stage building its own mounter instead of using this one
   // would make it 2.
   EXPECT_EQ(made, 1u);

   // The platform's mounter: bound by handleInitialized, and unbound it
   // mounts nothing.
   const OrvKresh::MountInfo info{OrvKresh::OrvKreshType{0}};
   const auto unbound = Velto::make<OrvKresh::Mount>(in.em, nullptr, Velto::String());
   unbound->doMount("a/table", "Some::Table", info);
   EXPECT_FALSE(unbound->getEntity("a/table"));
   // A fresh mounter with the same arguments, so the only difference from the one above is the
   // call to handleInitialized() before doMount().
   const auto bound = Velto::make<OrvKresh::Mount>(in.em, nullptr, Velto::String());
   bound->handleInitialized();
   bound->doMount("a/table", "Some::Table", info);
   EXPECT_TRUE(bound->getEntity("a/table"));
   // The mounter keeps no table apart from the entity manager's: asking either for the path gives
   // the same pointer.
   EXPECT_EQ(bound->getEntity("a/table"),
             OrvSharedMem::getEntityManager(in.em)->getEntity("a/table"));
}

// A second pass makes another table and replaces the state machine that
// held the first one.
TEST(CreationStage5, TheInterfaceVlanIdTableIsTheStagesOwnEachPass) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   const auto table = sm->intfVlanIdTable();
   const auto vlanIds = sm->intfVlanIdSm();
   // Shows that the slot changes its machine only for changed inputs. The replacement after the
   // second pass therefore comes from the new table.
   EXPECT_EQ(sm->intfVlanIdSmIs(sm->bridgingConfig(), nullptr, table), vlanIds)
       << "the same three inputs keep it";
   sm->doInitSms();
   EXPECT_NE(sm->intfVlanIdTable(), table);
   EXPECT_NE(sm->intfVlanIdSm(), vlanIds);
   // The new machine must watch the new table; one still holding the first table would pass the
   // two checks above.
   EXPECT_EQ(sm->intfVlanIdSm()->intfVlanIdTable(), sm->intfVlanIdTable());
}

} // namespace
