/*
 * Runs file-backed memory chunks and their locks against real files, environment settings and
 * forked processes. A manager turns a name and a size into a file under ZELK_CHUNK_DIR; a file
 * with a matching header is reopened with its bytes, a mismatched one is recreated zeroed with the
 * reason kept, and an unusable one raises an error. A new manager stands for a restarted agent,
 * since it holds no chunk and has to go to the file. Child processes play the other holder of a
 * lock, because claims inside one process are shared. The last test covers the size-calculating
 * base class and touches no file.
 */
#include "Mirvane/Mirvane.h"
#include "Orv/Fd.h"
#include "Orv/Trace.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Mirvane::ChunkMode;
using Mirvane::ChunkOrigin;
using Mirvane::DmamemMode;
using Mirvane::MirvaneChunk;
using Mirvane::MirvaneManager;

// Every test maps its chunks in a directory of its own under the build's
// test area, never in /dev/shm.
class ChunkDir : public ::testing::Test {
protected:
   // The variable has to be set before a test asks for a chunk, because the directory is looked up
   // from the environment when it is needed.
   void SetUp() override { env_.set("ZELK_CHUNK_DIR", tmp_.path()); }

   static Velto::Ptr<MirvaneManager> manager(std::uint16_t cell = 1) {
      return Velto::make<MirvaneManager>("ZelkTunnel", cell);
   }
   // Uses a new manager on each call, so a second call can't be answered with a chunk already held
   // and must go through the file. Tests that need the held chunk keep a manager of their own.
   static Velto::Ptr<MirvaneChunk> chunk(std::uint64_t size) {
      return manager()->createChunk("ZelkTunnel", size, ChunkMode::fixedSize,
                                    DmamemMode::none);
   }

   Fixtures::TempDir tmp_{"mirvane"};
   Fixtures::ScopedEnv env_;
   // Declared after tmp_ because it is initialised from it.
   fs::path dir_{tmp_.path()};
};

// Writes every 509th byte with the low eight bits of seed plus offset. With seed 0x5a, offset 509
// (0x1fd) gives 0x257, stored as 0x57. The value changes with the offset, so data that came back
// shifted would be noticed. The size must not be zero, which createChunk guarantees.
void fillPattern(const Velto::Ptr<MirvaneChunk>& c, unsigned char seed) {
   for (std::uint64_t i = 0; i < c->size(); i += 509) {
      c->base()[i] = std::byte(static_cast<unsigned char>(seed + i));
   }
   // The stride misses the end at the sizes used here: in 4096 bytes its last stop is 4072.
   // Writing the final byte separately catches a file cut short.
   c->base()[c->size() - 1] = std::byte(seed);
}

// Must use the same stride and arithmetic as fillPattern. The sum is cut to eight bits before the
// comparison, as it was when written, or offsets past the first few would never match.
bool hasPattern(const Velto::Ptr<MirvaneChunk>& c, unsigned char seed) {
   for (std::uint64_t i = 0; i < c->size(); i += 509) {
      if (c->base()[i] != std::byte(static_cast<unsigned char>(seed + i))) {
         return false;
      }
   }
   return c->base()[c->size() - 1] == std::byte(seed);
}

// Looks at every byte, unlike hasPattern, since stale data between two strides would otherwise go
// unseen.
bool allZero(const Velto::Ptr<MirvaneChunk>& c) {
   for (std::uint64_t i = 0; i < c->size(); ++i) {
      if (c->base()[i] != std::byte{0}) {
         return false;
      }
   }
   return true;
}

