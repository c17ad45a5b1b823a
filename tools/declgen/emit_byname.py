"""The creators filled by name: for each slot with inputs, each slot of an
object held (fill=) and each object built, a creator that takes what a call
gives and fills the rest from its owners' accessors or from paths."""

import os
import textwrap

from .layout import LINE, given_name, spread
from .model import KEYWORDS, Type, lower_first, upper_first


# The rows whose accessor NAME() an input of the same name is filled from.
ACCESSOR_KINDS = ("input", "sm", "object", "entity", "named", "ref", "watched", "value", "alias")


def accessor_names(b):
    """The accessors of class block `b` that fill inputs by name: its rows
    that read as NAME(), and those its `accessor` lines name."""
    return {r.name for r in b.rows if r.kind in ACCESSOR_KINDS and not r.bare} | {n for _, n, _ in b.accessors}


def param_name(cls, taken):
    """The parameter naming an owner of class `cls` in a filled creator."""
    name = lower_first(cls)
    while name in KEYWORDS or name in taken or name in ("given", "paths", "in"):
        name += "_"
    return name


def qualified_cls(t, ns):
    """The class of a pointer type, qualified by `ns` when the table left it
    unqualified."""
    cls = t.cxx
    return f"{ns}::{cls}" if "::" not in cls and ns else cls


def byname_name(header):
    """The by-name header beside a generated header: STEM.byname.h."""
    base = header[:-len(".gen.h")] if header.endswith(".gen.h") else os.path.splitext(header)[0]
    return f"{base}.byname.h"


