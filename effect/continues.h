#pragma once
// Continues: an effect started again and again at parts of an actor's model
// (at most 8), and a sound effect played at an interval with its volume
// faded in and out (at most 16), for a while on behalf of an actor. Added
// from motion orders on any thread under the game's reader/writer locks
// (the second for effects, the third for sounds); stepped on the main
// thread. A released actor's continues stop at once.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
struct CObj;

struct CEfxCont {
    Vector4 lastPosition;  // of the last spawn; x -100000 at first
    CCharMgr* owner;
    CObj** parts;  // the candidate spots ("ECtemp", back of the heap)
    int16_t partCount;
    int16_t lastPart;  // -1 at first
    int32_t effect;
    float remaining;  // ends below 0
    float interval;
    float nextSpawn;
    const float* timeSource;  // the time that passes per step
    int32_t attach;           // 1: bound to the part node
    float minDistance;
};

struct CPSECont {
    CCharMgr* owner;
    int32_t sound;
    float duration, remaining, interval, nextPlay;
    float fadeIn, fadeOut;
    int32_t follow;     // 1: offset from the owner; 0: a fixed world point
    float position[3];  // x below -20000: no position
    int32_t volume;
    int32_t anime, animeLayer;  // -1: not bound to an animation
};

constexpr int kEfxContinues = 8, kSEContinues = 16;

// What the continues start: effects and sound effects.
class ContinueHost {
public:
    virtual ~ContinueHost() = default;
    // At a world point turned by the facing, without owner; or bound to a
    // node's matrix with the owner. timeStep: the effect's time per step.
    virtual void SpawnAt(int effect, const Vector4& at, float facing, const float* timeStep) = 0;
    virtual void SpawnBound(int effect, CObj* node, CCharMgr* owner, const float* timeStep) = 0;
    virtual void PlaySE(int sound, int volume) = 0;
    virtual void PlaySE3D(int sound, const Vector4& at, int volume) = 0;
};

// The parts of a model: every node with children, once per child (a leaf
// child counts only while its parent is shown). Count, or fill up to max.
int CountContinueParts(const CObj* root);
int CollectContinueParts(CObj* root, CObj** out, int max);

// (owner, effect, duration, interval, time source 0/1 the owner's step, 2
// the frame step, attach, minimum distance): 1 when added; a ninth raises
// "tarin EffectContinue", an owner without parts gets none.
int StartEffectContinue(CCharMgr* owner, int effect, float duration, float interval, int timeSource, int attach,
                        float minDistance);
// (owner, sound, x, y, z, duration, interval, follow, bind, anime layer,
// fade-in, fade-out): 1 when added.
int StartSEContinue(CCharMgr* owner, int sound, float x, float y, float z, float duration, float interval,
                    int follow, int bind, int animeLayer, float fadeIn, float fadeOut);

void UpdateEffectContinues(ContinueHost& host);
void UpdateSEContinues(ContinueHost& host);
// The running field's updates: its effects and the sound front end.
void UpdateEffectContinues();
void UpdateSEContinues();

// The actor goes: its continues stop now (nothing of the actor is read any
// more) and leave their lists through the deferred tasks.
void StopEffectContinuesOf(const CCharMgr* actor);
void StopSEContinuesOf(const CCharMgr* actor);
// Removes one effect continue with its parts (deferred task kind 43), one
// sound continue (kind 44), under their locks.
void ReleaseEffectContinue(CEfxCont* record);
void ReleaseSEContinue(CPSECont* record);

// Frees every record (and the effect continues' parts).
void ClearEffectContinues();
void ClearSEContinues();
