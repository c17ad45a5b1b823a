#include "Wisplog/Wisplog.h"

#include "Orv/Fd.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

namespace Wisplog {

namespace {

// On-disk layout, native byte order (the file is read on the machine that
// wrote it). All fields are accessed through memcpy: regions start wherever
// the sizes before them put them.
constexpr char fileMagic[8] = {'W', 'I', 'S', 'P', 'L', 'O', 'G', '1'};
constexpr std::uint32_t fileVersion = 1;
constexpr std::uint32_t recordMagic = 0x43455257; // "WREC"

constexpr std::size_t hdrMagic = 0;
constexpr std::size_t hdrVersion = 8;
constexpr std::size_t hdrLevels = 12;
constexpr std::size_t hdrNextSeq = 16;
constexpr std::size_t hdrMaxMessage = 24;
constexpr std::size_t hdrSize = 28;
constexpr std::size_t hdrLevelDescs = 32;

// One level's descriptor: where its ring is and which records survive in it.
// The survivors are `count` records starting at `tail`; when `tail >= head`
// the ring has wrapped and they run on from `tail` up to `wrapAt`, then from
// the start of the ring up to `head`.
constexpr std::size_t descOffset = 0;  // u64, from the start of the file
constexpr std::size_t descSize = 8;    // u32, bytes of the ring
constexpr std::size_t descHead = 12;   // u32, where the next record goes
constexpr std::size_t descTail = 16;   // u32, the oldest surviving record
constexpr std::size_t descCount = 20;  // u32
constexpr std::size_t descWrapAt = 24; // u32, end of the data before the wrap
constexpr std::size_t descBytes = 32;

constexpr std::size_t headerBytes = hdrLevelDescs + levelCount * descBytes;

// Record: u32 magic, u32 text length, u64 sequence number, the text, padding
// to a multiple of 8.
constexpr std::size_t recordHeaderBytes = 16;

constexpr std::uint32_t align8(std::uint64_t n) {
   return static_cast<std::uint32_t>((n + 7) & ~std::uint64_t{7});
}

template <typename T>
void put(unsigned char* base, std::size_t at, T v) {
   std::memcpy(base + at, &v, sizeof v);
}

template <typename T>
T get(const unsigned char* base, std::size_t at) {
   T v;
   std::memcpy(&v, base + at, sizeof v);
   return v;
}

struct Ring {
   std::uint64_t offset = 0;
   std::uint32_t size = 0;
   // Largest text a record of this ring can carry; the ring is off when
   // not even an empty record fits.
   std::uint32_t textCap = 0;
   bool on = false;
   std::uint32_t head = 0;
   std::uint32_t wrapAt = 0;
   struct Live {
      std::uint32_t at;
      std::uint32_t bytes;
   };
   std::deque<Live> live;
};

class DefaultFile {
public:
   bool open(std::string_view fileName, std::span<const std::uint32_t> sizes,
             std::uint32_t maxMessage);
   void close() noexcept;
   bool write(int level, std::string_view text);
   std::string path() {
      std::lock_guard lock(mutex_);
      return path_;
   }
   bool isOpen() const noexcept { return open_.load(std::memory_order_acquire); }
   bool levelOn(int level) const noexcept {
      return level >= 0 && level < levelCount &&
             (levelsOn_.load(std::memory_order_acquire) & (1u << level)) != 0;
   }

private:
   void closeLocked() noexcept;
   void descIs(int level);
   unsigned char* desc(int level) const {
      return map_ + hdrLevelDescs + static_cast<std::size_t>(level) * descBytes;
   }

