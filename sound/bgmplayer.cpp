/*
 * Plays background music by table id, with the old piece fading out on one channel while the new
 * one starts on the other. PlayBGM looks the id up, finds the file and hands it to the CSound
 * client; StopBGMThenPlay queues the play for later instead. UpdateBGM is the clock: each call
 * advances the fades, the delayed play and the easing of the volume by one step. A current of -1
 * means stopped. InitBGM must run first, since it binds host and client and loads the table.
 */
#include "sound/bgmplayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/safefile.h"
#include "sound/csound.h"
#include "sound/soundhost.h"

int32_t LevelToAttenuation(int32_t level) {
    // Level 9 gives 0, level 0 gives 10000, and level 5 gives 4444, which AttenuationToLevel turns
    // back into 5.
    return static_cast<int32_t>(static_cast<double>(9 - level) * 10000.0 / 9.0);
}

int32_t AttenuationToLevel(int32_t attenuation) {
    return 9 - static_cast<int32_t>(std::round(static_cast<double>(attenuation) * 0.0009));
}

// Without a host, callers still get a byte they can read and flip; that fallback is shared by all
// players.
uint8_t& BGMPlayer::Channel() {
    static uint8_t unbound = 0;
    return host ? host->Channel() : unbound;
}

int BGMPlayer::InitBGM(SoundHost* h, CSound* s) {
    std::memset(queueState, 0, sizeof queueState);
    std::memset(queue, 0, sizeof queue);
    delay = 0;
    tick = 0;
    current = previous = 0;
    paused = 0;
    host = h;
    sound = s;
    // Needs host already set, as the table's path is built from it.
    ReloadBGMTable();
    return 1;
}

int BGMPlayer::ReloadBGMTable() {
    std::string path = host ? host->MakeRootPath("text/bgmtbl.tbb") : std::string("text/bgmtbl.tbb");
    return LoadBGMTable(path.c_str(), table);
}

int32_t BGMPlayer::StopBGM(int32_t fade) {
    if (sound) {
        // Turns steps of a thirtieth of a second into milliseconds: 30 becomes 990 + 10 = 1000.
        if (fade != 0)
            sound->StopMusicFade(Channel(), fade * 33 + fade / 3);
        else
            sound->StopMusic(Channel());
    }
    int32_t old = current;
    // Stopping twice must not replace the remembered id with -1.
    if (current != -1) previous = current;
    current = -1;
    return old;
}

int BGMPlayer::PlayBGM(int32_t id, int32_t start, int32_t flag, int32_t fadeIn) {
    int32_t fade = fadeIn != 0 ? fadeIn : 30;
    if (id == 0) StopBGM(fade);
    if (id == 999) return 0;
    if (id == current) return 0;
    StopBGM(fade);
    // Flipped after StopBGM, so that the stop reached the old channel and the new piece gets the
    // other one.
    Channel() ^= 1;
    // Cancelled plays keep their slot until the delay runs out; UpdateBGM then frees them without
    // playing.
    for (int i = 0; i < kQueueSize; ++i)
        if (queueState[i] == kQueuePlay) queue[i].a = -1;
    const BGMEntry* e = nullptr;
    for (const BGMEntry& t : table)
        if (t.id == id) {
            e = &t;
            break;
        }
    // An unknown id returns 0, but by now the old music has been stopped.
    if (!e) return 0;
    char name[64];
    std::snprintf(name, sizeof name, "%s%s.ogg", "debug/bgm/", e->name);
    std::string root = host ? host->MakeRootPath(name) : std::string(name);
    CSafeFile probe;
    if (probe.Open(root.c_str(), "rb")) {
        probe.Close();
    } else {
        std::snprintf(name, sizeof name, "%s%s.wav", "debug/bgm/", e->name);
    }
    if (std::memcmp(e->name + 2, "6999", 4) == 0) {
        // A no-music entry: the music stays stopped, the id is remembered.
        if (current != -1) previous = current;
        current = id;
        return 1;
    }
    int32_t ls = static_cast<int32_t>(e->loopStart), le = static_cast<int32_t>(e->loopEnd);
    // Without a usable loop range the limits become 0 and 99999999.
    if (e->loopFlag == 0 || e->loopEnd == e->loopStart || e->loopEnd == 0) ls = 0, le = 99999999;
    loopStart = ls;
    std::string path = host ? host->MakeRootPath(name) : std::string(name);
    int32_t ch = Channel();
    if (sound) {
        if (flag)
            fadeIn ? sound->PlayMusicFadeReply(ch, path.c_str(), start, ls, le, e->loopFlag, 48000, fadeIn)
                   : sound->PlayMusicReply(ch, path.c_str(), start, ls, le, e->loopFlag, 48000);
        else
            fadeIn ? sound->PlayMusicFade(ch, path.c_str(), start, ls, le, e->loopFlag, 48000, fadeIn)
                   : sound->PlayMusic(ch, path.c_str(), start, ls, le, e->loopFlag, 48000);
        // A piece started while paused repeats the pause request for its own channel.
        if (paused) sound->PauseMusic(ch);
    }
    if (current != -1) previous = current;
    current = id;
    return 1;
}

