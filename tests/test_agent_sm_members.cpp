// AgentSm switches and releases its members in declaration order, keeps one
// watcher per TCAM slice directory, and builds the common data and the CSD
// helpers through their creators.
#include "Agent/AgentCommand.h"
#include "Siblings/Journal.h"
#include "Siblings/ProbeTables.h"
#include "ZelkTunnel/IxoEvpnWrapper.h"
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"
#include "ZelkTunnel/ZelkTunnelCommands.h"
#include "ZelkTunnel/ZelkTunnelRestartSm.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;

// A publisher that notes in the creation journal every time a subscriber is
// added or removed, so that subscriptions show in the same order as the
// switching of the state machines.
template <typename Base>
class Noted : public Base {
public:
   using Base::Base;
   Velto::Publisher* notifieeList() const noexcept override {
      Journal::instance().noteIs("publisher", Journal::id(this), "notifieeList");
      return Base::notifieeList();
   }
};

Orv::AttrId idOf(const char* name) {
   const auto* r = AgentSm::orvAttrNamed(name);
   EXPECT_NE(r, nullptr) << name;
   return r ? r->id : 0;
}

const void* heldBy(const AgentSm& sm, const char* name) {
   return Journal::id(Orv::attrObject(sm.orvAttrRead(idOf(name))));
}

bool instantiating(Orv::AttrKind k) {
   return k == Orv::AttrKind::sm || k == Orv::AttrKind::object ||
          k == Orv::AttrKind::entity || k == Orv::AttrKind::namedEntity;
}

// The objects that record themselves and are alive: created and not yet
// destroyed since the journal was last cleared.
std::set<const void*> liveRecorded() {
   std::set<const void*> out;
   for (const auto& e : Journal::instance().entries()) {
      if (e.event == Journal::Event::created) {
         out.insert(e.object);
      } else if (e.event == Journal::Event::destroyed) {
         out.erase(e.object);
      }
   }
   return out;
}

