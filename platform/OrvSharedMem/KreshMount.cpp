/*
 * Passes mounts and lookups on to the shared-memory manager of its Cordb entity manager.
 * handleInitialized() fetches that manager; before it has run, or when em_ is null, doMount() does
 * nothing and getEntity() returns null.
 */
#include "OrvSharedMem/KreshMount.h"

#include "Cordb/EntityManager.h"

#include <utility>

namespace OrvKresh {

Mount::Mount(Velto::Ptr<Cordb::EntityManager> em, Velto::Ptr<Orv::PtrInterface> other,
             Velto::String name)
    : em_(std::move(em))
    , other_(std::move(other))
    , name_(std::move(name)) {}

void Mount::handleInitialized() {
   sharedMem_ = OrvSharedMem::getEntityManager(em_);
}

void Mount::doMount(const Velto::String& path, const Velto::String& typeName,
                    const MountInfo& info) {
   if (sharedMem_) {
      sharedMem_->doMount(path, typeName, info);
   }
}

Velto::Ptr<Orv::Entity> Mount::getEntity(const Velto::String& path) const {
   return sharedMem_ ? sharedMem_->getEntity(path) : nullptr;
}

} // namespace OrvKresh
