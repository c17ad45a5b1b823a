#include "Wisplog/Wisplog.h"

#include "Orv/Trace.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Sizes = std::array<std::uint32_t, Wisplog::levelCount>;

// The sizes the agent opens its trace file with.
constexpr Sizes agentSizes = {512, 512, 512, 128, 128, 256, 128, 1024, 1024, 512};

// A fresh WISPLOGDIR per test; the default file is closed at the end.
class WisplogFile : public ::testing::Test {
protected:
   void SetUp() override { env_.set("WISPLOGDIR", tmp_.path()); }
   void TearDown() override { Wisplog::close(); }
   static std::vector<std::string> texts(const std::vector<Wisplog::Record>& rs) {
      std::vector<std::string> out;
      for (const auto& r : rs) {
         out.push_back(r.text);
      }
      return out;
   }
   Fixtures::TempDir tmp_{"wisplog"};
   Fixtures::ScopedEnv env_;
   fs::path dir_{tmp_.path()};
};

// A record's bytes in its ring: a 16-byte header and the text, to a multiple
// of 8.
std::uint64_t recordBytes(std::size_t textLength) {
   return (16 + textLength + 7) / 8 * 8;
}

// The first bytes of a file, few enough to show in a failure.
std::string startOf(const fs::path& p) {
   std::string out(64, '\0');
   std::ifstream in(p, std::ios::binary);
   in.read(out.data(), static_cast<std::streamsize>(out.size()));
   out.resize(static_cast<std::size_t>(in.gcount()));
   return out;
}

std::uint64_t headerSizeOf(const std::string& path, const Sizes& sizes) {
   std::uint64_t total = 0;
   for (auto s : sizes) {
      total += s;
   }
   return fs::file_size(path) - total;
}

TEST_F(WisplogFile, MessagesReadBackInOrderAcrossLevels) {
   ASSERT_TRUE(Wisplog::initialize("ZelkTunnel.wl", agentSizes.data(), nullptr, 0, 24, 0,
                                   true, 512));
   ASSERT_TRUE(Wisplog::isOpen());
   const std::string path = Wisplog::filePath();
   EXPECT_EQ(fs::path(path), dir_ / "ZelkTunnel.wl");

   EXPECT_TRUE(Wisplog::message(2, "handleInterrupt(): Received interrupt: {} on fap: {}",
                                0x28e4, "Fap0"));
   EXPECT_TRUE(Wisplog::message(
       2, "Fap {} not mapped. Skipping handling of interrupt: {}", "Fap7", 9));
   EXPECT_TRUE(Wisplog::messageText(5, "level five"));
   EXPECT_TRUE(Wisplog::messageText(0, ""));
   EXPECT_TRUE(Wisplog::messageText(9, "braces {} stay {0}"));
   EXPECT_TRUE(Wisplog::messageText(2, std::string("nul\0inside", 10)));

   const auto records = Wisplog::readFile(path);
   ASSERT_EQ(records.size(), 6u);
   const std::vector<int> levels = {2, 2, 5, 0, 9, 2};
   for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].level, levels[i]) << i;
      if (i > 0) {
         EXPECT_LT(records[i - 1].seq, records[i].seq);
      }
   }
   EXPECT_EQ(texts(records),
             (std::vector<std::string>{
                 "handleInterrupt(): Received interrupt: 10468 on fap: Fap0",
                 "Fap Fap7 not mapped. Skipping handling of interrupt: 9", "level five",
                 "", "braces {} stay {0}", std::string("nul\0inside", 10)}));
}

TEST_F(WisplogFile, FileHasItsFixedSizeFromTheStart) {
   ASSERT_TRUE(Wisplog::initialize("Fixed.wl", agentSizes.data()));
   const std::string path = Wisplog::filePath();
   const auto size = fs::file_size(path);
   const auto header = headerSizeOf(path, agentSizes);
   EXPECT_GT(header, 0u);
   EXPECT_LE(header, 1024u);
   for (int i = 0; i < 2000; ++i) {
      Wisplog::message(i % Wisplog::levelCount, "message number {} with some padding", i);
   }
   EXPECT_EQ(fs::file_size(path), size);
}

