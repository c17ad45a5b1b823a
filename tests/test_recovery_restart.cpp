// A restart for real: one runner process writes entries into the agent's LIF
// and out-AC shadows, is killed with SIGKILL, and the next runner process on
// the same chunk rebuilds the LIF index map and the start-up out-AC status
// from what the shadows hold; a kill in the middle of the writing leaves no
// entry half-written. And a table's count that a killed writer left behind
// is recounted by the next process.
#include "Mirvane/Mirvane.h"
#include "SchanAccel/HwTable.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A runner started on a scenario with its chunk and trace file in `dir`,
// read line by line.
class RunnerProcess {
public:
   RunnerProcess(const std::string& dir, const std::string& scenario,
                 bool serve = false) {
      int out[2];
      if (::pipe(out) != 0) {
         ADD_FAILURE() << "pipe";
         return;
      }
      pid_ = ::fork();
      if (pid_ == 0) {
         ::dup2(out[1], 1);
         ::dup2(out[1], 2);
         ::close(out[0]);
         ::setenv("ZELK_CHUNK_DIR", dir.c_str(), 1);
         ::setenv("WISPLOGDIR", dir.c_str(), 1);
         const std::string socket = dir + "/run/ZelkTunnel.sock";
         if (serve) {
            ::execl(ZELK_RUNNER_PATH, ZELK_RUNNER_PATH, "--agent-library",
                    ZELK_AGENT_LIBRARY, "--scenario", scenario.c_str(), "--serve",
                    "--socket", socket.c_str(), static_cast<char*>(nullptr));
         } else {
            ::execl(ZELK_RUNNER_PATH, ZELK_RUNNER_PATH, "--agent-library",
                    ZELK_AGENT_LIBRARY, "--scenario", scenario.c_str(),
                    static_cast<char*>(nullptr));
         }
         ::_exit(127);
      }
      ::close(out[1]);
      out_ = out[0];
   }
   ~RunnerProcess() {
      if (pid_ > 0) {
         ::kill(pid_, SIGKILL);
         ::waitpid(pid_, nullptr, 0);
      }
      if (out_ >= 0) {
         ::close(out_);
      }
   }
   RunnerProcess(const RunnerProcess&) = delete;
   RunnerProcess& operator=(const RunnerProcess&) = delete;

   // Reads up to the first line containing `text`; false when the output
   // ends before.
   bool readPast(const std::string& text) {
      std::string line;
      char c;
      while (::read(out_, &c, 1) == 1) {
         seen_ += c;
         if (c != '\n') {
            line += c;
            continue;
         }
         if (line.find(text) != std::string::npos) {
            return true;
         }
         line.clear();
      }
      return false;
   }
   // Everything up to the end, and the wait status.
   int finish() {
      char c;
      while (::read(out_, &c, 1) == 1) {
         seen_ += c;
      }
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return status;
   }
   int kill() {
      ::kill(pid_, SIGKILL);
      return finish();
   }
   const std::string& seen() const noexcept { return seen_; }

private:
   pid_t pid_ = -1;
   int out_ = -1;
   std::string seen_;
};

std::string scenario(const std::string& dir, const std::string& name,
                     const std::string& timeline) {
   const std::string path = dir + "/" + name;
   std::ofstream(path) << R"({
  "description": "Shadow entries for a restart",
  "chip": {
    "oldestFapInSystem": "Jericho2", "numCores": 2,
    "isemASize": 65536, "isemDivergentSize": 65536, "esemSize": 32768,
    "faps": [ { "name": "Jericho3/0", "id": 0, "type": "Jericho2" },
              { "name": "Jericho3/1", "id": 1, "type": "Jericho2" } ]
  },
  "eedbBlocks": [
    { "fap": 0, "block": 1, "phase": 7, "firstEntry": 0, "entries": 64 },
    { "fap": 1, "block": 1, "phase": 6, "firstEntry": 64, "entries": 64 }
  ],
  "entities": [ { "path": "hardware/zelk/feature/config/maclearning",
                  "type": "Hardware::Zelk::Feature::MacLearning" },
                { "path": "hardware/zelk/tcam/pmfInfo/tcamDbStatusDirBySlice",
                  "type": "ZelkTcam::TcamDbStatusDirBySlice" } ],
  "timeline": [ )" + timeline +
                              R"( ]
})";
   return path;
}

struct Recovered {
   std::uint64_t lif, lifAsWritten, outAc, outAcAsWritten, blocks;
};

// The runner's line on what the agent recovered.
std::optional<Recovered> recovered(const std::string& output) {
   static const std::regex line(
       "recovered from the shadows: LIF index map of ([0-9]+) entries \\(([0-9]+) as "
       "written\\), start-up out-AC status of ([0-9]+) out-ACs \\(([0-9]+) as written\\) "
       "from ([0-9]+) EEDB blocks");
   std::smatch m;
   if (!std::regex_search(output, m, line)) {
      return std::nullopt;
   }
   return Recovered{std::stoull(m[1]), std::stoull(m[2]), std::stoull(m[3]),
                    std::stoull(m[4]), std::stoull(m[5])};
}

