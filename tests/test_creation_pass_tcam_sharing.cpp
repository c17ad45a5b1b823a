// The TCAM-sharing group as the creation pass builds it in one step: which
// entity reaches which input, what a missing entity leaves null, the loop's
// clock at both clock inputs of each codef, the selectors that no slot holds,
// and the rules by which the codefs and the helper are kept or rebuilt.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Svi.gen.h"
#include "generated/Tcam.gen.h"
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

// Each path serves twice: a test publishes an entity under it before the step runs, and the
// comparisons read the same entity back through it. The three paths ending in "config" carry a
// TcamSharingConfig, the four ending in "status" a TcamSharingStatus.
const char* const configPath = "hardware/zelk/tunnel/tcamsharing/config";
const char* const statusPath = "hardware/zelk/tunnel/tcamsharing/status";
const char* const mirlConfigPath = "hardware/zelk/tunnel/tcamsharing/mirlconfig";
const char* const mirlStatusPath = "hardware/zelk/tunnel/tcamsharing/mirlstatus";
const char* const pavisConfigPath = "hardware/zelk/tunnel/tcamsharing/pavisconfig";
const char* const pavisStatusPath = "hardware/zelk/tunnel/tcamsharing/pavisstatus";
const char* const inLifStatusPath = "hardware/zelk/tunnel/tcamsharing/inlifstatus";

// Reduces a typed pointer to an untyped address, so that pointers of unrelated entity types fit in
// one table and are compared by object identity.
template <typename T>
const void* id(const Velto::Ptr<T>& p) {
   return Journal::id(p);
}

// Makes the entity with the last path segment as its name: ".../tcamsharing/mirlconfig" gives
// "mirlconfig". A path without a slash would be used whole, because npos + 1 wraps to 0.
template <typename T>
void publishAt(Cordb::EntityManager& em, const char* path) {
   const std::string p(path);
   em.entityIs(path, Velto::make<T>(p.substr(p.rfind('/') + 1)));
}

// The seven TCAM-sharing entities the step looks up, all but `left`.
void publishAllBut(Cordb::EntityManager& em, const char* left) {
   // A null pointer has to be replaced before the std::string is built, as constructing one from
   // null is undefined. Holding the path as a std::string also makes the tests below compare
   // characters instead of addresses.
   const std::string leftOut = left ? left : "";
   // Configs and statuses need separate loops because the entity type is a template argument of
   // publishAt. A new path has to join the loop of its type, or the step will find nothing there.
   for (const char* path : {configPath, mirlConfigPath, pavisConfigPath}) {
      if (path != leftOut) {
         publishAt<Zt::TcamSharingConfig>(em, path);
      }
   }
   for (const char* path :
        {statusPath, mirlStatusPath, pavisStatusPath, inLifStatusPath}) {
      if (path != leftOut) {
         publishAt<Zt::TcamSharingStatus>(em, path);
      }
   }
}

// An AgentSm whose pass has run, and what the earlier stages leave the step
// in the pass values.
class TcamSharingStep : public ::testing::Test {
protected:
   // Fills the pass values with fresh objects, so a receiver that holds one of them can only have
   // got it from the pass values given to the step. A fatal failure here makes GoogleTest skip the
   // test body, which would otherwise dereference what the pass failed to build.
   void SetUp() override {
      ASSERT_TRUE(sm_->vlanTrans()) << "the pass did not run";
      pass_.tunnelToPolicyStatus = Velto::make<Zt::TunnelPolicyMapperStatus>("p");
      pass_.ethLagIntfStatusDir = Velto::make<Interface::EthLagIntfStatusDir>("lag");
      pass_.vlanDomainStatus = Velto::make<Hardware::Zelk::VlanDomainStatus>("status");
      pass_.subIntfDynDot1qEncap =
          Velto::make<Interface::SubIntfDynDot1qEncap>("dynsubintfencap");
      pass_.tcamSharingInLifConfig = Velto::make<Zt::TcamSharingConfig>("inlifconfig");
      pass_.intfEncapServiceIntf = Velto::make<Oska::IntfEncapServiceIntfColl>("svc");
      // The factory is given three nulls and must still return an object: the wiring test compares
      // this pointer and rejects a null expected value.
      pass_.intfEncapPortMapHelper =
          Zt::intfEncapPortMapHelperFactory(nullptr, nullptr, nullptr);
   }

