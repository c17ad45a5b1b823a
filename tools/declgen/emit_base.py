"""What every emitter shares: the accessors, slots and members of a row, which
class blocks and stand-ins declare and define alike."""

from .layout import LINE, args, declared, fold, function, params, spread, struct_decl
from .model import INSTANTIATING, SLOT_KINDS, upper_first

# A member that no other library or program calls by name: hidden keeps it
# out of the symbol table, so the loader neither maps nor searches it.
INTERNAL = '[[gnu::visibility("hidden")]]'


def del_name(r):
    """The name the generated deleter body gets: a hand-written deleter
    wraps the standard one, which is then `orvNAMEDel`."""
    return f"orv{r.name}Del" if r.hand_del else f"{r.name}Del"


def match_lambda(held, inputs):
    """Body of the creator's comparison: every input, in order."""
    if not inputs:
        return f"[]({held}&) {{ return true; }}"
    lines = [f"[&]({held}& h) {{", "         bool same = true;"]
    for i in inputs:
        if i.refresh:
            setter = i.via or f"{i.name}Is"
            lines.append(f"         h.{setter}({i.name});")
            continue
        acc = i.via or i.name
        if i.reactor:
            fn, held_side = "Orv::Slot::sameWatched", f"Orv::Slot::watchedBy(h.{i.reactor}())"
        elif i.type.pointer:
            fn, held_side = f"Orv::Slot::samePtr<const {i.type.cxx}>", f"h.{acc}()"
        else:
            fn, held_side = "Orv::Slot::sameValue", f"h.{acc}()"
        given = i.type.raw_expr(i.name) if i.type.pointer else i.name
        lines.append(spread(f"if (!{fn}(", [held_side, given], ")) {", "         "))
        lines.append("            same = false;")
        lines.append("         }")
    lines.append("         return same;")
    lines.append("      }")
    return "\n".join(lines)


