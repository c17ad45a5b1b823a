// After the agent process restarts on the same chunk, the capacity figures
// computed over the recovered SEM shadow are the ones published before.
#include "fixtures/CapacityInputs.h"
#include "fixtures/TempDir.h"

#include "Mirvane/Mirvane.h"
#include "SchanAccel/HwTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace CapacityFixture;

constexpr std::uint16_t allFaps = SemShadowEntry::allFaps;

void semEntryIs(SchanAccel::HwTableBase& shadow, std::uint32_t index,
                std::uint8_t keyType, std::uint16_t fap) {
   shadow.entryIs(index, SemShadowEntry{keyType, fap}.bytes());
}

// What the capacity state machine of a two-FAP Jericho2 system publishes at
// its start over `shadow`: ISEM-1 key type 9 (2 units an entry), ISEM-2 key
// type 4 (1 unit, also counted under ISEM-3) and ESEM key type 20.
std::string published(const Velto::Ptr<SemShadow>& shadow) {
   System sys(Hardware::Zelk::fapTypeJericho2_, {{"Jericho2/0", 0}, {"Jericho2/1", 1}});
   sys.mdbProfileIs(1, 16384, {0, 1});
   sys.semShadow = shadow;
   sys.eedbAlloc->numUsedEntriesIs(0, 40);
   sys.pointers->pointerPool()->inUseIs(17);
   auto sm = sys.sm();
   return IxoCapacity::capacityTableText(*sys.table);
}

Velto::Ptr<Mirvane::MirvaneChunk> openChunk() {
   auto m = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
   return m->createChunk("ZelkTunnel", 1024 * 1024, Mirvane::ChunkMode::fixedSize,
                         Mirvane::DmamemMode::none);
}

Velto::Ptr<Hardware::ZelkTunnel::SemShadow>
semShadowIn(const Velto::Ptr<Mirvane::MirvaneChunk>& chunk,
            Velto::Ptr<SchanAccel::HwShadow>& shadow) {
   shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
   auto sem = Velto::make<Hardware::ZelkTunnel::SemShadow>("semShadow");
   shadow->chunkIs(chunk);
   shadow->tableIs(sem);
   return sem;
}

TEST(CapacityRestart, FiguresOverTheRecoveredShadowAreThoseBeforeTheRestart) {
   Fixtures::TempDir tmp("capacity-restart");
   Fixtures::ScopedEnv env;
   env.set("ZELK_CHUNK_DIR", tmp.path());
   const std::string before = tmp.path() + "/before.txt";

   const pid_t pid = ::fork();
   ASSERT_GE(pid, 0);
   if (pid == 0) {
      int rc = 1;
      try {
         Velto::Ptr<SchanAccel::HwShadow> shadow;
         auto sem = semShadowIn(openChunk(), shadow);
         for (std::uint32_t i = 0; i < 3; ++i) {
            semEntryIs(*sem, i, 9, 0);
         }
         for (std::uint32_t i = 10; i < 20; ++i) {
            semEntryIs(*sem, i, 4, allFaps);
         }
         semEntryIs(*sem, 30, 20, 1);
         semEntryIs(*sem, 31, 9, 1);
         std::ofstream(before) << published(sem);
         rc = shadow->tablesRecovered() == 0 ? 0 : 2;
      } catch (...) {
         rc = 3;
      }
      ::_exit(rc);
   }
   int status = 0;
   ASSERT_EQ(::waitpid(pid, &status, 0), pid);
   ASSERT_TRUE(WIFEXITED(status));
   ASSERT_EQ(WEXITSTATUS(status), 0);

   Velto::Ptr<SchanAccel::HwShadow> shadow;
   auto sem = semShadowIn(openChunk(), shadow);
   ASSERT_EQ(shadow->tablesRecovered(), 1u);
   std::stringstream expected;
   expected << std::ifstream(before).rdbuf();
   const std::string after = published(sem);
   EXPECT_EQ(after, expected.str());
   // The figures are those of the entries written before the restart, not
   // of an empty shadow.
   EXPECT_NE(after.find("Jericho2/0  ISEM1                            6       32768"),
             std::string::npos)
       << after;
   EXPECT_NE(after.find("Jericho2/1  ISEM2                           10       32768"),
             std::string::npos)
       << after;
   EXPECT_NE(published(Velto::make<Hardware::ZelkTunnel::SemShadow>("empty")), after);
}

} // namespace
