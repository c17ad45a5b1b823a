// The parity interrupts AgentSm registers with the interrupt library, the
// handler state machine it builds over them, and what the library passes on.
#include "Interrupts/Interrupts.h"
#include "fixtures/AgentSmInputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using AgentSmFixture::AgentSmInputs;
using Zelk::Interrupts::AgentInterruptData;
using Zelk::Interrupts::ZelkHandlerSm;
using Zelk::Interrupts::ZelkInterruptData;
using Zelk::Interrupts::ZelkInterruptId;
using Zelk::Interrupts::ZelkInterruptStatus;

// Runs the interrupt set-up on an AgentSm that has not started, then reads back what was
// registered, in order, as plain numbers. Further tests repeat the set-up, swap the data entity
// and swap the handler, to see which objects are kept and where the subscription goes. The last
// test leaves AgentSm out: a report raised on the status passes through a switched-on handler,
// which records its time in the data if the interrupt is watched and the quiet period is over.
std::vector<std::uint32_t> registered(const AgentInterruptData& data) {
   std::vector<std::uint32_t> out;
   for (const auto id : data.registrations()) {
      out.push_back(id.value());
   }
   return out;
}

class ParityRegistration : public ::testing::Test {
protected:
   // Not started: the start's creation pass registers the interrupts itself.
   AgentSmInputs in_{AgentSmFixture::InputOptions{.chunkReady = false}};
   // Built from in_, so it has to stay declared after it: members are initialised in declaration
   // order.
   Velto::Ptr<Hardware::ZelkTunnel::AgentSm> sm_ = in_.agentSmIs();
};

TEST_F(ParityRegistration, RegistersTheIdsOfTheSevenGroupsInOrderOnce) {
   sm_->doInitInterruptData();
   const auto data = sm_->interruptData();
   ASSERT_TRUE(data);
   EXPECT_EQ(data->name(), "");
   const auto ids = registered(*data);
   // Stops on a wrong count, because the checks below index up to place 158.
   ASSERT_EQ(ids.size(), 158u);
   // A set drops duplicates, so an equal size proves that no id was registered twice.
   EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), 158u);
   EXPECT_EQ(data->interrupts(), 158u);

   // The first and last id of each group, by place counted from 1.
   const struct {
      std::size_t place;
      std::uint32_t id;
   } bounds[] = {{1, 0x7943},    {19, 0x7818},   {20, 0xeebc},   {38, 0xed89},
                 {39, 0xc416},   {54, 0xc600},   {55, 0x1398e},  {78, 0x13d0f},
                 {79, 0x160a9},  {106, 0x16245}, {107, 0x18c13}, {135, 0x189b8},
                 {136, 0x1afbf}, {158, 0x1af6e}};
   // Places count from 1, so place 19 is ids[18]. The borders give group sizes of 19, 19, 16, 24,
   // 28, 29 and 23, which add up to 158.
   for (const auto& b : bounds) {
      EXPECT_EQ(ids[b.place - 1], b.id) << "place " << b.place;
   }
   // Inside a group, a run of ids is registered upwards, and a run the
   // chip documents apart stays apart.
   const struct {
      std::size_t place;
      std::vector<std::uint32_t> run;
   } runs[] = {
       {16, {0x7828, 0x7829, 0x782a, 0x7818}},
       {55, {0x1398e, 0x1398f, 0x13990, 0x13992, 0x13993}},
       {70, {0x13f30, 0x13f31, 0x13f32, 0x13f2b, 0x13f2c, 0x13f2d}},
       {121, {0x19019, 0x1901c, 0x19029}},
   };
   for (const auto& r : runs) {
      // The run at place 16 covers ids[15] to ids[18], so its fourth id, 0x7818, is also the end
      // of the first group in the table above.
      for (std::size_t i = 0; i < r.run.size(); ++i) {
         EXPECT_EQ(ids[r.place - 1 + i], r.run[i]) << "place " << r.place + i;
      }
   }
   // Four ids outside the registered set, which the data must report as not watched.
   for (const std::uint32_t arad : {0x27dau, 0x28c3u, 0x28cau, 0x28e4u}) {
      EXPECT_FALSE(data->interrupt(ZelkInterruptId(arad))) << std::hex << arad;
   }

   EXPECT_EQ(data->notifieeList()->subscribers(), 1u);
   const auto handler = sm_->zelkHandlerSm();
   ASSERT_TRUE(handler);
   EXPECT_TRUE(handler->hasNotificationActive());
   EXPECT_EQ(handler->interruptStatus().ptr(), in_.zelkInterruptStatus.ptr());
   EXPECT_EQ(handler->interruptData().ptr(), data.ptr());
   EXPECT_EQ(handler->quietPeriod(), 900.0);
   EXPECT_EQ(sm_->interruptQuietPeriod(), 900.0);
}

TEST_F(ParityRegistration, ASecondInitKeepsEntityAndHandlerAndOneSubscription) {
   sm_->doInitInterruptData();
   const auto data = sm_->interruptData();
   const auto handler = sm_->zelkHandlerSm();
   // Switched off by hand so that the check below shows the second set-up switching the kept
   // handler on again.
   handler->hasNotificationActiveIs(false);
   sm_->doInitInterruptData();
   EXPECT_EQ(sm_->interruptData().ptr(), data.ptr());
   EXPECT_EQ(sm_->zelkHandlerSm().ptr(), handler.ptr());
   EXPECT_TRUE(handler->hasNotificationActive());
   // Registrations are a running log and not a set: the same ids registered again bring it to 316
   // entries.
   EXPECT_EQ(data->registrations().size(), 2 * 158u);
   EXPECT_EQ(data->notifieeList()->subscribers(), 1u);
}

