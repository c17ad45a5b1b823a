// The slots of the creation pass's first stages whose keeping or replacing
// departs from "keep when every input is identical", one row per rule.
#include "Orv/Clock.h"
#include "Qok/TaskScheduler.h"
#include "Qok/TimerWheel.h"
#include "Siblings/Mdb.h"
#include "Siblings/ProbeTables.h"
#include "Siblings/Startup.h"
#include "Siblings/TcamProfile.h"
#include "fixtures/AgentSmInputs.h"
#include "generated/Evpn.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/Tunnel.gen.h"

#include "Siblings/Journal.h"
#include "generated/Chip.gen.h"
#include "generated/Encap.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/InLifFeature.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/Svi.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/Timestamp.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace {

using AgentSmFixture::AgentSmInputs;
using Hardware::ZelkTunnel::AgentSm;
namespace Zt = Hardware::ZelkTunnel;

// Builds control values that differ from one another only in the name, the other four fields being
// fixed, so that the checks below can tell which of several writes last reached a machine.
Qox::SmControl controlNamed(const char* name) {
   return Qox::SmControl{
       .object = nullptr, .value = 9, .name = name, .byte0 = 4, .byte1 = 1};
}

// The config and status of the machine the pass built are handed back unchanged, so the first call
// differs in the control value alone: the machine is kept and takes the new value. The second call
// brings another config object, which is identity, and so builds a new machine.
void sysDefaultVtSmControlOutsideIdentity(AgentSm& sm) {
   // The local pointer keeps the machine alive after its slot lets go of it. Its control can then
   // still be read, and a new machine cannot land on the same address, which would spoil the
   // inequality check. The other rules hold on to their machines for the same reason.
   const auto held = sm.sysDefaultVtSm();
   const auto config = held->evecAppConfig();
   const auto status = held->tagPopPushStatus();
   const auto kept = sm.sysDefaultVtSmIs(config, status, controlNamed("control only"));
   EXPECT_EQ(kept, held);
   EXPECT_EQ(held->control(), controlNamed("control only"));
   // The status stays the same, so the new config alone causes the replacement.
   const auto made = sm.sysDefaultVtSmIs(Velto::make<Zt::EvecAppConfig>("other"), status,
                                         controlNamed("identity"));
   EXPECT_NE(made, held);
   // A setter that compared before writing would leave "control only" in the outgoing machine.
   // Finding "identity" there shows that the control is written first and the inputs are compared
   // afterwards.
   EXPECT_EQ(held->control(), controlNamed("identity")) << "the old one first";
   EXPECT_EQ(made->control(), controlNamed("identity"));
}

// The same split as for sysDefaultVtSm, on a slot whose inputs come in a struct: the VTEP type
// status decides between keeping and replacing, and the control is only passed on to the machine
// that is held.
void vxlanVtepTypeSmControlOutsideIdentity(AgentSm& sm) {
   const Zt::VxlanVtepTypeSmInputs in{.vtepTypeStatus = sm.vtepTypeStatusIs(),
                                      .control = controlNamed("first")};
   const auto held = sm.vxlanVtepTypeSmIs(in);
   auto refreshed = in;
   refreshed.control = controlNamed("refreshed");
   EXPECT_EQ(sm.vxlanVtepTypeSmIs(refreshed), held);
   EXPECT_EQ(held->control(), controlNamed("refreshed"));
   // The held machine already carries the "refreshed" control at this point, so the status object
   // is the only difference left to cause the replacement.
   refreshed.vtepTypeStatus = Velto::make<Zt::VtepTypeStatus>("other");
   EXPECT_NE(sm.vxlanVtepTypeSmIs(refreshed), held);
}

// The name by its text, the prefix length by value, the multicast decap
// table by what the held tunnel holds.
void vxlanTunnelIdentity(AgentSm& sm) {
   // This table stays in the baseline inputs for the whole rule. The decap table row below makes a
   // second one with the same name, so that only the object differs.
   const auto table = Velto::make<MrouteLib::MrouteVxlanDecapTable>("decap");
   const Zt::Vxlan::VxlanTunnelInputs in{
       .name = "vxlanTunnel", .encodedEntryPrefixLen = 24, .vxlanMcastDecapTable = table};
   const auto held = sm.vxlanTunnelIs(in);
   auto same = in;
   // The text is put together at run time, so the match cannot rest on both names coming from one
   // literal.
   same.name = Velto::String(std::string("vxlan") + "Tunnel");
   EXPECT_EQ(sm.vxlanTunnelIs(same), held) << "an equal name in another string";
   struct Change {
      const char* what;
      std::function<void(Zt::Vxlan::VxlanTunnelInputs&)> apply;
   };
   // Each row alters one field of a fresh copy of the baseline, so a replacement can be put down
   // to that field alone.
   for (const Change& c : {
            Change{"name", [](auto& i) { i.name = "other"; }},
            Change{"prefix length", [](auto& i) { i.encodedEntryPrefixLen = 25; }},
            Change{"decap table",
                   [](auto& i) {
                      i.vxlanMcastDecapTable =
                          Velto::make<MrouteLib::MrouteVxlanDecapTable>("decap");
                   }},
        }) {
      auto changed = in;
      c.apply(changed);
      // Puts a machine for the baseline back into the slot, whatever the row before left there.
      // The prefix length row, for example, leaves one built for 25, so the decap table row first
      // goes back to 24 before it makes its own change.
      const auto before = sm.vxlanTunnelIs(in);
      // A repeat of the baseline must give the same machine; otherwise the inequality on the next
      // line would prove nothing about the changed field.
      EXPECT_EQ(sm.vxlanTunnelIs(in), before) << c.what;
      EXPECT_NE(sm.vxlanTunnelIs(changed), before) << c.what;
   }
}

// Both inputs have the same type, so they could be mixed up unnoticed. The rule gives (a, b),
// repeats it, and then gives (b, a): the same two objects, but each in the other's place, must
// build another machine.
void dot1QTunnelVlanClassificationByPosition(AgentSm& sm) {
   const auto a = Velto::make<Zt::VlanTagRequired>("a");
   const auto b = Velto::make<Zt::VlanTagRequired>("b");
   const auto held = sm.dot1QTunnelVlanClassificationSmIs(
       {.vlanTagRequiredRead = a, .vlanTagRequired = b});
   EXPECT_EQ(sm.dot1QTunnelVlanClassificationSmIs(
                 {.vlanTagRequiredRead = a, .vlanTagRequired = b}),
             held);
   // A setter that only asked whether both objects were already known to the held machine would
   // keep it here.
   EXPECT_NE(sm.dot1QTunnelVlanClassificationSmIs(
                 {.vlanTagRequiredRead = b, .vlanTagRequired = a}),
             held);
}

// Two slots hold machines of one type and are given identical inputs, so nothing in the inputs
// tells them apart. Each setter has to look at its own slot only.
void outAcDownloadSlotsEachTheirOwn(AgentSm& sm) {
   const Zt::OutAcHwDownloaderSmInputs in{.zelkStatus = sm.zelkStatus(),
                                          .cmdRingConfig = sm.vtCmdRingConfig()};
   const auto first = sm.eedbAcDownloadSmIs(in);
   const auto other = sm.eedbAcSviEgressDownloadSmIs(in);
   // Were the second setter to compare with the first slot, it would find equal inputs there and
   // return that machine.
   EXPECT_NE(other, first);
   // Asking both again after both are filled shows that neither setter overwrote or emptied the
   // slot of the other.
   EXPECT_EQ(sm.eedbAcDownloadSmIs(in), first);
   EXPECT_EQ(sm.eedbAcSviEgressDownloadSmIs(in), other);
}

