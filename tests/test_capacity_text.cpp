// The capacity table as the runner prints it.
#include "IxoCapacity/TableCapacity.h"

#include <gtest/gtest.h>

namespace {

using IxoCapacity::capacityTableText;

// The entries go in out of order, and the rows come out sorted by FAP name, then table, then
// feature. An empty FAP name prints as system and goes last. Used% is used over max, so 584 of
// 3584 gives 16.3, and a max of 0 prints a dash because there is nothing to divide by.
TEST(CapacityText, OneRowPerFapTableAndFeatureSystemRowsLast) {
   IxoCapacity::TableCapacity table("tunnel");
   const IxoCapacity::TableEntry entries[] = {
       {{"SubInterfaces", "", ""}, 99, 8092, 0, 8191},
       {{"OutAc", "Common", "Jericho1"}, 584, 3000, 0, 3584},
       {{"ISEMA", "", "Jericho1"}, 120, 32648, 0, 32768},
       {{"InLIF", "ManagedTt", ""}, 990, 0, 0, 990},
       {{"ISEMA", "", "Jericho0"}, 0, 32768, 0, 32768},
       {{"OutAc", "L3Subinterface", "Jericho0"}, 0, 0, 0, 0},
   };
   for (const auto& e : entries) {
      table.entryIs(e);
   }
   EXPECT_EQ(capacityTableText(table),
             "FAP       Table          Feature               Used         Max   Used%\n"
             "Jericho0  ISEMA                                   0       32768     0.0\n"
             "Jericho0  OutAc          L3Subinterface           0           0       -\n"
             "Jericho1  ISEMA                                 120       32768     0.4\n"
             "Jericho1  OutAc          Common                 584        3584    16.3\n"
             "system    InLIF          ManagedTt              990         990   100.0\n"
             "system    SubInterfaces                          99        8191     1.2\n");
}

// Column widths follow the rows. With none, the FAP column is six wide, enough for the word
// system, against eight for Jericho0 above.
TEST(CapacityText, AnEmptyTableHasTheHeadingAlone) {
   IxoCapacity::TableCapacity table("tunnel");
   EXPECT_EQ(capacityTableText(table),
             "FAP     Table  Feature        Used         Max   Used%\n");
}

} // namespace
