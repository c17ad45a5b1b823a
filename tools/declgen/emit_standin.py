"""A sibling stand-in: its class, which records its creation, its
notification switches and its destruction in the journal, and its command
rings."""

from .emit_base import INTERNAL
from .layout import args, braced, class_head, declared, initialized, params, spread, struct_decl
from .model import lower_first

# Marks what another library or program reaches by name (Siblings/Api.h).
API = "ZELK_SIBLINGS_API"


class StandinEmitter:
    """The declaration and definitions of a stand-in."""

    def standin_struct(self, b):
        """The creation input struct of an sm or object stand-in, None when it
        takes no inputs."""
        if b.what in ("sm", "object") and b.inputs:
            return f"{b.last}Inputs"
        return None

    def own_tracker(self, b, w):
        """A base that is itself a tracked stand-in would make the record's
        name ambiguous in a stand-in derived from it: the type's own wins."""
        if "base" in b.options:
            w(f"   using Orv::AllocTracked<{b.last}>::memAllocationTracker_;")

    def standin_name(self, b):
        """The name a stand-in's class is declared with: marked for export,
        since the agent and the tests create it, hold it or cast to it,
        unless it has no code of its own (an empty stand-in: each user holds
        its inline members and typeinfo itself, as for any header-only
        class)."""
        if b.what == "empty":
            return b.last
        return f"{API} {b.last}"

    def standin_decl(self, b):
        C = b.last
        what = b.what
        base = b.options.get("base") or ("Orv::Entity" if what in ("entity", "empty") else "Orv::PtrInterface")
        bases = [f"public {base}"]
        if what != "sm":
            bases.append(f"public Orv::AllocTracked<{C}>")
        out = []
        w = out.append
        struct = self.standin_struct(b)
        if struct:
            w(struct_decl(struct, b.inputs))
        w(class_head(self.standin_name(b), bases))
        w("public:")
        ps = params(b.inputs)
        explicit = "explicit " if len(b.inputs) == 1 else ""
        if what == "empty":
            w(f"   using Orv::AllocTracked<{C}>::operator new;")
            w(f"   using Orv::AllocTracked<{C}>::operator delete;")
            self.own_tracker(b, w)
            w(initialized(f"   explicit {C}(Velto::String name = {{}})", [f"{base}(std::move(name))"],
                          " {}", "   "))
            w("};")
            return "\n".join(out)
        if what != "sm":
            w(f"   using Orv::AllocTracked<{C}>::operator new;")
            w(f"   using Orv::AllocTracked<{C}>::operator delete;")
            self.own_tracker(b, w)
        if what == "sm":
            w(spread(f"{C}Is(", ps, ");", "   ", ret=f"static Velto::Ptr<{C}>"))
            if struct:
                w(spread(f"{C}Is(", [f"const {struct}& in"], ");", "   ", ret=f"static Velto::Ptr<{C}>"))
        elif what == "object":
            w(spread(f"{explicit}{C}(", ps, ");", "   "))
            if struct:
                w(spread(f"explicit {C}(", [f"const {struct}& in"], ");", "   "))
        else:
            w(f"   explicit {C}(Velto::String name = {{}});")
        # The destructor and the notification override are reached through
        # the vtable alone (the last reference's release, the holder's
        # switch), unless a class of another library or program derives from
        # the stand-in: its constructors, destructor and vtable then name
        # them.
        hidden = [] if "derived" in b.flags else [f"   {INTERNAL}"]
        out.extend(hidden)
        w(f"   ~{C}() override;")
        out.extend(hidden)
        w("   void hasNotificationActiveIs(bool active) override;")
        for i in b.inputs:
            if i.reactor:
                w(spread(f"{i.reactor}() const;", [], "", "   ",
                         ret="Velto::Ptr<const Orv::PtrInterface::NotifieeConst>"))
                continue
            self.accessor_decls(i.name, i.type, w)
            if i.refresh:
                w(spread(f"void {i.name}Is(", [f"{i.type.param()} v"], ");", "   "))
        for r in b.rows:
            self.member_decls(b, r, w)
        if b.rings:
            w("   // Its command rings in the table's order: visit(config, status) for each.")
            w("   template <typename Visit>")
            w("   void cmdRings(Visit&& visit) const {")
            for ring in b.rings:
                c, st = ring.inputs
                w(f"      visit({c}_, {st}_);")
            w("   }")
        if what == "sm":
            # Built by its static creator alone, or by a derived class's.
            w("protected:")
            out.extend(hidden)
            w(spread(f"{explicit}{C}(", ps, ");", "   "))
        w("private:")
        for i in b.inputs:
            if i.reactor:
                w(declared("Velto::Ptr<Orv::PtrInterface::NotifieeConst>", f"{i.reactor}_;", "   "))
            else:
                w(declared(i.type.storage(), f"{i.name}_{{}};", "   "))
        for r in b.rows:
            self.storage(b, r, w)
        w("};")
        if "factory" in b.options:
            w(spread(f"{b.options['factory']}(", ps, ");", ret=f"{API} Velto::Ptr<{C}>"))
            if struct:
                w(spread(f"{b.options['factory']}(", [f"const {struct}& in"], ");",
                         ret=f"{API} Velto::Ptr<{C}>"))
        if b.rings:
            w(self.rings_decl(b))
        return "\n".join(out)

    def rings_decl(self, b):
        """The command rings of a stand-in as the one list its owner makes
        them from: a record per ring, and a maker that builds each ring in
        the owner's slots named as the stand-in's inputs."""
        C = b.last
        R = f"{C}CmdRing"
        out = [f"// A command ring {C} takes: the names its configuration and status are",
               "// made with, and whether its reader ignores completed commands.",
               f"struct {R} {{",
               "   std::string_view configName;",
               "   std::string_view statusName;",
               "   bool ignoresCompletedCmds = false;",
               "};",
               f"// The command rings of {C}, in the table's order.",
               f"inline constexpr {R} {lower_first(C)}CmdRings[] = {{"]
        for ring in b.rings:
            flag = "true" if ring.ignore else "false"
            out.append(f"    {{\"{ring.config}\", \"{ring.status}\", {flag}}},")
        out += ["};",
                f"// Makes the command rings of {C} in the slots of `owner` named as its",
                "// inputs, in the table's order: each configuration, made(ring,",
                "// configuration), then its status.",
                "template <typename Owner, typename Made>",
                f"void {lower_first(C)}CmdRingsIs(Owner& owner, Made&& made) {{"]
        for k, ring in enumerate(b.rings):
            c, st = ring.inputs
            rec = f"{lower_first(C)}CmdRings[{k}]"
            out.append(spread("made(", [rec, f"owner.{c}Is(\"{ring.config}\")"], ");", "   "))
            out.append(f"   owner.{st}Is(\"{ring.status}\");")
        out.append("}")
        return "\n".join(out)

    def standin_source(self, b):
        if b.what == "empty":
            return ""
        C = b.last
        what = b.what
        base = b.options.get("base") or ("Orv::Entity" if what == "entity" else "Orv::PtrInterface")
        ps = params(b.inputs)
        struct = self.standin_struct(b)
        out = []
        w = out.append
        self.standin_ctor_defs(b, base, w)
        w(f"{C}::~{C}() {{")
        w(spread("Siblings::Journal::instance().destroyedIs(",
                 [f"\"{b.qname}\"", "Siblings::Journal::id(this)"], ");", "   "))
        w("}")
        if what == "sm":
            w(spread(f"{C}::{C}Is(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"return Velto::Ptr<{C}>(new {C}(", args(b.inputs), "));", "   "))
            w("}")
            if struct:
                self.struct_forward_def(f"{C}::{C}Is", f"{C}Is", struct, f"Velto::Ptr<{C}>",
                                        b.inputs, w)
        w(f"void {C}::hasNotificationActiveIs(bool active) {{")
        w(spread("Siblings::Journal::instance().notificationActiveIs(",
                 [f"\"{b.qname}\"", "Siblings::Journal::id(this)", "active"], ");", "   "))
        w(f"   {base}::hasNotificationActiveIs(active);")
        for i in b.inputs:
            if i.reactor:
                w(f"   if ({i.reactor}_) {{")
                w(f"      {i.reactor}_->hasNotificationActiveIs(active);")
                w("   }")
        w("}")
        for i in b.inputs:
            if i.reactor:
                w(spread(f"{C}::{i.reactor}() const {{", [], "",
                         ret="Velto::Ptr<const Orv::PtrInterface::NotifieeConst>"))
                w(f"   return {i.reactor}_;")
                w("}")
                continue
            self.accessor_defs(C, i.name, i.type, f"{i.name}_", w)
            if i.refresh:
                w(spread(f"void {C}::{i.name}Is(", [f"{i.type.param()} v"], ") {"))
                w(f"   {i.name}_ = v;")
                w("}")
        for r in b.rows:
            self.member_defs(b, r, w)
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            if what == "sm":
                w(spread(f"return {C}::{C}Is(", args(b.inputs), ");", "   "))
            else:
                w(spread(f"return Orv::Slot::construct<{C}>(", args(b.inputs), ");", "   "))
            w("}")
            if struct:
                self.struct_forward_def(f, f, struct, f"Velto::Ptr<{C}>", b.inputs, w)
        return "\n".join(out) + "\n"

    def standin_ctor_defs(self, b, base, w):
        """The constructors of a stand-in, each recording the creation and its
        inputs in the journal."""
        C = b.last
        what = b.what
        ps = params(b.inputs)
        struct = self.standin_struct(b)
        if what == "entity":
            w(initialized(f"{C}::{C}(Velto::String name)", [f"{base}(std::move(name))"], " {"))
            w(spread("Siblings::Journal::instance().createdIs(",
                     [f"\"{b.qname}\"", "Siblings::Journal::id(this)",
                      "{Siblings::Journal::input(\"name\", this->name())}"], ");", "   "))
            w("}")
        else:
            inits = [f"{i.name}_({i.name})" for i in b.inputs if not i.reactor]
            head = spread(f"{C}::{C}(", ps, ")")
            w(initialized(head, inits, " {") if inits else f"{head} {{")
            for i in b.inputs:
                if i.reactor:
                    w(f"   if ({i.name}) {{")
                    w(f"      {i.reactor}_ = Velto::make<Orv::PtrInterface::NotifieeConst>();")
                    w(spread(f"{i.reactor}_->notifierIs(",
                             [f"Velto::Ptr<const Orv::PtrInterface>({i.name}.ptr())"], ");", "      "))
                    w("   }")
            recs = [f"Siblings::Journal::input(\"{i.name}\", {i.name})" for i in b.inputs]
            w(spread("Siblings::Journal::instance().createdIs(",
                     [f"\"{b.qname}\"", "Siblings::Journal::id(this)", braced(recs, "       ", ");")],
                     "", "   "))
            w("}")
            if what == "object" and struct:
                w(spread(f"{C}::{C}(", [f"const {struct}& in"], ")"))
                w(spread(f"    : {C}(", args(b.inputs, "in."), ") {}"))
