// The capacity keys and figures: their text forms and readers, the names
// tables and features are published under, and the feature set of a table.
#include "ZelkTunnel/ZelkTunnelCapacity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace Hardware::ZelkTunnel;

// A key is written, read back and written again through the stream operator, which must give the
// same text. The FAP id 4294967295 is the largest 32-bit value, so a reader that goes through a
// signed or narrower number would fail here.
TEST(CapacityTypes, KeyTextFormRoundTrips) {
   const CapacityKey cases[] = {
       {tableOutAc, featureOutAcSviEgress, 3},
       {tableISemA, featureNone, 0},
       {tableSubIntfCount, featureOutAcL3Subinterface, 4294967295u},
       {tableMdbESem, featureOutAcCommon, 128},
   };
   for (const auto& k : cases) {
      const std::string text = k.valueToStrep();
      SCOPED_TRACE(text);
      const CapacityKey back = CapacityKey::fromStrep(text);
      EXPECT_TRUE(back.isEq(k));
      EXPECT_EQ(back.fapId(), k.fapId());
      std::ostringstream os;
      os << k;
      EXPECT_EQ(os.str(), text);
   }
   EXPECT_EQ(CapacityKey(tableOutAc, featureOutAcSviEgress, 3).valueToStrep(),
             "Value('Hardware::ZelkTunnel::CapacityKey', ** {'table': tableOutAc, "
             "'feature': featureOutAcSviEgress, 'fapId': 3})");
   // A default key is not an invalid marker: it equals the real key of ISEM A without a feature on
   // FAP 0.
   EXPECT_TRUE(CapacityKey().isEq(CapacityKey(tableISemA, featureNone, 0)));
}

// The pair of 4294967295 figures checks that neither field is cut short or turned negative on its
// way through the text.
TEST(CapacityTypes, UsageStatsTextFormRoundTrips) {
   const CapacityUsageStats cases[] = {{0, 0}, {120, 32768}, {4294967295u, 4294967295u}};
   for (const auto& s : cases) {
      const std::string text = s.valueToStrep();
      SCOPED_TRACE(text);
      EXPECT_TRUE(CapacityUsageStats::fromStrep(text).isEq(s));
      std::ostringstream os;
      os << s;
      EXPECT_EQ(os.str(), text);
   }
   EXPECT_EQ(
       CapacityUsageStats().valueToStrep(),
       "Value('Hardware::ZelkTunnel::CapacityUsageStats', ** {'used': 0, 'max': 0})");
}

// Each FALSE case differs from its partner in a single field, so a comparison that skips that
// field is caught by that case alone.
TEST(CapacityTypes, EqualityComparesEveryField) {
   const CapacityKey k(tableOutAc, featureOutAcCommon, 3);
   EXPECT_FALSE(k.isEq(CapacityKey(tableOutAc, featureOutAcSviEgress, 3)));
   EXPECT_FALSE(k.isEq(CapacityKey(tableISemB, featureOutAcCommon, 3)));
   EXPECT_FALSE(k.isEq(CapacityKey(tableOutAc, featureOutAcCommon, 4)));
   EXPECT_FALSE(CapacityUsageStats(1, 2).isEq(CapacityUsageStats(2, 2)));
   EXPECT_FALSE(CapacityUsageStats(1, 2).isEq(CapacityUsageStats(1, 3)));
   EXPECT_TRUE(CapacityTableNames().isEq(CapacityTableNames()));
   EXPECT_EQ(CapacityTableNames().valueToStrep(), "");
   EXPECT_EQ(CapacityFeatureStrings().valueToStrep(), "");
   // The names type has an empty text form, so reading it must consume nothing and leave the
   // cursor in front of the text that follows.
   Orv::CharRange in("rest");
   CapacityTableNames read(in);
   EXPECT_EQ(in.rest(), "rest");
}

