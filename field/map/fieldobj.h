#pragma once
// Field objects: the interactive objects of a map built on the character
// class, and the trigger volumes. Each class has its header under
// field/objects/; this header gathers them with the map services that
// several of them share.
#include <cstdint>

#include "actor/charmgr.h"
#include "field/map/placement.h"
#include "field/objects/basicobj.h"
#include "field/objects/boxp.h"
#include "field/objects/breakobj.h"
#include "field/objects/eventatariobj.h"
#include "field/objects/eventbox.h"
#include "field/objects/eventbox2.h"
#include "field/objects/eventcheckobj.h"
#include "field/objects/eventchrmgr.h"
#include "field/objects/eventcircle.h"
#include "field/objects/eventenemybox.h"
#include "field/objects/eventitembox.h"
#include "field/objects/eventpacircle.h"
#include "field/objects/hagitoriobj.h"
#include "field/objects/lever.h"
#include "field/objects/leverd.h"
#include "field/objects/lightobj.h"
#include "field/objects/memorypt.h"
#include "field/objects/objcharmgr.h"
#include "field/objects/objdoor.h"
#include "field/objects/objfswitch.h"
#include "field/objects/objtbox.h"
#include "field/objects/subatari.h"
#include "field/objects/switchs.h"
#include "field/objects/warppt.h"

// Uses left of a field object that companions may approach: its own count,
// or the low byte of its game flag.
int FieldObjectRemaining(CCharMgr* object);
