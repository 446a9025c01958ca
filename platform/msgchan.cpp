/*
 * Carries request/reply messages over local sequenced-packet sockets, and starts, watches and
 * stops the processes at the other end. A client encodes a message, sends it as one packet and
 * blocks for a four-byte answer; the server's poll parses each packet, calls the handler and sends
 * its result back. A starter can bind the endpoint itself, pass that socket and one end of a ready
 * pair to the child, then wait for the child's byte or its end. Descriptors are owned by the
 * object that holds them, with -1 for none.
 */
#include "platform/msgchan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/random.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/clock.h"

// StartProcess hands this on, so the child gets this process's environment.
extern char** environ;

namespace plat {
namespace {

// Abstract-namespace address: a lead NUL, then the name (no terminator).
bool MakeAddress(const std::string& name, sockaddr_un& addr, socklen_t& len) {
    // The copy starts at index 1, so the longest name, 100 bytes, ends at index 100, inside
    // sun_path.
    if (name.empty() || name.size() > kChanMaxName) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // An abstract name has no terminator: its length is part of it. "abc" gives the offset of
    // sun_path plus 4; passing sizeof addr would name a different endpoint, padded with NULs.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

// Lowest byte first, whatever the machine's order: 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Each byte is widened before its shift; as a promoted signed int, a top byte of 0x80 or more
// would reach the sign bit.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// A bare message takes 12 bytes, one with 5 bytes of data 25. An empty data block still takes 20,
// which is how the parser tells it from no block.
size_t EncodeChanMessage(const ChanMessage& m, uint8_t* out, size_t capacity) {
    size_t need = kChanHeaderSize + (m.hasData ? 8 + static_cast<size_t>(m.dataSize) : 0);
    if ((m.hasData && m.dataSize > kChanMaxData) || capacity < need) return 0;
    PutU32(out, m.msg);
    PutU32(out + 4, m.wparam);
    PutU32(out + 8, m.lparam);
    if (m.hasData) {
        PutU32(out + 12, m.dataTag);
        PutU32(out + 16, m.dataSize);
        std::memcpy(out + 20, m.data, m.dataSize);
    }
    return need;
}

// The length decides the form: 12 bytes is a bare header, 13 to 19 is malformed, and from 20 on a
// data block must follow.
int ParseChanMessage(const uint8_t* bytes, size_t size, ChanMessage& m) {
    if (!bytes || size < kChanHeaderSize) return 0;
    m.msg = GetU32(bytes);
    m.wparam = GetU32(bytes + 4);
    m.lparam = GetU32(bytes + 8);
    // Poll reuses one message for many packets, so the data fields of the last one are cleared
    // here. The bytes in m.data are not, and count only up to dataSize.
    m.hasData = false;
    m.dataTag = 0;
    m.dataSize = 0;
    if (size == kChanHeaderSize) return 1;
    if (size < kChanHeaderSize + 8) return 0;
    uint32_t n = GetU32(bytes + 16);
    // The stated size must account for every byte left: a packet of 25 needs n = 5. The limit
    // keeps the copy inside m.data.
    if (n > kChanMaxData || size - kChanHeaderSize - 8 != n) return 0;
    m.hasData = true;
    m.dataTag = GetU32(bytes + 12);
    m.dataSize = n;
    std::memcpy(m.data, bytes + 20, n);
    return 1;
}

bool MsgChannel::Connect(const std::string& name, uint32_t replyTimeoutMs) {
    Close();
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(name, addr, len)) return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // 1500 ms becomes 1 s and 500000 us. A timeout of 0 means no time limit to the socket, not an
    // immediate return.
    timeval tv{static_cast<time_t>(replyTimeoutMs / 1000), static_cast<suseconds_t>((replyTimeoutMs % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The send timeout also bounds connect(): a listener that never accepts
    // (its queue full) cannot hold the caller.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
    while (rc != 0 && errno == EINTR);
    // The check comes before fd_ is set, so Request cannot reach a listener of another user.
    if (rc != 0 || !PeerIsSameUser(fd)) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void MsgChannel::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// A message that cannot be encoded fails with the channel still open; a failed send or receive
// closes it.
bool MsgChannel::Request(const ChanMessage& m, int32_t& reply) {
    reply = 0;
    if (fd_ < 0) return false;
    uint8_t packet[kChanMaxPacket];
    size_t n = EncodeChanMessage(m, packet, sizeof packet);
    if (n == 0) return false;
    ssize_t sent;
    // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE, which by default ends the
    // process.
    do sent = send(fd_, packet, n, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(n)) {
        Close();
        return false;
    }
    uint8_t answer[4];
    ssize_t got;
    do got = recv(fd_, answer, sizeof answer, 0);
    while (got < 0 && errno == EINTR);
    // A timeout, a closed peer and a short answer all end here. The channel must not be used again
    // after a timeout: the late reply would be read as the answer to the next request.
    if (got != 4) {
        Close();
        return false;
    }
    reply = static_cast<int32_t>(GetU32(answer));
    return true;
}

pid_t MsgChannel::PeerPid() const {
    if (fd_ < 0) return 0;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return 0;
    return cred.pid;
}

// Binding alone reserves the name; clients are refused until ListenOn makes the socket listen. The
// name is free again once the last descriptor of the socket, in whichever process, is closed.
int BindEndpoint(const std::string& name) {
    sockaddr_un addr;
    socklen_t len;
    if (!MakeAddress(name, addr, len)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void CloseEndpoint(int fd) {
    if (fd >= 0) close(fd);
}

bool MsgServer::Listen(const std::string& name) {
    Close();
    const int fd = BindEndpoint(name);
    return fd >= 0 && ListenOn(fd);
}

bool MsgServer::ListenOn(int fd) {
    if (fd < 0) return false;
    if (fd != listenFd_) Close();
    int type = 0;
    socklen_t typeLen = sizeof type;
    sockaddr_un addr{};
    // For an unbound socket getsockname reports the family alone, so the length it leaves here
    // shows whether there is a name.
    socklen_t addrLen = sizeof addr;
    // Only a local packet socket already bound to a name will do.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) != 0 || type != SOCK_SEQPACKET ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0 || addr.sun_family != AF_UNIX ||
        addrLen <= offsetof(sockaddr_un, sun_path) || listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    // A socket passed through StartProcess arrives without close-on-exec; it is set again so that
    // this process's own children do not inherit it.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Accept loops until nothing is pending, and on a blocking socket that last accept4 would hang
    // the server.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    listenFd_ = fd;
    return true;
}

// Peers closed here are not reported through onPeerGone. nextId_ is kept, so ids do not start over
// if the server listens again.
void MsgServer::Close() {
    for (const Peer& p : peers_) close(p.fd);
    peers_.clear();
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

// The peer is already out of peers_ when onPeerGone runs. An unknown id does nothing.
void MsgServer::Disconnect(int peer) {
    for (size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i].id != peer) continue;
        close(peers_[i].fd);
        peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
        if (onPeerGone) onPeerGone(peer);
        return;
    }
}

// The kernel supplies these credentials, not the peer. If they cannot be read, the answer is no.
bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == geteuid();
}

namespace {

// recv gives 0 both for an empty packet and for a peer that has left; only
// the second leaves the socket hung up.
bool PeerHungUp(int fd) {
    // POLLRDHUP is reported only when asked for, the other two regardless. The zero timeout just
    // samples the state.
    pollfd p{fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

}  // namespace

void MsgServer::Accept() {
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Another user's process, or one too many: closed before a word is read.
        if (!PeerIsSameUser(fd) || peers_.size() >= kChanMaxPeers) {
            close(fd);
            continue;
        }
        // Ids count up and are separate from descriptors, whose numbers the kernel gives out again
        // after a close.
        peers_.push_back({fd, nextId_++});
    }
}

// Slot 0 is the listener and fds[i] belongs to peers_[i - 1], so peers_ must keep its order during
// the loop: leavers are collected and dropped after it, and new peers are added last.
void MsgServer::Poll(int timeoutMs, const Handler& handler) {
    if (listenFd_ < 0) return;
    std::vector<pollfd> fds;
    fds.reserve(peers_.size() + 1);
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Peer& p : peers_) fds.push_back({p.fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return;
    std::vector<int> gone;
    for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        int id = peers_[i - 1].id;
        int fd = fds[i].fd;
        // What this peer has queued, up to a share; the rest waits for the next poll.
        for (int n = 0; n < kChanPacketsPerPoll; ++n) {
            // One byte more than the longest valid packet of 1044: a longer one is cut to 1045 and
            // fails the parser's size check, instead of passing with its tail lost.
            uint8_t packet[kChanMaxPacket + 1];
            ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got < 0 || (got == 0 && PeerHungUp(fd))) {
                gone.push_back(id);
                break;
            }
            // Constructed once per thread, so the 1 KB data array is not zeroed for each packet.
            static thread_local ChanMessage m;
            int32_t reply = 0;
            if (got > 0 && ParseChanMessage(packet, static_cast<size_t>(got), m)) reply = handler(id, m);
            uint8_t answer[4];
            PutU32(answer, static_cast<uint32_t>(reply));
            // A client reads each reply before it sends again, so a full queue
            // means one that does not read: it is dropped, never waited for.
            ssize_t sent;
            do sent = send(fd, answer, 4, MSG_NOSIGNAL | MSG_DONTWAIT);
            while (sent < 0 && errno == EINTR);
            if (sent != 4) {
                gone.push_back(id);
                break;
            }
        }
    }
    for (int id : gone) Disconnect(id);
    // Places freed by the drops above already count here; the new peers are first read in the next
    // poll.
    if (fds[0].revents & POLLIN) Accept();
}

std::string UserEndpointName(const std::string& name) { return name + "." + std::to_string(getuid()); }

std::string PrivateEndpointName(const std::string& name) {
    uint8_t bytes[12] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the rest is asked for
    // again.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        // No kernel randomness: the clock and the process still keep the name from being known beforehand.
        const uint64_t mix = NowUs() ^ (static_cast<uint64_t>(getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&got);
        // The 8 bytes of mix cover all 12, the last four reusing its first four. XOR keeps the
        // random bytes that did arrive.
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] ^= static_cast<uint8_t>(mix >> (8 * (i % 8)));
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out = UserEndpointName(name) + ".";
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

pid_t StartProcess(const std::vector<std::string>& argv, int passFd, int readyFd) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // These pointers lead into argv's own strings, so argv must stay unchanged until posix_spawn
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The engine opens its descriptors close-on-exec, so the child inherits
    // none but the ones passed: a copy of each above the low numbers (so that
    // none is a target itself) is duplicated onto its fixed number, which
    // clears its close-on-exec flag in the child only.
    const int given[2] = {passFd, readyFd}, targets[2] = {kPassedFd, kReadyFd};
    int copies[2] = {-1, -1};
    auto closeCopies = [&] {
        // close may overwrite errno, which the caller reads to learn why the start failed.
        const int saved = errno;
        for (int c : copies)
            if (c >= 0) close(c);
        errno = saved;
    };
    // With passFd 4 and readyFd 3, duplicating directly onto 3 would destroy the second before it
    // was copied. From copies such as 10 and 11, both targets can be overwritten.
    for (int i = 0; i < 2; ++i)
        if (given[i] >= 0 && (copies[i] = fcntl(given[i], F_DUPFD_CLOEXEC, 10)) < 0) {
            closeCopies();
            return -1;
        }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* use = nullptr;
    if (copies[0] >= 0 || copies[1] >= 0) {
        if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
            closeCopies();
            errno = rc;
            return -1;
        }
        use = &actions;
        for (int i = 0; i < 2; ++i)
            if (copies[i] >= 0) posix_spawn_file_actions_adddup2(&actions, copies[i], targets[i]);
    }
    // The error comes back as the result, not in errno. args[0] is used as a path, without a
    // search through PATH.
    const int rc = posix_spawn(&pid, args[0], use, nullptr, args.data(), environ);
    if (use) posix_spawn_file_actions_destroy(&actions);
    // Only the copies are closed; passFd and readyFd remain the caller's.
    closeCopies();
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

bool ReadySignal::Open() {
    Close();
    // A socket pair, not a pipe, because SignalReady uses send, which works on sockets only.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
        return false;
    }
    state_ = kWaiting;
    return true;
}

// While the starter holds this end too, the child's death does not end the stream, and Wait would
// go on reporting kWaiting.
void ReadySignal::CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
}

ReadySignal::State ReadySignal::Wait(uint32_t timeoutMs) {
    if (state_ != kWaiting) return state_;
    const uint64_t until = NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    for (;;) {
        const uint64_t now = NowUs();
        // Rounded up, so 1 us left waits 1 ms instead of spinning at 0. The deadline is fixed, so
        // interruptions do not extend it.
        const int left = now >= until ? 0 : static_cast<int>((until - now + 999) / 1000);
        pollfd p{fds_[0], POLLIN, 0};
        const int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        // The pair stays open, so a later Wait can still receive the byte.
        if (r == 0) return kWaiting;
        char byte = 0;
        ssize_t got;
        do got = read(fds_[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        // One byte: ready. The other end closed unsaid (or a broken one): ended.
        state_ = got == 1 ? kReady : kEnded;
        // Must follow the assignment above, since Close turns a state still waiting into kEnded.
        Close();
        return state_;
    }
}

void ReadySignal::Close() {
    for (int& fd : fds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (state_ == kWaiting) state_ = kEnded;
}

bool SignalReady(int fd) {
    if (fd < 0) return false;
    const char byte = 1;
    ssize_t sent;
    // A starter that no longer listens must not end this process.
    do sent = send(fd, &byte, 1, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    // A byte already sent stays readable after this close: the starter reads it before it sees the
    // end.
    close(fd);
    return sent == 1;
}

bool ProcessRunning(pid_t pid) {
    if (pid <= 0) return false;
    int status = 0;
    // 0 means a child still running; its pid means it has ended and is reaped by this call.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid) return false;
    // Not our child: ask whether it exists at all.
    return errno == ECHILD && kill(pid, 0) == 0;
}

void StopProcess(pid_t pid, uint32_t timeoutMs) {
    if (pid <= 0) return;
    if (kill(pid, SIGTERM) != 0) {
        waitpid(pid, nullptr, WNOHANG);
        return;
    }
    uint64_t until = NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    while (NowUs() < until) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        // ECHILD means there is no child to wait for, so SIGKILL is skipped.
        if (r == pid || (r < 0 && errno == ECHILD)) return;
        SleepMs(2);
    }
    // SIGKILL cannot be caught, so the wait after it needs no time limit; it reaps the child.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace plat
