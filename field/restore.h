#pragma once
// Restore of the field from a save image, and the game over that leads to
// it (field/restore.cpp, field/gameover.cpp).
#include <cstddef>
#include <cstdint>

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

// The game-over menu of the menus (row -1: the menu's own first row).
void OpenGameOverMenu(CGame& game, int row);