   // Clearing the journal first drops what building the AgentSm recorded, so creation counts read
   // afterwards cover this one call of the step. Entities have to be published before this call,
   // since the step looks them up while it runs.
   void run() {
      Journal::instance().clear();
      Zt::CreationPass::doInitTcamSharing(*sm_, pass_);
   }

   // Reads from the entity manager, not from the AgentSm, so the expected side of a comparison
   // does not depend on what the step stored.
   Velto::Ptr<Orv::Entity> at(const char* path) const {
      return inputs_.em->getEntity(path);
   }

   // The order of these members matters. They are initialised as declared, and sm_ is built from
   // inputs_, so inputs_ must come first. Destruction runs in reverse and drops sm_ before the
   // inputs.
   AgentSmInputs inputs_;
   Velto::Ptr<AgentSm> sm_ = inputs_.agentSmIs();
   Zt::CreationPass::PassValues pass_;
};

// One connection to check: `given` is the address found in the receiver, `expected` the address of
// the object that should feed it, and `what` names the connection in a failure message.
struct Wire {
   const char* what;
   const void* given;
   const void* expected;
};

// Equality alone would accept a connection that is null at both ends, hence the second check. Both
// are EXPECT, so a single run reports every broken connection instead of stopping at the first.
void expectWired(const std::vector<Wire>& wires) {
   for (const Wire& w : wires) {
      EXPECT_EQ(w.given, w.expected) << w.what;
      EXPECT_NE(w.expected, nullptr) << w.what << ": nothing to compare";
   }
}

