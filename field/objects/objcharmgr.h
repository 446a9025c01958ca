#pragma once
// The base of the field objects that start in their stop pose.
#include <cstdint>

#include "actor/charmgr.h"

// Field objects that start with the object behaviour state 6.
class CObjCharMgr : public CCharMgr {
public:
    CObjCharMgr() { aiState = 6; }
    int Init() override;  // Reset, started cleared
    // The first call starts "ANI_STOP1" on a model without an animation.
    int Update(int argument, int phase, int fieldObject) override;

    int32_t started = 0;  // the first update has run
};

// Drops a field object onto the map below it (a ray from 0.5 above, 10,000
// down) and marks it grounded (attribute bits 0x3). The ground stays where
// the object is when the ray meets nothing.
void SnapFieldObjectToGround(CCharMgr* object);

// Adds a field object's map marker once: its position plus the map's
// offsets in minimap pixels, the map's fixed marker position or the offset
// position as the world position. markerFlag is the object's own
// "added" word; nothing when it is set or the point is off the minimap.
void AddFieldObjectMarker(CCharMgr* object, int kind, int value, int32_t& markerFlag);