// An AgentSm whose publishers note their subscriptions, with two slice
// watchers and every state-machine slot (or every instantiating slot)
// filled after the start.
class AgentSmMembers : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }

   Velto::Ptr<AgentSm> build(InputOptions options = {}, bool tapAgg = true,
                             bool fillAll = false) {
      in_.emplace(options);
      in_->tapAggCliConfig =
          tapAgg ? Velto::make<Noted<TapAgg::CliConfig>>("cliconfig") : nullptr;
      if (in_->routeStatus) {
         in_->routeStatus = Velto::make<Noted<Routing::Hardware::RouteStatus>>("status");
         in_->routingHwRouteStatus = in_->routeStatus;
      }
      bySlice_ =
          Velto::make<Noted<ZelkTcam::TcamDbStatusDirBySlice>>("tcamDbStatusDirBySlice");
      for (const char* slice : {"slice0", "slice1"}) {
         bySlice_->tcamDbStatusDirIs(
             Velto::make<Noted<ZelkTcam::TcamDbStatusDir>>(slice));
      }
      in_->pmfInfo->entityIs(bySlice_);
      auto sm = in_->agentSmIs();
      // Set before the slots are filled: with EVPN over MPLS disabled its
      // reaction would remove the flood filter again.
      sm->evpnStatusIs(Velto::make<Noted<Evpn::EvpnStatus>>("evpnStatus"));
      Journal::instance().clear();
      for (Orv::AttrId id = 130; id <= 547; ++id) {
         const auto kind = AgentSm::orvAttr(id).kind;
         if (id == idOf("agentCommandSm")) {
            // Its handler registers with the directory, which every agent has.
            sm->agentCommandSmIs(commands_);
         } else if (fillAll && id == idOf("ixoMplsIpLookupBackupWrapper")) {
            // Its start sequence reads the chip status and the SEM table
            // mapper.
            sm->ixoMplsIpLookupBackupWrapperIs(
                AgentSm::IxoMplsIpLookupBackupWrapperInputs{.zelkStatus = in_->zelkStatus,
                                                            .semTableMapper =
                                                                sm->semTableMapper()});
         } else if (fillAll && id == idOf("evpnMplsRemoteInfoFinderSmWrapper")) {
            // Its start sequence reads the shared memory of the state database.
            sm->evpnMplsRemoteInfoFinderSmWrapperIs(
                Hardware::ZelkTunnel::EvpnRemoteInfoFinderSmWrapperInputs{.em = in_->em});
         } else if (kind == Orv::AttrKind::sm || (fillAll && instantiating(kind))) {
            // Emptied first: a creator without inputs would keep what the
            // start made, before the journal was cleared.
            if (kind == Orv::AttrKind::sm) {
               sm->orvAttrDel(id);
            }
            sm->orvAttrCreate(id);
         }
      }
      sm->orvAttrCreate(idOf("interruptData"));
      sm->tunnelHwStatusPtrIs(
          Velto::make<Noted<Hardware::ZelkTunnel::TunnelHwStatus>>("tunnelHwStatus"));
      publishers_.clear();
      for (const char* publisher :
           {"tapAggCliConfig", "routingHwRouteStatus", "tcamDbStatusDirBySlice",
            "tunnelHwStatusPtr", "evpnStatus"}) {
         if (const void* p = heldBy(*sm, publisher)) {
            publishers_.insert(p);
         }
      }
      return sm;
   }

   // What switching must visit, from the declaration order of the
   // attributes: each noting publisher, each watcher through its directory
   // and each held state machine that records itself (as true).
   std::vector<std::pair<const void*, bool>>
   expectedWalk(const AgentSm& sm, const std::set<const void*>& recorded) {
      std::vector<std::pair<const void*, bool>> out;
      for (Orv::AttrId id = 130; id <= 547; ++id) {
         const auto& r = AgentSm::orvAttr(id);
         if (r.kind == Orv::AttrKind::map) {
            for (const char* slice : {"slice0", "slice1"}) {
               out.emplace_back(Journal::id(bySlice_->tcamDbStatusDir(slice)), false);
            }
            continue;
         }
         const void* held = heldBy(sm, r.name);
         if (r.kind == Orv::AttrKind::sm && recorded.count(held)) {
            out.emplace_back(held, true);
         } else if (r.kind != Orv::AttrKind::sm && publishers_.count(held)) {
            out.emplace_back(held, false);
         }
      }
      return out;
   }

   // The journal since the last clear: notes as (object, false), switches as
   // (object, true), checking that every switch goes to `on`.
   static std::vector<std::pair<const void*, bool>> walked(bool on) {
      std::vector<std::pair<const void*, bool>> out;
      for (const auto& e : Journal::instance().entries()) {
         if (e.event == Journal::Event::note) {
            out.emplace_back(e.object, false);
         } else if (e.event == Journal::Event::notificationActive) {
            EXPECT_EQ(e.active, on) << e.type;
            out.emplace_back(e.object, true);
         }
      }
      return out;
   }

   std::optional<AgentSmInputs> in_;
   Velto::Ptr<Agent::AgentCommandRequestDirSm> commands_ =
       Agent::AgentCommandRequestDirSm::AgentCommandRequestDirSmIs();
   Velto::Ptr<Noted<ZelkTcam::TcamDbStatusDirBySlice>> bySlice_;
   std::set<const void*> publishers_;
};

TEST_F(AgentSmMembers, ActivationWalksInDeclarationOrder) {
   struct Case {
      const char* what;
      InputOptions options;
      bool tapAgg;
      const char* first;
   };
   const Case cases[] = {
       {"all inputs given", {}, true, "tapAggCliConfig"},
       {"no route status, no tap aggregation",
        {.routeStatus = false},
        false,
        "tcamDbStatusDirBySlice"},
   };
   for (const auto& c : cases) {
      auto sm = build(c.options, c.tapAgg);
      const auto recorded = liveRecorded();
      for (bool on : {false, true}) {
         Journal::instance().clear();
         sm->hasNotificationActiveIs(on);
         EXPECT_EQ(walked(on), expectedWalk(*sm, recorded)) << c.what << " on=" << on;
         EXPECT_EQ(sm->hasNotificationActive(), on) << c.what;
         // Publishers and machines the journal cannot see are switched too.
         EXPECT_EQ(in_->mirvaneChunk->notifieeList()->subscribers(), on ? 1u : 0u)
             << c.what;
         EXPECT_EQ(sm->interruptData()->notifieeList()->subscribers(), on ? 1u : 0u)
             << c.what;
         EXPECT_EQ(sm->agentCommandSm()->hasNotificationActive(), on) << c.what;
         EXPECT_EQ(sm->mdbCapabilitiesSm()->hasNotificationActive(), on) << c.what;
         EXPECT_EQ(sm->restartSm()->hasNotificationActive(), on) << c.what;
         EXPECT_EQ(sm->zelkHandlerSm()->hasNotificationActive(), on) << c.what;

         // The same state again does nothing at all.
         Journal::instance().clear();
         sm->hasNotificationActiveIs(on);
         EXPECT_TRUE(Journal::instance().entries().empty()) << c.what;
      }
      const auto walk = expectedWalk(*sm, recorded);
      // Every state machine but the agent's own (the command one, the two MDB
      // capability ones, the two capacity ones and the restart watcher) and
      // the platform's interrupt handler records itself.
      EXPECT_EQ(
          std::count_if(walk.begin(), walk.end(), [](const auto& w) { return w.second; }),
          113 - 7)
          << c.what;
      ASSERT_FALSE(walk.empty());
      EXPECT_EQ(walk.front().first, heldBy(*sm, c.first)) << c.what;
      EXPECT_EQ(walk.back().first, heldBy(*sm, "tunnelInLifIntfSm")) << c.what;
      sm = nullptr;
      in_.reset();
   }
}

