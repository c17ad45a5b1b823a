#pragma once
// Publisher and subscriber: a publisher tells each subscriber the identifier
// of every attribute that changed, in order. Dispatch is allocation-free and
// safe against subscribers that remove themselves (or others) while called.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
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

   // Subscribers are called in the order they were added; adding one that is
   // already there changes nothing.
   void subscriberAdd(Subscriber* s);
   // Safe during a notification: a removed subscriber is not called again.
   void subscriberRemove(Subscriber* s) noexcept;
   bool subscriberHas(const Subscriber* s) const noexcept;
   std::size_t subscribers() const noexcept { return subs_.size() - holes_; }

   // Inline: every attribute change comes through here, most of them to one
   // or two subscribers.
   void notify(AttrId id, const AttrKey& key = {}) {
      struct Depth {
         Publisher& p;
         explicit Depth(Publisher& pp)
             : p(pp) {
            ++p.depth_;
         }
         ~Depth() {
            // Most notifications remove nothing: no call for them.
            if (--p.depth_ == 0 && p.holes_ != 0) {
               p.compact();
            }
         }
      } guard(*this);
      // Subscribers added during the notification are called from the next one.
      const std::size_t n = subs_.size();
      for (std::size_t i = 0; i < n; ++i) {
         if (Subscriber* s = subs_[i]) {
            s->onAttribute(id, key);
         }
      }
   }
   void notifyZeroReferences();

private:
   // Most publishers have a handful of subscribers, found faster by a walk
   // than by a hash; past this many the positions are indexed.
   static constexpr std::size_t linearLimit = 8;

   bool find(const Subscriber* s, std::size_t& at) const noexcept;
   void compact() noexcept;

   // Removal leaves a hole (null) so that positions stay valid for a running
   // notification and for the index; holes are squeezed out once they are
   // the majority, which keeps removal constant time on average.
   std::vector<Subscriber*> subs_;
   std::unique_ptr<std::unordered_map<const Subscriber*, std::size_t>> index_;
   std::uint32_t holes_ = 0;
   std::uint32_t depth_ = 0;
};

} // namespace Velto
