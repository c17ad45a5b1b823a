#pragma once
// The TCAM index manager's configuration as its library reads it: the number
// of priorities, the TCAM size, batched pending commands and the pivot
// priority. Each setting is published to the subscribers as it is made: the
// library takes them in the order they come.
#include "Orv/Entity.h"
#include "Siblings/Api.h"

#include <cstdint>

namespace Qok::TcamIndexMgr {

using Priority = std::uint32_t;

class ZELK_SIBLINGS_API ConfigSettings : public Orv::Entity {
public:
   static constexpr Orv::AttrId numPrioritiesAttrId = 258;
   static constexpr Orv::AttrId tcamSizeAttrId = 259;
   static constexpr Orv::AttrId enableBatchedPendingCmdsAttrId = 260;
   static constexpr Orv::AttrId pivotPriorityAttrId = 261;

   using Orv::Entity::Entity;

   std::uint32_t numPriorities() const noexcept { return numPriorities_; }
   void numPrioritiesIs(std::uint32_t n);
   std::uint32_t tcamSize() const noexcept { return tcamSize_; }
   void tcamSizeIs(std::uint32_t n);
   bool enableBatchedPendingCmds() const noexcept { return enableBatchedPendingCmds_; }
   void enableBatchedPendingCmdsIs(bool on);
   Priority pivotPriority() const noexcept { return pivotPriority_; }
   void pivotPriorityIs(Priority p);

private:
   std::uint32_t numPriorities_ = 0;
   std::uint32_t tcamSize_ = 0;
   bool enableBatchedPendingCmds_ = false;
   Priority pivotPriority_ = 0;
};

} // namespace Qok::TcamIndexMgr