TEST_F(TcamSharingStep, EachSharedObjectReachesEveryInputItFeeds) {
   publishAllBut(*inputs_.em, nullptr);
   run();
   const auto& s = *sm_;
   const auto semSm = s.tcamSharingSemSm();
   const auto inLifSm = s.tcamSharingInLifSm();
   const auto tunnelSm = s.tcamSharingTunnelInLifSm();
   const auto semCodef = s.tcamSharingSemCodef();
   const auto inLifCodef = s.tcamSharingInLifCodef();
   const auto merge = s.tcamSharingMergeSm();
   // The table below dereferences all six pointers while it is being built, so a missing one has
   // to end the test here.
   ASSERT_TRUE(semSm && inLifSm && tunnelSm && semCodef && inLifCodef && merge);
   ASSERT_NE(semCodef, inLifCodef);

   // Expected addresses come from three places: slots of the AgentSm for objects the step makes,
   // the entity manager for published ones, and pass_ for those handed over by earlier stages.
   const auto helper = id(s.tcamSharingHelper());
   const auto inLifStatus = id(at(inLifStatusPath));
   const auto merged = id(s.tcamSharingConfigMerged());
   const auto mergedStatus = id(s.tcamSharingStatusMerged());
   const auto semCommon = id(s.tcamSharingSemCommon());
   const auto inLifCommon = id(s.tcamSharingInLifCommon());
   // The two codefs are fed differently. The SEM codef takes the merged config and the merged
   // status, while the in-LIF codef takes the config from the pass values and the published in-LIF
   // status. Swapping the pairs would still compile, as both codefs have the same type.
   expectWired({
       {"helper: SEM sharing 4", id(semSm->tcamSharingHelper()), helper},
       {"helper: in-LIF sharing 4", id(inLifSm->tcamSharingHelper()), helper},
       {"helper: tunnel in-LIF sharing 4", id(tunnelSm->tcamSharingHelper()), helper},
       {"helper: SEM codef 11", id(semCodef->tcamSharingHelper()), helper},
       {"helper: in-LIF codef 11", id(inLifCodef->tcamSharingHelper()), helper},
       {"inlifstatus: in-LIF sharing 3", id(inLifSm->tcamSharingInLifStatus()),
        inLifStatus},
       {"inlifstatus: tunnel in-LIF sharing 3", id(tunnelSm->tcamSharingInLifStatus()),
        inLifStatus},
       {"inlifstatus: in-LIF codef 13", id(inLifCodef->status()), inLifStatus},
       {"merged config: merge 4", id(merge->tcamSharingConfigMerged()), merged},
       {"merged config: SEM codef 2", id(semCodef->config()), merged},
       {"merged status: merge 8", id(merge->tcamSharingStatusMerged()), mergedStatus},
       {"merged status: SEM sharing 3", id(semSm->tcamSharingStatusMerged()),
        mergedStatus},
       {"merged status: SEM codef 13", id(semCodef->status()), mergedStatus},
       {"SEM common: SEM sharing 7", id(semSm->tcamSharingSemCommon()), semCommon},
       {"SEM common: SEM codef 5", id(semCodef->common()), semCommon},
       {"in-LIF common: in-LIF sharing 7", id(inLifSm->tcamSharingInLifCommon()),
        inLifCommon},
       {"in-LIF common: tunnel in-LIF sharing 7", id(tunnelSm->tcamSharingInLifCommon()),
        inLifCommon},
       {"in-LIF common: in-LIF codef 5", id(inLifCodef->common()), inLifCommon},
       {"SEM output: SEM sharing 2", id(semSm->tcamSharingConfigSemOut()),
        id(s.tcamSharingConfigSemOut())},
       {"tag in-LIF output: in-LIF sharing 2",
        id(inLifSm->tcamSharingConfigTagInLifOut()),
        id(s.tcamSharingConfigTagInLifOut())},
       {"tunnel in-LIF output: tunnel in-LIF sharing 2",
        id(tunnelSm->tcamSharingConfigTunnelInLifOut()),
        id(s.tcamSharingConfigTunnelInLifOut())},
       {"config: merge 1", id(merge->platformConfig()), id(at(configPath))},
       {"mirlconfig: merge 2", id(merge->mirlConfig()), id(at(mirlConfigPath))},
       {"pavisconfig: merge 3", id(merge->pavisConfig()), id(at(pavisConfigPath))},
       {"status: merge 5", id(merge->platformStatus()), id(at(statusPath))},
       {"mirlstatus: merge 6", id(merge->mirlStatus()), id(at(mirlStatusPath))},
       {"pavisstatus: merge 7", id(merge->pavisStatus()), id(at(pavisStatusPath))},
       {"inlifconfig of an earlier stage: in-LIF codef 2", id(inLifCodef->config()),
        id(pass_.tcamSharingInLifConfig)},
       {"service interfaces: SEM codef 7", id(semCodef->intfEncapServiceIntf()),
        id(pass_.intfEncapServiceIntf)},
       {"service interfaces: in-LIF codef 7", id(inLifCodef->intfEncapServiceIntf()),
        id(pass_.intfEncapServiceIntf)},
       {"tunnelToPolicyStatus: tunnel in-LIF sharing 6",
        id(tunnelSm->tunnelToPolicyStatus()), id(pass_.tunnelToPolicyStatus)},
       {"VLAN domain status: helper 3", id(s.tcamSharingHelper()->vlanDomainStatus()),
        id(pass_.vlanDomainStatus)},
       {"LAG status: helper 6", id(s.tcamSharingHelper()->ethLagIntfStatusDir()),
        id(pass_.ethLagIntfStatusDir)},
       {"encapsulation port-map helper: helper 7",
        id(s.tcamSharingHelper()->intfEncapPortMapHelper()),
        id(pass_.intfEncapPortMapHelper)},
       {"dynamic dot1q encapsulation: helper 10",
        id(s.tcamSharingHelper()->subIntfDynDot1qEncap()),
        id(pass_.subIntfDynDot1qEncap)},
       {"chip status: merge 9", id(merge->zelkStatus()), id(s.zelkStatus())},
   });
   // The three in-LIF pieces share one common entity, the SEM ones another.
   EXPECT_NE(semCommon, inLifCommon);
   // The rows above compare each receiver with its own slot, so they would still match if one
   // entity filled both slots. The config the SEM codef reads must be a different object from the
   // output its selector is built on.
   EXPECT_NE(merged, id(s.tcamSharingConfigSemOut()));
}

