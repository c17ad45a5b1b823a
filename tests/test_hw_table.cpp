/*
 * Checks how shadows of hardware tables are kept, recovered and sent. A table holds its entries in
 * process memory until HwShadow places it in a memory chunk: a fixed directory of headers at the
 * start, then a region for each table that fits, in registration order. A later start that
 * registers the same tables in the same order finds the entries again; where a header or region
 * does not match, the table starts empty. Further tests cover the write commands a table produces
 * for a set of FAPs, and when AgentSm's creators reuse or replace what their slots hold.
 */
#include "SchanAccel/HwTable.h"
#include "generated/Mdb.gen.h"

#include "Mirvane/Mirvane.h"
#include "Orv/Errors.h"
#include "Orv/Trace.h"
#include "Siblings/ProbeTables.h"

#include "fixtures/AgentSmInputs.h"
#include "fixtures/TempDir.h"
#include "generated/Capacity.gen.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Mirvane::ChunkMode;
using Mirvane::DmamemMode;
using Mirvane::MirvaneChunk;
using Mirvane::MirvaneManager;
using SchanAccel::FapId;
using SchanAccel::Fapmask;
using SchanAccel::HwShadow;
using SchanAccel::HwTableBase;
using SchanAccel::TableWriteCmd;

constexpr std::uint64_t chunkSize = 64 * 1024;

std::vector<std::byte> bytes(std::initializer_list<unsigned> values) {
   std::vector<std::byte> out;
   for (unsigned v : values) {
      out.push_back(std::byte(static_cast<unsigned char>(v)));
   }
   return out;
}

std::vector<std::byte> entryOf(const Velto::Ptr<HwTableBase>& t, std::uint32_t index) {
   auto e = t->entry(index);
   return {e.begin(), e.end()};
}

Velto::Ptr<HwTableBase> table(const char* name, std::uint32_t id, std::uint32_t capacity,
                              std::uint32_t entryBytes) {
   return Velto::make<HwTableBase>(name, id, capacity, entryBytes);
}

// Every test maps its chunk in a directory of its own, never in /dev/shm, and
// maps it the way a starting agent does: a fresh manager per process.
class ShadowChunk : public ::testing::Test {
protected:
   void SetUp() override { env_.set("ZELK_CHUNK_DIR", tmp_.path()); }

   // The manager is made anew on each call, so a test that opens the chunk twice goes through the
   // same steps as two starts. Static, so that lambdas run in a child can call it without the
   // fixture.
   static Velto::Ptr<MirvaneChunk> openChunk(std::uint64_t size = chunkSize) {
      auto m = Velto::make<MirvaneManager>("ZelkTunnel", std::uint16_t{1});
      return m->createChunk("ZelkTunnel", size, ChunkMode::fixedSize, DmamemMode::none);
   }

   // Runs `body` in a child process and expects it to end with 0.
   template <typename Body>
   static void inChild(Body body) {
      // The child inherits the environment and so opens the chunk in the same directory as the
      // test.
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
         // The child's verdict travels as the exit status, since expectations that fail in the
         // child do not reach the parent; 100 stands for an exception. Leaving by _exit keeps the
         // fixture's destructors from running in the child, where they would act on the directory
         // the parent still uses.
         int rc = 0;
         try {
            rc = body();
         } catch (...) {
            rc = 100;
         }
         ::_exit(rc);
      }
      int status = 0;
      // A failed assertion here ends this helper alone; the calling test runs on.
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // False when a signal ended the child, as an access to protected memory does.
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
   }

   Fixtures::TempDir tmp_{"hwtable"};
   Fixtures::ScopedEnv env_;
};

