// AgentSm's creation pass, stage 17: the last three VLAN-translation engines
// (the LLVP IVEC machine on application 20, the container's EVEC machine and
// the IVEC machine), then the whole TCAM-sharing group. No gate: every chip
// generation takes the same steps.
#include "ZelkTunnelAgentSmCreation.h"

#include "Orv/Activity.h"
#include "Orv/Clock.h"
#include "SchanAccel/CmdRing.h"
#include "Siblings/Startup.h"
#include "generated/AgentSm.byname.h"
#include "generated/Common.gen.h"
#include "generated/ShadowTables.gen.h"
#include "generated/TapAgg.gen.h"
#include "generated/VlanTrans.gen.h"

namespace Hardware::ZelkTunnel::CreationPass {

void stage17(AgentSm& sm, PassValues& pass) {
   stageBegins(17);
   const auto llvpRequests =
       sm.ivecDirectConfig()->ivecDirectAppRequestSetIs(Hardware::Zelk::VtAppId{20});
   ByName::llvpIvecSmIs(sm, {.ivecDirectAppRequestSet = llvpRequests});
   ByName::evecSmIs(*sm.vlanTrans(), sm,
                    {.evecMapping = pass.evecMapping, .clock = eventLoopClock()});
   ByName::ivecSmIs(sm, {.ivecMapping = pass.ivecMapping,
                         .ivectTable = sm.ivectShadow(),
                         .ivecTable = sm.ivecShadow(),
                         .fheiIveSizeTable = sm.fheiIveSizeShadow(),
                         .cmdRingConfig = sm.vtCmdRingConfig()});
   doInitTcamSharing(sm, pass);
}

} // namespace Hardware::ZelkTunnel::CreationPass
