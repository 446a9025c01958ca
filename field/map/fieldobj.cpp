#include "field/map/fieldobj.h"

// No object has a count yet: a targetable one counts as not spent.
int FieldObjectRemaining(CCharMgr* object) { return object && object->IsTargetableObject() ? 1 : 0; }
