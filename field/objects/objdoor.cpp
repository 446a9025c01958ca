#include "field/objects/objdoor.h"

#include <atomic>

namespace objdoor {
std::atomic<int> g_doors{0}, g_opened{0};
}  // namespace objdoor

// Doors do not move yet: a door is closed until Open marks it.
int CObjDoor::IsClosed(CCharMgr* door) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    return door && !(d && d->opened) ? 1 : 0;
}

void CObjDoor::Open(CCharMgr* door, int) {
    if (auto* d = dynamic_cast<CObjDoor*>(door)) {
        d->opened = 1;
        ++objdoor::g_opened;
    }
}

void CObjDoor::Toggle(CCharMgr* door) {
    if (door) ++objdoor::g_doors;
}

void CObjDoor::Setup(CCharMgr*, int, int, int, int, int) {}

void UseKeyOnDoor(CCharMgr*, int) {}

int DoorsToggled() { return objdoor::g_doors.load(); }
int DoorsOpened() { return objdoor::g_opened.load(); }
