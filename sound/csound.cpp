/*
 * Client side of the sound server, a separate process reached over a message channel. Public calls
 * pack their arguments into 32-bit slots and pass through Command, which sends slots, an optional
 * name and finally the command code. Connect attaches to a server or starts one and checks its
 * version; afterwards Reach re-attaches or restarts on demand, with a growing pause between
 * starts. Connect, HasServer, Command and Disconnect hold requestLock_ while they work. Attach,
 * StartServer, Reach and Send rely on the caller holding it, and must not take it again, since
 * std::mutex is not recursive.
 */
#include "sound/csound.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/alert.h"
#include "platform/clock.h"
#include "sound/soundproto.h"

using namespace sndproto;

std::string sndproto::DefaultEndpoint() { return plat::UserEndpointName("TONVAULT.Tonvault"); }

namespace {
// The signed difference survives the 32-bit clock's wrap: now 0x10 against at 0xFFFFFFF0 is 32 ms
// later. The two times must lie less than 2^31 ms apart, about 24 days.
bool Elapsed(uint32_t now, uint32_t at) { return static_cast<int32_t>(now - at) >= 0; }
}  // namespace

CSound::CSound() : endpoint_(plat::PrivateEndpointName("TONVAULT.Tonvault")) {}

CSound::~CSound() { channel_.Close(); }

void CSound::SetRestartBackoff(uint32_t firstMs, uint32_t maxMs) {
    backoffFirstMs_ = firstMs;
    // A maximum below the first pause is raised to it, so the cap in Reach cannot shorten the
    // pause.
    backoffMaxMs_ = maxMs < firstMs ? firstMs : maxMs;
    backoffMs_ = firstMs;
}

// The return value tells whether the request went through; the server's own answer is in reply,
// and a 0 there is not a failed send.
bool CSound::Send(uint32_t msg, uint32_t w, uint32_t l, int32_t& reply) {
    plat::ChanMessage m;
    m.msg = msg;
    m.wparam = w;
    m.lparam = l;
    return channel_.Request(m, reply);
}

bool CSound::SendName(const char* name) {
    // Always a zeroed 256-byte block: only the name and its terminator leave the process.
    plat::ChanMessage m;
    m.msg = kMsgCopyData;
    m.hasData = true;
    m.dataTag = 0;
    m.dataSize = kNameBlockSize;
    std::memset(m.data, 0, kNameBlockSize);
    if (name) {
        // strnlen bounds the read and leaves the last byte zero, so a longer name is cut but still
        // terminated.
        size_t n = strnlen(name, kNameBlockSize - 1);
        std::memcpy(m.data, name, n);
    }
    int32_t reply;
    return channel_.Request(m, reply);
}

// Opens the channel and registers the game window. refused becomes true only when a plain
// kRegister was delivered and answered with 0, which lets callers tell a server that said no from
// one that is absent. A zero answer to kRegisterStarted is accepted. A failed attempt leaves the
// channel closed.
bool CSound::Attach(uint32_t registration, bool* refused) {
    if (refused) *refused = false;
    if (!channel_.Connect(endpoint_, replyTimeoutMs_)) return false;
    // A private name is ours alone: whatever listens there must be the server
    // this client started (it listens on the socket the client bound).
    // Anything else is not spoken to.
    if (privateEndpoint_ && (startedPid_ <= 0 || channel_.PeerPid() != startedPid_)) {
        channel_.Close();
        if (!strangerSaid_) std::fprintf(stderr, "sound server at %s is not the game's own: not used\n", endpoint_.c_str());
        strangerSaid_ = true;
        return false;
    }
    int32_t reply = 0;
    bool sent = Send(kMsgUser, registration, static_cast<uint32_t>(gameWindow), reply);
    if (!sent || (reply == 0 && registration == kRegister)) {
        if (refused) *refused = sent;
        channel_.Close();
        return false;
    }
    // A successful registration ends the start-up phase, so the next outage begins again with the
    // shortest pause.
    backoffMs_ = backoffFirstMs_;
    justStarted_ = false;
    return true;
}

