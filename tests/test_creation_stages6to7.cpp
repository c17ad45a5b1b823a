// The creation pass, stages 6 and 7: where each entity the two stages look
// up arrives (absent and present), the decap group's own chip status and
// route statuses, its platform status and counter key map, and which toggle
// and chip generation build the manager, SRv6 and the port-VLAN out-LIF.
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "OrvSharedMem/EntityManager.h"
#include "Siblings/Journal.h"
#include "Siblings/PortMap.h"
#include "Siblings/Routing.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Tcam.gen.h"
#include "generated/Tunnel.gen.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// One path of the two stages: the entity published there and every consumer
// it must reach (null where it is absent).
struct PathCase {
   // Compared as a whole with the journal's lookup notes, so a row has to spell the path exactly
   // as the stage does.
   const char* path;
   // Makes the entity anew on each call, because the static table is used by both rounds and must
   // not carry an entity from one into the other.
   std::function<Velto::Ptr<Orv::Entity>()> make;
   // One getter per consumer, as a single lookup can feed several: the orientation status goes to
   // three. Each getter returns an address, so consumers of unrelated types fit one list.
   std::vector<std::function<const void*(const AgentSm&)>> arrived;
};

// The auto parameter makes this a template: it takes pointers to any entity type and also a
// mount's table, and gives addresses that can be compared with one another.
const void* id(const auto& p) {
   return Journal::id(p);
}