   std::mutex mutex_;
   std::atomic<bool> open_{false};
   std::atomic<std::uint16_t> levelsOn_{0};
   Orv::Fd fd_;
   unsigned char* map_ = nullptr;
   std::size_t mapBytes_ = 0;
   std::string path_;
   std::uint64_t nextSeq_ = 1;
   std::array<Ring, levelCount> rings_{};
};

// Leaked on purpose: traces from other libraries' statics may still arrive
// while this library's statics are destroyed at exit.
DefaultFile& defaultFile() {
   static DefaultFile* f = new DefaultFile;
   return *f;
}

// Exclusive and not through a link: the file is always a new one of ours,
// which no one else can open.
int createNew(const std::string& path) {
   return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The file an earlier start of ours left, when it is exactly what createNew
// and the sizing below make: a regular file of this user that only this
// user may open, with no second name, of the size this start needs. No one
// else can hold such a file open, so it is written over in place; replacing
// it would free its blocks and reserve new ones, the dearest step of a start
// on a disk-backed trace directory. Anything else gives -1.
int reopenOwn(const std::string& path, std::uint64_t total) {
   struct stat before {};
   if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) {
      return -1;
   }
   Orv::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
   struct stat st {};
   if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      return -1;
   }
   // The same file that was inspected, not one planted in between.
   const bool ours = st.st_dev == before.st_dev && st.st_ino == before.st_ino &&
                     S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & 07777) == 0600 && st.st_nlink == 1 &&
                     static_cast<std::uint64_t>(st.st_size) == total;
   return ours ? fd.release() : -1;
}

std::string expandedName(std::string_view fileName) {
   std::string out;
   const std::string pid = std::to_string(::getpid());
   for (std::size_t i = 0; i < fileName.size(); ++i) {
      if (fileName[i] == '%' && i + 1 < fileName.size() && fileName[i + 1] == 'd') {
         out += pid;
         ++i;
      } else {
         out += fileName[i];
      }
   }
   return out;
}

std::string pathOf(const std::string& name) {
   const std::string dir = directory();
   return dir == "." ? name : fmt::format("{}/{}", dir, name);
}

// Whoever reads a failure must find the file without knowing the process's
// working directory or WISPLOGDIR.
void openFailed(std::string_view fileName, std::string_view why) {
   std::error_code ec;
   const std::string path = pathOf(expandedName(fileName));
   const std::filesystem::path full = std::filesystem::absolute(path, ec);
   fmt::print(stderr, "Wisplog: cannot open trace file \"{}\": {}\n",
              ec ? path : full.lexically_normal().string(), why);
}

bool DefaultFile::open(std::string_view fileName, std::span<const std::uint32_t> sizes,
                       std::uint32_t maxMessage) {
   std::lock_guard lock(mutex_);
   closeLocked();
   auto fail = [&](std::string_view why) {
      openFailed(fileName, why);
      closeLocked();
      return false;
   };
   if (sizes.size() != static_cast<std::size_t>(levelCount)) {
      return fail(
          fmt::format("{} level sizes given, {} expected", sizes.size(), levelCount));
   }
   const std::string name = expandedName(fileName);
   // The name is a file name, never a path: it must not leave the trace
   // directory.
   if (name.empty() || name == "." || name == ".." ||
       name.find('/') != std::string::npos) {
      return fail("not a plain file name");
   }
   const std::string path = pathOf(name);

   std::uint64_t total = headerBytes;
   for (std::uint32_t s : sizes) {
      total += s;
   }
   int fd = createNew(path);
   const bool found = fd < 0 && errno == EEXIST;
   const bool reused = found && (fd = reopenOwn(path, total)) >= 0;
   if (found && !reused) {
      // Any other file found under the name is never opened: a file of ours
      // is unlinked, so that whoever holds it open, or a second name of it,
      // keeps the old bytes and sees none of the new. Anything else is left
      // for a person to look at.
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
         return fail(fmt::format("cannot inspect it: {}", std::strerror(errno)));
      }
      if (!S_ISREG(st.st_mode)) {
         return fail("what is there is not a regular file");
      }
      if (st.st_uid != ::geteuid()) {
         return fail(
             fmt::format("the file there belongs to another user (uid {})", st.st_uid));
      }
      if (::unlink(path.c_str()) != 0) {
         return fail(fmt::format("cannot remove the old file: {}", std::strerror(errno)));
      }
      // Someone who plants a new file between the unlink and this is refused
      // here.
      fd = createNew(path);
   }
   if (fd < 0) {
      return fail(std::strerror(errno));
   }
   fd_.reset(fd);
   // The file is ours from here on: a failure removes it again rather than
   // leave a file of the full size with no blocks behind.
   auto failMade = [&](std::string_view why) {
      ::unlink(path.c_str());
      return fail(why);
   };
   // Reserve the blocks now: a full disk shows here, not as a bus error on
   // a later write through the mapping. A file written over has its size
   // already; setting it again would only touch the inode.
   if (!reused && ::ftruncate(fd, static_cast<off_t>(total)) != 0) {
      return failMade(std::strerror(errno));
   }
   if (int err = ::posix_fallocate(fd, 0, static_cast<off_t>(total)); err != 0) {
      return failMade(std::strerror(err));
   }
   void* m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
   if (m == MAP_FAILED) {
      return failMade(std::strerror(errno));
   }
   path_ = path;
   map_ = static_cast<unsigned char*>(m);
   mapBytes_ = total;
   // A file written over starts as empty as a new one: no record of the
   // earlier start may be read as this one's.
   std::memset(map_, 0, reused ? total : headerBytes);

   std::memcpy(map_ + hdrMagic, fileMagic, sizeof fileMagic);
   put<std::uint32_t>(map_, hdrVersion, fileVersion);
   put<std::uint32_t>(map_, hdrLevels, levelCount);
   put<std::uint64_t>(map_, hdrNextSeq, 1);
   put<std::uint32_t>(map_, hdrMaxMessage, maxMessage);
   put<std::uint32_t>(map_, hdrSize, static_cast<std::uint32_t>(headerBytes));

   nextSeq_ = 1;
   std::uint64_t at = headerBytes;
   std::uint16_t on = 0;
   for (int l = 0; l < levelCount; ++l) {
      const auto li = static_cast<std::size_t>(l);
      Ring& r = rings_[li];
      r = Ring{};
      r.offset = at;
      r.size = sizes[li];
      at += r.size;
      const std::uint32_t usable = r.size & ~std::uint32_t{7};
      if (usable >= recordHeaderBytes) {
         r.on = true;
         r.textCap = usable - static_cast<std::uint32_t>(recordHeaderBytes);
         if (maxMessage != 0) {
            r.textCap = std::min(r.textCap, maxMessage);
         }
         on |= static_cast<std::uint16_t>(1u << l);
      }
      put<std::uint64_t>(desc(l), descOffset, r.offset);
      put<std::uint32_t>(desc(l), descSize, r.size);
   }
   levelsOn_.store(on, std::memory_order_release);
   open_.store(true, std::memory_order_release);
   return true;
}

