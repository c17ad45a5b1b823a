#include "Siblings/TcamProfile.h"

#include "Siblings/TypeModule.h"

namespace IxoTcam {

namespace {

template <typename T>
Velto::Ptr<T> childOf(const std::map<Velto::String, Velto::Ptr<T>>& children,
                      const Velto::String& name) {
   auto it = children.find(name);
   return it == children.end() ? nullptr : it->second;
}

template <typename T>
void childIs(const Orv::Entity& owner, std::map<Velto::String, Velto::Ptr<T>>& children,
             const Velto::Ptr<T>& child, Orv::AttrId id) {
   if (!child) {
      return;
   }
   auto [it, added] = children.try_emplace(child->name(), child);
   if (!added) {
      if (it->second == child) {
         return;
      }
      it->second = child;
   }
   owner.notify(id, Velto::AttrKey::of(it->first.view()));
}

template <typename T>
void childDel(const Orv::Entity& owner, std::map<Velto::String, Velto::Ptr<T>>& children,
              const Velto::String& name, Orv::AttrId id) {
   auto it = children.find(name);
   if (it == children.end()) {
      return;
   }
   // The key must outlive the notification.
   const Velto::String key = it->first;
   children.erase(it);
   owner.notify(id, Velto::AttrKey::of(key.view()));
}

// The profile directory is published in the state database by its type name.
[[maybe_unused]] const bool typesRegistered = [] {
   Siblings::typeModule().typeIs(
       Orv::TypeDescriptor::of<TcamProfileConfigDir>("IxoTcam::TcamProfileConfigDir"));
   return true;
}();

} // namespace

// Defined here rather than in the header, so the class's vtable and typeinfo
// are this library's alone and no library that uses the class carries a copy.
TcamProfileConfigDir::~TcamProfileConfigDir() = default;

Velto::Ptr<TcamFeature> TcamProfile::feature(const Velto::String& name) const {
   return childOf(features_, name);
}

void TcamProfile::featureIs(const Velto::Ptr<TcamFeature>& feature) {
   childIs(*this, features_, feature, featureAttrId);
}

void TcamProfile::featureDel(const Velto::String& name) {
   childDel(*this, features_, name, featureAttrId);
}

Velto::Ptr<TcamProfile> TcamProfileConfigDir::profile(const Velto::String& name) const {
   return childOf(profiles_, name);
}

void TcamProfileConfigDir::profileIs(const Velto::Ptr<TcamProfile>& profile) {
   childIs(*this, profiles_, profile, profileAttrId);
}

void TcamProfileConfigDir::profileDel(const Velto::String& name) {
   childDel(*this, profiles_, name, profileAttrId);
}

} // namespace IxoTcam