void BGMPlayer::SetBGMVolume(int32_t level) { SetBGMAttenuation(LevelToAttenuation(level)); }

// Reads the base value, so fades and ducking do not change the reported level.
int32_t BGMPlayer::GetBGMVolume() const { return AttenuationToLevel(baseAttenuation); }

void BGMPlayer::SetBGMAttenuation(int32_t a) {
    baseAttenuation = a;
    SetBGMCurrentAttenuation(a);
}

// Leaves baseAttenuation alone, so UpdateBGM later eases back from this value.
void BGMPlayer::SetBGMCurrentAttenuation(int32_t a) {
    currentAttenuation = a;
    if (sound) sound->SetMusicVolume(a);
}

int BGMPlayer::QueryBGM() { return sound ? sound->QueryMusic(Channel()) : 0; }

void BGMPlayer::FadeBGM(int32_t percent, int32_t frames) {
    // Drops earlier fades so that two never pull at the volume in the same step.
    for (int i = 0; i < kQueueSize; ++i)
        if (queueState[i] == kQueueFade) queueState[i] = kQueueFree;
    // The percentage scales the distance from silence: base 2000 at 50 gives 10000 - 4000 = 6000.
    int32_t target = static_cast<int32_t>(10000 - static_cast<int64_t>(10000 - baseAttenuation) * percent * 100 / 10000);
    QueueBGMEntry(kQueueFade, target, frames, currentAttenuation, tick);
}

int BGMPlayer::QueueBGMEntry(uint8_t state, int32_t a, int32_t b, int32_t from, int32_t t) {
    for (int i = 0; i < kQueueSize; ++i) {
        if (queueState[i] != kQueueFree) continue;
        queueState[i] = state;
        queue[i] = {a, b, from, t};
        return 1;
    }
    return 0;
}

void BGMPlayer::UpdateBGM() {
    bool fading = false;
    for (int i = 0; i < kQueueSize; ++i) {
        BGMQueueEntry& q = queue[i];
        if (queueState[i] == kQueueFade) {
            // A zero length counts as finished at once rather than dividing by it.
            float t = q.b > 0 ? static_cast<float>(tick - q.tick) / static_cast<float>(q.b) : 2.0f;
            if (t > 1.0f) {
                queueState[i] = kQueueFree;
                currentAttenuation = q.a;
            } else {
                currentAttenuation = q.from + static_cast<int32_t>(static_cast<float>(q.a - q.from) * t);
            }
            if (sound) sound->SetMusicVolume(currentAttenuation);
            fading = true;
        } else if (queueState[i] == kQueuePlay) {
            if (--delay > 0) continue;
            delay = 0;
            // Freed before PlayBGM runs, whose cancelling loop would otherwise mark this slot too.
            queueState[i] = kQueueFree;
            if (q.a >= 0) PlayBGM(q.a, q.b, 0, 0);
        }
    }
    if (!fading) {
        int32_t target = baseAttenuation, shift = 2;
        bool hold = false;
        if (host && host->FieldActive()) {
            uint8_t duck = host->BgmDuckState();
            if (duck == 1 || duck == 2) {
                // Keeps a quarter of the distance from silence: base 2000 gives 8000.
                target = 10000 + (baseAttenuation * 25 - 250000) / 100;
                shift = 4;
            } else if (duck == 3) {
                hold = true;
            }
        }
        if (!hold && currentAttenuation != target) {
            int32_t d = (target - currentAttenuation) >> shift;
            // A small positive difference shifts to 0, as 3 >> 2 does; the forced step of 1 lets
            // the volume reach the target.
            if (d == 0) d = target > currentAttenuation ? 1 : -1;
            currentAttenuation += d;
            if (sound) sound->SetMusicVolume(currentAttenuation);
        }
    }
    ++tick;
}

int BGMPlayer::StopBGMThenPlay(int32_t id, int32_t fade, int32_t start) {
    int reply = sound ? sound->QueryMusic(Channel()) : 0;
    for (int i = 0; i < kQueueSize; ++i)
        if (queueState[i] == kQueuePlay) queueState[i] = kQueueFree;
    QueueBGMEntry(kQueuePlay, id, start, 0, tick);
    if (sound) sound->StopMusicFade(Channel(), fade);
    delay = fade;
    // Otherwise the delayed PlayBGM would turn away the same id as already playing.
    current = -1;
    return reply;
}

int BGMPlayer::WaitBGM() const {
    // A cancelled play also counts as waiting until its delay has run out.
    for (int i = 0; i < kQueueSize; ++i)
        if (queueState[i] == kQueuePlay && delay != 0) return 0;
    return 1;
}

void BGMPlayer::PauseBGM() {
    paused = 1;
    if (sound) sound->PauseMusic(Channel());
}

void BGMPlayer::ResumeBGM() {
    paused = 0;
    if (sound) sound->ResumeMusic(Channel());
}