// Launches a server process and records its pid and start time, without waiting until it is ready.
// On failure why receives a reason, if the caller passed one.
bool CSound::StartServer(std::string* why) {
    if (serverPath[0] == 0) {
        if (why) *why = "the server's path does not fit in 256 bytes";
        return false;
    }
    // One server at a time: a predecessor that still runs is stopped before its pid is
    // overwritten.
    if (startedPid_ > 0 && plat::ProcessRunning(startedPid_)) plat::StopProcess(startedPid_, 50);
    // A server that went may have left its name to whoever took it since.
    if (privateEndpoint_) endpoint_ = plat::PrivateEndpointName("TONVAULT.Tonvault");
    // The name is bound here, before the server exists, and the server gets
    // the socket, not the name: the name never shows on its command line
    // (readable by every local user), and no one can take it first.
    // The path is one argument: no shell ever splits it.
    const int bound = plat::BindEndpoint(endpoint_);
    std::vector<std::string> args{serverPath, "--listen-fd", std::to_string(plat::kPassedFd), "--ready-fd",
                                  std::to_string(plat::kReadyFd)};
    if (!dataFolder_.empty()) args.insert(args.end(), {"--data", dataFolder_});
    int32_t pid = -1;
    // A failed bind or a failed ready_.Open leaves pid at -1, and the shared failure path below
    // handles both.
    if (bound >= 0 && ready_.Open()) pid = plat::StartProcess(args, bound, ready_.WriteEnd());
    // Saved at once, because the closing calls that follow may change errno.
    const int error = errno;
    ready_.CloseWriteEnd();
    plat::CloseEndpoint(bound);
    ++startCount_;
    if (pid <= 0) {
        ready_.Close();
        if (why)
            *why = bound < 0 ? "its endpoint " + endpoint_ + " is taken or invalid"
                             : std::string("could not start ") + serverPath + ": " + std::strerror(error);
        // With no pid on record, Attach turns away whatever answers on a private endpoint.
        startedPid_ = 0;
        return false;
    }
    startedPid_ = pid;
    startedAt_ = plat::WallMs();
    justStarted_ = true;
    return true;
}

// Tells a server that ended early from one that is merely slow only through why; both return
// false, so Connect asks ProcessRunning as well.
bool CSound::AwaitStart(uint32_t ms, std::string& why) {
    switch (ready_.Wait(ms)) {
    case plat::ReadySignal::kReady: return true;
    case plat::ReadySignal::kEnded:
        why = std::string(serverPath) + " ended before it was ready";
        return false;
    case plat::ReadySignal::kWaiting: break;
    }
    why = std::string(serverPath) + " did not say it was ready within " + std::to_string(ms) + " ms";
    return false;
}

// Returns true only with an open, registered channel. When it has to start a server it still
// returns false, so the command that triggered the start is dropped and a later call attaches.
bool CSound::Reach() {
    if (channel_.IsOpen()) return true;
    // The server is a process of its own on the wall clock: its grace and the
    // back-off between starts read the wall, never the stepped game clock.
    uint32_t now = plat::WallMs();
    // A server we started may still be coming up: leave it time, do not wait for it.
    const bool comingUp = justStarted_ && startedPid_ > 0 && !Elapsed(now, startedAt_ + startGraceMs_) &&
                          plat::ProcessRunning(startedPid_);
    // A wait of 0 only polls, so a command does not stall while the server is still loading.
    if (comingUp && ready_.Wait(0) == plat::ReadySignal::kWaiting) return false;
    bool refused = false;
    if (Attach(justStarted_ ? kRegisterStarted : kRegister, &refused)) return true;
    if (refused) return false;  // a server is there and said no: the request is dropped
    // The server signalled or ended but could not be attached yet; within the grace time no
    // replacement is started.
    if (comingUp) return false;
    if (!Elapsed(now, nextStartAt_)) return false;
    StartServer();
    // The pause is set whether or not the start worked. With SetRestartBackoff(1000, 5000)
    // successive pauses are 1000, 2000, 4000 and then 5000 ms.
    nextStartAt_ = now + backoffMs_;
    backoffMs_ = backoffMs_ * 2 > backoffMaxMs_ ? backoffMaxMs_ : backoffMs_ * 2;
    return false;
}

