#include "Mirvane/Mirvane.h"

#include <fmt/format.h>

#include <algorithm>

#include "Orv/Fd.h"
#include "Orv/Trace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mirvane {

namespace {

Orv::TraceHandle& trace() {
   return Orv::TraceHandle::named("Mirvane");
}

// Names become part of a file name in a directory other processes share, so
// only a plain set of characters is accepted.
bool nameUsable(std::string_view n) {
   if (n.empty() || n == "." || n == "..") {
      return false;
   }
   for (char c : n) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
      if (!ok) {
         return false;
      }
   }
   return true;
}

[[noreturn]] void fail(const Velto::String& chunk, std::string_view what,
                       const std::string& path, int err) {
   throw ChunkError(
       fmt::format("chunk '{}': {} {}: {}", chunk, what, path, std::strerror(err)));
}

int openNew(const std::string& path) {
   return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Sizes a newly made file and reserves its blocks, so that a full file system
// is reported now rather than as a bus error on first touch.
void sizeNewFile(const Velto::String& chunk, const std::string& path, int fd,
                 std::uint64_t size) {
   if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      int err = errno;
      ::unlink(path.c_str());
      fail(chunk, "cannot size", path, err);
   }
   if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
       errno != ENOSYS) {
      int err = errno;
      ::unlink(path.c_str());
      fail(chunk, "cannot reserve space for", path, err);
   }
}

// The chunk file's header, at offset 0. The identity is a hash of the
// file's name, which carries the manager, the cell and the chunk: a file
// copied or renamed onto another chunk is not that chunk.
struct FileHeader {
   char magic[8];
   std::uint32_t layoutVersion;
   std::uint32_t headerBytes;
   std::uint64_t size;
   std::uint64_t identity;
};
static_assert(sizeof(FileHeader) <= MirvaneChunk::headerBytes);

constexpr char fileMagic[8] = {'M', 'I', 'R', 'V', 'C', 'H', 'N', 'K'};

std::uint64_t fileIdentity(const std::string& path) {
   const auto slash = path.find_last_of('/');
   std::string_view name(path);
   if (slash != std::string::npos) {
      name.remove_prefix(slash + 1);
   }
   std::uint64_t h = 14695981039346656037ull;
   for (char c : name) {
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
   }
   return h;
}

// Written once the file has its size, so a start that ended while making the
// file leaves one that the next start does not trust.
void writeHeader(const Velto::String& chunk, const std::string& path, int fd,
                 std::uint64_t size) {
   FileHeader h{};
   std::memcpy(h.magic, fileMagic, sizeof fileMagic);
   h.layoutVersion = MirvaneChunk::layoutVersion;
   h.headerBytes = static_cast<std::uint32_t>(MirvaneChunk::headerBytes);
   h.size = size;
   h.identity = fileIdentity(path);
   if (::pwrite(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) {
      int err = errno;
      ::unlink(path.c_str());
      fail(chunk, "cannot write the header of", path, err);
   }
}

// Empty when the file may be kept with its bytes; otherwise why not, in the
// words of "chunk X at P <why>".
std::string headerMismatch(int fd, const std::string& path, std::uint64_t fileBytes,
                           std::uint64_t size) {
   FileHeader h{};
   if (fileBytes < MirvaneChunk::headerBytes ||
       ::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
       std::memcmp(h.magic, fileMagic, sizeof fileMagic) != 0) {
      return "has no chunk header";
   }
   if (h.layoutVersion != MirvaneChunk::layoutVersion ||
       h.headerBytes != MirvaneChunk::headerBytes) {
      return fmt::format("has header layout version {} of {} bytes, not {} of {}",
                         h.layoutVersion, h.headerBytes, MirvaneChunk::layoutVersion,
                         MirvaneChunk::headerBytes);
   }
   if (h.identity != fileIdentity(path)) {
      return "was made for another chunk";
   }
   if (h.size != size) {
      return fmt::format("has size {}", h.size);
   }
   if (fileBytes != MirvaneChunk::headerBytes + size) {
      return fmt::format("holds {} bytes where its header gives {}",
                         fileBytes - MirvaneChunk::headerBytes, h.size);
   }
   return {};
}

// The process the lock file names, when it is one that runs: the kernel
// gives no holder for a lock on an open file description (-1) nor for one
// of another process namespace (0), and the file then is all there is.
pid_t recordedHolder(int fd) {
   char text[24] = {};
   const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
   if (got <= 0) {
      return 0;
   }
   char* end = nullptr;
   errno = 0;
   const long pid = std::strtol(text, &end, 10);
   if (errno != 0 || end == text || (*end != '\n' && *end != '\0') || pid <= 0 ||
       pid > std::numeric_limits<pid_t>::max()) {
      return 0;
   }
   const auto holder = static_cast<pid_t>(pid);
   return ::kill(holder, 0) == 0 || errno == EPERM ? holder : 0;
}

} // namespace

