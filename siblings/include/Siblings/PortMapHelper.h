#pragma once
// What every port-map helper is, apart from the registries that keep them
// (Siblings/PortMap.h): a holder can keep one without the FAP port data.
#include "Orv/PtrInterface.h"
#include "Siblings/Api.h"

namespace Hardware::Zelk {

class ZELK_SIBLINGS_API ZelkPortMapHelper : public Orv::PtrInterface {
public:
   ~ZelkPortMapHelper() override = default;
};

} // namespace Hardware::Zelk

namespace Hardware::ZelkTunnel {

// A state machine that follows the FAP ports: what the FAP port-map helper
// takes, and nothing else.
class ZELK_SIBLINGS_API ZelkTunnelFapHelper : public Hardware::Zelk::ZelkPortMapHelper {};

} // namespace Hardware::ZelkTunnel