// Row i belongs to element i of what publishEach returns. A new lookup in stage 6 or 7 needs a row
// here, with a getter for each place the entity is handed to.
const std::vector<PathCase>& stagePaths() {
   static const std::vector<PathCase> cases = {
       {"hardware/zelk/splithorizongroup/lpo/status",
        [] { return Velto::make<Zt::LifProfileOrientationStatus>("status"); },
        {[](const AgentSm& sm) {
            // The allocator, the profile manager and the VPLS wrapper all have to hold the same
            // entity from one lookup. AgentSm's slot of that name is no consumer: the test expects
            // it to stay empty.
            return id(sm.lifProfileOrientationAllocSm()->lifProfileOrientationStatus());
         },
         [](const AgentSm& sm) {
            return id(sm.intfLifProfileMgrSm()->lifProfileOrientationStatus());
         },
         [](const AgentSm& sm) {
            return id(sm.vplsSmWrapper()->lifProfileOrientationStatus());
         }}},
       {"hardware/zelk/tunnel/vpls/pwIntfVdMap",
        [] { return Velto::make<Ixo::VplsPwIntfAdditionalDataMap>("pwIntfVdMap"); },
        {[](const AgentSm& sm) {
           return id(sm.lifProfileOrientationAllocSm()->pwIntfVdMap());
        }}},
       {"interface/cli/displayContext/pseudowire",
        [] { return Velto::make<Qonet::IntfIdDisplayContext>("pseudowire"); },
        {[](const AgentSm& sm) {
            return id(sm.lifProfileOrientationAllocSm()->intfIdDisplayContext());
         },
         [](const AgentSm& sm) { return id(sm.vplsSmWrapper()->displayContext()); }}},
       {"interface/status/subintf",
        [] { return Velto::make<Interface::SubIntfStatusDir>("subintf"); },
        {[](const AgentSm& sm) { return id(sm.subIntfStatusDir()); },
         [](const AgentSm& sm) {
            // The manager exists only while ZelkTunnelSplitHorizonGroup is on. No toggle file is
            // written for this test, and a toggle without a file answers true, as the "all on"
            // case at the end shows.
            return id(sm.intfLifProfileMgrSm()->subIntfStatusDir());
         }}},
       {"hardware/ixo/vpls/status",
        [] { return Velto::make<Ixo::HwVplsPwStatus>("status"); },
        {[](const AgentSm& sm) { return id(sm.vplsSmWrapper()->hwVplsPwStatus()); }}},
       {"hardware/ixo/vpls/decap/config",
        [] { return Velto::make<Ixo::HwVplsPwDecapConfig>("config"); },
        {[](const AgentSm& sm) {
           return id(sm.vplsSmWrapper()->hwVplsPwDecapConfig());
        }}},
       {"hardware/zelk/tcam/request/ip6ZelkDecapGroup",
        [] { return Velto::make<ZelkTcam::TcamRequestDir>("ip6ZelkDecapGroup"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->tcamRequestDir()); }}},
       {"hardware/zelk/tcam/grantStatus",
        [] { return Velto::make<ZelkTcam::GrantStatus>("grantStatus"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->grantStatus()); }}},
       {"routing6/hardware/route/status",
        [] { return Velto::make<Routing6::Hardware::RouteStatus>("status"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->route6Status()); }}},
       {"routing/hardware/route/status",
        [] { return Velto::make<Routing::Hardware::RouteStatus>("status"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->routeStatus()); }}},
       {"hardware/zelk/system/status/zelk",
        [] { return Velto::make<Hardware::Zelk::Status>("zelk"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->zelkStatus()); }}},
       {"ip6/status",
        [] { return Velto::make<Ip6::Status>("status"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->ip6Status()); }}},
       {"ip/status",
        [] { return Velto::make<Ip::Status>("status"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->ipStatus()); }}},
       {"routing/hardware/tunneldecap/status",
        [] { return Velto::make<Tunnel::Decap::Hardware::Status>("status"); },
        {[](const AgentSm& sm) { return id(sm.decapGroup()->decapHwStatus()); }}},
       {"interface/status/tunnel/intf",
        [] { return Velto::make<Interface::TunnelIntfStatusDir>("intf"); },
        {[](const AgentSm& sm) { return id(sm.tunnelIntfStatusDir()); }}},
       {"interface/feature/status/pbr",
        [] { return Velto::make<Interface::Interlock::IntfFeatureStatus>("pbr"); },
        {[](const AgentSm& sm) { return id(sm.intfFeatureStatusPbr()); }}},
       {"interface/hardware/status/tunnel/intf",
        [] { return Velto::make<Interface::TunnelIntfHwStatusDir>("intf"); },
        {[](const AgentSm& sm) { return id(sm.tunnelIntfHwStatusDir()); }}},
       {"cell/0/interface/status/tunnel/local",
        [] { return Velto::make<Interface::TunnelIntfStatusLocalDir>("local"); },
        {[](const AgentSm& sm) { return id(sm.tunnelIntfStatusLocalDir()); }}},
   };
   return cases;
}

