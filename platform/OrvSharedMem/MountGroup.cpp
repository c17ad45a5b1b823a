/*
 * Records mounts until the group is closed, and answers each with a new Collection named after the
 * last part of its path. Mounts and the close both take their order from next().
 */
#include "OrvSharedMem/MountGroup.h"

#include <stdexcept>

namespace OrvSharedMem {

Velto::Ptr<Orv::Entity> MountGroup::doMount(const Velto::String& path,
                                            const Velto::String& typeName,
                                            const OrvPelag::MountInfo& info) {
   if (closed_) {
      throw std::logic_error("shared-memory mount after the group was closed: " +
                             path.str());
   }
   mounts_.push_back({path, typeName, info, next()});
   auto slash = path.str().rfind('/');
   Velto::String leaf =
       slash == std::string::npos ? path : Velto::String(path.str().substr(slash + 1));
   return Velto::Ptr<Orv::Entity>(new OrvKresh::Collection(leaf, typeName));
}

void MountGroup::doClose() {
   // A second close keeps the first closeOrder_.
   if (!closed_) {
      closed_ = true;
      closeOrder_ = next();
   }
}

} // namespace OrvSharedMem
