#include "field/ui/automap.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "core/math_util.h"
#include "field/mapscene.h"

namespace {
// No explored bitmap yet: only the box of the cells marked on the current
// map, in world units, so that the map view pans over where the leader went.
struct ExploredBox {
    std::mutex lock;  // marked from the leader's pass worker, read by the field step
    std::string scene;
    bool any = false;
    float lo[2] = {}, hi[2] = {};
} g_box;
constexpr float kCell = 6.25f, kMargin = 25.0f;
}  // namespace

void AutoMap::MarkExplored(int cx, int cy, const MapScene* s) {
    if (!s) return;
    float x, y;
    if (s->worldMapArea == 0) {
        x = static_cast<float>(cx - (RoundToInt(2300.0f / kCell) >> 1)) * kCell;
        y = static_cast<float>((RoundToInt(1300.0f / kCell) >> 1) - cy) * kCell;
    } else {
        const int h = RoundToInt(static_cast<float>(s->exploredField[1]) / kCell);
        x = static_cast<float>(cx + RoundToInt(static_cast<float>(s->exploredField[2]) / kCell)) * kCell;
        y = static_cast<float>(RoundToInt(static_cast<float>(s->exploredField[3]) / kCell) + h - cy) * kCell;
    }
    std::lock_guard<std::mutex> g(g_box.lock);
    if (!g_box.any || g_box.scene != s->sceneName) {
        g_box.scene = s->sceneName;
        g_box.any = true;
        g_box.lo[0] = g_box.hi[0] = x;
        g_box.lo[1] = g_box.hi[1] = y;
        return;
    }
    g_box.lo[0] = std::min(g_box.lo[0], x), g_box.hi[0] = std::max(g_box.hi[0], x);
    g_box.lo[1] = std::min(g_box.lo[1], y), g_box.hi[1] = std::max(g_box.hi[1], y);
}

void AutoMap::GetExploredBounds(int32_t out[4]) {
    std::lock_guard<std::mutex> g(g_box.lock);
    if (!g_box.any) {
        for (int i = 0; i < 4; ++i) out[i] = 0;
        return;
    }
    out[0] = static_cast<int32_t>(std::floor(g_box.lo[0] - kMargin));
    out[1] = static_cast<int32_t>(std::floor(g_box.lo[1] - kMargin));
    out[2] = static_cast<int32_t>(std::ceil(g_box.hi[0] + kMargin));
    out[3] = static_cast<int32_t>(std::ceil(g_box.hi[1] + kMargin));
}
int AutoMap::GetCompletionPerMille() { return 0; }
int AutoMap::AddMarker(int, int, int, int, int, float, float, int, int) { return 0; }
void AutoMap::RemoveMarker(int, int, int, int, int) {}
void AutoMap::SetMarkerFlags(int, int, int) {}
// No screen to show: a map screen asks to close at once, so the field never
// waits on it.
int AutoMap::UpdateWarpMenu(int) { return 1; }
void AutoMap::DrawMapScreen() {}
void AutoMap::CloseMapScreen() {}

int WorldToMinimap(float, float, float*, float*, int) { return 0; }
