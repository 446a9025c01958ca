#pragma once
// The attack descriptor the characters hand to GameMain::AddAttack, and the
// field's least attack volumes: until the effects subsystem starts an effect
// with its attack, every descriptor is kept as a sphere around the point it
// names for a fixed number of steps, and the effect-hit pass resolves the
// hit entries those spheres touch.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
struct CObj;

struct AttackDescriptor {
    CCharMgr* owner = nullptr;
    int32_t effectId = 0;
    int32_t team = 0;  // hit groups: 12 monsters and field objects, 3 party and others
    uint32_t attackFlags = 0;
    uint32_t attackOptions = 0;
    Vector4 offset;  // from the owner (or the attach node), turned by the orientation
    int32_t reserved0 = 0, reserved1 = 0;
    CObj* attachNode = nullptr;  // none: the owner's position and orientation
    CObj* secondNode = nullptr;
    float tilt = 0.0f;   // radians
    float angle = 0.0f;  // radians, added to the orientation
    int32_t reserved2 = 0;
    float value = 0.0f;
    float scale = 1.0f;
    CCharMgr* ownerCopies[2] = {};
    int32_t extraFlags = 0;
    int32_t orientation = 0;  // 1 targetFacing, 2 none, 3 aimFacing (else targetFacing), other facing
    int16_t hitStopTime = 0;
    int16_t hitSlowTime = 0;
    float floatPower = 1.0f;
};

// The scale "SystemEffect" hands AddAttack in place of the owner's.
const float* SystemEffectScale();

namespace attackvolumes {

// Steps a kept volume lives, and its radius at scale 1.
constexpr int kLifeSteps = 8;
constexpr float kRadius = 1.0f;

// Keeps the descriptor (any thread); 1 when kept, 0 when it had no owner or
// every slot is taken.
int Keep(const AttackDescriptor& d, const float* scaleSource);
// The effect-hit pass (main thread, between the passes): every live volume
// against the hit entries, under the hit-list read lock; each volume strikes
// a character once; then the volumes age.
void ResolveHits();
// Number of live volumes, and their centres (tests and tools).
int Count();
Vector4 CentreAt(int i);
void Clear();

}  // namespace attackvolumes
