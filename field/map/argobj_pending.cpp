// Stand-ins for the event-box table's calls until it lands.
#include <cstring>

#include "field/map/argobj_pending.h"
#include "field/map/fieldobj.h"

EvBoxRecord* ArgObjFindEventBox(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (int i = 0;; ++i) {
        EvBoxRecord* box = EvBox::GetBox(i);
        if (!box) return nullptr;
        if (std::strncmp(box->label, name, sizeof box->label) == 0) return box;
    }
}
