/*
 * Keeps a tree of named entities under a root directory and logs mounts, closes and local
 * creations with numbers from one counter, so their relative order can be read back. A mount group
 * is obtained from the manager, takes mounts, is closed, and is then completed by
 * doMountsComplete, which passes the status to its mounter. Manager and mounter both hold the
 * group by Ptr; the group points back with plain pointers that their destructors clear, so either
 * side may go first.
 */
#include "Cordb/EntityManager.h"

#include "Orv/Errors.h"

#include <fmt/format.h>

#include <optional>

namespace Cordb {

namespace {

// Reads a path literally, one component at a time: leading slashes name the
// root, and an empty component after them (a doubled or a final "/") makes
// the path name nothing. `take(part, last)` gets each component until it
// returns false; false when the path names nothing.
template <typename Take>
bool readPath(std::string_view path, Take&& take) {
   while (!path.empty() && path.front() == '/') {
      path.remove_prefix(1);
   }
   // Both "" and "/" name the root: success without a call to take.
   if (path.empty()) {
      return true;
   }
   while (true) {
      const auto slash = path.find('/');
      const auto part = path.substr(0, slash);
      // "a/b" gives take("a", false) and take("b", true). "a/" gives take("a", false) and then
      // fails here, so a caller must discard what it gathered when the result is false.
      if (part.empty()) {
         return false;
      }
      const bool last = slash == std::string_view::npos;
      if (!take(part, last) || last) {
         return true;
      }
      path.remove_prefix(slash + 1);
   }
}

// The components of a path, or nullopt when it names nothing.
std::optional<std::vector<std::string_view>> splitPath(std::string_view path) {
   // The views point into the caller's path, which must outlive them.
   std::vector<std::string_view> parts;
   if (!readPath(path, [&parts](std::string_view part, bool) {
          parts.push_back(part);
          return true;
       })) {
      return std::nullopt;
   }
   return parts;
}

// The components of a path that is to hold an entity.
std::vector<std::string_view> publishedPath(const Velto::String& path) {
   auto parts = splitPath(path.view());
   if (!parts) {
      throw EntityPathException(
          fmt::format("\"{}\": a path with an empty component names no entity", path));
   }
   return *std::move(parts);
}

// The directory holding the last component, or null when a component on the
// way is missing or no directory.
Orv::Dir* findParent(Orv::Dir* root, const std::vector<std::string_view>& parts) {
   Orv::Dir* dir = root;
   // Stops before the last component: "a/b/c" walks a and b. Writing i + 1 < size() rather than
   // subtracting from the size keeps an empty list from wrapping around. Nothing is created on the
   // way, unlike in parentDir.
   for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      dir = dynamic_cast<Orv::Dir*>(dir->entityPtr(parts[i]).ptr());
      if (!dir) {
         return nullptr;
      }
   }
   return dir;
}

} // namespace

Mounter::~Mounter() {
   for (auto& g : mountGroups_) {
      // The manager may still hold the group; with a null mounter it can complete without a
      // callback.
      g->mounter_ = nullptr;
   }
}

MountGroup::MountGroup(EntityManager* manager, Mounter* mounter)
    : manager_(manager)
    , mounter_(mounter)
    , name_(mounter->nameString()) {}

// Mounts and closes pass through here first, so a closed group refuses further mounts and a second
// close.
EntityManager& MountGroup::liveManager(std::string_view operation) const {
   if (!manager_) {
      throw std::logic_error(fmt::format(
          "mount group \"{}\": {} after its entity manager is gone", name_, operation));
   }
   if (closed_) {
      throw std::logic_error(
          fmt::format("mount group \"{}\": {} after it was closed", name_, operation));
   }
   return *manager_;
}

void MountGroup::doMountGroup(const Velto::String& name) {
   auto& em = liveManager("doMountGroup");
   // The two empty fields are the type name and mode, which are filled in for path mounts.
   em.mounts_.push_back({name_, MountKind::group, name, {}, {}, em.nextOrder()});
}

