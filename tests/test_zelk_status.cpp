// The chip status: its change notifications, keyed by FAP, and the chunk
// memory mode that follows the oldest FAP in the system.
#include "HardwareZelk/Status.h"
#include "Mirvane/Mirvane.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Mirvane::DmamemMode;

// The mode is read from the status at each call, so the same object gives none for Jericho and
// dmaCapable once its oldest FAP becomes Jericho2.
TEST(ZelkStatus, DmamemModeFollowsTheOldestFap) {
   auto s = Velto::make<Hardware::Zelk::Status>("s");
   EXPECT_EQ(Hardware::Zelk::getMirvaneDmamemMode(nullptr), DmamemMode::none);
   s->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho_);
   EXPECT_EQ(Hardware::Zelk::getMirvaneDmamemMode(s), DmamemMode::none);
   s->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho2_);
   EXPECT_EQ(Hardware::Zelk::getMirvaneDmamemMode(s), DmamemMode::dmaCapable);
}

struct KeyRecorder : Velto::Subscriber {
   std::vector<std::pair<Velto::AttrId, std::string>> seen;
   void onAttribute(Velto::AttrId id, const Velto::AttrKey& k) override {
      // A string key is kept as is, a numeric key 3 becomes "3", and an attribute with no key is
      // recorded as "".
      seen.emplace_back(id, k.hasStr
                                ? std::string(k.str)
                                : (k.hasNum ? std::to_string(k.num) : std::string()));
   }
};

TEST(ZelkStatus, ChangesNotifyOnceKeyedByFap) {
   auto s = Velto::make<Hardware::Zelk::Status>("s");
   KeyRecorder r;
   s->notifieeList()->subscriberAdd(&r);
   s->fapIdIs("Fap3", 3);
   // Setting an equal value again must stay silent.
   s->fapIdIs("Fap3", 3);
   s->fapTypeIs(3, Hardware::Zelk::fapTypeJericho2_);
   s->oldestFapInSystemIs(Hardware::Zelk::fapTypeJericho2_);
   s->tcamProfileNameIs("default");
   s->tcamProfileNameIs("default");
   s->fapIdDel("Fap3");
   s->fapIdDel("Fap3");
   using H = Hardware::Zelk::Status;
   // Eight calls leave five entries, in call order. The delete reports the same id and key as the
   // insert, so a subscriber must read the status to tell them apart.
   EXPECT_EQ(r.seen, (std::vector<std::pair<Velto::AttrId, std::string>>{
                         {H::fapNameToIdAttrId, "Fap3"},
                         {H::fapIdToTypeAttrId, "3"},
                         {H::oldestFapInSystemAttrId, ""},
                         {H::tcamProfileNameAttrId, ""},
                         {H::fapNameToIdAttrId, "Fap3"}}));
   EXPECT_FALSE(s->fapId("Fap3"));
   // Deleting the name leaves the type stored under id 3.
   EXPECT_EQ(s->fapType(3), Hardware::Zelk::fapTypeJericho2_);
   // The recorder was added by address and is destroyed before s, so it is removed first.
   s->notifieeList()->subscriberRemove(&r);
}

} // namespace