TEST_F(ChunkDir, CreatesAZeroedFileOfTheSizeInTheChunkDirectory) {
   auto m = manager(7);
   auto c =
       m->createChunk("ZelkTunnel", 10000, ChunkMode::fixedSize, DmamemMode::dmaCapable);
   EXPECT_EQ(fs::path(c->path()).parent_path(), dir_);
   EXPECT_EQ(c->path(), m->chunkPath("ZelkTunnel"));
   // The file is the header plus the data, 4096 + 10000 = 14096 bytes, with no rounding up to a
   // page. The chunk's size() gives the data alone.
   EXPECT_EQ(fs::file_size(c->path()), MirvaneChunk::headerBytes + 10000u);
   struct stat st {};
   ASSERT_EQ(::stat(c->path().c_str(), &st), 0);
   // The mask removes the file-type bits from the mode. What is left must be read and write for
   // the owner and nothing for others.
   EXPECT_EQ(st.st_mode & 0777, 0600u);
   EXPECT_EQ(c->origin(), ChunkOrigin::created);
   EXPECT_EQ(c->size(), 10000u);
   EXPECT_EQ(c->name(), "ZelkTunnel");
   EXPECT_EQ(c->dmamemMode(), DmamemMode::dmaCapable);
   EXPECT_TRUE(c->ready());
   ASSERT_NE(c->base(), nullptr);
   EXPECT_TRUE(allZero(c));
   EXPECT_EQ(m->chunk("ZelkTunnel"), c);
}

TEST_F(ChunkDir, ReopenedByAnotherProcessKeepsItsBytes) {
   // 65539 bytes, three more than a whole number of pages, so the partly used last page has to
   // survive as well.
   constexpr std::uint64_t size = 64 * 1024 + 3;
   {
      auto c = chunk(size);
      ASSERT_EQ(c->origin(), ChunkOrigin::created);
      fillPattern(c, 0x5a);
   } // the first process's mapping is gone

   pid_t pid = ::fork();
   ASSERT_GE(pid, 0);
   // A failed gtest check in the child would not reach the parent, so the child reports through
   // its exit code. It leaves with _exit, which skips the fixture's destructors and the rest of
   // the test run.
   if (pid == 0) {
      // A fresh manager, as a restarted agent has: it must find the bytes and
      // leaves bytes of its own for the next one.
      int rc = 0;
      try {
         auto c = chunk(size);
         if (c->origin() != ChunkOrigin::reopened) {
            rc = 2;
         } else if (!hasPattern(c, 0x5a)) {
            rc = 3;
         } else {
            fillPattern(c, 0xc3);
         }
      } catch (...) {
         // An exception must not leave this block, or the child would go on as a second copy of
         // the test program.
         rc = 4;
      }
      ::_exit(rc);
   }
   int wstatus = 0;
   // Waiting for the child puts its writes before the reopening below and lets go of what it held.
   ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
   // The exit code means something only after a normal exit; a child killed by a signal has to
   // fail here first.
   ASSERT_TRUE(WIFEXITED(wstatus));
   ASSERT_EQ(WEXITSTATUS(wstatus), 0) << "2: not reopened, 3: bytes lost, 4: failed";

   auto c = chunk(size);
   EXPECT_EQ(c->origin(), ChunkOrigin::reopened);
   // The bytes are now the child's, so data passes both ways: the child read what this process
   // wrote, and this process reads what the child left.
   EXPECT_TRUE(hasPattern(c, 0xc3));
}

TEST_F(ChunkDir, ADifferentSizeRecreatesTheFileAndSaysSo) {
   {
      auto c = chunk(4096);
      fillPattern(c, 1);
   }
   Orv::traceLevelIs("Mirvane", 0);
   // The capture has to exist before the chunk is opened, since the line is traced during that
   // call.
   Orv::TraceCapture cap;
   auto c = chunk(8192);
   EXPECT_EQ(c->origin(), ChunkOrigin::recreated);
   EXPECT_EQ(fs::file_size(c->path()), MirvaneChunk::headerBytes + 8192u);
   // The reason counts data bytes without the header, 4096 and not the file's 8192. It is worded
   // to fit into the middle of the trace line checked below.
   EXPECT_EQ(c->recreatedBecause(), "has size 4096");
   EXPECT_TRUE(allZero(c));
   EXPECT_TRUE(cap.contains(fmt::format(
       "chunk ZelkTunnel at {} has size 4096, recreating it with size 8192", c->path())));
}

