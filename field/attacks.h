#pragma once
// The field's attack road: the descriptor characters, monsters and motion
// orders fill, the hit hooks the effect manager calls for an instance's
// spheres, and the default block of effects started without one.
#include <cstdint>

#include "core/mathlib.h"
#include "effect/efxinstance.h"

class CCharMgr;
class CEfxMgr;
struct AttackParams;
class CGame;

// What a caller hands GameMain::AddAttack. Pointer fields may be null.
struct AttackDesc {
    CCharMgr* attacker = nullptr;  // null: the leader
    int32_t effectId = 0;
    uint8_t targetMask = 0;       // 1 party, 2 NPCs, 4 monsters (8 field objects); rewritten
    uint32_t hitKindFlags = 0;
    uint32_t extraBits = 0;       // bits 12 and up join the block's group byte
    // Added to the start position, turned with the facing and scaled by the
    // party scale for party members (zero: none).
    Vector4 offset;
    const Vector4* effectVector = nullptr;  // passed to the start (null: zero)
    const Vector4* localOffset = nullptr;   // added to the start position last, unturned
    // When set the start matrix is identity and the instance follows this
    // matrix (an attach node); also passed to the start.
    const Matrix4* sourceMatrix = nullptr;
    const void* startArgument = nullptr;  // passed through (a second node)
    float pitch = 0.0f;      // radians about x
    float yawOffset = 0.0f;  // radians added to the facing
    int32_t power = 0;
    float hpAmount = 0.0f;
    float hpFraction = 0.0f;
    void* userA = nullptr;  // passed through
    void* userB = nullptr;
    uint32_t attackFlags = 0;
    // 1 the second facing, 3 the third while the alternate facing is set
    // (else the second), 2 no turn and no translation, other the yaw.
    int32_t facingMode = 0;
    int16_t countA = 0, countB = 0;
    float extraFactor = 1.0f;
};

// What GameMain::StartFieldEffect starts: a plain effect (no attack) at a
// point, turned by the angles about x, y and z (each above 0.0001),
// scaled, following an attach matrix, paced by the speed source's time
// step (scaled with the party for a party member) or by the link.
struct EffectSpawn {
    int32_t id = 0;
    Vector4 position;
    const Vector4* angles = nullptr;
    const Vector4* scale = nullptr;
    const Matrix4* attach = nullptr;
    void* userA = nullptr;
    const void* startArgument = nullptr;
    void* userB = nullptr;
    CCharMgr* speedSource = nullptr;
    const float* speedLink = nullptr;
    CCharMgr* owner = nullptr;
};

// An instance's block carrying the attack as the hit resolution reads it
// (the inverse of the field's reading of a block).
void StoreAttackParams(AttackBlock& b, const AttackParams& p);

// The attack flags of a monster's ailment attributes (types 53..59 of its
// status block's six pairs); *strength takes value x 255 / 100 of each match.
uint32_t MonsterAilmentFlags(CCharMgr& monster, int32_t* strength);
// The block's reaction, group and knock bytes from the hit-kind flags.
void FillAttackBytes(AttackBlock& b, uint32_t hitKind, uint32_t extraBits);
// 1 when the attack volume (a cube of half-size radius, or with definition
// hit-kind 0x10 a box from centre z + B up by A) overlaps the body box
// strictly on every axis.
int FlashMoveProbe(const Vector4& centre, float radius, const Vector4& body, float bodyRadius, float bodyHeight,
                   const EfxInstance* instance, float extentA, float extentB);

// The speed link "SystemEffect" hands AddAttack in place of the owner's.
const float* SystemEffectScale();

// Hook slots 1 and 2: a = EfxSphere*, b = Vector4* point out.
int EfxAttackHitHook(EfxInstance* instance, intptr_t sphere, intptr_t point, intptr_t);
int EfxMapHitHook(EfxInstance* instance, intptr_t sphere, intptr_t point, intptr_t);

// The block of effects started without one: all zero but the two factors
// (1.0); null outside the field.
const AttackBlock* DefaultEffectParams(CGame& game);

// The attack volume of an instance against the group objects.
int HitGroupObjectsByAttack(EfxInstance* instance);
