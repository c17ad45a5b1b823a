/*
 * Ties an agent to its entity manager: it makes the shared-memory mount group on first use,
 * creates local entities through the manager, and records shared mounts as it forwards them. Order
 * numbers come from the manager's nextOrder.
 */
#include "AgentBase/Agent.h"

namespace AgentBase {

Velto::Ptr<OrvSharedMem::MountGroup> Mounter::getShmemMountGroup() {
   if (!shmemGroup_) {
      shmemGroup_ = Velto::Ptr<OrvSharedMem::MountGroup>(new OrvSharedMem::MountGroup);
      // Tried once, when the group is made. Later calls return the stored group, so a manager that
      // appears afterwards is not wired in here.
      if (Cordb::EntityManager* em = orderingManager()) {
         // The callback holds its own reference, so the manager outlives any use of it.
         Velto::Ptr<Cordb::EntityManager> keep(em);
         shmemGroup_->orderSourceIs([keep] { return keep->nextOrder(); });
      }
   }
   return shmemGroup_;
}

CAgent::CAgent(const Velto::String& name)
    : Orv::Entity(name)
    , Mounter(name)
    , agentName_(name) {}

CAgent::~CAgent() = default;

Velto::Ptr<Orv::Entity> CAgent::createLocalEntity(const Velto::String& name,
                                                  const Velto::String& typeName,
                                                  const Velto::String& path) {
   if (!em_) {
      return nullptr;
   }
   return em_->createLocalEntity(name, typeName.view(), path);
}

void CAgent::localEntitiesCreatedIs(bool created) {
   localEntitiesCreated_ = created;
   // False clears the flag but keeps the last order number; another true takes a fresh one.
   if (created && em_) {
      localCreatedOrder_ = em_->nextOrder();
   }
}

void CAgent::doStage(const Velto::String&, const Velto::String&) {}

} // namespace AgentBase

namespace Hardware::Zelk {

void FeatureAgent::doSharedMount(const Velto::Ptr<Cordb::MountGroup>& group,
                                 const Cordb::Mount& mount) {
   sharedMounts_.push_back(mount.path());
   if (group) {
      group->doMount(mount);
   }
}

Velto::Ptr<Orv::Entity> FeatureAgent::getSharedEntity(const Velto::String& path) const {
   return entityManager() ? entityManager()->getEntity(path) : nullptr;
}

} // namespace Hardware::Zelk
