// The sibling library hides all but what other libraries and programs reach
// by name. An object it makes must still be of one type on both sides of the
// boundary: this program casts what the library made, by its type name, by
// a factory, or through a base the library only declares in a header.
#include "Orv/Entity.h"
#include "Siblings/TcamDbStatus.h"
#include "Velto/Ptr.h"
#include "generated/Common.gen.h"
#include "generated/Evpn.gen.h"
#include "generated/Svi.gen.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

TEST(SiblingTypes, AnEntityMadeByItsTypeNameIsOfTheExportedClass) {
   Velto::Ptr<Orv::PtrInterface> made = Orv::TypeRegistry::instance().create(
       "ZelkTcam::TcamDbStatusDirBySlice", "pmfInfo");
   ASSERT_TRUE(made);
   auto slices = Velto::ptr_dynamic_cast<ZelkTcam::TcamDbStatusDirBySlice>(made);
   ASSERT_TRUE(slices);
   const Orv::PtrInterface& object = *made;
   EXPECT_EQ(typeid(object), typeid(ZelkTcam::TcamDbStatusDirBySlice));
   EXPECT_EQ(slices->name(), "pmfInfo");
   // Its members work on the object the library built.
   slices->tcamDbStatusDirIs(Velto::make<ZelkTcam::TcamDbStatusDir>("slice0"));
   EXPECT_TRUE(slices->tcamDbStatusDir("slice0"));
}

TEST(SiblingTypes, AStandInMadeByItsFactoryCastsBackFromItsBase) {
   Velto::Ptr<Orv::PtrInterface> made = Ixo::evpnVlanStatusFactory();
   ASSERT_TRUE(made);
   EXPECT_TRUE(Velto::ptr_dynamic_cast<Orv::Entity>(made));
   EXPECT_TRUE(Velto::ptr_dynamic_cast<Ixo::EvpnVlanStatus>(made));
   const Orv::PtrInterface& object = *made;
   EXPECT_EQ(typeid(object), typeid(Ixo::EvpnVlanStatus));
}

TEST(SiblingTypes, AHelperIsReachedThroughTheBaseItsHeaderDeclares) {
   Velto::Ptr<Orv::PtrInterface> made =
       Hardware::ZelkTunnel::sviPortMapHelperFactory(nullptr, nullptr);
   ASSERT_TRUE(made);
   EXPECT_TRUE(Velto::ptr_dynamic_cast<Hardware::Zelk::ZelkPortMapHelper>(made));
   EXPECT_FALSE(Velto::ptr_dynamic_cast<Hardware::ZelkTunnel::ZelkTunnelFapHelper>(made));
}

} // namespace