// Absent, every creator of the two stages still runs and each missing entity
// reaches its consumers as null; present, as itself. The two stages look each
// path up once, and the orientation status never lands in AgentSm's slot of
// its name.
TEST(CreationStages6To7, EachLookedUpEntityReachesItsConsumers) {
   for (bool present : {false, true}) {
      SCOPED_TRACE(present ? "present" : "absent");
      AgentSmInputs in;
      const auto published = AgentSmFixture::publishEach(in, stagePaths(), present);
      // Keeps the round before out of the journal, so that the counts below belong to this pass
      // alone.
      Journal::instance().clear();
      const auto sm = in.agentSmIs();
      for (std::size_t i = 0; i < stagePaths().size(); ++i) {
         const auto& c = stagePaths()[i];
         for (const auto& arrived : c.arrived) {
            // The message names the path but not the getter. When a row with several getters
            // fails, the row has to be searched for the consumer that disagrees.
            EXPECT_EQ(arrived(*sm), id(published[i])) << c.path;
         }
         std::size_t lookups = 0;
         // Counts only these two stages, unlike the stage 5 test, which scans the whole pass.
         // Another stage may look up the same path for itself without failing this check.
         for (const int stage : {6, 7}) {
            for (const auto& e : Journal::instance().ofStage(stage)) {
               // The comparison and the && bind tighter than +=, so each entry adds the whole
               // condition as 0 or 1.
               lookups += e.event == Journal::Event::lookup && e.note == c.path;
            }
         }
         EXPECT_EQ(lookups, 1u) << c.path;
      }
      // Holds in the present round too, where the entity was found and reached its three
      // consumers: it is passed on directly and not through this slot.
      EXPECT_FALSE(sm->lifProfileOrientationStatus());
      // A wrapper in its slot does not prove that it was started, so its own count is read: one
      // pass must start it once, neither zero times nor twice.
      EXPECT_EQ(sm->vplsSmWrapper()->initializeSmsCalls(), 1u);
      EXPECT_EQ(sm->intfToLifProfileOrientationKeyMap()->name(),
                "intfToLifProfileOrientationKeyMap");
      EXPECT_EQ(sm->intfLifProfileMap()->name(), "intfLifProfileMap");
      const auto alloc = sm->lifProfileOrientationAllocSm();
      EXPECT_EQ(alloc->intfToLifProfileOrientationKeyMap(),
                sm->intfToLifProfileOrientationKeyMap());
      EXPECT_EQ(sm->intfLifProfileMgrSm()->intfLifProfileMap(), sm->intfLifProfileMap());
      // The wrapper has to work with the allocator in AgentSm's slot and not with a second one of
      // its own.
      EXPECT_EQ(sm->vplsSmWrapper()->lifProfileOrientationAllocSm(), alloc);
   }
}

// The decap group's chip status is the state database's entity, its route
// statuses the ones looked up, not AgentSm's own; the port-VLAN out-LIF state
// machine gets the consistent copy. Both flags of the platform status are
// cleared, and the counter key map is mounted with its flag false, unlike
// the tables of stage 2.
TEST(CreationStages6To7, TheDecapGroupGetsWhatTheStateDatabaseHolds) {
   AgentSmInputs in;
   // Has to be another object than the one behind sm->zelkStatus(). Otherwise the checks below
   // could not tell which of the two the decap group was given.
   const auto raw = Velto::make<Hardware::Zelk::Status>("zelk");
   in.em->entityIs("hardware/zelk/system/status/zelk", raw);
   const auto route = Velto::make<Routing::Hardware::RouteStatus>("status");
   in.em->entityIs("routing/hardware/route/status", route);
   const auto mplsConfig = Velto::make<Mpls::Config>("config");
   in.em->entityIs("routing/mpls/config", mplsConfig);
   const auto sm = in.agentSmIs();

   const auto dg = sm->decapGroup();
   ASSERT_TRUE(dg);
   EXPECT_EQ(dg->zelkStatus(), raw);
   // Needed beside the equality above: if AgentSm's slot held the published entity as well, that
   // check would pass whichever source the group was built from.
   EXPECT_NE(dg->zelkStatus(), sm->zelkStatus());
   EXPECT_EQ(dg->routeStatus(), route);
   EXPECT_NE(dg->routeStatus(), sm->routingHwRouteStatus());
   // Nothing is published at the IPv6 route status path in this test, so the lookup gives null,
   // and the group must receive that null instead of a substitute.
   EXPECT_FALSE(dg->route6Status()) << "not AgentSm's IPv6 route status";
   EXPECT_EQ(dg->mplsConfig(), mplsConfig);
   EXPECT_EQ(dg->platformDgStatus(), sm->platformDgStatus());
   EXPECT_EQ(dg->decapGroupCmdRingConfig(), sm->decapGroupCmdRingConfig());
   EXPECT_EQ(dg->encodedEntryPrefixLen(), sm->encodedEntryPrefixLen());
   // The Jericho cases at the end of the file build no such machine. This test therefore relies on
   // the fixture's default chip being one that has it, and on the CFM toggle being on without a
   // file.
   ASSERT_TRUE(sm->portVlanOutLifSm());
   EXPECT_EQ(sm->portVlanOutLifSm()->zelkStatus(), sm->zelkStatus());

   const auto dgStatus = sm->platformDgStatus();
   // The entity's name does not follow the name of its slot, unlike the two maps checked in the
   // test above.
   EXPECT_EQ(dgStatus->name(), "AradDecapGroupSm");
   EXPECT_FALSE(dgStatus->ip6DecapGroupsReady());
   EXPECT_FALSE(dgStatus->ip6DipWriterReady());

   // One text per collection of each mounted table. Path, kind, collection, size and option stand
   // together, so a flag is always tied to the table it belongs to.
   std::vector<std::string> flags;
   for (const auto& m : OrvSharedMem::getEntityManager(in.em)->mounts()) {
      for (const auto& c : m.info.collections()) {
         flags.push_back(fmt::format("{} kind {} {} of {} {}", m.path.view(),
                                     static_cast<int>(m.info.kind()), c.name.view(),
                                     c.size, c.option));
      }
      // If the path were not mounted, this branch would not run and its checks would be skipped
      // without a failure. The list check below requires the same path and so catches that.
      if (m.path == "hardware/zelk/counter/decapGroup/counterkeymap/config") {
         EXPECT_EQ(id(dg->counterHwKeyMapTable()), id(m.table));
         // The ids above would also be equal if both tables were null.
         EXPECT_TRUE(dg->counterHwKeyMapTable());
      }
   }
   // A superset, because the pass mounts other tables as well. The pseudowire line is there for
   // contrast: both collections have kind 0 and size 256, and differ in the flag, true against
   // false.
   EXPECT_THAT(flags,
               ::testing::IsSupersetOf(
                   {"hardware/zelk/tunnel/pwSubIntfGlobalOutLif kind 0 globalOutLifEntry "
                    "of 256 true",
                    "hardware/zelk/counter/decapGroup/counterkeymap/config kind 0 "
                    "decapGroupCounterHwKeyMapEntry of 256 false"}));
}