class ByNameEmitter:
    """The filled-by-name creators of a class block and their header."""

    def paths_decl(self, b, r):
        """Where a slot's inputs at a path are found, nested in the owner: the
        state database, the root path of the rooted ones and the shared
        tables, which the owner makes at `sharedPaths` in that order."""
        shared = [i for i in r.inputs if i.path and i.path[1] == "shared"]
        rooted = any(i.path and i.path[1] == "rooted" for i in r.inputs)
        out = [f"   // Where {r.name}'s inputs at a path are found.",
               f"   struct {upper_first(r.name)}Paths {{"]
        if shared:
            out.append(f"      static constexpr const char* sharedPaths[{len(shared)}] = {{")
            out += [f"          \"{i.path[0]}\"," for i in shared]
            out.append("      };")
        out.append("      Velto::Ptr<Cordb::EntityManager> em;")
        if rooted:
            out.append("      Velto::String root;")
        if shared:
            out.append(f"      std::span<const {shared[0].type.storage()}, {len(shared)}> "
                       "sharedTables;")
        out.append("   };")
        return "\n".join(out)

    def fills(self, b):
        """The creators of class block `b` filled by name, each a dict: its
        own slots with inputs, the slots of the objects it holds (fill=) and
        the objects it builds, in table order."""
        out = []
        if b.kind != "class":
            return out
        me = (b, param_name(b.last, ()))
        for r in b.rows:
            if r.kind in ("sm", "object") and r.inputs:
                out.append(dict(name=r.name, row=r, inputs=self.qualified_inputs(r.inputs, b.ns),
                                owners=[me], struct=self.qualified_struct(b, r),
                                held=qualified_cls(r.type, b.ns),
                                paths=f"{b.last}::{upper_first(r.name)}Paths"
                                if any(i.path for i in r.inputs) else None,
                                what=f"{b.last}::{r.name}"))
            hb = r.fill_block
            if hb is None:
                continue
            holder = (hb, param_name(hb.last, (me[1],)))
            for hr in hb.rows:
                if hr.kind in ("sm", "object") and hr.inputs:
                    out.append(dict(name=hr.name, row=r,
                                    inputs=self.qualified_inputs(hr.inputs, hb.ns),
                                    owners=[holder, me], struct=self.qualified_struct(hb, hr),
                                    held=qualified_cls(hr.type, hb.ns), paths=None,
                                    what=f"{hb.last}::{hr.name} in {b.last}::{r.name}"))
        for x in b.builds:
            out.append(dict(name=x.name, row=None, inputs=self.qualified_inputs(x.inputs, ""),
                            owners=[me], struct=x.struct, held=None, paths=None,
                            what=f"{x.qname}, built by {b.last}"))
        for f in out:
            f["given"] = given_name(f["struct"])
        return out

    @staticmethod
    def qualified_inputs(inputs, ns):
        """The inputs with the class names the table left unqualified
        qualified by its namespace, for code outside it."""
        out = []
        for i in inputs:
            t = i.type
            if t.cls and "::" not in t.cls and ns:
                form = "" if t.mode == "ptr" else f"{t.mode}:"
                t = Type(f"{form}{ns}::{t.cls}", i.line)
            out.append(i.copy(i.line, t))
        return out

    def qualified_struct(self, b, r):
        return r.inputs_struct or f"{b.qname}::{upper_first(r.name)}Inputs"

    def fill_source(self, f, i):
        """The expression an input is filled from when the call leaves it:
        the first owner's accessor of its name, the entity at its path, or
        nothing (None)."""
        if i.nofill:
            return None
        if i.path:
            text, how = i.path
            cls = i.type.cxx
            if how == "shared":
                shared = [x for x in f["inputs"] if x.path and x.path[1] == "shared"]
                return f"paths.sharedTables[{shared.index(i)}]"
            at = f"\"{text}\"" if how == "path" else f"Velto::String(paths.root.str() + \"{text}\")"
            return f"paths.em->getEntity<{cls}>({at})"
        for blk, param in f["owners"]:
            if i.name in accessor_names(blk):
                return f"{param}.{i.name}()"
        return None

    def fill_note(self, f, i):
        """What fills an input the call leaves, for a reader of the header."""
        if i.nofill:
            return "given only (nofill)"
        if i.path:
            text, how = i.path
            if how == "shared":
                shared = [x for x in f["inputs"] if x.path and x.path[1] == "shared"]
                return f"paths.sharedTables[{shared.index(i)}], made at \"{text}\""
            return f"at \"{text}\"" + (" under paths.root" if how == "rooted" else "")
        for blk, _ in f["owners"]:
            if i.name in accessor_names(blk):
                return f"{blk.last}::{i.name}()"
        return None

    def fill_params(self, f, with_given):
        ps = [f"{blk.qname if blk is not self.owner_block(f) else blk.last}& {param}"
              for blk, param in f["owners"]]
        if f["paths"]:
            ps.append(f"const {f['paths']}& paths")
        if with_given:
            ps.append(f"const {f['given']}& given")
        return ps

    @staticmethod
    def owner_block(f):
        return f["owners"][-1][0]

    def fill_ret(self, f):
        return f"Velto::Ptr<{f['held']}>" if f["held"] else f["struct"]

    def fill_fn(self, f):
        return f"{f['name']}Is" if f["held"] else f["name"]

    def fill_decl(self, f):
        """The declarations of a filled creator, after a note of what fills
        each input the call leaves."""
        owners = ", else ".join(f"{blk.last}'s" for blk, _ in f["owners"])
        out = ["// " + x for x in textwrap.wrap(
            f"{f['what']}: an input given wins, a null too; each other one is {owners} "
            "accessor of its name, or its path:", LINE - 3)]
        notes = [(i.name, self.fill_note(f, i)) for i in f["inputs"]]
        width = max(len(n) for n, _ in notes)
        for n, note in notes:
            line = f"//   {n.ljust(width)}  {note or 'given only'}".rstrip()
            if len(line) <= LINE:
                out.append(line)
            else:
                # A long path goes under its input's name.
                out.append(f"//   {n}")
                out += ["//       " + x for x in textwrap.wrap(note, LINE - 9)]
        ret = self.fill_ret(f)
        for with_given in (False, True):
            out.append(spread(f"{ret} {self.fill_fn(f)}(", self.fill_params(f, with_given), ");"))
        return "\n".join(out)

    def fill_def(self, f, w):
        ret = self.fill_ret(f)

        def head(with_given):
            h = spread(f"auto {self.fill_fn(f)}(", self.fill_params(f, with_given), ")")
            return (f"{h} -> {ret} {{" if "\n" not in h and len(h) + len(ret) + 6 <= LINE
                    else f"{h}\n    -> {ret} {{")

        w(head(False))
        fwd = [p for _, p in f["owners"]] + (["paths"] if f["paths"] else []) + [f"{f['given']}{{}}"]
        w(spread(f"return {self.fill_fn(f)}(", fwd, ");", "   "))
        w("}")
        w(head(True))
        # One statement a field: each accessor's result is gone by the next
        # line, so the body holds one struct to release, not a temporary per
        # input alive until the creator returns.
        w(f"   {f['struct']} in;")
        for i in f["inputs"]:
            src = self.fill_source(f, i)
            args_ = [f"in.{i.name}", f"given.{i.name}"] + ([src] if src else [])
            w(spread("fill(", args_, ");", "   "))
        if not f["held"]:
            w("   return in;")
        else:
            w(f"   return {f['owners'][0][1]}.{f['name']}Is(in);")
        w("}")

    def all_fills(self):
        return [f for b in self.t.blocks for f in self.fills(b)]

    def fill_defs(self, b, part, w):
        fills = self.part_fills(b, part)
        if not fills:
            return
        w("namespace ByName {")
        w("")
        w("using Orv::Slot::fill;")
        w("")
        for f in fills:
            self.fill_def(f, w)
            w("")
        w("} // namespace ByName")
        w("")

    def byname_header(self, header_name):
        cls = [b for b in self.t.blocks if b.kind == "class"][0]
        out = []
        w = out.append
        w(f"// Generated by tools/declgen.py from {os.path.basename(self.t.path)}: the creators of")
        said = f"// {cls.qname} with their inputs filled by name. Do not edit."
        # A long class name puts the warning on a line of its own.
        w(said if len(said) <= LINE else
          f"// {cls.qname} with their inputs filled by name.\n// Do not edit.")
        w("#pragma once")
        # The class header declares the nested structs; the twins of the
        # structs of other tables stay incomplete until a call gives one. A
        # held object is named only by reference, so its header is read only
        # where a struct of ours is nested in it.
        fills = self.fills(cls)
        nested = {blk.qname for f in fills for blk, _ in f["owners"]}
        inside = {name.rpartition("::")[0] for f in fills
                  for name in [f["given"]] + ([] if f["held"] else [f["struct"]])}
        held = [r.fill_block for r in cls.rows if r.fill_block is not None]
        heads = [cls.options["header"]] + [hb.options["header"] for hb in held
                                           if hb.qname in inside]
        for h in heads:
            w(f"#include \"{h}\"")
        w("")
        fwd = {}
        noforward = set(self.t.noforward)
        for t in self.fill_tables():
            noforward |= t.noforward

        def add(qname, kind="class"):
            ns, _, last = qname.lstrip(":").rpartition("::")
            if ns and qname not in noforward and qname.lstrip(":") not in noforward:
                fwd.setdefault(ns, set()).add(f"{kind} {last};")

        for hb in held:
            if hb.qname not in inside:
                add(hb.qname)
        for f in fills:
            if f["held"]:
                add(f["held"])
            for name in ([f["given"]] + ([] if f["held"] else [f["struct"]])):
                if name.rpartition("::")[0] not in nested:
                    add(name, "struct")
        for ns in sorted(fwd):
            decls = sorted(fwd[ns])
            one = f"namespace {ns} {{ {' '.join(decls)} }}"
            if len(one) <= LINE:
                w(one)
            else:
                w(f"namespace {ns} {{")
                out.extend(decls)
                w(f"}} // namespace {ns}")
        if fwd:
            w("")
        w(f"namespace {cls.ns}::ByName {{")
        w("")
        for f in fills:
            w(self.fill_decl(f))
            w("")
        w(f"}} // namespace {cls.ns}::ByName")
        return "\n".join(out) + "\n"

    def fill_tables(self):
        """The tables whose inputs the fills of this table take."""
        out = []
        for b in self.t.blocks:
            for r in b.rows:
                for t in [r.inputs_table, r.fill_table] + (
                        [hr.inputs_table for hr in r.fill_block.rows] if r.fill_block else []):
                    if t is not None and t not in out:
                        out.append(t)
            for x in b.builds:
                if x.inputs_table not in out:
                    out.append(x.inputs_table)
        return out
