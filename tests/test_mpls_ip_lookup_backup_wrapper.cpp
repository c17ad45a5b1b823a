// The MPLS IP-lookup backup wrapper: which members exist by chip generation
// and toggle, what its start sequence mounts and passes, when AgentSm keeps a
// held wrapper, its teardown, and a reflective second run.
#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "fixtures/ToggleFiles.h"

#include "Orv/Trace.h"
#include "Siblings/Journal.h"
#include "ZelkTunnel/MplsIpLookupBackupWrapper.h"
#include "generated/Evpn.gen.h"
#include "generated/Interface.gen.h"
#include "generated/Lif.gen.h"
#include "generated/Mdb.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using AgentSmFixture::InputOptions;
using Hardware::ZelkTunnel::AgentSm;
using Hardware::ZelkTunnel::MplsIpLookupBackupWrapper;
using Siblings::Journal;
namespace Zt = Hardware::ZelkTunnel;

// Builds AgentSm from fixture inputs, takes the wrapper that its start made or creates one with
// chosen inputs, and checks what the wrapper's start sequence left behind. Evidence comes from two
// places: the accessors of the wrapper and its state machines, and the process-wide Journal, read
// from a saved position or after a clear. Cases that need a fresh toggle or end in a failed
// assertion run in death-test children. The constant here is the control value the state machines
// are compared with, and the teardown test also passes it in itself.
const Qox::SmControl passedControl{
    .object = nullptr, .value = 0, .name = {}, .byte0 = 3, .byte1 = 0};

// A started AgentSm on `generation`, with the toggle of the non-DF state
// machine as `toggle` says (absent: no file), and its wrapper.
std::string membersOn(Hardware::Zelk::FapType generation, const char* toggle) {
   // The toggle is read once per process, so its file has to be in place before AgentSm is made;
   // declaring this first also keeps the files until the agent and its inputs are gone.
   Fixtures::ToggleFiles toggles;
   // Null and "false" are different cases: on Jericho2 an absent file still gives the non-DF state
   // machine, while "false" removes it.
   if (toggle) {
      // Doubled braces are literal ones to fmt, so "true" gives {"ZelkEvpnDualEncapDciAaMh":
      // true}.
      toggles.textIs("ZelkLib.json",
                     fmt::format(R"({{"ZelkEvpnDualEncapDciAaMh": {}}})", toggle));
   }
   AgentSmInputs in(InputOptions{.fapType = generation});
   const auto sm = in.agentSmIs();
   const auto w = sm->ixoMplsIpLookupBackupWrapper();
   if (!w) {
      return "no wrapper";
   }
   // The words are added in a fixed order and the caller compares the whole string, so an extra,
   // missing or wrongly wired member changes the result.
   std::string out;
   if (const auto nonDf = w->mplsDciNonDfSm()) {
      out += "nonDf";
      out += nonDf->control() == passedControl ? "(control) " : "(other control) ";
   }
   // Each of the two is reported by itself, so one made without the other would show up as a lone
   // word.
   const auto merger = w->prefixLensInExactMatchMergerSmV6();
   const auto syslog = w->mplsDecapIpv6RemSyslogSm();
   if (merger) {
      out += "merger ";
   }
   if (syslog) {
      out += "syslog ";
   }
   // Both are dereferenced below, so the sharing check runs only when both exist; otherwise
   // neither "shared" nor "apart" is added.
   if (merger && syslog) {
      // One prefix-length set, named "", and one route status for both.
      const bool shared = merger->prefixLens() == syslog->prefixLens() &&
                          merger->prefixLens()->name() == "" &&
                          merger->routeStatus() == syslog->route6Status() &&
                          merger->control() == passedControl &&
                          syslog->control() == passedControl;
      out += shared ? "shared " : "apart ";
   }
   // Made whatever the gates say, and handed to the chip side.
   const bool vlan = w->mplsDciNonDfVlan() &&
                     w->zelkMplsDecapSm()->mplsDciNonDfVlan() == w->mplsDciNonDfVlan();
   // "no vlan" also covers a VLAN that exists but is not the object the chip side holds.
   out += vlan ? "vlan" : "no vlan";
   return out;
}