void MountGroup::doMountProfile(const Velto::String& name) {
   auto& em = liveManager("doMountProfile");
   em.mounts_.push_back({name_, MountKind::profile, name, {}, {}, em.nextOrder()});
}

void MountGroup::doMount(const Mount& mount) {
   auto& em = liveManager("doMount");
   auto mode = mount.flags().mode();
   // Checked before the log is touched, so a rejected mount leaves no entry and uses up no order
   // number.
   if (mode.empty()) {
      throw InvalidMountMode(fmt::format("mount of \"{}\": flags {:#x} are no mount mode",
                                         mount.path(), mount.flags().val()));
   }
   em.mounts_.push_back({name_, MountKind::path, mount.path(), mount.typeName(),
                         Velto::String(mode), em.nextOrder()});
}

void MountGroup::doMount(const Velto::String& path, const Velto::String& typeName,
                         std::string_view mode) {
   Mount mount(path, typeName);
   mount.handleFlags(mode);
   doMount(mount);
}

void MountGroup::doClose(bool blocking, const Velto::String& label,
                         std::uint32_t timeoutSeconds) {
   auto& em = liveManager("doClose");
   // Set after liveManager, which would otherwise refuse this very close.
   closed_ = true;
   em.closes_.push_back({name_, blocking, label, timeoutSeconds, em.nextOrder()});
   // Puts the group within reach of the manager's doMountsComplete, which visits closed groups and
   // passes over open ones.
   em.closedGroups_.emplace_back(this);
}

bool MountGroup::doMountsComplete(MountStatus status) {
   // True is returned once per group. An open group is left alone, and a completed one keeps its
   // first status.
   if (!closed_ || complete_) {
      return false;
   }
   // The mounter's callback may drop the other references to this group, so one is held until the
   // return.
   Velto::Ptr<MountGroup> self(this);
   // Set before the callback, so a nested call returns false instead of telling the mounter twice.
   complete_ = true;
   status_ = status;
   if (mounter_) {
      mounter_->handleMountStatus(status);
   }
   return true;
}

EntityManager::EntityManager()
    : root_(Velto::make<Orv::Dir>()) {}

EntityManager::~EntityManager() {
   // A mounter may keep the group longer than the manager lives; the null pointer turns later
   // mounts into an exception instead of a use of freed memory.
   for (auto& g : groups_) {
      g->manager_ = nullptr;
   }
}

Velto::Ptr<Orv::Entity> EntityManager::getEntity(const Velto::String& path) const {
   // Walked as it is read: a lookup makes no list and no string. A missing
   // component and one that is no directory on the way name nothing.
   Velto::Ptr<Orv::Entity> found = root_;
   const Orv::Dir* dir = root_.ptr();
   const bool named = readPath(path.view(), [&](std::string_view part, bool last) {
      found = dir->entityPtr(part);
      // The last component may be any kind of entity; those before it must be directories.
      if (last) {
         return false;
      }
      dir = dynamic_cast<const Orv::Dir*>(found.ptr());
      if (!dir) {
         found = nullptr;
      }
      return dir != nullptr;
   });
   // For "a/" the walk has already found a when the empty component shows up, so found must be
   // dropped.
   return named ? found : nullptr;
}

Velto::Ptr<Orv::Dir> EntityManager::parentDir(const std::vector<std::string_view>& parts,
                                              const Velto::String& path) {
   Velto::Ptr<Orv::Dir> dir = root_;
   // Makes the directories that are missing: with just "a" present, "a/b/c/d" adds b and c and
   // returns c. The last component is left to the caller.
   for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      Velto::String name(parts[i]);
      auto child = dir->entityPtr(name);
      if (!child) {
         auto made = Velto::make<Orv::Dir>(name);
         dir->entityIs(made);
         dir = made;
         continue;
      }
      auto* next = dynamic_cast<Orv::Dir*>(child.ptr());
      if (!next) {
         throw EntityPathException(
             fmt::format("\"{}\": \"{}\" is no directory", path, name));
      }
      dir = Velto::Ptr<Orv::Dir>(next);
   }
   return dir;
}

