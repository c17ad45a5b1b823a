"""The shared-memory chunk entries of a table's shadows, each sized from its
class's layout."""

from .layout import spread


class ChunkEmitter:
    """The chunk walk over a table's shadows."""

    def chunk_tables(self):
        return [b for b in self.t.blocks if b.kind == "table" and b.chunk is not None]

    def chunk_walk(self):
        """The chunk entries of the table shadows in table order, each sized
        from the geometry its class gives the inputs the chunk rows name, as
        the probe of that class would be, without building one."""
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
            w(spread("const std::uint32_t size = Siblings::shadowChunkSize(",
                     [f"{b.qname}::typeName", "in.name", f"{b.qname}::shadowTableId",
                      self.table_capacity(b, "in."), f"{b.qname}::shadowEntryBytes"],
                     ");", "      "))
            for x in c.names:
                w(f"      entries.push_back({{\"{x}\", size, {c.generation}}});")
            w("   }")
        w("   return entries;")
        w("}")
        return "\n".join(out)
