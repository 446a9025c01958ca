/*
 * Keeps a fixed table of ambient sounds going around a listener. AddEnvSE fills a slot, and
 * UpdateEnvSE then moves it on one step per call. Its first pass places path and box emitters,
 * advances the one state number that holds both fade and start, and sends volumes, starts and
 * stops to the player under the emitter's key as label. Its second pass compares distances and
 * turns fades round, which the next update acts on. InitEnvSE comes first, since without a player
 * nothing is started.
 */
#include "sound/envse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/obj.h"
#include "sound/seplayer.h"
#include "sound/soundhost.h"

void EnvSEManager::ResetEnvSE() {
    std::memset(emitters, 0, sizeof emitters);
    // Zero would pass as a box index in Locate, which rejects negative ones, so a cleared slot
    // needs -1.
    for (EnvSEEmitter& e : emitters) e.box = -1;
    audible = 2;
    fadeLength = kFadeLength;
    overallVolume = overallTarget = 100;
    overallCounter = overallLength = 0;
    factor = 1.0f;
}

void EnvSEManager::InitEnvSE(SEPlayer* p, SoundHost* h) {
    ResetEnvSE();
    player = p;
    host = h;
}

void EnvSEManager::SetEnvSEVolume(int32_t level) {
    factor = level < 0 ? 0.0f : static_cast<float>(std::min(level, 9)) / 9.0f;
}

void EnvSEManager::Free(EnvSEEmitter& e) {
    std::memset(&e, 0, sizeof e);
    e.box = -1;
}

int EnvSEManager::AddEnvSE(int32_t seId, int32_t kind, int32_t key, int32_t volume, int32_t enabled, float range,
                           const Vector4* position, CObj* node, int32_t box) {
    EnvSEEmitter* e = nullptr;
    bool reused = false;
    // Adding a flat sound again takes over the slot with the same seId, giving it the new key and
    // volume but keeping lastVolume and the fade state. Other kinds take a free slot each time.
    if (kind == 1)
        for (EnvSEEmitter& o : emitters)
            if (o.kind == 1 && o.seId == seId) {
                e = &o;
                reused = true;
                break;
            }
    if (!e) {
        e = FindFreeEnvSE(nullptr);
        if (!e) return 0;
        Free(*e);
    }
    e->enabled = enabled;
    e->box = -1;
    if (position) e->position[0] = position->x, e->position[1] = position->y, e->position[2] = position->z,
                  e->position[3] = position->w;
    e->lifeLength = 0;
    e->range = range;
    e->life = 0;
    e->kind = kind;
    e->key = key;
    e->volume = volume;
    // State 30 is silent and not started; the second pass of UpdateEnvSE turns it into -1 once the
    // emitter is enabled and near enough.
    if (!reused) {
        e->lastVolume = 0;
        e->state = kFadeLength;
    }
    e->seId = seId;
    e->node = (kind == 3 || kind == 4) ? node : nullptr;
    if (kind == 5) e->box = box;
    if (kind == 1 && enabled) {
        if (!reused) {
            e->state = -1;
        } else if (e->state > 0) {
            // Half way back in; a result of -1 would restart the sound, 0 or more has not begun.
            int32_t r = e->state - 15;
            e->state = r == -1 ? -2 : r >= 0 ? -1 : r;
        }
    }
    return 1;
}

void EnvSEManager::SetEnvSEPlayState(int32_t key, int32_t enabled) {
    for (EnvSEEmitter& e : emitters) {
        if (e.kind == 0 || e.key != key || e.enabled == enabled) continue;
        if (e.enabled) {
            if (e.state == 0)
                e.state = 1;
            else if (e.state < 0)
                e.state = -e.state;
        }
        e.enabled = enabled;
    }
}

void EnvSEManager::StopAllEnvSE() {
    // Stopping by key also frees later slots with the same key, which the kind test then passes
    // over.
    for (EnvSEEmitter& e : emitters)
        if (e.kind != 0) StopEnvSEByKey(e.key);
}

int EnvSEManager::StopEnvSEByKey(int32_t key) {
    int n = 0;
    for (EnvSEEmitter& e : emitters) {
        if (e.kind == 0 || e.key != key) continue;
        if (player) player->StopSELabel(key);
        Free(e);
        ++n;
    }
    return n;
}

// Zero steps stops the emitters at once. A positive count restarts their age and lets UpdateEnvSE
// fade them out; a negative one sets no limit, as only lengths above zero are counted.
int EnvSEManager::SetEnvSELifetime(int32_t key, int32_t steps) {
    if (steps == 0) return StopEnvSEByKey(key);
    int n = 0;
    for (EnvSEEmitter& e : emitters) {
        if (e.kind == 0 || e.key != key) continue;
        e.lifeLength = steps;
        e.life = 0;
        ++n;
    }
    return n;
}

