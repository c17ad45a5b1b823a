#include "Velto/Publisher.h"

#include <algorithm>

namespace Velto {

void Publisher::subscriberAdd(Subscriber* s) {
   if (s && !subscriberHas(s)) {
      subs_.push_back(s);
   }
}

void Publisher::subscriberRemove(Subscriber* s) noexcept {
   auto it = std::find(subs_.begin(), subs_.end(), s);
   if (it == subs_.end()) {
      return;
   }
   if (depth_ > 0) {
      // Leave a hole so the running notification's indices stay valid.
      *it = nullptr;
      holes_ = true;
   } else {
      subs_.erase(it);
   }
}

bool Publisher::subscriberHas(const Subscriber* s) const noexcept {
   return s && std::find(subs_.begin(), subs_.end(), s) != subs_.end();
}

std::size_t Publisher::subscribers() const noexcept {
   return static_cast<std::size_t>(
       std::count_if(subs_.begin(), subs_.end(), [](auto* s) { return s != nullptr; }));
}

void Publisher::compact() noexcept {
   if (depth_ == 0 && holes_) {
      subs_.erase(std::remove(subs_.begin(), subs_.end(), nullptr), subs_.end());
      holes_ = false;
   }
}

void Publisher::notify(AttrId id, const AttrKey& key) {
   struct Depth {
      Publisher& p;
      explicit Depth(Publisher& pp)
          : p(pp) {
         ++p.depth_;
      }
      ~Depth() {
         --p.depth_;
         p.compact();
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

void Publisher::notifyZeroReferences() {
   ++depth_;
   const std::size_t n = subs_.size();
   for (std::size_t i = 0; i < n; ++i) {
      if (Subscriber* s = subs_[i]) {
         s->onZeroReferences();
      }
   }
   --depth_;
   compact();
}

} // namespace Velto
