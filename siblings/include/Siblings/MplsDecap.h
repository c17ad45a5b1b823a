#pragma once
// What the MPLS decapsulation stand-ins share beyond their table
// (MplsDecap.decl): the platform MPLS decap state machine's helper base, the
// BFD status cache its interface-status state machine reads, and the two
// modes the MPLS IP-lookup backup passes by value.
#include "Orv/PtrInterface.h"
#include "Siblings/Api.h"
#include "Velto/Ptr.h"

#include <cstdint>

namespace IxoHelper {

// What the platform MPLS decap state machine asks of a chip family's
// decapsulation: the chip side derives from it.
class ZELK_SIBLINGS_API MplsDecapHelper : public Orv::PtrInterface {};

} // namespace IxoHelper

namespace Ixo {

// The last BFD status per interface, as the BFD status state machine keeps it.
class ZELK_SIBLINGS_API BfdStatusCache : public Orv::PtrInterface {};

// The BFD status state machine keeps its cache from construction on, and
// hands it to whoever reads interface status through it.
class ZELK_SIBLINGS_API BfdStatusCacheHolder : public Orv::PtrInterface {
public:
   Velto::Ptr<const BfdStatusCache> statusCache() const noexcept { return cache_; }

private:
   Velto::Ptr<BfdStatusCache> cache_ = Velto::make<BfdStatusCache>();
};

enum class DecapSmApiMode : std::uint8_t {};

} // namespace Ixo

namespace Mpls {

enum class LfibTrackingMode : std::uint8_t {};

} // namespace Mpls