TEST_F(ShadowChunk, TheNextProcessFindsTheEntriesItsPredecessorWrote) {
   inChild([] {
      auto chunk = openChunk();
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      auto lif = table("lif", 3, 200, 12);
      auto tpid = table("tpid", 4, 8, 4);
      shadow->tableIs(lif);
      shadow->chunkIs(chunk);
      // A table registered after the chunk goes in as well.
      shadow->tableIs(tpid);
      lif->entryIs(0, bytes({1, 2, 3}));
      lif->entryIs(199, bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
      lif->entryIs(70, bytes({7}));
      lif->entryDel(70);
      tpid->entryIs(5, bytes({0x81, 0x00}));
      return shadow->tablesRecovered() == 0 && lif->chunk() == chunk ? 0 : 1;
   });

   auto chunk = openChunk();
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   auto lif = table("lif", 3, 200, 12);
   auto tpid = table("tpid", 4, 8, 4);
   // The chunk comes first here and in the middle above. What has to agree is the order of the
   // tables, lif then tpid, as it decides where each one lies.
   shadow->chunkIs(chunk);
   shadow->tableIs(lif);
   shadow->tableIs(tpid);
   EXPECT_EQ(shadow->tablesRecovered(), 2u);
   EXPECT_EQ(lif->validIndices(), (std::vector<std::uint32_t>{0, 199}));
   EXPECT_EQ(lif->validCount(), 2u);
   // Three bytes were written to a twelve-byte entry; the rest is filled with zeros.
   EXPECT_EQ(entryOf(lif, 0), bytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
   EXPECT_EQ(entryOf(lif, 199), bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
   EXPECT_FALSE(lif->valid(70));
   EXPECT_EQ(tpid->validIndices(), (std::vector<std::uint32_t>{5}));
   EXPECT_EQ(entryOf(tpid, 5), bytes({0x81, 0, 0, 0}));
}

// A table-shadow class of the agent, as the start sequence registers it: what
// one process writes into its LIF shadow, the next finds.
TEST_F(ShadowChunk, TheLifShadowKeepsItsEntriesForTheNextProcess) {
   // Each call makes a new table on new objects, so recovery cannot rest on any object shared
   // between the two starts.
   const auto lifTable = [] {
      auto status = Velto::make<Hardware::Zelk::Status>("zelkStatus");
      status->oldestFapInSystemIs(Hardware::Zelk::fapTypeQux_);
      return Hardware::ZelkTunnel::aradIhpLifTableFactory(
          "arad-lif", status, Hardware::ZelkTunnel::fapRevPropertiesFactory(), nullptr);
   };
   // Room for the directory and exactly one region: a layout one byte larger would keep the table
   // out of the chunk.
   const std::uint64_t size = HwShadow::directoryBytes + lifTable()->regionBytes();
   inChild([&] {
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      shadow->chunkIs(openChunk(size));
      auto lif = lifTable();
      shadow->tableIs(lif);
      lif->entryIs(0, bytes({1, 2}));
      lif->entryIs(lif->capacity() - 1, bytes({3}));
      return lif->chunk() && shadow->tablesRecovered() == 0 ? 0 : 1;
   });

   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   shadow->chunkIs(openChunk(size));
   auto lif = lifTable();
   shadow->tableIs(lif);
   EXPECT_EQ(shadow->tablesRecovered(), 1u);
   EXPECT_EQ(lif->validIndices(), (std::vector<std::uint32_t>{0, lif->capacity() - 1}));
   EXPECT_EQ(entryOf(lif, 0)[1], std::byte{2});
   EXPECT_EQ(entryOf(lif, lif->capacity() - 1)[0], std::byte{3});
}

TEST_F(ShadowChunk, AClearedShadowIsFoundEmpty) {
   inChild([] {
      auto chunk = openChunk();
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      auto t = table("evec", 1, 64, 8);
      shadow->chunkIs(chunk);
      shadow->tableIs(t);
      t->entryIs(3, bytes({1}));
      t->clearShadow();
      return t->validCount() == 0 ? 0 : 1;
   });
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   auto t = table("evec", 1, 64, 8);
   shadow->chunkIs(openChunk());
   shadow->tableIs(t);
   // Empty, yet counted as recovered: the header matches, and an empty table is valid content.
   EXPECT_EQ(shadow->tablesRecovered(), 1u);
   EXPECT_TRUE(t->validIndices().empty());
}

// A region is trusted only by the very table that wrote it: another table
// registered in its place starts empty and does not read its bytes.
TEST_F(ShadowChunk, AnotherTableInThePlaceOfThePredecessorsStartsEmpty) {
   struct Case {
      const char* what;
      const char* name;
      std::uint32_t id, capacity, entryBytes;
   };
   // Each row changes one of the four properties of the writer's table (evec, 1, 64, 8), so a
   // check that skipped that property would fail its row.
   const Case cases[] = {
       {"another name", "ivec", 1, 64, 8},
       {"another table id", "evec", 2, 64, 8},
       {"another capacity", "evec", 1, 32, 8},
       {"another entry width", "evec", 1, 64, 4},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      {
         auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
         auto t = table("evec", 1, 64, 8);
         shadow->chunkIs(openChunk());
         shadow->tableIs(t);
         t->entryIs(3, bytes({1}));
      }
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      auto t = table(c.name, c.id, c.capacity, c.entryBytes);
      shadow->chunkIs(openChunk());
      shadow->tableIs(t);
      EXPECT_EQ(shadow->tablesRecovered(), 0u);
      EXPECT_TRUE(t->validIndices().empty());
      EXPECT_EQ(t->validCount(), 0u);
   }
}

// When the list of tables changes between starts, a table keeps its entries
// only where both its header and its region are where its predecessor left
// them: a header found in the same place of the directory over a region that
// moved is not trusted, and another table in a region of the same place and
// size formats that region alone.
TEST_F(ShadowChunk, AChangedTableListKeepsOnlyTheTablesLeftInPlace) {
   struct Table {
      const char* name;
      std::uint32_t capacity;
   };
   struct Case {
      const char* what;
      std::vector<Table> tables; // "b" among them
      std::uint32_t recovered;
      bool bKept;
   };
   // With 64 entries of 8 bytes a region takes 520 bytes, so b starts 520 bytes behind the
   // directory. Growing a to 128 entries pushes b and c further back, and none is recovered.
   // Renaming a moves nothing: b and c are kept. With a gone, b and c move up into other tables'
   // places, and again none is recovered.
   const Case cases[] = {
       {"the same tables", {{"a", 64}, {"b", 64}, {"c", 64}}, 3, true},
       {"a table ahead of it grown", {{"a", 128}, {"b", 64}, {"c", 64}}, 0, false},
       {"a table ahead of it renamed", {{"z", 64}, {"b", 64}, {"c", 64}}, 2, true},
       {"a table ahead of it gone", {{"b", 64}, {"c", 64}}, 0, false},
       {"a table behind it gone", {{"a", 64}, {"b", 64}}, 2, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      {
         auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
         shadow->chunkIs(openChunk());
         // Each table writes a different index, a at 0, b at 1 and c at 2, so b's entry 1 could
         // not come from a neighbour's region.
         std::uint32_t i = 0;
         for (const char* name : {"a", "b", "c"}) {
            auto t = table(name, 1, 64, 8);
            shadow->tableIs(t);
            t->entryIs(i, bytes({i + 1}));
            ++i;
         }
      }
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      shadow->chunkIs(openChunk());
      for (const Table& t : c.tables) {
         shadow->tableIs(table(t.name, 1, t.capacity, 8));
      }
      EXPECT_EQ(shadow->tablesRecovered(), c.recovered);
      EXPECT_EQ(shadow->table("b")->validIndices(),
                c.bKept ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{});
   }
}

// A table laid out over another region than its predecessor's may write over
// the regions of the tables behind it; a later start with the former list
// must not take those bytes for its entries.
TEST_F(ShadowChunk, ARegionAnotherLayoutWroteOverStartsEmpty) {
   const auto start = [](std::vector<Velto::Ptr<HwTableBase>> tables) {
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      shadow->chunkIs(openChunk());
      for (const auto& t : tables) {
         shadow->tableIs(t);
      }
      return shadow;
   };
   {
      auto a = table("a", 1, 64, 8);
      auto b = table("b", 2, 64, 8);
      // The returned shadow is dropped at once, and b goes on writing into the chunk it was placed
      // in.
      start({a, b});
      b->entryIs(5, bytes({5}));
   }
   {
      // The grown table's entry 63 lies where the former layout kept the
      // bitmap of "b": every bit of it set.
      auto a = table("a", 1, 128, 8);
      start({a});
      // Entry 63 starts after a 16-byte bitmap and 63 entries of 8 bytes, at 520, exactly the size
      // of the former region of a. Should the layout change, this stops the test before it writes
      // to a spot that proves nothing.
      ASSERT_EQ(16u + 63u * 8u, HwTableBase::regionBytes(64, 8));
      a->entryIs(63, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
   }
   auto a = table("a", 1, 64, 8);
   auto b = table("b", 2, 64, 8);
   auto shadow = start({a, b});
   // Taken as it stands, the overwritten bitmap would declare all 64 entries of b valid. The table
   // a is not recovered either, as the last one in its place had 128 entries.
   EXPECT_EQ(shadow->tablesRecovered(), 0u);
   EXPECT_TRUE(b->validIndices().empty());
   EXPECT_EQ(b->validCount(), 0u);
}

// Everything a reopen of unchanged tables without entries reads lies in the
// directory at the chunk's start, and it writes nothing there: with the
// directory read-only and the regions behind it unmapped for access, the
// reopen goes through. Some tables are registered before the chunk is given
// and some after, as the agent's start does.
TEST_F(ShadowChunk, AReopenOfEmptyTablesReadsTheDirectoryAlone) {
   const auto pageBytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
   // Protection applies to whole pages, so the boundary between directory and regions must be a
   // page boundary.
   if (HwShadow::directoryBytes % pageBytes != 0) {
      GTEST_SKIP() << "the directory does not end on a page boundary";
   }
   const auto open = [](const Velto::Ptr<MirvaneChunk>& chunk) {
      auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
      for (std::uint32_t i = 0; i < 8; ++i) {
         if (i == 5) {
            shadow->chunkIs(chunk);
         }
         shadow->tableIs(table(fmt::format("t{}", i).c_str(), i, 256, 8));
      }
      return shadow;
   };
   {
      auto shadow = open(openChunk());
      // Written and cleared, as a start empties the tables it rewrites.
      shadow->tables()[3]->entryIs(7, bytes({1}));
      // Clearing must bring the directory back to a state that spares the next start a look at the
      // region.
      shadow->tables()[3]->clearShadow();
   }
   // Run in a child because a forbidden access kills the process; the parent then reports it as a
   // failure.
   inChild([&] {
      auto chunk = openChunk();
      std::byte* base = chunk->base();
      // A write to the directory or any access behind it now faults. Result 2 tells a failed setup
      // from a failed check.
      if (::mprotect(base, HwShadow::directoryBytes, PROT_READ) != 0 ||
          ::mprotect(base + HwShadow::directoryBytes,
                     chunk->size() - HwShadow::directoryBytes, PROT_NONE) != 0) {
         return 2;
      }
      auto shadow = open(chunk);
      std::uint32_t counted = 0;
      for (const auto& t : shadow->tables()) {
         counted += t->validCount();
      }
      return shadow->tablesRecovered() == 8 && counted == 0 ? 0 : 1;
   });
}

TEST_F(ShadowChunk, EntriesWrittenBeforeTheChunkMoveIntoIt) {
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   auto t = table("tpid", 4, 8, 2);
   shadow->tableIs(t);
   // There is no chunk yet, so the entry is kept in the process and has to be copied when the
   // chunk arrives.
   t->entryIs(1, bytes({0x88, 0xa8}));
   EXPECT_EQ(t->chunk(), nullptr);
   auto chunk = openChunk();
   shadow->chunkIs(chunk);
   EXPECT_EQ(t->chunk(), chunk);
   EXPECT_EQ(t->chunkOffset(), HwShadow::directoryBytes);
   EXPECT_EQ(entryOf(t, 1), bytes({0x88, 0xa8}));
   EXPECT_EQ(shadow->chunkBytesUsed(), HwShadow::directoryBytes + t->regionBytes());
}

TEST_F(ShadowChunk, ATableThatDoesNotFitStaysInTheProcessAndSaysSo) {
   Orv::TraceCapture capture;
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   auto small = table("tpid", 4, 8, 2);
   // The entries alone need 4096 times 16, or 65536 bytes, against 1024 behind the directory. The
   // other table needs 16 bytes and a bitmap and still fits, so a refused table must take no room.
   auto big = table("lif", 3, 4096, 16);
   shadow->chunkIs(openChunk(HwShadow::directoryBytes + 1024));
   shadow->tableIs(big);
   shadow->tableIs(small);
   EXPECT_EQ(big->chunk(), nullptr);
   EXPECT_NE(small->chunk(), nullptr);
   EXPECT_TRUE(capture.contains("table lif needs"));
   big->entryIs(4095, bytes({1}));
   EXPECT_TRUE(big->valid(4095));
}

TEST_F(ShadowChunk, ATablePastTheDirectoryStaysInTheProcessAndSaysSo) {
   Orv::TraceCapture capture;
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   shadow->chunkIs(openChunk());
   // One table more than there are headers, each small, so that the headers run out before the
   // space.
   for (std::uint32_t i = 0; i <= HwShadow::directoryTables; ++i) {
      shadow->tableIs(table(fmt::format("t{}", i).c_str(), i, 8, 4));
   }
   const auto& tables = shadow->tables();
   EXPECT_NE(tables[HwShadow::directoryTables - 1]->chunk(), nullptr);
   EXPECT_EQ(tables[HwShadow::directoryTables]->chunk(), nullptr);
   EXPECT_TRUE(capture.contains(fmt::format("table t{} finds no room among the {} "
                                            "headers of the directory",
                                            HwShadow::directoryTables,
                                            HwShadow::directoryTables)));
}

TEST(HwShadow, KeepsTablesInRegistrationOrderOnce) {
   auto shadow = Velto::make<HwShadow>("ZelkTunnelShadow");
   auto a = table("a", 1, 4, 4);
   auto b = table("b", 2, 4, 4);
   // The later table b goes first, and repeated or null tables are ignored. The order is more than
   // cosmetic, since it decides each table's place in the chunk.
   shadow->tableIs(b);
   shadow->tableIs(a);
   shadow->tableIs(b);
   shadow->tableIs(nullptr);
   ASSERT_EQ(shadow->tables().size(), 2u);
   EXPECT_EQ(shadow->tables()[0], b);
   EXPECT_EQ(shadow->tables()[1], a);
   EXPECT_EQ(shadow->table("a"), a);
   EXPECT_EQ(shadow->table("c"), nullptr);
   EXPECT_EQ(shadow->name(), "ZelkTunnelShadow");
}

TEST(HwTableBase, RefusesWhatItCannotHold) {
   auto t = table("t", 1, 16, 4);
   EXPECT_THROW(t->entryIs(16, bytes({1})), Orv::RangeException);
   EXPECT_THROW(t->entryIs(0, bytes({1, 2, 3, 4, 5})), Orv::RangeException);
   EXPECT_THROW((void)t->valid(16), Orv::RangeException);
   EXPECT_THROW(t->entryDel(16), Orv::RangeException);
   EXPECT_THROW(table("t", 1, 16, 0), Orv::RangeException);
   // Indices run from 0 to maxIndex, so maxIndex + 1 entries are the limit and maxIndex + 2 the
   // first capacity refused.
   EXPECT_THROW(table("t", 1, TableWriteCmd::maxIndex + 2, 4), Orv::RangeException);
   EXPECT_THROW(table("t", TableWriteCmd::maxTableId + 1, 16, 4), Orv::RangeException);
   EXPECT_EQ(t->validCount(), 0u);
   EXPECT_TRUE(t->entry(3).empty());
}

// What the FAPs receive: one write per valid entry per FAP of the mask, each
// carrying the table, the index and the entry's bytes.
TEST(HwTableBase, DownloadWritesEveryValidEntryToEveryFapOfTheMask) {
   auto t = table("ivec", 9, 300, 3);
   // Written out of order, with the FAPs out of order as well; the commands must come out by FAP
   // and then by index. Two valid entries for two FAPs make four, and the deleted entry 100 is
   // left out.
   t->entryIs(257, bytes({4, 5, 6}));
   t->entryIs(2, bytes({1, 2, 3}));
   t->entryIs(100, bytes({0xff}));
   t->entryDel(100);
   Fapmask mask;
   mask.fapIs(FapId(5), true);
   mask.fapIs(FapId(1), true);

   auto batch = t->download("fap", mask);
   ASSERT_NE(batch, nullptr);
   ASSERT_EQ(batch->count(), 4u);
   struct Want {
      unsigned fap, index;
      std::vector<std::byte> entry;
   };
   const Want want[] = {{1, 2, bytes({1, 2, 3})},
                        {1, 257, bytes({4, 5, 6})},
                        {5, 2, bytes({1, 2, 3})},
                        {5, 257, bytes({4, 5, 6})}};
   for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      auto w = TableWriteCmd::decoded(*batch, batch->cmds()[i]);
      EXPECT_EQ(w.fap, FapId(want[i].fap));
      EXPECT_EQ(w.tableId, 9u);
      EXPECT_EQ(w.index, want[i].index);
      EXPECT_EQ(std::vector<std::byte>(w.entry.begin(), w.entry.end()), want[i].entry);
   }

   // Split by FAP: one batch each for 1 and 5 with the two writes of that FAP.
   auto batches = t->downloadBatches(mask);
   ASSERT_EQ(batches->size(), 2u);
   EXPECT_EQ(batches->batches()[0]->count(), 2u);
   EXPECT_EQ(
       TableWriteCmd::decoded(*batches->batches()[1], batches->batches()[1]->cmds()[0])
           .fap,
       FapId(5));

   // No FAPs gives an empty batch, not null; the split form gives no batches at all.
   EXPECT_EQ(t->download("fap", Fapmask())->count(), 0u);
   t->clearShadow();
   EXPECT_EQ(t->download("fap", mask)->count(), 0u);
   EXPECT_EQ(t->downloadBatches(Fapmask())->size(), 0u);
}

TEST(HwTableBase, AForeignCommandDecodesAsNoWrite) {
   SchanAccel::SchanCmds batch;
   // The first has a different opcode. The second combines the table-write opcode with a 4 placed
   // from bit 16 up, but it does not decode as a write either. In both cases the null FAP and the
   // empty entry are the signs to look for.
   batch.cmdAppend({.opcode = 7, .address = 1, .data = 0});
   batch.cmdAppend({.opcode = TableWriteCmd::opcode | 4u << 16, .address = 1, .data = 0});
   for (const auto& cmd : batch.cmds()) {
      auto w = TableWriteCmd::decoded(batch, cmd);
      EXPECT_TRUE(w.fap.isNull());
      EXPECT_TRUE(w.entry.empty());
   }
}

// The table-shadow and entity slots of AgentSm: what a creator keeps, what it
// replaces, and that neither it nor a deleter switches the former object off.
class ShadowSlots : public ::testing::Test {
protected:
   // Members are built in this order: AgentSm is made from in_, so in_ must come first. With
   // chunkReady off the creation pass has not filled the slots used here, so each test fills them
   // itself.
   AgentSmFixture::AgentSmInputs in_{AgentSmFixture::InputOptions{.chunkReady = false}};
   Velto::Ptr<Hardware::ZelkTunnel::AgentSm> sm_ = in_.agentSmIs();
   Velto::Ptr<const Hardware::Zelk::Status> status_ = in_.zelkStatus;
};

TEST_F(ShadowSlots, ANoInputCreatorKeepsWhatTheSlotHolds) {
   EXPECT_FALSE(sm_->fapRevProperties());
   const auto props = sm_->fapRevPropertiesIs();
   ASSERT_TRUE(props);
   EXPECT_TRUE(props->hasNotificationActive());
   EXPECT_EQ(sm_->fapRevPropertiesIs(), props);
   EXPECT_EQ(sm_->pmToVdStatusIs(), sm_->pmToVdStatusIs());
}

TEST_F(ShadowSlots, ANamedCreatorReplacesOnlyOnAnotherName) {
   // The name is the whole key: the same name returns the held object, another one replaces it.
   // The replaced object stays switched on and is left to whoever still holds it.
   const auto shadow = sm_->hwShadowIs("ZelkTunnelShadow");
   EXPECT_EQ(shadow->name(), "ZelkTunnelShadow");
   EXPECT_EQ(sm_->hwShadowIs("ZelkTunnelShadow"), shadow);
   const auto other = sm_->hwShadowIs("other");
   EXPECT_NE(other, shadow);
   EXPECT_EQ(sm_->hwShadow(), other);
   EXPECT_TRUE(shadow->hasNotificationActive());

   const auto tcam = sm_->aradTcamHwStatusIs("aradTcamHwStatus");
   EXPECT_EQ(sm_->aradTcamHwStatusIs("aradTcamHwStatus"), tcam);
   EXPECT_NE(sm_->ip6VrfSelectionTcamHwStatusIs("a"),
             sm_->ip6VrfSelectionTcamHwStatusIs("b"));
}

TEST_F(ShadowSlots, ATableIsKeptOnlyForTheSameNameAndObjects) {
   const auto props = sm_->fapRevPropertiesIs();
   const auto tpid = sm_->tpidShadowIs("tpid", status_, props);
   EXPECT_EQ(sm_->tpidShadowIs("tpid", status_, props), tpid);
   // A null input counts as a different one.
   EXPECT_NE(sm_->tpidShadowIs("tpid", status_, nullptr), tpid);

   // Built from equal arguments but two objects, which shows that inputs are compared by identity,
   // not by content.
   const auto capacityA =
       Velto::make<Hardware::ZelkTunnel::InLifCapacity>(nullptr, nullptr, false, 0u);
   const auto capacityB =
       Velto::make<Hardware::ZelkTunnel::InLifCapacity>(nullptr, nullptr, false, 0u);
   const auto lif = sm_->lifShadowIs("lif", status_, props, capacityA);
   EXPECT_EQ(lif->inLifCapacity(), capacityA);
   EXPECT_EQ(sm_->lifShadowIs("lif", status_, props, capacityA), lif);
   const auto other = sm_->lifShadowIs("lif", status_, props, capacityB);
   EXPECT_NE(other, lif);
   EXPECT_EQ(other->inLifCapacity(), capacityB);
   EXPECT_EQ(sm_->lifShadow(), other);
   EXPECT_TRUE(lif->hasNotificationActive());

   const auto evec = sm_->evecShadowIs("evec", status_, props, nullptr);
   EXPECT_EQ(sm_->evecShadowIs("evec", status_, props, nullptr), evec);
   EXPECT_NE(sm_->evecShadowIs("evec2", status_, props, nullptr), evec);
}

TEST_F(ShadowSlots, DeletersHandTheObjectBackAndSwitchNothing) {
   const auto evec =
       sm_->evecShadowIs("evec", status_, sm_->fapRevPropertiesIs(), nullptr);
   EXPECT_EQ(sm_->evecShadowDel(), evec);
   EXPECT_FALSE(sm_->evecShadow());
   // Unlike the flood filter or the tap membership, a shadow taken from its slot is not switched
   // off; that is left to whoever receives it.
   EXPECT_TRUE(evec->hasNotificationActive());
   EXPECT_FALSE(sm_->glemStatusDel());
   const auto shadow = sm_->hwShadowIs("ZelkTunnelShadow");
   EXPECT_EQ(sm_->hwShadowDel(), shadow);
   EXPECT_TRUE(shadow->hasNotificationActive());
}

} // namespace