// Each row in a process of its own: the toggle is read once per process.
TEST(MplsIpLookupBackupWrapper, OptionalMembersFollowGenerationAndToggle) {
   // The threadsafe style runs the test binary again for each child instead of only forking, so a
   // toggle value already read by the parent cannot carry over.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // A null toggle stands for no file, and members is the exact text membersOn must return.
   struct Case {
      Hardware::Zelk::FapType generation;
      const char* toggle;
      const char* members;
   };
   // The merger and syslog pair depends on the generation alone, appearing on Jericho with either
   // toggle value. The non-DF state machine needs Jericho2 and a toggle that is not "false". Qax
   // gets neither, and the VLAN is in every row.
   const Case cases[] = {
       {Hardware::Zelk::fapTypeJericho_, "true", "merger syslog shared vlan"},
       {Hardware::Zelk::fapTypeJericho_, "false", "merger syslog shared vlan"},
       {Hardware::Zelk::fapTypeJericho2_, "true", "nonDf(control) vlan"},
       {Hardware::Zelk::fapTypeJericho2_, nullptr, "nonDf(control) vlan"},
       {Hardware::Zelk::fapTypeJericho2_, "false", "vlan"},
       {Hardware::Zelk::fapTypeQax_, "true", "vlan"},
       {Hardware::Zelk::fapTypeQax_, "false", "vlan"},
   };
   for (const Case& c : cases) {
      // The child reports through stderr because that is the text the matcher receives. Eq demands
      // the whole output, so any stray line fails the row. The flush comes first because _exit
      // skips stdio flushing along with static destructors; the locals of membersOn are already
      // gone by then.
      EXPECT_EXIT(
          {
             std::fputs(membersOn(c.generation, c.toggle).c_str(), stderr);
             std::fflush(stderr);
             ::_exit(0);
          },
          ::testing::ExitedWithCode(0), ::testing::Eq(c.members))
          << int(c.generation) << " toggle " << (c.toggle ? c.toggle : "absent");
   }
}

// Without a chip status the sequence stops at the first gate that reads it:
// with the toggle off that is the IPv6 gate, so the non-DF gate read nothing.
TEST(MplsIpLookupBackupWrapper, AChipStatusIsReadOnlyWhereAGateNeedsIt) {
   // The two rows need different toggle values, so each needs a child that has not read the toggle
   // yet.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   struct Case {
      const char* toggle;
      const char* stopsAt;
   };
   for (const Case& c :
        {Case{"true", "the EVPN DCI non-DF gate"}, Case{"false", "the IPv6 gate"}}) {
      // zelkStatus is left out of the inputs, which makes it null, while the SEM table mapper is
      // given so that it cannot be the cause of the stop. The expected text is a regular
      // expression: the parentheses are escaped, the line number in the message is left open, and
      // only the gate's name differs between the rows.
      EXPECT_DEATH(
          {
             Fixtures::ToggleFiles toggles;
             toggles.textIs(
                 "ZelkLib.json",
                 fmt::format(R"({{"ZelkEvpnDualEncapDciAaMh": {}}})", c.toggle));
             AgentSmInputs in;
             const auto sm = in.agentSmIs();
             sm->ixoMplsIpLookupBackupWrapperIs(
                 AgentSm::IxoMplsIpLookupBackupWrapperInputs{
                     .em = in.em,
                     .semTableMapper = sm->semTableMapper(),
                     .encodedEntryPrefixLen = 99});
          },
          fmt::format("assertion failed: zelkStatus\\(\\) "
                      "\\(/src/ZelkTunnel/MplsIpLookupBackupWrapper:[0-9]+\\).*: {}",
                      c.stopsAt))
          << c.toggle;
   }
}

// The creation pass makes the SEM table mapper before the wrapper; one built
// without it stops at the chip side's ISEM table instead of reading a null.
TEST(MplsIpLookupBackupWrapper, ASemTableMapperIsRequired) {
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Here the chip status is given and the mapper left out, the reverse of the test above, so the
   // gates can be passed and the assertion on the mapper is reached. The message must also name
   // handleInitialized, which ties the stop to the start sequence and not to the creator.
   EXPECT_DEATH(
       {
          AgentSmInputs in;
          const auto sm = in.agentSmIs();
          sm->ixoMplsIpLookupBackupWrapperIs(AgentSm::IxoMplsIpLookupBackupWrapperInputs{
              .em = in.em, .zelkStatus = in.zelkStatus, .encodedEntryPrefixLen = 5});
       },
       "assertion failed: semTableMapper\\(\\) "
       "\\(/src/ZelkTunnel/MplsIpLookupBackupWrapper:[0-9]+\\) in void "
       "Hardware::ZelkTunnel::MplsIpLookupBackupWrapper::handleInitialized\\(\\)");
}

