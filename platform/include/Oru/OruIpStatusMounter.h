#pragma once
// The routing library's mounter of the IP status entities its users read.
#include "Cordb/EntityManager.h"

namespace Oru {

class OruIpStatusMounter {
public:
   // Declares the IP status mounts on `group`. The agent reads none of these
   // entities itself, so the stand-in records the call and mounts nothing.
   static void doMountEntities(const Velto::Ptr<Cordb::MountGroup>& group, bool ipv4,
                               bool ipv6);
   static unsigned calls();
};

} // namespace Oru