struct ChunkLock::Held {
   std::string path;
   Orv::Fd fd;
};

ChunkLock ChunkLock::claim(const std::string& directory, std::string_view name) {
   if (!nameUsable(name)) {
      throw ChunkError(fmt::format("lock name '{}' is not usable in a file name", name));
   }
   std::string path = fmt::format("{}/{}.lock", directory, name);
   // The claims alive in this process, by lock file: a second claim shares
   // the first, since a POSIX record lock is the process's and closing any
   // other descriptor of the file would drop it.
   static std::map<std::string, std::weak_ptr<Held>> all;
   ChunkLock lock;
   if (auto it = all.find(path); it != all.end()) {
      lock.held_ = it->second.lock();
      if (lock.held_) {
         return lock;
      }
      all.erase(it);
   }
   Orv::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
   if (fd.get() < 0) {
      throw ChunkError(
          fmt::format("cannot open lock file {}: {}", path, std::strerror(errno)));
   }
   struct stat st {};
   if (::fstat(fd.get(), &st) != 0) {
      throw ChunkError(
          fmt::format("cannot inspect lock file {}: {}", path, std::strerror(errno)));
   }
   // A file others may write could be held, or swapped, by them.
   if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      throw ChunkError(fmt::format(
          "lock file {} is not a regular file of this user closed to other users", path));
   }
   // The holder may end between the refused lock and the question who holds
   // it; then the lock is tried again.
   for (int attempt = 0;; ++attempt) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (::fcntl(fd.get(), F_SETLK, &fl) == 0) {
         break;
      }
      if (errno != EACCES && errno != EAGAIN) {
         throw ChunkError(fmt::format("cannot lock {}: {}", path, std::strerror(errno)));
      }
      struct flock who {};
      who.l_type = F_WRLCK;
      who.l_whence = SEEK_SET;
      const bool asked = ::fcntl(fd.get(), F_GETLK, &who) == 0;
      if (asked && who.l_type == F_UNLCK && attempt < 3) {
         continue;
      }
      pid_t holder = asked && who.l_type != F_UNLCK ? who.l_pid : 0;
      if (holder <= 0) {
         holder = recordedHolder(fd.get());
      }
      throw ChunkInUse(holder ? fmt::format("{} is held by process {}", path, holder)
                              : fmt::format("{} is held by another process", path),
                       holder);
   }
   // Whoever is refused later learns from the file who holds it; a file that
   // cannot be written only leaves the holder unnamed. The new number is
   // written over the old one before the rest is cut off: a reader in
   // between still finds one whole line, and the file never loses its block,
   // which a disk-backed directory would pay for at every start. Only an
   // older, longer number leaves a rest to cut, and cutting nothing still
   // costs a disk-backed directory an inode update.
   const std::string pid = fmt::format("{}\n", ::getpid());
   const auto length = static_cast<off_t>(pid.size());
   if (::pwrite(fd.get(), pid.data(), pid.size(), 0) != length ||
       ((::fstat(fd.get(), &st) != 0 || st.st_size > length) &&
        ::ftruncate(fd.get(), length) != 0)) {
      trace().trace(1, "cannot record the holder in {}: {}", path, std::strerror(errno));
   }
   lock.held_ = std::make_shared<Held>(Held{path, std::move(fd)});
   all[path] = lock.held_;
   return lock;
}

const std::string& ChunkLock::path() const noexcept {
   static const std::string none;
   return held_ ? held_->path : none;
}

