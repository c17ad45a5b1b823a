"""A class block's sources in parts: which rows each source defines, where
each part is written, and what a source part holds."""

import os
import re


def part_path(source, part):
    """The path of source part `part` (1-based; part 1 is the source itself)."""
    if part == 1:
        return source
    base, ext = os.path.splitext(source)
    return f"{base}.{part}{ext}"


def stale_parts(source):
    base, ext = os.path.splitext(source)
    d = os.path.dirname(os.path.abspath(source))
    pat = re.compile(re.escape(os.path.basename(base)) + r"\.[0-9]+" + re.escape(ext) + "$")
    return [os.path.join(d, f) for f in os.listdir(d) if pat.match(f)] if os.path.isdir(d) else []


class PartsEmitter:
    """A class block's members shared among the sources."""

    def part_rows(self, b, part):
        """The rows whose members part `part` (0-based) defines."""
        parts = self.t.parts
        if parts == 1:
            return b.rows
        # The first source carries the reflection and the walks; the other
        # sources share the rows.
        if part == 0:
            return []
        n, k = len(b.rows), parts - 1
        lo, hi = (part - 1) * n // k, part * n // k
        return b.rows[lo:hi]

    def part_fills(self, b, part):
        """The filled creators part `part` defines: those of its rows, and on
        the first part those of the objects the class builds."""
        rows = self.part_rows(b, part)
        return [f for f in self.fills(b)
                if (f["row"] in rows if f["row"] is not None else part == 0)]

    def part_names(self, part):
        """Every name a class the rows of part `part` (0-based) hold or take
        may be declared under: the name as the row writes it, qualified by
        each enclosing namespace of its block."""
        out = set()

        def add(ns, text):
            name = text.lstrip(":")
            out.add(name)
            scope = ns.split("::") if ns else []
            for k in range(1, len(scope) + 1):
                out.add("::".join(scope[:k] + [name]))

        for b in self.t.blocks:
            if b.kind != "class":
                continue
            for r in self.part_rows(b, part):
                if r.type:
                    add(b.ns, r.type.cxx)
                for i in r.inputs:
                    add(b.ns, i.type.cxx)
                hb = r.fill_block
                if hb is not None:
                    for hr in hb.rows:
                        if hr.type:
                            add(hb.ns, hr.type.cxx)
                        for i in hr.inputs:
                            add(hb.ns, i.type.cxx)
        return out

    def part_uses(self, part):
        """The headers of the table's `use` lines that source part `part`
        (0-based) includes: every one on the first source, which walks all
        rows; on the others, those naming no classes and those declaring a
        class the part's rows hold or take."""
        if part == 0:
            return [u.header for u in self.t.uses]
        names = self.part_names(part)
        out = []
        for u in self.t.uses:
            named = [c for c in u.classes or () if c in names]
            if u.classes is not None and not named:
                continue
            if u.class_headers is not None and all(c in u.class_headers for c in named):
                # Of a table, the headers of the classes named alone.
                out += [u.class_headers[c] for c in named]
            else:
                out.append(u.header)
        return out

    def part_borrowed(self, part):
        """The headers of the tables whose input structs source part `part`
        (0-based) fills, and the headers of the classes whose creators it
        fills for a held object (fill=), the header of a stand-in's or table's
        class alone on the further parts: the first source builds the objects
        the class makes itself and walks every row."""
        headers = [f"generated/{x}.gen.h" for x in self.t.borrowed] if part == 0 else []
        holders = []

        def add(h):
            if h not in headers:
                headers.append(h)

        for b in self.t.blocks:
            rows = b.rows if part == 0 else self.part_rows(b, part)
            for r in rows:
                if r.inputs_stem:
                    add(f"generated/{r.inputs_stem}.gen.h" if part == 0 else r.inputs_header)
                if r.fill_block is not None:
                    holders.append(r.fill_block.options["header"])
                    if part == 0:
                        for x in r.fill_table.borrowed:
                            add(f"generated/{x}.gen.h")
                    # The held class's creators filled here take the structs
                    # of its slots that borrow inputs.
                    for hr in r.fill_block.rows if part else ():
                        if hr.inputs_stem:
                            add(hr.inputs_header)
        return headers, holders

    def part_source(self, header_name, part):
        """Source part `part` (1-based beyond the first): the includes and its
        share of the class block's members, nothing of the stand-ins."""
        out = self.prelude(header_name, stand_ins=False, part=part)
        w = out.append
        for b in self.t.blocks:
            if b.kind == "class":
                w(f"namespace {b.ns} {{")
                w("")
                w(self.class_source(b, part))
                w(f"}} // namespace {b.ns}")
                w("")
        return "\n".join(out)
