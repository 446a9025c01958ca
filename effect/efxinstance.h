#pragma once
// An effect instance as the field's hooks see it: its definition, its
// element (the moving part with its spheres and time lines), its links to
// owner, parent and attach matrix, and the attack block it carries. The
// effect manager starts, steps and frees instances; the hooks read and
// write these records in place on the main thread.
#include <cstdint>
#include <cstring>

#include "actor/charcombat.h"
#include "core/mathlib.h"

class CCharMgr;
struct CObj;

// The attack block every instance carries (24 words in the original
// layout; the pointer fields are pointer-wide here). AddAttack fills it
// from the descriptor, the hit pass and the event hooks update it.
struct AttackBlock {
    float power = 0.0f;
    uint32_t attackFlags = 0;      // rebuilt at each hit from base | definition
    uint32_t baseAttackFlags = 0;  // the attack flags at start
    int32_t ailmentStrength = 0;   // 0: the definition's default at the first hit
    uint32_t hitKindFlags = 0;
    float hpAmount = 0.0f;
    float hpFraction = 0.0f;
    int32_t countA = 0;
    int32_t countB = 0;
    float extraFactor = 1.0f;
    float damageFactor = 1.0f;
    uint32_t spare0 = 0;
    CCharMgr* attacker = nullptr;
    void* userA = nullptr;  // passed through (node-based attacks put owners here)
    void* userB = nullptr;
    CCharMgr* homingTarget = nullptr;
    // Scratch of the event hooks: work words 1..6 are [0..5] (the companion
    // keeps its yaw in [0] and its shot point in [3..5]).
    float work[6] = {};
    uint8_t targetMask = 0;  // 1 party, 2 NPCs, 4 monsters
    uint8_t reactionA = 0;
    uint8_t reactionB = 0;
    uint8_t groupByte = 0;
    uint8_t knockClass = 0;
    uint8_t hookState = 0;
    uint8_t chainCount = 0;  // hits chained so far (the hit resolution's)
    uint8_t spare1 = 0;
};

// {type, sub, value 1, value 2}; type 8 holds steering parameters.
struct EfxParamRecord {
    int32_t type = 0, sub = 0, value1 = 0, value2 = 0;
};

// A sound key: passed when the time line crosses its frame.
struct EfxSoundKey {
    float frame = 0.0f;
    int32_t type = 0, number = 0;
};

// An event key: active while start <= T < end.
struct EfxEventKey {
    float start = 0.0f, end = 0.0f;
    int32_t kind = 0, a = 0, b = 0;
};

// What an instance reads of its definition.
struct EfxDefinition {
    static constexpr int kMaxKeys = 8;
    static constexpr int kParams = 4;

    int32_t id = 0;
    uint32_t flags1 = 0, flags2 = 0;  // first and second flag words
    uint32_t attackFlags = 0;         // ORed into the block's flags at each hit
    // 0x2 / 0x4 map categories of the map sphere, 0x10 the probe box rises
    // from the centre (extents scale with the party), 0x200 a map hit writes
    // its point.
    uint32_t hitKind = 0;
    int32_t defaultAilment = 0;
    int32_t hitInterval = 0;  // frames a struck target's record holds
    uint8_t drawFirst = 0;
    int32_t endFrame = 0;
    EfxParamRecord params[kParams];
    EffectDefinitionHits onHit;  // what the hit resolution reads
    EfxSoundKey soundKeys[2][kMaxKeys];
    int32_t soundKeyCount[2] = {};
    EfxEventKey eventKeys[kMaxKeys];
    int32_t eventKeyCount = 0;
    // The element's spheres (0: none) and the life in steps.
    float attackRadius = 0.0f;
    float mapRadius = 0.0f;
    int32_t lifeSteps = 0;
};

// The moving part of an instance.
struct EfxElement {
    Vector4 position, previous;
    Vector4 velocity, acceleration;
    Vector4 rotation;  // angles about x, y and z
    float heightOffset = 0.0f;
    Matrix4 orientation;  // row vectors
    Matrix4 base;
    // Time line 1 (T) and time line 2, in frames, with their values before
    // this update.
    float time = 0.0f, previousTime = -1.0f;
    float time2 = 0.0f, previousTime2 = -1.0f;
    float nextSteer = 0.0f;
    int32_t catchWord = 0;  // cleared when a returning instance is caught
    // Active spheres of this update (radius 0: none); centred on position.
    float attackRadius = 0.0f;
    float mapRadius = 0.0f;

    EfxElement() {
        orientation.Identity();
        base.Identity();
    }
};

// The parent link once the parent has ended.
constexpr int32_t kEfxParentEnded = 0x3FFFFFFF;

struct EfxInstance {
    int32_t id = 0;    // serial; hit records name it
    int32_t slot = -1;  // index in the manager's table
    const EfxDefinition* def = nullptr;
    EfxElement element;
    bool hasElement = true;
    CCharMgr* owner = nullptr;
    CObj* parentObject = nullptr;
    int32_t parentLink = -1;  // -1 none, an instance slot, kEfxParentEnded
    const Matrix4* attach = nullptr;  // followed matrix; its translation is the attach point
    const float* speedLink = nullptr;
    const float* timeScaleLink[2] = {};
    float extentA = 0.0f, extentB = 0.0f;  // probe sizes of the hit box
    uint8_t waterSide = 255;                // 255 until decided
    uint8_t option = 0;                      // the start's byte option
    float speedFactor = 1.0f;
    Vector4 vector;       // the start's effect vector
    Matrix4 startMatrix;  // as started
    const void* startArgument = nullptr;
    int32_t stepsLeft = 0;
    AttackBlock block;

    EfxElement* Element() { return hasElement ? &element : nullptr; }
    const EfxElement* Element() const { return hasElement ? &element : nullptr; }
    float WorkFloat(int i) const { return block.work[i]; }
};

// The sphere the hit hooks (slots 1 and 2) are handed through argument a;
// argument b is the point out (Vector4*), or 0.
struct EfxSphere {
    Vector4 centre;
    float radius = 0.0f;
};

// A hook of the effect manager: (instance, a, b, c). Integer arguments are
// passed as they are; the hit hooks get an EfxSphere* in a and a Vector4*
// in b, the removed-object hook the object in a.
using EfxHook = int (*)(EfxInstance* instance, intptr_t a, intptr_t b, intptr_t c);

// Hook slots, numbered as the effect definitions number them.
enum EfxHookSlot : int {
    kEfxHookAttackHit = 1,
    kEfxHookMapHit = 2,
    kEfxHookSoundKey = 3,
    kEfxHookSoundKey2 = 4,
    kEfxHookEvent = 5,
    kEfxHookEvent2 = 6,
    kEfxHookHoming = 7,
    kEfxHookPlanarHoming = 8,
    kEfxHookWater = 9,
    kEfxHookWaterUndecided = 10,
    kEfxHookOwnerRemoved = 11,
};

// What a start hands the manager.
struct EfxStart {
    int32_t id = 0;
    const Vector4* vector = nullptr;     // null: the zero vector
    const Matrix4* source = nullptr;     // followed matrix (attach), or null
    const void* startArgument = nullptr;  // passed through (second node, parent object)
    const Matrix4* matrix = nullptr;     // start matrix; null: identity
    const AttackBlock* block = nullptr;  // null: the field's default block
    CCharMgr* owner = nullptr;
    float speedFactor = 1.0f;
    const float* speedLink = nullptr;
    int32_t parent = -1;  // parent instance slot
    uint8_t option = 0;
};
