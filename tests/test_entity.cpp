/*
 * Checks how entities are created from type descriptors, by a directory and by full name through
 * the process-wide registry, and how a child's parent link follows its place in the directory. A
 * module registers each descriptor and withdraws it when destroyed, so it must outlive the lookups
 * that use the type.
 */
#include "Orv/Entity.h"

#include <gtest/gtest.h>

namespace {

struct Widget : Orv::Entity {
   using Orv::Entity::Entity;
};

TEST(Dir, CreateEntityWithRegisteredType) {
   Orv::TypeModule module("test");
   const Orv::TypeDescriptor* type =
       module.typeIs(Orv::TypeDescriptor::of<Widget>("Test::Widget"));
   Velto::Ptr<Orv::Dir> dir(new Orv::Dir("root"));
   auto child = dir->createEntity(type, "w1");
   ASSERT_TRUE(child);
   EXPECT_NE(dynamic_cast<Widget*>(child.ptr()), nullptr);
   EXPECT_TRUE(dir->entityPtrHas("w1"));
   EXPECT_EQ(dir->entityPtr("w1"), child);
   EXPECT_EQ(child->parent(), dir.ptr());
   // Asking again returns the same child.
   EXPECT_EQ(dir->createEntity(type, "w1"), child);
}

TEST(TypeRegistry, CreatesByFullName) {
   Orv::TypeModule module("test");
   module.typeIs(Orv::TypeDescriptor::of<Widget>("Test::Widget2"));
   auto obj = Orv::TypeRegistry::instance().create("Test::Widget2", "x");
   ASSERT_TRUE(obj);
   EXPECT_EQ(dynamic_cast<Widget*>(obj.ptr())->name(), "x");
   // An unknown name gives a null pointer, not an exception.
   EXPECT_FALSE(Orv::TypeRegistry::instance().create("Test::Nothing", "x"));
}

TEST(TypeRegistry, ModuleGoneUnregisters) {
   {
      Orv::TypeModule module("test");
      module.typeIs(Orv::TypeDescriptor::of<Widget>("Test::Short"));
      EXPECT_NE(Orv::TypeRegistry::instance().type("Test::Short"), nullptr);
   }
   EXPECT_EQ(Orv::TypeRegistry::instance().type("Test::Short"), nullptr);
}

} // namespace

namespace {

TEST(Dir, ReplacedChildNoLongerPointsBack) {
   Velto::Ptr<Orv::Dir> dir(new Orv::Dir("root"));
   // Both entities are called x, so the second takes the first one's slot. The local pointer keeps
   // the first alive so its cleared parent can be read.
   Velto::Ptr<Orv::Entity> first(new Orv::Entity("x"));
   Velto::Ptr<Orv::Entity> second(new Orv::Entity("x"));
   dir->entityIs(first);
   dir->entityIs(second);
   EXPECT_EQ(first->parent(), nullptr);
   EXPECT_EQ(second->parent(), dir.ptr());
   EXPECT_EQ(dir->entityPtr("x"), second);
}

} // namespace