// A file whose header does not say it is this chunk at this size, in this
// layout, is recreated and never read; the trace and the chunk say why.
TEST_F(ChunkDir, AFileWithoutAMatchingHeaderIsRecreated) {
   constexpr std::uint64_t size = 8192;
   // 4096 + 8192 = 12288 bytes, the full file length that each case must end with whatever was
   // there before.
   const std::uint64_t fileBytes = MirvaneChunk::headerBytes + size;
   // A fixed starting value gives the same bytes on every run, so a failure can be repeated. The
   // multiplication wraps at 32 bits, and the top byte is taken because the low bits of such a
   // generator repeat quickly.
   auto randomBytes = [](std::uint64_t n) {
      std::string b(n, '\0');
      std::uint32_t x = 0x9e3779b9u;
      for (char& c : b) {
         x = x * 1664525u + 1013904223u;
         c = static_cast<char>(x >> 24);
      }
      return b;
   };
   // A good file of the chunk, then changed as the case says.
   auto goodFile = [&] {
      {
         auto c = chunk(size);
         fillPattern(c, 0x77);
      }
      std::ifstream in(manager()->chunkPath("ZelkTunnel"), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
   };
   struct Case {
      const char* what;
      std::function<std::string()> bytes;
      std::string why;
   };
   // The text in why is compared exactly with the chunk's stated reason. Sizes in it leave out the
   // header: the grown file has 8192 + 4096 = 12288 data bytes against the 8192 in its header.
   const Case cases[] = {
       {"random bytes of the file's size", [&] { return randomBytes(fileBytes); },
        "has no chunk header"},
       {"random bytes of the chunk's size", [&] { return randomBytes(size); },
        "has no chunk header"},
       {"shorter than a header", [&] { return std::string(16, 'x'); },
        "has no chunk header"},
       {"another layout",
        [&] {
           auto b = goodFile();
           // Offset 8 lies in the layout version. Changing it from 1 to 9 leaves the rest of the
           // header intact, so the version alone must be enough to refuse the file.
           b[8] = 9;
           return b;
        },
        "has header layout version 9 of 4096 bytes, not 1 of 4096"},
       {"another chunk's file",
        [&] {
           {
              // Same size, same layout and same pattern under another name, so the one thing that
              // can give the file away is the chunk identity in its header.
              auto other = manager()->createChunk("Other", size, ChunkMode::fixedSize,
                                                  DmamemMode::none);
              fillPattern(other, 0x77);
           }
           std::ifstream in(manager()->chunkPath("Other"), std::ios::binary);
           return std::string(std::istreambuf_iterator<char>(in), {});
        },
        "was made for another chunk"},
       {"grown after its header was written",
        [&] { return goodFile() + std::string(4096, '\x77'); },
        "holds 12288 bytes where its header gives 8192"},
   };
   Orv::traceLevelIs("Mirvane", 0);
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string path = manager()->chunkPath("ZelkTunnel");
      // Has to come before the removal: several cases build their bytes by creating a chunk at
      // this very path and reading it back.
      const std::string bytes = c.bytes();
      fs::remove(path);
      { std::ofstream(path, std::ios::binary) << bytes; }
      // A file that others may write is refused with an error and not recreated. Fixing the mode
      // makes the case reach the header check whatever the umask is.
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      // Starts after the case has made its bytes, so trace lines from that preparation can't
      // satisfy the check below.
      Orv::TraceCapture cap;
      auto got = chunk(size);
      EXPECT_EQ(got->origin(), ChunkOrigin::recreated);
      EXPECT_EQ(got->recreatedBecause(), c.why);
      EXPECT_EQ(got->size(), size);
      EXPECT_EQ(fs::file_size(path), fileBytes);
      EXPECT_TRUE(allZero(got));
      EXPECT_TRUE(cap.contains(fmt::format(
          "chunk ZelkTunnel at {} {}, recreating it with size {}", path, c.why, size)));
      // Once recreated, it is the chunk's own and is kept.
      fillPattern(got, 0x11);
      // Drops the mapping first, so the next call has to read the header that the recreation
      // wrote.
      got.reset();
      auto again = chunk(size);
      EXPECT_EQ(again->origin(), ChunkOrigin::reopened);
      EXPECT_TRUE(hasPattern(again, 0x11));
   }
}

