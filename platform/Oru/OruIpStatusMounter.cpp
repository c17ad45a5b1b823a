/*
 * Mounts nothing: each mount request only adds to a process-wide count that calls() reads back.
 */
#include "Oru/OruIpStatusMounter.h"

namespace Oru {

namespace {
unsigned callCount = 0;
}

void OruIpStatusMounter::doMountEntities(const Velto::Ptr<Cordb::MountGroup>&, bool,
                                         bool) {
   ++callCount;
}

unsigned OruIpStatusMounter::calls() {
   return callCount;
}

} // namespace Oru
