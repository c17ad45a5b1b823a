#pragma once
// State-database entities, directories of named children, type descriptors
// and the registry that creates a registered type by its full name.
#include "Orv/PtrInterface.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Orv {

class Entity;

class TypeDescriptor {
public:
   // A plain function: a std::function of each type's lambda would give the
   // library a typeinfo, its name and a manager per registered type.
   using Factory = Velto::Ptr<PtrInterface> (*)(const Velto::String& name);
   TypeDescriptor(std::string fullName, Factory factory)
       : name_(std::move(fullName))
       , factory_(factory) {}

   const std::string& name() const noexcept { return name_; }
   Velto::Ptr<PtrInterface> create(const Velto::String& name) const {
      return factory_ ? factory_(name) : nullptr;
   }

   // A descriptor whose factory constructs T from a name.
   template <typename T>
   static std::unique_ptr<TypeDescriptor> of(std::string fullName) {
      return std::make_unique<TypeDescriptor>(
          std::move(fullName),
          [](const Velto::String& n) { return Velto::Ptr<PtrInterface>(new T(n)); });
   }

private:
   std::string name_;
   Factory factory_;
};

// The types one library contributes; registering the module registers them.
class TypeModule {
public:
   explicit TypeModule(std::string name)
       : name_(std::move(name)) {}
   ~TypeModule();
   const std::string& name() const noexcept { return name_; }
   const TypeDescriptor* typeIs(std::unique_ptr<TypeDescriptor> d);
   const std::vector<std::unique_ptr<TypeDescriptor>>& types() const { return types_; }

private:
   std::string name_;
   std::vector<std::unique_ptr<TypeDescriptor>> types_;
};

class TypeRegistry {
public:
   static TypeRegistry& instance();
   void typeIs(const TypeDescriptor* d);
   void typeDel(const TypeDescriptor* d) noexcept;
   const TypeDescriptor* type(std::string_view fullName) const;
   // Null when no type of that name is registered.
   Velto::Ptr<PtrInterface> create(std::string_view fullName,
                                   const Velto::String& name) const;

private:
   TypeRegistry();

   // Hashed: every library registers its types as it is loaded, some
   // hundreds of names that share their first dozens of characters. Each
   // key is the registered descriptor's own name, which lasts as long as its
   // entry: a module takes its types out before it frees them.
   struct NameHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const noexcept {
         return std::hash<std::string_view>{}(s);
      }
   };
   std::unordered_map<std::string_view, const TypeDescriptor*, NameHash, std::equal_to<>>
       types_;
};

class Entity : public PtrInterface {
public:
   explicit Entity(Velto::String name = {})
       : name_(std::move(name)) {}
   const Velto::String& name() const noexcept { return name_; }
   Entity* parent() const noexcept { return parent_; }
   void parentIs(Entity* p) noexcept { parent_ = p; }
   // Full path from the root, "a/b/c".
   std::string fullName() const;

private:
   Velto::String name_;
   Entity* parent_ = nullptr;
};

class Dir : public Entity {
public:
   // Attribute identifier of the child collection; changes are keyed by name.
   static constexpr AttrId entityAttrId = 258;

   using Entity::Entity;
   ~Dir() override;

   bool entityPtrHas(std::string_view name) const { return children_.count(name) != 0; }
   Velto::Ptr<Entity> entityPtr(std::string_view name) const;
   // Creates a child of the registered type; an existing child of that name
   // is returned as it is.
   Velto::Ptr<Entity> createEntity(const TypeDescriptor* type, const Velto::String& name);
   void entityIs(const Velto::Ptr<Entity>& child);
   Velto::Ptr<Entity> entityDel(const Velto::String& name);
   std::vector<Velto::String> names() const;
   std::size_t size() const noexcept { return children_.size(); }

private:
   // Found by any text of the name, so a lookup by path makes no string.
   struct NameLess {
      using is_transparent = void;
      bool operator()(std::string_view a, std::string_view b) const noexcept {
         return a < b;
      }
   };
   std::map<Velto::String, Velto::Ptr<Entity>, NameLess> children_;
};

} // namespace Orv
