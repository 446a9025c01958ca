#pragma once
// The sound-effect and voice front end: plays by table id in 2D or at a world
// position, with retrigger intervals, instance limits, voice replacement,
// labels, label fades and the listener. Callable from any thread: every
// request to the server, and every change of the recent-start and label-fade
// records, is made under one spin lock.
#include <atomic>
#include <cstdint>

#include "core/math_vector.h"
#include "sound/soundtables.h"

class CSound;
struct SoundHost;

struct SELabelFade {
    int32_t id;
    int32_t label;
    int32_t from;
    int32_t to;
    int32_t length;
    int32_t counter;
};

struct SERecent {
    int16_t id;         // -1 free
    int16_t countdown;
};

class SEPlayer {
public:
    static constexpr int kFadeCount = 32;
    static constexpr int kRecentCount = 32;

    // Clears the tables and records, binds host and client, reads
    // "text/setbl.tbb" and "text/voice.tbb" from host's root. 1.
    int InitSoundTables(SoundHost* host, CSound* sound, float distanceScale, SoundSymbolFn symbols = nullptr);

    void SetSEVolume(int32_t level);
    void SetVoiceVolume(int32_t level);
    int32_t GetSEVolume() const;
    int32_t GetVoiceVolume() const;
    void SetSEAttenuation(int32_t a);
    void SetVoiceAttenuation(int32_t a);
    void SetSEDistanceScale(float scale) { distanceScale.store(scale, std::memory_order_relaxed); }

    int PlaySE(int32_t id, int32_t volume, int32_t c, int32_t label, int32_t voice);
    int PlaySE3D(int32_t id, float x, float y, float z, int32_t volume, int32_t c, int32_t label, int32_t rangeMode,
                 float range, int32_t voice);
    int PlaySE3DAt(int32_t id, const Vector4& position, int32_t volume, int32_t c, int32_t label, int32_t rangeMode,
                   float range, int32_t voice);
    int LoadSE(int32_t id, int32_t flag);
    int IsLoadedSE(int32_t id);
    // Callers hold the lock (LockSE).
    int CheckPlaySE(int32_t id);

    int StopSE(int32_t id, int32_t count, int32_t voice);
    int StopVoiceLabel(int32_t voiceId);
    int StopSELabel(int32_t label);
    int IsSELabelPlaying(int32_t label);
    int SetSELabelVolume(int32_t label, float volume);
    int SetSELabelPosition(int32_t label, const float* position, const float* second);
    int SetSELabelPositionVec(int32_t label, const Vector4& position, const Vector4& second);
    int StopAllSE();
    void FadeSELabel(int32_t id, int32_t label, int32_t from, int32_t to, int32_t steps);
    void SetSEListener(const Vector4& position, const Vector4& direction);
    void SetSEListenerXYZ(float px, float py, float pz, float dx, float dy, float dz);
    void LockSE();
    void UnlockSE();

    // One logic step: label fades, then the recent-start countdowns.
    void UpdateSE();

    SEEntry se[kSETableSize] = {};
    VoiceEntry voices[kVoiceTableSize] = {};
    SELabelFade fades[kFadeCount] = {};
    SoundHost* host = nullptr;
    CSound* sound = nullptr;
    std::atomic<int32_t> seAttenuation{0};
    std::atomic<int32_t> voiceAttenuation{0};
    std::atomic<int32_t> lockWord{0};
    std::atomic<float> distanceScale{10.0f};
    float listener[3] = {0, 0, 0};
    float direction[3] = {0, -1, 0};
    SERecent recent[kRecentCount] = {};
    std::atomic<float> seGain{1.0f};
    std::atomic<float> voiceGain{1.0f};

private:
    // The request body of PlaySE/PlaySE3D, lock held. positioned: x, y, z, the
    // range mode and range apply.
    int PlayLocked(int32_t id, int32_t volume, int32_t c, int32_t label, bool voice, bool positioned, float x,
                   float y, float z, int32_t rangeMode, float range);
    bool CheckSERetrigger(int32_t id);
    bool CheckSEInstanceLimit(int32_t id);
    bool CheckVoiceReplace(int32_t id);
    std::string Path(const char* folder, const char* name) const;
};
