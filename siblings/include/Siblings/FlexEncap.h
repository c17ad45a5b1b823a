#pragma once
// The factories of the four flexible-encapsulation entities: each returns a
// new entity of that name, attached to nothing.
#include "generated/Encap.gen.h"

namespace Hardware::ZelkTunnel {

Velto::Ptr<FlexEncapIveConfig> flexEncapIveConfigFactory(const Velto::String& name);
Velto::Ptr<FlexEncapIveStatus> flexEncapIveStatusFactory(const Velto::String& name);
Velto::Ptr<FlexEncapEveConfig> flexEncapEveConfigFactory(const Velto::String& name);
Velto::Ptr<FlexEncapEveStatus> flexEncapEveStatusFactory(const Velto::String& name);

} // namespace Hardware::ZelkTunnel
