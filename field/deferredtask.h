#pragma once
// The task handler of the deferred-release queues for the field's kinds
// 10..45 (deleting objects, map changes, party changes, list removals, the
// leader switch, the minimap redraw ...). Kinds that delete or remove cancel
// every other queued entry with the same kind and word.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
struct CObj;

enum : int32_t {
    kTaskDeleteObject = 10,         // data: a placed object, deleted through its deleting destructor
    kTaskReleaseAsyncRequest = 11,  // data: an AsyncRequest of the read manager
    kTaskChangeMap = 12,            // data: the map file name (kept until the task runs)
    kTaskSeparateParty = 15,        // data: character index
    kTaskJoinParty = 16,            // data: int32 {character, make-leader}
    kTaskSpawnParty = 17,           // data: mode
    kTaskRebindModel = 31,          // data: character index; negative re-creates every party actor
    kTaskClearEffects = 32,
    kTaskPassLead = 33,             // data: mode; 2 silent, non-zero lets a downed member take over
    kTaskApplyStats = 34,           // data: FieldStatRecord
    kTaskPlaceMember = 35,          // data: FieldPlaceRecord
    kTaskFreeCapture = 36,          // data: a core-heap pixel buffer
    kTaskReleaseCaptureTexture = 37,
    kTaskDeleteLater = 38,          // data: a placed object (no cancel)
    kTaskReleaseModel = 40,         // data: FieldModelRecord
    kTaskTransform735 = 41,
    kTaskRedrawMinimap = 45,
};

constexpr int kStatusBlockBytes = 40;

// Kind 34: a stored stat snapshot for a party character.
struct FieldStatRecord {
    int32_t character;
    int32_t levelWord, secondWord;
    int32_t flag;  // an actor left without HP plays its defeat motion
    int16_t count;
    float value;
    uint8_t blockA[kStatusBlockBytes];  // status block
    uint8_t blockB[kStatusBlockBytes];  // status bonus block
};

// Kind 35: a party character's actor put at a position.
struct FieldPlaceRecord {
    int32_t character;
    Vector4 position;
};

// Kind 40: a model node tree released with a mode.
struct FieldModelRecord {
    CObj* model;
    int32_t mode;
};

// The 40-byte status block and status bonus block of a character.
void ReadStatusBlocks(const CCharMgr& actor, uint8_t a[kStatusBlockBytes], uint8_t b[kStatusBlockBytes]);

void HandleDeferredTask(int32_t kind, uintptr_t data);
