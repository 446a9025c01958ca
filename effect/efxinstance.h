#pragma once
// A live effect instance: one playing of a definition with its matrices,
// clocks, motion, evaluated tracks, the links it rides on or belongs to and
// the parameter block the game's hooks read (the attack block). The effect
// manager starts, steps and frees instances; the field's hooks read and
// write these records in place while the manager runs them.
#include <cstdint>
#include <cstring>

#include "actor/charcombat.h"
#include "core/mathlib.h"
#include "effect/efxdef.h"

class CCharMgr;
struct CObj;

// The attack block every instance carries as its parameters (24 words in
// the original layout; the pointer fields are pointer-wide here). AddAttack
// fills it from the descriptor, the hit pass and the event hooks update it.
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
// The 96-byte parameter block of the 32-bit layout; starts copy at most this.
constexpr uint32_t kEfxParamBytes = sizeof(AttackBlock);

// The parent link once the parent has ended.
constexpr int32_t kEfxParentEnded = 0x3FFFFFFF;

// What a start fills and a removal clears.
struct EfxInstanceState {
    Matrix4 world;         // element 12 is -200000 until the first placement
    Matrix4 placed;        // local matrix times base matrix
    Matrix4 base;          // placement fixed at the start (the field's companion moves it)
    Matrix4 parentMatrix;  // the parent's world matrix of the last step it existed
    Vector4 screenRotation;  // x degrees (models: the animation time offset)
    Vector4 size;
    Vector4 colour;
    Vector4 colour2;
    Vector4 rotationTrack;    // radians
    Vector4 revolutionTrack;  // radians
    Vector4 positionOffset;
    Vector4 pivot;
    Vector4 scroll;
    Vector4 texRect;  // u0, v0, u1, v1
    Vector4 worldPosition;
    Vector4 previousWorldPosition;
    Vector4 position;  // integrated position (added to the local translation)
    Vector4 startPosition;
    Vector4 velocity;
    Vector4 acceleration;
    Vector4 rotation;    // accumulated angles, radians
    Vector4 revolution;  // accumulated angles, radians
    Vector4 velocityLimit;
    float randomScale[3];
    const Matrix4* linkA;  // ridden with behaviour flag 0x1; a trail end
    const Matrix4* linkB;  // ridden with behaviour flag 0x2; the other trail end
    CCharMgr* owner;
    float cameraShift;
    float collision[3];  // radius, then the field's probe extents A and B
    float glow;
    float time;        // -0.5 before the first update
    float startDelay;  // the field's catch clears it
    int32_t parentSlot;  // -1 none, a slot, kEfxParentEnded
    int32_t alphaRef;    // -1: the pass default
    float endCountdown;
    float timeSinceEnd;
    float previousTime;
    int32_t handle;  // -1 free, -2 taken and not started
    int32_t serial;
    int32_t childCount;
    int32_t trailSlot;
    uint32_t frameStamp;
    int32_t randomTime[4];
    CObj* nodeModel;
    const float* follow;           // the step is multiplied by *follow
    const float* mapHitFollow;     // kind-5 children's follow, set by the map hit
    const float* attackHitFollow;  // kind-4 children's follow, set by the actor hit
    float scale;
    AttackBlock block;  // the parameters
    uint8_t ownMatrix;
    uint8_t shown;
    uint8_t matrixScaled;
    uint8_t groundByte;  // 255 until the first ground check; the draw pass key
    uint8_t hitChildren;
    // The definition of the record, for the hooks that get it.
    const EfxDef* def;
    // The field's steering keeps its next-steer time here.
    float nextSteer;

    bool Live() const { return handle >= 0; }
    bool Ending() const { return endCountdown > 0.0f || timeSinceEnd > 0.0f; }
};

struct EfxInstance : EfxInstanceState {
    // The record's slot: fixed for the manager's lifetime (a removal leaves
    // it alone, so a worker may read it from what its start returned).
    int32_t slot = -1;
};

// One slot of the instance table: the list links and its record.
struct EfxSlot {
    int32_t layerNext;
    int32_t layerPrev;
    int32_t allNext;
    int32_t allPrev;
    EfxInstance* instance;
};

// The sphere the hit hooks (slots 1 and 2) are handed through argument a;
// argument b points to a Vector4 that holds the world position and may be
// overwritten with the hit position.
struct EfxSphere {
    Vector4 centre;
    float radius = 0.0f;
};

// A hook of the effect manager: (instance, a, b, c). Integer arguments are
// passed as they are; the hit hooks get an EfxSphere* in a and a Vector4*
// in b, the detach hook the object in a.
using EfxHook = int (*)(EfxInstance* instance, intptr_t a, intptr_t b, intptr_t c);

// Hook slots 1..11; the definitions' hooks 0..10 are slots 1..11.
enum EfxHookSlot : int {
    kEfxHookAttackHit = 1,        // 0: the collision sphere against the actors
    kEfxHookMapHit = 2,           // 1: against the map
    kEfxHookSoundKey = 3,         // 2: a kind-6 child entry's time: (0, arg1, arg2)
    kEfxHookSoundKey2 = 4,        // 3: a kind-7 entry's time after the end
    kEfxHookEvent = 5,            // 4: every running step, kind-8 entries: (time, arg1, arg2)
    kEfxHookEvent2 = 6,           // 5: the same for kind 9
    kEfxHookHoming = 7,           // 6: every running step with behaviour flag 0x4
    kEfxHookPlanarHoming = 8,     // 7: with behaviour flag 0x8
    kEfxHookWater = 9,            // 8: ground check once decided: (1)
    kEfxHookWaterUndecided = 10,  // 9: the first ground check: (0)
    kEfxHookOwnerRemoved = 11,    // 10: DetachOwner: (object)
};

// A start as the game hands it to the manager.
struct EfxStart {
    int32_t id = 0;
    const Vector4* vector = nullptr;   // start position; null: zero
    const Matrix4* source = nullptr;   // link A (a followed matrix), or null
    const void* startArgument = nullptr;  // a second model node (CObj), its world matrix is link B
    const Matrix4* linkB = nullptr;       // link B given directly (wins over the node)
    const Matrix4* matrix = nullptr;      // base matrix; null: identity
    float delay = 0.0f;
    const AttackBlock* block = nullptr;  // parameters; null: none
    uint32_t paramBytes = kEfxParamBytes;
    int32_t parent = -1;  // parent instance slot
    uint8_t option = 0;   // matrix-scaled flag (0: the manager decides)
    const float* speedLink = nullptr;  // follow
    CCharMgr* owner = nullptr;
    int32_t handle = -1;
    float speedFactor = 1.0f;  // uniform scale
};
