#pragma once
// What the map change keeps between changes: the map path the save image
// records, the map's archive modules and script, the effect groups it
// unloads, and the guest's place.
#include <cstdint>

#include "core/mathlib.h"

struct CCLmModule;
class CEfxMgr;

struct GuestPlace {
    char mapName[16] = {};  // cut at 15 characters
    Vector4 position;
};

struct MapChangeState {
    static constexpr int kPathSize = 260;
    static constexpr int kMonsterGroups = 64;
    static constexpr int kEventGroups = 8;

    char mapPath[kPathSize] = {};  // relative to the data root, e.g. "map/m01/m01.arg"
    CCLmModule* seModule = nullptr;     // ".3se", slot 3
    CCLmModule* spModule = nullptr;     // ".4sp", slot 4
    int32_t mapScript = -1;
    char monsterGroups[kMonsterGroups][16] = {};
    uint8_t monsterGroupCount = 0;
    char eventGroups[kEventGroups][16] = {};  // "" free
    GuestPlace guest;
    uint8_t groundEffectHold = 0;  // counted down by the field timers
    int32_t leaderEventBox = -1;   // kind-1 box the leader's trigger check last entered
    int32_t hitStop = 0, slowMotionCount = 0;
    int32_t touchSelection[2] = {};
    uint32_t changes = 0;   // changes run (the tools print it)
    uint8_t newMap = 0;     // the last change entered a different map
};

// The map's event and monster effect groups unloaded (the texture keep marks
// lifted around it); the lists emptied. The map change and the field's end.
void UnloadEventEffectGroups(MapChangeState& s, CEfxMgr* efx);
void UnloadMonsterEffectGroups(MapChangeState& s, CEfxMgr* efx);
