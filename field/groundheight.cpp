/*
 * Asks the current field for ground height, with a no-ground fallback.
 */
#include "field/groundheight.h"

#include "field/gamemain.h"

float FieldGroundHeight(const Vector4& point) {
    GameMain* gm = FindCurrentGameMain();
    return gm ? gm->GetGroundHeight(point) : kNoGroundHeight;
}