// The port-VLAN out-LIF helper is made from the port data and the machine
// now in the slot, and registered in the agent's registry; the SRv6 endpoint
// gets the helper's own entities and a control value like the pass's.
TEST(CreationStages6To7, HelpersAreBuiltFromWhatTheSlotsNowHold) {
   AgentSmInputs in;
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   const auto pvol = sm->portVlanOutLifSm();
   ASSERT_TRUE(pvol);
   std::size_t registered = 0;
   for (const auto& e : Journal::instance().entries()) {
      // Other port-map helpers register under the same entry type, so the helper is told by the
      // text of its first input. The test for empty inputs must come before that input is read.
      if (e.event != Journal::Event::registration ||
          e.type != "Hardware::ZelkTunnel::ZelkTunnelPortMapHelper" || e.inputs.empty() ||
          e.inputs[0].text != "Hardware::ZelkTunnel::PortVlanOutLifSmPortMapHelper") {
         continue;
      }
      ++registered;
      // The registration gives only the helper's address. The journal's entries about that address
      // lead back to its creation, which has to be the first of them, and from there to what it
      // was made from.
      const auto about = Journal::instance().about(e.inputs[0].object);
      ASSERT_FALSE(about.empty());
      ASSERT_EQ(about.front().event, Journal::Event::created);
      const auto& inputs = about.front().inputs;
      // Fatal, since the three lines below index the inputs. Their order is part of the check: the
      // port data, the changed port data, then the machine.
      ASSERT_EQ(inputs.size(), 3u);
      EXPECT_EQ(inputs[0].object, id(sm->fapPortData()));
      EXPECT_EQ(inputs[1].object, id(sm->changedFapPortData()));
      // The machine is taken from the slot after the pass. A helper made before the slot was
      // filled would have been given null or an older machine and fail here.
      EXPECT_EQ(inputs[2].object, id(pvol));
   }
   // With a count of 0 the checks inside the loop would never have run, so this line also vouches
   // for them.
   EXPECT_EQ(registered, 1u);

   const auto helper = sm->srv6EndpointHelper();
   const auto endpoint = sm->srv6EndpointSm();
   ASSERT_TRUE(helper);
   ASSERT_TRUE(endpoint);
   // The equalities that follow would hold for null on both sides as well, so the configuration is
   // first shown to exist.
   EXPECT_TRUE(sm->srv6DecapConfig());
   EXPECT_EQ(helper->srv6DecapConfig(), sm->srv6DecapConfig());
   EXPECT_EQ(helper->ip6TunnelDipConfigDir(), sm->ip6TunnelDipConfigDir());
   EXPECT_EQ(helper->lifAppStatusDir(), sm->lifAppStatusDir());
   EXPECT_EQ(endpoint->srv6DecapConfig(), sm->srv6DecapConfig());
   EXPECT_EQ(endpoint->srv6EndpointHelper(), helper);
   EXPECT_EQ(endpoint->ip6TunnelDipStatusDir(), sm->ip6TunnelDipStatusDir());
   ASSERT_TRUE(helper->ip6TunnelDipConfig());
   // The endpoint must share the helper's own configuration and status entities, not equal ones
   // made separately. The helper therefore has to be made before the endpoint.
   EXPECT_EQ(endpoint->ip6TunnelDipConfig(), helper->ip6TunnelDipConfig());
   EXPECT_EQ(endpoint->ip6TunnelDipStatus(), helper->ip6TunnelDipStatus());
   EXPECT_EQ(endpoint->lifAppConfig(), helper->lifAppConfig());
   EXPECT_EQ(endpoint->lifAppStatus(), helper->lifAppStatus());
   EXPECT_EQ(endpoint->control(),
             (Qox::SmControl{
                 .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0}));
   // Stored as the factories returned them: the pass switches neither on.
   EXPECT_FALSE(helper->hasNotificationActive());
   EXPECT_FALSE(endpoint->hasNotificationActive());
}

