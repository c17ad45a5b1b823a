#pragma once
// The agent command socket: a Unix-domain stream socket on which the switch's
// operator sends agent commands, one per connection.
//
// Request: one line "TYPE COMMAND\n". TYPE runs up to the first blank; the
// COMMAND is everything after that blank up to the line end, kept as it is
// (inner and trailing blanks included; a line without a blank has an empty
// command). End of input also ends the line, so a client may shut its side
// down instead of sending the line end. TYPE is at most
// commandTypeMaxBytes and COMMAND at most commandMaxBytes long, both valid
// UTF-8; any other request is answered with an error line and not dispatched.
//
// Answer: whatever the command's callback writes, then the server closes the
// connection; the end of the stream is the end of the answer. Errors of the
// transport are one line starting with "Error: ".
//
// Only the server's own user may send commands: the socket lives in a
// directory that only this user can write, the socket file has mode 0600, and
// each connection's peer credentials are checked before anything is read.
#include "Agent/AgentCommand.h"
#include "Orv/Fd.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

namespace Agent {

inline constexpr std::size_t commandTypeMaxBytes = 128;
inline constexpr std::size_t commandMaxBytes = 4096;
// How long a connected client may take to send its request, and a callback's
// write may wait for a client that does not read; the event loop does not
// wait longer than this on one connection.
inline constexpr std::chrono::milliseconds commandSocketIoTimeout{2000};

class CommandSocketError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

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

bool utf8Valid(std::string_view text) noexcept;

struct CommandRequest {
   std::string commandType;
   std::string command;
};
// Parses one request line (without its line end). On failure, the error line
// to send to the client.
std::variant<CommandRequest, std::string> commandRequestParse(std::string_view line);

class CommandSocketServer {
public:
   // Listens on `path`. Its directory is created with mode 0700 when missing;
   // an existing one must be a real directory owned by this user and
   // writable by nobody else. A stale socket file is replaced; a path on which
   // another server still answers is refused. Failures raise
   // CommandSocketError.
   CommandSocketServer(std::string path, Velto::Ptr<AgentCommandRequestDirSm> dir);
   ~CommandSocketServer();
   CommandSocketServer(const CommandSocketServer&) = delete;
   CommandSocketServer& operator=(const CommandSocketServer&) = delete;

   // The listening descriptor (non-blocking), for the event loop's readiness.
   int fd() const noexcept { return fd_.get(); }
   const std::string& path() const noexcept { return path_; }

   // The listening descriptor is readable: serves every pending connection.
   // Returns how many connections were served.
   std::size_t handleReadable();
   // Waits at most `timeout` for a connection, then serves what is pending.
   std::size_t pollOnce(std::chrono::milliseconds timeout);

   // Serves one accepted connection whose peer has these credentials: checks
   // the peer, reads one request, dispatches it, and closes the descriptor,
   // which it owns from this call on.
   void handleConnection(int connection, const PeerCredentials& peer);

private:
   void serve(int connection, const PeerCredentials& peer);

   std::string path_;
   Velto::Ptr<AgentCommandRequestDirSm> dir_;
   Orv::Fd fd_;
   uid_t uid_;
   dev_t socketDev_ = 0;
   ino_t socketIno_ = 0;
};

// Client side. The request line of a command; a command type with a blank or
// either part with a line end cannot be framed and raises CommandSocketError.
std::string commandRequestLine(std::string_view commandType, std::string_view command);
// Connects to a serving agent's socket; raises CommandSocketError.
int commandSocketConnect(const std::string& path);
// Sends the request and ends the client's side of the stream.
void commandRequestWrite(int fd, std::string_view commandType, std::string_view command);
// Reads the answer up to the end of the stream.
std::string commandAnswerRead(int fd);
// Connects, sends one command and returns the whole answer.
std::string commandSend(const std::string& path, std::string_view commandType,
                        std::string_view command);

} // namespace Agent
