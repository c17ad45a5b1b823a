// The pseudowire stand-ins' own behaviour: the VPLS and pseudowire wrappers
// count how often their state machines are asked to start, and the two AC
// collections in shared memory are emptied whole.
#include "Cordb/EntityManager.h"
#include "Qok/TaskScheduler.h"
#include "Qok/TimerWheel.h"
#include "generated/Lif.gen.h"
#include "generated/MplsDecap.gen.h"
#include "generated/Pseudowire.gen.h"
#include "generated/Routing.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/Tunnel.gen.h"
#include "generated/VlanTrans.gen.h"
#include "generated/Vxlan.gen.h"

namespace Hardware::ZelkTunnel {

void VplsSmWrapper::initializeSms() {
   initializeSmsCallsInc(1);
}

void PwxSmWrapper::initializeSms() {
   initializeSmsCallsInc(1);
}

void PwxAcStatusColl::statusDelAll() {
   entryDelAll();
}

void PwxAcDestCliInfoColl::acDestCliInfoDelAll() {
   entryDelAll();
}

} // namespace Hardware::ZelkTunnel
