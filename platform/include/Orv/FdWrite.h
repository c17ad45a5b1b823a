#pragma once
// One write to a client's descriptor that can never end the process with
// SIGPIPE, whether the descriptor is a socket or a pipe whose reader is gone.
#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace Orv {

// Writes once, as write(2) does. `isSocket` starts true and is cleared the
// first time the descriptor turns out not to be a socket.
ssize_t fdWriteQuietly(int fd, const char* data, std::size_t size, bool& isSocket);

// Writes all of `text`, retrying interrupted writes; false on the first error.
bool fdWriteAllQuietly(int fd, std::string_view text) noexcept;

// Marks a descriptor of this thread as a plain file (a memory file that takes
// an answer), which cannot raise SIGPIPE: it is written with one write, without
// the socket try and the signal mask. Whoever marks it unmarks it before the
// descriptor is closed.
void fdPlainIs(int fd, bool plain) noexcept;

} // namespace Orv
