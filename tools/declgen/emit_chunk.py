"""The shared-memory chunk entries of a table's shadows, each sized by one
probe."""

from .layout import spread


class ChunkEmitter:
    """The chunk walk over a table's shadows."""

    def chunk_tables(self):
        return [b for b in self.t.blocks if b.kind == "table" and b.chunk is not None]

    def chunk_walk(self):
        """The chunk entries of the table shadows in table order, each sized by
        one probe built from the probe inputs the chunk rows name."""
        out = []
        w = out.append
        w("std::vector<ShadowChunkEntry> shadowChunkEntries(const ProbeInputs& p) {")
        w("   std::vector<ShadowChunkEntry> entries;")
        w(f"   entries.reserve({sum(len(b.chunk.names) for b in self.chunk_tables())});")
        for b in self.chunk_tables():
            c = b.chunk
            inits = [f".name = \"{c.probe}\""] + [f".{i} = p.{m}" for i, m in c.sets]
            w("   {")
            struct = f"{b.ns}::{self.table_struct(b)}"
            w(spread(f"const {struct} in{{", inits, "};", "      "))
            if "factory" in b.options:
                w(f"      const auto t = {b.ns}::{b.options['factory']}(in);")
            else:
                w(f"      const auto t = Orv::Slot::construct<{b.qname}>(in);")
                w("      t->hasNotificationActiveIs(true);")
            w("      const std::uint32_t size = t->size();")
            for x in c.names:
                w(f"      entries.push_back({{\"{x}\", size, {c.generation}}});")
            w("   }")
        w("   return entries;")
        w("}")
        return "\n".join(out)