// More than a query: through Reach it can attach to a server or start one.
bool CSound::HasServer() {
    std::lock_guard<std::mutex> g(requestLock_);
    return gameWindow != 0 && Reach();
}

// Returns 1 once the server has answered the version check, even when the versions differ, and 0
// otherwise. After a 0 gameWindow stays set, so later commands keep trying through Reach.
int CSound::Connect(int32_t window, const char* folder) {
    std::lock_guard<std::mutex> g(requestLock_);
    int n = folder ? std::snprintf(serverPath, sizeof serverPath, "%s/tonvault.dll", folder)
                   : std::snprintf(serverPath, sizeof serverPath, "./tonvault.dll");
    if (n < 0 || static_cast<size_t>(n) >= sizeof serverPath) serverPath[0] = 0;  // never run a cut path
    gameWindow = window;
    answered_ = false;
    spare[0] = spare[1] = 0;
    channel_.Close();
    backoffMs_ = backoffFirstMs_;
    nextStartAt_ = plat::WallMs();
    bool refused = false;
    std::string why;
    bool found = Attach(kRegister, &refused);
    if (refused) {
        why = "the sound server at the endpoint refused the game";
    } else if (!found && StartServer(&why)) {
        // Start-up only: wait for the new server's word (a loaded machine
        // takes its time to run it), never longer than the bound.
        const bool ready = AwaitStart(startWaitMs_, why);
        // A server that missed the time limit but still runs gets one attempt anyway. If that
        // fails, why keeps the timeout message from AwaitStart.
        if (ready || plat::ProcessRunning(startedPid_)) {
            found = Attach(kRegisterStarted, &refused);
            if (!found && ready) why = std::string(serverPath) + (refused ? " refused the game" : " did not answer");
        }
        // Gives the new server time before Reach may start another, since StartServer stops the
        // one that is running.
        nextStartAt_ = plat::WallMs() + backoffMs_;
    }
    int32_t reply = 0;
    // The version goes out like slot 0 of a command and kVersionCheck is the command itself, so
    // the order matters and reply ends up holding the check's answer.
    if (found && !(Send(kMsgUser, 0, kVersion, reply) && Send(kMsgUser, kVersionCheck, 0, reply))) {
        found = false;
        why = "the sound server did not answer the version check";
    }
    if (!found) {
        std::fprintf(stderr, "sound off: %s (tried again while the game runs)\n", why.c_str());
        return 0;
    }
    answered_ = true;
    if (reply == 0)
        plat::Alert("Tonvault.dllとのバージョンが一致しません。\n予期せぬ不具合が発生する可能性があります。\n");
    return 1;
}

int CSound::Disconnect() {
    std::lock_guard<std::mutex> g(requestLock_);
    if (gameWindow != 0) {
        // Only a server that is there is told; none is started to be closed.
        if (channel_.IsOpen() || Attach(kRegister)) {
            int32_t reply;
            Send(kMsgClose, 0, 0, reply);
        }
        // Cleared after the attempt to attach, because Attach sends gameWindow. From here on
        // Command and HasServer do nothing until the next Connect.
        gameWindow = 0;
    }
    answered_ = false;
    channel_.Close();
    if (startedPid_ > 0) {
        // Reap our server once it has gone; it is not ended here. A loaded machine
        // can take a while to let it exit, and an unreaped child outlives the game
        // as a zombie where the init process reaps nothing.
        for (int i = 0; i < 300 && plat::ProcessRunning(startedPid_); ++i) plat::SleepMs(10);
        startedPid_ = 0;
    }
    return 1;
}

// The lock spans the whole sequence, so slots of two threads' commands cannot mix. The code goes
// last, once slots and name have been delivered; if one of those sends fails, the code is not
// sent. A 0 can mean no server, a failed send, a zero answer or simply that wantReply was false.
int CSound::Command(uint32_t code, uint32_t operand, const Slot* slots, size_t slotCount, const char* name,
                    bool nameFirst, bool wantReply) {
    std::lock_guard<std::mutex> g(requestLock_);
    if (gameWindow == 0 || !Reach()) return 0;
    int32_t reply = 0;
    if (name && nameFirst && !SendName(name)) return 0;
    for (size_t i = 0; i < slotCount; ++i)
        if (!Send(kMsgUser, slots[i].index, slots[i].value, reply)) return 0;
    if (name && !nameFirst && !SendName(name)) return 0;
    if (!Send(kMsgUser, code, operand, reply)) return 0;
    return wantReply ? reply : 0;
}