void DefaultFile::close() noexcept {
   std::lock_guard lock(mutex_);
   closeLocked();
}

void DefaultFile::closeLocked() noexcept {
   levelsOn_.store(0, std::memory_order_release);
   open_.store(false, std::memory_order_release);
   if (map_) {
      ::munmap(map_, mapBytes_);
   }
   fd_.reset();
   map_ = nullptr;
   mapBytes_ = 0;
   path_.clear();
   for (Ring& r : rings_) {
      r = Ring{};
   }
}

void DefaultFile::descIs(int level) {
   const Ring& r = rings_[static_cast<std::size_t>(level)];
   unsigned char* d = desc(level);
   put<std::uint32_t>(d, descHead, r.head);
   put<std::uint32_t>(d, descTail, r.live.empty() ? r.head : r.live.front().at);
   put<std::uint32_t>(d, descCount, static_cast<std::uint32_t>(r.live.size()));
   put<std::uint32_t>(d, descWrapAt, r.wrapAt);
}

bool DefaultFile::write(int level, std::string_view text) {
   std::lock_guard lock(mutex_);
   if (!map_ || level < 0 || level >= levelCount ||
       !rings_[static_cast<std::size_t>(level)].on) {
      return false;
   }
   Ring& r = rings_[static_cast<std::size_t>(level)];
   const auto len =
       static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), r.textCap));
   const std::uint32_t bytes = align8(recordHeaderBytes + len);

   if (std::uint64_t{r.head} + bytes > r.size) {
      // Whatever lies beyond the head is older than anything before it and
      // is lost with the wrap.
      while (!r.live.empty() && r.live.front().at >= r.head) {
         r.live.pop_front();
      }
      r.wrapAt = r.head;
      r.head = 0;
   }
   while (!r.live.empty() && r.live.front().at >= r.head &&
          r.live.front().at < r.head + bytes) {
      r.live.pop_front();
   }
   // Forget the records about to be overwritten before touching their bytes.
   descIs(level);

   const std::uint64_t seq = nextSeq_++;
   unsigned char* rec = map_ + r.offset + r.head;
   put<std::uint32_t>(rec, 0, recordMagic);
   put<std::uint32_t>(rec, 4, len);
   put<std::uint64_t>(rec, 8, seq);
   std::memcpy(rec + recordHeaderBytes, text.data(), len);
   std::memset(rec + recordHeaderBytes + len, 0, bytes - recordHeaderBytes - len);

   r.live.push_back({r.head, bytes});
   r.head += bytes;
   descIs(level);
   put<std::uint64_t>(map_, hdrNextSeq, nextSeq_);
   return true;
}