// The pass makes both port data itself: a second pass replaces them, and
// the replaced ones stay switched on where they are still held.
void fapPortDataAlwaysReplaced(AgentSm& sm) {
   // Both are taken before the second run, as the slots give only the new objects afterwards.
   const auto fap = sm.fapPortData();
   const auto changed = sm.changedFapPortData();
   // The agent has already been through the pass once, so this runs it over slots that are all in
   // the state the first run left.
   sm.doInitSms();
   EXPECT_NE(sm.fapPortData(), fap);
   EXPECT_NE(sm.changedFapPortData(), changed);
   EXPECT_TRUE(fap->hasNotificationActive());
   // The replacement has to reach the machines that use port data. If the one inside the VLAN
   // translation still held the old object, it and the agent would work on different port data.
   EXPECT_EQ(sm.vlanTrans()->glemSm()->fapPortData(), sm.fapPortData());
}

// The clock counts as identity like the chip status and the port map: the same clock keeps the
// machine, and a second clock of the same kind, with everything else equal, builds a new one.
void delayPortMapHandlerClockByIdentity(AgentSm& sm) {
   const Zt::ZelkTunnelDelayPortMapHandlerSmInputs in{
       .zelkStatus = sm.zelkStatus(),
       .localPortMapStatus = sm.localPortMapStatus(),
       .clock = Velto::make<Orv::ManualClock>()};
   const auto held = sm.delayPortMapHandlerSmIs(in);
   EXPECT_EQ(sm.delayPortMapHandlerSmIs(in), held);
   auto otherClock = in;
   // Both manual clocks are freshly made and untouched, so only the object itself distinguishes
   // them.
   otherClock.clock = Velto::make<Orv::ManualClock>();
   EXPECT_NE(sm.delayPortMapHandlerSmIs(otherClock), held);
}

// Only eight of the inputs are set and the rest keep their defaults on both sides. The repeat
// shows that the defaults match each other; the change of the last input shows that the comparison
// runs to the end of the list.
void defaultPortLifSmAllNineteenInputs(AgentSm& sm) {
   // Makes a new configuration object on each call, also when the name is one used before; the
   // last step of this rule depends on that.
   const auto config = [](const char* n) {
      return Velto::make<Hardware::Zelk::DefaultPortLifConfig>(n);
   };
   const Zt::DefaultPortLifSmInputs in{.zelkStatus = sm.zelkStatus(),
                                       .cmdRingConfig = sm.vtCmdRingConfig(),
                                       .lifAppConfigDir = sm.lifAppConfigDir(),
                                       .lifAppStatusDir = sm.lifAppStatusDir(),
                                       .intfStatsTable = sm.intfStatsTableIs(),
                                       .routedPortDefaultLifConfig = config("routed"),
                                       .unmatchedSubIntfDefaultLifConfig =
                                           config("unmatched"),
                                       .defaultPortLifConfig = config("default")};
   const auto held = sm.defaultPortLifSmIs(in);
   auto& journal = Siblings::Journal::instance();
   // The journal is one instance for the whole process and also holds what the pass and earlier
   // rules made. The count is therefore taken just before the repeated call and compared after it,
   // not with a fixed number.
   const auto made = journal.creations("Hardware::ZelkTunnel::DefaultPortLifSm");
   EXPECT_EQ(sm.defaultPortLifSmIs(in), held);
   // The pointer check alone would miss a creator that ran and whose result was then thrown away;
   // the unchanged count rules that out.
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::DefaultPortLifSm"), made)
       << "the static creator ran for identical inputs";
   auto last = in;
   // The name "default" is the one the baseline object has, so a comparison by name would wrongly
   // keep the machine.
   last.defaultPortLifConfig = config("default");
   EXPECT_NE(sm.defaultPortLifSmIs(last), held) << "the 19th input";
}

// Both merge slots: the control value reaches the held merge before the four
// entities decide, so one about to be replaced carries it too.
void greIsemMergeControlOutsideIdentity(AgentSm& sm) {
   using Create = std::function<Velto::Ptr<Zt::GreIsemMergeSm>(
       AgentSm&, const Zt::GreIsemMergeSmInputs&)>;
   // Wraps each setter in one common signature, so that the same checks run on both merge slots:
   // two slots times four changes make eight rounds.
   struct Slot {
      const char* name;
      Create create;
   };
   struct Change {
      const char* what;
      std::function<void(Zt::GreIsemMergeSmInputs&)> apply;
   };
   for (const Slot& slot :
        {Slot{"greIsemAMergeSm",
              [](AgentSm&s, const auto&i) { return s.greIsemAMergeSmIs(i); }},
         Slot{"greIsemBMergeSm",
              [](AgentSm&s, const auto&i) { return s.greIsemBMergeSmIs(i); }}}) {
      // One row for each of the four entities that decide. Each changes a single entity, so an
      // entity left out of the comparison fails under its own label.
      for (const Change& c : {
               Change{"merge config",
                      [](auto& i) {
                         i.greIsemMergeConfig = Velto::make<Zt::GreIsemMergeConfig>("o");
                      }},
               Change{"table config",
                      [](auto& i) {
                         i.semTableConfig = Velto::make<Zt::SemTableConfig>("o");
                      }},
               Change{"table status",
                      [](auto& i) {
                         i.semTableStatus = Velto::make<Zt::SemTableStatus>("o");
                      }},
               Change{"merge status",
                      [](auto& i) {
                         i.greIsemMergeStatus = Velto::make<Zt::GreIsemMergeStatus>("o");
                      }},
           }) {
         SCOPED_TRACE(std::string(slot.name) + ", " + c.what);
         // Every round makes four new entities, so the first call cannot match the machine that
         // the round before left in the slot.
         const Zt::GreIsemMergeSmInputs in{
             .greIsemMergeConfig = Velto::make<Zt::GreIsemMergeConfig>("config"),
             .semTableConfig = Velto::make<Zt::SemTableConfig>("table"),
             .semTableStatus = Velto::make<Zt::SemTableStatus>("status"),
             .greIsemMergeStatus = Velto::make<Zt::GreIsemMergeStatus>("merged"),
             .control = controlNamed("first")};
         const auto held = slot.create(sm, in);
         auto refreshed = in;
         refreshed.control = controlNamed("refreshed");
         // The entities are the same and only the control differs, so the machine stays and is
         // given the new value.
         EXPECT_EQ(slot.create(sm, refreshed), held);
         EXPECT_EQ(held->control(), controlNamed("refreshed"));
         // Starts from the refreshed inputs and adds one new entity and a third control value. As
         // "first", "refreshed" and "with the change" all differ, the value read from the old
         // machine tells which call wrote it last.
         auto changed = refreshed;
         c.apply(changed);
         changed.control = controlNamed("with the change");
         const auto made = slot.create(sm, changed);
         EXPECT_NE(made, held);
         // The old machine would still say "refreshed" here if the setter looked at the entities
         // before passing the control on.
         EXPECT_EQ(held->control(), controlNamed("with the change"))
             << "the old one first";
         EXPECT_EQ(made->control(), controlNamed("with the change"));
      }
   }
}

