#pragma once
// Stand-ins for the arrangement loader, the map scene and the entry table
// that the map change calls (field/mapchange_pending.cpp).
#include "core/mathlib.h"

class GameMain;

// What the arrival placement reads of an entry record.
struct MapArrival {
    Vector4 position;
    float halfY = 0.0f;
    float angle = 0.0f;
    const char* name = "";
};

int MapChangeLoadArg(GameMain& gm, const char* path);
bool MapChangeArgLoaded(GameMain& gm);
void MapChangeUnloadArg(GameMain& gm);
// The loaded scene's whole base name; null when no scene is loaded.
const char* MapChangeSceneName(GameMain& gm);
void MapChangeReleaseScene(GameMain& gm, const char* name);
bool MapChangeGetEntry(GameMain& gm, int index, MapArrival* out);
