#pragma once
// Publisher and subscriber: a publisher tells each subscriber the identifier
// of every attribute that changed, in order. Dispatch is allocation-free and
// safe against subscribers that remove themselves (or others) while called.
#include <cstdint>
#include <string_view>
#include <vector>

namespace Velto {

using AttrId = std::uint32_t;

// Optional key of a keyed attribute change (a slice name, an interrupt id).
struct AttrKey {
   std::string_view str{};
   std::uint64_t num = 0;
   bool hasStr = false;
   bool hasNum = false;

   static AttrKey none() { return {}; }
   static AttrKey of(std::string_view s) { return AttrKey{s, 0, true, false}; }
   static AttrKey of(std::uint64_t n) { return AttrKey{{}, n, false, true}; }
};

class Subscriber {
public:
   virtual ~Subscriber() = default;
   virtual void onAttribute(AttrId id, const AttrKey& key) = 0;
   // The publisher is going away: its last reference was dropped.
   virtual void onZeroReferences() {}
};

class Publisher {
public:
   Publisher() = default;
   Publisher(const Publisher&) = delete;
   Publisher& operator=(const Publisher&) = delete;

   void subscriberAdd(Subscriber* s);
   // Safe during a notification: a removed subscriber is not called again.
   void subscriberRemove(Subscriber* s) noexcept;
   bool subscriberHas(const Subscriber* s) const noexcept;
   std::size_t subscribers() const noexcept;

   void notify(AttrId id, const AttrKey& key = {});
   void notifyZeroReferences();

private:
   void compact() noexcept;
   std::vector<Subscriber*> subs_;
   unsigned depth_ = 0;
   bool holes_ = false;
};

} // namespace Velto