// The prefix length by its number, the pointers by identity, the last of
// the 27 as well as the first.
void greTunnelTerminationPrefixLengthByValue(AgentSm& sm) {
   // Seven of the 27 inputs are set. The tunnel interface status, the first one, is left null, so
   // its row below goes from null to an object, while the row for the last input goes from one
   // object to another of the same name.
   const Zt::GreTunnelTerminationSmInputs in{
       .zelkStatus = sm.zelkStatus(),
       .semTableMapper = sm.semTableMapper(),
       .cmdRingConfig = sm.greCmdRingConfig(),
       .cmdRingStatus = sm.greCmdRingStatus(),
       .encodedEntryPrefixLen = 24,
       .tunnelHwStatus = sm.tunnelHwStatusIs("tunnelHwStatus"),
       .responseReservedVlanId = Velto::make<OskaExt::ResponseReservedVlanId>("status")};
   const auto held = sm.greTunnelTerminationSmIs(in);
   auto& journal = Siblings::Journal::instance();
   const auto made = journal.creations("Hardware::ZelkTunnel::GreTunnelTerminationSm");
   EXPECT_EQ(sm.greTunnelTerminationSmIs(in), held);
   // Counted from after the first call, which may have made a machine itself; only the repeat has
   // to leave the number unchanged.
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::GreTunnelTerminationSm"), made)
       << "the static creator ran for identical inputs";
   struct Case {
      const char* what;
      std::function<void(Zt::GreTunnelTerminationSmInputs&)> apply;
      bool replaced;
   };
   // The flag in each row says whether the change must replace the machine. Rows that keep it
   // stand beside rows that replace it, so neither a setter that always rebuilds nor one that
   // never does can pass.
   for (const Case& c : {
            // A copy of the inputs with nothing changed: it shows that passing another struct is
            // no reason to rebuild, only different contents are.
            Case{"the same inputs", [](auto&) {}, false},
            Case{"the same prefix length from another number",
                 [](auto& i) { i.encodedEntryPrefixLen = 20u + 4u; }, false},
            Case{"another prefix length", [](auto& i) { i.encodedEntryPrefixLen = 25; },
                 true},
            Case{"another tunnel interface status (1st)",
                 [](auto& i) {
                    i.tunnelIntfStatusDir =
                        Velto::make<Interface::TunnelIntfStatusDir>("intf");
                 },
                 true},
            Case{"another reserved-VLAN answer (27th)",
                 [](auto& i) {
                    i.responseReservedVlanId =
                        Velto::make<OskaExt::ResponseReservedVlanId>("status");
                 },
                 true},
        }) {
      auto changed = in;
      c.apply(changed);
      // Goes back to length 24 and the baseline objects. After the row with length 25 this builds
      // a new machine; after a row that changed nothing it returns the one already held.
      const auto before = sm.greTunnelTerminationSmIs(in);
      // The changed call runs against the machine just returned for the baseline, so the pointers
      // differ exactly when the setter replaced it.
      EXPECT_EQ(sm.greTunnelTerminationSmIs(changed) != before, c.replaced) << c.what;
   }
}

// The decap group the pass built compares the prefix length by value and
// every other input by identity; a machine it replaces stays alive while
// someone else holds it.
void decapGroupPrefixLengthByValue(AgentSm& sm) {
   // This rule works on the machine the pass itself built. Without one there is nothing to read
   // the inputs from, so the rule ends here with a failure.
   const auto held = sm.decapGroup();
   ASSERT_TRUE(held);
   // The 27 inputs are read back from the held machine, one accessor for each place. An input
   // added to the machine has to be added here too, or the first comparison below may no longer
   // match.
   Zt::AradDecapGroupSmInputs in{
       .dgConfig = held->dgConfig(),
       .decapHwStatus = held->decapHwStatus(),
       .ipStatus = held->ipStatus(),
       .ip6Status = held->ip6Status(),
       .zelkStatus = held->zelkStatus(),
       .routeStatus = held->routeStatus(),
       .route6Status = held->route6Status(),
       .mplsConfig = held->mplsConfig(),
       .ip6TunnelDipConfigDir = held->ip6TunnelDipConfigDir(),
       .ip6TunnelDipStatusDir = held->ip6TunnelDipStatusDir(),
       .ipTunnelDipConfig = held->ipTunnelDipConfig(),
       .ipTunnelDipStatus = held->ipTunnelDipStatus(),
       .semTableMapper = held->semTableMapper(),
       .aradTcamHwStatus = held->aradTcamHwStatus(),
       .decapGroupCmdRingConfig = held->decapGroupCmdRingConfig(),
       .decapGroupCmdRingStatus = held->decapGroupCmdRingStatus(),
       .tcamRequestDir = held->tcamRequestDir(),
       .grantStatus = held->grantStatus(),
       .tunnelTerminationTcamShadow = held->tunnelTerminationTcamShadow(),
       .tunnelTerminationTcamActionShadow = held->tunnelTerminationTcamActionShadow(),
       .encodedEntryPrefixLen = held->encodedEntryPrefixLen(),
       .tunnelHwStatus = held->tunnelHwStatus(),
       .lifAppConfigDir = held->lifAppConfigDir(),
       .lifAppStatusDir = held->lifAppStatusDir(),
       .counterHwKeyMapTable = held->counterHwKeyMapTable(),
       .fapRevProperties = held->fapRevProperties(),
       .platformDgStatus = held->platformDgStatus()};
   // All rows below build on this match: if the inputs read back did not reproduce the held
   // machine, a replacement could come from a wrong baseline and not from the change in the row.
   EXPECT_EQ(sm.decapGroupIs(in), held) << "the inputs the pass gave";
   struct Case {
      const char* what;
      std::function<void(Zt::AradDecapGroupSmInputs&)> apply;
      bool replaced;
   };
   // The length is whatever the pass chose, so the rows are written relative to it. With 24, say,
   // the first row computes 31 - 7 = 24 and keeps the machine, while the second gives 25 and
   // replaces it. The unsigned arithmetic returns to the same number even if the addition wraps.
   const std::uint32_t length = in.encodedEntryPrefixLen;
   for (const Case& c : {
            Case{"the same prefix length from another expression",
                 [length](auto& i) { i.encodedEntryPrefixLen = (length + 7u) - 7u; },
                 false},
            Case{"another prefix length",
                 [length](auto& i) { i.encodedEntryPrefixLen = length + 1u; }, true},
            Case{"another configuration (1st)",
                 [](auto& i) { i.dgConfig = Velto::make<Tunnel::Decap::Config>("dg"); },
                 true},
            Case{"the consistent chip copy instead of the raw one (5th)",
                 [&sm](auto& i) { i.zelkStatus = sm.zelkStatus(); }, true},
            Case{"another counter key map (25th)",
                 [](auto& i) {
                    // The baseline takes its counter key map from the machine the pass built, so a
                    // newly made one is a different object whatever its name.
                    i.counterHwKeyMapTable =
                        Velto::make<Hardware::Zelk::DecapGroupCounterHwKeyMapTable>(
                            "map");
                 },
                 true},
            Case{"another platform status (27th)",
                 [](auto& i) {
                    // The name is the one that platformDgStatusIs accepts as the status already
                    // held, as the next rule shows. The decap group nevertheless has to replace
                    // its machine, because it compares the object and not its name.
                    i.platformDgStatus =
                        Velto::make<Zt::PlatformIp6DgStatus>("AradDecapGroupSm");
                 },
                 true},
        }) {
      auto changed = in;
      c.apply(changed);
      // Returns the slot to the pass's inputs before each change, so the rows do not depend on
      // their order.
      const auto before = sm.decapGroupIs(in);
      EXPECT_EQ(sm.decapGroupIs(changed) != before, c.replaced) << c.what;
      if (c.replaced) {
         // Only rows that replace have an outgoing machine to look at. The setter takes it out of
         // the slot without switching it off, and the local pointer keeps it in existence for this
         // check.
         EXPECT_TRUE(before->hasNotificationActive()) << c.what << ": still held here";
      }
   }
}

// Another name replaces the platform status; the decap group built before
// keeps the old one.
void platformDgStatusReplacedByNameDecapGroupKeepsTheOld(AgentSm& sm) {
   // Taken from the slot the pass filled; the same object was given to the decap group as its last
   // input.
   const auto status = sm.platformDgStatus();
   ASSERT_TRUE(status);
   EXPECT_EQ(sm.platformDgStatusIs("AradDecapGroupSm"), status);
   // The name is the only argument, so it alone decides: the same name returned the held status a
   // line above, another name makes a new one.
   const auto other = sm.platformDgStatusIs("other");
   EXPECT_NE(other, status);
   // Changing this slot does not reach into machines already built. The decap group takes up a new
   // status only when decapGroupIs is called with it, which then replaces the machine.
   EXPECT_EQ(sm.decapGroup()->platformDgStatus(), status);
}