TEST_F(ChunkDir, TheManagerHandsOutTheChunkItHoldsForTheSameRequest) {
   auto m = manager();
   auto a = m->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::none);
   // Handing out the held chunk avoids a second mapping of the same file. The DMA mode is part of
   // the request, so changing it alone, as below, gives a new chunk that takes over the name.
   EXPECT_EQ(m->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::none),
             a);
   auto b =
       m->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::dmaCapable);
   EXPECT_NE(b, a);
   EXPECT_EQ(m->chunk("ZelkTunnel"), b);
   // Managers of other cells keep files of their own.
   EXPECT_NE(manager(2)->chunkPath("ZelkTunnel"), m->chunkPath("ZelkTunnel"));
}

TEST_F(ChunkDir, UnusableRequestsAndFilesAreClearErrors) {
   auto m = manager();
   EXPECT_THROW(m->createChunk("ZelkTunnel", 0, ChunkMode::fixedSize, DmamemMode::none),
                Mirvane::ChunkError);
   // The name becomes part of a file name, so separators, dot names, blanks and control characters
   // are refused before any path is opened.
   for (const char* name : {"", ".", "..", "a/b", "../x", "a b", "tab\t"}) {
      EXPECT_THROW(m->createChunk(name, 64, ChunkMode::fixedSize, DmamemMode::none),
                   Mirvane::ChunkError)
          << name;
   }
   // The manager's own name is part of the path too. Constructing the manager succeeds, and the
   // bad name is reported when a chunk is requested.
   auto badManager = Velto::make<MirvaneManager>("../Zelk", std::uint16_t{1});
   EXPECT_THROW(badManager->createChunk("c", 64, ChunkMode::fixedSize, DmamemMode::none),
                Mirvane::ChunkError);

   // A link planted at the chunk's path is not followed, and its target is
   // left alone.
   fs::path target = dir_ / "target";
   { std::ofstream(target) << "keep"; }
   fs::create_symlink(target, m->chunkPath("linked"));
   EXPECT_THROW(m->createChunk("linked", 64, ChunkMode::fixedSize, DmamemMode::none),
                Mirvane::ChunkError);
   // The target still has its 4 bytes, so the link was neither followed nor truncated on the way
   // to the error.
   EXPECT_EQ(fs::file_size(target), 4u);

   // A directory at the path is an error and not something to recreate, unlike a plain file with a
   // bad header.
   fs::create_directory(m->chunkPath("adir"));
   EXPECT_THROW(m->createChunk("adir", 64, ChunkMode::fixedSize, DmamemMode::none),
                Mirvane::ChunkError);

   // A file other users may write is not trusted with the chunk's bytes.
   fs::path open = m->chunkPath("open");
   { std::ofstream(open) << std::string(64, 'x'); }
   ::chmod(open.c_str(), 0666);
   EXPECT_THROW(m->createChunk("open", 64, ChunkMode::fixedSize, DmamemMode::none),
                Mirvane::ChunkError);

   // The same manager picks up the new directory, because it is not fixed at construction. This
   // step comes last, since later requests through m would fail.
   env_.set("ZELK_CHUNK_DIR", (dir_ / "missing").string());
   try {
      m->createChunk("ZelkTunnel", 64, ChunkMode::fixedSize, DmamemMode::none);
      ADD_FAILURE() << "created in a missing directory";
   } catch (const Mirvane::ChunkError& e) {
      // The message has to name the directory, which is why the exception is caught here and not
      // just expected.
      EXPECT_NE(std::string(e.what()).find((dir_ / "missing").string()),
                std::string::npos)
          << e.what();
   }
}

TEST_F(ChunkDir, TheDirectoryDefaultsToDevShm) {
   env_.unset("ZELK_CHUNK_DIR");
   EXPECT_EQ(MirvaneManager::chunkDirectory(), "/dev/shm");
   // A variable set to nothing counts as unset; otherwise the chunk files would land at the root
   // of the file system.
   env_.set("ZELK_CHUNK_DIR", "");
   EXPECT_EQ(MirvaneManager::chunkDirectory(), "/dev/shm");
   env_.set("ZELK_CHUNK_DIR", "/some/where");
   // The path is the directory, then "mirvane", the manager's name, the cell and the chunk's name
   // joined by hyphens. Building it does not require the directory to exist.
   EXPECT_EQ(manager(3)->chunkPath("ZelkTunnel"),
             "/some/where/mirvane-ZelkTunnel-3-ZelkTunnel");
}