// The parts of a journal entry that identify a mount. The defaulted comparison goes field by
// field, so two lists are equal only if every text matches.
struct Mount {
   std::string path;
   std::string typeName;
   std::string description;
   bool operator==(const Mount&) const = default;
};

// Collects the mounts journalled at or after a position, in journal order. Callers save the
// journal's size before the action, or clear the journal and pass 0; a position at the end gives
// an empty list.
std::vector<Mount> mountsSince(std::size_t from) {
   std::vector<Mount> out;
   const auto& entries = Journal::instance().entries();
   for (std::size_t i = from; i < entries.size(); ++i) {
      if (entries[i].event == Journal::Event::mount) {
         // Filled by position, so the order note, type, via has to follow the field order of
         // Mount.
         out.push_back({entries[i].note, entries[i].type, entries[i].via});
      }
   }
   return out;
}

// The mount test compares this whole list, so a changed order, type, size or option fails it; the
// rerun test uses only its length. Adjacent literals join into one string, so a long description
// split over lines is still one field.
const std::vector<Mount> wrapperMounts = {
    {"routing/multicast/mpls/decapconfig", "Kresh::Multicast::Tunnel::DecapConfig",
     "kind 0, collection mplsDecapConfig of 1024 entries, option false"},
    {"routing/multicast/mpls/decapstatus", "Kresh::Multicast::Tunnel::DecapStatus",
     "kind 0, collection mplsDecapStatus of 1024 entries, option false"},
    {"mpls/decapLfib", "Mpls::LfibStatus", "kind 3, no collection"},
    {"hardware/mpls/decapLfib", "Mpls::LfibHwStatus",
     "kind 0, collection unprogrammedRoute of 128 entries, option false, collection "
     "viaSet of 128 entries, option false, collection mcastVia of 128 entries, option "
     "false"},
    {"hardware/ixo/lfibIpbackupConfig", "Kresh::Ixo::MplsIpLookupConfigCollection",
     "kind 3, no collection"},
    {"hardware/ixo/lfibIpbackupStatus", "Kresh::Ixo::MplsIpLookupStatusCollection",
     "kind 0, collection ipLookupStatusEntry of 1024 entries, option false"},
    {"vrf/vrfIdMapStatus", "Vrf::VrfIdMap::Status", "kind 2, no collection"},
};

// The seven mounts in order, each table of its type; the trace comes before
// the first of them and only at level 8.
TEST(MplsIpLookupBackupWrapper, MountsItsSevenTablesAfterItsOneTrace) {
   // Three adjacent literals form this one line, which has to stay letter for letter what the
   // start sequence emits. Its path is that of the first row in wrapperMounts.
   constexpr const char* traced = "/src/ZelkTunnel/MplsIpLookupBackupWrapper "
                                  "handleInitialized(): handleInitialized Mouting kresh "
                                  "routing/multicast/mpls/decapconfig";
   // 9 and 7 lie on either side of level 8, so the first round expects the trace once and the
   // second not at all.
   for (int maxLevel : {9, 7}) {
      SCOPED_TRACE(maxLevel);
      AgentSmInputs in;
      const auto sm = in.agentSmIs();
      // The level, the capture and the journal position are all set after AgentSm has started, so
      // the mounts and traces of its own start are not counted.
      Orv::traceLevelIs("ZelkTunnelAgentSm", maxLevel);
      Orv::TraceCapture capture;
      const auto from = Journal::instance().size();
      // Most inputs are left out, so they differ from those of the wrapper AgentSm already holds;
      // with equal inputs it would be handed back and nothing would be mounted.
      const auto w =
          sm->ixoMplsIpLookupBackupWrapperIs(AgentSm::IxoMplsIpLookupBackupWrapperInputs{
              .em = in.em,
              .zelkStatus = in.zelkStatus,
              .semTableMapper = sm->semTableMapper(),
              .encodedEntryPrefixLen = 7});
      // The level outlives the capture and this test, so it is put back to 9 before the checks.
      Orv::traceLevelIs("ZelkTunnelAgentSm", 9);
      EXPECT_EQ(mountsSince(from), wrapperMounts);
      EXPECT_EQ(capture.count(traced), maxLevel >= 8 ? 1u : 0u);
      const auto& entries = Journal::instance().entries();
      const auto firstMount =
          std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end(),
                       [](const auto& e) { return e.event == Journal::Event::mount; });
      // This finds a trace of any text, so at level 7 the check below also shows that the creation
      // journalled no other trace.
      const auto trace =
          std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end(),
                       [](const auto& e) { return e.event == Journal::Event::trace; });
      EXPECT_EQ(trace != entries.end(), maxLevel >= 8);
      // Without a trace the iterator is the end of the journal and has no place to compare, so the
      // order is checked only when one was found.
      if (trace != entries.end()) {
         EXPECT_LT(trace, firstMount);
      }
      // The journal proves that the mounts happened, not that anything received them, so three of
      // the state machines are each asked for an entity.
      EXPECT_TRUE(w->ixoMplsDecapSm()->mcastDecapConfig());
      EXPECT_TRUE(w->ixoMplsIpLookupBackupSm()->lfibHwStatus());
      EXPECT_TRUE(w->ixoBfdStatusSmWrapper()->vrfIdMapStatus());
   }
}

