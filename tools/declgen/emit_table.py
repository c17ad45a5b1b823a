"""A table shadow: its input struct, its class over the probe table and its
capacity."""

from .emit_base import INTERNAL
from .emit_standin import API
from .layout import args, class_head, declared, fold, params, spread, struct_decl


class TableEmitter:
    """The declaration and definitions of a table shadow."""

    def table_base_name(self, b):
        return b.options.get("base") or "Siblings::ProbeTable"

    def table_struct(self, b):
        return f"{b.last}Inputs" if "abstract" not in b.flags else None

    def table_decl(self, b):
        C = b.last
        base = self.table_base_name(b)
        out = []
        w = out.append
        if "abstract" in b.flags:
            w(f"class {API} {C} : public {base} {{")
            w("protected:")
            w(f"   using {base}::{base.rpartition('::')[2]};")
            # Out of line, so the vtable and typeinfo live in this library only.
            w("public:")
            w(f"   {INTERNAL}")
            w(f"   ~{C}() override;")
            w("};")
            return "\n".join(out)
        struct = self.table_struct(b)
        w(struct_decl(struct, b.inputs))
        # The agent builds every shadow and casts to its class.
        w(class_head(f"{API} {C}", [f"public {base}", f"public Orv::AllocTracked<{C}>"]))
        w("public:")
        # Constants every user holds a copy of: none needs the library's.
        w(f"   {INTERNAL}")
        w(declared("static constexpr std::string_view typeName", f"\"{b.qname}\";", "   ", " = "))
        w(f"   static constexpr std::uint32_t shadowTableId = {b.options['id']:#x};")
        w(f"   static constexpr std::uint32_t shadowEntryBytes = {b.options['width']};")
        w(f"   using Orv::AllocTracked<{C}>::operator new;")
        w(f"   using Orv::AllocTracked<{C}>::operator delete;")
        ps = params(b.inputs)
        if len(ps) == 1:
            w(f"   explicit {C}({ps[0]} = {{}});")
        else:
            w(spread(f"{C}(", ps, ");", "   "))
        w(f"   explicit {C}(const {struct}& in);")
        # Destroyed through the vtable alone, by the last reference's release.
        w(f"   {INTERNAL}")
        w(f"   ~{C}() override;")
        for i in b.inputs[1:]:
            self.accessor_decls(i.name, i.type, w)
        for r in b.rows:
            w(fold(f"{r.decl or f'void {r.name}()'};", "   "))
        if b.capacity[0] == "hand":
            # For the constructor and the chunk walk beside it alone.
            w(f"   {INTERNAL}")
            w(spread("static std::uint32_t capacityOf(", ps, ");", "   "))
        if len(b.inputs) > 1:
            w("private:")
        for i in b.inputs[1:]:
            w(declared(i.type.storage(), f"{i.name}_{{}};", "   "))
        w("};")
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ");", ret=f"{API} Velto::Ptr<{C}>"))
            w(spread(f"{f}(", [f"const {struct}& in"], ");", ret=f"{API} Velto::Ptr<{C}>"))
        return "\n".join(out)

    def table_capacity(self, b, prefix=""):
        """The capacity from the inputs, each named with `prefix`: the
        constructor's parameters, or the members of an input struct."""
        kind, what = b.capacity
        if kind == "fixed":
            return str(what)
        if kind == "input":
            return prefix + what
        if kind == "record":
            return (f"Siblings::recordCapacity({prefix}zelkStatus, {prefix}fapRevProperties, "
                    f"[](const auto& r) {{ return r.{what}; }})")
        owner = f"{b.qname}::" if prefix else ""
        return f"{owner}capacityOf({', '.join(args(b.inputs, prefix))})"

    def table_source(self, b):
        if "abstract" in b.flags:
            return f"{b.last}::~{b.last}() = default;\n"
        C = b.last
        base = self.table_base_name(b)
        struct = self.table_struct(b)
        ps = params(b.inputs)
        out = []
        w = out.append
        w(spread(f"{C}::{C}(", ps, ")"))
        w(spread(f": {base}(", ["typeName", "name", "shadowTableId", self.table_capacity(b),
                                 "shadowEntryBytes"], ")", "    "))
        for i in b.inputs[1:]:
            w(f"    , {i.name}_({i.name})")
        out[-1] += " {}"
        w(spread(f"{C}::{C}(", [f"const {struct}& in"], ")"))
        w(spread(f"    : {C}(", args(b.inputs, "in."), ") {}"))
        w(f"{C}::~{C}() = default;")
        for i in b.inputs[1:]:
            self.accessor_defs(C, i.name, i.type, f"{i.name}_", w)
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"auto t = Orv::Slot::construct<{C}>(", args(b.inputs), ");", "   "))
            w("   t->hasNotificationActiveIs(true);")
            w("   return t;")
            w("}")
            self.struct_forward_def(f, f, struct, f"Velto::Ptr<{C}>", b.inputs, w)
        return "\n".join(out) + "\n"
