// Stand-ins of the map change for the arrangement loader, the map scene and
// the entry table, until their own code lands.
#include "field/mapchange_pending.h"

#include "field/gamemain.h"

int MapChangeLoadArg(GameMain& gm, const char* path) { return gm.argLoader.LoadArgFile(path, gm.owner); }

bool MapChangeArgLoaded(GameMain& gm) { return gm.argLoader.IsLoaded(); }

void MapChangeUnloadArg(GameMain& gm) { gm.argLoader.UnloadArg(); }

const char* MapChangeSceneName(GameMain& gm) { return gm.mapScene ? gm.mapScene->sceneName.c_str() : nullptr; }

void MapChangeReleaseScene(GameMain& gm, const char* name) { gm.ReleaseMapScene(name); }

bool MapChangeGetEntry(GameMain& gm, int index, MapArrival* out) {
    const EntRecord* e = gm.entBase.GetEntry(index);
    if (!e) return false;
    out->position = Vector4(e->pos[0], e->pos[1], e->pos[2], 1.0f);
    out->halfY = e->halfY;
    out->angle = e->angle;
    out->name = e->name;
    return true;
}