// What the sequence hands its state machines beyond the filled inputs.
TEST(MplsIpLookupBackupWrapper, PassesItsFixedValuesAndLocalEntities) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto w = sm->ixoMplsIpLookupBackupWrapper();
   // Stops the test here, because everything below goes through the wrapper.
   ASSERT_TRUE(w);
   const auto decap = w->ixoMplsDecapSm();
   // The start sequence passes nothing for the two VRF label entities, and these accessors show
   // the gap was left null.
   EXPECT_FALSE(decap->vrfLabelConfig());
   EXPECT_FALSE(decap->vrfLabelStatus());
   EXPECT_EQ(decap->apiMode(), Ixo::DecapSmApiMode{0});
   EXPECT_EQ(decap->decapHelper(), w->zelkMplsDecapHelper());
   EXPECT_EQ(decap->lfibTrackingStatus(), w->mplsLfibTrackingStatus());
   EXPECT_EQ(decap->intfVlanIdTable(), sm->intfVlanIdTable());
   EXPECT_EQ(decap->taskScheduler(), in.taskScheduler);
   // The chip side gets the ISEM table the mapper keeps for this entry type.
   const auto mapper = sm->semTableMapper();
   ASSERT_TRUE(mapper);
   // The mapper keeps its tables by entry type, so asking for another type here would compare
   // against the wrong pair.
   EXPECT_EQ(w->zelkMplsDecapSm()->iSemTableConfig(),
             mapper->iSemTableConfig(Zt::ISemEntryType::mplsIpLookupBackup));
   EXPECT_EQ(w->zelkMplsDecapSm()->iSemTableStatus(),
             mapper->iSemTableStatus(Zt::ISemEntryType::mplsIpLookupBackup));
   // Two nulls would compare equal above, so the config table is also required to exist.
   EXPECT_TRUE(w->zelkMplsDecapSm()->iSemTableConfig());
   const auto tracking = w->mplsLfibTrackingSm();
   EXPECT_EQ(tracking->mode(), Mpls::LfibTrackingMode{1});
   EXPECT_EQ(tracking->name(), "decap");
   EXPECT_EQ(w->mplsLfibTrackingStatus()->name(), "lfibTrackingStatus");
   // "mergedDecapLfib" is the merge's output and what the others read.
   const auto merged = w->ixoDecapMergeSm()->mergedLfib();
   EXPECT_EQ(merged->name(), "mergedDecapLfib");
   EXPECT_EQ(tracking->mergedLfib(), merged);
   EXPECT_EQ(decap->mergedLfib(), merged);
   EXPECT_EQ(w->mplsLfibStatusConsumerSm()->lfibStatus(), merged);
   const auto backup = w->ixoMplsIpLookupBackupSm();
   // This table links the two halves of the sequence: the backup state machine holds it as its
   // LFIB status, and the merge takes the same object as its backup input. From there the path
   // goes through the merged table to the tracking, decap and consumer state machines checked
   // above.
   EXPECT_EQ(backup->lfibStatus()->name(), "ipLookupBackupDecapLfib");
   EXPECT_EQ(w->ixoDecapMergeSm()->backupLfib(), backup->lfibStatus());
   // The interface status state machine shares its collection with the backup one and its BFD
   // cache with the BFD wrapper. Separate objects here would cut it off from what those two hold.
   EXPECT_EQ(w->ixoMplsIpLookupIntfStatusSm()->intfStatusColl(),
             backup->intfStatusColl());
   EXPECT_EQ(w->ixoMplsIpLookupIntfStatusSm()->bfdStatusCache(),
             w->ixoBfdStatusSmWrapper()->statusCache());
   EXPECT_EQ(w->ixoBfdStatusSmWrapper()->appStatus()->name(), "ixoMpls-allPeers");
   EXPECT_EQ(w->ixoMplsIpLookupRouteMappingSm()->routeToIntfColl(), w->routeToIntfColl());
   EXPECT_EQ(w->zelkMplsDecapHelper()->name(), "zelkMplsDecapHelper");
   // Made here, so switched on; from a static creator, as returned.
   EXPECT_TRUE(w->zelkMplsDecapHelper()->hasNotificationActive());
   EXPECT_TRUE(w->ixoBfdStatusSmWrapper()->hasNotificationActive());
   EXPECT_TRUE(w->routeToIntfColl()->hasNotificationActive());
   EXPECT_FALSE(w->zelkMplsDecapSm()->hasNotificationActive());
   EXPECT_FALSE(decap->hasNotificationActive());
}

