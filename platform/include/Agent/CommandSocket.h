#pragma once
// The agent command socket: a Unix-domain stream socket on which the switch's
// operator sends agent commands, one per connection. The request line and
// the answer's framing are in Agent/CommandProtocol.h.
//
// Request: TYPE is at most commandTypeMaxBytes and COMMAND at most
// commandMaxBytes long, both valid UTF-8; any other request is answered with
// an error line and not dispatched. End of input also ends the line, so a
// client may shut its side down instead of sending the line end.
//
// Answer: whatever the command's callback writes, then the end line when the
// request is framed, then the server closes the connection. Errors of the
// transport are one line starting with "Error: ". A connection the server
// drops (at its deadline, or when it stops) ends without the end line.
//
// The server runs on the agent's event loop and never waits there for a
// client: each connection is read and answered as its socket becomes ready.
// A callback writes its answer into a buffer of the connection's, never to
// the client's socket, so its writes cannot wait either; the loop sends what
// the client takes from there, a short answer with its end line in one
// write. A client has a deadline for its
// request and one for each part of its answer; the number of open connections
// and the size of an answer are bounded. Clients beyond the bound wait in the
// listen backlog until a connection ends.
//
// Only the server's own user may send commands: the socket lives in a
// directory that only this user can write, the socket file has mode 0600, and
// the credentials of each connection's peer, which the kernel hands over with
// the request, are checked before any of it is taken.
#include "Agent/AgentCommand.h"
#include "Agent/CommandClient.h"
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
struct CommandSocketLimits {
   // Connections open at once; the server accepts no more until one ends,
   // so the others wait in the listen backlog.
   std::size_t connectionsMax = 64;
   std::chrono::milliseconds deadline = commandSocketIoTimeout;
   // What one answer may hold; a longer one is cut there and ends with an
   // error line. With connectionsMax it bounds what the server keeps in
   // answer buffers.
   std::size_t answerBytesMax = std::size_t{16} << 20;
};

bool utf8Valid(std::string_view text) noexcept;

struct CommandRequest {
   std::string commandType;
   std::string command;
   std::uint32_t outputFormat = outputFormatText;
   bool framed = false;
};
// Parses one request line (without its line end). On failure, the error line
// to send to the client.
std::variant<CommandRequest, std::string> commandRequestParse(std::string_view line);
// Whether the request's leading options ask for the end line; the answer to a
// request that failed to parse is framed as the request asked.
bool commandRequestFramed(std::string_view line) noexcept;

// What a server needs before it can listen on `path`: an address that holds
// the path, the socket's directory, created with mode 0700 when missing, owned
// by this user and writable by nobody else, and no file there but a socket.
// Raises CommandSocketError, as the server would; returns the address.
sockaddr_un commandSocketPathCheck(const std::string& path);

// Hands one request to the directory with an answer buffer as the
// callback's socket and returns what the callback wrote: at most `answerBytesMax` bytes,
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
   // With `peer`, checks it at once; else the connection checks the
   // credentials that come with its request.
   void connectionIs(int connection, const PeerCredentials* peer, bool nonBlocking);
   // False, with the refusal offered to the peer, for a peer that may not
   // send commands.
   bool peerAdmitted(int connection, const PeerCredentials& peer);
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

// A plain client, for whoever speaks the socket directly; `cmd` uses
// commandAsk (Agent/CommandClient.h). Connects to a serving agent's socket; raises
// CommandSocketError.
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
