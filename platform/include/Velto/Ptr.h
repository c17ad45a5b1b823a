/*
 * Counts references through the object itself: a Ptr calls refInc when it takes a reference and
 * refDec when it gives one up, and stores nothing but the raw pointer. Copies and construction
 * from a raw pointer add a reference, while moves pass the existing one along and leave the source
 * null. Null is a valid state that skips the counting, but operator-> and operator* do not check
 * for it.
 */
#pragma once
// Intrusive reference-counted pointer over Orv::PtrInterface. Comparison is by
// identity of the object pointed to, never by its contents.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace Velto {

template <typename T>
class Ptr {
public:
   using element_type = T;

   Ptr() noexcept = default;
   Ptr(std::nullptr_t) noexcept {}
   // Adds a reference of its own, so wrapping a pointer obtained from release() leaves the
   // handed-over reference still to be dropped.
   Ptr(T* p) noexcept
       : p_(p) {
      acquire();
   }
   Ptr(const Ptr& o) noexcept
       : p_(o.p_) {
      acquire();
   }
   Ptr(Ptr&& o) noexcept
       : p_(std::exchange(o.p_, nullptr)) {}
   template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
   Ptr(const Ptr<U>& o) noexcept
       : p_(o.ptr()) {
      acquire();
   }
   template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
   Ptr(Ptr<U>&& o) noexcept
       : p_(o.release()) {}
   ~Ptr() { drop(); }

   Ptr& operator=(const Ptr& o) noexcept {
      // Take the new reference before releasing the old one, so assigning an
      // object to a slot that is its last holder cannot free it.
      T* old = p_;
      p_ = o.p_;
      acquire();
      if (old) {
         old->refDec();
      }
      return *this;
   }
   // If both sides hold the same object at count 2, this side keeps the pointer, the other becomes
   // null and the count ends at 1.
   Ptr& operator=(Ptr&& o) noexcept {
      if (this != &o) {
         T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
         if (old) {
            old->refDec();
         }
      }
      return *this;
   }
   Ptr& operator=(std::nullptr_t) noexcept {
      reset();
      return *this;
   }

   void reset() noexcept {
      // The member is cleared first: if refDec destroys the object and that leads back to this
      // Ptr, there is nothing left to drop twice.
      T* old = std::exchange(p_, nullptr);
      if (old) {
         old->refDec();
      }
   }
   // Hands the reference to the caller without dropping it.
   T* release() noexcept { return std::exchange(p_, nullptr); }

   T* ptr() const noexcept { return p_; }
   T* get() const noexcept { return p_; }
   T* operator->() const noexcept { return p_; }
   T& operator*() const noexcept { return *p_; }
   explicit operator bool() const noexcept { return p_ != nullptr; }

   template <typename U>
   friend bool operator==(const Ptr& a, const Ptr<U>& b) noexcept {
      return static_cast<const void*>(a.ptr()) == static_cast<const void*>(b.ptr());
   }
   friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return !a.p_; }
   friend bool operator==(const Ptr& a, const T* b) noexcept { return a.p_ == b; }

private:
   void acquire() noexcept {
      if (p_) {
         p_->refInc();
      }
   }
   void drop() noexcept {
      if (p_) {
         p_->refDec();
      }
   }
   T* p_ = nullptr;
};

template <typename T, typename U>
Ptr<T> ptr_static_cast(const Ptr<U>& p) noexcept {
   return Ptr<T>(static_cast<T*>(p.ptr()));
}
template <typename T, typename U>
Ptr<T> ptr_dynamic_cast(const Ptr<U>& p) noexcept {
   // A failed cast gives a null Ptr and takes no reference; p keeps its own either way.
   return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}
template <typename T, typename... Args>
Ptr<T> make(Args&&... args) {
   return Ptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Velto

template <typename T>
struct std::hash<Velto::Ptr<T>> {
   std::size_t operator()(const Velto::Ptr<T>& p) const noexcept {
      return std::hash<const void*>()(p.ptr());
   }
};