// The reader reports two kinds of failure. A bad value inside a well-formed text raises
// DeserializeException, which names the attribute; text that departs from the expected form raises
// ParseException.
TEST(CapacityTypes, MalformedTextFails) {
   const std::string good = CapacityKey(tableOutAc, featureNone, 7).valueToStrep();
   struct Case {
      std::string text;
      const char* attribute; // null: a cursor mismatch, not an attribute's
   };
   // 4294967296 is one more than a 32-bit FAP id holds. Table 11 is one past the last table,
   // number 10: it can still be written out, but the reader refuses it. The last case cuts off the
   // closing brace and parenthesis.
   const Case cases[] = {
       {"Value('Hardware::ZelkTunnel::CapacityKey', ** {'table': tableNope, 'feature': "
        "featureNone, 'fapId': 7})",
        "table"},
       {"Value('Hardware::ZelkTunnel::CapacityKey', ** {'table': tableOutAc, 'feature': "
        "featureNope, 'fapId': 7})",
        "feature"},
       {"Value('Hardware::ZelkTunnel::CapacityKey', ** {'table': tableOutAc, 'feature': "
        "featureNone, 'fapId': 4294967296})",
        "fapId"},
       {CapacityKey(static_cast<CapacityTable>(11), featureNone, 7).valueToStrep(),
        "table"},
       {good + " ", nullptr},
       {good + "x", nullptr},
       {"Value('Hardware::ZelkTunnel::CapacityUsageStats', ** {'table': tableOutAc, "
        "'feature': featureNone, 'fapId': 7})",
        nullptr},
       {good.substr(0, good.size() - 2), nullptr},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      try {
         (void)CapacityKey::fromStrep(c.text);
         ADD_FAILURE() << "read";
      } catch (const Orv::DeserializeException& e) {
         // The null check has to stop the test here, because the next line compares the attribute
         // name with this pointer.
         ASSERT_NE(c.attribute, nullptr) << e.what();
         EXPECT_EQ(e.attribute(), c.attribute);
      } catch (const Orv::ParseException& e) {
         EXPECT_EQ(c.attribute, nullptr) << e.what();
      }
   }
   EXPECT_THROW(
       CapacityUsageStats::fromStrep(CapacityUsageStats(1, 2).valueToStrep() + "}"),
       Orv::ParseException);
}

// Numbers run up to 10 for tables, so 11 is the first one refused. Features are looked up by
// enumerator name; Common is a name as printed in the capacity table, not an enumerator, and so it
// is refused as well.
TEST(CapacityTypes, EnumerationsByNumberAndName) {
   EXPECT_EQ(CapacityTableInstance(10u), tableSubIntfCount);
   EXPECT_EQ(CapacityTableInstance("tableMdbISem2"), tableMdbISem2);
   EXPECT_EQ(CapacityFeatureInstance(2u), featureOutAcL3Subinterface);
   EXPECT_EQ(stringValue(tableISemA), "tableISemA");
   EXPECT_EQ(stringValue(featureOutAcSviEgress), "featureOutAcSviEgress");
   EXPECT_THROW(CapacityTableInstance(11u), Orv::RangeException);
   EXPECT_THROW(CapacityFeatureInstance("Common"), Orv::RangeException);
}

// Adding a feature twice keeps one copy, while deleting an absent feature or clearing an empty set
// changes nothing. Callers therefore need no check beforehand.
TEST(CapacityTypes, FeatureMapIsASet) {
   Velto::Ptr<CapacityTableFeatureMap> m(new CapacityTableFeatureMap(tableOutAc));
   EXPECT_EQ(m->table(), tableOutAc);
   m->featureIs(featureNone);
   m->featureIs(featureNone);
   EXPECT_EQ(m->feature().size(), 1u);
   m->featureDel(featureOutAcCommon);
   EXPECT_EQ(m->feature().size(), 1u);
   m->featureDelAll();
   EXPECT_TRUE(m->feature().empty());
   m->featureDelAll();
   EXPECT_TRUE(m->feature().empty());
}

// Positions in the module's type list are fixed: a type inserted in the middle shifts those behind
// it and breaks these indices. The last check compares pointers, so an object must report the very
// descriptor held by the module, not an equal copy.
TEST(CapacityTypes, TypesAreDeclaredInOrder) {
   const auto& types = capacityTypeModule().types();
   ASSERT_EQ(types.size(), 9u);
   EXPECT_EQ(capacityTypeModule().name(), "ZelkTunnelCapacity");
   EXPECT_EQ(types[0]->name(), "Hardware::ZelkTunnel::CapacityTableNames");
   EXPECT_EQ(types[6]->name(), "Hardware::ZelkTunnel::CapacityUsageStats");
   Velto::Ptr<CapacityTableFeatureMap> m(new CapacityTableFeatureMap(tableISemA));
   EXPECT_EQ(m->fwkType(), types[5].get());
}

} // namespace