// Notes the chunk's readiness at the moment of the callback, which shows whether the state had
// already changed when subscribers were told. The chunk pointer must be set before subscribing,
// because the callback follows it unchecked.
struct Recorder : Velto::Subscriber {
   std::vector<Velto::AttrId> ids;
   std::vector<bool> readyAtNotify;
   const MirvaneChunk* chunk = nullptr;
   void onAttribute(Velto::AttrId id, const Velto::AttrKey&) override {
      ids.push_back(id);
      readyAtNotify.push_back(chunk->ready());
   }
};

TEST_F(ChunkDir, ForcedNotReadyHoldsUntilClearedAndEachChangeNotifies138) {
   auto c = chunk(4096);
   Recorder r;
   r.chunk = c.ptr();
   c->notifieeList()->subscriberAdd(&r);

   EXPECT_TRUE(c->ready());
   EXPECT_FALSE(c->test()) << "no test control while testing is off";
   c->testingEnabledIs(true);
   auto t = c->test();
   ASSERT_TRUE(t);
   EXPECT_EQ(c->test(), t);

   t->forceLocalMemoryNotReady();
   EXPECT_FALSE(c->ready());
   EXPECT_TRUE(t->localMemoryNotReadyForced());
   t->forceLocalMemoryNotReady();
   // Two calls to force, one notification: repeating a state that already holds is not a change.
   EXPECT_EQ(r.ids, (std::vector<Velto::AttrId>{138}));

   t->clearForceLocalMemoryNotReady();
   EXPECT_TRUE(c->ready());
   EXPECT_EQ(r.ids, (std::vector<Velto::AttrId>{138, 138}));
   // Subscribers saw not-ready in the first callback and ready in the second, so the new state is
   // in place before the notification goes out.
   EXPECT_EQ(r.readyAtNotify, (std::vector<bool>{false, true}));

   // Switching testing off lifts a force still in place; the old control no
   // longer reaches the chunk.
   t->forceLocalMemoryNotReady();
   c->testingEnabledIs(false);
   EXPECT_TRUE(c->ready());
   // Two more entries: false from forcing again, true from switching testing off. Lifting the
   // force that way notifies just as clearing it by hand does.
   EXPECT_EQ(r.readyAtNotify, (std::vector<bool>{false, true, false, true}));
   t->forceLocalMemoryNotReady();
   EXPECT_TRUE(c->ready());
   EXPECT_FALSE(c->test());

   // The chunk was given the recorder's plain address, so the recorder has to be removed before it
   // goes out of scope.
   c->notifieeList()->subscriberRemove(&r);
}

TEST_F(ChunkDir, TestControlOutlivingItsChunkIsHarmless) {
   Velto::Ptr<Mirvane::MirvaneChunkTest> t;
   {
      auto c = chunk(64);
      c->testingEnabledIs(true);
      t = c->test();
   }
   t->forceLocalMemoryNotReady();
   // With the chunk gone, forcing does nothing and the query answers false, so the control does
   // not remember a state of its own.
   EXPECT_FALSE(t->localMemoryNotReadyForced());
}

// A process other than the test's that holds a lock until it is killed.
class LockHolder {
public:
   // Returns once the child has the lock or has failed. The child sends one byte after claiming,
   // and the blocking read here turns that into an order both sides can rely on. Tests must check
   // held() before going on.
   LockHolder(const std::string& directory, const std::string& name) {
      int ready[2];
      if (::pipe(ready) != 0) {
         ADD_FAILURE() << "pipe";
         return;
      }
      pid_ = ::fork();
      if (pid_ == 0) {
         ::close(ready[0]);
         try {
            // The lock has to stay in scope through the pause below, as it would be given up when
            // the variable is destroyed.
            auto lock = Mirvane::ChunkLock::claim(directory, name);
            char held = 'h';
            if (::write(ready[1], &held, 1) != 1) {
               ::_exit(1);
            }
            ::pause();
         } catch (...) {
         }
         ::_exit(1);
      }
      ::close(ready[1]);
      char got = 0;
      // The parent's copy of the write end was closed above, so a child that dies without writing
      // ends the read with 0 bytes instead of leaving it blocked. A failed fork ends the same way.
      held_ = ::read(ready[0], &got, 1) == 1;
      ::close(ready[0]);
   }
   ~LockHolder() { kill(); }
   // The object owns a process, and a copy would kill and wait for the same id a second time.
   LockHolder(const LockHolder&) = delete;
   LockHolder& operator=(const LockHolder&) = delete;

