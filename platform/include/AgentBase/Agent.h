#pragma once
// The agent framework: the base every agent derives from. The runner creates
// the agent by type name, gives it its name, entity manager and cell, calls
// `doInit`, completes the mounts the agent declared and drives the boot stages.
#include "Agent/AgentCommand.h"
#include "Cordb/EntityManager.h"
#include "Cordb/Mount.h"
#include "HardwareZelk/SharedFwdPlaneStatus.h"
#include "Orv/Entity.h"
#include "OrvSharedMem/MountGroup.h"
#include "Qok/TaskScheduler.h"
#include "Redundancy/RedundancyStatus.h"

#include <cstdint>
#include <vector>

namespace AgentBase {

// The agent's mounter: besides the state-database mounts it owns the agent's
// shared-memory mount group.
class Mounter : public Cordb::Mounter {
public:
   using Cordb::Mounter::Mounter;
   // The state database finished the agent's mounts.
   virtual void doCordbMountsComplete(Cordb::MountStatus) {}
   void handleMountStatus(Cordb::MountStatus status) override {
      doCordbMountsComplete(status);
   }

   Velto::Ptr<OrvSharedMem::MountGroup> getShmemMountGroup();

protected:
   // Shared-memory events are ordered with the state database's records.
   virtual Cordb::EntityManager* orderingManager() const { return nullptr; }

private:
   Velto::Ptr<OrvSharedMem::MountGroup> shmemGroup_;
};

class CAgent : public Orv::Entity, public Mounter {
public:
   explicit CAgent(const Velto::String& name);
   ~CAgent() override;

   // Values the platform sets before it initialises the agent.
   const Velto::String& agentName() const noexcept { return agentName_; }
   void agentNameIs(const Velto::String& n) { agentName_ = n; }
   const Velto::String& entityName() const noexcept { return name(); }
   const Velto::Ptr<Cordb::EntityManager>& entityManager() const noexcept { return em_; }
   void entityManagerIs(const Velto::Ptr<Cordb::EntityManager>& em) { em_ = em; }
   std::uint16_t cellId() const noexcept { return cellId_; }
   void cellIdIs(std::uint16_t c) noexcept { cellId_ = c; }
   const Velto::String& rootPath() const noexcept { return rootPath_; }
   void rootPathIs(const Velto::String& p) { rootPath_ = p; }
   const Velto::Ptr<const Redundancy::RedundancyStatus>&
   redundancyStatus() const noexcept {
      return redundancyStatus_;
   }
   void redundancyStatusIs(const Velto::Ptr<const Redundancy::RedundancyStatus>& s) {
      redundancyStatus_ = s;
   }
   const Velto::Ptr<Qok::TaskSchedulerRoot>& taskSchedulerRoot() const noexcept {
      return taskSchedulerRoot_;
   }
   void taskSchedulerRootIs(const Velto::Ptr<Qok::TaskSchedulerRoot>& r) {
      taskSchedulerRoot_ = r;
   }
   // Where the agent registers its agent command callbacks.
   const Velto::Ptr<Agent::AgentCommandRequestDirSm>&
   commandRequestDirSm() const noexcept {
      return commandRequestDirSm_;
   }
   void commandRequestDirSmIs(const Velto::Ptr<Agent::AgentCommandRequestDirSm>& d) {
      commandRequestDirSm_ = d;
   }

   Velto::String nameString() const override { return agentName_; }

   // A local entity lives in the agent process only; the state database keeps
   // a record of it for whoever observes the agent.
   Velto::Ptr<Orv::Entity> createLocalEntity(const Velto::String& name,
                                             const Velto::String& typeName,
                                             const Velto::String& path);
   bool localEntitiesCreated() const noexcept { return localEntitiesCreated_; }
   void localEntitiesCreatedIs(bool created);
   std::uint32_t localEntitiesCreatedOrder() const noexcept { return localCreatedOrder_; }

   // Lifecycle entry points the platform calls.
   virtual void doInit() {}
   virtual void doMountsComplete(Cordb::MountStatus) {}
   void doCordbMountsComplete(Cordb::MountStatus status) override {
      doMountsComplete(status);
   }
   virtual void doStage(const Velto::String& stageClass, const Velto::String& stage);

protected:
   Cordb::EntityManager* orderingManager() const override { return em_.ptr(); }

private:
   Velto::String agentName_;
   Velto::Ptr<Cordb::EntityManager> em_;
   std::uint16_t cellId_ = 0;
   Velto::String rootPath_;
   Velto::Ptr<const Redundancy::RedundancyStatus> redundancyStatus_;
   Velto::Ptr<Qok::TaskSchedulerRoot> taskSchedulerRoot_;
   Velto::Ptr<Agent::AgentCommandRequestDirSm> commandRequestDirSm_;
   bool localEntitiesCreated_ = false;
   std::uint32_t localCreatedOrder_ = 0;
};

} // namespace AgentBase

namespace Hardware::Zelk {

// The base of the chip-family feature agents: it routes the framework's
// initialisation and mount completion to the feature hooks.
class FeatureAgent : public AgentBase::CAgent {
public:
   using AgentBase::CAgent::CAgent;

   void doInit() override { doInitFeature(); }
   void doMountsComplete(Cordb::MountStatus status) override {
      doMountsCompleteFeature(status, entityManager());
   }

   virtual void doInitFeature() = 0;
   virtual void doMountsCompleteFeature(Cordb::MountStatus status,
                                        const Velto::Ptr<Cordb::EntityManager>& em) = 0;

   // A mount of an entity that the chip-family agents share.
   void doSharedMount(const Velto::Ptr<Cordb::MountGroup>& group,
                      const Cordb::Mount& mount);
   const std::vector<Velto::String>& sharedMounts() const noexcept {
      return sharedMounts_;
   }
   Velto::Ptr<Orv::Entity> getSharedEntity(const Velto::String& path) const;

   // Null until the platform provides one; its readers take null as it is.
   Velto::Ptr<const SharedFwdPlaneStatus> sharedFwdPlaneStatus() const {
      return sharedFwdPlaneStatus_;
   }
   void sharedFwdPlaneStatusIs(const Velto::Ptr<const SharedFwdPlaneStatus>& status) {
      sharedFwdPlaneStatus_ = status;
   }

private:
   std::vector<Velto::String> sharedMounts_;
   Velto::Ptr<const SharedFwdPlaneStatus> sharedFwdPlaneStatus_;
};

} // namespace Hardware::Zelk
