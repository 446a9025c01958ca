#include "field/map/fieldobj.h"

#include <atomic>

namespace {
std::atomic<int> g_chests{0}, g_doors{0}, g_opened{0};
}  // namespace

int CLever::Init() {
    CCharMgr::Reset();
    leverWords[0] = leverWords[1] = 0;
    return 1;
}

int CObjTBox::IsEmpty(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    return !b || b->opened || b->content == -1 ? 1 : 0;
}

int CObjTBox::GetContent(CCharMgr* box) {
    auto* b = dynamic_cast<CObjTBox*>(box);
    if (!b) return -1;
    return b->opened ? -1 : b->content;
}

// Doors do not move yet: a door is closed until Open marks it.
int CObjDoor::IsClosed(CCharMgr* door) {
    auto* d = dynamic_cast<CObjDoor*>(door);
    return door && !(d && d->opened) ? 1 : 0;
}

void CObjDoor::Open(CCharMgr* door, int) {
    if (auto* d = dynamic_cast<CObjDoor*>(door)) {
        d->opened = 1;
        ++g_opened;
    }
}

void CObjDoor::Toggle(CCharMgr* door) {
    if (door) ++g_doors;
}

void OpenTreasureChest(CCharMgr* box) {
    if (box) ++g_chests;
}

int TreasureChestsOpened() { return g_chests.load(); }
int DoorsToggled() { return g_doors.load(); }
int DoorsOpened() { return g_opened.load(); }

void CSubAtari::SyncFromOwner() {
    if (!ownerChar) return;
    for (int i = 0; i < 2; ++i) {
        layers[i].layerFlags = ownerChar->layers[i].layerFlags;
        layers[i].layerFlags2 = ownerChar->layers[i].layerFlags2;
    }
    stateFlags = ownerChar->stateFlags;
    condFlags = ownerChar->condFlags;
    walkVec = ownerChar->walkVec;
    velocityVec = ownerChar->velocityVec;
    pushVec = ownerChar->pushVec;
    forceVec = ownerChar->forceVec;
    motionVec5 = ownerChar->motionVec5;
}

void CSubAtari::ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                                CCharMgr* attacker) {
    if (ownerChar) ownerChar->ApplyHitImpulse(hitParams, flags, direction, level, attacker);
}

void CSubAtari::ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags,
                           const Vector4* direction, int level, float resistA, float resistB, int down,
                           CCharMgr* attacker) {
    if (ownerChar)
        ownerChar->ReactToHit(hitParams, damageAnime, knockdownAnime, flags, direction, level, resistA, resistB, down,
                              attacker);
}

// The map services: no volume, entry area, event box or group object exists.
// No object has a count yet: a targetable one counts as not spent.
int FieldObjectRemaining(CCharMgr* object) { return object && object->IsTargetableObject() ? 1 : 0; }
void UseKeyOnDoor(CCharMgr*, int) {}

namespace {
MapEventServices g_defaultMapEvents;
std::atomic<MapEventServices*> g_mapEvents{&g_defaultMapEvents};
MapEventServices& MapEvents() { return *g_mapEvents.load(std::memory_order_acquire); }
}  // namespace

MapEventServices::~MapEventServices() = default;
int MapEventServices::CheckTrigger(CEventChrMgr*, const Vector4&, float, int, int) { return 0; }
void MapEventServices::ClearStepWords() {}

void SetMapEventServices(MapEventServices* services) {
    g_mapEvents.store(services ? services : &g_defaultMapEvents, std::memory_order_release);
}

int CEventChrMgr::CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader) {
    return MapEvents().CheckTrigger(volume, position, radius, peek, isLeader);
}
void CEventChrMgr::ClearStepWords() { MapEvents().ClearStepWords(); }
