#pragma once
// The client of the agent command socket, and what the server shares with
// it: the socket's address, the check of its directory and the checks of the
// credentials on either end. Like CommandProtocol.h it needs nothing else of
// the platform, so that `zelk-agent-runner cmd` is built without it.
#include "Agent/CommandProtocol.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

namespace Agent {

// The server drops a client that has not sent its whole request within this
// time, or that takes nothing of its answer for this long while the answer
// has bytes for it: it is for a client that does not read.
inline constexpr std::chrono::milliseconds commandSocketIoTimeout{2000};
// How long a client waits for the whole answer unless told otherwise: it is
// for a server that does not answer. A client that reads never meets the
// server's deadline, so this one alone decides how long `cmd` waits.
inline constexpr std::chrono::milliseconds commandClientTimeout{5000};

// The address of a socket path; a path that is empty or longer than an
// address holds raises CommandSocketError.
sockaddr_un commandSocketAddress(const std::string& path);
// The directory a socket path is in; raises CommandSocketError for a path
// that names none.
std::string commandSocketDirectory(const std::string& path);
// Raises CommandSocketError, naming what it found, unless `dir` is a real
// directory (not a link) owned by `uid` that nobody else may write.
void commandSocketDirectoryCheck(const std::string& dir, uid_t uid);

struct PeerCredentials {
   pid_t pid = 0;
   uid_t uid = 0;
   gid_t gid = 0;
};

// The credentials the kernel recorded for the peer of a connected socket.
std::optional<PeerCredentials> peerCredentials(int fd);
// Empty when the peer may send commands to a server running as `serverUid`;
// otherwise the error line to send it.
std::optional<std::string> peerCredentialsCheck(const PeerCredentials& peer,
                                                uid_t serverUid);
// Empty when a client running as `clientUid` may send its command to a
// server with these credentials: its own user's or root's. Otherwise why not.
std::optional<std::string> serverCredentialsCheck(const PeerCredentials& server,
                                                  uid_t clientUid);

struct CommandAnswer {
   enum class Kind {
      answer,             // what the command's callback wrote
      error,              // an error line, of the transport or of the callback
      unknownCommandType, // no callback is registered for the type
      unknownCommand,     // the type's callback knows no such command
   };
   Kind kind = Kind::answer;
   std::string text;
};

CommandAnswer::Kind commandAnswerKind(std::string_view answer) noexcept;

// Raised when no whole answer came: the server did not answer completely
// within the timeout, or its stream ended without the answer's end line.
struct CommandIncomplete : CommandSocketError {
   using CommandSocketError::CommandSocketError;
};

// Checks the socket's directory, connects, checks the server's credentials,
// then sends one framed command and reads the whole answer, giving up when
// all of that takes longer than `timeout`. Raises CommandSocketError when
// the command cannot be framed, the server cannot be reached or is not to be
// trusted (nothing is sent then), CommandIncomplete when no whole answer
// came.
CommandAnswer commandAsk(const std::string& socketPath, std::string_view commandType,
                         std::string_view command, std::chrono::milliseconds timeout,
                         std::uint32_t outputFormat = outputFormatText);

} // namespace Agent