std::string_view platformTypeName(PlatformType t) noexcept {
   switch (t) {
   case PlatformType::unknown:
      return "unknown";
   case PlatformType::hardware:
      return "hardware";
   case PlatformType::simulation:
      return "simulation";
   }
   return "invalid";
}

std::string_view chunkOriginName(ChunkOrigin o) noexcept {
   switch (o) {
   case ChunkOrigin::created:
      return "created";
   case ChunkOrigin::reopened:
      return "reopened";
   case ChunkOrigin::recreated:
      return "recreated";
   }
   return "invalid";
}

void MirvaneChunkTest::forceLocalMemoryNotReady() {
   if (chunk_ && !chunk_->localMemoryNotReadyForced_) {
      chunk_->localMemoryNotReadyForced_ = true;
      chunk_->readyUpdate();
   }
}

void MirvaneChunkTest::clearForceLocalMemoryNotReady() {
   if (chunk_ && chunk_->localMemoryNotReadyForced_) {
      chunk_->localMemoryNotReadyForced_ = false;
      chunk_->readyUpdate();
   }
}

bool MirvaneChunkTest::localMemoryNotReadyForced() const noexcept {
   return chunk_ && chunk_->localMemoryNotReadyForced_;
}

MirvaneChunk::MirvaneChunk(Velto::String name, std::string path, std::uint64_t size,
                           ChunkMode chunkMode, DmamemMode dmamemMode)
    : name_(std::move(name))
    , path_(std::move(path))
    , size_(size)
    , chunkMode_(chunkMode)
    , dmamemMode_(dmamemMode) {
   const std::uint64_t fileBytes = headerBytes + size_;
   Orv::Fd fd(openNew(path_));
   if (fd.get() >= 0) {
      sizeNewFile(name_, path_, fd.get(), fileBytes);
      writeHeader(name_, path_, fd.get(), size_);
      origin_ = ChunkOrigin::created;
   } else if (errno == EEXIST) {
      fd.reset(::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
      if (fd.get() < 0) {
         fail(name_, "cannot open", path_, errno);
      }
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) {
         fail(name_, "cannot inspect", path_, errno);
      }
      if (!S_ISREG(st.st_mode)) {
         throw ChunkError(
             fmt::format("chunk '{}': {} is not a regular file", name_, path_));
      }
      // Another user's file, or one others may write, could hand this process
      // bytes it did not write.
      if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
         throw ChunkError(fmt::format(
             "chunk '{}': {} belongs to another user or is open to other users", name_,
             path_));
      }
      std::string why =
          headerMismatch(fd.get(), path_, static_cast<std::uint64_t>(st.st_size), size_);
      if (why.empty()) {
         // Its blocks were reserved when it was made at this size; reserving
         // them again would only cost the restart a walk over the file.
         origin_ = ChunkOrigin::reopened;
      } else {
         trace().trace(0, "chunk {} at {} {}, recreating it with size {}", name_, path_,
                       why, size_);
         fd.reset();
         if (::unlink(path_.c_str()) != 0) {
            fail(name_, "cannot remove", path_, errno);
         }
         fd.reset(openNew(path_));
         if (fd.get() < 0) {
            fail(name_, "cannot create", path_, errno);
         }
         sizeNewFile(name_, path_, fd.get(), fileBytes);
         writeHeader(name_, path_, fd.get(), size_);
         origin_ = ChunkOrigin::recreated;
         recreatedBecause_ = std::move(why);
      }
   } else {
      fail(name_, "cannot create", path_, errno);
   }
   void* p = ::mmap(nullptr, fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
   if (p == MAP_FAILED) {
      fail(name_, "cannot map", path_, errno);
   }
   map_ = static_cast<std::byte*>(p);
   base_ = map_ + headerBytes;
   trace().trace(1, "chunk {} {} at {} size {}", name_, chunkOriginName(origin_), path_,
                 size_);
   readyUpdate();
}

MirvaneChunk::~MirvaneChunk() {
   if (test_) {
      test_->chunk_ = nullptr;
   }
   if (map_) {
      ::munmap(map_, headerBytes + size_);
   }
}

void MirvaneChunk::readyUpdate() {
   std::uint8_t now = (base_ && !localMemoryNotReadyForced_) ? 1 : 0;
   if (now != ready_) {
      ready_ = now;
      notify(readyAttrId);
   }
}