// AgentSm keeps a held wrapper for the same 22 inputs, without a second
// start; another prefix length alone builds a new one and leaves the old
// one switched on with its members.
TEST(MplsIpLookupBackupWrapper, AgentSmKeepsItForTheSameInputs) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto held = sm->ixoMplsIpLookupBackupWrapper();
   ASSERT_TRUE(held);
   EXPECT_TRUE(held->hasNotificationActive());
   EXPECT_EQ(held->zelkStatus(), in.zelkStatus);
   EXPECT_EQ(held->encodedEntryPrefixLen(), sm->encodedEntryPrefixLen());
   // Every input is read back from the held wrapper, so the set matches by construction. An input
   // missing from this list would be passed as its default and could make AgentSm build a new
   // wrapper.
   AgentSm::IxoMplsIpLookupBackupWrapperInputs same{
       .em = held->em(),
       .ethIntfStatusDir = held->ethIntfStatusDir(),
       .routingHwRouteStatus = held->routingHwRouteStatus(),
       .taskScheduler = held->taskScheduler(),
       .mplsDecapConfig = held->mplsDecapConfig(),
       .mplsDecapStatus = held->mplsDecapStatus(),
       .startupStageStatus = held->startupStageStatus(),
       .rifIndexAllocator = held->rifIndexAllocator(),
       .zelkStatus = held->zelkStatus(),
       .lifAppConfigDir = held->lifAppConfigDir(),
       .lifAppStatusDir = held->lifAppStatusDir(),
       .semTableMapper = held->semTableMapper(),
       .encodedEntryPrefixLen = held->encodedEntryPrefixLen(),
       .mplsPropagationHwStatus = held->mplsPropagationHwStatus(),
       .evpnMplsConfig = held->evpnMplsConfig(),
       .intfVlanIdTable = held->intfVlanIdTable(),
       .bcmaccelCopStatus = held->bcmaccelCopStatus(),
       .decapLabelToPwIntfColl = held->decapLabelToPwIntfColl(),
       .hwVplsPwConfig = held->hwVplsPwConfig(),
       .evpnStatus = held->evpnStatus(),
       .mplsLfibCounterPtrAllocationConfig = held->mplsLfibCounterPtrAllocationConfig(),
       .mplsLfibCounterPtrAllocationStatus = held->mplsLfibCounterPtrAllocationStatus()};
   // Each run of the start sequence makes one of these, so an unchanged count shows that it did
   // not run again; the returned pointer alone would not show that.
   const auto starts =
       Journal::instance().creations("Hardware::ZelkTunnel::ZelkMplsDecapSm");
   EXPECT_EQ(sm->ixoMplsIpLookupBackupWrapperIs(same), held);
   EXPECT_EQ(Journal::instance().creations("Hardware::ZelkTunnel::ZelkMplsDecapSm"),
             starts)
       << "the start sequence ran again";

   // One edit to a copy of the inputs, held as a function pointer; the lambdas below convert to it
   // because they capture nothing.
   struct Change {
      const char* what;
      void (*apply)(AgentSm::IxoMplsIpLookupBackupWrapperInputs&);
   };
   const Change changes[] = {
       {"the prefix length alone", [](auto& i) { i.encodedEntryPrefixLen += 1; }},
       {"a null input made non-null",
        [](auto& i) { i.hwVplsPwConfig = Velto::make<Ixo::HwVplsPwConfig>("vpls"); }},
   };
   for (const Change& c : changes) {
      // Read anew in each round: in the second it is the wrapper that the first round made, no
      // longer the one held at the start.
      const auto before = sm->ixoMplsIpLookupBackupWrapper();
      // Kept so that the last check can tell that the replaced wrapper still has the same member
      // and was not emptied.
      const auto decapSm = before->zelkMplsDecapSm();
      auto changed = same;
      c.apply(changed);
      const auto made = sm->ixoMplsIpLookupBackupWrapperIs(changed);
      EXPECT_NE(made, before) << c.what;
      EXPECT_EQ(sm->ixoMplsIpLookupBackupWrapper(), made) << c.what;
      EXPECT_TRUE(made->zelkMplsDecapSm()) << c.what;
      EXPECT_TRUE(before->hasNotificationActive()) << c.what;
      EXPECT_EQ(before->zelkMplsDecapSm(), decapSm) << c.what;
   }
}

