// The agent's creators filled by name build what its start built: called
// again with what the start's step gives beyond the names, each keeps the
// object it holds, so every input came out as the start had it; an input
// given at the call, a null too, still wins over AgentSm's accessor.
#include "Siblings/Startup.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/AgentSm.byname.h"
#include "generated/HwTableAccess.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::AgentSm;
namespace ByName = Hardware::ZelkTunnel::ByName;

TEST(CreationByName, FilledCallsKeepWhatTheStartBuilt) {
   const AgentSmInputs in;
   const auto sm = in.agentSmIs();
   ASSERT_TRUE(sm->initialized());
   const auto vlanTrans = sm->vlanTrans();
   // A common base pointer lets one table hold creators that return different types, and comparing
   // two of them compares object identity.
   ASSERT_TRUE(vlanTrans);
   using Held = Velto::Ptr<const Orv::PtrInterface>;
   struct Case {
      const char* slot;
      std::function<Held()> held;
      std::function<Held()> filled;
   };
   const Case cases[] = {
       {"hwTableAccess", [&] { return Held(sm->hwTableAccess()); },
        [&] {
           // Fields left out of the braces are filled from the AgentSm accessor of the same name.
           // copStatus has to be given because its value comes from an accessor with another name,
           // bcmaccelCopStatus.
           return Held(ByName::hwTableAccessIs(*sm, {.name = sm->hwTableAccess()->name(),
                                                     .copStatus = sm->bcmaccelCopStatus(),
                                                     .accessHardware = false}));
        }},
       {"evecShadow", [&] { return Held(sm->evecShadow()); },
        [&] { return Held(ByName::evecShadowIs(*sm, {.name = "arad-evec"})); }},
       {"lemShadow", [&] { return Held(sm->lemShadow()); },
        [&] {
           // The null route6Status is a given input and not a gap, so it is passed on as null.
           return Held(ByName::lemShadowIs(
               *sm, {.name = "lem-table",
                     .capabilitiesStatus = sm->mdbCapabilitiesMockStatus(),
                     .auditName = "ZelkTunnel-LemTableAuditBuffer",
                     .routeStatus = sm->routingHwRouteStatus(),
                     .route6Status = nullptr,
                     .readOnly = false}));
        }},
       {"semShadowAudit", [&] { return Held(sm->semShadowAudit()); },
        [&] {
           // The ring configuration is held as vxlanCmdRingConfig, so filling by the name
           // cmdRingConfig would not find it.
           return Held(ByName::semShadowAuditIs(
               *sm, {.cmdRingConfig = sm->vxlanCmdRingConfig()}));
        }},
       {"copTcamDbStatusSm", [&] { return Held(sm->copTcamDbStatusSm()); },
        [&] { return Held(ByName::copTcamDbStatusSmIs(*sm)); }},
       // Filled from the container first: its ring is the VLAN-translation one.
       {"vlanTrans glemSm", [&] { return Held(vlanTrans->glemSm()); },
        [&] { return Held(ByName::glemSmIs(*vlanTrans, *sm)); }},
       {"vlanTrans lifHwWriterSm", [&] { return Held(vlanTrans->lifHwWriterSm()); },
        [&] { return Held(ByName::lifHwWriterSmIs(*vlanTrans, *sm)); }},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.slot);
      // Read before the creator runs, since a creator whose inputs differ puts a new object in the
      // slot and a later read would compare that object with itself.
      const auto before = c.held();
      // Without this check an empty slot and a creator giving null would count as a match.
      ASSERT_TRUE(before);
      EXPECT_EQ(c.filled(), before);
   }
}

TEST(CreationByName, GivenInputsAndNullsWinOverTheAccessorOfTheirName) {
   const AgentSmInputs in;
   const auto sm = in.agentSmIs();
   // The accessor must hold something, or the null checked below could have come from it instead
   // of from the call.
   ASSERT_TRUE(sm->tapAggFapmask());
   const auto evec = sm->evecShadow();
   // Shows the starting point: the object built at the start carries the accessor's value.
   ASSERT_EQ(evec->tapAggFapmask(), sm->tapAggFapmask());

   // Leaving a field out and giving it null are different requests: zelkStatus is left out and
   // gets filled, while tapAggFapmask stays null.
   const auto withNull =
       ByName::evecShadowIs(*sm, {.name = "arad-evec", .tapAggFapmask = nullptr});
   // One changed input is enough for the creator to build a new object instead of keeping the held
   // one.
   EXPECT_NE(withNull, evec);
   EXPECT_FALSE(withNull->tapAggFapmask());
   EXPECT_EQ(withNull->zelkStatus(), sm->zelkStatus());

   const auto other = Velto::make<Hardware::Zelk::Status>("other");
   const auto withOther =
       ByName::evecShadowIs(*sm, {.name = "arad-evec", .zelkStatus = other});
   EXPECT_EQ(withOther->zelkStatus(), other);
   // The input left out is filled from AgentSm again, not carried over from the object made just
   // before, where it was null.
   EXPECT_EQ(withOther->tapAggFapmask(), sm->tapAggFapmask());
}

// The orientation status the LIF profile state machines get is the state
// database's, which the pass gives: AgentSm's slot of that name is another
// entity and never fills it.
TEST(CreationByName, TheOrientationStatusIsOnlyWhatTheCallGives) {
   const AgentSmInputs in;
   const auto sm = in.agentSmIs();
   // Fills AgentSm's own slot first, so that a null in the state machines shows the slot was
   // passed over and not merely empty.
   sm->lifProfileOrientationStatusIs("lifProfileOrientationStatus");
   // Stands for the entity that the pass would give; being a separate object, it cannot be
   // mistaken for the one in AgentSm's slot.
   const auto mounted =
       Velto::make<Hardware::ZelkTunnel::LifProfileOrientationStatus>("status");
   struct Case {
      const char* slot;
      // Both calls return the status found in the made state machine, not the machine itself, so
      // the two creators can share one check.
      std::function<Velto::Ptr<const Orv::PtrInterface>(AgentSm&)> unfilled;
      std::function<Velto::Ptr<const Orv::PtrInterface>(AgentSm&)> given;
   };
   const Case cases[] = {
       {"lifProfileOrientationAllocSm",
        [](AgentSm& s) {
           return ByName::lifProfileOrientationAllocSmIs(s)
               ->lifProfileOrientationStatus();
        },
        [&](AgentSm& s) {
           return ByName::lifProfileOrientationAllocSmIs(
                      s, {.lifProfileOrientationStatus = mounted})
               ->lifProfileOrientationStatus();
        }},
       {"intfLifProfileMgrSm",
        [](AgentSm& s) {
           return ByName::intfLifProfileMgrSmIs(s)->lifProfileOrientationStatus();
        },
        [&](AgentSm& s) {
           return ByName::intfLifProfileMgrSmIs(s,
                                                {.lifProfileOrientationStatus = mounted})
               ->lifProfileOrientationStatus();
        }},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.slot);
      // The call without the status comes first; the one after it then has to replace a machine
      // that holds null, as its input has changed.
      EXPECT_FALSE(c.unfilled(*sm));
      EXPECT_EQ(c.given(*sm), mounted);
   }
}

} // namespace