// Many messages into small rings: after every write the file holds the newest
// messages of each level, in order, intact, and nothing else.
TEST_F(WisplogFile, WrapsKeepingTheNewestIntact) {
   struct Case {
      std::uint32_t ringSize;
      std::vector<std::size_t> lengths; // repeated pattern of text lengths
   };
   const Case cases[] = {
       {128, {10}}, // equal records, 128 is a multiple of their size
       {100, {10}}, // ring size not a multiple of the record size
       {256, {1, 40, 7, 90, 0, 23}},
       {200, {150, 3}}, // one large record evicts several small ones
       {64, {48}},      // exactly one record fits
       {1030, {5, 17, 33, 64, 129, 250}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "ring " << c.ringSize);
      Sizes sizes{};
      sizes[3] = c.ringSize;
      sizes[4] = c.ringSize;
      ASSERT_TRUE(
          Wisplog::initialize("Wrap.wl", sizes.data(), nullptr, 0, 24, 0, true, 0));
      std::uint64_t maxRecord = 0;
      for (std::size_t len : c.lengths) {
         maxRecord = std::max(maxRecord, recordBytes(len));
      }
      const std::string path = Wisplog::filePath();
      std::vector<std::string> written3, written4;
      for (int i = 0; i < 300; ++i) {
         const std::size_t len =
             c.lengths[static_cast<std::size_t>(i) % c.lengths.size()];
         std::string text = fmt::format("#{}:", i);
         text.resize(std::max(len, text.size()), static_cast<char>('a' + i % 26));
         text.resize(len);
         const int level = (i % 3 == 0) ? 4 : 3;
         ASSERT_TRUE(Wisplog::messageText(level, text));
         (level == 3 ? written3 : written4).push_back(text);

         std::vector<Wisplog::Record> records;
         ASSERT_NO_THROW(records = Wisplog::readFile(path)) << "after message " << i;
         std::vector<std::string> got3, got4;
         std::uint64_t lastSeq = 0;
         for (const auto& r : records) {
            ASSERT_GT(r.seq, lastSeq);
            lastSeq = r.seq;
            (r.level == 3 ? got3 : got4).push_back(r.text);
         }
         for (auto [got, written] :
              {std::pair{&got3, &written3}, std::pair{&got4, &written4}}) {
            ASSERT_LE(got->size(), written->size());
            ASSERT_EQ(got->empty(), written->empty())
                << "the newest message always survives";
            const std::vector<std::string> newest(
                written->end() - static_cast<std::ptrdiff_t>(got->size()),
                written->end());
            ASSERT_EQ(*got, newest) << "after message " << i;
            // Little room is wasted: records never straddle the end, so at
            // most the space of one record (at the end) and the rest of the
            // last one evicted (after the head) lie unused.
            std::uint64_t used = 0;
            for (const auto& t : *got) {
               used += recordBytes(t.size());
            }
            if (got->size() < written->size()) {
               const auto& next = (*written)[written->size() - got->size() - 1];
               EXPECT_GT(used + recordBytes(next.size()) + maxRecord, c.ringSize);
            }
         }
      }
   }
}

TEST_F(WisplogFile, TextIsCutToTheMessageLimitAndTheRing) {
   Sizes sizes{};
   sizes[0] = 4096;
   sizes[1] = 40; // room for 24 bytes of text
   sizes[2] = 15; // not even an empty record fits: the level is off
   ASSERT_TRUE(Wisplog::initialize("Cut.wl", sizes.data(), nullptr, 0, 24, 0, true, 512));
   const std::string longText(2000, 'x');
   EXPECT_TRUE(Wisplog::messageText(0, longText));
   EXPECT_TRUE(Wisplog::messageText(1, longText));
   EXPECT_FALSE(Wisplog::messageText(2, "short"));
   EXPECT_FALSE(Wisplog::messageText(3, "size 0"));
   EXPECT_FALSE(Wisplog::messageText(-1, "no such level"));
   EXPECT_FALSE(Wisplog::messageText(10, "no such level"));
   EXPECT_FALSE(Wisplog::levelOn(2));
   EXPECT_TRUE(Wisplog::levelOn(1));

   const auto records = Wisplog::readFile(Wisplog::filePath());
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(records[0].text, std::string(512, 'x'));
   EXPECT_EQ(records[1].text, std::string(24, 'x'));
}