TEST_F(AgentSmMembers, EmptySlotsAreSkipped) {
   // Not started: the start fills slots of its own.
   AgentSmInputs in{InputOptions{.chunkReady = false}};
   auto sm = in.agentSmIs();
   sm->vxlanVtepTypeSmIs({});
   Journal::instance().clear();
   sm->hasNotificationActiveIs(false);
   sm->hasNotificationActiveIs(true);
   EXPECT_EQ(Journal::instance().lines(),
             (std::vector<std::string>{
                 "Hardware::ZelkTunnel::VxlanVtepTypeSm.hasNotificationActiveIs(false)",
                 "Hardware::ZelkTunnel::VxlanVtepTypeSm.hasNotificationActiveIs(true)",
             }));
   EXPECT_FALSE(sm->intfTpidSm());
}

TEST_F(AgentSmMembers, TeardownReleasesInDeclarationOrder) {
   auto sm = build({}, true, true);
   ASSERT_TRUE(sm->agentCommandSm());
   // Slot name by the object it holds, for the objects that record their
   // end, in declaration order.
   std::vector<std::pair<const void*, std::string>> declared;
   const auto recorded = liveRecorded();
   for (Orv::AttrId id = 130; id <= 547; ++id) {
      const auto& r = AgentSm::orvAttr(id);
      const void* held = heldBy(*sm, r.name);
      if (instantiating(r.kind) && held && recorded.count(held)) {
         declared.emplace_back(held, r.name);
      }
   }
   // Held elsewhere, a state machine survives switched off and a watcher
   // survives without its owner.
   const auto kept = sm->vxlanVtepTypeSm();
   const auto watcher = sm->tcamDbStatusDir("slice0");
   const auto restart = sm->restartSm();
   Journal::instance().clear();
   Orv::TraceCapture capture;
   sm = nullptr;

   std::vector<std::string> ended;
   const auto& entries = Journal::instance().entries();
   for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].event != Journal::Event::destroyed) {
         continue;
      }
      // What references held go later, with the members.
      auto it = std::find_if(declared.begin(), declared.end(),
                             [&](const auto& d) { return d.first == entries[i].object; });
      if (it == declared.end()) {
         continue;
      }
      ended.push_back(it->second);
      if (AgentSm::orvAttr(idOf(it->second.c_str())).kind == Orv::AttrKind::sm) {
         // A state machine is switched off right before it is released.
         ASSERT_GT(i, 0u);
         EXPECT_EQ(entries[i - 1].event, Journal::Event::notificationActive)
             << it->second;
         EXPECT_EQ(entries[i - 1].object, entries[i].object) << it->second;
         EXPECT_FALSE(entries[i - 1].active) << it->second;
      }
   }
   std::vector<std::string> inDeclarationOrder;
   for (const auto& [object, name] : declared) {
      if (object != Journal::id(kept)) {
         inDeclarationOrder.push_back(name);
      }
   }
   EXPECT_EQ(ended, inDeclarationOrder);

   auto pos = [&](const char* name) {
      return std::find(ended.begin(), ended.end(), name) - ended.begin();
   };
   std::vector<std::string> smEnded;
   for (const auto& name : ended) {
      if (AgentSm::orvAttr(idOf(name.c_str())).kind == Orv::AttrKind::sm) {
         smEnded.push_back(name);
      }
   }
   ASSERT_GE(smEnded.size(), 2u);
   EXPECT_EQ(smEnded.front(), "copTcamDbStatusSm");
   EXPECT_EQ(smEnded[smEnded.size() - 2], "vlanInLifIntfSm");
   EXPECT_EQ(smEnded.back(), "tunnelInLifIntfSm");
   // The restart watcher, the last state machine, records nothing: it is the
   // agent's own.
   EXPECT_FALSE(restart->hasNotificationActive());
   EXPECT_LT(pos("portVlanOutLifSm"), pos("tcamSharingMergeSm"));
   EXPECT_LT(pos("vplsSmWrapper"), pos("iSemATableSm"));
   // The common data goes first, the three helpers right after it.
   const auto scsd = static_cast<std::size_t>(pos("scsd"));
   ASSERT_LT(scsd + 3, ended.size());
   EXPECT_EQ(ended[scsd + 1], "zelkTunnelLagSm");
   EXPECT_EQ(ended[scsd + 2], "zelkTunnelPortStateSm");
   EXPECT_EQ(ended[scsd + 3], "zelkTunnelSubIntfSm");

   EXPECT_EQ(
       capture.count("Bypassing command handler setup due to missing configuration."),
       1u);
   EXPECT_FALSE(kept->hasNotificationActive());
   EXPECT_EQ(watcher->owner(), nullptr);
   EXPECT_TRUE(watcher->markedForDeletion());
   bySlice_->tcamDbStatusDir("slice0")->validIs(true); // reaches no AgentSm
   EXPECT_EQ(in_->mirvaneChunk->notifieeList()->subscribers(), 0u);
   EXPECT_EQ(bySlice_->tcamDbStatusDir("slice0")->notifieeList()->subscribers(), 0u);
}