int CSound::PlaySoundCommand(uint32_t code, const char* path, int32_t c, float x, float y, float z, int32_t mode,
                             float volume, float distance, int32_t label, float pitch) {
    // Each slot carries one 32-bit word. Floats go through FloatBits, since a plain cast would
    // turn a volume of 0.5 into 0.
    const Slot slots[] = {{0, static_cast<uint32_t>(c)},
                          {1, FloatBits(x)},
                          {2, FloatBits(y)},
                          {3, FloatBits(z)},
                          {4, static_cast<uint32_t>(mode)},
                          {5, FloatBits(volume)},
                          {6, 0},
                          {7, FloatBits(distance)},
                          {8, static_cast<uint32_t>(label)},
                          {9, FloatBits(pitch)}};
    return Command(code, 0, slots, 10, path, false, code == kPlaySoundReply);
}

int CSound::PlaySound(const char* path, int32_t c, float x, float y, float z, int32_t mode, float volume,
                      float distance, int32_t label, float pitch) {
    return PlaySoundCommand(kPlaySound, path, c, x, y, z, mode, volume, distance, label, pitch);
}

int CSound::PlaySoundReply(const char* path, int32_t c, float x, float y, float z, int32_t mode, float volume,
                           float distance, int32_t label, float pitch) {
    return PlaySoundCommand(kPlaySoundReply, path, c, x, y, z, mode, volume, distance, label, pitch);
}

int CSound::PlayMusicCommand(uint32_t code, int32_t channel, const char* path, int32_t start, int32_t loopStart,
                             int32_t loopEnd, int32_t loopFlag, int32_t rate, int32_t fadeIn, bool fade) {
    // The loop points are scaled and truncated: at rate 48000 a loopStart of 96000 becomes 88200.
    // A rate of 0 or less, or 44100 itself, leaves them alone.
    if (rate > 0 && rate != 44100) {
        // Positions go out as 44.1 kHz sample counts.
        float factor = 44100.0f / static_cast<float>(rate);
        loopStart = static_cast<int32_t>(static_cast<float>(loopStart) * factor);
        loopEnd = static_cast<int32_t>(static_cast<float>(loopEnd) * factor);
    }
    const Slot slots[] = {{0, static_cast<uint32_t>(channel)},  {1, static_cast<uint32_t>(start)},
                          {2, static_cast<uint32_t>(loopStart)}, {3, static_cast<uint32_t>(loopEnd)},
                          {4, static_cast<uint32_t>(loopFlag)},  {5, static_cast<uint32_t>(fadeIn)}};
    bool reply = code == kPlayMusicFadeReply || code == kPlayMusicReply;
    // The fade length sits last in the array, so the plain variants leave it out by sending five
    // slots instead of six.
    return Command(code, 0, slots, fade ? 6 : 5, path, false, reply);
}

int CSound::PlayMusicFade(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                          int32_t loopFlag, int32_t rate, int32_t fadeIn) {
    return PlayMusicCommand(kPlayMusicFade, channel, path, start, loopStart, loopEnd, loopFlag, rate, fadeIn, true);
}
int CSound::PlayMusicFadeReply(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                               int32_t loopFlag, int32_t rate, int32_t fadeIn) {
    return PlayMusicCommand(kPlayMusicFadeReply, channel, path, start, loopStart, loopEnd, loopFlag, rate, fadeIn,
                            true);
}
int CSound::PlayMusic(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                      int32_t loopFlag, int32_t rate) {
    return PlayMusicCommand(kPlayMusic, channel, path, start, loopStart, loopEnd, loopFlag, rate, 0, false);
}
int CSound::PlayMusicReply(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                           int32_t loopFlag, int32_t rate) {
    return PlayMusicCommand(kPlayMusicReply, channel, path, start, loopStart, loopEnd, loopFlag, rate, 0, false);
}

