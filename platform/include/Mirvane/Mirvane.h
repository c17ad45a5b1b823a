#pragma once
// The shared-memory chunk manager. A chunk is a file in the chunk directory
// (ZELK_CHUNK_DIR, /dev/shm when unset) mapped MAP_SHARED, so a restarted
// agent process maps the very bytes its predecessor wrote.
#include "Orv/PtrInterface.h"

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace Cordb {
class EntityManager;
class MountGroup;
} // namespace Cordb

namespace Mirvane {

enum class PlatformType : std::uint8_t { unknown = 0, hardware = 1, simulation = 2 };
std::string_view platformTypeName(PlatformType t) noexcept;

enum class ChunkMode : std::uint8_t { fixedSize = 0 };

enum class DmamemMode : std::uint8_t { none = 0, dmaCapable = 1 };

// How the chunk's file came to be when the chunk was mapped.
enum class ChunkOrigin : std::uint8_t { created, reopened, recreated };
std::string_view chunkOriginName(ChunkOrigin o) noexcept;

// A chunk could not be set up: bad name, unusable directory or file, or the
// system refused the file or the mapping.
class ChunkError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// What a chunk or a lock file stands for is held by another running process.
class ChunkInUse : public ChunkError {
public:
   ChunkInUse(const std::string& what, pid_t holder)
       : ChunkError(what)
       , holder_(holder) {}
   // The holder's process id; 0 when neither the kernel nor the lock file
   // names a running process.
   pid_t holder() const noexcept { return holder_; }

private:
   pid_t holder_;
};

// An exclusive claim on "<directory>/<name>.lock", held until the last claim
// of that file in this process goes. The file holds the holder's process id. The kernel
// drops it when the process ends, however it ends, so a killed holder never blocks the
// next start, and the file itself is left in place. Claims of one file within a process
// share it: the process is the unit that owns what the file stands for.
class ChunkLock {
public:
   ChunkLock() = default;
   // Raises ChunkInUse, naming the holder, when another process holds the
   // file, and ChunkError when the name or the file is unusable.
   static ChunkLock claim(const std::string& directory, std::string_view name);

   bool held() const noexcept { return held_ != nullptr; }
   const std::string& path() const noexcept;

private:
   struct Held;
   std::shared_ptr<Held> held_;
};

class MirvaneChunk;

// Test control of one chunk, handed out by MirvaneChunk::test() while testing
// is enabled on that chunk.
class MirvaneChunkTest : public Orv::PtrInterface {
public:
   // The chunk's local memory reports not ready until the force is cleared.
   void forceLocalMemoryNotReady();
   void clearForceLocalMemoryNotReady();
   bool localMemoryNotReadyForced() const noexcept;

private:
   friend class MirvaneChunk;
   explicit MirvaneChunkTest(MirvaneChunk* chunk)
       : chunk_(chunk) {}
   MirvaneChunk* chunk_;
};

// A chunk's file holds a header of the manager's own, then the chunk's bytes:
// the agent sees exactly the size it asked for, and a file is trusted with
// its bytes only when its header says it was made by this layout, for this
// chunk and at this size.
class MirvaneChunk : public Orv::PtrInterface {
public:
   // Notified whenever the ready flag changes.
   static constexpr Orv::AttrId readyAttrId = 138;
   // The header before the chunk's bytes; a whole page keeps the bytes
   // aligned as a mapping of their own would be.
   static constexpr std::uint64_t headerBytes = 4096;
   static constexpr std::uint32_t layoutVersion = 1;

   ~MirvaneChunk() override;

   const Velto::String& name() const noexcept { return name_; }
   std::byte* base() const noexcept { return base_; }
   std::uint64_t size() const noexcept { return size_; }
   const std::string& path() const noexcept { return path_; }
   ChunkMode chunkMode() const noexcept { return chunkMode_; }
   DmamemMode dmamemMode() const noexcept { return dmamemMode_; }
   ChunkOrigin origin() const noexcept { return origin_; }
   // Why a file found at the path was not kept, such as "has size 4096";
   // empty unless the chunk was recreated.
   const std::string& recreatedBecause() const noexcept { return recreatedBecause_; }

   bool ready() const noexcept { return ready_ != 0; }

   bool testingEnabled() const noexcept { return testingEnabled_; }
   // Turning testing off also lifts a forced not-ready state.
   void testingEnabledIs(bool enabled);
   // Null unless testing is enabled.
   Velto::Ptr<MirvaneChunkTest> test();

private:
   friend class MirvaneManagerBase;
   friend class MirvaneChunkTest;
   MirvaneChunk(Velto::String name, std::string path, std::uint64_t size,
                ChunkMode chunkMode, DmamemMode dmamemMode);
   void readyUpdate();

