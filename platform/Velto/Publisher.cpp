/*
 * Keeps a duplicate-free list of subscribers in the order they were added and calls them on zero
 * references. Short lists are searched linearly; longer ones get a hash index from subscriber to
 * position. Removal leaves a null hole, so positions hold still until compact runs outside a
 * notification.
 */
#include "Velto/Publisher.h"

namespace Velto {

bool Publisher::find(const Subscriber* s, std::size_t& at) const noexcept {
   if (!s) {
      return false;
   }
   if (index_) {
      auto it = index_->find(s);
      if (it == index_->end()) {
         return false;
      }
      at = it->second;
      return true;
   }
   for (std::size_t i = 0; i < subs_.size(); ++i) {
      if (subs_[i] == s) {
         at = i;
         return true;
      }
   }
   return false;
}

void Publisher::subscriberAdd(Subscriber* s) {
   std::size_t at = 0;
   if (!s || find(s, at)) {
      return;
   }
   if (!index_ && subs_.size() >= linearLimit) {
      // Built aside and adopted when complete, so a failed allocation leaves the list as it was.
      auto index = std::make_unique<std::unordered_map<const Subscriber*, std::size_t>>();
      index->reserve(subs_.size() + 1);
      for (std::size_t i = 0; i < subs_.size(); ++i) {
         if (subs_[i]) {
            index->emplace(subs_[i], i);
         }
      }
      index_ = std::move(index);
   }
   subs_.push_back(s);
   if (index_) {
      try {
         index_->emplace(s, subs_.size() - 1);
      } catch (...) {
         // List and index must agree: find trusts the index alone once it exists.
         subs_.pop_back();
         throw;
      }
   }
}

void Publisher::subscriberRemove(Subscriber* s) noexcept {
   std::size_t at = 0;
   if (!find(s, at)) {
      return;
   }
   if (index_) {
      index_->erase(s);
   }
   subs_[at] = nullptr;
   ++holes_;
   compact();
}

bool Publisher::subscriberHas(const Subscriber* s) const noexcept {
   std::size_t at = 0;
   return find(s, at);
}

void Publisher::compact() noexcept {
   // A running notification walks positions it read when it began.
   if (depth_ > 0) {
      return;
   }
   while (!subs_.empty() && !subs_.back()) {
      subs_.pop_back();
      --holes_;
   }
   // The index goes only when the list empties, not when it shrinks below linearLimit.
   if (subs_.empty()) {
      index_.reset();
      return;
   }
   // Packing waits until holes outnumber half the slots: 2 of 5 stay, 3 of 5 are closed.
   if (std::size_t{holes_} * 2 <= subs_.size()) {
      return;
   }
   std::size_t to = 0;
   for (std::size_t from = 0; from < subs_.size(); ++from) {
      if (Subscriber* s = subs_[from]) {
         if (to != from) {
            subs_[to] = s;
            if (index_) {
               // Only values change, so the index neither allocates nor throws.
               index_->find(s)->second = to;
            }
         }
         ++to;
      }
   }
   subs_.resize(to);
   holes_ = 0;
}

void Publisher::notifyZeroReferences() {
   ++depth_;
   // Subscribers added by a callback land past n and are not called in this round; removed ones
   // read as null.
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
