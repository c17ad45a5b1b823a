#include "Siblings/TcamDbStatus.h"

#include "Siblings/TypeModule.h"

namespace ZelkTcam {

namespace {

// The slice collection under "hardware/zelk/tcam/pmfInfo" is published in the
// state database by its type name.
[[maybe_unused]] const bool typesRegistered = [] {
   Siblings::typeModule().typeIs(Orv::TypeDescriptor::of<TcamDbStatusDirBySlice>(
       "ZelkTcam::TcamDbStatusDirBySlice"));
   return true;
}();

} // namespace

// Defined here rather than in the header, so the class's vtable and typeinfo
// are this library's alone and no library that uses the class carries a copy.
TcamDbStatusDir::~TcamDbStatusDir() = default;
TcamDbStatusDirBySlice::~TcamDbStatusDirBySlice() = default;

void TcamDbStatusDir::validIs(bool v) {
   if (valid_ == v) {
      return;
   }
   valid_ = v;
   notify(validAttrId);
}

std::optional<TcamShareQualInfo>
TcamDbStatusDir::shareQualInfo(TcamQualifier qualifier) const {
   auto it = shareQualInfo_.find(qualifier);
   return it == shareQualInfo_.end() ? std::nullopt
                                     : std::optional<TcamShareQualInfo>(it->second);
}

void TcamDbStatusDir::shareQualInfoIs(TcamQualifier qualifier, TcamShareQualInfo info) {
   auto [it, added] = shareQualInfo_.try_emplace(qualifier, info);
   if (!added) {
      if (it->second == info) {
         return;
      }
      it->second = info;
   }
   notify(shareQualInfoAttrId, Velto::AttrKey::of(std::uint64_t{qualifier}));
}

void TcamDbStatusDir::shareQualInfoDel(TcamQualifier qualifier) {
   if (shareQualInfo_.erase(qualifier)) {
      notify(shareQualInfoAttrId, Velto::AttrKey::of(std::uint64_t{qualifier}));
   }
}

Velto::Ptr<TcamDbStatusDir>
TcamDbStatusDirBySlice::tcamDbStatusDir(const Velto::String& slice) const {
   auto it = dirs_.find(slice);
   return it == dirs_.end() ? nullptr : it->second;
}

void TcamDbStatusDirBySlice::tcamDbStatusDirIs(const Velto::Ptr<TcamDbStatusDir>& dir) {
   if (!dir) {
      return;
   }
   auto [it, added] = dirs_.try_emplace(dir->name(), dir);
   if (!added) {
      if (it->second == dir) {
         return;
      }
      it->second = dir;
   }
   notify(tcamDbStatusDirAttrId, Velto::AttrKey::of(it->first.view()));
}

void TcamDbStatusDirBySlice::tcamDbStatusDirDel(const Velto::String& slice) {
   auto it = dirs_.find(slice);
   if (it == dirs_.end()) {
      return;
   }
   // The key must outlive the notification.
   const Velto::String key = it->first;
   dirs_.erase(it);
   notify(tcamDbStatusDirAttrId, Velto::AttrKey::of(key.view()));
}

Velto::Ptr<TcamDbStatusInterface> TcamDbStatusInterface::tcamDbStatusInterface() {
   static const Velto::Ptr<TcamDbStatusInterface> interface =
       Velto::make<TcamDbStatusInterface>();
   return interface;
}

} // namespace ZelkTcam