// Teardown: the three created state machines are switched off in
// declaration order before any plain member goes; the plain members are
// released in reverse declaration order without being switched off; the
// inputs go last.
TEST(MplsIpLookupBackupWrapper, TeardownSwitchesOffOnlyWhatItCreated) {
   AgentSmInputs in; // Jericho2: the non-DF state machine exists
   const auto sm = in.agentSmIs();
   // An input only the wrapper and its non-DF state machine hold.
   const void* evpnStatusId = nullptr;
   // Declared outside the block so that the wrapper outlives the local handle to the EVPN status;
   // after the block the test itself no longer holds that input.
   Velto::Ptr<MplsIpLookupBackupWrapper> w;
   {
      const auto evpnStatus = Velto::make<Evpn::EvpnStatus>("evpnStatus");
      // Only an identity for finding the object in the journal later. Keeping a handle instead
      // would hold the object alive past the wrapper's teardown.
      evpnStatusId = Journal::id(evpnStatus);
      w = sm->ixoMplsIpLookupBackupWrapperIs(AgentSm::IxoMplsIpLookupBackupWrapperInputs{
          .em = in.em,
          .zelkStatus = in.zelkStatus,
          .semTableMapper = sm->semTableMapper(),
          .evpnStatus = evpnStatus});
   }
   // The expected list of switch-offs starts with this state machine, so without it the order
   // could not be checked.
   ASSERT_TRUE(w->mplsDciNonDfSm());
   // The IPv6 members, which this chip does not make, through their creators.
   const auto route6 = Velto::make<Routing6::Hardware::RouteStatus>("route6");
   const auto prefixLens = Routing::Hardware::prefixLensInExactMatchFactory("");
   w->prefixLensInExactMatchMergerSmV6Is(route6, prefixLens, passedControl);
   w->mplsDecapIpv6RemSyslogSmIs(w->mplsDecapConfig(), prefixLens, route6, passedControl);
   // AgentSm gives up its reference, which leaves the local handle as the last one; otherwise
   // clearing that handle below would destroy nothing.
   sm->ixoMplsIpLookupBackupWrapperDel();
   EXPECT_TRUE(w->hasNotificationActive()) << "the plain deleter switched it";

   // From here the journal holds only what the teardown writes, which is why the loop below can
   // start at index 0.
   Journal::instance().clear();
   w = nullptr;
   std::vector<std::string> offs;
   std::vector<std::string> ends;
   // Journal indexes, with 0 meaning not seen. The first plain end is written once, and the last
   // one is overwritten by each later one.
   std::size_t lastOff = 0;
   std::size_t firstPlainEnd = 0;
   std::size_t lastPlainEnd = 0;
   std::size_t inputEnd = 0;
   const auto& entries = Journal::instance().entries();
   const std::vector<std::string> created = {
       "Hardware::ZelkTunnel::MplsDciNonDfSm",
       "Routing::Hardware::PrefixLensInExactMatchMergerSm",
       "Hardware::ZelkTunnel::MplsDecapIpv6RemSyslogSm"};
   // In order of release, the reverse of declaration. ZelkMplsDecapSm leads because it is the last
   // member declared, which also gives it the highest member id in the reflection test.
   const std::vector<std::string> plainSms = {"Hardware::ZelkTunnel::ZelkMplsDecapSm",
                                              "Mpls::LfibStatusConsumerSm",
                                              "Mpls::LfibTrackingSm",
                                              "Ixo::MplsDecapSm",
                                              "Ixo::IxoDecapMergeSm",
                                              "Ixo::MplsIpLookupIntfStatusSm",
                                              "Ixo::MplsIpLookupBackupSm",
                                              "Ixo::BfdStatusSmWrapper",
                                              "Ixo::MplsIpLookupRouteMappingSm"};
   for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      if (e.event == Journal::Event::notificationActive) {
         // Any switch recorded during teardown must be to off. Every type is collected, not just
         // the expected three, so a plain member switched off would make the lists differ.
         EXPECT_FALSE(e.active) << e.type;
         offs.push_back(e.type);
         lastOff = i;
      } else if (e.event == Journal::Event::destroyed) {
         // Only the listed state machines are collected; the end of the three created ones and of
         // plain entities is passed over.
         if (std::find(plainSms.begin(), plainSms.end(), e.type) != plainSms.end()) {
            ends.push_back(e.type);
            firstPlainEnd = firstPlainEnd ? firstPlainEnd : i;
            lastPlainEnd = i;
         }
         // Matched by identity and not by type, so only the EVPN status made in this test counts.
         if (e.object == evpnStatusId) {
            inputEnd = i;
         }
      }
   }
   EXPECT_EQ(offs, created);
   EXPECT_EQ(ends, plainSms);
   EXPECT_LT(lastOff, firstPlainEnd);
   // If the input is never destroyed its index stays 0 and this fails too, so a leaked reference
   // is also caught.
   EXPECT_GT(inputEnd, lastPlainEnd) << "an input went before a member";
}

