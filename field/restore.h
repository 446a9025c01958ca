#pragma once
// Restore of the field from a save image, and the game over that leads to
// it (field/restore.cpp, field/gameover.cpp).
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

class CGame;
class GameMain;

// Values of the restore request (game flag 405) besides a load: retry from
// the checkpoint, back to the memory menu.
constexpr int32_t kRestoreRetry = 200;
constexpr int32_t kRestoreMemoryMenu = 300;

// Restore types: the image loaded into CGame, the checkpoint, the memory image.
enum RestoreType : int { kRestoreLoaded = 0, kRestoreCheckpoint = 1, kRestoreMemory = 2 };

// The restore type of a request value.
int RestoreTypeOf(int32_t request);
// The image a restore of that type reads and the bytes available there;
// null when there is none.
const uint8_t* RestoreImageOf(const GameMain& gm, int type, size_t* size);

// Why the image cannot be restored, or null when it can: the version word,
// the slot words (-1..9), party states (0..5), equipped ids (-1..2015), a
// terminated map file name that is a relative path under "map/" without
// "..", and a terminated guest map name.
const char* CheckRestoreImage(const uint8_t* image, size_t size);

// What a restore keeps of the image beside the field state: where the
// active slots stood, which characters held them, the camera's record and
// the condition timers of the party records.
struct RestoreKept {
    Vector4 slotPositions[4];
    int32_t slots[4] = {-1, -1, -1, -1};
    uint8_t camera[200] = {};
    float conditionTimers[10][15] = {};
};

// Reads a checked image into the field's state in the order the restore
// takes the fields (the work item rows end up free), and the rest into kept.
void ReadRestoreImage(GameMain& gm, const uint8_t* image, RestoreKept& kept);
