#pragma once
// The client of the sound server. Every request is a fixed sequence of
// synchronous messages: argument slots in ascending order, a 256-byte name
// block where the command has one, then the command, whose reply some
// operations return. The server is found (or started once) at Connect, which
// waits until a started server says it is ready; a server that has gone is
// started again in the background with back-off, and no request ever waits
// for a server to come up.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/msgchan.h"

class CSound {
public:
    CSound();
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Where the server listens and how a started one is told so; tests give
    // each server a name of its own. Set before Connect. Unset, every server
    // this client starts gets a fresh private name (no other user can take
    // it first).
    void SetEndpoint(const std::string& name) {
        endpoint_ = name;
        privateEndpoint_ = false;
    }
    const std::string& Endpoint() const { return endpoint_; }
    // The game's data folder, handed to a server this client starts: the only
    // folder it reads sound files from. Set before Connect.
    void SetDataFolder(const std::string& dir) { dataFolder_ = dir; }
    // Waits after a start that found no server: the first and the longest.
    void SetRestartBackoff(uint32_t firstMs, uint32_t maxMs);
    // How long Connect waits at most for a server it started to say it is
    // ready (kStartWaitMs; tests on a loaded machine give a sanitized server
    // longer). Connect goes on as soon as the server says so or ends.
    void SetStartWait(uint32_t ms) { startWaitMs_ = ms; }
    static constexpr uint32_t kStartWaitMs = 5000;
    // How long a request waits for its reply before the connection counts as
    // lost (1 s; a sanitized server on a loaded machine may decode a file for
    // longer). Takes effect on the next connection.
    void SetReplyTimeout(uint32_t ms) { replyTimeoutMs_ = ms; }
    // How long a server that was started may take to show itself before the
    // next request counts it as failed (kStartGraceMs of the wall clock).
    void SetStartGrace(uint32_t ms) { startGraceMs_ = ms; }
    static constexpr uint32_t kStartGraceMs = 3000;

    // Builds the server path "<folder>/tonvault.dll" ("./tonvault.dll" for a
    // null folder; a path that does not fit in 256 bytes is not used), finds
    // or starts the server and checks the protocol version. 1 when connected
    // to a server; 0 when none could be reached (later requests keep trying),
    // said on the error stream with the reason.
    int Connect(int32_t gameWindow, const char* folder);
    // Sends the disconnect to a reachable server and leaves the connected
    // state. 1 always.
    int Disconnect();
    bool IsConnected() const { return gameWindow != 0; }
    // True once the last Connect found a server of this user that answered
    // the version check; Disconnect clears it.
    bool ServerAnswered() const { return answered_.load(); }
    // True while a server answers on the channel (a server that has gone is
    // started again in the background, with back-off).
    bool HasServer();
    // The design's name for the lookup: 1 when a server answers, else 0.
    int FindServer() { return HasServer() ? 1 : 0; }

    // The live commands (see the protocol table); 0 whenever not connected or
    // no server is reachable.
    int PlaySound(const char* path, int32_t c, float x, float y, float z, int32_t mode, float volume,
                  float distance, int32_t label, float pitch);
    int PlaySoundReply(const char* path, int32_t c, float x, float y, float z, int32_t mode, float volume,
                       float distance, int32_t label, float pitch);
    int PlayMusicFade(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                      int32_t loopFlag, int32_t rate, int32_t fadeIn);
    int PlayMusicFadeReply(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                           int32_t loopFlag, int32_t rate, int32_t fadeIn);
    int PlayMusic(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                  int32_t loopFlag, int32_t rate);
    int PlayMusicReply(int32_t channel, const char* path, int32_t start, int32_t loopStart, int32_t loopEnd,
                       int32_t loopFlag, int32_t rate);
    // Modes below -2 (the file layer's notices) send nothing.
    int LoadByName(const char* path, int32_t mode);
    int StopMusicFade(int32_t channel, int32_t fadeMs);
    int StopMusic(int32_t channel);
    int StopAll();
    int QueryMusic(int32_t channel);
    int SetMusicVolume(int32_t attenuation);
    int SetListener(float px, float py, float pz, float dx, float dy, float dz);
    int CountPlaying(const char* name);
    int StopByName(const char* name, int32_t count, int32_t a, int32_t b);
    int StopLabel(int32_t label);
    int SetLabelVolume(int32_t label, float volume);
    int SetLabelPosition(int32_t label, const float* position, const float* second);
    int IsLabelPlaying(int32_t label);

