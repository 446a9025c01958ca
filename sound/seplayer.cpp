/*
 * Turns sound table ids into requests to the CSound client. A play call checks the id against its
 * table, takes the spin lock and enters PlayLocked, which applies the table's start rules, works
 * out volume, pitch, path and placement, and sends the request. The start rules and label fades
 * live in small fixed record arrays that UpdateSE advances, so intervals and fade lengths are
 * counted in its calls. InitSoundTables has to run before other threads use the player. The lock
 * is not reentrant: a public method that locks must not be called with the lock held.
 */
#include "sound/seplayer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "sound/bgmplayer.h"
#include "sound/csound.h"
#include "sound/soundhost.h"
#include "sound/soundproto.h"

namespace {
// Raised to the table's pitch value: 0 gives a factor of 1, and 24 gives about 2.
constexpr float kPitchStep = 1.0293f;

// Holds the spin lock for a scope.
class SELock {
public:
    explicit SELock(SEPlayer& p) : p_(p) { p_.LockSE(); }
    ~SELock() { p_.UnlockSE(); }
    SELock(const SELock&) = delete;
    SELock& operator=(const SELock&) = delete;

private:
    SEPlayer& p_;
};

// A negative id becomes a huge unsigned value, so one comparison rejects both ends of the range.
bool InRange(int32_t id, bool voice) {
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(voice ? kVoiceTableSize : kSETableSize);
}
}  // namespace

void SEPlayer::LockSE() {
    int32_t expected = 0;
    while (!lockWord.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange writes the value it saw into expected. Without this reset the next try
        // would match 1 against 1 and enter while another thread holds the lock.
        expected = 0;
        SleepMicro(100);
    }
}

// The release pairs with the acquire in LockSE, so the next holder sees the records as this one
// left them. Ownership is not checked, so call it solely from the thread that locked.
void SEPlayer::UnlockSE() { lockWord.exchange(0, std::memory_order_release); }

// Takes no lock and resets lockWord itself, so no other thread may be inside the player. The
// volume settings survive a second call. A null host leaves the root empty and the table paths
// relative.
int SEPlayer::InitSoundTables(SoundHost* h, CSound* s, float scale, SoundSymbolFn symbols) {
    std::memset(se, 0, sizeof se);
    std::memset(voices, 0, sizeof voices);
    sound = s;
    host = h;
    listener[0] = listener[1] = listener[2] = 0.0f;
    direction[0] = 0.0f, direction[1] = -1.0f, direction[2] = 0.0f;
    lockWord.store(0);
    // Id 0 is a valid table index, so a free record is marked by -1 rather than by zero.
    for (SERecent& r : recent) r = {-1, 0};
    std::memset(fades, 0, sizeof fades);
    distanceScale.store(scale);
    std::string root = h ? h->root : std::string();
    LoadSETable((root + "text/setbl.tbb").c_str(), se);
    // The voice table is always "text/voice.csv", read in its .tbb form.
    LoadVoiceTable((root + "text/voice.tbb").c_str(), voices, symbols);
    return 1;
}

// The attenuation counts ten-thousandths taken off full gain: 0 gives 1.0, 2500 gives 0.75, 10000
// gives silence. Plays and fade steps read the gain when they run, so sounds already started keep
// their volume.
void SEPlayer::SetSEAttenuation(int32_t a) {
    seAttenuation.store(a);
    seGain.store(1.0f - static_cast<float>(a) * 0.0001f);
}

void SEPlayer::SetVoiceAttenuation(int32_t a) {
    voiceAttenuation.store(a);
    voiceGain.store(1.0f - static_cast<float>(a) * 0.0001f);
}

void SEPlayer::SetSEVolume(int32_t level) { SetSEAttenuation(LevelToAttenuation(level)); }
void SEPlayer::SetVoiceVolume(int32_t level) { SetVoiceAttenuation(LevelToAttenuation(level)); }
int32_t SEPlayer::GetSEVolume() const { return AttenuationToLevel(seAttenuation.load()); }
int32_t SEPlayer::GetVoiceVolume() const { return AttenuationToLevel(voiceAttenuation.load()); }

