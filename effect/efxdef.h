#pragma once
// An effect definition: the loaded, unchanging description of one effect
// (what it draws, on which layer, how long, how it moves, its key tracks,
// children and events, its model and texture), filled from one ITE record.
#include <cstdint>

#include "core/mathlib.h"
#include "model/animtrack.h"

struct CObj;

// The record's 48-byte head: the effect id, then bytes kept as they are.
struct EfxDefHead {
    int32_t id;
    uint8_t kept[44];
};
static_assert(sizeof(EfxDefHead) == 48, "the record head is 48 bytes");

// A vector range: base x, y, z, w then range x, y, z, w.
struct EfxRange {
    float base[4];
    float range[4];
};
static_assert(sizeof(EfxRange) == 32, "a vector range is eight floats");

// The six ranges of a definition in their block order.
struct EfxVectorBlock {
    EfxRange position;      // "POS_"
    EfxRange acceleration;  // "AVEC"
    EfxRange limit;         // "AVEL"
    EfxRange velocity;      // "FVEC"
    EfxRange rotation;      // "ROT_": speed (degrees a frame) and start-angle range
    EfxRange revolution;    // "REV_"
};
static_assert(sizeof(EfxVectorBlock) == 192, "the vector block is 192 bytes");

// Child entry kinds (the field's hooks read kind 8 entries as parameters).
struct EfxChildEntry {
    int32_t kind = 0, time = 0, arg1 = 0, arg2 = 0;
};

// A key track with its mode word (0: the track is absent).
struct EfxTrack {
    int32_t mode;
    AnimTrack track;

    bool Present() const { return mode != 0; }
    bool HasKeys() const { return mode != 0 && track.count > 0; }
};

// The property tracks in the definition's order.
enum EfxTrackIndex : int {
    kEfxColour,
    kEfxColour2,
    kEfxScroll,
    kEfxSize,
    kEfxScreenRotation,
    kEfxTexRect,
    kEfxGlow,
    kEfxRotation,
    kEfxRevolution,
    kEfxPositionOffset,
    kEfxAlphaRef,
    kEfxPivot,
    kEfxCameraShift,
    kEfxTrackCount
};

// Kinds.
enum : uint8_t {
    kEfxKindNone = 0,
    kEfxKindSprite = 1,
    kEfxKindRing = 2,
    kEfxKindPlane = 3,
    kEfxKindModel = 4,
    kEfxKindMotionTrail = 5,
    kEfxKindLinkTrail = 6,
    kEfxKindDome = 7,
    kEfxKindShallowDome = 8,
    kEfxKindHalfRing = 9,
};

// Draw flags (first flag word).
enum : uint32_t {
    kEfxDrawDepthOff = 0x1,
    kEfxDrawDepthOn = 0x2,
    kEfxDrawScreen = 0x8,
    kEfxDrawPoint = 0x10,
    kEfxDrawState11Off = 0x20,
    kEfxDrawDepthFunc2 = 0x40,
    kEfxDrawSoftEdge = 0x80,
    kEfxDrawCull2 = 0x100,
    kEfxDrawCull1 = 0x200,
    kEfxDrawNoDepthWrite = 0x400,
    kEfxDrawSwapUV = 0x800,
    kEfxDrawFaceCamera = 0x1000,
    kEfxDrawUpright = 0x2000,
    kEfxDrawKeepPosition = 0x4000,
    kEfxDrawClamp = 0x8000,
    kEfxDrawPolarUV = 0x10000,
    kEfxDrawFog = 0x20000,
};

// Behaviour flags (second flag word).
enum : uint32_t {
    kEfxRideA = 0x1,
    kEfxRideB = 0x2,
    kEfxAreaA = 0x4,
    kEfxAreaB = 0x8,
    kEfxEndOnAttackHit = 0x10,
    kEfxEndOnMapHit = 0x20,
    kEfxEndWithParent = 0x40,
    kEfxEndParent = 0x80,
    kEfxUniformScale = 0x100,
    kEfxHitMatrix = 0x200,
    kEfxOwnerBound = 0x400,
    kEfxSignedAngles = 0x800,
    kEfxLimitVelocity = 0x1000,
    kEfxEndSiblings = 0x2000,
};

// Collision flags (the collision track's second word).
enum : uint32_t {
    kEfxCollideActors = 0x1,
    kEfxCollideMap = 0x6,
    kEfxShareHandle = 0x8,
};

constexpr int kEfxNameSize = 16;  // model and texture names: 15 characters

struct EfxDef {
    EfxDefHead* head;  // null: the slot is free
    uint8_t kind;
    uint8_t layer;
    uint8_t blend;  // selector 0..4
    uint8_t gravityAxis;
    int16_t trailLength;
    int16_t trailFadeStart;
    int16_t attachMode;
    uint8_t columns;
    uint8_t rows;
    int32_t length;
    float gravity;
    // Kept from the file; the field's hit resolution reads the first as the
    // attack's flag word and the second as its default ailment strength.
    int32_t spare[2];
    uint32_t drawFlags;
    uint32_t behaviourFlags;
    float scaleRange[3];
    EfxChildEntry children[4];
    EfxVectorBlock* vectors;  // also the "POS_" range
    const EfxRange* velocity;
    const EfxRange* acceleration;
    const EfxRange* rotation;
    const EfxRange* revolution;
    const EfxRange* limit;
    // The collision track: mode word, flags, third word (the field's hit
    // interval in frames) and the keys (x: radius, y and z: probe extents).
    int32_t collisionMode;
    uint32_t collisionFlags;
    int32_t collisionThird;
    AnimTrack collisionTrack;
    EfxTrack tracks[kEfxTrackCount];
    char* texName;    // 16-byte block, or null
    char* modelName;  // 16-byte block, or null
    int16_t reserved;
    int16_t texSlot;  // -1: not loaded
    CObj* model;      // null: not loaded
    uint8_t modelCopied;  // the model is a copy of another definition's (it holds no texture references)
    // The whole title of the file the record came from (its group).
    char group[16];

    int32_t Id() const { return head ? head->id : -1; }
    bool Collides() const { return collisionMode != 0 && collisionTrack.count > 0; }
    const char* TexName() const { return texName && texName[0] ? texName : nullptr; }
    const char* ModelName() const { return modelName && modelName[0] ? modelName : nullptr; }
    // What the field's hit resolution reads.
    uint32_t AttackFlags() const { return static_cast<uint32_t>(spare[0]); }
    int32_t DefaultAilment() const { return spare[1]; }
    int32_t HitInterval() const { return collisionThird; }
    // Layer-0 definitions take part in the ground split of the first pass.
    bool DrawFirst() const { return layer != 0; }
    // Frames of the end phase: the largest positive time of the kind-2 children.
    int32_t EndChildTime() const {
        int32_t t = 0;
        for (const EfxChildEntry& c : children)
            if (c.kind == 2 && c.time > t) t = c.time;
        return t;
    }
};
