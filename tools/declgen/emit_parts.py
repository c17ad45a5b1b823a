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

    def part_source(self, header_name, part):
        """Source part `part` (1-based beyond the first): the includes and its
        share of the class block's members, nothing of the stand-ins."""
        out = self.prelude(header_name, stand_ins=False)
        w = out.append
        for b in self.t.blocks:
            if b.kind == "class":
                w(f"namespace {b.ns} {{")
                w("")
                w(self.class_source(b, part))
                w(f"}} // namespace {b.ns}")
                w("")
        return "\n".join(out)
