/*
 * Makes and keeps one table entity for each mounted path, and finds it again by that path.
 * getEntityManager() gives the manager attached to a Cordb entity manager, making and attaching
 * one where needed. homeIs() affects only later mounts, because doMount() reads the directory and
 * prefix as it makes a table.
 */
#include "OrvSharedMem/EntityManager.h"

#include "Cordb/EntityManager.h"
#include "OrvSharedMem/MountGroup.h"
#include "OrvSharedMem/SharedCollection.h"

#include <algorithm>

namespace OrvSharedMem {

void EntityManager::doMount(const Velto::String& path, const Velto::String& typeName,
                            const OrvKresh::MountInfo& info) {
   // The first mount of a path wins; a later one changes nothing, even with another type or info.
   if (getEntity(path)) {
      return;
   }
   // The entity is named after the last part of the path: "a/b/c" gives "c", and a path without a
   // slash is used whole.
   const auto slash = path.view().rfind('/');
   const Velto::String name(
       slash == std::string_view::npos ? path.view() : path.view().substr(slash + 1));
   auto made = Orv::TypeRegistry::instance().create(typeName.view(), name);
   Velto::Ptr<Orv::Entity> table(dynamic_cast<Orv::Entity*>(made.ptr()));
   // Where the registry gives no Orv::Entity for the type, a plain Collection takes its place, so
   // the mount still has a table.
   if (!table) {
      table = Velto::Ptr<Orv::Entity>(new OrvKresh::Collection(name, typeName));
   }
   auto* shared = dynamic_cast<OrvKresh::SharedCollection*>(table.ptr());
   if (shared && !homeDirectory_.empty() && !info.collections().empty()) {
      // Slashes in the path become '-', so that it adds no subdirectories: directory "/d", prefix
      // "p-" and path "a/b" give "/d/p-a-b".
      std::string file = homeDirectory_ + "/" + homePrefix_;
      for (const char c : path.view()) {
         file += c == '/' ? '-' : c;
      }
      shared->homeIs(file, info.collections().front().size);
   }
   if (mounts_.empty()) {
      // A start mounts a few dozen tables; growing one by one would move
      // every mount made so far at each doubling.
      mounts_.reserve(32);
   }
   mounts_.push_back(Mounted{path, typeName, info, table});
}

void EntityManager::homeIs(std::string directory, std::string prefix) {
   homeDirectory_ = std::move(directory);
   homePrefix_ = std::move(prefix);
}

Velto::Ptr<Orv::Entity> EntityManager::getEntity(const Velto::String& path) const {
   auto it = std::find_if(mounts_.begin(), mounts_.end(),
                          [&](const Mounted& m) { return m.path == path; });
   return it == mounts_.end() ? nullptr : it->table;
}

void EntityManager::assertSafeToAccess(const Velto::Ptr<Orv::Entity>&,
                                       const Velto::String& path) {
   safeAccessChecks_.push_back(path);
}

Velto::Ptr<EntityManager> getEntityManager(const Velto::Ptr<Cordb::EntityManager>& em) {
   if (!em) {
      return nullptr;
   }
   Velto::Ptr<EntityManager> m(
       dynamic_cast<EntityManager*>(em->sharedMemManager().ptr()));
   // The cast gives null both when no manager is set and when the one set is of another type;
   // either way a new one is attached.
   if (!m) {
      m = Velto::Ptr<EntityManager>(new EntityManager);
      em->sharedMemManagerIs(m);
   }
   return m;
}

} // namespace OrvSharedMem