// The reference slots follow the state database on every pass: a slot set
// before is cleared when its entity is gone; the routing hardware status is
// the agent's shared entity, so without an agent it is null.
TEST(CreationStages6To7, ReferenceSlotsAreClearedWhenTheirEntityIsGone) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   // Nothing is published at the paths of these slots, so the values can only come from here. A
   // pass that stored a lookup result only when it was not null would leave them in place and fail
   // below.
   sm->routingHwStatusIs(Velto::make<Routing::Hardware::Status>("status"));
   sm->subIntfStatusDirIs(Velto::make<Interface::SubIntfStatusDir>("subintf"));
   sm->tunnelIntfStatusDirIs(Velto::make<Interface::TunnelIntfStatusDir>("intf"));
   // Leaves only the second pass in the journal; with the first one included, the shared lookup
   // would not be counted once.
   Journal::instance().clear();
   sm->doInitSms();
   EXPECT_FALSE(sm->routingHwStatus());
   EXPECT_FALSE(sm->subIntfStatusDir());
   EXPECT_FALSE(sm->tunnelIntfStatusDir());
   std::size_t shared = 0;
   for (const auto& e : Journal::instance().entries()) {
      // The way of access is part of the condition: an ordinary lookup of the same path would not
      // count, and the total would stay 0.
      shared += e.event == Journal::Event::lookup &&
                e.note == "routing/hardware/status" && e.via == "sharedEntity";
   }
   EXPECT_EQ(shared, 1u);
}