// All nine inputs are identity; an absent secure-tunnel status is a null
// like any other.
void ipsecTunnelTerminationAllNineInputs(AgentSm& sm) {
   // The secure-tunnel status is left out on purpose and so is null. That gives the rule its three
   // steps: null against null keeps, an object against null replaces, and the same object against
   // itself keeps again.
   const Zt::IpsecTunnelTerminationSmInputs in{.zelkStatus = sm.zelkStatus(),
                                               .semTableMapper = sm.semTableMapper(),
                                               .cmdRingConfig = sm.ipsecCmdRingConfig(),
                                               .cmdRingStatus = sm.ipsecCmdRingStatus(),
                                               .lifAppConfigDir = sm.lifAppConfigDir(),
                                               .lifAppStatusDir = sm.lifAppStatusDir()};
   const auto held = sm.ipsecTunnelTerminationSmIs(in);
   ASSERT_TRUE(held);
   // Makes sure that the held machine really has no status, since the repeat below is meant to
   // compare two nulls.
   EXPECT_FALSE(held->secureTunnelStatusDir());
   EXPECT_EQ(sm.ipsecTunnelTerminationSmIs(in), held) << "null against null";
   auto withStatus = in;
   withStatus.secureTunnelStatusDir = Velto::make<Tunnelsec::SecureTunnelStatusDir>("s");
   const auto made = sm.ipsecTunnelTerminationSmIs(withStatus);
   EXPECT_NE(made, held) << "the ninth input";
   // The slot now holds the machine with a status, so this compares two non-null pointers to one
   // object.
   EXPECT_EQ(sm.ipsecTunnelTerminationSmIs(withStatus), made);
}

// Deleting the table only takes it out of the slot. It comes back to the caller, is still switched
// on, and stays with the statistics machine that was built on it.
void intfStatsTableDelSwitchesNothingOff(AgentSm& sm) {
   const auto table = sm.intfStatsTableIs();
   // The machine is built before the deletion, so that something besides this function still
   // depends on the table when the slot is emptied.
   const auto statsSm = sm.intfStatsSmIs({.intfStatsTable = table});
   const auto removed = sm.intfStatsTableDel();
   EXPECT_EQ(removed, table);
   EXPECT_FALSE(sm.intfStatsTable());
   EXPECT_TRUE(table->hasNotificationActive());
   // The deleter does not clear the pointer in machines that use the table, so a caller who wants
   // them to let go of it has to deal with them separately.
   EXPECT_EQ(statsSm->intfStatsTable(), table);
}

// Inputs 1 to 6 and 9 to 17 decide; the collection and the scheduler are
// handed to the held machine first, also to one that is then replaced.
void intfEncapSmCollectionAndSchedulerReachTheHeld(AgentSm& sm) {
   // Sets both kinds of input: the collection and the scheduler, which are merely handed on, and
   // the port data and the chip status, which are compared.
   const Zt::IntfEncapSmInputs in{
       .dynamicIntfEncap = Velto::make<IxoVlanMapping::IxoDynamicIntfEncapColl>("first"),
       .taskScheduler = Velto::make<Qok::TaskSchedulerRoot>(),
       .fapPortData = sm.fapPortData(),
       .zelkStatus = sm.zelkStatus()};
   const auto held = sm.intfEncapSmIs(in);
   auto& journal = Siblings::Journal::instance();
   const auto made = journal.creations("Hardware::ZelkTunnel::IntfEncapSm");
   // Both handed-on inputs change at once while all compared ones stay, so this call must return
   // the held machine without a creation.
   auto handed = in;
   handed.dynamicIntfEncap =
       Velto::make<IxoVlanMapping::IxoDynamicIntfEncapColl>("second");
   handed.taskScheduler = Velto::make<Qok::TaskSchedulerRoot>();
   EXPECT_EQ(sm.intfEncapSmIs(handed), held);
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::IntfEncapSm"), made);
   // Keeping the machine is not enough: if the new objects were ignored, it would go on working
   // with the old collection and the old scheduler.
   EXPECT_EQ(held->dynamicIntfEncap(), handed.dynamicIntfEncap);
   EXPECT_EQ(held->taskScheduler(), handed.taskScheduler);

   // Starts from what the held machine now has. Other port data force a replacement, and a third
   // collection makes it visible whether the outgoing machine was still updated before it was
   // replaced.
   auto rebuilt = handed;
   rebuilt.fapPortData = Velto::make<Hardware::Zelk::FapPortData>("other");
   rebuilt.dynamicIntfEncap =
       Velto::make<IxoVlanMapping::IxoDynamicIntfEncapColl>("third");
   const auto replacing = sm.intfEncapSmIs(rebuilt);
   EXPECT_NE(replacing, held) << "input 12";
   // With the comparison done first, the old machine would still hold the "second" collection
   // here.
   EXPECT_EQ(held->dynamicIntfEncap(), rebuilt.dynamicIntfEncap) << "the old one first";
   EXPECT_EQ(replacing->dynamicIntfEncap(), rebuilt.dynamicIntfEncap);
   EXPECT_TRUE(held->hasNotificationActive()) << "replaced, not switched off";
}

// All 21 by identity: a held wrapper stays, a null input against a null one
// too; another task scheduler alone builds a new one.
void vplsSmWrapperAllIdentity(AgentSm& sm) {
   // The pseudowire status is given as an explicit null and the inputs not named keep their
   // defaults, so the repeat below compares nulls as well as objects.
   const Zt::VplsSmWrapperInputs in{.em = sm.em(),
                                    .taskScheduler = sm.taskScheduler(),
                                    .mplsDecapConfig = sm.mplsDecapConfig(),
                                    .mplsDecapStatus = sm.mplsDecapStatus(),
                                    .decapLabelToPwIntfColl = sm.decapLabelToPwIntfColl(),
                                    .hwVplsPwStatus = nullptr};
   const auto held = sm.vplsSmWrapperIs(in);
   auto& journal = Siblings::Journal::instance();
   const auto made = journal.creations("Hardware::ZelkTunnel::VplsSmWrapper");
   EXPECT_EQ(sm.vplsSmWrapperIs(in), held);
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::VplsSmWrapper"), made);
   auto other = in;
   // In intfEncapSm a new scheduler is passed to the held machine; here the same change builds a
   // new wrapper. The two slots must not be made to share one rule.
   other.taskScheduler = Velto::make<Qok::TaskSchedulerRoot>();
   EXPECT_NE(sm.vplsSmWrapperIs(other), held);
   EXPECT_TRUE(held->hasNotificationActive());
   // The two calls with the first inputs, the one that may build and the one that keeps, have
   // started none of the wrapper's machines; starting them remains a separate step for the caller.
   EXPECT_EQ(held->initializeSmsCalls(), 0u) << "the creator starts nothing itself";
}

// Three of the twenty inputs are set and the others match as defaults. Changing only the last one
// shows that no input at the end of the list is skipped.
void tapAggVtSmAllTwentyInputs(AgentSm& sm) {
   const Zt::TapAggVtSmInputs in{.zelkStatus = sm.zelkStatus(),
                                 .tapAggFapmask = sm.tapAggFapmask(),
                                 .timestampKeyframeZelkStatus =
                                     sm.timestampKeyframeZelkStatus()};
   const auto held = sm.tapAggVtSmIs(in);
   auto& journal = Siblings::Journal::instance();
   const auto made = journal.creations("Hardware::ZelkTunnel::TapAggVtSm");
   EXPECT_EQ(sm.tapAggVtSmIs(in), held);
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::TapAggVtSm"), made);
   auto last = in;
   // A newly made status cannot be the object the agent holds, so the machine has to be replaced
   // whatever the two are called.
   last.timestampKeyframeZelkStatus =
       Velto::make<TimestampKeyframe::ZelkStatus>("status");
   EXPECT_NE(sm.tapAggVtSmIs(last), held) << "the 20th input";
}