std::string SEPlayer::Path(const char* folder, const char* name) const {
    // Holds a name of up to 47 characters with the voice folder, or 50 with the sound-effect
    // folder; snprintf cuts a longer path, extension first.
    char rel[64];
    std::snprintf(rel, sizeof rel, "%s%s.wav", folder, name);
    return host ? host->MakeRootPath(rel) : std::string(rel);
}

// Refuses a start while an earlier one of the same id is still counting down. With an interval of
// 3, a new start passes after the third UpdateSE. The record is taken here, before the instance
// limit is checked, so a start refused by that limit still begins the interval.
bool SEPlayer::CheckSERetrigger(int32_t id) {
    int interval = se[id].retrigger;
    if (interval <= 0) return true;
    for (const SERecent& r : recent)
        if (r.id == id && r.countdown > 0) return false;
    // Takes the first free record, or else the one with the least countdown left, whose sound
    // loses the smallest part of its interval.
    int slot = -1;
    for (int i = 0; i < kRecentCount; ++i) {
        if (recent[i].id == -1) {
            slot = i;
            break;
        }
        if (slot < 0 || recent[i].countdown < recent[slot].countdown) slot = i;
    }
    recent[slot] = {static_cast<int16_t>(id), static_cast<int16_t>(interval)};
    return true;
}

// Counts by file name, so table entries that share a name share the count too. A non-zero
// limitRule refuses the new start; zero makes room for it by stopping playing instances.
bool SEPlayer::CheckSEInstanceLimit(int32_t id) {
    const SEEntry& e = se[id];
    if (e.limit <= 0 || !sound) return true;
    int n = sound->CountPlaying(e.name);
    if (n < e.limit) return true;
    if (e.limitRule) return false;
    // Leaves limit - 1 playing, so that the new start reaches the limit exactly: with a limit of 3
    // and 5 playing, 5 - 3 + 1 = 3 are stopped and 2 remain.
    sound->StopByName(e.name, n - e.limit + 1, 0, 1);
    return true;
}

// Decides what happens when the voice's label is already sounding: rule 0 stops the old voice,
// rule 1 refuses the new one, and other values let both sound under one label.
bool SEPlayer::CheckVoiceReplace(int32_t id) {
    if (!sound) return true;
    int32_t label = voices[id].label + sndproto::kVoiceLabelBase;
    if (!sound->IsLabelPlaying(label)) return true;
    switch (voices[id].replaceRule) {
    case 0: sound->StopLabel(label); return true;
    case 1: return false;
    default: return true;
    }
}

// Needs the lock held and an id already checked against the chosen table. Returns 0 when a start
// rule refuses and 1 otherwise, even without a client; the client's own result is not passed on.
int SEPlayer::PlayLocked(int32_t id, int32_t volume, int32_t c, int32_t label, bool voice, bool positioned, float x,
                         float y, float z, int32_t rangeMode, float range) {
    const char* name;
    float vol;
    float pitch = 1.0f;
    if (voice) {
        if (!CheckVoiceReplace(id)) return 0;
        name = voices[id].name;
        // Request volume and table volume are both percentages, hence the 0.0001: 100 * 80 * a
        // gain of 0.5 * 0.0001 = 0.4.
        vol = static_cast<float>(static_cast<float>(volume) * (voices[id].volume * voiceGain.load())) * 0.0001f;
        // A voice ignores the caller's label and uses its table label, the same one
        // CheckVoiceReplace and StopVoiceLabel look for.
        label = voices[id].label + sndproto::kVoiceLabelBase;
    } else {
        if (!CheckSERetrigger(id)) return 0;
        if (!CheckSEInstanceLimit(id)) return 0;
        name = se[id].name;
        vol = static_cast<float>(static_cast<float>(volume) * (se[id].volume * seGain.load())) * 0.0001f;
        pitch = std::pow(kPitchStep, static_cast<float>(se[id].pitch));
    }
    std::string path = Path(voice ? "debug/voice/" : "debug/se/", name);
    if (sound) sound->LoadByName(path.c_str(), -1);
    float px = 0, py = 0, pz = 0, distance = 1.0f;
    int32_t mode = 0;
    if (positioned) {
        // The server treats a sound as positioned when this value is 2.
        mode = 2;
        // Range mode 0 keeps just the direction: the source is moved to 1000 units from the
        // listener, so its real distance does not reach the server. With the listener at the
        // origin, (3, 0, 4) has length 5 and k = 200, giving (600, 0, 800). A source exactly at
        // the listener gets k = 0, which avoids a division by zero.
        if (rangeMode == 0) {
            float d[3] = {x - listener[0], y - listener[1], z - listener[2]};
            float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            float k = len > 0.0f ? 1000.0f / len : 0.0f;
            px = listener[0] + d[0] * k;
            py = listener[1] + d[1] * k;
            pz = listener[2] + d[2] * k;
            distance = 0.0001f;
        } else {
            px = x, py = y, pz = z;
            // Here the true position is sent, and the range multiplies the global scale: 10 * 1.5
            // gives a factor of 15.
            distance = distanceScale.load() * range;
        }
    }
    if (sound) {
        if (c == 0)
            sound->PlaySound(path.c_str(), c, px, py, pz, mode, vol, distance, label, pitch);
        else
            sound->PlaySoundReply(path.c_str(), c, px, py, pz, mode, vol, distance, label, pitch);
    }
    return 1;
}