TEST_F(AgentSmMembers, ZombieMarkReachesTheWatchersAndSilencesTheDispatchers) {
   auto sm = build();
   const auto dir = bySlice_->tcamDbStatusDir("slice0");
   EXPECT_EQ(dir->notifieeList()->subscribers(), 1u);
   sm->orvDoZombieReactors(true);
   EXPECT_TRUE(sm->markedForDeletion());
   EXPECT_TRUE(sm->tcamDbStatusDir("slice0")->markedForDeletion());
   EXPECT_EQ(dir->notifieeList()->subscribers(), 0u);
   in_->routeStatus->remUpdateIs(8);
   in_->routeStatus->notify(391);
   EXPECT_EQ(in_->remStatus->remStatusUpdate(), 0u);
   // Hosted state machines keep their own mark.
   EXPECT_FALSE(sm->vxlanVtepTypeSm()->markedForDeletion());

   sm->orvDoZombieReactors(false);
   EXPECT_FALSE(sm->tcamDbStatusDir("slice0")->markedForDeletion());
   EXPECT_EQ(dir->notifieeList()->subscribers(), 1u);
   in_->routeStatus->notify(391);
   EXPECT_EQ(in_->remStatus->remStatusUpdate(), 8u);
}

TEST_F(AgentSmMembers, WatchersFollowTheSliceCollection) {
   auto sm = build();
   EXPECT_EQ(sm->tcamDbStatusDirs(), 2u);
   const auto slice1 = bySlice_->tcamDbStatusDir("slice1");
   EXPECT_EQ(sm->tcamDbStatusDir("slice1")->tcamDbStatusDir(), slice1);
   EXPECT_EQ(sm->tcamDbStatusDir("slice1")->owner(), sm.ptr());

   // A new slice, a replaced directory and a removed slice.
   bySlice_->tcamDbStatusDirIs(Velto::make<ZelkTcam::TcamDbStatusDir>("slice2"));
   EXPECT_EQ(sm->tcamDbStatusDirs(), 3u);
   const auto watcher1 = sm->tcamDbStatusDir("slice1");
   const auto other1 = Velto::make<ZelkTcam::TcamDbStatusDir>("slice1");
   bySlice_->tcamDbStatusDirIs(other1);
   EXPECT_EQ(sm->tcamDbStatusDir("slice1"), watcher1);
   EXPECT_EQ(watcher1->tcamDbStatusDir(), other1);
   EXPECT_EQ(slice1->notifieeList()->subscribers(), 0u);
   EXPECT_EQ(other1->notifieeList()->subscribers(), 1u);
   bySlice_->tcamDbStatusDirDel("slice0");
   EXPECT_EQ(sm->tcamDbStatusDirs(), 2u);
   EXPECT_FALSE(sm->tcamDbStatusDir("slice0"));
   bySlice_->notify(259, Velto::AttrKey::of("slice1"));
   EXPECT_EQ(sm->tcamDbStatusDirs(), 2u);

   // A removed watcher has no owner and is marked; a null collection keeps
   // the watchers.
   const auto removed = sm->tcamDbStatusDir("slice2");
   EXPECT_EQ(sm->tcamDbStatusDirDel("slice2")->name(), "slice2");
   EXPECT_EQ(removed->owner(), nullptr);
   EXPECT_TRUE(removed->markedForDeletion());
   EXPECT_FALSE(sm->tcamDbStatusDirDel("slice2"));
   in_->pmfInfo->entityDel("tcamDbStatusDirBySlice");
   in_->mirvaneChunk->notify(138);
   EXPECT_FALSE(sm->tcamDbStatusDirBySlice());
   EXPECT_EQ(sm->tcamDbStatusDirs(), 1u);
   EXPECT_THROW(sm->tcamDbStatusDirIs(nullptr), Orv::NullPointerException);
   sm->tcamDbStatusDirDelAll();
   EXPECT_EQ(sm->tcamDbStatusDirs(), 0u);
   EXPECT_EQ(other1->notifieeList()->subscribers(), 0u);
}