// What one configuration of toggles and chip builds in stages 6 and 7, as
// one line: each gated slot, whether the SRv6 table was found, and the
// toggles the two stages read.
std::string whatIsBuilt(const AgentSm& sm) {
   // Names the toggles in the order they were read, each followed by a space. That is why the
   // expected texts have a space before the line break.
   std::string read;
   std::size_t subIntfLookups = 0;
   std::size_t srv6Mounts = 0;
   // A copy, because the entries of stage 7 are appended to it. Stage 6 comes first, which keeps
   // the toggles in the order of the pass.
   auto entries = Journal::instance().ofStage(6);
   const auto stage7 = Journal::instance().ofStage(7);
   entries.insert(entries.end(), stage7.begin(), stage7.end());
   for (const auto& e : entries) {
      // A toggle that was not asked for leaves no entry, so the list also shows which conditions
      // were never reached.
      if (e.event == Journal::Event::toggle) {
         read += e.note + " ";
      }
      subIntfLookups +=
          e.event == Journal::Event::lookup && e.note == "interface/status/subintf";
      // Counts the attempt and not its result: with a table of another type in the way, this is
      // still 1 while the decap configuration is null.
      srv6Mounts +=
          e.event == Journal::Event::mount && e.note == "ixo/srv6/decapSidConfig";
   }
   // What must be missing is printed as well, as false or 0, so one comparison of the line covers
   // both what a configuration builds and what it leaves out.
   return fmt::format(
       "alloc {} manager {} decap {} helper {} endpoint {} pvol {} subintf lookups {} "
       "srv6 mounts {} read {}",
       bool(sm.lifProfileOrientationAllocSm()), bool(sm.intfLifProfileMgrSm()),
       bool(sm.srv6DecapConfig()), bool(sm.srv6EndpointHelper()),
       bool(sm.srv6EndpointSm()), bool(sm.portVlanOutLifSm()), subIntfLookups, srv6Mounts,
       read);
}

// The three texts are contents of toggle files. Null means that the file is not written, and the
// toggle in it then answers true.
struct ToggleCase {
   const char* what;
   Hardware::Zelk::FapType fapType;
   // With split horizon off only the manager is missing: the allocator is still made, and the
   // sub-interface status is still looked up once, since AgentSm's own slot needs it too.
   const char* zelkTunnelJson;
   // With J2SRv6 off the decap configuration, the helper and the endpoint are all missing, and the
   // table is not even asked for: srv6 mounts is 0.
   const char* zelkJson;
   // The port-VLAN machine needs both the chip and this toggle, and the chip is tested first. On
   // Jericho2 with the toggle off, pvol is false and CfmUpMepL2Fpp is among the toggles read. On
   // Jericho pvol is false too, but the toggle is not in the list.
   const char* cfmJson;
   // The SRv6 table mounted before under another type, so the fetch finds
   // none of the expected type.
   bool srv6TableOfOtherType;
   // The complete output of the child, both lines. A change to the format in whatIsBuilt has to be
   // carried into each row.
   const char* expected;
};

// A first pass, then SRv6 objects placed in the slots by hand and a second
// pass: a gated-off step leaves them; a gated-on one replaces them.
std::string runCase(const ToggleCase& c) {
   // The files have to be written before the first pass, because a toggle keeps the answer of its
   // first read for the rest of the process.
   Fixtures::ToggleFiles toggles;
   const auto write = [&](const char* name, const char* text) {
      if (text) {
         toggles.textIs(name, text);
      }
   };
   write("ZelkTunnel.json", c.zelkTunnelJson);
   write("Zelk.json", c.zelkJson);
   write("Cfm.json", c.cfmJson);
   AgentSmInputs in(InputOptions{.fapType = c.fapType});
   if (c.srv6TableOfOtherType) {
      // Takes the path before the pass gets to it. The pass then finds a table of the wrong type
      // and goes on with a null configuration: the helper and the endpoint are still made, as the
      // expected text shows.
      OrvSharedMem::getEntityManager(in.em)->doMount(
          "ixo/srv6/decapSidConfig", "Some::OtherTable",
          OrvKresh::MountInfo{OrvKresh::OrvKreshType{3}});
   }
   // Keeps the mount made by hand above out of the entries that whatIsBuilt goes through.
   Journal::instance().clear();
   const auto sm = in.agentSmIs();
   // Taken before the second pass, so the line describes the first pass alone.
   std::string out = whatIsBuilt(*sm) + "\n";
   // A helper made from empty inputs serves as a marker: only its identity matters when the slot
   // is read again after the second pass.
   const auto helper = Zt::srv6EndpointHelperFactory(Zt::Srv6EndpointHelperInputs{});
   sm->srv6EndpointHelperIs(helper);
   sm->doInitSms();
   // True only when the step was skipped. With J2SRv6 off the second pass does not touch the slot
   // and the marker stays; with it on, a new helper takes its place and the line reads false, even
   // where the table was of another type.
   out += fmt::format("again: helper kept {}\n", sm->srv6EndpointHelper() == helper);
   return out;
}