// Without the pseudowire sub-interface multi-encapsulation toggle both tables
// are null, and null matches null.
void globalOutlifPublisherSmNullTablesKept(AgentSm& sm) {
   // Neither out-LIF table is named, so both are null in the inputs and in the machine that is
   // built from them.
   const Zt::GlobalOutlifPublisherSmInputs in{
       .subIntfOutLifConfig = sm.subIntfOutLifConfigIs(),
       .subIntfAndPhyIntfToOutKey = sm.subIntfAndPhyIntfToOutKeyIs(),
       .pwIntfEncapToMapperKey = sm.pwIntfEncapToMapperKeyIs()};
   const auto held = sm.globalOutlifPublisherSmIs(in);
   EXPECT_EQ(sm.globalOutlifPublisherSmIs(in), held);
   auto withTable = in;
   // One table now has an object where the held machine has null, which is a difference like any
   // other. The remaining inputs, the second table included, stay as they were.
   withTable.pwSubIntfLocalOutLifTable =
       Velto::make<Hardware::Zelk::SubIntfLocalOutLifTable>("pwSubIntfLocalOutLif");
   EXPECT_NE(sm.globalOutlifPublisherSmIs(withTable), held);
}

// The map's slot goes by name, the manager only holds the map it was given. Replacing the map
// therefore leaves two maps in use: the new one in the slot and the old one in the manager.
void intfLifProfileMapReplacedByNameManagerKeepsTheOld(AgentSm& sm) {
   const auto map = sm.intfLifProfileMapIs("intfLifProfileMap");
   const auto manager = sm.intfLifProfileMgrSmIs({.intfLifProfileMap = map});
   // The manager has been built in between, and asking for the same name still returns the map it
   // uses.
   EXPECT_EQ(sm.intfLifProfileMapIs("intfLifProfileMap"), map);
   const auto other = sm.intfLifProfileMapIs("other");
   EXPECT_NE(other, map);
   EXPECT_EQ(manager->intfLifProfileMap(), map);
   // The manager's own slot is untouched as well: a new map does not rebuild the manager by
   // itself, that takes a call of intfLifProfileMgrSmIs with the new map.
   EXPECT_EQ(sm.intfLifProfileMgrSm(), manager);
}

// The pass has filled this slot and the EVEC shadow uses the mask. The deleter returns the mask
// still switched on and empties the slot, and the shadow goes on using it.
void tapAggFapmaskDelSwitchesNothingOff(AgentSm& sm) {
   const auto mask = sm.tapAggFapmask();
   ASSERT_TRUE(mask);
   // The setter takes no argument, so there is no input that could differ and nothing that would
   // make it replace a mask already present.
   EXPECT_EQ(sm.tapAggFapmaskIs(), mask) << "the setter keeps whatever it holds";
   const auto removed = sm.tapAggFapmaskDel();
   EXPECT_EQ(removed, mask);
   EXPECT_FALSE(sm.tapAggFapmask());
   EXPECT_TRUE(mask->hasNotificationActive());
   // The shadow has its own pointer to the mask, which the emptied slot does not affect.
   EXPECT_EQ(sm.evecShadow()->tapAggFapmask(), mask);
}

// All 31 by identity, the timer wheel among them; the creator starts no
// state machine of a wrapper it builds or keeps.
void pwxSmWrapperAllIdentity(AgentSm& sm) {
   // Five of the 31 inputs are set. The timer wheel is made here and not taken from the agent, so
   // that the rule can later exchange it for one of its own.
   const Zt::PwxSmWrapperInputs in{.em = sm.em(),
                                   .vtagToVsiConfig = sm.vtagToVsiConfig(),
                                   .fapPortData = sm.fapPortData(),
                                   .zelkStatus = sm.zelkStatus(),
                                   .timerWheel = Velto::make<Qok::TimerWheel>()};
   const auto held = sm.pwxSmWrapperIs(in);
   auto& journal = Siblings::Journal::instance();
   const auto made = journal.creations("Hardware::ZelkTunnel::PwxSmWrapper");
   EXPECT_EQ(sm.pwxSmWrapperIs(in), held) << "null inputs against null ones too";
   EXPECT_EQ(journal.creations("Hardware::ZelkTunnel::PwxSmWrapper"), made);
   // Everything but the wheel is copied, so the wheel alone must cause the rebuild.
   auto otherWheel = in;
   otherWheel.timerWheel = Velto::make<Qok::TimerWheel>();
   const auto rebuilt = sm.pwxSmWrapperIs(otherWheel);
   EXPECT_NE(rebuilt, held) << "a new timer wheel alone";
   // The new wrapper has to run on the wheel it was given, not on one carried over from the
   // wrapper it replaces.
   EXPECT_EQ(rebuilt->timerWheel(), otherWheel.timerWheel);
   EXPECT_TRUE(held->hasNotificationActive());
   // One sum covers both wrappers: it is zero only if neither the kept nor the rebuilt one was
   // started.
   EXPECT_EQ(held->initializeSmsCalls() + rebuilt->initializeSmsCalls(), 0u);
}

// Every input compared with the held wrapper's accessor of its place, the
// first, the eighth (the common data) and the last as well; a replaced
// wrapper and a deleted one stay switched on.
void outAcFeaturesWrapperByItsAccessors(AgentSm& sm) {
   // Five of the inputs are set, among them the three that the rows below exchange; an input left
   // null would not show that one object is told from another.
   const Zt::OutAcFeaturesWrapperInputs in{.outAcAppConfigDir = sm.outAcConfigDir(),
                                           .zelkStatus = sm.zelkStatus(),
                                           .scsd = sm.scsd(),
                                           .fapPortData = sm.fapPortData(),
                                           .changedFapPortData = sm.changedFapPortData()};
   struct Case {
      const char* what;
      std::function<void(Zt::OutAcFeaturesWrapperInputs&)> apply;
      bool replaced;
   };
   // The rows pick places from the beginning, the middle and the end of the list, so a comparison
   // that stops early or skips the common data fails.
   for (const Case& c : {
            Case{"the same inputs", [](auto&) {}, false},
            Case{"another out-AC configuration directory (1st)",
                 [](auto& i) {
                    i.outAcAppConfigDir = Velto::make<Zt::OutAcAppConfigDir>("other");
                 },
                 true},
            Case{"other common data (8th)",
                 [](auto& i) {
                    i.scsd = Velto::make<Zt::ZelkTunnelCommonSmData>("other");
                 },
                 true},
            Case{"another changed port data (16th)",
                 [](auto& i) {
                    // The inputs hold two port data of the same type. Changing only the second
                    // shows that it is compared with its own accessor and not with that of the
                    // first.
                    i.changedFapPortData =
                        Velto::make<Hardware::Zelk::FapPortData>("other");
                 },
                 true},
        }) {
      auto changed = in;
      c.apply(changed);
      // After a row that replaced the wrapper, this builds one for the baseline again, so each row
      // starts from the same state.
      const auto before = sm.outAcFeaturesWrapperIs(in);
      const auto after = sm.outAcFeaturesWrapperIs(changed);
      EXPECT_EQ(after != before, c.replaced) << c.what;
      // Holds for every row: a kept wrapper is in use anyway, and a replaced one is not switched
      // off by the setter.
      EXPECT_TRUE(before->hasNotificationActive()) << c.what;
   }
   // The slot now holds the wrapper from the last row, and the deleter is tried on that one.
   const auto held = sm.outAcFeaturesWrapper();
   EXPECT_EQ(sm.outAcFeaturesWrapperDel(), held);
   EXPECT_FALSE(sm.outAcFeaturesWrapper());
   EXPECT_TRUE(held->hasNotificationActive()) << "the deleter switches nothing off";
}