// A reflective second run mounts again and replaces the plain members with
// new objects, switching none of the replaced ones off; the non-DF VLAN and
// state machine stay.
TEST(MplsIpLookupBackupWrapper, AReflectiveRerunReplacesItsPlainMembers) {
   AgentSmInputs in;
   const auto sm = in.agentSmIs();
   const auto w = sm->ixoMplsIpLookupBackupWrapper();
   // These handles keep the replaced objects alive through the rerun. Without them a new object
   // could be given a freed address and look unchanged.
   const auto decapSm = w->zelkMplsDecapSm();
   const auto ixoDecap = w->ixoMplsDecapSm();
   const auto vlan = w->mplsDciNonDfVlan();
   const auto nonDf = w->mplsDciNonDfSm();
   Journal::instance().clear();
   // Goes through the generic attribute interface: the name is turned into an id, and creating
   // that attribute runs the start sequence on a wrapper that has already started.
   w->orvAttrCreate(MplsIpLookupBackupWrapper::orvAttrNamed("handleInitialized")->id);
   EXPECT_EQ(mountsSince(0).size(), wrapperMounts.size());
   EXPECT_NE(w->zelkMplsDecapSm(), decapSm);
   EXPECT_NE(w->ixoMplsDecapSm(), ixoDecap);
   EXPECT_EQ(w->mplsDciNonDfVlan(), vlan);
   EXPECT_EQ(w->mplsDciNonDfSm(), nonDf);
   EXPECT_EQ(nonDf->control(), passedControl);
   // The whole rerun is scanned, so this covers any object switched off in it, not only the two
   // state machines held above.
   for (const auto& e : Journal::instance().entries()) {
      EXPECT_FALSE(e.event == Journal::Event::notificationActive && !e.active) << e.type;
   }
}

// The rows sample the borders of each section. The 22 inputs take ids 130 to 151, since 130 + 21 =
// 151; the prefix length is the thirteenth, hence 142. Members run from 152 to 169, and the start
// follows at 170. Adding an input or member shifts the ids after it.
TEST(MplsIpLookupBackupWrapper, ReflectsInputsThenMembersThenItsStart) {
   struct Row {
      Orv::AttrId id;
      const char* name;
   };
   for (const Row& r : {Row{130, "em"}, Row{142, "encodedEntryPrefixLen"},
                        Row{151, "mplsLfibCounterPtrAllocationStatus"},
                        Row{152, "bfdIntfRefCountWrapper"}, Row{154, "mplsDciNonDfSm"},
                        Row{169, "zelkMplsDecapSm"}, Row{170, "handleInitialized"}}) {
      EXPECT_STREQ(MplsIpLookupBackupWrapper::orvAttr(r.id).name, r.name) << r.id;
   }
}

} // namespace