   bool held() const noexcept { return held_; }
   pid_t pid() const noexcept { return pid_; }
   // Waiting after the kill matters: when this returns, the process has ended and its lock is
   // free. The test for a positive id keeps out 0 and -1, which would signal the whole process
   // group or every process within reach.
   void kill() {
      if (pid_ > 0) {
         ::kill(pid_, SIGKILL);
         ::waitpid(pid_, nullptr, 0);
         // Makes a second call, such as the destructor's after an explicit kill, do nothing; the
         // id may by then belong to another process.
         pid_ = 0;
      }
   }

private:
   pid_t pid_ = 0;
   bool held_ = false;
};

TEST_F(ChunkDir, ALockIsSharedWithinTheProcessAndLeftInPlace) {
   std::string path;
   {
      auto a = Mirvane::ChunkLock::claim(tmp_.path(), "zelk-agent-ZelkTunnel");
      // A second claim in the same process succeeds while the first is held. Refusal is between
      // processes, which is why other tests need a child.
      auto b = Mirvane::ChunkLock::claim(tmp_.path(), "zelk-agent-ZelkTunnel");
      path = a.path();
      EXPECT_EQ(b.path(), path);
      EXPECT_EQ(path, (dir_ / "zelk-agent-ZelkTunnel.lock").string());
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
   }
   // The file stays after both claims are gone, so its presence does not mean that the lock is
   // held.
   EXPECT_TRUE(fs::exists(path));
   EXPECT_TRUE(Mirvane::ChunkLock::claim(tmp_.path(), "zelk-agent-ZelkTunnel").held());

   for (const char* name : {"", "..", "a/b"}) {
      EXPECT_THROW(Mirvane::ChunkLock::claim(tmp_.path(), name), Mirvane::ChunkError)
          << name;
   }
   fs::path target = dir_ / "target";
   { std::ofstream(target) << "keep"; }
   fs::create_symlink(target, dir_ / "linked.lock");
   EXPECT_THROW(Mirvane::ChunkLock::claim(tmp_.path(), "linked"), Mirvane::ChunkError);
   EXPECT_EQ(fs::file_size(target), 4u);
}

// A refusal names the holder even when the kernel cannot: a lock held on an
// open file description reports no process, and the lock file's own record
// names the holder only while that process runs.
TEST_F(ChunkDir, ARefusalNamesTheHolderOrSaysThereIsOne) {
   // Gives a process id that is known to have ended: the child exits at once and is waited for
   // below, so it is not even left as a zombie.
   const pid_t ended = ::fork();
   if (ended == 0) {
      ::_exit(0);
   }
   ASSERT_GT(ended, 0);
   ::waitpid(ended, nullptr, 0);
   struct Case {
      const char* what;
      std::string recorded;
      pid_t holder;
   };
   // A holder of 0 means that the process is unknown. In the last row the text starts with digits
   // but is not a number as a whole, and must not be read as process 12.
   const Case cases[] = {
       {"a running process recorded", fmt::format("{}\n", ::getpid()), ::getpid()},
       {"nothing recorded", "", 0},
       {"an ended process recorded", fmt::format("{}\n", ended), 0},
       {"no process id recorded", "12ab\n", 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const fs::path path = dir_ / "held.lock";
      { std::ofstream(path, std::ios::trunc) << c.recorded; }
      ::chmod(path.c_str(), 0600);
      // A lock tied to this open file conflicts with the claim below even though both are in one
      // process, so the cases need no child.
      Orv::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
      // The zeroed fields are needed: F_OFD_SETLK requires l_pid to be 0, and a start and length
      // of 0 cover the whole file.
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ASSERT_EQ(::fcntl(fd.get(), F_OFD_SETLK, &fl), 0) << std::strerror(errno);
      try {
         Mirvane::ChunkLock::claim(tmp_.path(), "held");
         ADD_FAILURE() << "claimed a held lock";
      } catch (const Mirvane::ChunkInUse& e) {
         EXPECT_EQ(e.holder(), c.holder);
         const std::string said = c.holder ? fmt::format("held by process {}", c.holder)
                                           : "held by another process";
         EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
      }
   }
   // A holder records itself for the next one to be refused, over a longer
   // number an earlier holder left.
   { std::ofstream(dir_ / "recorded.lock") << "123456789012345\n"; }
   ::chmod((dir_ / "recorded.lock").c_str(), 0600);
   LockHolder other(tmp_.path(), "recorded");
   ASSERT_TRUE(other.held());
   std::ifstream in(dir_ / "recorded.lock");
   // The exact comparison shows that the old 15-digit record was cut off. Overwriting it in place
   // would leave trailing digits and name a process that does not exist.
   EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
             fmt::format("{}\n", other.pid()));
}

