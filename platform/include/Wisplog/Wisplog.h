#pragma once
// Ring-buffer trace files.
//
// `initialize` opens the process's default trace file: one ring per level
// 0..9, each of the fixed byte size given for that level (0 turns the level
// off), behind a small header. The file is always a new one, made
// exclusively, never through a link, readable and writable by its user only,
// with its whole size reserved at once; it never grows. A regular file of
// this user already under the name is removed first, never opened, so that
// no one holding the old one sees what is traced; anything else under the
// name (a link, a directory, another user's file) is refused. The file lives
// in the directory named by WISPLOGDIR when that is set and not empty, else
// in the working directory. A "%d" in the file name becomes the process id,
// so processes sharing a directory keep apart.
//
// Each message is one record: a global sequence number and the formatted text,
// cut to the message size limit and to what its ring can hold. A record is
// never split at the end of a ring: when it does not fit before the end the
// ring wraps, dropping its oldest records, and the header is brought up to
// date before old bytes are overwritten, so a file left by a crashed process
// still reads back whole. `readFile` rebuilds every ring and returns the
// survivors of all levels in the order they were written.
#include "Velto/Format.h"

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Wisplog {

constexpr int levelCount = 10;

// Opens (or reopens) the default trace file. `levelSizes` points at exactly
// `levelCount` byte sizes. `maxMessageSize` bounds the text of one record
// (0: only the ring bounds it). The arguments between the sizes and
// `multiThreading` are accepted as the platform's callers pass them and have
// no effect here; writes are always serialised, whatever `multiThreading`
// says, and an existing file is always replaced, whatever `truncateExisting`
// says. Returns false, with a note on stderr, when the file cannot be made;
// no file is open then.
bool initialize(std::string_view fileName, const std::uint32_t* levelSizes,
                const void* reservedContext = nullptr, int reservedFlags = 0,
                int reservedWidth = 24, int multiThreading = 0,
                bool truncateExisting = true, std::uint32_t maxMessageSize = 512);
// The same with the sizes as a sequence, which must hold `levelCount` sizes.
bool initialize(std::string_view fileName, std::span<const std::uint32_t> levelSizes,
                const void* reservedContext = nullptr, int reservedFlags = 0,
                int reservedWidth = 24, int multiThreading = 0,
                bool truncateExisting = true, std::uint32_t maxMessageSize = 512);

// The directory trace files go to: WISPLOGDIR when set and not empty, else
// ".", the working directory.
std::string directory();

bool isOpen() noexcept;
// The full path of the open default file; empty when none is open.
std::string filePath();
// Unmaps and closes the default file; what was written stays in it.
void close() noexcept;

// Writes one record to the default file. Returns false, and writes nothing,
// while no file is open or the level has no ring.
bool messageText(int level, std::string_view text);
bool levelOn(int level) noexcept;

template <class... A>
bool message(int level, fmt::format_string<A...> f, A&&... a) {
   if (!levelOn(level)) {
      return false;
   }
   return Velto::withFormatted(
       [level](std::string_view line) { return messageText(level, line); }, f,
       std::forward<A>(a)...);
}

struct Record {
   int level;
   std::uint64_t seq;
   std::string text;
   friend bool operator==(const Record&, const Record&) = default;
};

// Thrown by readFile for a file that is missing, unreadable, or not a whole
// trace file; the message names the file and what is wrong with it.
class ReadError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// All surviving records of a trace file, oldest first. The file is read
// through a small window, never loaded whole, and may hold any bytes at all:
// whatever is not a whole trace file, a file that changes while it is read
// included, is a ReadError.
std::vector<Record> readFile(const std::string& path);

} // namespace Wisplog
