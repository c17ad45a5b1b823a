#pragma once
// A mounter of shared-memory tables bound to one state-database entity
// manager: built with the manager, a second reference and a name, it serves
// mounts once handleInitialized has bound it to the manager's shared-memory
// side. Several steps that mount one table after another share one mounter.
#include "OrvSharedMem/EntityManager.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

namespace OrvKresh {

class Mount : public Orv::PtrInterface {
public:
   Mount(Velto::Ptr<Cordb::EntityManager> em, Velto::Ptr<Orv::PtrInterface> other,
         Velto::String name);

   // Binds the mounter to the shared-memory side of its entity manager; a
   // mounter without one stays unbound and mounts nothing.
   void handleInitialized();
   bool initialized() const noexcept { return static_cast<bool>(sharedMem_); }

   // Nothing is mounted before handleInitialized, and nothing is found.
   void doMount(const Velto::String& path, const Velto::String& typeName,
                const MountInfo& info);
   Velto::Ptr<Orv::Entity> getEntity(const Velto::String& path) const;

   const Velto::Ptr<Cordb::EntityManager>& em() const noexcept { return em_; }
   const Velto::Ptr<Orv::PtrInterface>& other() const noexcept { return other_; }
   const Velto::String& name() const noexcept { return name_; }

private:
   Velto::Ptr<Cordb::EntityManager> em_;
   Velto::Ptr<Orv::PtrInterface> other_;
   Velto::String name_;
   Velto::Ptr<OrvSharedMem::EntityManager> sharedMem_;
};

} // namespace OrvKresh