void EnvSEManager::SetEnvSEPosition(int32_t key, float x, float y, float z) {
    for (EnvSEEmitter& e : emitters) {
        if (e.kind != 2 || e.key != key) continue;
        e.position[0] = x, e.position[1] = y, e.position[2] = z;
        if (player) player->SetSELabelPosition(key, e.position, nullptr);
    }
}

void EnvSEManager::ForgetMapNodes() {
    for (EnvSEEmitter& e : emitters) {
        if (e.kind == 3 && e.node) {
            if (player) player->StopSELabel(e.key);
            Free(e);
        } else if (e.kind == 4) {
            // Locate reads the node for kind 3 only, so this emitter goes on at its stored
            // position.
            e.node = nullptr;
        }
    }
}

EnvSEEmitter* EnvSEManager::FindFreeEnvSE(int* index) {
    for (int i = 0; i < kEmitterCount; ++i)
        if (emitters[i].kind == 0) {
            if (index) *index = i;
            return &emitters[i];
        }
    return nullptr;
}

void EnvSEManager::FadeEnvSEVolume(int32_t steps, int32_t target) {
    overallLength = steps;
    overallCounter = 0;
    overallTarget = target;
}

void EnvSEManager::Locate(EnvSEEmitter& e, const Vector4& L) {
    if (e.kind == 3 && e.node) {
        Vector4 p;
        e.node->NearestFrameOnPath(L, &p, nullptr, nullptr);
        e.position[0] = p.x, e.position[1] = p.y, e.position[2] = p.z;
        if (player) player->SetSELabelPosition(e.key, e.position, nullptr);
        return;
    }
    // Without an active field, a box lookup or the box itself, the emitter keeps its last
    // position.
    if (e.kind != 5 || e.box < 0 || !host || !host->FieldActive() || !getBox) return;
    EnvSEBox b;
    if (!getBox(e.box, b)) return;
    // A box of negative size spans the other way from its base point: its
    // bounds are put in order before clamping.
    const float width = std::fabs(b.width), depth = std::fabs(b.halfDepth);
    const float zLow = std::min(0.0f, b.height), zHigh = std::max(0.0f, b.height);
    if (b.shape == 1) {
        float z = std::clamp(L.z, b.base[2] + zLow, b.base[2] + zHigh);
        float dx = L.x - b.base[0], dy = L.y - b.base[1];
        float d2 = dx * dx + dy * dy;
        if (d2 > width * width) {
            // Pulls the point back to the rim along the line from the axis: with radius 10 and an
            // offset of 30, 40 the distance is 50, k is 0.2 and the offset becomes 6, 8.
            float k = width / std::sqrt(d2);
            e.position[0] = b.base[0] + dx * k, e.position[1] = b.base[1] + dy * k;
        } else {
            e.position[0] = L.x, e.position[1] = L.y;
        }
        e.position[2] = z;
    } else {
        float c = std::cos(b.rotation), s = std::sin(b.rotation);
        float rx = L.x - b.base[0], ry = L.y - b.base[1], rz = L.z - b.base[2];
        // Turns the offset into the box's own axes so that each side can be clamped alone; a
        // clamped point is turned back below.
        float lx = c * rx + s * ry, ly = -s * rx + c * ry;
        float cx = std::clamp(lx, -width, width), cy = std::clamp(ly, -depth, depth);
        float cz = std::clamp(rz, zLow, zHigh);
        if (cx == lx && cy == ly) {
            e.position[0] = L.x, e.position[1] = L.y, e.position[2] = b.base[2] + cz;
        } else {
            e.position[0] = b.base[0] + c * cx - s * cy;
            e.position[1] = b.base[1] + s * cx + c * cy;
            e.position[2] = b.base[2] + cz;
        }
    }
    if (player) player->SetSELabelPosition(e.key, e.position, nullptr);
}