TEST_F(WisplogFile, ClosedOrNeverOpenedWritesNothing) {
   EXPECT_FALSE(Wisplog::isOpen());
   EXPECT_FALSE(Wisplog::message(0, "nobody {}", 1));
   EXPECT_EQ(Wisplog::filePath(), "");
   ASSERT_TRUE(Wisplog::initialize("Closed.wl", agentSizes.data()));
   const std::string path = Wisplog::filePath();
   EXPECT_TRUE(Wisplog::messageText(0, "kept"));
   Wisplog::close();
   EXPECT_FALSE(Wisplog::isOpen());
   EXPECT_FALSE(Wisplog::messageText(0, "dropped"));
   EXPECT_EQ(texts(Wisplog::readFile(path)), (std::vector<std::string>{"kept"}));
}

TEST_F(WisplogFile, ReopeningStartsAfresh) {
   ASSERT_TRUE(Wisplog::initialize("Again.wl", agentSizes.data()));
   Wisplog::messageText(0, "old");
   ASSERT_TRUE(Wisplog::initialize("Again.wl", agentSizes.data()));
   Wisplog::messageText(0, "new");
   const auto records = Wisplog::readFile(Wisplog::filePath());
   ASSERT_EQ(records.size(), 1u);
   EXPECT_EQ(records[0].text, "new");
}

TEST_F(WisplogFile, WhereTheFileGoes) {
   ASSERT_TRUE(Wisplog::initialize("ZelkTunnel-%d.wl", agentSizes.data()));
   EXPECT_EQ(fs::path(Wisplog::filePath()),
             dir_ / fmt::format("ZelkTunnel-{}.wl", ::getpid()));
   EXPECT_TRUE(fs::exists(Wisplog::filePath()));

   // Without WISPLOGDIR, or with it empty, the working directory.
   const fs::path cwd = fs::current_path();
   fs::create_directory(dir_ / "work");
   fs::current_path(dir_ / "work");
   for (const char* setting : {"", static_cast<const char*>(nullptr)}) {
      if (setting) {
         env_.set("WISPLOGDIR", setting);
      } else {
         env_.unset("WISPLOGDIR");
      }
      ASSERT_TRUE(Wisplog::initialize("Here.wl", agentSizes.data()));
      EXPECT_EQ(Wisplog::filePath(), "Here.wl");
      EXPECT_TRUE(fs::exists(dir_ / "work" / "Here.wl"));
   }
   fs::current_path(cwd);
}

TEST_F(WisplogFile, FailuresToOpenLeaveNoFileOpen) {
   ::testing::internal::CaptureStderr();
   ASSERT_TRUE(Wisplog::initialize("Open.wl", agentSizes.data()));
   EXPECT_FALSE(Wisplog::initialize("../Escape.wl", agentSizes.data()));
   EXPECT_FALSE(Wisplog::isOpen());
   EXPECT_FALSE(fs::exists(dir_.parent_path() / "Escape.wl"));
   EXPECT_FALSE(Wisplog::initialize("", agentSizes.data()));
   EXPECT_FALSE(
       Wisplog::initialize("NoSizes.wl", static_cast<const std::uint32_t*>(nullptr)));
   EXPECT_FALSE(Wisplog::initialize("FewSizes.wl", std::vector<std::uint32_t>{512, 512}));
   env_.set("WISPLOGDIR", (dir_ / "missing").string());
   EXPECT_FALSE(Wisplog::initialize("Missing.wl", agentSizes.data()));
   EXPECT_FALSE(Wisplog::isOpen());
   const std::string err = ::testing::internal::GetCapturedStderr();
   // Named by its full path, not by the name the agent gave.
   EXPECT_NE(
       err.find(fmt::format("\"{}\": ", (dir_ / "missing" / "Missing.wl").string())),
       std::string::npos)
       << err;
   // A symbolic link planted in the trace directory is not written through.
   env_.set("WISPLOGDIR", dir_.string());
   fs::create_symlink(dir_ / "target", dir_ / "Link.wl");
   ::testing::internal::CaptureStderr();
   EXPECT_FALSE(Wisplog::initialize("Link.wl", agentSizes.data()));
   ::testing::internal::GetCapturedStderr();
   EXPECT_FALSE(fs::exists(dir_ / "target"));
}

