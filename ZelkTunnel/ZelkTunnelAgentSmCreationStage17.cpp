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
#include "generated/Common.LocalPortMapStatus.h"
#include "generated/ShadowTables.AradEvecTable.h"
#include "generated/ShadowTables.FheiIveSizeTable.h"
#include "generated/ShadowTables.IvecTable.h"
#include "generated/ShadowTables.IvectTable.h"
#include "generated/TapAgg.TapAggFapmask.h"
#include "generated/VlanTrans.EvecAppConfigDir.h"
#include "generated/VlanTrans.EvecMapping.h"
#include "generated/VlanTrans.EvecSm.h"
#include "generated/VlanTrans.EvecStatus.h"
#include "generated/VlanTrans.IvecConfig.h"
#include "generated/VlanTrans.IvecDirectConfig.h"
#include "generated/VlanTrans.IvecDirectStatus.h"
#include "generated/VlanTrans.IvecMapping.h"
#include "generated/VlanTrans.IvecSm.h"
#include "generated/VlanTrans.IvecStatus.h"
#include "generated/VlanTrans.LlvpIvecSm.h"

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