// While another process holds a manager's lock, the manager refuses to touch
// its chunk and names the holder; once the holder is killed, the lock is free.
TEST_F(ChunkDir, AChunkOfAnotherRunningProcessIsNotTouched) {
   auto m = manager();
   // Takes the lock under the manager's own lock name, which is what createChunk has to claim
   // before it touches a file.
   LockHolder other(tmp_.path(), m->lockName());
   ASSERT_TRUE(other.held());
   try {
      Mirvane::ChunkLock::claim(tmp_.path(), m->lockName());
      ADD_FAILURE() << "claimed a lock another process holds";
   } catch (const Mirvane::ChunkInUse& e) {
      EXPECT_EQ(e.holder(), other.pid());
      EXPECT_NE(std::string(e.what()).find(fmt::format("process {}", other.pid())),
                std::string::npos)
          << e.what();
   }
   EXPECT_THROW(
       m->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::none),
       Mirvane::ChunkInUse);
   // The refusal comes before the file is made, so a losing process leaves nothing behind.
   EXPECT_FALSE(fs::exists(m->chunkPath("ZelkTunnel")));
   // Another manager's chunks are not covered by the lock.
   EXPECT_EQ(manager(2)
                 ->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::none)
                 ->origin(),
             ChunkOrigin::created);

   other.kill();
   // The same manager succeeds now, so an earlier refusal is not remembered. The origin is created
   // and not reopened, since no file was ever written.
   EXPECT_EQ(m->createChunk("ZelkTunnel", 4096, ChunkMode::fixedSize, DmamemMode::none)
                 ->origin(),
             ChunkOrigin::created);
}

struct Sized : Mirvane::FixedSizeChunk {
   // Mutable because calculate is const, yet the test has to count its calls.
   mutable int calls = 0;
   std::uint64_t calculate() const override {
      ++calls;
      // Too large for 32 bits, so a size that passed through a narrower type would come out
      // changed.
      return 123456789012ull;
   }
};

TEST(FixedSizeChunkBase, InitializeRecordsThePlatformTypeAndTheCalculatedSize) {
   Velto::Ptr<Sized> s(new Sized);
   // Before initialize the size is 0, and asking for it does not trigger the calculation.
   EXPECT_EQ(s->size(), 0u);
   s->initialize(Mirvane::PlatformType::simulation);
   EXPECT_EQ(s->platformType(), Mirvane::PlatformType::simulation);
   EXPECT_EQ(s->size(), 123456789012ull);
   // One call in spite of the size being read again: initialize stores the result and size()
   // returns the stored value.
   EXPECT_EQ(s->calls, 1);
   EXPECT_EQ(fmt::format("{}", Mirvane::PlatformType::hardware), "hardware");
   // A value outside the enum is printed as "invalid" and does not fail, so it can be formatted in
   // messages.
   EXPECT_EQ(fmt::format("{}", Mirvane::PlatformType(9)), "invalid");
}

} // namespace
