#pragma once
// A local request/reply message channel and process start.
//
// Every message is one packet on a local sequenced-packet socket: u32 message,
// u32 wparam, u32 lparam, and optionally a data block (u32 tag, u32 size,
// size bytes). The receiver answers every message with one signed 32-bit
// reply before the sender goes on, so a request is as synchronous as a call.
// Endpoints are names in the abstract socket namespace: nothing on disk, and
// any local user may take a name first. So both ends check who the other
// runs as and speak only to a process of their own user, the game gives the
// server it starts a name with a random part (PrivateEndpointName), and a
// connect waits only as long as a reply would.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

constexpr size_t kChanMaxData = 1024;
constexpr size_t kChanHeaderSize = 12;
constexpr size_t kChanMaxPacket = kChanHeaderSize + 8 + kChanMaxData;
// Longest endpoint name (the socket address holds 107 bytes after the lead NUL).
constexpr size_t kChanMaxName = 100;
// Peers a server keeps at once; further connections are closed on arrival.
constexpr size_t kChanMaxPeers = 32;
// Packets taken from one peer per poll, so that one peer cannot hold the others up.
constexpr int kChanPacketsPerPoll = 64;

struct ChanMessage {
    uint32_t msg = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    bool hasData = false;
    uint32_t dataTag = 0;
    uint32_t dataSize = 0;
    uint8_t data[kChanMaxData] = {};
};

// Packet form of a message; 0 when the data block is larger than kChanMaxData.
size_t EncodeChanMessage(const ChanMessage& m, uint8_t* out, size_t capacity);
// 1 when bytes hold exactly one well-formed message, else 0 (m is then unspecified).
int ParseChanMessage(const uint8_t* bytes, size_t size, ChanMessage& m);

// The sending side. Not thread-safe: callers serialise requests.
class MsgChannel {
public:
    MsgChannel() = default;
    ~MsgChannel() { Close(); }
    MsgChannel(const MsgChannel&) = delete;
    MsgChannel& operator=(const MsgChannel&) = delete;

    // Connects to a listening endpoint; false at once when none listens or
    // the listener runs as another user (nothing is sent to it then), and
    // false after replyTimeoutMs when the listener never takes the connection.
    bool Connect(const std::string& name, uint32_t replyTimeoutMs = 1000);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Sends and waits for the reply. False when the peer has gone or did not
    // answer in time; the channel is closed then.
    bool Request(const ChanMessage& m, int32_t& reply);
    // The process that made the endpoint listen (0 when not connected).
    pid_t PeerPid() const;

private:
    int fd_ = -1;
};

// The receiving side: one listening endpoint and its connected peers, served
// from one thread.
class MsgServer {
public:
    MsgServer() = default;
    ~MsgServer() { Close(); }
    MsgServer(const MsgServer&) = delete;
    MsgServer& operator=(const MsgServer&) = delete;

    // False when the name is taken (another server listens) or invalid.
    bool Listen(const std::string& name);
    // Listens on a socket already bound to its name (BindEndpoint, handed
    // over by the process that started this one); takes it over. False when
    // fd is no such socket.
    bool ListenOn(int fd);
    void Close();
    bool IsListening() const { return listenFd_ >= 0; }

    // Handles what arrives within timeoutMs: new peers, messages (the handler's
    // result is the reply; peer ids are stable while connected) and peers that
    // left. A packet that is not a well-formed message (an empty one too) is
    // answered with 0. Peers of another user are closed unheard, and so are
    // peers beyond the limit; a peer that leaves its replies unread is
    // dropped rather than waited for.
    using Handler = std::function<int32_t(int peer, const ChanMessage& m)>;
    void Poll(int timeoutMs, const Handler& handler);
    size_t PeerCount() const { return peers_.size(); }
    // Drops a peer (its next request fails).
    void Disconnect(int peer);
    // Called with the id of a peer that left or was dropped.
    std::function<void(int peer)> onPeerGone;

private:
    struct Peer {
        int fd;
        int id;
    };
    void Accept();
    int listenFd_ = -1;
    int nextId_ = 1;
    std::vector<Peer> peers_;
};

// True when the process at the other end of a connected local socket runs as
// this process's user.
bool PeerIsSameUser(int fd);

// name + "." + the user id: one endpoint per user of the machine.
std::string UserEndpointName(const std::string& name);
// UserEndpointName(name) + "." + 24 random hex digits: a name no other local
// user can know beforehand, so none can take it first. Handed to the server
// that is started on it.
std::string PrivateEndpointName(const std::string& name);

// A new endpoint socket bound to name but not listening, or -1 when the name
// is taken or invalid. The caller holds the name from here on and hands the
// socket to the server it starts (StartProcess's passFd), which listens on
// it: the name never shows on a command line, and no one can take it between
// the choice of the name and the server's start.
int BindEndpoint(const std::string& name);
void CloseEndpoint(int fd);
// The descriptor a passed socket has in the started process.
constexpr int kPassedFd = 3;
// The descriptor the write end of a ReadySignal has in the started process.
constexpr int kReadyFd = 4;

// How a started process says that it serves: the starter keeps one end of a
// local socket pair, the process gets the other (StartProcess's readyFd) and
// sends one byte on it once it answers requests. Its end closes when the
// process ends, so a process that ends first is known at once.
class ReadySignal {
public:
    enum State { kWaiting, kReady, kEnded };
    ReadySignal() = default;
    ~ReadySignal() { Close(); }
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;

    // A new pair (any earlier one closed); false when none can be made.
    bool Open();
    // The end to hand to StartProcess (-1 before Open or after CloseWriteEnd).
    int WriteEnd() const { return fds_[1]; }
    // Called once the process has been started (or could not be): from here
    // on only the started process holds the write end.
    void CloseWriteEnd();
    // What the process has said, waiting at most timeoutMs for it (0: not at
    // all). Ready and ended stay so; without a pair the state is ended.
    State Wait(uint32_t timeoutMs);
    void Close();

private:
    int fds_[2] = {-1, -1};
    State state_ = kEnded;
};

// The started process's side: sends the byte on descriptor fd and closes it.
// False when fd is no such socket or the starter has closed its end.
bool SignalReady(int fd);

// Starts a program with exactly this argument vector (argv[0] is the program
// path; no shell, no command line to split), inheriting no descriptors but
// passFd (when not -1), which it gets as kPassedFd, and readyFd (when not -1),
// which it gets as kReadyFd. The process id, or -1 when it could not be
// started (errno then says why).
pid_t StartProcess(const std::vector<std::string>& argv, int passFd = -1, int readyFd = -1);
// True while the process runs; reaps it once it has ended.
bool ProcessRunning(pid_t pid);
// Ends the process (SIGTERM, then SIGKILL after timeoutMs) and reaps it.
void StopProcess(pid_t pid, uint32_t timeoutMs = 2000);

}  // namespace plat
