#pragma once
// Shared-memory table mounts: collections that live in shared memory rather
// than in the state database. The stand-in records what is mounted and hands
// back an empty collection entity of the mounted type's name.
#include "Orv/Entity.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace OrvPelag {

// The mount description of a shared-memory collection. Only the three leading
// one-byte fields carry meaning for the agent.
struct MountInfo {
   std::uint8_t field0 = 0;
   std::uint8_t field1 = 0;
   std::uint8_t field2 = 0;
   std::uint8_t reserved[13] = {};
};

} // namespace OrvPelag

namespace OrvKresh {

// A shared-memory collection as a mounted entity.
class Collection : public Orv::Entity {
public:
   Collection(Velto::String name, Velto::String typeName)
       : Orv::Entity(std::move(name))
       , typeName_(std::move(typeName)) {}
   const Velto::String& typeName() const noexcept { return typeName_; }

private:
   Velto::String typeName_;
};

} // namespace OrvKresh

namespace OrvSharedMem {

struct MountRecord {
   Velto::String path;
   Velto::String typeName;
   OrvPelag::MountInfo info;
   std::uint32_t order;
};

class MountGroup : public Orv::PtrInterface {
public:
   // Mounts one collection; the returned entity stands for the collection.
   Velto::Ptr<Orv::Entity> doMount(const Velto::String& path,
                                   const Velto::String& typeName,
                                   const OrvPelag::MountInfo& info);
   void doClose();
   bool closed() const noexcept { return closed_; }
   std::uint32_t closeOrder() const noexcept { return closeOrder_; }
   const std::vector<MountRecord>& mounts() const noexcept { return mounts_; }

   // One sequence shared with whoever orders events around this group.
   void orderSourceIs(std::function<std::uint32_t()> source) {
      order_ = std::move(source);
   }

private:
   std::uint32_t next() { return order_ ? order_() : 0; }
   std::vector<MountRecord> mounts_;
   bool closed_ = false;
   std::uint32_t closeOrder_ = 0;
   std::function<std::uint32_t()> order_;
};

} // namespace OrvSharedMem
