// Stand-ins for the event-box table's calls until it lands.
#include "field/map/argobj_pending.h"

#include "field/gamemain.h"

EvBoxRecord* ArgObjFindEventBox(const char* name) {
    if (!name || !name[0]) return nullptr;
    return CurrentGameMain().evBox.FindByName(name);
}