void EnvSEManager::UpdateEnvSE(const Vector4& L) {
    for (int i = 0; i < kEmitterCount; ++i) {
        EnvSEEmitter& e = emitters[i];
        if (e.kind == 0) continue;
        Locate(e, L);
        if (!e.enabled) {
            if (e.state == 0)
                e.state = 1;
            else if (e.state < 0)
                e.state = std::max(e.state + 15, 1);
        }
        if (overallLength > 0) {
            if (++overallCounter >= overallLength) {
                overallVolume = overallTarget;
                overallLength = 0;
            }
        }
        int32_t base = static_cast<int32_t>(factor * static_cast<float>(overallVolume));
        if (overallLength > 0)
            base += static_cast<int32_t>(static_cast<float>(overallTarget - overallVolume) *
                                         static_cast<float>(overallCounter) / static_cast<float>(overallLength));
        // Both factors are percentages, so full volume is 10000 and the 0.0001 below brings it to
        // 1: volume 80 at base 50 gives 4000, sent as 0.4.
        float vol = static_cast<float>(e.volume) * static_cast<float>(base);
        // The gain follows the state: -10 and 20 both give a third, so the second pass can add or
        // subtract 30 without a jump in volume.
        float k;
        if (e.state == kFadeLength)
            k = 0.0f;
        else if (e.state == 0)
            k = 1.0f;
        else if (e.state < 0)
            k = static_cast<float>(-e.state) / 30.0f;
        else
            k = static_cast<float>(30 - e.state) / 30.0f;
        // A length of 4 scales by 1, 0.75, 0.5 and 0.25 before the sound is stopped.
        if (e.lifeLength > 0)
            k *= static_cast<float>(e.lifeLength - e.life) / static_cast<float>(e.lifeLength);
        float w = k * vol;
        // Whole numbers are compared so that an unchanged volume costs no call. At -1 the label
        // may not be playing yet, so nothing is sent.
        if (static_cast<int32_t>(w) != e.lastVolume) {
            e.lastVolume = static_cast<int32_t>(w);
            if (e.state != -1 && player) player->SetSELabelVolume(e.key, w * 0.0001f);
        }
        if (e.state >= 1 && e.state <= 29) {
            if (++e.state >= kFadeLength) {
                if (player) player->StopSELabel(e.key);
                e.state = kFadeLength;
            }
        } else if (e.state == 0) {
            uint32_t frame = host ? host->FrameCounter() : 0;
            // Each slot asks once in 32 frames, on the frame matching its index, which spreads the
            // queries out. A sound found ended goes back to -1 and starts again.
            if (frame % 32 == static_cast<uint32_t>(i) && player && !player->IsSELabelPlaying(e.key)) e.state = -1;
        } else if (e.state == -1) {
            if (!player || !player->IsSELabelPlaying(e.key)) {
                int sent = 0;
                if (player) {
                    if (e.kind == 1) {
                        sent = player->PlaySE(e.seId, 0, 1, e.key, 0);
                    } else {
                        Vector4 p(e.position[0], e.position[1], e.position[2], e.position[3]);
                        sent = player->PlaySE3DAt(e.seId, p, 0, 1, e.key, 1, e.range, 0);
                    }
                }
                // After a failed start the state stays at -1, so the next update tries again
                // unless the second pass silences the emitter.
                if (sent) e.state = -2;
            } else {
                e.state = -2;
            }
        } else if (e.state < -1) {
            if (--e.state <= -kFadeLength) e.state = 0;
        }
        if (e.lifeLength > 0 && ++e.life >= e.lifeLength) {
            if (player) player->StopSELabel(e.key);
            Free(e);
        }
    }

    // Audibility: only the nearest positioned emitters sound.
    float dist[kEmitterCount];
    float listed[kEmitterCount];
    int count = 0;
    for (int i = 0; i < kEmitterCount; ++i) {
        const EnvSEEmitter& e = emitters[i];
        dist[i] = 0.0f;
        if (!e.enabled || e.kind < 2 || e.kind > 5) continue;
        float dx = e.position[0] - L.x, dy = e.position[1] - L.y, dz = e.position[2] - L.z;
        dist[i] = std::max(dx * dx + dy * dy + dz * dz, 1.0f);
        listed[count++] = dist[i];
    }
    // Distances are squared, so with no more candidates than audible the limit lies just under
    // 1000 units.
    float threshold = 999999.0f;
    if (count > audible) {
        std::sort(listed, listed + count);
        // The first distance past the allowed number is the limit, and the test below is strict,
        // so a tie with it is silent: 4, 9, 9, 25 with audible 2 gives 9, and just the first
        // sounds.
        threshold = listed[audible];
    }
    for (int i = 0; i < kEmitterCount; ++i) {
        EnvSEEmitter& e = emitters[i];
        if (e.kind == 0) continue;
        bool sound = e.enabled && (e.kind == 1 || (e.kind >= 2 && e.kind <= 5 && dist[i] < threshold));
        if (sound) {
            // Taking off 30 reverses the fade at the same gain. From 29 that would give -1, the
            // start state, while the sound is still fading out, hence -2; at 30 it has to be
            // started afresh.
            if (e.state >= 1 && e.state <= 28)
                e.state -= 30;
            else if (e.state == 29)
                e.state = -2;
            else if (e.state == 30)
                e.state = -1;
        } else {
            if (e.state < 0)
                e.state += 30;
            else if (e.state == 0)
                e.state = 1;
        }
    }
}
