#pragma once
// The agent's top-level state machine. It owns every hosted state machine,
// table shadow, command ring and local entity the agent builds after start-up,
// starts once the shared-memory chunk is ready, and switches and releases its
// members in their declaration order (AgentSm.decl).
#include "Orv/AllocTrack.h"
#include "Orv/Entity.h"
#include "Orv/PtrInterface.h"
#include "Orv/Slot.h"
#include "Orv/Trace.h"
#include "ZelkTunnel/ZelkTunnelAgentSmHelpers.h"
#include "generated/AgentSm.gen.h"

#include <cstddef>
#include <string_view>

// Named only in declarations, of the table's operations and of the members
// below; the generated header forward-declares the types the members hold.
namespace Cordb {
class EntityManager;
}
namespace Qok {
class DumpContext;
}
namespace SchanAccel {
class SchanCmdBatches;
class SchanCmds;
} // namespace SchanAccel
namespace Zelk::Interrupts {
struct ZelkInterruptData;
class ZelkInterruptId;
} // namespace Zelk::Interrupts
namespace ZelkMdb {
class ManagedDirectTable;
}
namespace ZelkTcam {
class TcamDbStatusDir;
}

namespace Hardware::ZelkTunnel {

class ZelkTunnelAgent;

class AgentSm : public Orv::PtrInterface, public Orv::AllocTracked<AgentSm> {
public:
   // Watches one slice's TCAM database status directory and asks its owner
   // to try the IPv6 VRF-selection start whenever the directory is added,
   // replaced or reports a change of its validity.
   class NestedSm_TcamDbStatusDir : public Orv::PtrInterface::NotifieeConst,
                                    public Orv::AllocTracked<NestedSm_TcamDbStatusDir> {
   public:
      // Its notifications stay off until its creator switches them on.
      NestedSm_TcamDbStatusDir(const Velto::Ptr<const ZelkTcam::TcamDbStatusDir>& dir,
                               AgentSm* owner);
      ~NestedSm_TcamDbStatusDir() override;

      // Another type than a directory counts as none.
      void notifierIs(const Velto::Ptr<const Orv::PtrInterface>& n) override;
      void onAttribute(Orv::AttrId id, const Velto::AttrKey& key) override;
      // Marked means switched off while a directory is watched.
      virtual void orvDoZombieReactors(bool mark);

      Velto::Ptr<const ZelkTcam::TcamDbStatusDir> tcamDbStatusDir() const;
      // Not counted: the owner empties it before it goes.
      AgentSm* owner() const noexcept { return owner_; }
      void ownerIs(AgentSm* owner) noexcept { owner_ = owner; }

   private:
      AgentSm* owner_;
   };

#include "generated/AgentSm.members.h"

public:
   const Orv::TypeDescriptor* fwkType() const noexcept override;

   // The per-slice watchers, one per directory name. A null directory raises
   // the null-argument error.
   void tcamDbStatusDirIs(const Velto::Ptr<const ZelkTcam::TcamDbStatusDir>& dir);
   // The directory the removed watcher watched, or null without one.
   Velto::Ptr<const ZelkTcam::TcamDbStatusDir>
   tcamDbStatusDirDel(const Velto::String& slice);
   void tcamDbStatusDirDelAll();
   std::size_t tcamDbStatusDirs() const noexcept {
      return tcamDbStatusDir_.size();
   }

private:
   // Only AgentSmIs builds one.
   explicit AgentSm(ORV_INPUT_PARAMS_Hardware_ZelkTunnel_AgentSm);

   void tcamDbStatusDirSliceChange(const Velto::AttrKey& key);
   // "bridging/switchIntfConfig", or null when it is absent or of another type.
   Velto::Ptr<const Bridging::SwitchIntfConfigDir> switchIntfConfigDir() const;
   void doAttachLateCommandHandler();
   // The one run of the IPv6 VRF-selection start that
   // maybeStartVrfSelectionSms releases.
   void doStartVrfSelectionSms();
   // Whether the ring and shadow construction left the shadows that the
   // recovery reads and the clearing empties.
   bool shadowsBuilt(const char* step) const;
};

// This unit's type module, registered when the library is loaded: AgentSm at
// index 0.
const Orv::TypeModule& zelkTunnelAgentSmTypeModule();
const Orv::TypeDescriptor* agentSmType();

// The entity at `path`; null without an entity manager or an entity there.
// Out of line, so that the readers of this header need not read the
// manager's.
Velto::Ptr<Orv::Entity> entityIn(const Velto::Ptr<Cordb::EntityManager>& em,
                                 const char* path);

// The entity at `path` as a T; null without an entity manager, an entity
// there, or one of that type.
template <typename T>
Velto::Ptr<T> lookupIn(const Velto::Ptr<Cordb::EntityManager>& em, const char* path) {
   return Velto::Ptr<T>(dynamic_cast<T*>(entityIn(em, path).ptr()));
}

// The slice collection that the PMF information holds as
// "tcamDbStatusDirBySlice"; null without the directory, without that child or
// with a child of another type.
Velto::Ptr<const ZelkTcam::TcamDbStatusDirBySlice>
tcamDbStatusDirBySliceIn(const Velto::Ptr<const Orv::Dir>& pmfInfo);

} // namespace Hardware::ZelkTunnel
