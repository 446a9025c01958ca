#pragma once
// The explored-area map (one bit per 6.25-unit cell), the 600 map markers,
// the minimap's world-to-pixel mapping, the warp-stone table and the map
// screen (the tilted relief of the explored blocks with markers, trail,
// cursor and navigation target, and the warp layer over the same view).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mathlib.h"

struct MapScene;
struct Map3DConRow;
struct PrimVertex3D;
class GameMain;
class CZumoMapMenu;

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
// Record n while the caller holds the marker lock.
bool GetMarkerLocked(int n, MapMarker* out);
// Copies all 600 records under one reader section (the HUD's marker pass).
void ReadMarkers(MapMarker* out);
// Markers of either kind.
int CountMarkersOfKinds(int kindA, int kindB);

// ---- warp stones ----
constexpr int kWarpStones = 45;
constexpr int kPortal = 45;  // icon and region index of the portal
constexpr int kWarpRecordBytes = 148;
// One warp stone as the table holds it (148 bytes in the file).
struct WarpStone {
    int16_t mapX = 0, mapY = 0;  // minimap pixels
    int16_t unlocked = 0;        // from game flags 401 and 402
    int16_t kind = 0;
    char name[64] = {};
    char path[64] = {};  // destination arrangement file
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
// The field's warp request: the whole arrangement path and where to stand.
struct WarpInfo {
    char path[260] = {};
    float position[4] = {};
    int32_t zero = 0;
};
// The binary table: a record count, then one compressed block of count x
// 148 bytes. At most 45 records are kept (more raise an alert). Returns the
// records kept, or -1 when the bytes are not a table.
int ReadWarpBinary(const uint8_t* data, size_t size, WarpStone out[kWarpStones]);
// The text table through the text-data service: from the second line, every
// line of at least nine fields (index, name, world x, y, path, x, y, z, kind).
// Returns the records filled.
int ReadWarpText(int32_t source, WarpStone out[kWarpStones]);
int ReadWarpTextFromMemory(const char* text, size_t size, WarpStone out[kWarpStones]);
// Record i is unlocked by bit i of flag 401 (0..30) or bit i - 31 of flag 402.
void UnlockWarpStones(GameMain& gm, WarpStone stones[kWarpStones]);
// Clears the table and reads "text/warpdata.tbb", else "text/warpdata.tbl".
void LoadWarpData(GameMain& gm, WarpStone out[kWarpStones]);

// ---- the map screen ----
constexpr int kRegionTarget = 999, kRegionMarkers = 1000, kRegionWarps = 1600, kRegionPortal = 1645;
constexpr int kRegionLast = 1658;
constexpr int kIconTarget = 600;
constexpr int kModelSlots = 603;
constexpr float kMinZoom = 0.625f, kMaxZoom = 3.0f;
constexpr float kMinPitch = 0.62832f, kMaxPitch = 1.309f;

// A group entry: type 0 a marker (value its index), 1 an item (value its id,
// -1 not yet taken), 2 chests (value their count), 3 memory points.
struct MarkerEntry {
    int32_t type = 0, value = 0;
};
// Markers of small areas shown at their nearest main-field entrance.
struct MarkerGroup {
    static constexpr int kMaxEntries = 64;
    int32_t entrance = -1;
    int32_t iconKind = 0;
    int32_t count = 0;
    MarkerEntry entries[kMaxEntries];
};
// A small-area marker with no entrance within 64 units: shown on its own.
struct LooseMarker {
    int32_t marker = -1;
    float mapX = 0.0f, mapY = 0.0f;
};
// What the information window lists of the marker under the cursor.
struct MapInfo {
    const MarkerGroup* group = nullptr;
    int32_t infoKind = 0;  // 1 harvest, 2 chest, 3 memory, 4 quest, 5 destination, 6 warp, 0 place
    int32_t value1 = 0, value2 = 0;
};

struct MapScreen {
    int32_t background = -1, picture = -1, icons = -1;  // texture slots
    float cursor[2] = {}, view[2] = {}, previous[2] = {}, start[2] = {};
    float bounds[4] = {};  // min x, min y, max x, max y (map pixels with the border)
    int32_t boundsValid = 0;
    float zoom = 1.0f, pitch = 0.96866f;
    float velocity[2] = {};
    float pinchZoom = 1.0f;
    int32_t warpLayer = 0;
    int32_t openMode = 0;  // 1 from a warp stone, 2 stones shown by item 684
    int32_t cursorIcon = -1, hoverIcon = -1, decided = -1;
    int32_t lastHover = -1, lastInfo = -1;
    int32_t targetShown = 0;
    float targetPos[2] = {};
    int32_t idleFrames = 0, dimCounter = 0, completion = 0;
    int32_t touchTaken = 0;  // the window took this frame's touch
    WarpStone warps[kWarpStones];
    float trail[48][2] = {};
    int32_t trailCount = 0;
    std::vector<MarkerGroup> groups;
    std::vector<LooseMarker> loose;
    const Map3DConRow* models[kModelSlots] = {};
    float clocks[kModelSlots] = {};
    std::vector<PrimVertex3D> mesh;
    int32_t meshBlocks = 0;
    MapMarker markers[kMarkerCount];  // this frame's copy of the table
    Matrix4 viewMatrix, projection;
    CZumoMapMenu* window = nullptr;
};

// Opens the map screen over the field (warpStone: opened from a stone, in
// the warp layer); 0.
int OpenMapScreen(GameMain* gm, int warpStone);
// The same over the running field.
int OpenMapScreen(int warpStone);
// The open map screen, or null.
MapScreen* CurrentMapScreen();
// One step of the open screen: non-zero when it is to close.
int UpdateMapScreen();
int UpdateWarpMenu(int isLast);
void DrawMapScreen();
void CloseMapScreen();
// A touch region event while the map screen is open.
void OnMapTouch(int regionId, int userValue, int gesture, int phase, int lastValue);
// Steps of the opening, also used alone by tests.
void BuildWorldMapMesh(MapScreen& s);
void BuildMarkerGroups(MapScreen& s);
void FreeMarkerGroups(MapScreen& s);
void LoadMarkerObjects(MapScreen& s);
void LoadMarkerObject(MapScreen& s, int index);
// The d-pad snap of the cursor between icons (direction from logical 8..11).
void MoveMapCursor(MapScreen& s, float dirX, float dirY);
// The score of a candidate icon at offset (dx, dy) for direction (x, y):
// lower wins; negative when the icon is not ahead.
float SnapScore(float dirX, float dirY, float dx, float dy);
// The information record of marker n (group passed when it is an entrance).
MapInfo InfoOfMarker(const MapScreen& s, int n, const char** placeName);
// The decide of the marker layer: sets or clears the navigation target.
void DecideMarkerLayer(MapScreen& s);
// The warp confirmation of a decided point: 1 when the warp was requested.
int ConfirmWarp(MapScreen& s, GameMain& gm);
// The leader's main-field position in map pixels (the portal's icon).
void LeaderMapPixel(GameMain& gm, int32_t* x, int32_t* y);
}  // namespace AutoMap

// 1 when the world point maps onto the 736 x 416 minimap (pixels out, rounded);
// with clamp a point up to a tenth of the map beyond one edge is pulled onto it.
int WorldToMinimap(float x, float y, float* outX, float* outY, int clamp);
void MinimapToWorld(float mapX, float mapY, float* x, float* y);
