// The platform's entity types that the state database and the runner create
// by their full names.
#include "Agent/Startup.h"
#include "HardwareZelk/Status.h"
#include "IxoCapacity/TableCapacity.h"
#include "Orv/Entity.h"
#include "SchanAccel/Coprocessor.h"

namespace {

// Made at first use and never deleted, so it is there whatever the order in which statics are
// built and destroyed.
Orv::TypeModule& platformModule() {
   static Orv::TypeModule* module = new Orv::TypeModule("Platform");
   return *module;
}

// The bool exists to run the registration while statics are initialised. Nothing outside refers to
// this code, so from a static library the linker takes it in only if told to.
[[maybe_unused]] const bool registered = [] {
   auto& m = platformModule();
   m.typeIs(Orv::TypeDescriptor::of<Orv::Entity>("Orv::Entity"));
   m.typeIs(Orv::TypeDescriptor::of<Orv::Dir>("Orv::Dir"));
   m.typeIs(Orv::TypeDescriptor::of<Hardware::Zelk::Status>("Hardware::Zelk::Status"));
   m.typeIs(
       Orv::TypeDescriptor::of<Hardware::Zelk::MdbStatus>("Hardware::Zelk::MdbStatus"));
   m.typeIs(Orv::TypeDescriptor::of<SchanAccel::CoprocessorStatusAttrLog>(
       "SchanAccel::CoprocessorStatusAttrLog"));
   m.typeIs(Orv::TypeDescriptor::of<Agent::StartupStatus>("Agent::StartupStatus"));
   m.typeIs(
       Orv::TypeDescriptor::of<IxoCapacity::TableCapacity>("IxoCapacity::TableCapacity"));
   return true;
}();

} // namespace
