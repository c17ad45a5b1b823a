#pragma once
// One write to a client's descriptor that can never end the process with
// SIGPIPE, whether the descriptor is a socket or a pipe whose reader is gone.
#include <cstddef>
#include <sys/types.h>

namespace Orv {

// Writes once, as write(2) does. `isSocket` starts true and is cleared the
// first time the descriptor turns out not to be a socket.
ssize_t fdWriteQuietly(int fd, const char* data, std::size_t size, bool& isSocket);

} // namespace Orv