TEST_F(TcamSharingStep, AMissingEntityLeavesOnlyTheInputsItFeedsNull) {
   // A row ties one path to its readers. The readers take the AgentSm as an argument because each
   // case below builds its own.
   struct Case {
      const char* path;
      // The inputs the entity at `path` feeds, read from what the step built.
      std::vector<std::function<bool(const AgentSm&)>> fed;
   };
   // Six paths feed one input each and the in-LIF status feeds three, which makes nine inputs.
   // With the status path left out, one reader must give false and eight true; with the in-LIF
   // status left out, three false and six true.
   const Case cases[] = {
       {configPath, {[](const AgentSm& s) {
           return bool(s.tcamSharingMergeSm()->platformConfig());
        }}},
       {statusPath, {[](const AgentSm& s) {
           return bool(s.tcamSharingMergeSm()->platformStatus());
        }}},
       {mirlConfigPath,
        {[](const AgentSm& s) { return bool(s.tcamSharingMergeSm()->mirlConfig()); }}},
       {mirlStatusPath,
        {[](const AgentSm& s) { return bool(s.tcamSharingMergeSm()->mirlStatus()); }}},
       {pavisConfigPath,
        {[](const AgentSm& s) { return bool(s.tcamSharingMergeSm()->pavisConfig()); }}},
       {pavisStatusPath,
        {[](const AgentSm& s) { return bool(s.tcamSharingMergeSm()->pavisStatus()); }}},
       {inLifStatusPath,
        {[](const AgentSm& s) {
            return bool(s.tcamSharingInLifSm()->tcamSharingInLifStatus());
         },
         [](const AgentSm& s) {
            return bool(s.tcamSharingTunnelInLifSm()->tcamSharingInLifStatus());
         },
         [](const AgentSm& s) { return bool(s.tcamSharingInLifCodef()->status()); }}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // A new entity manager for each case, since entities published for an earlier case would
      // still be found in a shared one and hide the omission.
      AgentSmInputs inputs;
      auto sm = inputs.agentSmIs();
      publishAllBut(*inputs.em, c.path);
      Zt::CreationPass::doInitTcamSharing(*sm, pass_);
      for (const Case& other : cases) {
         for (const auto& fed : other.fed) {
            // Rows are told apart by their address in the array: the inputs of the row under test
            // must be null and those of the other rows must be set.
            EXPECT_EQ(fed(*sm), &other != &c) << "fed by " << other.path;
         }
      }
      // Every object of the group is built all the same.
      EXPECT_TRUE(sm->tcamSharingMergeSm() && sm->tcamSharingSemCodef() &&
                  sm->tcamSharingInLifCodef() && sm->tcamSharingHelper());
   }
}

TEST_F(TcamSharingStep, EachCodefWatchesTheLoopsClockAtBothClockInputs) {
   // This configuration is reached through a static call and outlives the test, so the clock
   // changed here has to be put back.
   auto* loop = Orv::ActivityFacility::activityManagerConfig();
   const auto before = loop->clock();
   const auto manual = Velto::make<Orv::ManualClock>();
   loop->clockIs(manual);
   publishAllBut(*inputs_.em, nullptr);
   run();
   // The old clock returns before the first ASSERT, which could leave the test early and pass the
   // manual clock on to later tests. It also shows that the codefs keep the clock they were built
   // with after the loop's clock changes.
   loop->clockIs(before);
   for (const auto& codef : {sm_->tcamSharingSemCodef(), sm_->tcamSharingInLifCodef()}) {
      ASSERT_TRUE(codef->clockReactor() && codef->updateClockReactor());
      EXPECT_EQ(codef->clockReactor()->notifier().ptr(), manual.ptr());
      EXPECT_EQ(codef->updateClockReactor()->notifier().ptr(), manual.ptr());
   }
}

TEST_F(TcamSharingStep, EachSelectorIsBuiltOnItsOutputsAndHeldOnlyByItsCodef) {
   publishAllBut(*inputs_.em, nullptr);
   run();
   auto& journal = Journal::instance();
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::TcamSharingSemSelector"), 1u);
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::TcamSharingInLifSelector"), 1u);

   const auto sem = sm_->tcamSharingSemCodef()->selector();
   const auto inLif = sm_->tcamSharingInLifCodef()->selector();
   // The codef hands out its selector as the base type. The cast gives null if the other kind was
   // wired in, which the ASSERT below catches before the outputs are read.
   const auto* semSelector = dynamic_cast<const Zt::TcamSharingSemSelector*>(sem.ptr());
   const auto* inLifSelector =
       dynamic_cast<const Zt::TcamSharingInLifSelector*>(inLif.ptr());
   ASSERT_TRUE(semSelector && inLifSelector);
   EXPECT_EQ(semSelector->tcamSharingConfigSemOut(), sm_->tcamSharingConfigSemOut());
   EXPECT_EQ(inLifSelector->tcamSharingConfigTagInLifOut(),
             sm_->tcamSharingConfigTagInLifOut());
   EXPECT_EQ(inLifSelector->tcamSharingConfigTunnelInLifOut(),
             sm_->tcamSharingConfigTunnelInLifOut());
   EXPECT_TRUE(sem->hasNotificationActive());
   EXPECT_TRUE(inLif->hasNotificationActive());
   // The codef's reference and the two taken here.
   EXPECT_EQ(sem->references(), 2u);
   // Two for each selector: one held by the codef and one by the local `sem` or `inLif`. The cast
   // results are raw pointers and add nothing, whereas a slot on the AgentSm would raise the count
   // to three.
   EXPECT_EQ(inLif->references(), 2u);
   // Nor does the status the tunnel state machines share live in a slot.
   EXPECT_EQ(pass_.tunnelToPolicyStatus->references(), 2u);
}

TEST_F(TcamSharingStep, ANamedEntityReplacedLeavesItsReceiversTheOldOne) {
   publishAllBut(*inputs_.em, nullptr);
   run();
   const auto merged = sm_->tcamSharingConfigMerged();
   // Asking again with the name already held returns the same entity; a different name yields a
   // new one.
   EXPECT_EQ(sm_->tcamSharingConfigMergedIs("TcamSharingConfigMerged"), merged);
   const auto other = sm_->tcamSharingConfigMergedIs("other");
   ASSERT_NE(other, merged);
   // Receivers keep the pointer they were built with, so changing the slot alone does not rewire
   // them.
   EXPECT_EQ(sm_->tcamSharingSemCodef()->config(), merged);
   EXPECT_EQ(sm_->tcamSharingMergeSm()->tcamSharingConfigMerged(), merged);
}

// What the held codef was built from, so that a case can change one input.
Zt::TcamSharingCodefInputs codefInputs(AgentSm& sm, const Velto::Ptr<Orv::Clock>& clock) {
   // Designated initialisers must follow the order in which the fields are declared. The table,
   // the helper and the selector are made anew on every call, so two calls never give equal
   // inputs; a test that wants a match has to reuse or copy one result.
   return {.clock = clock,
           .config = sm.tcamSharingConfigMergedIs("TcamSharingConfigMerged"),
           .updateClock = clock,
           .intfVlanIdTable = Velto::make<IntfVlanId::Table>("intfVlanIdTbl"),
           .common = sm.tcamSharingSemCommonIs("TcamSharingSemCommon"),
           .subIntfDot1qEncapChange =
               sm.subIntfDot1qEncapChangeIs("subIntfDot1qEncapChange"),
           .zelkStatus = sm.zelkStatus(),
           .tcamSharingHelper =
               Velto::make<Zt::TcamSharingHelper>(Zt::TcamSharingHelperInputs{}),
           .selector = Velto::make<Zt::TcamSharingSemSelector>(
               Zt::TcamSharingSemSelectorInputs{.tcamSharingConfigSemOut = nullptr}),
           .status = sm.tcamSharingStatusMergedIs("TcamSharingStatusMerged")};
}

TEST(TcamSharingRules, CodefsKeepOrRebuildByTheirIdentityInputs) {
   using Inputs = Zt::TcamSharingCodefInputs;
   // `change` alters a copy of the inputs the held codef was built from, and `kept` says whether
   // the slot must then return that same codef.
   struct Rule {
      const char* what;
      std::function<void(Inputs&)> change;
      bool kept;
   };
   // One clock shared by every rule and by both clock inputs, so a rule that replaces one of them
   // leaves the other matching.
   const auto clockObject = Velto::make<Orv::ManualClock>();
   const Rule rules[] = {
       {"every input the same, the selector object included", [](Inputs&) {}, true},
       {"the same selector given as its base",
        [](Inputs& in) {
           // A second pointer made from the raw address still refers to the same object, and that
           // object is what counts for the match.
           in.selector = Velto::Ptr<Zt::TcamSharingSelector>(in.selector.ptr());
        },
        true},
       {"a new selector object, every other input equal",
        [](Inputs& in) {
           // Built from the same null output as the held selector, yet it forces a rebuild:
           // selectors are matched by object, not by content.
           in.selector = Velto::make<Zt::TcamSharingSemSelector>(
               Zt::TcamSharingSemSelectorInputs{.tcamSharingConfigSemOut = nullptr});
        },
        false},
       {"another clock object at the first clock input",
        [](Inputs& in) { in.clock = Velto::make<Orv::ManualClock>(); }, false},
       {"another clock object at the second clock input",
        [](Inputs& in) { in.updateClock = Velto::make<Orv::ManualClock>(); }, false},
       {"no clock where the held codef watches one",
        [](Inputs& in) { in.clock = nullptr; }, false},
       {"another common entity of the same type",
        [](Inputs& in) {
           // Type and name both equal those of the held entity, so only the object's identity can
           // tell them apart.
           in.common = Velto::make<Zt::TcamSharingSemCommon>("TcamSharingSemCommon");
        },
        false},
       {"another status, the last input",
        [](Inputs& in) {
           in.status = Velto::make<Zt::TcamSharingStatus>("TcamSharingStatusMerged");
        },
        false},
   };
   auto& journal = Journal::instance();
   for (const Rule& r : rules) {
      SCOPED_TRACE(r.what);
      AgentSmInputs in;
      auto sm = in.agentSmIs();
      const auto base = codefInputs(*sm, clockObject);
      // Puts a codef built from `base` into the slot, so the second call has a known codef to
      // compare with.
      const auto held = sm->tcamSharingSemCodefIs(base);
      // The journal is not cleared between rules, so the check works on the difference: a kept
      // codef adds 0 to this count, a rebuilt one adds 1.
      const auto made = journal.creations("Hardware::ZelkTunnel::TcamSharingCodef");
      auto changed = base;
      r.change(changed);
      const auto after = sm->tcamSharingSemCodefIs(changed);
      EXPECT_EQ(after == held, r.kept);
      EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::TcamSharingCodef"),
                made + (r.kept ? 0u : 1u));
      // `held` keeps a replaced codef alive, so its state can still be read after the slot has
      // moved on.
      EXPECT_TRUE(held->hasNotificationActive()) << "a replaced codef stays switched on";
   }
}