int CSound::LoadByName(const char* path, int32_t mode) {
    // mode acts only as a gate here and is not sent; values from -2 upwards go through. The result
    // is 0 in either case.
    if (mode < -2) return 0;
    return Command(kLoadByName, 0, nullptr, 0, path, false, false);
}

// The length is in milliseconds, so callers that count steps convert first, as BGMPlayer::StopBGM
// does.
int CSound::StopMusicFade(int32_t channel, int32_t fadeMs) {
    const Slot slots[] = {{0, static_cast<uint32_t>(channel)}, {1, static_cast<uint32_t>(fadeMs)}};
    return Command(kStopMusicFade, 0, slots, 2, nullptr, false, true);
}

int CSound::StopMusic(int32_t channel) {
    const Slot slots[] = {{0, static_cast<uint32_t>(channel)}};
    return Command(kStopMusic, 0, slots, 1, nullptr, false, true);
}

int CSound::StopAll() { return Command(kStopAll, 0, nullptr, 0, nullptr, false, true); }

int CSound::QueryMusic(int32_t channel) {
    // A single number fits in the operand, so no slots are needed and one message does the work.
    return Command(kQueryMusic, static_cast<uint32_t>(channel), nullptr, 0, nullptr, false, true);
}

int CSound::SetMusicVolume(int32_t attenuation) {
    return Command(kSetMusicVolume, static_cast<uint32_t>(attenuation), nullptr, 0, nullptr, false, true);
}

int CSound::SetListener(float px, float py, float pz, float dx, float dy, float dz) {
    // Slots 6 to 9 carry constants, so all ten slots are set for each call.
    const Slot slots[] = {{0, FloatBits(px)}, {1, FloatBits(py)}, {2, FloatBits(pz)}, {3, FloatBits(dx)},
                          {4, FloatBits(dy)}, {5, FloatBits(dz)}, {6, 0},             {7, 0},
                          {8, 0},             {9, FloatBits(1.0f)}};
    return Command(kSetListener, 0, slots, 10, nullptr, false, true);
}

int CSound::CountPlaying(const char* name) { return Command(kCountPlaying, 0, nullptr, 0, name, false, true); }

int CSound::StopByName(const char* name, int32_t count, int32_t a, int32_t b) {
    const Slot slots[] = {{0, static_cast<uint32_t>(count)}, {1, static_cast<uint32_t>(a)}, {2, static_cast<uint32_t>(b)}};
    // The one command here that sends its name ahead of the slots. It asks for no reply, so the
    // result is 0 on success too.
    return Command(kStopByName, 0, slots, 3, name, true, false);
}

int CSound::StopLabel(int32_t label) {
    return Command(kStopLabel, static_cast<uint32_t>(label), nullptr, 0, nullptr, false, true);
}

int CSound::SetLabelVolume(int32_t label, float volume) {
    const Slot slots[] = {{0, FloatBits(volume)}};
    return Command(kSetLabelVolume, static_cast<uint32_t>(label), slots, 1, nullptr, false, true);
}

int CSound::SetLabelPosition(int32_t label, const float* position, const float* second) {
    // A null pointer is sent as three zeros, which the server receives exactly like a real
    // position at 0, 0, 0.
    const Slot slots[] = {{0, position ? FloatBits(position[0]) : 0u}, {1, position ? FloatBits(position[1]) : 0u},
                          {2, position ? FloatBits(position[2]) : 0u}, {3, second ? FloatBits(second[0]) : 0u},
                          {4, second ? FloatBits(second[1]) : 0u},     {5, second ? FloatBits(second[2]) : 0u}};
    return Command(kSetLabelPosition, static_cast<uint32_t>(label), slots, 6, nullptr, false, true);
}

int CSound::IsLabelPlaying(int32_t label) {
    return Command(kIsLabelPlaying, static_cast<uint32_t>(label), nullptr, 0, nullptr, false, true);
}

// This and the methods below return constants without taking the lock or using the channel.
int CSound::IsLoaded(const char*) { return 1; }
int CSound::PauseMusic(int32_t) { return 1; }
int CSound::ResumeMusic(int32_t) { return 1; }

int CSound::OnFileRead(const char*, const void*, uint32_t, int, int, int) { return 0; }
int CSound::Stub3(int, int, int) { return 0; }
int CSound::Stub2(int, int) { return 0; }