int SEPlayer::PlaySE(int32_t id, int32_t volume, int32_t c, int32_t label, int32_t voice) {
    if (!InRange(id, voice != 0)) {
        plat::Alert("PlaySE no over\n");
        return 0;
    }
    SELock lock(*this);
    return PlayLocked(id, volume, c, label, voice != 0, false, 0, 0, 0, 0, 0);
}

int SEPlayer::PlaySE3D(int32_t id, float x, float y, float z, int32_t volume, int32_t c, int32_t label,
                       int32_t rangeMode, float range, int32_t voice) {
    if (!InRange(id, voice != 0)) {
        plat::Alert("PlaySE no over\n");
        return 0;
    }
    bool flat = voice ? voices[id].flat != 0 : se[id].flat != 0;
    // PlaySE takes the lock itself, so this hand-over must come before the lock below, or the
    // thread would wait for itself forever.
    if (flat) return PlaySE(id, volume, c, label, voice);
    SELock lock(*this);
    return PlayLocked(id, volume, c, label, voice != 0, true, x, y, z, rangeMode, range);
}

int SEPlayer::PlaySE3DAt(int32_t id, const Vector4& p, int32_t volume, int32_t c, int32_t label, int32_t rangeMode,
                         float range, int32_t voice) {
    return PlaySE3D(id, p.x, p.y, p.z, volume, c, label, rangeMode, range, voice);
}

int SEPlayer::LoadSE(int32_t id, int32_t flag) {
    if (static_cast<uint32_t>(id) > 999) {
        plat::Alert("LoadSE no over\n");
        return 0;
    }
    SELock lock(*this);
    std::string path = Path("debug/se/", se[id].name);
    return sound ? sound->LoadByName(path.c_str(), flag ? -1 : 0) : 0;
}

int SEPlayer::IsLoadedSE(int32_t id) {
    if (static_cast<uint32_t>(id) > 999) {
        plat::Alert("IsLoadedSE no over\n");
        return 0;
    }
    return sound ? sound->IsLoaded(Path("debug/se/", se[id].name).c_str()) : 0;
}

// Takes no lock because the caller already holds it; locking here would never return.
int SEPlayer::CheckPlaySE(int32_t id) {
    if (!InRange(id, false)) {
        plat::Alert("CheckPlaySE no over\n");
        return 0;
    }
    return sound ? sound->CountPlaying(se[id].name) : 0;
}

// Stops by file name, not by id, so other entries with the same name are affected too. The server
// stops nothing for a count of zero or less.
int SEPlayer::StopSE(int32_t id, int32_t count, int32_t voice) {
    if (!InRange(id, voice != 0)) {
        plat::Alert("StopSE no over\n");
        return 0;
    }
    SELock lock(*this);
    const char* name = voice ? voices[id].name : se[id].name;
    return sound ? sound->StopByName(name, count, 0, 1) : 0;
}

int SEPlayer::StopVoiceLabel(int32_t voiceId) {
    if (!InRange(voiceId, true)) {
        plat::Alert("StopSE no over\n");
        return 0;
    }
    // Left unlocked here since StopSELabel locks.
    return StopSELabel(voices[voiceId].label + sndproto::kVoiceLabelBase);
}

