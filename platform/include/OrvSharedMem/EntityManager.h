#pragma once
// The shared-memory side of a state-database entity manager: tables that live
// in shared memory are mounted by path with a type name and a mount
// description, then fetched by the same path. The stand-in keeps each mounted
// table as an entity of the registered type of that name (an
// OrvKresh::Collection when no such type is registered), one per path. Once
// homed in a directory, a mounted OrvKresh::SharedCollection keeps its
// entries in a file there, so they outlive the process.
#include "Orv/Entity.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Cordb {
class EntityManager;
}

namespace OrvKresh {

enum class OrvKreshType : std::uint8_t {};

// One collection of a shared-memory table: its name, its room in entries and
// its one boolean option.
struct CollectionInfo {
   Velto::String name;
   std::uint32_t size = 0;
   bool option = false;
};

class MountInfo {
public:
   explicit MountInfo(OrvKreshType kind)
       : kind_(kind) {}
   OrvKreshType kind() const noexcept { return kind_; }
   void collectionInfoIs(const CollectionInfo& info) { collections_.push_back(info); }
   const std::vector<CollectionInfo>& collections() const noexcept {
      return collections_;
   }

private:
   OrvKreshType kind_;
   std::vector<CollectionInfo> collections_;
};

} // namespace OrvKresh

namespace OrvSharedMem {

class EntityManager : public Orv::PtrInterface {
public:
   struct Mounted {
      Velto::String path;
      Velto::String typeName;
      OrvKresh::MountInfo info;
      Velto::Ptr<Orv::Entity> table;
   };

   // Mounting a path again keeps the table mounted first.
   void doMount(const Velto::String& path, const Velto::String& typeName,
                const OrvKresh::MountInfo& info);
   // Null when nothing is mounted at the path.
   Velto::Ptr<Orv::Entity> getEntity(const Velto::String& path) const;
   const std::vector<Mounted>& mounts() const noexcept { return mounts_; }

   // A shared collection mounted from now on is homed in
   // "<directory>/<prefix><path with '/' as '-'>", with room for the entries
   // of its description's first collection.
   void homeIs(std::string directory, std::string prefix);
   const std::string& homeDirectory() const noexcept { return homeDirectory_; }

   // Set while the manager vouches for its tables itself; a reader checks a
   // table it fetched when it is clear.
   std::uint8_t safeAccess() const noexcept { return safeAccess_; }
   void safeAccessIs(std::uint8_t on) noexcept { safeAccess_ = on; }
   // The stand-in keeps the path of each check, in order.
   void assertSafeToAccess(const Velto::Ptr<Orv::Entity>& entity,
                           const Velto::String& path);
   const std::vector<Velto::String>& safeAccessChecks() const noexcept {
      return safeAccessChecks_;
   }

private:
   std::vector<Mounted> mounts_;
   std::uint8_t safeAccess_ = 0;
   std::vector<Velto::String> safeAccessChecks_;
   std::string homeDirectory_;
   std::string homePrefix_;
};

// The shared-memory entity manager of a state-database entity manager, made
// the first time it is asked for and the same for it afterwards.
Velto::Ptr<EntityManager> getEntityManager(const Velto::Ptr<Cordb::EntityManager>& em);

} // namespace OrvSharedMem