TEST(CreationStages6To7, TogglesAndChipGenerationGateTheirSteps) {
   // This style runs the test program again for each child instead of only forking it. A forked
   // child would inherit the toggles already read in this process and ignore the files of its
   // case.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   constexpr auto jericho2 = Hardware::Zelk::fapTypeJericho2_;
   constexpr auto jericho = Hardware::Zelk::fapTypeJericho_;
   // The rows differ from the first in a toggle, the chip or the table's type, so a deviation in
   // the output can be traced to that one change or, for Jericho with the foreign table, to two.
   const ToggleCase cases[] = {
       {"all on, Jericho2", jericho2, nullptr, nullptr, nullptr, false,
        "alloc true manager true decap true helper true endpoint true pvol true subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 CfmUpMepL2Fpp \n"
        "again: helper kept false\n"},
       {"split horizon off", jericho2, R"({"ZelkTunnelSplitHorizonGroup": false})",
        nullptr, nullptr, false,
        "alloc true manager false decap true helper true endpoint true pvol true subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 CfmUpMepL2Fpp \n"
        "again: helper kept false\n"},
       {"SRv6 on, table of another type", jericho2, nullptr, nullptr, nullptr, true,
        "alloc true manager true decap false helper true endpoint true pvol true subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 CfmUpMepL2Fpp \n"
        "again: helper kept false\n"},
       {"SRv6 on, table of another type, Jericho", jericho, nullptr, nullptr, nullptr,
        true,
        "alloc true manager true decap false helper true endpoint true pvol false "
        "subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 \n"
        "again: helper kept false\n"},
       {"SRv6 off", jericho2, nullptr, R"({"J2SRv6": false})", nullptr, false,
        "alloc true manager true decap false helper false endpoint false pvol true "
        "subintf lookups 1 srv6 mounts 0 read ZelkTunnelSplitHorizonGroup J2SRv6 "
        "CfmUpMepL2Fpp \n"
        "again: helper kept true\n"},
       {"CFM off, Jericho2", jericho2, nullptr, nullptr, R"({"CfmUpMepL2Fpp": false})",
        false,
        "alloc true manager true decap true helper true endpoint true pvol false subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 CfmUpMepL2Fpp \n"
        "again: helper kept false\n"},
       {"CFM on, Jericho: never read", jericho, nullptr, nullptr, nullptr, false,
        "alloc true manager true decap true helper true endpoint true pvol false subintf "
        "lookups 1 srv6 mounts 1 read ZelkTunnelSplitHorizonGroup J2SRv6 \n"
        "again: helper kept false\n"},
   };
   for (const ToggleCase& c : cases) {
      // The child reports through stderr because that is the stream the matcher is given. It
      // leaves with _exit, which runs no exit handlers and does not flush stdio, hence the fflush
      // before it. Eq compares the whole stream, so any other output on stderr fails the case too.
      EXPECT_EXIT(
          {
             const std::string seen = runCase(c);
             std::fputs(seen.c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.expected))
          << c.what;
   }
}

} // namespace
