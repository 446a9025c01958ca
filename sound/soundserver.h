#pragma once
// The sound server's side of the protocol: keeps each client's argument slots
// and name block, runs each command on the mixer and gives its reply. It reads
// only regular files below the data folder it was given.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio.h"
#include "platform/msgchan.h"

class SoundServer {
public:
    explicit SoundServer(plat::Mixer& mixer) : mixer_(mixer) {}

    // The folder every sound file must lie below; false (and no file is
    // read) when it is not an existing folder.
    bool SetDataFolder(const std::string& dir);

    // One message from a client; the result is the reply.
    int32_t Handle(int peer, const plat::ChanMessage& m);
    void PeerGone(int peer) { peers_.erase(peer); }
    // A client sent the disconnect.
    bool CloseRequested() const { return closeRequested_; }
    size_t CachedClips() const { return clips_.size(); }
    // Where the server says what it cannot play as it should (a damaged or
    // cut file), once per file and message; by default its standard error,
    // which the game that started it shares.
    using LogSink = std::function<void(const std::string& line)>;
    void SetLog(LogSink sink) { log_ = std::move(sink); }
    void Say(const char* message, const char* path);
    // Where the server writes, one line each, the positioned sounds it
    // starts and, at every listener move, how loud each positioned sound
    // playing is heard (empty: nothing is written).
    void SetRequestLog(LogSink sink) { requestLog_ = std::move(sink); }

    // Lower-case base name of a path without folder and extension.
    static std::string BaseName(const char* path);
    // Lower-case bare table name, as 620 and 621 send it (a dot is part of it).
    static std::string TableName(const char* name);

private:
    struct PeerState {
        uint32_t slots[10] = {};
        char name[257] = {};
        bool registered = false;
    };
    int32_t Run(PeerState& s, uint32_t code, uint32_t operand);
    int32_t PlaySound(PeerState& s, bool reply);
    int32_t PlayMusic(PeerState& s, bool fade);
    plat::ClipPtr Clip(const char* path);

    plat::Mixer& mixer_;
    plat::DataFolder files_;
    std::unordered_map<int, PeerState> peers_;
    std::map<std::string, plat::ClipPtr> clips_;
    size_t cachedBytes_ = 0;
    bool closeRequested_ = false;
    LogSink log_;
    LogSink requestLog_;
    std::set<std::string> said_;
};
