#pragma once
// An in-test sound server that records every message it receives and answers
// commands from a table (default 1), served from a thread of its own.
#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <random>

#include "platform/msgchan.h"
#include "sound/csound.h"
#include "sound/soundproto.h"

namespace soundtest {

// One received message: kind (74 name, 16 close, 1024 user), wparam, lparam,
// and the name block's text (up to its terminator) and size.
struct Rec {
    uint32_t msg;
    uint32_t w;
    uint32_t l;
    std::string name;
    uint32_t size = 0;
    bool operator==(const Rec& o) const { return msg == o.msg && w == o.w && l == o.l && name == o.name; }
};

inline void PrintTo(const Rec& r, std::ostream* os) {
    *os << "{" << r.msg << "," << r.w << "," << r.l;
    if (!r.name.empty()) *os << ",\"" << r.name << "\"";
    *os << "}";
}

// A bound that only a hang reaches: the tests wait for the server's reply or
// its word that it is ready, and a loaded machine may take its time to give
// them; a server started again (after one was killed) is given as long to
// come up before it counts as failed and is replaced. (The game's own bounds
// are short; the tests never rely on them.)
constexpr uint32_t kPatienceMs = 300000;
inline void Patient(CSound& sound) {
    sound.SetReplyTimeout(kPatienceMs);
    sound.SetStartWait(kPatienceMs);
    sound.SetStartGrace(kPatienceMs);
}

inline std::string UniqueEndpoint(const char* what) {
    static std::atomic<int> n{0};
    static const unsigned run = std::random_device{}();
    return std::string("sndtest.") + what + "." + std::to_string(run) + "." + std::to_string(n++);
}

class RecordingServer {
public:
    explicit RecordingServer(std::string endpoint = UniqueEndpoint("rec")) : endpoint_(std::move(endpoint)) {
        listening_ = server_.Listen(endpoint_);
        thread_ = std::thread([this] {
            while (!stop_) server_.Poll(5, [this](int, const plat::ChanMessage& m) { return OnMessage(m); });
        });
    }
    ~RecordingServer() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        server_.Close();
    }
    bool Listening() const { return listening_; }
    const std::string& Endpoint() const { return endpoint_; }

    void SetReply(uint32_t code, int32_t reply) {
        std::lock_guard<std::mutex> g(lock_);
        replies_[code] = reply;
    }
    std::vector<Rec> Take() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<Rec> r;
        r.swap(recs_);
        return r;
    }
    // Only the commands (wparam 512..654) of the records.
    static std::vector<uint32_t> Codes(const std::vector<Rec>& recs) {
        std::vector<uint32_t> c;
        for (const Rec& r : recs)
            if (r.msg == sndproto::kMsgUser && r.w >= 512 && r.w <= 654) c.push_back(r.w);
        return c;
    }
    std::vector<uint8_t> LastBlock() {
        std::lock_guard<std::mutex> g(lock_);
        return lastBlock_;
    }

private:
    int32_t OnMessage(const plat::ChanMessage& m) {
        std::lock_guard<std::mutex> g(lock_);
        Rec r{m.msg, m.wparam, m.lparam, {}, 0};
        if (m.hasData) {
            r.size = m.dataSize;
            r.name.assign(reinterpret_cast<const char*>(m.data), strnlen(reinterpret_cast<const char*>(m.data), m.dataSize));
            lastBlock_.assign(m.data, m.data + m.dataSize);
        }
        recs_.push_back(r);
        if (m.msg == sndproto::kMsgUser) {
            auto it = replies_.find(m.wparam);
            if (it != replies_.end()) return it->second;
        }
        return 1;
    }

    std::string endpoint_;
    plat::MsgServer server_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::vector<Rec> recs_;
    std::vector<uint8_t> lastBlock_;
    std::map<uint32_t, int32_t> replies_;
};

// A client connected to a recording server, with the connect messages taken.
struct ClientFixture {
    RecordingServer server;
    CSound sound;
    ClientFixture() {
        sound.SetEndpoint(server.Endpoint());
        Patient(sound);
        sound.Connect(77, "/nonexistent-folder");
        server.Take();
    }
};

inline Rec Slot(uint32_t i, uint32_t v) { return {sndproto::kMsgUser, i, v, {}}; }
inline Rec SlotF(uint32_t i, float f) { return {sndproto::kMsgUser, i, sndproto::FloatBits(f), {}}; }
inline Rec Cmd(uint32_t code, uint32_t operand = 0) { return {sndproto::kMsgUser, code, operand, {}}; }
inline Rec Name(const std::string& n) { return {sndproto::kMsgCopyData, 0, 0, n}; }
inline Rec Reg() { return {sndproto::kMsgUser, sndproto::kRegister, 77, {}}; }

}  // namespace soundtest
