// AgentSm: the TCAM database status directories per slice and their
// watchers, which release the IPv6 VRF-selection start.
#include "Orv/Errors.h"
#include "Siblings/TcamDbStatus.h"
#include "ZelkTunnel/ZelkTunnelAgentSm.h"

#include <vector>

namespace Hardware::ZelkTunnel {

// Finds the per-slice collection for handleInitialized(), which passes the result on to
// tcamDbStatusDirBySliceIs(). The null test comes first because entityPtr() is called through
// pmfInfo.
Velto::Ptr<const ZelkTcam::TcamDbStatusDirBySlice>
tcamDbStatusDirBySliceIn(const Velto::Ptr<const Orv::Dir>& pmfInfo) {
   return pmfInfo ? Velto::ptr_dynamic_cast<const ZelkTcam::TcamDbStatusDirBySlice>(
                        pmfInfo->entityPtr("tcamDbStatusDirBySlice"))
                  : nullptr;
}

// One watcher serves one slice. It holds the agent as a plain pointer, which tcamDbStatusDirDel()
// clears when the watcher is removed.
AgentSm::NestedSm_TcamDbStatusDir::NestedSm_TcamDbStatusDir(
    const Velto::Ptr<const ZelkTcam::TcamDbStatusDir>& dir, AgentSm* owner)
    : owner_(owner) {
   // The start attempt comes before the directory is watched.
   if (owner_) {
      owner_->maybeStartVrfSelectionSms();
   }
   // Calls the base version by name. This class's own notifierIs() would make a second start
   // attempt for the same directory.
   Orv::PtrInterface::NotifieeConst::notifierIs(dir);
}

AgentSm::NestedSm_TcamDbStatusDir::~NestedSm_TcamDbStatusDir() {
   hasNotificationActiveIs(false);
   orvDoZombieReactors(true);
}

Velto::Ptr<const ZelkTcam::TcamDbStatusDir>
AgentSm::NestedSm_TcamDbStatusDir::tcamDbStatusDir() const {
   // The static cast relies on what may be stored: the constructor takes only this type, and
   // notifierIs() turns any other type into null.
   return Velto::ptr_static_cast<const ZelkTcam::TcamDbStatusDir>(notifier());
}

void AgentSm::NestedSm_TcamDbStatusDir::notifierIs(
    const Velto::Ptr<const Orv::PtrInterface>& n) {
   // An object of another type becomes null here, so passing one ends the watch instead of keeping
   // the former directory.
   const Velto::Ptr<const Orv::PtrInterface> dir(
       dynamic_cast<const ZelkTcam::TcamDbStatusDir*>(n.ptr()));
   if (dir == notifier()) {
      return;
   }
   Orv::PtrInterface::NotifieeConst::notifierIs(dir);
   // The new directory may already be valid, in which case no attribute change would follow to
   // trigger the start; hence the attempt at once.
   if (dir && !markedForDeletion() && owner_) {
      owner_->maybeStartVrfSelectionSms();
   }
}

void AgentSm::NestedSm_TcamDbStatusDir::onAttribute(Orv::AttrId id,
                                                    const Velto::AttrKey&) {
   // Only the valid attribute matters. Its value is not read here: a change to false also gets
   // through, and maybeStartVrfSelectionSms() judges the current state of all slices.
   if (id != ZelkTcam::TcamDbStatusDir::validAttrId || markedForDeletion() || !owner_) {
      return;
   }
   owner_->maybeStartVrfSelectionSms();
}

// True silences the watcher and false revives it. Repeating the present state does nothing, and
// notifications are touched only while a directory is attached.
void AgentSm::NestedSm_TcamDbStatusDir::orvDoZombieReactors(bool mark) {
   if (markedForDeletion() == mark) {
      return;
   }
   if (notifier()) {
      hasNotificationActiveIs(!mark);
   }
   markedForDeletionIs(mark);
}

void AgentSm::tcamDbStatusDirIs(const Velto::Ptr<const ZelkTcam::TcamDbStatusDir>& dir) {
   if (!dir) {
      Orv::throwMutatorArgNullPointerException("tcamDbStatusDir",
                                               "Hardware::ZelkTunnel::AgentSm");
   }
   // The directory's own name is the key, so a new directory with a known name re-points the
   // existing watcher instead of adding a second.
   const Velto::String slice = dir->name();
   Velto::Ptr<NestedSm_TcamDbStatusDir> watcher = tcamDbStatusDir_.find(slice);
   if (watcher) {
      // The same object again leaves the watcher untouched, so repeated reports of a slice cause
      // no new start attempt.
      if (watcher->notifier().ptr() == static_cast<const Orv::PtrInterface*>(dir.ptr())) {
         return;
      }
      watcher->notifierIs(dir);
   } else {
      watcher =
          Velto::Ptr<NestedSm_TcamDbStatusDir>(new NestedSm_TcamDbStatusDir(dir, this));
      watcher->hasNotificationActiveIs(true);
      tcamDbStatusDir_.insert(slice, watcher);
   }
   // A watcher added while its owner is being deleted is silenced at once.
   watcher->orvDoZombieReactors(markedForDeletion());
}

Velto::Ptr<const ZelkTcam::TcamDbStatusDir>
AgentSm::tcamDbStatusDirDel(const Velto::String& slice) {
   const Velto::Ptr<NestedSm_TcamDbStatusDir> watcher = tcamDbStatusDir_.erase(slice);
   if (!watcher) {
      return nullptr;
   }
   // The watcher is silenced and loses its owner before it is let go, so one still referenced
   // elsewhere can no longer call into the agent. The directory it watched is returned, or null
   // for an unknown slice.
   watcher->orvDoZombieReactors(true);
   watcher->ownerIs(nullptr);
   watcher->hasNotificationActiveIs(false);
   return watcher->tcamDbStatusDir();
}

void AgentSm::tcamDbStatusDirDelAll() {
   // The keys are copied first because tcamDbStatusDirDel() erases from the map, which must not
   // happen while it is being iterated.
   std::vector<Velto::String> slices;
   for (const auto& [slice, watcher] : tcamDbStatusDir_) {
      slices.push_back(slice);
   }
   for (const auto& slice : slices) {
      (void)tcamDbStatusDirDel(slice);
   }
}

void AgentSm::tcamDbStatusDirBySliceIs(
    const Velto::Ptr<const ZelkTcam::TcamDbStatusDirBySlice>& bySlice) {
   // The collection is set before any watcher is touched, since a start attempt made by a watcher
   // reads it back through tcamDbStatusDirBySlice().
   if (!orvtcamDbStatusDirBySliceIs(bySlice) || !bySlice) {
      return;
   }
   // New and re-pointed directories first, then the watchers of slices the
   // collection no longer has; a watcher outlives a collection set to null.
   for (const auto& [slice, dir] : bySlice->tcamDbStatusDirs()) {
      if (dir) {
         tcamDbStatusDirIs(dir);
      }
   }
   // Collected first and deleted afterwards, as erasing would disturb the iteration. If the
   // watchers cover slices A and B and the new collection holds B and C, C was added above, B is
   // kept and A is removed here.
   std::vector<Velto::String> gone;
   for (const auto& [slice, watcher] : tcamDbStatusDir_) {
      if (!bySlice->tcamDbStatusDir(slice)) {
         gone.push_back(slice);
      }
   }
   for (const auto& slice : gone) {
      (void)tcamDbStatusDirDel(slice);
   }
}

// Looks at what the collection holds now, not at what kind of change was reported: a slice that is
// present is added or re-pointed, an absent one is dropped. Handling the same key twice is
// harmless.
void AgentSm::tcamDbStatusDirSliceChange(const Velto::AttrKey& key) {
   const auto bySlice = tcamDbStatusDirBySlice();
   if (!bySlice) {
      return;
   }
   const Velto::String slice(key.str);
   if (const auto dir = bySlice->tcamDbStatusDir(slice)) {
      tcamDbStatusDirIs(dir);
   } else {
      (void)tcamDbStatusDirDel(slice);
   }
}

} // namespace Hardware::ZelkTunnel
