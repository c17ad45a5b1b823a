#pragma once
// The creation journal: every stand-in of a sibling library records here
// when it is created, with its inputs, and every hasNotificationActiveIs call
// it receives, in the order they happen. Tests read it to check the order,
// the gates and the identity of what the agent builds, and clear it between
// cases. One journal per process, shared by every library.
#include "Orv/PtrInterface.h"
#include "Qox/SmControl.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Siblings {

class Journal {
public:
   enum class Event { created, notificationActive, destroyed, note };

   // One input of a creation: its name, a text form, and for an object the
   // identity of the object (see id), null otherwise and for a null pointer.
   struct Input {
      std::string name;
      std::string text;
      const void* object = nullptr;
   };

   struct Entry {
      Event event;
      std::string type;
      const void* object;
      std::vector<Input> inputs;
      bool active = false;

      std::string note;

      // "create Ns::Type(a=Ns::Other, b=null, c=\"x\", d=3)",
      // "Ns::Type.hasNotificationActiveIs(true)", "destroy Ns::Type" or
      // "Ns::Type: note".
      std::string text() const;
   };

   static Journal& instance();

   void createdIs(std::string_view type, const void* object, std::vector<Input> inputs);
   void notificationActiveIs(std::string_view type, const void* object, bool active);
   void destroyedIs(std::string_view type, const void* object);
   // Anything else a hand-written stand-in wants to show in the same order.
   void noteIs(std::string_view type, const void* object, std::string_view note);

   const std::vector<Entry>& entries() const noexcept { return entries_; }
   std::size_t size() const noexcept { return entries_.size(); }
   std::vector<std::string> lines() const;
   // The entries about one object, in order.
   std::vector<Entry> about(const void* object) const;
   // The text of each entry about one object, in order.
   std::vector<std::string> linesAbout(const void* object) const;
   // How many objects of `type` were created.
   std::size_t creations(std::string_view type) const;
   void clear() noexcept { entries_.clear(); }

   // The identity under which an object is recorded: its complete object,
   // whatever base it is seen through.
   template <typename T>
   static const void* id(const T* p) noexcept {
      if constexpr (std::is_polymorphic_v<T>) {
         return p ? dynamic_cast<const void*>(p) : nullptr;
      } else {
         return p;
      }
   }
   template <typename T>
   static const void* id(const Velto::Ptr<T>& p) noexcept {
      return id(p.ptr());
   }

   template <typename T>
   static Input input(std::string_view name, const Velto::Ptr<T>& p) {
      return Input{std::string(name), p ? typeText(p.ptr()) : "null", id(p.ptr())};
   }
   template <typename T>
   static Input input(std::string_view name, T* p) {
      return Input{std::string(name), p ? typeText(p) : "null", id(p)};
   }
   static Input input(std::string_view name, const Velto::String& s);
   static Input input(std::string_view name, const Qox::SmControl& c);
   static Input input(std::string_view name, bool b);
   template <typename T>
   static Input input(std::string_view name, const T& v) {
      if constexpr (std::is_arithmetic_v<T>) {
         return Input{std::string(name), std::to_string(v), nullptr};
      } else if constexpr (std::is_enum_v<T>) {
         return Input{std::string(name), std::to_string(static_cast<long long>(v)),
                      nullptr};
      } else {
         return Input{std::string(name), "value", nullptr};
      }
   }

private:
   static std::string typeName(const char* mangled);
   template <typename T>
   static std::string typeText(const T* p) {
      if constexpr (std::is_polymorphic_v<T>) {
         return typeName(typeid(*p).name());
      } else {
         return typeName(typeid(T).name());
      }
   }

   std::vector<Entry> entries_;
};

} // namespace Siblings