    // Answered without the server.
    int IsLoaded(const char* path);
    // Hooks of the file layer and the game: the file layer hands over every
    // file it has read, the game calls around saves and in its play-time tick.
    // The link does nothing with them.
    int OnFileRead(const char* path, const void* data, uint32_t size, int word1, int word2, int word3);
    // OnFileRead as the file layer's notice (FileSysSetSoundFileNotice).
    static int FileReadNotice(CSound* client, const char* path, const void* data, uint32_t size) {
        return client->OnFileRead(path, data, size, 0, 0, 0);
    }
    int Stub3(int a, int b, int c);
    int Stub2(int a, int b);
    int PauseMusic(int32_t channel);
    int ResumeMusic(int32_t channel);

    // Process id of the server this client started last (0 none).
    int32_t StartedServer() const { return startedPid_; }
    // Number of server starts so far.
    int StartCount() const { return startCount_; }

    int32_t gameWindow = 0;        // 0: not connected
    char serverPath[256] = {};     // the server executable
    int32_t spare[2] = {};

private:
    struct Slot {
        uint32_t index;
        uint32_t value;
    };
    // Runs one command under the request mutex: slots, name block, command.
    // nameFirst: the name block precedes the slots (621).
    int Command(uint32_t code, uint32_t operand, const Slot* slots, size_t slotCount, const char* name,
                bool nameFirst, bool wantReply);
    int PlayMusicCommand(uint32_t code, int32_t channel, const char* path, int32_t start, int32_t loopStart,
                         int32_t loopEnd, int32_t loopFlag, int32_t rate, int32_t fadeIn, bool fade);
    int PlaySoundCommand(uint32_t code, const char* path, int32_t c, float x, float y, float z, int32_t mode,
                         float volume, float distance, int32_t label, float pitch);
    // The channel to a registered server, or false without waiting.
    bool Reach();
    // Connects and registers; false when no server listens or it refuses
    // (refused is then set: a server is there, none is to be started).
    bool Attach(uint32_t registration, bool* refused = nullptr);
    // Starts the server; false (with the reason in why) when it could not be.
    bool StartServer(std::string* why = nullptr);
    // Waits up to ms for the server just started to say it is ready; false
    // with the reason when it did not.
    bool AwaitStart(uint32_t ms, std::string& why);
    bool Send(uint32_t msg, uint32_t w, uint32_t l, int32_t& reply);
    bool SendName(const char* name);

    std::mutex requestLock_;
    plat::MsgChannel channel_;
    std::string endpoint_;
    bool privateEndpoint_ = true;
    bool strangerSaid_ = false;  // a listener not our own was met (said once)
    std::atomic<bool> answered_{false};
    std::string dataFolder_;
    int32_t startedPid_ = 0;
    uint32_t startedAt_ = 0;
    bool justStarted_ = false;
    plat::ReadySignal ready_;  // the started server's word that it serves
    int startCount_ = 0;
    uint32_t nextStartAt_ = 0;
    uint32_t backoffFirstMs_ = 1000;
    uint32_t startWaitMs_ = kStartWaitMs;
    uint32_t replyTimeoutMs_ = 1000;
    uint32_t startGraceMs_ = kStartGraceMs;
    uint32_t backoffMaxMs_ = 30000;
    uint32_t backoffMs_ = 1000;
};
