#include "field/objects/eventchrmgr.h"

#include <atomic>

namespace eventchrmgr {
MapEventServices g_defaultMapEvents;
std::atomic<MapEventServices*> g_mapEvents{&g_defaultMapEvents};
MapEventServices& MapEvents() { return *g_mapEvents.load(std::memory_order_acquire); }
}  // namespace eventchrmgr

MapEventServices::~MapEventServices() = default;
int MapEventServices::CheckTrigger(CEventChrMgr*, const Vector4&, float, int, int) { return 0; }
void MapEventServices::ClearStepWords() {}

void SetMapEventServices(MapEventServices* services) {
    eventchrmgr::g_mapEvents.store(services ? services : &eventchrmgr::g_defaultMapEvents,
                                   std::memory_order_release);
}

int CEventChrMgr::CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader) {
    return eventchrmgr::MapEvents().CheckTrigger(volume, position, radius, peek, isLeader);
}
void CEventChrMgr::ClearStepWords() { eventchrmgr::MapEvents().ClearStepWords(); }

void CEventChrMgr::SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    const float v[9] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; ++k) shape[k] = v[k];
}