void MirvaneChunk::testingEnabledIs(bool enabled) {
   testingEnabled_ = enabled;
   if (enabled) {
      return;
   }
   if (test_) {
      test_->chunk_ = nullptr;
      test_ = nullptr;
   }
   if (localMemoryNotReadyForced_) {
      localMemoryNotReadyForced_ = false;
      readyUpdate();
   }
}

Velto::Ptr<MirvaneChunkTest> MirvaneChunk::test() {
   if (!testingEnabled_) {
      return nullptr;
   }
   if (!test_) {
      test_ = Velto::Ptr<MirvaneChunkTest>(new MirvaneChunkTest(this));
   }
   return test_;
}

namespace {
std::vector<const MirvaneManagerBase*>& liveManagers() {
   static std::vector<const MirvaneManagerBase*> all;
   return all;
}
} // namespace

MirvaneManagerBase::MirvaneManagerBase(Velto::String name, std::uint16_t cellId)
    : name_(std::move(name))
    , cellId_(cellId) {
   liveManagers().push_back(this);
}

MirvaneManagerBase::~MirvaneManagerBase() {
   auto& all = liveManagers();
   all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

std::vector<const MirvaneManagerBase*> MirvaneManagerBase::managers() {
   return liveManagers();
}

std::vector<Velto::Ptr<MirvaneChunk>> MirvaneManagerBase::chunks() const {
   std::vector<Velto::Ptr<MirvaneChunk>> out;
   for (const auto& [n, c] : chunks_) {
      out.push_back(c);
   }
   return out;
}

std::string MirvaneManagerBase::chunkDirectory() {
   const char* dir = std::getenv("ZELK_CHUNK_DIR");
   return (dir && *dir) ? std::string(dir) : std::string("/dev/shm");
}

std::string MirvaneManagerBase::lockName() const {
   return fmt::format("mirvane-{}-{}", name_, cellId_);
}

std::string MirvaneManagerBase::chunkPath(const Velto::String& chunkName) const {
   return fmt::format("{}/mirvane-{}-{}-{}", chunkDirectory(), name_, cellId_, chunkName);
}

Velto::Ptr<MirvaneChunk> MirvaneManagerBase::createChunk(const Velto::String& name,
                                                         std::uint64_t size,
                                                         ChunkMode chunkMode,
                                                         DmamemMode dmamemMode) {
   if (!nameUsable(name.view())) {
      throw ChunkError(fmt::format("chunk name '{}' is not usable in a file name", name));
   }
   if (!nameUsable(name_.view())) {
      throw ChunkError(
          fmt::format("chunk manager name '{}' is not usable in a file name", name_));
   }
   if (size == 0) {
      throw ChunkError(fmt::format("chunk '{}': size 0", name));
   }
   if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) -
                  MirvaneChunk::headerBytes) {
      throw ChunkError(fmt::format("chunk '{}': size {} is too large", name, size));
   }
   const std::string directory = chunkDirectory();
   if (!locks_[directory].held()) {
      locks_[directory] = ChunkLock::claim(directory, lockName());
   }
   auto it = chunks_.find(name);
   if (it != chunks_.end() && it->second->size() == size &&
       it->second->chunkMode() == chunkMode && it->second->dmamemMode() == dmamemMode) {
      return it->second;
   }
   Velto::Ptr<MirvaneChunk> c(
       new MirvaneChunk(name, chunkPath(name), size, chunkMode, dmamemMode));
   chunks_[name] = c;
   return c;
}

Velto::Ptr<MirvaneChunk> MirvaneManagerBase::chunk(const Velto::String& name) const {
   auto it = chunks_.find(name);
   return it == chunks_.end() ? nullptr : it->second;
}

void FixedSizeChunk::initialize(PlatformType platformType) {
   platformType_ = platformType;
   size_ = calculate();
}

} // namespace Mirvane

fmt::format_context::iterator
fmt::formatter<Mirvane::PlatformType>::format(Mirvane::PlatformType t,
                                              fmt::format_context& ctx) const {
   return fmt::formatter<std::string_view>::format(Mirvane::platformTypeName(t), ctx);
}