TEST(TcamSharingRules, ACodefWithoutClocksMatchesOnlyNullClocks) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   // Null goes to both clock inputs. The codef then has no reactor for either, and the same null
   // inputs must still match it on the next call.
   auto inputs = codefInputs(*sm, nullptr);
   const auto held = sm->tcamSharingInLifCodefIs(inputs);
   EXPECT_FALSE(held->clockReactor());
   EXPECT_FALSE(held->updateClockReactor());
   EXPECT_EQ(sm->tcamSharingInLifCodefIs(inputs), held);
   // The first clock stays null and only the second is set, so this one difference has to cause
   // the rebuild.
   inputs.updateClock = Velto::make<Orv::ManualClock>();
   EXPECT_NE(sm->tcamSharingInLifCodefIs(inputs), held);
   // Each codef slot compares with its own codef only.
   EXPECT_NE(sm->tcamSharingSemCodefIs(inputs), sm->tcamSharingInLifCodef());
}

TEST(TcamSharingRules, TheHelperComparesAllTenInputs) {
   AgentSmInputs in;
   auto sm = in.agentSmIs();
   // The fields not named here keep their defaults in both `base` and its copy, so they cannot
   // cause the mismatch below.
   const Zt::TcamSharingHelperInputs base{
       .scsd = sm->scsd(),
       .zelkStatus = sm->zelkStatus(),
       .subIntfDynDot1qEncap = Velto::make<Interface::SubIntfDynDot1qEncap>("dyn")};
   const auto held = sm->tcamSharingHelperIs(base);
   EXPECT_EQ(sm->tcamSharingHelperIs(base), held);
   auto last = base;
   // The new entity is also named "dyn", so a comparison by name would wrongly keep the old
   // helper.
   last.subIntfDynDot1qEncap = Velto::make<Interface::SubIntfDynDot1qEncap>("dyn");
   const auto made = sm->tcamSharingHelperIs(last);
   EXPECT_NE(made, held);
   EXPECT_TRUE(made->hasNotificationActive());
   // Once the slot has let go, `held` is the last owner; a count of 2 would mean that something
   // still holds the replaced helper.
   EXPECT_EQ(held->references(), 1u) << "only the reference taken here";
}

} // namespace
