#pragma once
// The explored-area map, its markers and the map screen, and the minimap's
// world-to-pixel mapping. The field interface is not built: nothing is
// explored or marked, and the map screen closes as soon as it is stepped.
#include <cstdint>

struct MapScene;

namespace AutoMap {
// Marks the explored disc around the leader's cell.
void ExploreAroundLeader();
// Marks the explored disc around a cell.
void MarkExplored(int cellX, int cellY, const MapScene* scene);
// The bounding box of the explored cells with margins, in world units
// (minimum x, minimum y, maximum x, maximum y); all 0 when nothing is explored.
void GetExploredBounds(int32_t out[4]);
// Explored cells of the 26 x 46 grid x 1000 / 730, capped at 1000.
int GetCompletionPerMille();
// Markers (600 records under "rwlockMapMarker"): added unless an equal one
// exists; 1 when added.
int AddMarker(int kind, int mapFlag, int minusOne, int x, int y, float worldX, float worldY, int key, int zero);
void RemoveMarker(int kind, int mapFlag, int minusOne, int x, int y);
// Sets two flag bits on the harvest marker with that key.
void SetMarkerFlags(int key, int bitA, int bitB);
// The map screen: non-zero when it is to close.
int UpdateWarpMenu(int isLast);
void DrawMapScreen();
void CloseMapScreen();
}  // namespace AutoMap

// 1 when the world point maps onto the minimap (pixel coordinates out).
int WorldToMinimap(float x, float y, float* outX, float* outY, int clamp);
