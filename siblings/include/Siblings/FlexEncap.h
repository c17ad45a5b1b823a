#pragma once
// The factories of the four flexible-encapsulation entities: each returns a
// new entity of that name, attached to nothing.
#include "Siblings/Api.h"
#include "generated/Encap.gen.h"

namespace Hardware::ZelkTunnel {

ZELK_SIBLINGS_API Velto::Ptr<FlexEncapIveConfig>
flexEncapIveConfigFactory(const Velto::String& name);
ZELK_SIBLINGS_API Velto::Ptr<FlexEncapIveStatus>
flexEncapIveStatusFactory(const Velto::String& name);
ZELK_SIBLINGS_API Velto::Ptr<FlexEncapEveConfig>
flexEncapEveConfigFactory(const Velto::String& name);
ZELK_SIBLINGS_API Velto::Ptr<FlexEncapEveStatus>
flexEncapEveStatusFactory(const Velto::String& name);

} // namespace Hardware::ZelkTunnel
