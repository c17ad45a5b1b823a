#pragma once
// The agent command socket: a Unix-domain stream socket on which the switch's
// operator sends agent commands, one per connection.
//
// Request: one line "[--format=FORMAT ]TYPE COMMAND\n". FORMAT is "text" (what
// a request without it gets) or "json", the structured output; a command
// type never starts with "--". TYPE runs up to the first blank; the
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
// The server runs on the agent's event loop and never waits there for a
// client: each connection is read and answered as its socket becomes ready.
// A callback writes its answer to a memory file, never to the client's
// socket, so its writes cannot wait either; the loop sends what the client
// takes, from that file, a portion at a time. A client has a deadline for its request and
// one for its answer; the number of open connections and the size of an answer are
// bounded.
//
// Only the server's own user may send commands: the socket lives in a
// directory that only this user can write, the socket file has mode 0600, and
// each connection's peer credentials are checked before anything is read.
#include "Agent/AgentCommand.h"
#include "Orv/Activity.h"
#include "Orv/Fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <variant>

namespace Agent {

inline constexpr std::size_t commandTypeMaxBytes = 128;
inline constexpr std::size_t commandMaxBytes = 4096;
// How long a client may take to send its whole request, and then to take its
// whole answer; a connection still open then is closed.
inline constexpr std::chrono::milliseconds commandSocketIoTimeout{2000};

struct CommandSocketLimits {
   // Connections open at once; one more is answered with an error line and
   // closed at once.
   std::size_t connectionsMax = 64;
   std::chrono::milliseconds deadline = commandSocketIoTimeout;
   // What one answer may hold; a longer one is cut there and ends with an
   // error line. With connectionsMax it bounds what the server keeps in
   // answer files; each connection holds one portion of 64 KiB besides.
   std::size_t answerBytesMax = std::size_t{16} << 20;
};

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
   std::uint32_t outputFormat = outputFormatText;
};
// The longest request option, "--format=json " or "--format=text ".
inline constexpr std::size_t requestOptionsMaxBytes = 14;
// The name of an output format in a request, "text" or "json"; empty for
// any other name.
std::optional<std::uint32_t> outputFormatNamed(std::string_view name) noexcept;
// Parses one request line (without its line end). On failure, the error line
// to send to the client.
std::variant<CommandRequest, std::string> commandRequestParse(std::string_view line);

// Hands one request to the directory with a memory file as the callback's
// socket and returns what the callback wrote: at most `answerBytesMax` bytes,
// then an error line when it wrote more.
std::string commandAnswerCollect(AgentCommandRequestDirSm& dir,
                                 const CommandRequest& request,
                                 std::uint32_t outputFormat, std::size_t answerBytesMax);

class CommandSocketServer {
public:
   // Listens on `path` and serves on `loop`, which must outlive the server.
   // The socket's directory is created with mode 0700 when missing; an
   // existing one must be a real directory owned by this user and writable by
   // nobody else. A stale socket file is replaced; a path on which another
   // server still answers is refused. Failures raise CommandSocketError.
   CommandSocketServer(std::string path, Velto::Ptr<AgentCommandRequestDirSm> dir,
                       Orv::ActivityManager& loop = Orv::ActivityManager::instance(),
                       CommandSocketLimits limits = {});
   ~CommandSocketServer();
   CommandSocketServer(const CommandSocketServer&) = delete;
   CommandSocketServer& operator=(const CommandSocketServer&) = delete;

   // The listening descriptor (non-blocking), watched on the loop.
   int fd() const noexcept { return fd_.get(); }
   const std::string& path() const noexcept { return path_; }
   const CommandSocketLimits& limits() const noexcept { return limits_; }
   // Connections accepted and not yet closed.
   std::size_t connections() const noexcept { return connections_.size(); }

   // Runs after each request was answered by a callback or refused, once
   // its answer is buffered.
   void afterRequestIs(std::function<void()> afterRequest);

   // Accepts every pending connection; what the loop calls when the
   // listening descriptor is readable. Returns how many it accepted.
   std::size_t handleReadable();
   // Takes over one accepted connection whose peer has these credentials:
   // checks the peer and the bound on connections, then reads its request,
   // dispatches it and answers it on the loop. The server owns the
   // descriptor from this call on.
   void handleConnection(int connection, const PeerCredentials& peer);

private:
   class Connection;
   void connectionDel(int connection) noexcept;

   std::string path_;
   Velto::Ptr<AgentCommandRequestDirSm> dir_;
   Orv::ActivityManager* loop_;
   CommandSocketLimits limits_;
   Orv::Fd fd_;
   uid_t uid_;
   dev_t socketDev_ = 0;
   ino_t socketIno_ = 0;
   std::function<void()> afterRequest_;
   // Declared after the descriptor: the loop stops watching before it closes.
   std::unique_ptr<Orv::FdReactor> listener_;
   std::unordered_map<int, std::unique_ptr<Connection>> connections_;
};

// Client side. The request line of a command; a command type with a blank or
// either part with a line end cannot be framed and raises CommandSocketError.
std::string commandRequestLine(std::string_view commandType, std::string_view command,
                               std::uint32_t outputFormat = outputFormatText);
// Connects to a serving agent's socket; raises CommandSocketError.
int commandSocketConnect(const std::string& path);
// Sends the request and ends the client's side of the stream.
void commandRequestWrite(int fd, std::string_view commandType, std::string_view command,
                         std::uint32_t outputFormat = outputFormatText);
// Reads the answer up to the end of the stream.
std::string commandAnswerRead(int fd);
// Connects, sends one command and returns the whole answer.
std::string commandSend(const std::string& path, std::string_view commandType,
                        std::string_view command,
                        std::uint32_t outputFormat = outputFormatText);

} // namespace Agent