int SEPlayer::StopSELabel(int32_t label) {
    SELock lock(*this);
    return sound ? sound->StopLabel(label) : 0;
}

int SEPlayer::IsSELabelPlaying(int32_t label) {
    SELock lock(*this);
    return sound ? sound->IsLabelPlaying(label) : 0;
}

int SEPlayer::SetSELabelVolume(int32_t label, float volume) {
    SELock lock(*this);
    return sound ? sound->SetLabelVolume(label, volume) : 0;
}

int SEPlayer::SetSELabelPosition(int32_t label, const float* position, const float* second) {
    SELock lock(*this);
    return sound ? sound->SetLabelPosition(label, position, second) : 0;
}

int SEPlayer::SetSELabelPositionVec(int32_t label, const Vector4& position, const Vector4& second) {
    float p[3] = {position.x, position.y, position.z};
    float s[3] = {second.x, second.y, second.z};
    return SetSELabelPosition(label, p, s);
}

int SEPlayer::StopAllSE() {
    SELock lock(*this);
    int r = sound ? sound->StopAll() : 0;
    // Otherwise a fade still running would set the volume of a new sound that reuses its label.
    // The retrigger countdowns are kept.
    std::memset(fades, 0, sizeof fades);
    return r;
}

// Volumes are percentages and steps are UpdateSE calls; nothing is sent until the next one. A new
// fade of a label already fading replaces the old one and starts again at from.
void SEPlayer::FadeSELabel(int32_t id, int32_t label, int32_t from, int32_t to, int32_t steps) {
    // The id picks the table volume that every fade step reads.
    if (!InRange(id, false)) {
        plat::Alert("FadeSELabel no over\n");
        return;
    }
    SELock lock(*this);
    SELabelFade* slot = nullptr;
    // A fade of label 0 is never stepped, so never ends: a later one reuses
    // it rather than taking another record each time.
    for (SELabelFade& f : fades)
        if (f.label == label && (label != 0 || f.length != 0)) {
            slot = &f;
            break;
        }
    if (!slot)
        for (SELabelFade& f : fades)
            if (f.label == 0 && f.length == 0) {
                slot = &f;
                break;
            }
    // With all records taken, the fade is dropped and the label keeps its volume.
    if (!slot) return;
    *slot = {id, label, from, to, steps, 0};
}

void SEPlayer::SetSEListener(const Vector4& p, const Vector4& d) { SetSEListenerXYZ(p.x, p.y, p.z, d.x, d.y, d.z); }

void SEPlayer::SetSEListenerXYZ(float px, float py, float pz, float dx, float dy, float dz) {
    SELock lock(*this);
    // PlayLocked measures directions from this copy, and the lock keeps it from reading a
    // half-written position.
    listener[0] = px, listener[1] = py, listener[2] = pz;
    direction[0] = dx, direction[1] = dy, direction[2] = dz;
    if (sound) sound->SetListener(px, py, pz, dx, dy, dz);
}

void SEPlayer::UpdateSE() {
    // Worker threads write these records under the lock; so does the step.
    SELock lock(*this);
    for (SELabelFade& f : fades) {
        if (f.label == 0 || f.length <= 0) continue;
        // Counting before the division makes the last step t = 1, so the fade ends exactly on its
        // target.
        f.counter += 1;
        float t = static_cast<float>(f.counter) / static_cast<float>(f.length);
        // Blends and rounds to the nearest whole percentage: from 100 to 0 in 4 steps, the first
        // has t = 0.25 and gives 75.
        int32_t v = static_cast<int32_t>((1.0f - t) * static_cast<float>(f.from) + t * static_cast<float>(f.to) + 0.5f);
        int8_t entryVolume = InRange(f.id, false) ? se[f.id].volume : 0;
        float volume = static_cast<float>(static_cast<float>(v) * entryVolume * seGain.load()) * 0.0001f;
        if (sound) sound->SetLabelVolume(f.label, volume);
        // Frees the record once the target volume has been sent.
        if (f.counter >= f.length) f = {};
    }
    for (SERecent& r : recent) {
        if (r.countdown <= 0) continue;
        // Clearing the id at zero makes the record free for CheckSERetrigger.
        if (--r.countdown == 0) r.id = -1;
    }
}