class CommonDataAndHelpers : public ::testing::Test {
protected:
   void SetUp() override { Journal::instance().clear(); }
   AgentSmInputs in_{InputOptions{.chunkReady = false}};
   Velto::Ptr<AgentSm> sm_ = in_.agentSmIs();
};

TEST_F(CommonDataAndHelpers, CommonDataIsKeptByName) {
   EXPECT_FALSE(sm_->scsdDel());
   const auto a = sm_->scsdIs("ZelkTunnelCommonSmData");
   EXPECT_EQ(sm_->scsdIs("ZelkTunnelCommonSmData"), a);
   EXPECT_TRUE(a->hasNotificationActive());
   EXPECT_EQ(Orv::AllocTracked<Hardware::ZelkTunnel::ZelkTunnelCommonSmData>::
                 memAllocationTracker_.live.load(),
             1);
   const auto b = sm_->scsdIs("other");
   EXPECT_NE(b, a);
   EXPECT_EQ(sm_->scsd(), b);
   EXPECT_EQ(
       Journal::instance().creations("Hardware::ZelkTunnel::ZelkTunnelCommonSmData"), 2u);
   Journal::instance().clear();
   EXPECT_EQ(sm_->scsdDel(), b);
   EXPECT_FALSE(sm_->scsd());
   // Emptying the slot switches nothing.
   EXPECT_TRUE(Journal::instance().entries().empty());
}

// The agent makes the sibling's object and the sibling's destructor releases
// it: both count on one allocation record.
TEST_F(CommonDataAndHelpers, ReleasedCommonDataLeavesTheRecord) {
   const auto& record = Orv::AllocTracked<
       Hardware::ZelkTunnel::ZelkTunnelCommonSmData>::memAllocationTracker_;
   const long before = record.live.load();
   sm_->scsdIs("ZelkTunnelCommonSmData");
   EXPECT_EQ(record.live.load(), before + 1);
   sm_->scsdDel();
   EXPECT_EQ(record.live.load(), before);
}