void EntityManager::entityIs(const Velto::String& path,
                             const Velto::Ptr<Orv::Entity>& entity) {
   if (!entity) {
      Orv::throwMutatorArgNullPointerException("entity", "Cordb::EntityManager");
   }
   const auto parts = publishedPath(path);
   if (parts.empty()) {
      throw EntityPathException("the root of the state database cannot be replaced");
   }
   // A directory files an entity under its own name, so "x/y" cannot hold an entity named z.
   // Checked before parentDir, so a refused entity leaves no new directories behind.
   if (entity->name().view() != parts.back()) {
      throw EntityPathException(
          fmt::format("\"{}\": the entity is named \"{}\", not \"{}\"", path,
                      entity->name(), parts.back()));
   }
   auto dir = parentDir(parts, path);
   auto existing = dir->entityPtr(entity->name());
   // Publishing the same entity again must not remove it and add it back.
   if (existing == entity) {
      return;
   }
   // The replaced entity must not keep pointing at a directory that no
   // longer holds it.
   if (existing) {
      dir->entityDel(entity->name());
   }
   dir->entityIs(entity);
}

Velto::Ptr<Orv::Entity> EntityManager::entityDel(const Velto::String& path) {
   const auto parts = splitPath(path.view());
   // A malformed path and the root both give null here, where entityIs throws for them.
   if (!parts || parts->empty()) {
      return nullptr;
   }
   Orv::Dir* dir = findParent(root_.ptr(), *parts);
   return dir ? dir->entityDel(Velto::String(parts->back())) : nullptr;
}

Velto::Ptr<Orv::Entity> EntityManager::createEntity(const Velto::String& path,
                                                    std::string_view typeName) {
   // An existing entity is returned whatever its type; typeName matters just when one has to be
   // made.
   if (auto existing = getEntity(path)) {
      return existing;
   }
   // Looked up before parentDir, so an unknown type adds no directories to the tree.
   const Orv::TypeDescriptor* type = Orv::TypeRegistry::instance().type(typeName);
   if (!type) {
      throw EntityPathException(
          fmt::format("\"{}\": no type \"{}\" is registered", path, typeName));
   }
   const auto parts = publishedPath(path);
   if (parts.empty()) {
      throw EntityPathException("the root of the state database cannot be replaced");
   }
   auto dir = parentDir(parts, path);
   auto made = dir->createEntity(type, Velto::String(parts.back()));
   if (!made) {
      throw EntityPathException(
          fmt::format("\"{}\": type \"{}\" does not make an entity", path, typeName));
   }
   return made;
}

Velto::Ptr<Orv::Entity> EntityManager::createLocalEntity(const Velto::String& name,
                                                         std::string_view typeName,
                                                         const Velto::String& path) {
   // An exception here leaves no log entry, while a call that finds the entity already present is
   // logged like a creation.
   auto made = createEntity(path, typeName);
   localEntities_.push_back({name, Velto::String(typeName), path, nextOrder()});
   return made;
}

Velto::Ptr<MountGroup> EntityManager::getMountGroup(Mounter* mounter) {
   if (!mounter) {
      Orv::throwMutatorArgNullPointerException("mounter", "Cordb::MountGroup");
   }
   // One group per pair of mounter and manager: a repeated call gives the same group, even after
   // it was closed.
   for (auto& g : mounter->mountGroups_) {
      if (g->manager_ == this) {
         return g;
      }
   }
   Velto::Ptr<MountGroup> group(new MountGroup(this, mounter));
   groups_.push_back(group);
   mounter->mountGroups_.push_back(group);
   return group;
}

std::size_t EntityManager::doMountsComplete(MountStatus status) {
   // A mounter may drop its last hold on this manager while it is told.
   Velto::Ptr<EntityManager> self(references() ? this : nullptr);
   // Copied because a callback may close another group and so grow closedGroups_ during the loop.
   // Such a group waits for the next call.
   auto groups = closedGroups_;
   std::size_t completed = 0;
   for (auto& g : groups) {
      // Groups completed earlier return false, so a second call with no new closes returns 0.
      if (g->doMountsComplete(status)) {
         ++completed;
      }
   }
   return completed;
}

} // namespace Cordb
