"""The checks of a table read whole: identifiers, aliases, subscriptions,
shared inputs, table shadows and their chunk entries, stand-in bases."""

from .model import SLOT_KINDS, TableError


def check(table):
    for b in table.blocks:
        first = int(b.options.get("ids", "1"))
        dispatchers = {}
        for i, r in enumerate(b.rows):
            r.id = first + i
            if r.kind == "alias":
                t = b.row(r.target)
                if t is None:
                    raise TableError(r.line, f"alias '{r.name}': no attribute '{r.target}'")
                if t.kind not in SLOT_KINDS:
                    raise TableError(r.line, f"alias '{r.name}': '{r.target}' is a {t.kind}, not a slot")
                if t.bare:
                    raise TableError(r.line, f"alias '{r.name}': '{r.target}' is bare, "
                                     "without members to forward to")
            if r.hook and r.kind != "sm":
                raise TableError(r.line, "hook= belongs to state-machine slots")
            if r.make and r.kind not in ("sm", "object"):
                raise TableError(r.line, "make= belongs to sm and object slots")
            if r.hand and r.kind not in SLOT_KINDS:
                raise TableError(r.line, "setter=hand belongs to slots")
            if r.hand_del and r.kind not in SLOT_KINDS:
                raise TableError(r.line, "deleter=hand belongs to slots")
            if r.dispatch:
                if r.dispatch.func in dispatchers:
                    raise TableError(r.line, f"dispatcher '{r.dispatch.func}' already serves '{dispatchers[r.dispatch.func]}'")
                dispatchers[r.dispatch.func] = r.name
        shared = [r for r in b.rows if r.path and r.path[1] == "shared"]
        if shared and any(r.type.text != shared[0].type.text for r in shared):
            other = next(r for r in shared if r.type.text != shared[0].type.text)
            raise TableError(other.line, f"shared input '{other.name}' is a "
                             f"'{other.type.text}'; the shared tables are all "
                             f"'{shared[0].type.text}'")
        named = {r.name: r.line for r in b.rows if r.kind in ("sm", "object") and r.inputs}
        for x in b.builds:
            if x.name in named:
                raise TableError(x.line, f"'builds' names '{x.name}', a slot filled by name "
                                         "too; give it as=NAME")
            named[x.name] = x.line
    check_tables(table)
    bases = {b.qname: b for b in table.blocks if b.kind == "standin"}
    for b in table.blocks:
        base = b.options.get("base")
        if b.kind == "standin" and base:
            other = bases.get(base) or bases.get(f"{b.ns}::{base}")
            if other is not None and other.what != "empty":
                raise TableError(b.line, f"base '{base}' is a recording stand-in; make it 'empty'")


def table_base(table, b):
    """The table block `b` derives from, None for a base from outside."""
    base = b.options.get("base")
    for o in table.blocks:
        if base and o.kind == "table" and (base == o.qname or f"{b.ns}::{base}" == o.qname):
            return o
    return None


def check_tables(table):
    ids, chunks, seen = {}, {}, set()
    for b in table.blocks:
        if b.kind != "table":
            continue
        other = table_base(table, b)
        if other is not None:
            if "abstract" not in other.flags:
                raise TableError(b.line, f"base '{other.qname}' is a table of its own; make it abstract")
            if other.qname not in seen:
                raise TableError(b.line, f"base '{other.qname}' is declared after '{b.qname}'")
        seen.add(b.qname)
        if "abstract" in b.flags:
            continue
        names = {i.name: i for i in b.inputs}
        if not b.inputs or b.inputs[0].name != "name" or b.inputs[0].type.mode != "string":
            raise TableError(b.line, f"table '{b.qname}' takes its name first ('in name string')")
        kind, what = b.capacity
        if kind == "input":
            i = names.get(what)
            if i is None or i.type.cxx != "std::uint32_t":
                raise TableError(b.line, f"capacity '{what}' is no U32 input of '{b.qname}'")
        elif kind == "record":
            for need in ("zelkStatus", "fapRevProperties"):
                if need not in names:
                    raise TableError(b.line, f"capacity from the record needs input '{need}'")
        tid = b.options["id"]
        if tid in ids:
            raise TableError(b.line, f"table id {tid} is already that of '{ids[tid]}'")
        ids[tid] = b.qname
        c = b.chunk
        if c is None:
            continue
        for inp, _ in c.sets:
            if inp not in names or inp == "name":
                raise TableError(c.line, f"probe input '{inp}' is no input of '{b.qname}' after its name")
        for x in c.names:
            if x in chunks:
                raise TableError(c.line, f"chunk entry '{x}' is already that of '{chunks[x]}'")
            chunks[x] = b.qname