[[noreturn]] void bad(const std::string& path, std::string_view why) {
   throw ReadError(fmt::format("{}: not a readable trace file: {}", path, why));
}

// A trace file read through one small window: a large file costs no more
// memory than the records it holds, and a file that shrinks while it is read
// is an error rather than a bus error on a mapping.
class FileSource {
public:
   explicit FileSource(const std::string& path)
       : path_(path) {
      // Not blocking: a FIFO planted under the name must not hold the reader.
      fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (fd_.get() < 0) {
         throw ReadError(fmt::format("{}: cannot open: {}", path, std::strerror(errno)));
      }
      struct stat st {};
      if (::fstat(fd_.get(), &st) != 0) {
         throw ReadError(
             fmt::format("{}: cannot inspect: {}", path, std::strerror(errno)));
      }
      if (!S_ISREG(st.st_mode)) {
         throw ReadError(fmt::format("{}: not a regular file", path));
      }
      size_ = static_cast<std::uint64_t>(st.st_size);
   }

   std::uint64_t size() const noexcept { return size_; }

   // `n` bytes from `at`, which the caller has checked lie within size().
   void read(std::uint64_t at, void* to, std::size_t n) {
      if (at >= windowAt_ && at - windowAt_ <= windowLen_ &&
          n <= windowLen_ - (at - windowAt_)) {
         std::memcpy(to, window_.data() + (at - windowAt_), n);
         return;
      }
      if (n >= windowBytes) {
         readAll(at, static_cast<unsigned char*>(to), n);
         return;
      }
      window_.resize(windowBytes);
      windowAt_ = at;
      windowLen_ =
          static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes, size_ - at));
      windowLen_ = readAll(at, window_.data(), windowLen_);
      if (n > windowLen_) {
         ended();
      }
      std::memcpy(to, window_.data(), n);
   }

private:
   static constexpr std::size_t windowBytes = 64 * 1024;

   [[noreturn]] void ended() const {
      bad(path_, "the file ends early (did it change while it was read?)");
   }

   std::size_t readAll(std::uint64_t at, unsigned char* to, std::size_t n) {
      std::size_t done = 0;
      while (done < n) {
         const ssize_t got =
             ::pread(fd_.get(), to + done, n - done, static_cast<off_t>(at + done));
         if (got < 0 && errno == EINTR) {
            continue;
         }
         if (got < 0) {
            throw ReadError(
                fmt::format("{}: cannot read: {}", path_, std::strerror(errno)));
         }
         if (got == 0) {
            ended();
         }
         done += static_cast<std::size_t>(got);
      }
      return done;
   }

   const std::string& path_;
   Orv::Fd fd_;
   std::uint64_t size_ = 0;
   std::vector<unsigned char> window_;
   std::uint64_t windowAt_ = 0;
   std::size_t windowLen_ = 0;
};

} // namespace

bool initialize(std::string_view fileName, const std::uint32_t* levelSizes,
                const void* reservedContext, int reservedFlags, int reservedWidth,
                int multiThreading, bool truncateExisting, std::uint32_t maxMessageSize) {
   if (!levelSizes) {
      openFailed(fileName, "no level sizes");
      defaultFile().close();
      return false;
   }
   return initialize(fileName, std::span<const std::uint32_t>(levelSizes, levelCount),
                     reservedContext, reservedFlags, reservedWidth, multiThreading,
                     truncateExisting, maxMessageSize);
}

bool initialize(std::string_view fileName, std::span<const std::uint32_t> levelSizes,
                const void*, int, int, int, bool, std::uint32_t maxMessageSize) {
   return defaultFile().open(fileName, levelSizes, maxMessageSize);
}