   Velto::String name_;
   std::string path_;
   std::uint64_t size_;
   ChunkMode chunkMode_;
   DmamemMode dmamemMode_;
   ChunkOrigin origin_ = ChunkOrigin::created;
   std::string recreatedBecause_;
   std::byte* map_ = nullptr;
   std::byte* base_ = nullptr;
   std::uint8_t ready_ = 0;
   bool testingEnabled_ = false;
   bool localMemoryNotReadyForced_ = false;
   Velto::Ptr<MirvaneChunkTest> test_;
};

class MirvaneManagerBase : public Orv::PtrInterface {
public:
   MirvaneManagerBase(Velto::String name, std::uint16_t cellId);
   ~MirvaneManagerBase() override;

   const Velto::String& name() const noexcept { return name_; }
   std::uint16_t cellId() const noexcept { return cellId_; }
   PlatformType platformType() const noexcept { return platformType_; }
   void platformTypeIs(PlatformType t) noexcept { platformType_ = t; }

   // Maps the chunk's file, creating it at `size` bytes when it is missing and
   // keeping its bytes when it exists with that size. Asked again for a chunk
   // it holds with the same size and modes, it returns that same chunk.
   // Before any file of its own is touched, the manager claims its lock file
   // (lockName()) in the chunk directory and keeps it while it lives, so no
   // two processes map the same chunk: ChunkInUse names the other one.
   Velto::Ptr<MirvaneChunk> createChunk(const Velto::String& name, std::uint64_t size,
                                        ChunkMode chunkMode, DmamemMode dmamemMode);
   Velto::Ptr<MirvaneChunk> chunk(const Velto::String& name) const;

   // The file a chunk of this manager lives in, in the current chunk directory.
   std::string chunkPath(const Velto::String& chunkName) const;
   static std::string chunkDirectory();
   // "mirvane-<manager>-<cell>": the lock file of every chunk of this manager.
   std::string lockName() const;

   // The managers alive in this process, oldest first: how whoever hosts an
   // agent finds its chunks without reaching into the agent.
   static std::vector<const MirvaneManagerBase*> managers();
   std::vector<Velto::Ptr<MirvaneChunk>> chunks() const;

private:
   Velto::String name_;
   std::uint16_t cellId_;
   PlatformType platformType_ = PlatformType::hardware;
   std::map<Velto::String, Velto::Ptr<MirvaneChunk>> chunks_;
   // By chunk directory: the directory is a setting read at each request.
   std::map<std::string, ChunkLock> locks_;
};

class MirvaneManager : public MirvaneManagerBase {
public:
   MirvaneManager(Velto::String name, std::uint16_t cellId)
       : MirvaneManagerBase(std::move(name), cellId) {}

   void initialize(Cordb::EntityManager* em) noexcept {
      em_ = em;
      initialized_ = true;
   }
   bool initialized() const noexcept { return initialized_; }
   Cordb::EntityManager* entityManager() const noexcept { return em_; }

   // The manager keeps its chunks in files of its own and needs no
   // state-database mounts.
   void mountObjects(Cordb::MountGroup*) noexcept {}

private:
   Cordb::EntityManager* em_ = nullptr;
   bool initialized_ = false;
};

// A chunk whose size is computed once, before the chunk is created, by the
// subclass's calculate().
class FixedSizeChunk : public Orv::PtrInterface {
public:
   // Records the platform type, then obtains the size from calculate().
   void initialize(PlatformType platformType);

   PlatformType platformType() const noexcept { return platformType_; }
   std::uint64_t size() const noexcept { return size_; }

   virtual std::uint64_t calculate() const { return 0; }

private:
   PlatformType platformType_ = PlatformType::unknown;
   std::uint64_t size_ = 0;
};

} // namespace Mirvane

// As a string, its usual context's overload compiled once (see Velto::String).
template <>
struct fmt::formatter<Mirvane::PlatformType> : fmt::formatter<std::string_view> {
   fmt::format_context::iterator format(Mirvane::PlatformType t,
                                        fmt::format_context& ctx) const;
   template <typename Ctx>
   auto format(Mirvane::PlatformType t, Ctx& ctx) const {
      return fmt::formatter<std::string_view>::format(Mirvane::platformTypeName(t), ctx);
   }
};
