#include "field/map/fieldobj.h"

// The map services: no group object exists.
void CollideGroupObjects(CCharMgr*) {}
int HitTestGroupObjects(CCharMgr*, const Vector4&) { return 0; }
// No object has a count yet: a targetable one counts as not spent.
int FieldObjectRemaining(CCharMgr* object) { return object && object->IsTargetableObject() ? 1 : 0; }