// A state-machine slot's deleter switches what it removes off; no step of
// the pass fills intfTpidSm, on either family.
void tpidVtSmDelSwitchesOffIntfTpidSmEmpty(AgentSm& sm) {
   // Checked before anything else, since the state right after the pass is what counts here.
   EXPECT_FALSE(sm.intfTpidSm());
   const auto held = sm.tpidVtSm();
   ASSERT_TRUE(held);
   // The deleter hands back the machine it took out, already switched off. This is unlike
   // intfStatsTableDel, tapAggFapmaskDel and outAcFeaturesWrapperDel, which return their objects
   // still active.
   EXPECT_EQ(sm.tpidVtSmDel(), held);
   EXPECT_FALSE(sm.tpidVtSm());
   EXPECT_FALSE(held->hasNotificationActive());
}

// Another object of the same type and name: a slot that compared by name or
// by value would keep its held object.
template <class T>
Velto::Ptr<std::remove_const_t<T>> sameNamed(const Velto::Ptr<T>& p) {
   // Reads the name through the pointer, so the argument must not be null. Const is stripped from
   // the type because the agent may give out pointers to const, while the copy has to be made as a
   // plain object. Nothing but the name is taken over.
   return Velto::make<std::remove_const_t<T>>(p->name());
}

// One altered input for keptOnlyForTheSameObjects and the EVPN flooding rule: the text appears
// when the check fails, and the function edits a copy of the inputs in place.
template <class Inputs>
struct Change {
   const char* what;
   std::function<void(Inputs&)> apply;
};

// Identical inputs keep the held machine without running the static creator;
// each change builds another.
template <class Inputs, class Create>
void keptOnlyForTheSameObjects(AgentSm& sm, const char* type, Create create,
                               const Inputs& in,
                               std::initializer_list<Change<Inputs>> changes) {
   // One rule runs this for several slots, so a failure has to name the type it belongs to. The
   // same text selects the journal's creations and must be the type name the journal uses.
   SCOPED_TRACE(type);
   const auto held = create(sm, in);
   ASSERT_TRUE(held);
   auto& journal = Siblings::Journal::instance();
   // Taken after the first call, so the machine that call may have made is already counted and
   // only the repeat is measured.
   const auto made = journal.creations(type);
   EXPECT_EQ(create(sm, in), held) << "null inputs against null ones too";
   EXPECT_EQ(journal.creations(type), made)
       << "the static creator ran for identical inputs";
   for (const Change<Inputs>& c : changes) {
      auto changed = in;
      c.apply(changed);
      // Brings the baseline machine back before each change. Without it a row would be compared
      // with what the row before left, and two changes would be mixed in one result.
      const auto before = create(sm, in);
      EXPECT_NE(create(sm, changed), before) << c.what;
   }
}

// Seven slots share one rule, so each passes its setter, baseline inputs and changes to the common
// helper. Every input that a row renames must be set in the baseline, because sameNamed reads the
// old object's name.
void tpidAndEncapSlotsAllIdentity(AgentSm& sm) {
   // Written for any input struct with a chip status, as six of the seven slots take one.
   const auto zelkStatusRenamed = [](auto& i) { i.zelkStatus = sameNamed(i.zelkStatus); };
   // One profile configuration serves four of the slots below; in tpidSm's rows it is also the
   // input that is exchanged for another of the same name.
   const auto profileConfig = Velto::make<Hardware::Zelk::GlobalTpidProfileConfig>("p");
   keptOnlyForTheSameObjects<Zt::L2L3IntfEncapSvcHelperInputs>(
       sm, "Hardware::ZelkTunnel::L2L3IntfEncapSvcHelper",
       [](AgentSm& s, const auto& i) { return s.l2L3IntfEncapSvcHelperIs(i); },
       {.zelkStatus = sm.zelkStatus(),
        .subIntfEveProfile = Velto::make<Hardware::Zelk::SubIntfEveProfile>("eve"),
        .zelkDmaRequest = Velto::make<Hardware::Zelk::ZelkDmaRequest>("dma")},
       {{"chip status (1st)", zelkStatusRenamed},
        {"sub-interface EVE profile (10th)",
         [](auto& i) { i.subIntfEveProfile = sameNamed(i.subIntfEveProfile); }},
        {"DMA request (18th)",
         [](auto& i) { i.zelkDmaRequest = sameNamed(i.zelkDmaRequest); }}});
   // The first row asks the factory for another request where the other rows use sameNamed; it
   // relies on two calls giving two distinct objects.
   keptOnlyForTheSameObjects<Zt::GlobalTpidProfileSmInputs>(
       sm, "Hardware::ZelkTunnel::GlobalTpidProfileSm",
       [](AgentSm& s, const auto& i) { return s.globalTpidProfileSmIs(i); },
       {.globalTpidProfileRequest = Zt::globalTpidProfileRequestFactory(),
        .globalTpidProfileConfig = profileConfig,
        .zelkStatus = sm.zelkStatus()},
       {{"profile request (1st)",
         [](auto& i) {
            i.globalTpidProfileRequest = Zt::globalTpidProfileRequestFactory();
         }},
        {"chip status (3rd)", zelkStatusRenamed}});
   keptOnlyForTheSameObjects<Zt::TpidSmInputs>(
       sm, "Hardware::ZelkTunnel::TpidSm",
       [](AgentSm& s, const auto& i) { return s.tpidSmIs(i); },
       {.globalTpidProfileConfig = profileConfig,
        .tpidShadow = sm.tpidShadow(),
        .cmdRingConfig = sm.vtCmdRingConfig(),
        .zelkStatus = sm.zelkStatus()},
       {{"profile configuration (1st)",
         [](auto& i) {
            i.globalTpidProfileConfig = sameNamed(i.globalTpidProfileConfig);
         }},
        {"command ring (3rd)",
         [](auto& i) { i.cmdRingConfig = sameNamed(i.cmdRingConfig); }},
        {"chip status (4th)", zelkStatusRenamed}});
   // The pass leaves this slot empty, so the first call here fills it and the repeat is the first
   // time it has something to compare with.
   keptOnlyForTheSameObjects<Zt::IntfTpidSmInputs>(
       sm, "Hardware::ZelkTunnel::IntfTpidSm",
       [](AgentSm& s, const auto& i) { return s.intfTpidSmIs(i); },
       {.bridgingConfig = Velto::make<Bridging::Config>("bridging"),
        .tpidVtAppConfig = Velto::make<Zt::TpidVtAppConfig>("app"),
        .zelkStatus = sm.zelkStatus()},
       {{"bridging configuration (1st)",
         [](auto& i) { i.bridgingConfig = sameNamed(i.bridgingConfig); }},
        {"TPID VLAN-translation configuration (4th)",
         [](auto& i) { i.tpidVtAppConfig = sameNamed(i.tpidVtAppConfig); }},
        {"chip status (5th)", zelkStatusRenamed}});
   // This machine has only two inputs and both have a row, so here the comparison is covered
   // completely.
   keptOnlyForTheSameObjects<IxoVlanMapping::IxoDynamicEncapSmInputs>(
       sm, "IxoVlanMapping::IxoDynamicEncapSm",
       [](AgentSm& s, const auto& i) { return s.ixoDynamicEncapSmIs(i); },
       {.macsecProxyStatus = Velto::make<MacsecProxy::Status>("macsec"),
        .dynamicIntfEncap = Velto::make<IxoVlanMapping::IxoDynamicIntfEncapColl>("d")},
       {{"MACsec proxy status (1st)",
         [](auto& i) { i.macsecProxyStatus = sameNamed(i.macsecProxyStatus); }},
        {"dynamic encapsulation collection (2nd)",
         [](auto& i) { i.dynamicIntfEncap = sameNamed(i.dynamicIntfEncap); }}});
   // The rows take the first and the eighth input and, between them, the direct IVEC responses,
   // which are an object of this test's own.
   keptOnlyForTheSameObjects<Zt::FlexEncapIveSmInputs>(
       sm, "Hardware::ZelkTunnel::FlexEncapIveSm",
       [](AgentSm& s, const auto& i) { return s.flexEncapIveSmIs(i); },
       {.flexEncapIveConfig = Velto::make<Zt::FlexEncapIveConfig>("ive"),
        .ivecDirectAppResponseSet =
            Velto::make<Hardware::Zelk::IvecDirectAppResponseSet>("direct"),
        .globalTpidProfileConfig = profileConfig,
        .zelkStatus = sm.zelkStatus()},
       {{"IVE configuration (1st)",
         [](auto& i) { i.flexEncapIveConfig = sameNamed(i.flexEncapIveConfig); }},
        {"direct IVEC responses (6th)",
         [](auto& i) {
            i.ivecDirectAppResponseSet = sameNamed(i.ivecDirectAppResponseSet);
         }},
        {"chip status (8th)", zelkStatusRenamed}});
   keptOnlyForTheSameObjects<Zt::FlexEncapEveSmInputs>(
       sm, "Hardware::ZelkTunnel::FlexEncapEveSm",
       [](AgentSm& s, const auto& i) { return s.flexEncapEveSmIs(i); },
       {.flexEncapEveConfig = Velto::make<Zt::FlexEncapEveConfig>("eve"),
        .evecAppConfig = Velto::make<Zt::EvecAppConfig>("app"),
        .globalTpidProfileConfig = profileConfig,
        .zelkStatus = sm.zelkStatus()},
       {{"EVE configuration (1st)",
         [](auto& i) { i.flexEncapEveConfig = sameNamed(i.flexEncapEveConfig); }},
        {"EVEC application configuration (3rd)",
         [](auto& i) { i.evecAppConfig = sameNamed(i.evecAppConfig); }},
        {"chip status (5th)", zelkStatusRenamed}});
}

