#include "Orv/Entity.h"

#include <algorithm>

namespace Orv {

TypeModule::~TypeModule() {
   for (auto& t : types_) {
      TypeRegistry::instance().typeDel(t.get());
   }
}

const TypeDescriptor* TypeModule::typeIs(std::unique_ptr<TypeDescriptor> d) {
   const TypeDescriptor* raw = d.get();
   if (types_.empty()) {
      // A library's module holds from a few to some hundred types; growing
      // one by one would copy the list at every doubling while it loads.
      types_.reserve(64);
   }
   types_.push_back(std::move(d));
   TypeRegistry::instance().typeIs(raw);
   return raw;
}

TypeRegistry& TypeRegistry::instance() {
   static TypeRegistry registry;
   return registry;
}

TypeRegistry::TypeRegistry() {
   // Room for the types of every library a start loads, so that their
   // registration at load never rehashes.
   types_.reserve(1024);
}

void TypeRegistry::typeIs(const TypeDescriptor* d) {
   if (!d) {
      return;
   }
   // The entry is keyed by its own descriptor's name: one that replaces
   // another of the same name takes its key too, since the one replaced may
   // go first.
   const auto [it, added] = types_.try_emplace(d->name(), d);
   if (added || it->second == d) {
      return;
   }
   types_.erase(it);
   types_.emplace(d->name(), d);
}

void TypeRegistry::typeDel(const TypeDescriptor* d) noexcept {
   auto it = types_.find(d->name());
   if (it != types_.end() && it->second == d) {
      types_.erase(it);
   }
}

const TypeDescriptor* TypeRegistry::type(std::string_view fullName) const {
   auto it = types_.find(fullName);
   return it == types_.end() ? nullptr : it->second;
}

Velto::Ptr<PtrInterface> TypeRegistry::create(std::string_view fullName,
                                              const Velto::String& name) const {
   const TypeDescriptor* d = type(fullName);
   return d ? d->create(name) : nullptr;
}

std::string Entity::fullName() const {
   if (!parent_) {
      return name_.str();
   }
   std::string p = parent_->fullName();
   return p.empty() ? name_.str() : p + "/" + name_.str();
}

Dir::~Dir() {
   for (auto& [n, c] : children_) {
      if (c && c->parent() == this) {
         c->parentIs(nullptr);
      }
   }
}

Velto::Ptr<Entity> Dir::entityPtr(std::string_view name) const {
   auto it = children_.find(name);
   return it == children_.end() ? nullptr : it->second;
}

Velto::Ptr<Entity> Dir::createEntity(const TypeDescriptor* type,
                                     const Velto::String& name) {
   if (auto existing = entityPtr(name)) {
      return existing;
   }
   if (!type) {
      return nullptr;
   }
   auto obj = type->create(name);
   auto* e = dynamic_cast<Entity*>(obj.ptr());
   if (!e) {
      return nullptr;
   }
   Velto::Ptr<Entity> child(e);
   entityIs(child);
   return child;
}

void Dir::entityIs(const Velto::Ptr<Entity>& child) {
   if (!child) {
      return;
   }
   auto& slot = children_[child->name()];
   if (slot && slot != child && slot->parent() == this) {
      // The replaced child is no longer ours; it must not point back here.
      slot->parentIs(nullptr);
   }
   child->parentIs(this);
   slot = child;
   notify(entityAttrId, Velto::AttrKey::of(child->name().view()));
}

Velto::Ptr<Entity> Dir::entityDel(const Velto::String& name) {
   auto it = children_.find(name);
   if (it == children_.end()) {
      return nullptr;
   }
   Velto::Ptr<Entity> child = std::move(it->second);
   children_.erase(it);
   child->parentIs(nullptr);
   notify(entityAttrId, Velto::AttrKey::of(name.view()));
   return child;
}

std::vector<Velto::String> Dir::names() const {
   std::vector<Velto::String> out;
   out.reserve(children_.size());
   for (auto& [n, c] : children_) {
      out.push_back(n);
   }
   return out;
}

} // namespace Orv