TEST(RestartFromShadows, TheNextRunnerRebuildsWhatTheKilledOneWrote) {
   Fixtures::TempDir dir("restart");
   const auto writer = scenario(
       dir.path(), "writer.json",
       R"({ "at": 0, "shadowEntries": { "lif": 1000, "outAc": 128, "rounds": 2 } })");
   {
      RunnerProcess first(dir.path(), writer, true);
      ASSERT_TRUE(first.readPast("serving agent commands")) << first.seen();
      const auto fresh = recovered(first.seen());
      ASSERT_TRUE(fresh) << first.seen();
      EXPECT_EQ(fresh->lif, 0u);
      EXPECT_NE(first.seen().find("shadow entries: round 2 of 2 written"),
                std::string::npos);
      const int status = first.kill();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
   }
   RunnerProcess second(dir.path(), scenario(dir.path(), "reader.json", ""));
   EXPECT_EQ(second.finish(), 0);
   EXPECT_NE(second.seen().find("(reopened, bytes kept)"), std::string::npos);
   EXPECT_NE(second.seen().find("start-up complete"), std::string::npos);
   const auto r = recovered(second.seen());
   ASSERT_TRUE(r) << second.seen();
   // The out-ACs of the two blocks the platform holds, on both FAPs.
   EXPECT_EQ(
       (std::array{r->lif, r->lifAsWritten, r->outAc, r->outAcAsWritten, r->blocks}),
       (std::array<std::uint64_t, 5>{1000, 1000, 128, 128, 2}));
}

// Killed at random moments while rounds of entries are written over the
// same indexes, the writer leaves each entry whole, of one round, or absent:
// only the one being rewritten may be missing.
TEST(RestartFromShadows, AKillWhileEntriesAreWrittenLeavesNoEntryHalfWritten) {
   Fixtures::TempDir dir("restart-kill");
   std::mt19937 random(std::random_device{}());
   const auto reader = scenario(dir.path(), "reader.json", "");
   for (int kill = 0; kill < 20; ++kill) {
      const std::uint32_t lif = 4096 + random() % 8192;
      const std::uint32_t roundsSeen = random() % 4;
      SCOPED_TRACE(testing::Message()
                   << "kill " << kill << ": " << lif << " LIF entries, after "
                   << roundsSeen << " rounds");
      const auto writer =
          scenario(dir.path(), "writer.json",
                   R"({ "at": 0, "shadowEntries": { "lif": )" + std::to_string(lif) +
                       R"(, "outAc": 128, "rounds": 1000 } })");
      {
         RunnerProcess first(dir.path(), writer);
         ASSERT_TRUE(first.readPast("start-up complete")) << first.seen();
         for (std::uint32_t i = 0; i < roundsSeen; ++i) {
            ASSERT_TRUE(first.readPast("shadow entries: round")) << first.seen();
         }
         first.kill();
      }
      RunnerProcess second(dir.path(), reader);
      EXPECT_EQ(second.finish(), 0);
      EXPECT_NE(second.seen().find("start-up complete"), std::string::npos);
      const auto r = recovered(second.seen());
      ASSERT_TRUE(r) << second.seen();
      EXPECT_EQ(r->lifAsWritten, r->lif);
      EXPECT_EQ(r->outAcAsWritten, r->outAc);
      EXPECT_LE(r->lif, lif);
      if (roundsSeen > 0) {
         EXPECT_GE(r->lif, lif - 1);
         EXPECT_GE(r->outAc, 127u);
      }
   }
}

// A writer killed between an entry's valid bit and the table's count leaves
// a count that does not match the entries; the next process counts them.
TEST(ShadowCrash, TheCountAKilledWriterLeftBehindIsRecounted) {
   struct Case {
      const char* what;
      std::uint32_t stale;
   };
   // Four entries are valid. The count is raised before a bit is set, so a
   // kill in between leaves one more; a count below the bits is what a
   // writer that counted after the bit left.
   const Case cases[] = {
       {"a count below the bits", 3},
       {"a count raised for a bit not yet set", 5},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Fixtures::TempDir dir("shadow-count");
      Fixtures::ScopedEnv env;
      env.set("ZELK_CHUNK_DIR", dir.path());
      const auto open = [] {
         auto m = Velto::make<Mirvane::MirvaneManager>("ZelkTunnel", std::uint16_t{1});
         auto chunk =
             m->createChunk("ZelkTunnel", 64 * 1024, Mirvane::ChunkMode::fixedSize,
                            Mirvane::DmamemMode::none);
         auto shadow = Velto::make<SchanAccel::HwShadow>("ZelkTunnelShadow");
         auto table = Velto::make<SchanAccel::HwTableBase>("lif", 3u, 256u, 8u);
         shadow->chunkIs(chunk);
         shadow->tableIs(table);
         return std::pair{chunk, table};
      };
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
         auto [chunk, table] = open();
         const std::vector<std::byte> bytes(8, std::byte{7});
         for (std::uint32_t i : {1u, 2u, 3u, 200u}) {
            table->entryIs(i, bytes);
         }
         // The count field of the table's header, as the kill leaves it.
         std::memcpy(chunk->base() + table->chunkHeaderOffset() + 48, &c.stale,
                     sizeof c.stale);
         ::raise(SIGKILL);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status));

      auto [chunk, table] = open();
      EXPECT_EQ(table->validIndices(), (std::vector<std::uint32_t>{1, 2, 3, 200}));
      EXPECT_EQ(table->validCount(), 4u);
      EXPECT_EQ(
          table->download("fap", SchanAccel::Fapmask(SchanAccel::FapId(0)))->count(), 4u);
   }
}

} // namespace