TEST_F(CommonDataAndHelpers, HelpersAreKeptForIdenticalInputs) {
   const auto data = sm_->scsdIs("ZelkTunnelCommonSmData");
   const auto lag = sm_->zelkTunnelLagSmIs(in_.zelkLagStatus, data);
   EXPECT_EQ(sm_->zelkTunnelLagSmIs(in_.zelkLagStatus, data), lag);
   EXPECT_EQ(lag->lagStatus(), in_.zelkLagStatus);
   EXPECT_EQ(lag->commonSmData(), data);

   const auto port = sm_->zelkTunnelPortStateSmIs(in_.zelkStatus, nullptr, data);
   EXPECT_EQ(sm_->zelkTunnelPortStateSmIs(in_.zelkStatus, nullptr, data), port);
   EXPECT_NE(sm_->zelkTunnelPortStateSmIs(in_.zelkStatus, in_.bcmaccelCopStatus, data),
             port);

   const auto dirA = Velto::make<Interface::SubIntfStatusDir>("a");
   const auto dirB = Velto::make<Interface::SubIntfStatusDir>("b");
   const auto first = sm_->zelkTunnelSubIntfSmIs(dirA, data);
   Journal::instance().clear();
   const auto second = sm_->zelkTunnelSubIntfSmIs(dirB, data);
   EXPECT_NE(second, first);
   EXPECT_EQ(
       Journal::instance().lines(),
       (std::vector<std::string>{
           "create Hardware::Zelk::CsdHelper::SubIntfSm(subIntfStatusDir=Interface::"
           "SubIntfStatusDir, commonSmData=Hardware::ZelkTunnel::ZelkTunnelCommonSmData)",
           "Hardware::Zelk::CsdHelper::SubIntfSm.hasNotificationActiveIs(true)",
       }));
   // The replaced helper is only released, never switched off.
   EXPECT_TRUE(first->hasNotificationActive());

   Journal::instance().clear();
   EXPECT_EQ(sm_->zelkTunnelLagSmDel(), lag);
   EXPECT_EQ(Journal::instance().lines(),
             (std::vector<std::string>{
                 "Hardware::Zelk::CsdHelper::LagSm.hasNotificationActiveIs(false)"}));
   EXPECT_FALSE(sm_->zelkTunnelLagSmDel());
}

TEST(AgentSmHelpers, FapTypeSupportIsAnyFapOfTheType) {
   using Hardware::Zelk::FapType;
   struct Case {
      const char* what;
      std::vector<FapType> faps;
      FapType asked;
      bool supported;
   };
   const Case cases[] = {
       {"no FAP", {}, Hardware::Zelk::fapTypeJericho2_, false},
       {"one FAP of the type",
        {Hardware::Zelk::fapTypeJericho2_},
        Hardware::Zelk::fapTypeJericho2_,
        true},
       {"one FAP of another type",
        {Hardware::Zelk::fapTypeJericho_},
        Hardware::Zelk::fapTypeJericho2_,
        false},
       {"one of the type among others",
        {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeQax_,
         Hardware::Zelk::fapTypeJericho2_},
        Hardware::Zelk::fapTypeJericho2_,
        true},
       {"none of the type among several",
        {Hardware::Zelk::fapTypeJericho_, Hardware::Zelk::fapTypeQax_},
        Hardware::Zelk::fapTypeArad_,
        false},
   };
   for (const auto& c : cases) {
      auto status = Velto::make<Hardware::Zelk::Status>("status");
      Hardware::Zelk::FapId id = 0;
      for (FapType t : c.faps) {
         status->fapTypeIs(id++, t);
      }
      EXPECT_EQ(Hardware::ZelkTunnel::isFapTypeSupported(status, c.asked), c.supported)
          << c.what;
   }
   EXPECT_DEATH(Hardware::ZelkTunnel::isFapTypeSupported(
                    nullptr, Hardware::Zelk::fapTypeJericho2_),
                "assertion failed: status \\(/src/ZelkTunnel/ZelkTunnelAgentSm:");
}

TEST_F(CommonDataAndHelpers, RestartCounterAddsAndReturnsTheNewValue) {
   EXPECT_EQ(sm_->nofRestartsInc(0), 0u);
   EXPECT_EQ(sm_->nofRestartsInc(1), 1u);
   EXPECT_EQ(sm_->nofRestartsInc(5), 6u);
   EXPECT_EQ(sm_->nofRestartsInc(0), 6u);
   EXPECT_EQ(std::get<std::uint64_t>(sm_->orvAttrRead(157)), 6u);
}

TEST_F(CommonDataAndHelpers, TypeDescriptorIsTheAgentModules) {
   ASSERT_NE(sm_->fwkType(), nullptr);
   EXPECT_EQ(sm_->fwkType()->name(), "Hardware::ZelkTunnel::AgentSm");
   EXPECT_EQ(sm_->fwkType(), Hardware::ZelkTunnel::agentSmType());
   EXPECT_EQ(AgentSm::memAllocationTracker_.live.load(), 1);
}

} // namespace
