#pragma once
// Attribute reflection: every attribute of a declared class can be read,
// created and deleted by its identifier. The records are generated from the
// class's declaration table, one per attribute in declaration order.
#include "Orv/Errors.h"
#include "Orv/PtrInterface.h"
#include "Velto/Ptr.h"
#include "Velto/String.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace Orv {

enum class AttrKind : std::uint8_t {
   input,
   sm,
   object,
   entity,
   namedEntity,
   ref,
   value,
   alias,
   op,
   map,
};

const char* attrKindName(AttrKind k) noexcept;

// What a read, create or delete yields: nothing, a counted object, an
// uncounted object (a plain back pointer), a string or a number.
using AttrValue =
    std::variant<std::monostate, Velto::Ptr<const PtrInterface>, const void*,
                 Velto::String, bool, std::int64_t, std::uint64_t, double>;

// The argument of a generic create: the name of a named entity, the object
// of a reference setter. Creators with inputs are called with empty inputs.
struct AttrArg {
   Velto::String name;
   Velto::Ptr<PtrInterface> object;
};

// What an attribute is; reading, creating and deleting it go through the
// owner's orvAttrRead, orvAttrCreate and orvAttrDel, each one function over
// every attribute rather than three per attribute.
template <typename Owner>
struct AttrRecord {
   AttrId id;
   const char* name;
   AttrKind kind;
};

// The value of a counted object, which takes over the caller's reference: one
// body for every type of object that a read, create or delete yields.
AttrValue attrValueAdopting(const PtrInterface* p) noexcept;

template <typename T>
AttrValue attrValueOf(const Velto::Ptr<T>& p) {
   return Velto::Ptr<const PtrInterface>(p.ptr());
}
// An accessor's or creator's result hands its reference on, so the caller
// has no release of its own to make.
template <typename T>
AttrValue attrValueOf(Velto::Ptr<T>&& p) noexcept {
   return attrValueAdopting(p.release());
}
template <typename T>
AttrValue attrValueOf(T* p) {
   return static_cast<const void*>(p);
}
inline AttrValue attrValueOf(const Velto::String& s) {
   return s;
}
template <typename T>
AttrValue attrValueOf(const T& v) {
   if constexpr (std::is_same_v<T, bool>) {
      return v;
   } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<double>(v);
   } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(v);
   } else if constexpr (std::is_integral_v<T>) {
      return static_cast<std::uint64_t>(v);
   } else if constexpr (std::is_enum_v<T>) {
      return static_cast<std::int64_t>(v);
   } else {
      return std::monostate{};
   }
}

// The object a read or create yielded, or null.
inline const PtrInterface* attrObject(const AttrValue& v) noexcept {
   auto* p = std::get_if<Velto::Ptr<const PtrInterface>>(&v);
   return p ? p->ptr() : nullptr;
}

// The record of `id` among `count` records starting at `first`; any other
// identifier raises the range exception.
template <typename Owner>
const AttrRecord<Owner>& attrRecord(const AttrRecord<Owner>* records, AttrId first,
                                    std::size_t count, AttrId id, const char* type) {
   if (id < first || id - first >= count) {
      const std::string text =
          "attribute id " + std::to_string(id) + " out of range for " + type + " (" +
          std::to_string(first) + ".." + std::to_string(first + count - 1) + ")";
      throwRangeException(text.c_str());
   }
   return records[id - first];
}

} // namespace Orv