// The file keeps what is written to it, not every trace line as well: a line
// the agent traces to both channels is there once.
TEST_F(WisplogFile, HoldsOnlyWhatIsWrittenToIt) {
   ASSERT_TRUE(Wisplog::initialize("Trace.wl", agentSizes.data()));
   Orv::TraceHandle& h = Orv::TraceHandle::named("ZelkTunnel");
   Orv::TraceCapture cap;
   h.trace(8, "ZelkTunnelAgent::{}", "doMountsCompletePhase2");
   h.traceBoth(8, 8, "handleCommand socket fd {}, command: {}", 7, "DebugAgentState");
   EXPECT_EQ(cap.lines().size(), 2u);
   const auto records = Wisplog::readFile(Wisplog::filePath());
   ASSERT_EQ(records.size(), 1u);
   EXPECT_EQ(records[0].level, 8);
   EXPECT_EQ(records[0].text, "handleCommand socket fd 7, command: DebugAgentState");
}

TEST_F(WisplogFile, ReaderRejectsWhatIsNotAWholeTraceFile) {
   EXPECT_THROW(Wisplog::readFile((dir_ / "absent.wl").string()), Wisplog::ReadError);
   EXPECT_THROW(Wisplog::readFile(dir_.string()), Wisplog::ReadError);
   std::ofstream(dir_ / "text.wl") << "just some text that is not a trace file";
   EXPECT_THROW(Wisplog::readFile((dir_ / "text.wl").string()), Wisplog::ReadError);

   ASSERT_TRUE(Wisplog::initialize("Good.wl", agentSizes.data()));
   for (int i = 0; i < 100; ++i) {
      Wisplog::message(0, "message {}", i);
   }
   const std::string good = Wisplog::filePath();
   Wisplog::close();
   // "message NN" takes a 32-byte record: 16 of them fill the 512-byte ring.
   ASSERT_EQ(Wisplog::readFile(good).size(), 16u);

   std::vector<char> bytes(fs::file_size(good));
   std::ifstream(good, std::ios::binary)
       .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
   const auto header = headerSizeOf(good, agentSizes);
   auto damaged = [&](std::size_t at, char value, const char* name) {
      std::vector<char> copy = bytes;
      copy.at(at) = value;
      const fs::path p = dir_ / name;
      std::ofstream(p, std::ios::binary)
          .write(copy.data(), static_cast<std::streamsize>(copy.size()));
      return p.string();
   };
   struct Case {
      const char* what;
      std::size_t at;
      char value;
   };
   const Case cases[] = {
       {"file magic", 0, 'X'},
       {"level count", 12, 11},
       {"ring offset beyond the file", 32 + 7, 0x7f},
       {"ring size beyond the file", 32 + 11, 0x7f},
       {"tail outside the ring", 32 + 17, 0x40},
       {"record count too high", 32 + 20, 100},
       {"record magic", static_cast<std::size_t>(header) + 16 * 0 + 0, 0},
       {"record length", static_cast<std::size_t>(header) + 7, 0x40},
   };
   int n = 0;
   for (const Case& c : cases) {
      const std::string p = damaged(c.at, c.value, fmt::format("bad{}.wl", n++).c_str());
      EXPECT_THROW(Wisplog::readFile(p), Wisplog::ReadError) << c.what;
   }
   // A file cut short.
   std::ofstream(dir_ / "short.wl", std::ios::binary)
       .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
   EXPECT_THROW(Wisplog::readFile((dir_ / "short.wl").string()), Wisplog::ReadError);
}