// The directory input is compared with what the held machine's reactor
// watches: a held machine watching none matches only a null directory, one
// watching a directory only that directory.
void sviEgressBankRequestSmByTheWatchedDirectory(AgentSm& sm) {
   // Both directories in this rule carry the same name, so the last row can tell a comparison of
   // objects from one of names.
   const auto dir = Velto::make<Orv::Dir>("featureStatusDir");
   // The variants are copies that differ in the directory alone, so the other inputs can never be
   // the reason for a replacement.
   const Zt::SviEgressBankRequestSmInputs none{.eedbAcTable = nullptr,
                                               .zelkStatus = sm.zelkStatus()};
   auto watching = none;
   watching.fcFeatureStatusDir = dir;
   auto other = none;
   other.fcFeatureStatusDir = Velto::make<Orv::Dir>("featureStatusDir");
   // Each row names the inputs the slot is first filled with and those then given to it. They are
   // references to the structs above, which live as long as the table does.
   struct Case {
      const char* what;
      const Zt::SviEgressBankRequestSmInputs& held;
      const Zt::SviEgressBankRequestSmInputs& given;
      bool kept;
   };
   const Case cases[] = {
       {"watching none, given null", none, none, true},
       {"watching none, given a directory", none, watching, false},
       {"watching a directory, given it", watching, watching, true},
       {"watching a directory, given null", watching, none, false},
       {"watching a directory, given another", watching, other, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Puts the slot into the state the row describes, whatever the row before left. For the
      // second row that is a machine watching nothing, which is then given a directory and must be
      // replaced.
      const auto held = sm.sviEgressBankRequestSmIs(c.held);
      // A reactor has to exist exactly when a directory was given. If that fails, the row would
      // not test the state it names, so the rule stops.
      ASSERT_EQ(static_cast<bool>(held->fcFeatureStatusDirReactor()),
                static_cast<bool>(c.held.fcFeatureStatusDir));
      EXPECT_EQ(sm.sviEgressBankRequestSmIs(c.given) == held, c.kept);
   }
}

// The name compared as text, then all 22 inputs: the first and the last
// stand for them.
void evpnMplsFloodingSmHelperNameAsTextAndAllInputs(AgentSm& sm) {
   // The inputs below have to equal those of the pass. Some are read from the helper it built, the
   // others are taken from the agent's own slots.
   const auto held = sm.evpnMplsFloodingSmHelper();
   ASSERT_TRUE(held);
   const Zt::EvpnMplsFloodingSmHelperInputs in{
       .name = held->name(),
       .vlanTagToVsiMapperConfig = sm.vtagToVsiConfig(),
       .vlanTagToVsiMapperStatus = sm.vtagToVsiStatus(),
       .ivecAppRequestSet = held->ivecAppRequestSet(),
       .evecConfigDir = sm.evecConfigDir(),
       .fapPortData = sm.fapPortData(),
       .zelkStatus = sm.zelkStatus(),
       .lifAppConfigDir = sm.lifAppConfigDir(),
       .lifAppStatusDir = sm.lifAppStatusDir(),
       .semTableMapper = sm.semTableMapper(),
       .bridgingConfig = sm.bridgingConfig(),
       .lifIndexToEntry = sm.lifIndexToEntry(),
       .eSemTableConfig = sm.eSemTableConfig(),
       .scsd = sm.scsd(),
       .eSemTableStatus = sm.eSemTableStatus(),
       .subIntfToEvpnInfoMap = sm.subIntfToEvpnInfoMap(),
       .tagPopPushConfig = held->tagPopPushConfig(),
       .mplsStatus = held->mplsStatus(),
       .evpnMplsEsiData = sm.evpnMplsEsiData(),
       .globalInLifMap = held->globalInLifMap(),
       .evecProfileRequestDir = sm.evecProfileRequestDir(),
       .globalTpidProfileConfig = held->globalTpidProfileConfig(),
       .evpnMplsEsemEsiSm = sm.evpnMplsEsemEsiSm()};
   // A mismatch ends the rule, because the rows below could not tell their own change from a
   // baseline that was already different.
   ASSERT_EQ(sm.evpnMplsFloodingSmHelperIs(in), held) << "the pass's own inputs";
   using Inputs = Zt::EvpnMplsFloodingSmHelperInputs;
   // The first row must keep the helper and the other three must replace it; the check at the end
   // of the loop tells them apart by the label.
   for (const Change<Inputs>& c : {
            Change<Inputs>{"the same name from another string",
                           [](auto& i) {
                              // Gives the text "evpnMplsFloodingSmHelper" from a string built at
                              // run time, so it is equal in content without being the same
                              // literal.
                              i.name = Velto::String(std::string("evpnMpls") +
                                                     "FloodingSmHelper");
                           }},
            Change<Inputs>{"another name", [](auto& i) { i.name = "other"; }},
            Change<Inputs>{"another mapper configuration (1st)",
                           [](auto& i) {
                              i.vlanTagToVsiMapperConfig =
                                  Velto::make<Zt::VlanTagToVsiMapperConfig>("other");
                           }},
            Change<Inputs>{"no ESEM ESI machine (22nd)",
                           [](auto& i) { i.evpnMplsEsemEsiSm = nullptr; }},
        }) {
      auto changed = in;
      c.apply(changed);
      // Rebuilds the helper with the pass's inputs if the row before replaced it, so only the
      // current change counts.
      const auto before = sm.evpnMplsFloodingSmHelperIs(in);
      const auto after = sm.evpnMplsFloodingSmHelperIs(changed);
      // The expected result hangs on the label: only the row with this exact text is expected to
      // keep the helper. Rewording that label means changing it here too. The conversion to a
      // string makes this a comparison of text and not of two pointers.
      EXPECT_EQ(after != before,
                std::string(c.what) != "the same name from another string")
          << c.what;
   }
}

// Two entities of one type in two slots: each slot compares with its own.
void evpnLagMemberInfoSlotsAreDistinct(AgentSm& sm) {
   const auto config = sm.evpnMplsLagMemberInfoConfig();
   const auto info = sm.evpnMplsLagMemberInfo();
   ASSERT_TRUE(config && info);
   // Compared as bare addresses, so the check asks only whether the two slots share one object and
   // does not depend on the pointer types.
   EXPECT_NE(static_cast<const void*>(config.ptr()),
             static_cast<const void*>(info.ptr()));
   // With both slots filled, each setter must return its own entity; one that looked into the
   // other slot would give back the wrong one of the two.
   EXPECT_EQ(sm.evpnMplsLagMemberInfoConfigIs(), config);
   EXPECT_EQ(sm.evpnMplsLagMemberInfoIs(), info);
}

// A status held while no subscription is recorded (AgentSm switched off)
// comes back from the deleter without its publisher being asked.
void evpnStatusDelWithoutSubscription(AgentSm& sm) {
   // Counts how often the publisher is asked for and otherwise behaves like the plain status, so
   // the subscriptions themselves work as usual.
   struct Counted : Evpn::EvpnStatus {
      using Evpn::EvpnStatus::EvpnStatus;
      Velto::Publisher* notifieeList() const noexcept override {
         ++asked;
         return Evpn::EvpnStatus::notifieeList();
      }
      // Mutable because the overridden function is const and still has to count.
      mutable int asked = 0;
   };
   const auto status = Velto::make<Counted>("status");
   // Setting the status subscribes the agent to it, which the count of one subscriber confirms.
   sm.evpnStatusIs(status);
   EXPECT_EQ(status->notifieeList()->subscribers(), 1u);
   // Switching the agent off ends the subscription but leaves the status in the slot. This is the
   // state the rule is about: something to delete and no subscription to undo.
   sm.hasNotificationActiveIs(false);
   EXPECT_EQ(status->notifieeList()->subscribers(), 0u);
   // The setter and the two subscriber checks above may have asked for the publisher, and the
   // checks certainly did. Starting again from zero leaves only what the deleter does.
   status->asked = 0;
   EXPECT_EQ(sm.evpnStatusDel(), status);
   // Reads the counter directly, since any call of notifieeList here would raise it.
   EXPECT_EQ(status->asked, 0);
   EXPECT_FALSE(sm.evpnStatus());
}

// The control value is written into the held aggregator, never compared.
void ixoLagConfigAggregatorSmControlRefreshed(AgentSm& sm) {
   // Both directories are read back from the held aggregator, so only the control is new. The call
   // must return the same aggregator with that control in it.
   const auto held = sm.ixoLagConfigAggregatorSm();
   ASSERT_TRUE(held);
   const auto kept = sm.ixoLagConfigAggregatorSmIs(
       {.lagConfigDir = held->lagConfigDir(),
        .aggregatedLagConfigDir = held->aggregatedLagConfigDir(),
        .qoexControl = controlNamed("refreshed")});
   EXPECT_EQ(kept, held);
   EXPECT_EQ(held->qoexControl(), controlNamed("refreshed"));
}

// Runs all the rules as one table-driven test. A new rule needs its function above and a row here;
// a function without a row is never called.
TEST(CreationPassRules, EachSlotKeepsOrReplacesByItsOwnRule) {
   struct Rule {
      const char* what;
      void (*check)(AgentSm&);
   };
   // The text of each row is the trace that a failure prints, so it states the rule itself and not
   // just the name of the slot.
   const Rule rules[] = {
       {"sysDefaultVtSm: control outside identity, written into the held one",
        sysDefaultVtSmControlOutsideIdentity},
       {"vxlanVtepTypeSm: control refreshed outside identity",
        vxlanVtepTypeSmControlOutsideIdentity},
       {"vxlanTunnel: name as text, prefix length by value, decap table of the held",
        vxlanTunnelIdentity},
       {"dot1QTunnelVlanClassificationSm: the two VlanTagRequired by position",
        dot1QTunnelVlanClassificationByPosition},
       {"out-AC download slots: each compares with its own object",
        outAcDownloadSlotsEachTheirOwn},
       {"fapPortData, changedFapPortData: always replaced by the pass",
        fapPortDataAlwaysReplaced},
       {"delayPortMapHandlerSm: another clock rebuilds",
        delayPortMapHandlerClockByIdentity},
       {"defaultPortLifSm: all 19 inputs are identity",
        defaultPortLifSmAllNineteenInputs},
       {"intfStatsTableDel: empties the slot, switches nothing off",
        intfStatsTableDelSwitchesNothingOff},
       {"greIsemAMergeSm, greIsemBMergeSm: control written first, four entities decide",
        greIsemMergeControlOutsideIdentity},
       {"greTunnelTerminationSm: the prefix length by value, all 27 inputs",
        greTunnelTerminationPrefixLengthByValue},
       {"decapGroup: the prefix length by value, the other 26 inputs identity",
        decapGroupPrefixLengthByValue},
       {"platformDgStatus: another name replaces, the decap group keeps the old",
        platformDgStatusReplacedByNameDecapGroupKeepsTheOld},
       {"ipsecTunnelTerminationSm: all nine inputs, a null ninth included",
        ipsecTunnelTerminationAllNineInputs},
       {"intfEncapSm: collection and scheduler handed to the held one, then compared",
        intfEncapSmCollectionAndSchedulerReachTheHeld},
       {"vplsSmWrapper: all 21 inputs by identity", vplsSmWrapperAllIdentity},
       {"tapAggVtSm: all 20 inputs are identity", tapAggVtSmAllTwentyInputs},
       {"globalOutlifPublisherSm: null out-LIF tables match null",
        globalOutlifPublisherSmNullTablesKept},
       {"intfLifProfileMap: another name replaces, the manager keeps the old map",
        intfLifProfileMapReplacedByNameManagerKeepsTheOld},
       {"tapAggFapmaskDel: empties the slot, switches nothing off",
        tapAggFapmaskDelSwitchesNothingOff},
       {"pwxSmWrapper: all 31 inputs by identity, a new timer wheel rebuilds",
        pwxSmWrapperAllIdentity},
       {"outAcFeaturesWrapper: each input against the accessor of its place",
        outAcFeaturesWrapperByItsAccessors},
       {"tpidVtSmDel switches off; intfTpidSm never made by the pass",
        tpidVtSmDelSwitchesOffIntfTpidSmEmpty},
       {"l2L3IntfEncapSvcHelper, globalTpidProfileSm, tpidSm, intfTpidSm, "
        "ixoDynamicEncapSm, flexEncapIveSm, flexEncapEveSm: every input by identity",
        tpidAndEncapSlotsAllIdentity},
       {"sviEgressBankRequestSm: the directory its reactor watches, null without one",
        sviEgressBankRequestSmByTheWatchedDirectory},
       {"evpnMplsFloodingSmHelper: the name as text and all 22 inputs",
        evpnMplsFloodingSmHelperNameAsTextAndAllInputs},
       {"evpnMplsLagMemberInfoConfig, evpnMplsLagMemberInfo: distinct entities",
        evpnLagMemberInfoSlotsAreDistinct},
       {"evpnStatusDel: without a recorded subscription no publisher is touched",
        evpnStatusDelWithoutSubscription},
       {"ixoLagConfigAggregatorSm: control written into the held one",
        ixoLagConfigAggregatorSmControlRefreshed},
   };
   for (const Rule& r : rules) {
      SCOPED_TRACE(r.what);
      // Every rule gets its own inputs and its own agent. The rules empty slots, switch the agent
      // off or run the pass again, and none of that may reach the next one. Only the journal is
      // shared, which is why the rules compare its counts before and after a call.
      AgentSmInputs in;
      auto sm = in.agentSmIs();
      // Many rules start from what the pass built. A failure here is in the test body and ends the
      // whole run, whereas a fatal check inside a rule leaves only that rule and the loop goes on.
      ASSERT_TRUE(sm->vlanTrans()) << "the pass did not run";
      r.check(*sm);
   }
}

} // namespace
