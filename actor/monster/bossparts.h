#pragma once
// Placing a boss's sub-hit part at a world point. A part follows its owner
// by an offset turned with the owner's facing in its own update (after the
// owner's), so the point is stored as that offset; the change waits for the
// part's lock like any change to another character.
#include "core/math_vector.h"

class CCharMgr;
class CSubAtari;

void PlacePartAtWorld(CCharMgr& owner, CSubAtari& part, const Vector4& world);
