#include "field/ui/automap.h"

void AutoMap::MarkExplored(int, int, const MapScene*) {}
void AutoMap::GetExploredBounds(int32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = 0;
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
