#include "field/map/fieldobj.h"

// Harvest points count their uses; other targetable objects are never spent.
int FieldObjectRemaining(CCharMgr* object) {
    if (auto* point = dynamic_cast<CHagitoriObj_BreakVer*>(object)) return point->UsesLeft();
    return object && object->IsTargetableObject() ? 1 : 0;
}
