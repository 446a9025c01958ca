/*
 * Carries out the sound protocol's commands on the mixer. A peer first sends a name block and
 * numbered slots, which Handle stores in that peer's state; the command code that follows makes
 * Run read them, and they are then cleared. Effects play in mixer group 2 from clips cached by
 * path, while music uses groups 0 and 1 and bypasses the cache.
 */
#include "sound/soundserver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "sound/soundproto.h"

using namespace sndproto;

namespace {
constexpr size_t kMaxCachedClips = 512;
// Measured in decoded sample bytes: 256 MiB.
constexpr size_t kMaxCachedBytes = 256u << 20;
// Music positions arrive as 44.1 kHz sample counts; fades as game frames.
constexpr double kMusicPositionScale = 48000.0 / 44100.0;
// A game frame is a thirtieth of a second; at a mix rate of 48000 that is 1600 mixer frames.
constexpr uint32_t kFramesPerGameFrame = plat::kMixRate / 30;
// Caps fades at ten minutes.
constexpr uint32_t kMaxFadeFrames = plat::kMixRate * 600;
}  // namespace

// Gives the name a playing sound is known by: "debug/se/Door.wav" becomes "door". Just the last
// extension goes, so "a.b.wav" becomes "a.b", and a leading dot is not taken for an extension.
std::string SoundServer::BaseName(const char* path) {
    if (!path) return {};
    const char* start = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') start = p + 1;
    std::string s(start);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.resize(dot);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Must yield the same text as BaseName does for the file built from this table name, or counts and
// stops by name would miss it. Dots are kept because table names come without an extension: "a.b"
// has to match "a.b.wav".
std::string SoundServer::TableName(const char* name) {
    std::string s(name ? name : "");
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SoundServer::SetDataFolder(const std::string& dir) {
    // Cached clips and remembered misses belong to the old folder, where the same path may mean
    // another file.
    clips_.clear();
    cachedBytes_ = 0;
    return files_.Set(dir);
}

void SoundServer::Say(const char* message, const char* path) {
    const std::string line = std::string(message) + ": " + (path ? path : "");
    // Says each distinct line once, so a damaged file played repeatedly does not flood the log.
    if (!said_.insert(line).second) return;
    if (log_)
        log_(line);
    else
        std::fprintf(stderr, "tonvault: %s\n", line.c_str());
}

// Returns the decoded clip, or null for an empty path, a missing file or one that does not decode.
// A missing file is not reported; one that is read but gives no clip, even an empty one, is
// reported as damaged.
plat::ClipPtr SoundServer::Clip(const char* path) {
    if (!path || !*path) return nullptr;
    auto it = clips_.find(path);
    if (it != clips_.end()) return it->second;
    std::vector<uint8_t> file;
    const bool read = files_.Read(path, plat::kMaxAudioFileBytes, file);
    plat::ClipPtr clip = read && !file.empty() ? plat::DecodeAudio(file.data(), file.size()) : nullptr;
    if (read && !clip)
        Say("damaged sound file", path);
    else if (clip && plat::AudioCut(file.data(), file.size()))
        Say("sound file cut short", path);
    size_t bytes = clip ? clip->samples.size() * sizeof(float) : 0;
    // Passing either limit empties the whole cache instead of picking entries to drop. The new
    // clip is stored afterwards, even if it alone exceeds the byte limit.
    if (clips_.size() >= kMaxCachedClips || cachedBytes_ + bytes > kMaxCachedBytes) {
        // Playing voices keep their own reference; the cache only saves decoding.
        clips_.clear();
        cachedBytes_ = 0;
    }
    cachedBytes_ += bytes;
    // Misses are remembered too, so a missing file is not searched for on every play.
    clips_[path] = clip;
    return clip;
}

// One message field serves several purposes, told apart by range: below 10 it is a slot number,
// 512 to 654 a command, 1024 and 1025 a registration. Returns 0 for what it does not recognise.
int32_t SoundServer::Handle(int peer, const plat::ChanMessage& m) {
    PeerState& s = peers_[peer];
    if (m.msg == kMsgCopyData) {
        if (!m.hasData) return 0;
        size_t n = std::min<size_t>(m.dataSize, kNameBlockSize);
        // Clears the tail of a longer earlier name, and terminates a block that arrives without a
        // zero.
        std::memset(s.name, 0, sizeof s.name);
        std::memcpy(s.name, m.data, n);  // s.name keeps a terminator past 256 bytes
        return 1;
    }
    if (m.msg == kMsgClose) {
        closeRequested_ = true;
        return 1;
    }
    if (m.msg != kMsgUser) return 0;
    if (m.wparam < kSlotCount) {
        s.slots[m.wparam] = m.lparam;
        return 1;
    }
    if (m.wparam == kRegister || m.wparam == kRegisterStarted) {
        s.registered = true;
        return 1;
    }
    if (m.wparam < kFirstCode || m.wparam > kLastCode) return 0;
    int32_t reply = Run(s, m.wparam, m.lparam);
    // Slots and the name hold only for the command that follows them.
    std::memset(s.slots, 0, sizeof s.slots);
    // A command that omits a slot therefore reads zero, not a value from the one before.
    std::memset(s.name, 0, sizeof s.name);
    return reply;
}

// Slots 1 to 3 hold the position, 4 the mode, 5 the volume, 7 the distance factor, 8 the label and
// 9 the pitch. The fractional values travel as raw float bits.
int32_t SoundServer::PlaySound(PeerState& s, bool reply) {
    plat::ClipPtr clip = Clip(s.name);
    if (!clip) return 0;
    plat::VoiceStart v;
    v.clip = clip;
    v.group = 2;
    v.volume = BitsFloat(s.slots[5]);
    v.pitch = BitsFloat(s.slots[9]);
    v.label = static_cast<int32_t>(s.slots[8]);
    v.name = BaseName(s.name);
    v.positioned = s.slots[4] == 2;
    for (int i = 0; i < 3; ++i) v.position[i] = BitsFloat(s.slots[1 + i]);
    v.distanceFactor = BitsFloat(s.slots[7]);
    uint32_t id = mixer_.Start(v);
    if (requestLog_ && v.positioned && id != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "play %s label %d at %.3f %.3f %.3f factor %g", v.name.c_str(), v.label,
                      v.position[0], v.position[1], v.position[2], v.distanceFactor);
        requestLog_(line);
    }
    // The mask keeps the voice id non-negative as a signed reply; the plain form answers just 0 or
    // 1.
    return reply ? static_cast<int32_t>(id & 0x7fffffff) : (id != 0);
}

int32_t SoundServer::PlayMusic(PeerState& s, bool fade) {
    uint32_t channel = s.slots[0];
    if (channel > 1) return 0;
    // Ogg music is decoded while it plays; anything else whole, and not kept.
    plat::VoiceStart v;
    std::vector<uint8_t> bytes;
    // A file that is there but does not play, or plays only its first part,
    // is said; a missing one is not (data sets leave music out).
    const bool read = s.name[0] && files_.Read(s.name, plat::kMaxAudioFileBytes, bytes);
    // Has to be tested before the bytes are moved into the Ogg stream below.
    const bool cut = read && plat::AudioCut(bytes.data(), bytes.size());
    if (read && !bytes.empty()) {
        if (plat::IsOggData(bytes.data(), bytes.size()))
            v.stream = plat::OpenOggStream(std::move(bytes));
        else
            v.clip = plat::DecodeAudio(bytes.data(), bytes.size());
    }
    if (!v.stream && !v.clip) {
        if (read) Say("damaged sound file", s.name);
        // A track that cannot be played still ends the channel's current music, so the old track
        // does not run on in its place.
        mixer_.StopGroup(static_cast<int>(channel), 0);
        return 0;
    }
    if (cut) Say("sound file cut short", s.name);
    v.group = static_cast<int>(channel);
    v.name = BaseName(s.name);
    // Rescales to 48 kHz: 88200 samples, two seconds, become 96000.
    v.startFrame = static_cast<double>(s.slots[1]) * kMusicPositionScale;
    v.loopStart = static_cast<double>(s.slots[2]) * kMusicPositionScale;
    v.loopEnd = static_cast<double>(s.slots[3]) * kMusicPositionScale;
    v.loop = s.slots[4] != 0;
    // Limits the game frames before multiplying, so the product cannot overflow. At a mix rate of
    // 48000 the limit is 18000 frames, and a fade of 30 becomes 48000 mixer frames, one second.
    if (fade) v.fadeInFrames = std::min(s.slots[5], kMaxFadeFrames / kFramesPerGameFrame) * kFramesPerGameFrame;
    return mixer_.Start(v) != 0;
}

int32_t SoundServer::Run(PeerState& s, uint32_t code, uint32_t operand) {
    switch (code) {
    case kPlaySound: return PlaySound(s, false);
    case kPlaySoundReply: return PlaySound(s, true);
    case kPlayMusicFade:
    case kPlayMusicFadeReply: return PlayMusic(s, true);
    case kPlayMusic:
    case kPlayMusicReply: return PlayMusic(s, false);
    case kLoadByName: return Clip(s.name) != nullptr;
    case kStopMusicFade: {
        if (s.slots[0] > 1) return 0;
        // The slot holds milliseconds. The product needs 64 bits: at a mix rate of 48000, 100000
        // ms already gives 4.8 billion before the division.
        uint64_t frames = static_cast<uint64_t>(s.slots[1]) * plat::kMixRate / 1000;
        return mixer_.StopGroup(static_cast<int>(s.slots[0]),
                                static_cast<uint32_t>(std::min<uint64_t>(frames, kMaxFadeFrames)));
    }
    case kStopMusic: return s.slots[0] > 1 ? 0 : mixer_.StopGroup(static_cast<int>(s.slots[0]), 0);
    case kStopAll: return mixer_.StopEffects();
    // Here the channel comes in the message operand, not in slot 0 as for the stops.
    case kQueryMusic: return operand > 1 ? 0 : mixer_.GroupPlaying(static_cast<int>(operand));
    case kSetMusicVolume: {
        // The clamp keeps the gain from going below zero; 2500 gives 0.75.
        uint32_t a = std::min<uint32_t>(operand, 10000);
        mixer_.SetMusicGain(1.0f - static_cast<float>(a) * 0.0001f);
        return 1;
    }
    case kSetListener: {
        float p[3], d[3];
        // Slots 0 to 2 are the listener's position, 3 to 5 its direction.
        for (int i = 0; i < 3; ++i) p[i] = BitsFloat(s.slots[i]), d[i] = BitsFloat(s.slots[3 + i]);
        mixer_.SetListener(p, d);
        if (requestLog_) {
            char line[160];
            std::snprintf(line, sizeof line, "listener %.3f %.3f %.3f", p[0], p[1], p[2]);
            requestLog_(line);
            // Logged after SetListener, so the gains listed follow the new listener position.
            for (const plat::Mixer::Heard& h : mixer_.HeardPositioned()) {
                std::snprintf(line, sizeof line, "heard label %d volume %.4f distance gain %.4f", h.label, h.volume,
                              h.distanceGain);
                requestLog_(line);
            }
        }
        return 1;
    }
    case kCountPlaying: return mixer_.CountByName(TableName(s.name));
    case kStopByName: {
        int32_t count = static_cast<int32_t>(s.slots[0]);
        // A count of zero or less stops nothing, and the oldest instances go first.
        return count > 0 ? mixer_.StopOldestByName(TableName(s.name), count) : 0;
    }
    case kVersionCheck: return s.slots[0] == kVersion ? 1 : 0;
    case kStopLabel: return mixer_.StopLabel(static_cast<int32_t>(operand));
    case kSetLabelVolume: return mixer_.SetLabelVolume(static_cast<int32_t>(operand), BitsFloat(s.slots[0]));
    case kSetLabelPosition: {
        float p[3] = {BitsFloat(s.slots[0]), BitsFloat(s.slots[1]), BitsFloat(s.slots[2])};
        return mixer_.SetLabelPosition(static_cast<int32_t>(operand), p);
    }
    case kIsLabelPlaying: return mixer_.LabelPlaying(static_cast<int32_t>(operand)) ? 1 : 0;
    default: return 0;
    }
}