std::string directory() {
   const char* dir = std::getenv("WISPLOGDIR");
   return (dir && *dir) ? std::string(dir) : std::string(".");
}

bool isOpen() noexcept {
   return defaultFile().isOpen();
}
std::string filePath() {
   return defaultFile().path();
}
void close() noexcept {
   defaultFile().close();
}
bool levelOn(int level) noexcept {
   return defaultFile().levelOn(level);
}
bool messageText(int level, std::string_view text) {
   return defaultFile().write(level, text);
}

std::vector<Record> readFile(const std::string& path) {
   FileSource src(path);
   std::array<unsigned char, headerBytes> header{};
   if (src.size() < headerBytes) {
      bad(path, "no trace file header");
   }
   src.read(0, header.data(), header.size());
   const unsigned char* f = header.data();
   if (std::memcmp(f + hdrMagic, fileMagic, sizeof fileMagic)) {
      bad(path, "no trace file header");
   }
   if (get<std::uint32_t>(f, hdrVersion) != fileVersion ||
       get<std::uint32_t>(f, hdrLevels) != static_cast<std::uint32_t>(levelCount) ||
       get<std::uint32_t>(f, hdrSize) != headerBytes) {
      bad(path, "unknown version or layout");
   }

   // Every position and length below is taken in 64 bits and checked against
   // what is left of its ring before it is used: the file may be anything.
   std::vector<Record> out;
   for (int l = 0; l < levelCount; ++l) {
      const unsigned char* d =
          f + hdrLevelDescs + static_cast<std::size_t>(l) * descBytes;
      const auto offset = get<std::uint64_t>(d, descOffset);
      const std::uint64_t size = get<std::uint32_t>(d, descSize);
      const std::uint64_t head = get<std::uint32_t>(d, descHead);
      const std::uint64_t tail = get<std::uint32_t>(d, descTail);
      const std::uint64_t count = get<std::uint32_t>(d, descCount);
      const std::uint64_t wrapAt = get<std::uint32_t>(d, descWrapAt);
      auto badLevel = [&](std::string_view why) {
         bad(path, fmt::format("level {}: {}", l, why));
      };
      if (offset < headerBytes || offset > src.size() || size > src.size() - offset) {
         badLevel("ring outside the file");
      }
      if (count == 0) {
         continue;
      }
      if (head > size || tail >= size || wrapAt > size) {
         badLevel("ring positions outside the ring");
      }
      if (count > size / recordHeaderBytes) {
         badLevel("more records than the ring can hold");
      }
      const bool wrapped = tail >= head;
      bool jumped = false;
      std::uint64_t pos = tail;
      for (std::uint64_t i = 0; i < count; ++i) {
         if (wrapped && !jumped && pos == wrapAt) {
            pos = 0;
            jumped = true;
         }
         if (recordHeaderBytes > size - pos) {
            badLevel(fmt::format("no record at {}", pos));
         }
         std::array<unsigned char, recordHeaderBytes> rec{};
         src.read(offset + pos, rec.data(), rec.size());
         if (get<std::uint32_t>(rec.data(), 0) != recordMagic) {
            badLevel(fmt::format("no record at {}", pos));
         }
         const std::uint64_t len = get<std::uint32_t>(rec.data(), 4);
         const std::uint64_t bytes = (recordHeaderBytes + len + 7) & ~std::uint64_t{7};
         if (bytes > size - pos) {
            badLevel(fmt::format("record at {} runs past the ring", pos));
         }
         Record r{l, get<std::uint64_t>(rec.data(), 8), std::string(len, '\0')};
         src.read(offset + pos + recordHeaderBytes, r.text.data(), r.text.size());
         out.push_back(std::move(r));
         pos += bytes;
         if (wrapped && !jumped && pos > wrapAt) {
            badLevel("records run past the wrap");
         }
      }
      if (wrapped && !jumped && pos == wrapAt) {
         pos = 0;
      }
      if (pos != head) {
         badLevel("records do not end at the head");
      }
   }
   std::stable_sort(out.begin(), out.end(),
                    [](const Record& a, const Record& b) { return a.seq < b.seq; });
   return out;
}

} // namespace Wisplog
