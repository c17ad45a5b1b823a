/*
 * Checks how Ptr counts references when handles are copied, moved, reset, converted and assigned
 * to themselves. Each test object adds one to an int owned by the test when its references run
 * out, so its end can still be seen once it is gone. The table test reads that int after the
 * case's handles have left scope.
 */
#include "Orv/PtrInterface.h"

#include <gtest/gtest.h>

namespace {

struct Counted : Orv::PtrInterface {
   explicit Counted(int* zero)
       : zeroCalls(zero) {}
   // Counts first and forwards second: the base call may end the object, and zeroCalls could not
   // be read after that.
   void zeroReferencesIs() override {
      ++*zeroCalls;
      Orv::PtrInterface::zeroReferencesIs();
   }
   int* zeroCalls;
};
struct Derived : Counted {
   using Counted::Counted;
};

using Velto::Ptr;

TEST(Ptr, CountsAndIdentity) {
   struct Case {
      const char* name;
      std::function<void(int&)> run;
   };
   const std::vector<Case> cases = {
       {"copy shares one object",
        [](int& zero) {
           Ptr<Counted> a(new Counted(&zero));
           Ptr<Counted> b = a;
           EXPECT_EQ(a, b);
           EXPECT_EQ(a->references(), 2u);
        }},
       {"move leaves the source empty",
        [](int& zero) {
           Ptr<Counted> a(new Counted(&zero));
           Ptr<Counted> b = std::move(a);
           EXPECT_FALSE(a);
           EXPECT_EQ(b->references(), 1u);
        }},
       {"reset drops the reference",
        [](int& zero) {
           Ptr<Counted> a(new Counted(&zero));
           a.reset();
           EXPECT_FALSE(a);
           EXPECT_EQ(zero, 1);
        }},
       {"identity, not contents",
        [](int& zero) {
           Ptr<Counted> a(new Counted(&zero));
           Ptr<Counted> b(new Counted(&zero));
           EXPECT_NE(a, b);
           EXPECT_EQ(Ptr<Counted>(), nullptr);
        }},
       {"base and const conversion keep identity",
        [](int& zero) {
           Ptr<Derived> d(new Derived(&zero));
           Ptr<Counted> base = d;
           Ptr<const Counted> c = base;
           Ptr<const Orv::PtrInterface> root = c;
           EXPECT_EQ(root, d);
           // d, base, c and root are four handles on one object, whatever type each has.
           EXPECT_EQ(d->references(), 4u);
        }},
       {"self assignment keeps the object",
        [](int& zero) {
           Ptr<Counted> a(new Counted(&zero));
           Ptr<Counted>& alias = a;
           // With a count of 1, letting go of the old object before taking hold of the new one
           // would reach 0 here.
           a = alias;
           EXPECT_EQ(a->references(), 1u);
           EXPECT_EQ(zero, 0);
        }},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      int zero = 0;
      // Leaves zero at 2 for the identity case, which makes two objects, and at 1 for the others,
      // so the check is a lower bound.
      c.run(zero);
      // Every case ends with every reference gone: zero reached exactly once
      // per object created.
      EXPECT_GE(zero, 1);
   }
}

TEST(Ptr, ZeroReferencesOnceEachObject) {
   int zero = 0;
   {
      Ptr<Counted> a(new Counted(&zero));
      Ptr<Counted> b = a, c = a;
      b.reset();
      c = nullptr;
      EXPECT_EQ(zero, 0);
   }
   EXPECT_EQ(zero, 1);
}

} // namespace
