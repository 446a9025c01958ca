#pragma once
// Ambient sound emitters of a map: up to 16 labelled sounds kept playing,
// following the listener along a node path or inside an event box, faded in
// and out, and only the nearest two positioned ones audible. Main thread.
#include <cstdint>
#include <functional>

#include "core/math_vector.h"

class SEPlayer;
struct SoundHost;
struct CObj;

// The fields of an event box the emitters read (the field's event boxes).
struct EnvSEBox {
    int32_t shape = 0;  // 1 upright cylinder, else box
    float base[3] = {0, 0, 0};
    float width = 0;      // radius, or half-width across
    float halfDepth = 0;
    float height = 0;
    float rotation = 0;   // about the vertical axis, radians
};
// True with the box when event box index exists.
using EnvSEBoxFn = std::function<bool(int32_t index, EnvSEBox& box)>;

struct EnvSEEmitter {
    float position[4];
    int32_t lastVolume;
    int32_t seId;
    int32_t kind;     // 0 free, 1 flat, 2 point, 3 node path, 4 point with node, 5 event box
    int32_t key;
    int32_t state;    // 0 playing; 1..29 fading out; 30 silent; -1 start; -2..-29 fading in
    int32_t volume;
    float range;
    int32_t life;
    int32_t lifeLength;
    int32_t enabled;
    CObj* node;       // kind 3: follows the point of its key path nearest the listener
    int32_t box;
};

class EnvSEManager {
public:
    static constexpr int kEmitterCount = 16;
    static constexpr int kFadeLength = 30;

    void InitEnvSE(SEPlayer* player, SoundHost* host);
    void ResetEnvSE();
    void SetEnvSEVolume(int32_t level);
    int AddEnvSE(int32_t seId, int32_t kind, int32_t key, int32_t volume, int32_t enabled, float range,
                 const Vector4* position, CObj* node, int32_t box);
    void SetEnvSEPlayState(int32_t key, int32_t enabled);
    void StopAllEnvSE();
    int StopEnvSEByKey(int32_t key);
    int SetEnvSELifetime(int32_t key, int32_t steps);
    void SetEnvSEPosition(int32_t key, float x, float y, float z);
    EnvSEEmitter* FindFreeEnvSE(int* index);
    void FadeEnvSEVolume(int32_t steps, int32_t target);
    void UpdateEnvSE(const Vector4& listener);
    // The map model the emitters' nodes belong to is released: a path
    // emitter has nothing left to follow and stops; a point emitter keeps
    // its point and lets go of its node.
    void ForgetMapNodes();

    EnvSEEmitter emitters[kEmitterCount] = {};
    int32_t audible = 2;
    int32_t fadeLength = kFadeLength;
    int32_t overallVolume = 100;
    int32_t overallTarget = 100;
    int32_t overallCounter = 0;
    int32_t overallLength = 0;
    float factor = 1.0f;
    SEPlayer* player = nullptr;
    SoundHost* host = nullptr;
    EnvSEBoxFn getBox;  // the field's event boxes; empty: none

private:
    void Locate(EnvSEEmitter& e, const Vector4& listener);
    void Free(EnvSEEmitter& e);
};
