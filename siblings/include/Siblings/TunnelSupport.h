#pragma once
// What the routing hardware supports of static tunnel interfaces, per tunnel
// mode.
#include "Qonet/TunnelIntfMode.h"

namespace Routing::Hardware {

class StaticInterfaceTunnelSupport {
public:
   explicit StaticInterfaceTunnelSupport(Qonet::TunnelIntfMode mode = {})
       : mode_(mode) {}

   Qonet::TunnelIntfMode mode() const noexcept { return mode_; }
   bool decapSupported() const noexcept { return decapSupported_; }
   void decapSupportedIs(bool v) noexcept { decapSupported_ = v; }
   bool encapSupported() const noexcept { return encapSupported_; }
   void encapSupportedIs(bool v) noexcept { encapSupported_ = v; }

   // Compares what is supported, not the mode: the mode is the key the entry
   // is filed under, so an entry with nothing supported equals the default
   // built for any mode.
   static bool isEq(const StaticInterfaceTunnelSupport& a,
                    const StaticInterfaceTunnelSupport& b) noexcept {
      return a.decapSupported_ == b.decapSupported_ &&
             a.encapSupported_ == b.encapSupported_;
   }

private:
   Qonet::TunnelIntfMode mode_;
   bool decapSupported_ = false;
   bool encapSupported_ = false;
};

} // namespace Routing::Hardware
