#include "field/map/fieldobj.h"

#include <atomic>

namespace {
std::atomic<int> g_chests{0}, g_doors{0};
}  // namespace

void OpenTreasureChest(CCharMgr* box) {
    if (box) ++g_chests;
}

void CObjDoor::Toggle(CCharMgr* door) {
    if (door) ++g_doors;
}

int TreasureChestsOpened() { return g_chests.load(); }
int DoorsToggled() { return g_doors.load(); }
