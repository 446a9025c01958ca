/*
 * Base behaviour for field objects plus two helpers that other objects share. The class picks a
 * resting motion on its first step, the ground helper drops an object onto the floor below it, and
 * the marker helper turns a position into one automap marker and records success in the caller's
 * flag.
 */
#include "field/objects/objcharmgr.h"

#include <cmath>

#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"

int CObjCharMgr::Init() {
    CCharMgr::Reset();
    started = 0;
    return 1;
}

int CObjCharMgr::Update(int argument, int phase, int fieldObject) {
    if (!started) {
        started = 1;
        // A motion that is already playing is kept, and without a model there is nothing to start.
        if (modelRoot && GetAnime(-1) < 0) SetAnimeByName("ANI_STOP1", -1, 1);
    }
    return CCharMgr::Update(argument, phase, fieldObject);
}

void SnapFieldObjectToGround(CCharMgr* object) {
    GameMain* gm = ArrangeGameMain();
    if (!object || !gm) return;
    const uint32_t set = ((object->condFlags & 0x1000u) || (object->GetLayerFlags() & 0x800000u)) ? 1117u : 1119u;
    Vector4& p = object->Position();
    Vector4 contact;
    // The ray starts 0.5 above the object, so one slightly sunk into the floor still finds it.
    // With no hit the height stays as it was.
    if (gm->HitCheck(Vector4(p.x, p.y, p.z + 0.5f), Vector4(0.0f, 0.0f, -10000.0f), &contact, nullptr, set, nullptr))
        p.z = contact.z;
    object->condFlags |= 0x3u;
}

void AddFieldObjectMarker(CCharMgr* object, int kind, int value, int32_t& markerFlag) {
    GameMain* gm = ArrangeGameMain();
    if (!object || !gm || markerFlag) return;
    // The map's offsets (game flags 532 and 533) move the object onto the
    // minimap of the area the map belongs to.
    const Vector4 at = object->Position();
    const float x = at.x + static_cast<float>(gm->GetFlag(532)), y = at.y + static_cast<float>(gm->GetFlag(533));
    float mx = 0.0f, my = 0.0f;
    if (!WorldToMinimap(x, y, &mx, &my, 1)) return;
    // Maps of a world-map area put every marker at the area's fixed place.
    const MapScene* scene = gm->mapScene;
    const int fixed = scene && scene->worldMapArea != 0 && scene->worldMapArea != -1 ? 1 : 0;
    const float wx = fixed ? gm->fixedMarkerPos[0] : std::round(x);
    const float wy = fixed ? gm->fixedMarkerPos[1] : std::round(y);
    AutoMap::AddMarker(kind, fixed, -1, static_cast<int>(mx), static_cast<int>(my), wx, wy, value, 0);
    // Set only after the marker is placed, so an object off the minimap can try again later.
    markerFlag = 1;
}
