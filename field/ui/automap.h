#pragma once
// The explored-area map (one bit per 6.25-unit cell), the 600 map markers
// and the minimap's world-to-pixel mapping. The map screen is not built: it
// closes as soon as it is stepped.
#include <cstdint>

struct MapScene;
class GameMain;

// One map marker as the table holds it (36 bytes, little-endian in the
// save image's marker block).
struct MapMarker {
    int16_t kind = 0;     // 0: free record
    int16_t subKey = -1;  // -1: none
    int32_t mapX = 0, mapY = 0;  // minimap pixels, 0..736 x 0..416
    int32_t key = 0;
    float worldX = 0.0f, worldY = 0.0f;
    int32_t mapIdA = 0, mapIdB = 0;  // (0, 0): valid on every map
    uint32_t value = 0;  // low 24 bits the caller's value; bits 24, 25 the taken flags
};

namespace AutoMap {
constexpr int kMarkerCount = 600;
constexpr int kMarkerBytes = 36;
constexpr uint32_t kMarkerNormalTaken = 1u << 24, kMarkerRareTaken = 1u << 25;
// The main field: 368 x 208 cells of 6.25 units (46 x 26 blocks of 8 x 8).
constexpr float kCellSize = 6.25f;
constexpr int kFieldColumns = 368, kFieldRows = 208;
constexpr int kBlockColumns = 46, kBlockRows = 26;
// Small area k (1..1972) keeps 1,024 bits from 76,544 + 1,024 x k.
constexpr int kAreaBitBase = 76544, kAreaBits = 1024, kLastArea = 1972;
constexpr int kExploredBits = 262144 * 8;
// The minimap picture of the main field.
constexpr int kMinimapWidth = 736, kMinimapHeight = 416;

// Marks the explored disc around the leader's cell (every frame).
void ExploreAroundLeader();
// Marks the explored disc around a cell of the scene's grid (radius 6 while
// the active item effect is 9999, else 4).
void MarkExplored(int column, int row, const MapScene* scene);
// Marks a disc of the main-field grid around a world point.
void RevealAroundMarker(float worldX, float worldY, int radius);
// The grid of a scene's explored area: the main field or small area k.
struct ExploreGrid {
    int base = 0, columns = 0, rows = 0;
    float originX = 0.0f, originY = 0.0f, depth = 0.0f;  // world units
    bool valid = false;
    // The bitmap bit of a cell inside the grid; -1 past a small area's 1,024 bits.
    int Bit(int column, int row) const;
};
// Not valid for a map without an explored area (index -1) or no scene.
ExploreGrid GridOf(const MapScene* scene);
bool TestExploredBit(int bit);
// 26 x 46 bytes, row-major, row 0 north: 127 where a block holds an explored cell.
void BuildBlockSummary(uint8_t* out);
// Explored blocks of the main field x 1000 / 730, at most 1000.
int GetCompletionPerMille();
// The world rectangle the large map view may pan over (min x, min y, max x,
// max y); with nothing explored the square of 100 units around the view's centre.
void GetExploredBounds(int32_t out[4]);

// Markers, under "rwlockMapMarker". Added unless an equal one exists (600 at
// most, the 601st dropped); 1 when added.
int AddMarker(int kind, int key, int subKey, int mapX, int mapY, float worldX, float worldY, int value, int anyMap);
// The index (0..599) of the first matching marker, or -1.
int FindMarker(int kind, int key, int subKey, int mapX, int mapY);
// Frees every matching marker (and the map screen's navigation target on it).
void RemoveMarker(int kind, int key, int subKey, int mapX, int mapY);
// Sets the taken bits on the first harvest marker (kind 2 or 3) of the point.
void SetMarkerFlags(int pointId, int normalTaken, int rareTaken);
// A copy of record n (under the reader lock); false when n is out of range.
bool GetMarker(int n, MapMarker* out);
// Copies all 600 records under one reader section (the HUD's marker pass).
void ReadMarkers(MapMarker* out);
// Markers of either kind.
int CountMarkersOfKinds(int kindA, int kindB);

// The map screen: non-zero when it is to close.
int UpdateWarpMenu(int isLast);
void DrawMapScreen();
void CloseMapScreen();
// A touch region event while the map screen is open.
void OnMapTouch(int regionId, int userValue, int gesture, int phase, int lastValue);
}  // namespace AutoMap

// 1 when the world point maps onto the 736 x 416 minimap (pixels out, rounded);
// with clamp a point up to a tenth of the map beyond one edge is pulled onto it.
int WorldToMinimap(float x, float y, float* outX, float* outY, int clamp);
void MinimapToWorld(float mapX, float mapY, float* x, float* y);