class EmitterBase:
    """The table being emitted and the members of its rows."""

    def __init__(self, table, stem):
        self.t = table
        self.stem = stem

    def slot_sig(self, b, r):
        """(return type, name, parameters) of a slot's creator or setter."""
        held = r.type.cxx if r.type else None
        if r.kind in ("sm", "object"):
            return f"Velto::Ptr<{held}>", f"{r.name}Is", params(r.inputs)
        if r.kind == "entity":
            return f"Velto::Ptr<{held}>", f"{r.name}Is", []
        if r.kind == "named":
            return f"Velto::Ptr<{held}>", f"{r.name}Is", ["const Velto::String& name"]
        if r.kind in ("ref", "watched"):
            return "void", f"{r.name}Is", [f"const {r.type.storage()}& p"]
        return None

    def target(self, b, r):
        return b.row(r.target) if r.kind == "alias" else r

    def slot_struct(self, b, r, outside=False):
        """The input struct of an sm or object slot, None without inputs: the
        borrowed class's own, else one nested in the owner named after the
        slot (qualified by the owner when used `outside` its scope)."""
        if r.kind not in ("sm", "object") or not r.inputs:
            return None
        if r.inputs_struct:
            return r.inputs_struct
        name = f"{upper_first(r.name)}Inputs"
        return f"{b.last}::{name}" if outside else name

    def class_inputs(self, b):
        return [r for r in b.rows if r.kind == "input"]

    def class_struct(self, b):
        return f"{b.qname}Inputs" if self.class_inputs(b) else None

    def accessor_decls(self, name, t, w):
        w(spread(f"{name}() const;", [], "", "   ", ret=t.const_get()))
        if t.mut_get():
            w(spread(f"{name}();", [], "", "   ", ret=t.mut_get()))
        # Only the generated members themselves read the holder through this
        # accessor, so it need not be in the library's symbol table.
        w(f"   {INTERNAL}")
        w(spread(f"orv{name}Const() const;", [], "", "   ", ret=t.const_get()))

    def member_decls(self, b, r, w):
        k = r.kind
        if r.bare:
            # The holder itself stands where the members would: whoever sets
            # the slot writes it directly.
            w(self.holder_decl(r, r.name))
        elif k == "input":
            self.accessor_decls(r.name, r.type, w)
        elif k in SLOT_KINDS or k == "alias":
            t = self.target(b, r)
            if r is t and self.slot_struct(b, r) and not r.inputs_struct:
                w(struct_decl(self.slot_struct(b, r), r.inputs, "   "))
            elif r is t and r.inputs_struct:
                # The borrowed struct under the slot's own name too.
                one = f"   using {upper_first(r.name)}Inputs = {r.inputs_struct};"
                w(one if len(one) <= LINE else
                  f"   using {upper_first(r.name)}Inputs =\n       {r.inputs_struct};")
            if r is t and any(i.path for i in r.inputs):
                w(self.paths_decl(b, r))
            self.accessor_decls(r.name, t.type, w)
            ret, fn, ps = self.slot_sig(b, t)
            fn = f"{r.name}Is"
            noexc = " noexcept" if k == "ref" and not r.dispatch and not r.hand else ""
            w(spread(f"{fn}(", ps, f"){noexc};", "   ", ret=ret))
            if self.slot_struct(b, t):
                w(spread(f"{fn}(", [f"const {self.slot_struct(b, t)}& in"], ");", "   ", ret=ret))
            w(spread(f"{r.name}Del();", [], "", "   ", ret=t.type.mut_get() or t.type.const_get()))
            if r.hand_del:
                w(spread(f"orv{r.name}Del();", [], "", "   ",
                         ret=t.type.mut_get() or t.type.const_get()))
            if r.hand:
                w(spread(f"orv{r.name}Is(", ps, ");", "   ", ret=ret if ret != "void" else "bool"))
        elif k == "value":
            self.accessor_decls(r.name, r.type, w)
            w(spread(f"void {r.name}Is(", [f"{r.type.param()} v"], ");", "   "))
            if r.inc:
                w(spread(f"{r.name}Inc(", [f"{r.type.cxx} by"], ");", "   ", ret=r.type.cxx))
        elif k == "op":
            w(fold(f"{r.decl or f'void {r.name}()'};", "   "))
        elif k == "map":
            key = [f"const {r.key.storage()}& key"]
            w(spread(f"{r.name}(", key, ") const;", "   ", ret=f"Velto::Ptr<const {r.watcher}>"))
            w(spread(f"{r.name}(", key, ");", "   ", ret=f"Velto::Ptr<{r.watcher}>"))
            w(spread(f"orv{r.name}Const(", key, ") const;", "   ",
                     ret=f"Velto::Ptr<const {r.watcher}>"))
        if r.dispatch:
            w(spread(f"void {r.dispatch.func}(", ["Orv::AttrId id", "const Velto::AttrKey& key"],
                     ") noexcept;", "   "))

    def holder_decl(self, r, member):
        kind = {"sm": "sm", "ref": "ref", "watched": "ref"}.get(r.kind, "object")
        held = r.type.cxx if r.type.mode == "ptr" else f"const {r.type.cxx}"
        return spread("Orv::Slot::Holder<", [held, f"Orv::Slot::Kind::{kind}"], f"> {member};", "   ")

    def storage(self, b, r, w):
        k = r.kind
        C = b.last
        if r.bare:
            pass
        elif k in ("input",):
            w(declared(r.type.storage(), f"{r.name}_{{}};", "   "))
        elif k in ("sm", "object", "entity", "named", "ref", "watched"):
            w(self.holder_decl(r, f"{r.name}_"))
        elif k == "value":
            init = r.init if r.init is not None else ""
            w(declared(r.type.storage(), f"{r.name}_{{{init}}};", "   "))
        elif k == "map":
            w(spread("Orv::Slot::WatcherMap<", [r.key.storage(), r.watcher], f"> {r.name}_;", "   "))
        if r.dispatch:
            w(spread(f"Orv::Slot::Subscription<{C}> orv{r.name}Subscription_{{",
                     ["this", f"&{C}::{r.dispatch.func}"], "};", "   "))

    def held_ptr(self, r):
        """Expression of the plain pointer a member holds (for subscriptions)."""
        return f"{r.name}_.ptr()"

    def accessor_defs(self, C, name, t, expr, w):
        cg, mg = t.const_get(), t.mut_get()
        w(spread(f"auto {C}::{name}() const", [], f" -> {cg} {{"))
        w(f"   return {expr};")
        w("}")
        if mg:
            w(spread(f"auto {C}::{name}()", [], f" -> {mg} {{"))
            w(f"   return {expr};")
            w("}")
        w(spread(f"auto {C}::orv{name}Const() const", [], f" -> {cg} {{"))
        w(f"   return {expr};")
        w("}")

    def sub_follow(self, r):
        return f"orv{r.name}Subscription_.follow({r.name}_.ptr());" if r.dispatch else ""

    @staticmethod
    def make_lambda(fn, items, tail):
        """The slot's builder, an argument of the slot's creator followed by
        `tail`: a lambda returning fn(items...), its call spread over lines
        when long."""
        return function("[&]", [f"return {fn}({', '.join(items)});"], "      ", tail)

    def struct_overload_def(self, C, fn, struct, ret, forward, inputs, w):
        """The creator taking an input struct: forwards every member in order."""
        w(spread(f"auto {C}::{fn}(", [f"const {struct}& in"], f") -> {ret} {{"))
        w(spread(f"return {forward}(", args(inputs, "in."), ");", "   "))
        w("}")

    @staticmethod
    def struct_forward_def(head, call, struct, ret, inputs, w):
        """`ret head(const struct& in)`, forwarding every member in order to
        `call`: the struct overload of a creator or factory."""
        w(spread(f"{head}(", [f"const {struct}& in"], ") {", ret=ret))
        w(spread(f"return {call}(", args(inputs, "in."), ");", "   "))
        w("}")

    def member_defs(self, b, r, w):
        C = b.last
        k = r.kind
        if r.bare:
            return
        if k == "input":
            self.accessor_defs(C, r.name, r.type, f"{r.name}_", w)
        elif k in SLOT_KINDS:
            self.accessor_defs(C, r.name, r.type, f"{r.name}_.get()", w)
            if k in INSTANTIATING:
                self.instantiating_defs(b, r, w)
            else:
                self.reference_defs(b, r, w)
        elif k == "alias":
            self.alias_defs(b, r, w)
        elif k == "value":
            self.accessor_defs(C, r.name, r.type, f"{r.name}_", w)
            w(spread(f"void {C}::{r.name}Is(", [f"{r.type.param()} v"], ") {"))
            w(f"   {r.name}_ = v;")
            w("}")
            if r.inc:
                w(spread(f"auto {C}::{r.name}Inc(", [f"{r.type.cxx} by"], f") -> {r.type.cxx} {{"))
                w(f"   {r.name}_ = static_cast<{r.type.cxx}>({r.name}_ + by);")
                w(f"   return {r.name}_;")
                w("}")
        elif k == "map":
            ks = r.key.storage()
            for ret, name, cst in ((f"Velto::Ptr<const {r.watcher}>", r.name, " const"),
                                   (f"Velto::Ptr<{r.watcher}>", r.name, ""),
                                   (f"Velto::Ptr<const {r.watcher}>", f"orv{r.name}Const", " const")):
                w(spread(f"auto {C}::{name}(", [f"const {ks}& key"], f"){cst} -> {ret} {{"))
                w(f"   return {r.name}_.find(key);")
                w("}")
        if r.dispatch:
            self.dispatch_def(b, r, w)
        if k != "op":
            w("")

    def slot_lambdas(self, r, tail):
        """The comparison and the builder an instantiating slot's creator
        passes its holder, the builder followed by `tail`."""
        held = r.type.cxx
        if r.kind in ("sm", "object"):
            match = f"      {match_lambda(held, r.inputs)},"
            if r.kind == "sm":
                maker = r.make or f"{held}::{held.rpartition('::')[2]}Is"
            else:
                maker = r.make or f"Orv::Slot::construct<{held}>"
            return match, self.make_lambda(maker, args(r.inputs), tail)
        if r.kind == "entity":
            match = function(f"[]({held}&)", ["return true;"], "      ", ",")
            return match, function("[]", [f"return Orv::Slot::construct<{held}>();"], "      ",
                                   tail)
        acc = r.via or "name"
        match = function(f"[&]({held}& h)", [f"return Orv::Slot::sameValue(h.{acc}(), name);"],
                         "      ", ",")
        return match, self.make_lambda(f"Orv::Slot::construct<{held}>", ["name"], tail)

    def instantiating_defs(self, b, r, w):
        """The creator, its struct overload and the deleter of an sm, object,
        entity or named slot."""
        C = b.last
        ret, _, ps = self.slot_sig(b, r)
        fn = f"orv{r.name}Is" if r.hand else f"{r.name}Is"
        held = r.type.cxx
        stored = []
        if r.dispatch:
            stored.append(self.sub_follow(r))
        if r.hook:
            stored.append(f"{r.hook}();")
        tail = "," if stored else ");"
        match, make = self.slot_lambdas(r, tail)
        # The one body of the creator: its struct overload, an alias and the
        # reflection's create switch call it rather than each taking a copy.
        w("[[gnu::noinline]]")
        w(spread(f"auto {C}::{fn}(", ps, f") -> {ret} {{"))
        w(f"   return {r.name}_.is(")
        w(match)
        w(make)
        if stored:
            w(function("[&]", stored, "      ", ");"))
        w("}")
        struct = self.slot_struct(b, r)
        if struct:
            self.struct_overload_def(C, f"{r.name}Is", struct, ret, f"{r.name}Is", r.inputs, w)
        emptied = []
        if r.dispatch:
            emptied.append(f"orv{r.name}Subscription_.unsubscribe();")
        if r.hook:
            emptied.append(f"{r.hook}();")
        w(spread(f"auto {C}::{del_name(r)}()", [], f" -> Velto::Ptr<{held}> {{"))
        if emptied:
            w(fold(f"return {r.name}_.del([&] {{ {' '.join(emptied)} }});", "   "))
        else:
            w(f"   return {r.name}_.del();")
        w("}")

    def reference_defs(self, b, r, w):
        """The setter and the deleter of a reference or watched slot."""
        C = b.last
        fn = f"orv{r.name}Is" if r.hand else f"{r.name}Is"
        st = r.type.storage()
        if r.hand:
            w(spread(f"bool {C}::{fn}(", [f"const {st}& p"], ") {"))
        else:
            noexc = "" if r.dispatch else " noexcept"
            w(spread(f"void {C}::{fn}(", [f"const {st}& p"], f"){noexc} {{"))
        if r.dispatch:
            w(f"   if (p == {r.name}_.get()) {{")
            w("      return false;" if r.hand else "      return;")
            w("   }")
            w(f"   orv{r.name}Subscription_.unsubscribe();")
            w(f"   {r.name}_.set(p);")
            w(f"   orv{r.name}Subscription_.subscribe(p.ptr());")
        else:
            if r.hand:
                w(f"   if (p == {r.name}_.get()) {{")
                w("      return false;")
                w("   }")
            w(f"   {r.name}_.set(p);")
        if r.hand:
            w("   return true;")
        w("}")
        w(spread(f"auto {C}::{del_name(r)}()", [], f" -> {st} {{"))
        if r.dispatch:
            w(fold(f"return {r.name}_.del([&] {{ orv{r.name}Subscription_.unsubscribe(); }});",
                   "   "))
        else:
            w(f"   return {r.name}_.del();")
        w("}")

    def alias_defs(self, b, r, w):
        C = b.last
        t = self.target(b, r)
        self.accessor_defs(C, r.name, t.type, f"{t.name}()", w)
        ret, _, ps = self.slot_sig(b, t)
        if t.kind in ("sm", "object"):
            fwd = args(t.inputs)
        elif t.kind == "named":
            fwd = ["name"]
        elif t.kind == "entity":
            fwd = []
        else:
            fwd = ["p"]
        w(spread(f"auto {C}::{r.name}Is(", ps, f") -> {ret} {{"))
        w(spread(f"{'return ' if ret != 'void' else ''}{t.name}Is(", fwd, ");", "   "))
        w("}")
        struct = self.slot_struct(b, t)
        if struct:
            w(spread(f"auto {C}::{r.name}Is(", [f"const {struct}& in"], f") -> {ret} {{"))
            w(f"   return {t.name}Is(in);")
            w("}")
        w(spread(f"auto {C}::{r.name}Del()", [], f" -> {t.type.mut_get() or t.type.const_get()} {{"))
        w(f"   return {t.name}Del();")
        w("}")

    def dispatch_def(self, b, r, w):
        """A subscription's dispatcher: the handler, for the identifiers it
        serves, unless the owner is marked for deletion."""
        C = b.last
        d = r.dispatch
        w(spread(f"void {C}::{d.func}(", ["Orv::AttrId id", "const Velto::AttrKey& key"],
                 ") noexcept {"))
        cond = " && ".join(f"id != {i}" for i in d.ids)
        w(f"   if (({cond}) || markedForDeletion()) {{")
        w("      return;")
        w("   }")
        call = {"none": f"{d.handler}()", "key": f"{d.handler}(key)", "both": f"{d.handler}(id, key)"}[d.pass_]
        if d.pass_ == "none":
            w("   (void)key;")
        w(f"   {call};")
        w("}")
