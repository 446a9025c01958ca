#pragma once
// Helpers of the tests that run the real server program and second
// processes beside it: a guard that ends the server, waiting with a deadline,
// raw socket access as any local program has it, and a forked peer that may
// run as another user.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/msgchan.h"
#include "recording_server.h"
#include "sound/csound.h"

namespace soundtest {

// Ends a server the test started, whatever happens in the test.
struct ServerGuard {
    CSound& sound;
    ~ServerGuard() {
        // Disconnect forgets the process; a server that hangs must still end.
        int32_t pid = sound.StartedServer();
        sound.Disconnect();
        if (pid > 0 && plat::ProcessRunning(pid)) plat::StopProcess(pid);
    }
};

inline bool WaitFor(const std::function<bool()>& done, uint32_t ms) {
    uint64_t until = plat::NowUs() + ms * 1000ull;
    while (plat::NowUs() < until) {
        if (done()) return true;
        plat::SleepMs(10);
    }
    return done();
}

inline plat::ChanMessage Msg(uint32_t msg, uint32_t w, uint32_t l) {
    plat::ChanMessage m;
    m.msg = msg, m.wparam = w, m.lparam = l;
    return m;
}

inline plat::ChanMessage NameMsg(const std::string& name) {
    plat::ChanMessage m;
    m.msg = 74;
    m.hasData = true;
    m.dataSize = 256;
    std::memcpy(m.data, name.data(), std::min<size_t>(name.size(), 255));
    return m;
}

inline bool RawAddress(const std::string& name, sockaddr_un& a, socklen_t& len) {
    if (name.empty() || name.size() > plat::kChanMaxName) return false;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

// A connection to an endpoint as any local program makes it: no question of
// who listens. -1 when none could be made.
inline int RawConnect(const std::string& name) {
    sockaddr_un a;
    socklen_t len;
    if (!RawAddress(name, a, len)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A hang guard only: a loaded machine may take its time to answer.
    timeval tv{kPatienceMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A listening endpoint that accepts anyone. -1 when the name is taken.
inline int RawListen(const std::string& name) {
    sockaddr_un a;
    socklen_t len;
    if (!RawAddress(name, a, len)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline size_t Encode(const plat::ChanMessage& m, uint8_t (&packet)[plat::kChanMaxPacket]) {
    return plat::EncodeChanMessage(m, packet, sizeof packet);
}

// One message and its reply; false when no reply comes.
inline bool RawRequest(int fd, const plat::ChanMessage& m, int32_t* reply = nullptr) {
    uint8_t packet[plat::kChanMaxPacket];
    size_t n = Encode(m, packet);
    if (fd < 0 || send(fd, packet, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    uint8_t answer[4];
    if (recv(fd, answer, 4, 0) != 4) return false;
    if (reply) std::memcpy(reply, answer, 4);
    return true;
}

constexpr uid_t kOtherUser = 65534;

// Whether a forked child can become kOtherUser here (root only).
inline bool CanRunAsOtherUser() {
    static const int can = [] {
        if (geteuid() != 0) return 0;
        pid_t pid = fork();
        if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0 ? 0 : 1);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }();
    return can != 0;
}

// A second process running body, as kOtherUser when asked. The body tells
// the test how far it got with Signal and gives its result as its exit code.
class Peer {
public:
    Peer(bool otherUser, const std::function<int(int signalFd)>& body) {
        if (pipe2(pipe_, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_[0]);
            if (otherUser && (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
                _exit(120);
            _exit(body(pipe_[1]));
        }
        close(pipe_[1]);
        pipe_[1] = -1;
    }
    ~Peer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pipe_[0] >= 0) close(pipe_[0]);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    static void Signal(int fd, char what) { (void)!write(fd, &what, 1); }
    // The next byte the body signalled, or -1 when none came in time.
    int WaitSignal(uint32_t ms) {
        pollfd p{pipe_[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(ms)) <= 0) return -1;
        char c;
        return read(pipe_[0], &c, 1) == 1 ? c : -1;
    }
    // The body's exit code; -1 when it had to be killed after ms.
    int Finish(uint32_t ms) {
        if (pid_ <= 0) return -1;
        uint64_t until = plat::NowUs() + ms * 1000ull;
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (plat::NowUs() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            plat::SleepMs(5);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int pipe_[2] = {-1, -1};
};

}  // namespace soundtest
