#pragma once
// The BGM front end: music by table id on two alternating server channels,
// the music volume as an attenuation (0 full .. 10,000 silent), timed fades,
// the field's automatic duck and queued plays. Main thread only.
#include <cstdint>

#include "sound/soundtables.h"

class CSound;
struct SoundHost;

struct BGMQueueEntry {
    int32_t a;      // fade: target attenuation; delayed play: the id (-1 cancelled)
    int32_t b;      // fade: length in steps; delayed play: start position
    int32_t from;   // fade: attenuation at the start
    int32_t tick;   // tick counter at the start
};

class BGMPlayer {
public:
    static constexpr int kQueueSize = 8;
    enum : uint8_t { kQueueFree = 0, kQueueFade = 1, kQueuePlay = 2 };

    // Clears the player, binds the host and client, reads the table from
    // host's root ("text/bgmtbl.tbb"). 1.
    int InitBGM(SoundHost* host, CSound* sound);
    int ReloadBGMTable();
    int PlayBGM(int32_t id, int32_t start, int32_t flag, int32_t fadeIn);
    int32_t StopBGM(int32_t fade);
    void SetBGMVolume(int32_t level);
    int32_t GetBGMVolume() const;
    void SetBGMAttenuation(int32_t a);
    void SetBGMCurrentAttenuation(int32_t a);
    int32_t GetCurrentBGM() const { return current; }
    int32_t GetPreviousBGM() const { return previous; }
    int QueryBGM();
    void FadeBGM(int32_t percent, int32_t frames);
    void UpdateBGM();
    int StopBGMThenPlay(int32_t id, int32_t fade, int32_t start);
    int QueueBGMEntry(uint8_t state, int32_t a, int32_t b, int32_t from, int32_t tick);
    int WaitBGM() const;
    void PauseBGM();
    void ResumeBGM();

    BGMEntry table[kBGMTableSize] = {};
    SoundHost* host = nullptr;
    CSound* sound = nullptr;
    int32_t delay = 0;
    BGMQueueEntry queue[kQueueSize] = {};
    uint8_t queueState[kQueueSize] = {};
    int32_t baseAttenuation = 0;
    int32_t currentAttenuation = 0;
    int32_t current = 0;
    int32_t previous = 0;
    int32_t tick = 0;
    int32_t paused = 0;
    int32_t loopStart = 0;

private:
    uint8_t& Channel();
};

// (9 - level) x 10,000 / 9 in floating point, truncated: the shared level scale.
int32_t LevelToAttenuation(int32_t level);
// 9 - round-half-away(attenuation x 0.0009).
int32_t AttenuationToLevel(int32_t attenuation);