TEST_F(WisplogFile, ReaderRefusesRecordLengthsBeyondTheRing) {
   ASSERT_TRUE(Wisplog::initialize("Length.wl", agentSizes.data()));
   ASSERT_TRUE(Wisplog::messageText(0, "one"));
   const std::string good = Wisplog::filePath();
   Wisplog::close();
   std::vector<char> bytes(fs::file_size(good));
   std::ifstream(good, std::ios::binary)
       .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
   // Level 0's ring comes first, right after the header; its first record's
   // length follows the record magic.
   const auto lengthAt = static_cast<std::size_t>(headerSizeOf(good, agentSizes)) + 4;
   // Rounded up to 8 in 32 bits, lengths from 0xFFFFFFE9 on come out as a
   // record of 0 or 8 bytes.
   for (std::uint32_t length : {0xFFFFFFE9u, 0xFFFFFFF0u, 0xFFFFFFF1u, 0xFFFFFFF8u,
                                0xFFFFFFFFu, 0x80000000u, 497u}) {
      SCOPED_TRACE(testing::Message() << std::hex << length);
      std::vector<char> copy = bytes;
      std::memcpy(copy.data() + lengthAt, &length, sizeof length);
      const fs::path p = dir_ / fmt::format("length-{:x}.wl", length);
      std::ofstream(p, std::ios::binary)
          .write(copy.data(), static_cast<std::streamsize>(copy.size()));
      EXPECT_THROW(Wisplog::readFile(p.string()), Wisplog::ReadError);
   }
}

