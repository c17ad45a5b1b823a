#pragma once
// The TCAM index manager's configuration as its library reads it: the number
// of priorities, the TCAM size, batched pending commands and the pivot
// priority. The library takes the settings in the order they are made, so
// that order is kept as well.
#include "Orv/Entity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qok::TcamIndexMgr {

using Priority = std::uint32_t;

class ConfigSettings : public Orv::Entity {
public:
   using Orv::Entity::Entity;

   std::uint32_t numPriorities() const noexcept { return numPriorities_; }
   void numPrioritiesIs(std::uint32_t n);
   std::uint32_t tcamSize() const noexcept { return tcamSize_; }
   void tcamSizeIs(std::uint32_t n);
   bool enableBatchedPendingCmds() const noexcept { return enableBatchedPendingCmds_; }
   void enableBatchedPendingCmdsIs(bool on);
   Priority pivotPriority() const noexcept { return pivotPriority_; }
   void pivotPriorityIs(Priority p);

   // The name of each setting made, in order, repeats included.
   const std::vector<std::string>& settings() const noexcept { return settings_; }

private:
   std::uint32_t numPriorities_ = 0;
   std::uint32_t tcamSize_ = 0;
   bool enableBatchedPendingCmds_ = false;
   Priority pivotPriority_ = 0;
   std::vector<std::string> settings_;
};

} // namespace Qok::TcamIndexMgr