TEST_F(ParityRegistration, TheSubscriptionMovesWithTheEntity) {
   // With no entity held, the deleter has nothing to return and gives null.
   EXPECT_FALSE(sm_->interruptDataDel());
   const auto first = sm_->interruptDataIs("");
   // The name decides: the same one returns the held entity, another one replaces it.
   EXPECT_EQ(sm_->interruptDataIs("").ptr(), first.ptr());
   const auto second = sm_->interruptDataIs("other");
   ASSERT_NE(second.ptr(), first.ptr());
   EXPECT_EQ(first->notifieeList()->subscribers(), 0u);
   EXPECT_EQ(second->notifieeList()->subscribers(), 1u);
   EXPECT_TRUE(second->hasNotificationActive());

   // The deleter hands back the removed entity, so its subscriber list can still be examined.
   EXPECT_EQ(sm_->interruptDataDel().ptr(), second.ptr());
   EXPECT_FALSE(sm_->interruptData());
   EXPECT_EQ(second->notifieeList()->subscribers(), 0u);
}

TEST_F(ParityRegistration, AHandlerIsKeptOnlyForTheSameInputs) {
   const auto data = sm_->interruptDataIs("");
   const auto status = in_.zelkInterruptStatus;
   const struct {
      const char* what;
      Velto::Ptr<ZelkInterruptStatus> status;
      Velto::Ptr<AgentInterruptData> data;
      double quietPeriod;
      bool kept;
   } cases[] = {
       {"same inputs", status, data, 900.0, true},
       {"a fraction of a second longer", status, data, 900.25, false},
       {"another status", Velto::make<ZelkInterruptStatus>("fap"), data, 900.0, false},
       {"another data", status, Velto::make<AgentInterruptData>(""), 900.0, false},
       {"no period at all", status, data, std::nan(""), false},
   };
   for (const auto& c : cases) {
      // Every row starts again from the 900-second handler, since the row before may have replaced
      // it.
      sm_->zelkHandlerSmIs(status, data, 900.0);
      const auto before = sm_->zelkHandlerSm();
      // 900.25 shows that the period is not compared in whole seconds. NaN equals nothing, so it
      // gives a new handler as well.
      const auto after = sm_->zelkHandlerSmIs(c.status, c.data, c.quietPeriod);
      EXPECT_EQ(after.ptr() == before.ptr(), c.kept) << c.what;
      EXPECT_TRUE(after->hasNotificationActive()) << c.what;
   }
   // This deleter also switches the handler off before returning it.
   const auto gone = sm_->zelkHandlerSmDel();
   ASSERT_TRUE(gone);
   EXPECT_FALSE(gone->hasNotificationActive());
   EXPECT_FALSE(sm_->zelkHandlerSm());
}

// The library passes a report on once per quiet period, and only for a
// watched interrupt.
TEST(InterruptLibrary, PassesWatchedReportsOnOncePerQuietPeriod) {
   const auto status = Velto::make<ZelkInterruptStatus>("fap");
   const auto data = Velto::make<AgentInterruptData>("");
   data->interruptIs(ZelkInterruptId(0x7943), true);
   const auto handler = ZelkHandlerSm::ZelkHandlerSmIs(status, data, 900.0);
   handler->hasNotificationActiveIs(true);

   const ZelkInterruptData watched("Fap0", ZelkInterruptId(0x7943));
   const ZelkInterruptData other("Fap0", ZelkInterruptId(0x7944));
   const struct {
      ZelkInterruptData report;
      double at;
      // The time expected in the data after the step, or no value where the interrupt must have no
      // entry.
      std::optional<double> last;
   } steps[] = {
       {watched, 10.0, 10.0},   {other, 10.0, std::nullopt}, {watched, 909.0, 10.0},
       {watched, 910.0, 910.0}, {watched, 1000.0, 910.0},
   };
   // The first report passes at 10. At 909 only 899 seconds have gone by, so 10 stays; at 910 it
   // is exactly 900, which is enough. At 1000 only 90 have passed since 910, so 910 stays.
   for (const auto& s : steps) {
      status->interruptRaisedIs(s.report, s.at);
      EXPECT_EQ(data->interruptLastReportedTime(s.report), s.last)
          << s.report.interruptId.value() << " at " << s.at;
   }
   // The unwatched interrupt was raised too but left no entry.
   EXPECT_EQ(data->interruptLastReportedTime().size(), 1u);

   handler->hasNotificationActiveIs(false);
   // 5000 is 4090 seconds after the last report, far beyond the quiet period, so only the
   // switched-off handler can explain that 910 stays.
   status->interruptRaisedIs(watched, 5000.0);
   EXPECT_EQ(data->interruptLastReportedTime(watched), 910.0);

   // Watching stops, and the entries of that interrupt go with it.
   data->interruptIs(ZelkInterruptId(0x7943), false);
   EXPECT_TRUE(data->interruptLastReportedTime().empty());
}

} // namespace
