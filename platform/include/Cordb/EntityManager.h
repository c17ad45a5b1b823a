#pragma once
// The state database as an agent sees it: a tree of entities by path, the
// mount groups through which an agent declares what it reads and writes, and
// the entities it creates for itself. The runner and the tests publish into
// the tree and decide when, and how, the declared mounts complete.
#include "Cordb/Mount.h"
#include "Orv/Entity.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Cordb {

class EntityManager;
class MountGroup;

// A path that cannot be published or created: a component on the way is no
// directory, the entity's name is not the path's last component, the type
// name is not registered.
class EntityPathException : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// Whoever declares mounts: told the outcome once its mount group completes.
// Not reference-counted itself, so that an entity can also be a mounter.
class Mounter {
public:
   explicit Mounter(Velto::String name = {})
       : mounterName_(std::move(name)) {}
   Mounter(const Mounter&) = delete;
   Mounter& operator=(const Mounter&) = delete;
   // Its mount groups outlive it; they stop calling it.
   virtual ~Mounter();

   virtual Velto::String nameString() const { return mounterName_; }
   virtual void handleMountStatus(MountStatus) {}

private:
   friend class EntityManager;
   Velto::String mounterName_;
   std::vector<Velto::Ptr<MountGroup>> mountGroups_;
};

enum class MountKind : std::uint8_t { group, profile, path };

// The records below share one `order` sequence per manager, so a test can tell
// whether a mount, a local entity or a close came first.

// One declaration of a mount group.
struct MountRecord {
   Velto::String mountGroup; // name of the declaring group (its mounter's name)
   MountKind kind;
   Velto::String path;     // the mounted path, or the group or profile name
   Velto::String typeName; // empty unless kind is path
   Velto::String mode;     // "r", "ri", "w"; empty unless kind is path
   std::uint32_t order;
};

struct LocalEntityRecord {
   Velto::String name;
   Velto::String typeName;
   Velto::String path;
   std::uint32_t order;
};

struct CloseRecord {
   Velto::String mountGroup;
   bool blocking;
   Velto::String label;
   std::uint32_t timeoutSeconds;
   std::uint32_t order;
};

class MountGroup : public Orv::PtrInterface {
public:
   const Velto::String& name() const noexcept { return name_; }
   Mounter* mounter() const noexcept { return mounter_; }
   EntityManager* manager() const noexcept { return manager_; }

   // Declarations; each throws std::logic_error once the group is closed.
   void doMountGroup(const Velto::String& name);
   void doMountProfile(const Velto::String& name);
   // Throws InvalidMountMode unless the flags are those of "r", "ri" or "w".
   void doMount(const Mount& mount);
   void doMount(const Velto::String& path, const Velto::String& typeName,
                std::string_view mode);

   // Ends the declarations; the mounts complete later, when the runner says.
   // Closing twice throws std::logic_error.
   void doClose(bool blocking = false, const Velto::String& label = {},
                std::uint32_t timeoutSeconds = 0);
   bool closed() const noexcept { return closed_; }

   // Completes a closed group once: records the status and tells the
   // mounter. Returns false (and does nothing) when the group is still open
   // or already complete.
   bool doMountsComplete(MountStatus status);
   bool mountsComplete() const noexcept { return complete_; }
   MountStatus mountStatus() const noexcept { return status_; }

private:
   friend class EntityManager;
   friend class Mounter;
   MountGroup(EntityManager* manager, Mounter* mounter);
   EntityManager& liveManager(std::string_view operation) const;

   EntityManager* manager_;
   Mounter* mounter_;
   Velto::String name_;
   bool closed_ = false;
   bool complete_ = false;
   MountStatus status_ = mountFailure_;
};

class EntityManager : public Orv::PtrInterface {
public:
   EntityManager();
   ~EntityManager() override;

   const Velto::Ptr<Orv::Dir>& root() const noexcept { return root_; }

   // Paths are "a/b/c" from the root, read literally: leading slashes are
   // the root, so "" is the root itself, and a path with an empty component
   // after them ("a//b", "a/b/") names nothing. Null when nothing is at the
   // path.
   Velto::Ptr<Orv::Entity> getEntity(const Velto::String& path) const;
   // Null also when the entity there is not a T.
   template <typename T>
   Velto::Ptr<T> getEntity(const Velto::String& path) const {
      return Velto::Ptr<T>(dynamic_cast<T*>(getEntity(path).ptr()));
   }

   // Publishes `entity` at `path`, creating the directories on the way and
   // replacing what was there. Its name must be the path's last component.
   void entityIs(const Velto::String& path, const Velto::Ptr<Orv::Entity>& entity);
   // The entity removed, or null when nothing was there.
   Velto::Ptr<Orv::Entity> entityDel(const Velto::String& path);
   // Creates an entity of the registered type `typeName`, named by the last
   // component, at `path`; an entity already there is returned as it is.
   Velto::Ptr<Orv::Entity> createEntity(const Velto::String& path,
                                        std::string_view typeName);

   // An entity the agent makes for itself rather than mounts. It sits in the
   // tree like any other, so later lookups find it; like every entity in the
   // tree it is named by the path's last component, and `name` is recorded
   // beside it.
   Velto::Ptr<Orv::Entity> createLocalEntity(const Velto::String& name,
                                             std::string_view typeName,
                                             const Velto::String& path);

   // The mounter's group in this manager, created on first use.
   Velto::Ptr<MountGroup> getMountGroup(Mounter* mounter);

   // Completes every closed group not yet complete, in the order they were
   // closed, each with `status`. Returns how many were completed.
   std::size_t doMountsComplete(MountStatus status);

   const std::vector<MountRecord>& mounts() const noexcept { return mounts_; }
   const std::vector<LocalEntityRecord>& localEntities() const noexcept {
      return localEntities_;
   }
   const std::vector<CloseRecord>& closes() const noexcept { return closes_; }

   // The next number of the shared record order, for other mount facilities
   // whose events interleave with this manager's.
   std::uint32_t nextOrder() noexcept { return order_++; }

   // The shared-memory side of this manager (OrvSharedMem::getEntityManager),
   // kept here so that it lives and dies with the manager.
   const Velto::Ptr<Orv::PtrInterface>& sharedMemManager() const noexcept {
      return sharedMemManager_;
   }
   void sharedMemManagerIs(const Velto::Ptr<Orv::PtrInterface>& m) {
      sharedMemManager_ = m;
   }

private:
   friend class MountGroup;
   Velto::Ptr<Orv::Dir> parentDir(const std::vector<std::string_view>& parts,
                                  const Velto::String& path);

   Velto::Ptr<Orv::Dir> root_;
   std::vector<Velto::Ptr<MountGroup>> groups_;
   std::vector<Velto::Ptr<MountGroup>> closedGroups_;
   std::vector<MountRecord> mounts_;
   std::vector<LocalEntityRecord> localEntities_;
   std::vector<CloseRecord> closes_;
   std::uint32_t order_ = 0;
   Velto::Ptr<Orv::PtrInterface> sharedMemManager_;
};

} // namespace Cordb