// The trace file is the agent's own: whatever is found under its name is
// never opened, and what the agent traces reaches no one else's descriptor.
TEST_F(WisplogFile, FileIsCreatedAfreshForItsUserOnly) {
   const mode_t oldMask = ::umask(0);
   ASSERT_TRUE(Wisplog::initialize("Own.wl", agentSizes.data()));
   ::umask(oldMask);
   struct stat st {};
   ASSERT_EQ(::stat(Wisplog::filePath().c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 07777, 0600u);
   EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(WisplogFile, FileFoundUnderTheNameOfOursIsReplaced) {
   // A file of ours that others may write, with a second name elsewhere and a
   // descriptor someone keeps open on it.
   const fs::path planted = dir_ / "Planted.wl";
   const fs::path elsewhere = dir_ / "elsewhere";
   std::ofstream(planted) << "kept";
   fs::permissions(planted, fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_write | fs::perms::others_write |
                                fs::perms::others_read);
   fs::create_hard_link(planted, elsewhere);
   const int held = ::open(planted.c_str(), O_RDONLY | O_CLOEXEC);
   ASSERT_GE(held, 0);

   ASSERT_TRUE(Wisplog::initialize("Planted.wl", agentSizes.data()));
   ASSERT_TRUE(Wisplog::messageText(0, "secret"));
   struct stat st {};
   ASSERT_EQ(::stat(planted.c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 07777, 0600u);
   EXPECT_EQ(st.st_nlink, 1u);
   EXPECT_EQ(texts(Wisplog::readFile(planted.string())),
             (std::vector<std::string>{"secret"}));

   std::string seen(64, '\0');
   const ssize_t got = ::pread(held, seen.data(), seen.size(), 0);
   ::close(held);
   ASSERT_GE(got, 0);
   seen.resize(static_cast<std::size_t>(got));
   EXPECT_EQ(seen, "kept");
   EXPECT_EQ(startOf(elsewhere), "kept");
}

// The file an earlier start left, unchanged, is written over in place and
// reads exactly as a new one would; one that differs from what a start makes
// (its size, its mode) is replaced as any other file of ours.
TEST_F(WisplogFile, TheFileOfAnEarlierStartIsWrittenOverInPlace) {
   auto traceOnce = [](const std::string& name, const Sizes& sizes, bool earlier) {
      ASSERT_TRUE(Wisplog::initialize(name, sizes.data()));
      if (earlier) {
         for (int level = 0; level < Wisplog::levelCount; ++level) {
            Wisplog::messageText(level, "from the earlier start");
         }
      }
      Wisplog::messageText(3, "this start");
      Wisplog::close();
   };
   // Whether the file a descriptor was opened on still has its name.
   auto stillNamed = [](int fd) {
      struct stat st {};
      EXPECT_EQ(::fstat(fd, &st), 0);
      return st.st_nlink == 1;
   };
   auto bytesOf = [](const fs::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
   };
   traceOnce("Again.wl", agentSizes, true);
   const int earlier = ::open((dir_ / "Again.wl").c_str(), O_RDONLY | O_CLOEXEC);
   ASSERT_GE(earlier, 0);
   traceOnce("Again.wl", agentSizes, false);
   traceOnce("Fresh.wl", agentSizes, false);
   EXPECT_TRUE(stillNamed(earlier));
   ::close(earlier);
   EXPECT_EQ(bytesOf(dir_ / "Again.wl"), bytesOf(dir_ / "Fresh.wl"));
   EXPECT_EQ(texts(Wisplog::readFile((dir_ / "Again.wl").string())),
             (std::vector<std::string>{"this start"}));

   // Other sizes: the file is made anew, at the new size.
   Sizes bigger = agentSizes;
   bigger[3] *= 2;
   traceOnce("Again.wl", bigger, false);
   EXPECT_EQ(headerSizeOf((dir_ / "Again.wl").string(), bigger),
             headerSizeOf((dir_ / "Fresh.wl").string(), agentSizes));
   // Opened up to the group: made anew, for this user alone again.
   traceOnce("Again.wl", agentSizes, true);
   fs::permissions(dir_ / "Again.wl", fs::perms::group_read, fs::perm_options::add);
   traceOnce("Again.wl", agentSizes, false);
   EXPECT_EQ(fs::status(dir_ / "Again.wl").permissions(),
             fs::perms::owner_read | fs::perms::owner_write);
   EXPECT_EQ(bytesOf(dir_ / "Again.wl"), bytesOf(dir_ / "Fresh.wl"));
}

TEST_F(WisplogFile, WhatIsNoFileOfOursIsLeftAloneAndRefused) {
   const fs::path target = dir_ / "target";
   std::ofstream(target) << "kept";
   struct Case {
      const char* what;
      std::function<void(const fs::path&)> plant;
   };
   const Case cases[] = {
       {"link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); }},
       {"link to nothing",
        [&](const fs::path& p) { fs::create_symlink(dir_ / "nothing", p); }},
       {"directory", [](const fs::path& p) { fs::create_directory(p); }},
       {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
   };
   int n = 0;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::string name = fmt::format("Planted{}.wl", n++);
      c.plant(dir_ / name);
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(Wisplog::initialize(name, agentSizes.data()));
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
      EXPECT_FALSE(Wisplog::isOpen());
      EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / name)));
   }
   EXPECT_EQ(startOf(target), "kept");
   EXPECT_FALSE(fs::exists(dir_ / "nothing"));
}

TEST_F(WisplogFile, FileOfAnotherUserIsRefused) {
   const fs::path planted = dir_ / "Theirs.wl";
   std::ofstream(planted) << "theirs";
   const uid_t other = ::geteuid() + 1;
   if (::chown(planted.c_str(), other, static_cast<gid_t>(-1)) != 0) {
      GTEST_SKIP() << "cannot hand a file to another user here";
   }
   ::testing::internal::CaptureStderr();
   EXPECT_FALSE(Wisplog::initialize("Theirs.wl", agentSizes.data()));
   const std::string err = ::testing::internal::GetCapturedStderr();
   EXPECT_NE(err.find("another user"), std::string::npos) << err;
   EXPECT_FALSE(Wisplog::isOpen());
   struct stat st {};
   ASSERT_EQ(::stat(planted.c_str(), &st), 0);
   EXPECT_EQ(st.st_uid, other);
   EXPECT_EQ(startOf(planted), "theirs");
}

} // namespace
