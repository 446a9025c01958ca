#pragma once
// The field's per-step update (CGame::UpdateField) and the records only it
// uses: the warp in progress and the game flags and field-flag bits it reads.
#include <cstdint>

#include "core/mathlib.h"


// A warp chosen on the map screen: the whole arrangement path, where to
// stand, and the steps since it began.
struct WarpRecord {
    char path[260] = {};
    Vector4 position;
    int32_t counter = 0;
};

namespace FieldStep {
// Game flags.
constexpr int kFlagSelect = 1;
constexpr int kFlagTransition = 406;  // 1..3 map-entry walk, 101 and 102 warp
constexpr int kFlagRestoreRequest = 405;  // a restore or a return is pending
constexpr int kFlagSuspended = 408;
constexpr int kFlagKeeper = 409;
constexpr int kFlagMapView = 434;
constexpr int kFlagCheckpointRequest = 437;
constexpr int kFlagCheckpoint = 438;
constexpr int kFlagMemoryMode = 446;
constexpr int kFlagFightTimer = 447;
constexpr int kFlagSystemMenu1 = 521, kFlagSystemMenu2 = 522;
constexpr int kFlagMinimapOffsetX = 532, kFlagMinimapOffsetY = 533;
constexpr int kFlagSecondTimerOn = 544, kFlagSecondTimer = 545;
constexpr int kFlagSmallParty = 546, kFlagTransform735 = 563;

// Field-flag bits.
constexpr uint32_t kEventHolds = 0x001;
constexpr uint32_t kFastForwardAllowed = 0x002;
constexpr uint32_t kCameraBit = 0x004;
constexpr uint32_t kTalkOpen = 0x008;
constexpr uint32_t kKeepFollow = 0x040;
constexpr uint32_t kNoSmallParty = 0x100;
constexpr uint32_t kYesNoOpen = 0x200;
constexpr uint32_t kLeaderMoves = 0x400;
constexpr uint32_t kStepCleared = 0x800;

constexpr int32_t kFightTimerMax = 1799999;
constexpr uint32_t kGoldMax = 9999999;
}  // namespace FieldStep
