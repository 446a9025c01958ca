// The explored-area bitmap and the map-marker table.
#include "field/ui/automap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/bytes.h"
#include "core/math_util.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/playrecords.h"

namespace automap_detail {

// Shift reads these two flags as whole world units. The marker methods apply them to minimap
// pixels as mapX + sx / 3 and mapY - sy / 3, with integer division that drops the fraction, so a
// shift of 2 or -2 moves nothing and a shift of 7 moves 2 pixels.
constexpr int kFlagShiftX = 532, kFlagShiftY = 533;
constexpr int kWideEffect = 9999;  // the toggle item that widens the explored disc
constexpr int kBlockCells = 8;
// Written into the explored header when the targeted marker is removed. The map screen tests the
// same header field against its own kNoTarget, so both constants must stay -2; -1 means something
// else there, a target with no marker.
constexpr int kNoTarget = -2;

GameMain* Field() { return FindCurrentGameMain(); }

uint32_t* Words(GameMain* gm) { return gm && gm->images ? gm->images->explored : nullptr; }

// Bits are set from the leader's step and from markers added on pass
// workers; they are only ever set, so relaxed or-ing is enough.
void SetBit(uint32_t* words, int bit) {
    // Bit 37 is bit 5 of word 1. TestBit and BuildBlockSummary also load through atomic_ref,
    // because a plain access to a word that another thread is or-ing into would be a data race.
    std::atomic_ref<uint32_t>(words[bit >> 5]).fetch_or(1u << (bit & 31), std::memory_order_relaxed);
}
bool TestBit(uint32_t* words, int bit) {
    return (std::atomic_ref<uint32_t>(words[bit >> 5]).load(std::memory_order_relaxed) >> (bit & 31)) & 1u;
}

// Marks the disc around (column, row) of a grid.
void MarkDisc(uint32_t* words, const AutoMap::ExploreGrid& g, int column, int row, int r) {
    if (!words || !g.valid) return;
    // The limit r * (r + 1) is a little wider than r * r, so the tips of the disc survive the
    // strict test. For r = 4 the limit is 20: offsets (4, 1) = 17 and (3, 3) = 18 are marked, (4,
    // 2) = 20 is not.
    const int limit = r * (r + 1);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy >= limit) continue;
            const int c = column + dx, w = row + dy;
            // Clipping per axis matters because Bit only folds the pair into one number: on the
            // main field, column 368 of row 0 would otherwise mark column 0 of row 1.
            if (c < 0 || c >= g.columns || w < 0 || w >= g.rows) continue;
            const int bit = g.Bit(c, w);
            if (bit >= 0) SetBit(words, bit);
        }
}

// The map shift, integer world units.
void Shift(GameMain& gm, int* sx, int* sy) {
    *sx = gm.GetFlag(kFlagShiftX);
    *sy = gm.GetFlag(kFlagShiftY);
}

// Record n of the table as bytes (little-endian, 36 bytes a record).
uint8_t* RecordBytes(GameMain& gm, int n) { return gm.interfaceBlocks.markers + n * AutoMap::kMarkerBytes; }

float GetF(const uint8_t* p) { return std::bit_cast<float>(ReadU32LE(p)); }
void PutF(uint8_t* p, float v) { WriteU32LE(p, std::bit_cast<uint32_t>(v)); }
int16_t GetS16(const uint8_t* p) { return static_cast<int16_t>(ReadU16LE(p)); }

// Offsets must mirror Encode; Matches, SetMarkerFlags and the kind tests read some of them
// directly as well. It takes no lock, so the caller has to hold the marker lock to get a record
// that is not half written.
MapMarker Decode(const uint8_t* p) {
    MapMarker m;
    m.kind = GetS16(p);
    m.subKey = GetS16(p + 2);
    m.mapX = ReadI32LE(p + 4);
    m.mapY = ReadI32LE(p + 8);
    m.key = ReadI32LE(p + 12);
    m.worldX = GetF(p + 16);
    m.worldY = GetF(p + 20);
    m.mapIdA = ReadI32LE(p + 24);
    m.mapIdB = ReadI32LE(p + 28);
    m.value = ReadU32LE(p + 32);
    return m;
}

void Encode(uint8_t* p, const MapMarker& m) {
    WriteU16LE(p, static_cast<uint16_t>(m.kind));
    WriteU16LE(p + 2, static_cast<uint16_t>(m.subKey));
    WriteI32LE(p + 4, m.mapX);
    WriteI32LE(p + 8, m.mapY);
    WriteI32LE(p + 12, m.key);
    PutF(p + 16, m.worldX);
    PutF(p + 20, m.worldY);
    WriteI32LE(p + 24, m.mapIdA);
    WriteI32LE(p + 28, m.mapIdB);
    WriteU32LE(p + 32, m.value);
}

// Without a scene the identity stays (0, 0). A marker stored in that state matches on every map,
// exactly as one added with anyMap does.
void MapIdentity(const GameMain& gm, int32_t* a, int32_t* b) {
    *a = *b = 0;
    if (!gm.mapScene) return;
    *a = static_cast<int32_t>(gm.mapScene->nameKey[0]);
    *b = static_cast<int32_t>(gm.mapScene->nameKey[1]);
}

// The record matching rule shared by find and remove; sx, sy already applied.
bool Matches(const uint8_t* p, int kind, int key, int subKey, int mapX, int mapY, int32_t idA, int32_t idB) {
    if (GetS16(p) != kind || kind == 0) return false;
    // A subKey other than -1 decides alone: key, position and map identity are not compared. With
    // -1 all of them must agree.
    if (subKey != -1) return GetS16(p + 2) == subKey;
    if (ReadI32LE(p + 12) != key || ReadI32LE(p + 4) != mapX || ReadI32LE(p + 8) != mapY) return false;
    const int32_t a = ReadI32LE(p + 24), b = ReadI32LE(p + 28);
    return (a == 0 && b == 0) || (a == idA && b == idB);
}

// Markers are added from the pass workers: their trophy checks take turns
// (the trophy queue has no guard of its own).
std::mutex g_trophyTurn;

// The navigation target's index in the explored header (x, y, index, view).
constexpr int kTargetIndexAt = 8;

}  // namespace automap_detail

// ---- grids and the explored bitmap ----

int AutoMap::ExploreGrid::Bit(int column, int row) const {
    // Row-major: column 5 of row 2 on the main field is 2 * 368 + 5 = 741. The column and row are
    // not checked here; callers keep them inside the grid.
    const int n = row * columns + column;
    // A small area owns 1,024 bits: a larger grid must not spill into the next area.
    if (base > 0 && n >= kAreaBits) return -1;
    return base + n;
}

// Every early return hands back a grid whose valid is still false, which MarkDisc and
// GetExploredBounds test before they use it.
AutoMap::ExploreGrid AutoMap::GridOf(const MapScene* s) {
    ExploreGrid g;
    if (!s || s->worldMapArea < 0) return g;
    if (s->worldMapArea == 0) {
        g.base = 0, g.columns = kFieldColumns, g.rows = kFieldRows;
    } else {
        if (s->worldMapArea > kLastArea) return g;  // its bits would lie past the bitmap
        // The main field's 368 x 208 cells fill bits 0 to 76,543. Area 1 owns 77,568 to 78,591,
        // and area 1972 ends at 2,096,895, still inside the 2,097,152 bits of the bitmap.
        g.base = kAreaBitBase + kAreaBits * s->worldMapArea;
        // An extent of 200 x 200 units gives 32 x 32 cells, exactly the 1,024 bits an area owns. A
        // larger extent still makes a valid grid, but Bit returns -1 for the cells that do not
        // fit.
        g.columns = RoundToInt(static_cast<float>(s->exploredField[0]) / kCellSize);
        g.rows = RoundToInt(static_cast<float>(s->exploredField[1]) / kCellSize);
    }
    g.originX = static_cast<float>(s->exploredField[2]);
    g.originY = static_cast<float>(s->exploredField[3]);
    g.depth = static_cast<float>(s->exploredField[1]);
    g.valid = g.columns > 0 && g.rows > 0;
    return g;
}

bool AutoMap::TestExploredBit(int bit) {
    uint32_t* w = automap_detail::Words(automap_detail::Field());
    // TestBit indexes the words unchecked, so the range is settled here; the -1 that Bit returns
    // for a cell without a bit reads as unexplored.
    if (!w || bit < 0 || bit >= kExploredBits) return false;
    return automap_detail::TestBit(w, bit);
}

void AutoMap::MarkExplored(int column, int row, const MapScene* scene) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return;
    const int r = gm->fieldState.transformCode == automap_detail::kWideEffect ? 6 : 4;
    automap_detail::MarkDisc(automap_detail::Words(gm), GridOf(scene), column, row, r);
}

void AutoMap::RevealAroundMarker(float worldX, float worldY, int radius) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return;
    ExploreGrid g;
    // The base stays 0, so the disc goes into the main field's bits whatever scene is loaded,
    // unlike MarkExplored, which uses the scene's own grid.
    g.columns = kFieldColumns, g.rows = kFieldRows, g.valid = true;
    // World (0, 0) is cell (184, 104). Rows count southwards, hence the subtraction for y: world
    // (625, 625) is 100 cells east and north, cell (284, 4). MarkDisc clips whatever falls
    // outside.
    const int column = RoundToInt(worldX / kCellSize) + kFieldColumns / 2;
    const int row = kFieldRows / 2 - RoundToInt(worldY / kCellSize);
    automap_detail::MarkDisc(automap_detail::Words(gm), g, column, row, radius);
}

void AutoMap::BuildBlockSummary(uint8_t* out) {
    std::memset(out, 0, kBlockRows * kBlockColumns);
    uint32_t* w = automap_detail::Words(automap_detail::Field());
    if (!w) return;
    // A block's eight cells of one row are one byte of the bitmap (368 = 46 x 8).
    for (int r = 0; r < kBlockRows; ++r)
        for (int c = 0; c < kBlockColumns; ++c) {
            bool any = false;
            for (int y = 0; y < automap_detail::kBlockCells && !any; ++y) {
                // Block row 1, y = 2, block column 5 gives byte 10 * 46 + 5 = 465, that is bits 8
                // to 15 of word 116. Shifting the loaded word, instead of reading a byte from
                // memory, keeps this in step with SetBit on any byte order.
                const int byte = (r * automap_detail::kBlockCells + y) * kBlockColumns + c;
                const uint32_t word = std::atomic_ref<uint32_t>(w[byte >> 2]).load(std::memory_order_relaxed);
                any = ((word >> ((byte & 3) * 8)) & 0xFFu) != 0;
            }
            out[r * kBlockColumns + c] = any ? 127 : 0;
        }
}

int AutoMap::GetCompletionPerMille() {
    uint8_t summary[kBlockRows * kBlockColumns];
    BuildBlockSummary(summary);
    int n = 0;
    for (uint8_t b : summary) n += b != 0;
    // Integer per mille: 365 blocks give 500 and 729 give 998. The cap matters because the grid
    // has 1,196 blocks, more than the 730 that count as complete. BuildWorldMapMesh repeats this
    // formula and has to change with it.
    return std::min(n * 1000 / 730, 1000);
}

void AutoMap::GetExploredBounds(int32_t out[4]) {
    GameMain* gm = automap_detail::Field();
    const ExploreGrid g = gm ? GridOf(gm->mapScene) : ExploreGrid{};
    uint32_t* w = automap_detail::Words(gm);
    // -1 stands for nothing found yet. Rows are scanned in rising order, so the first hit fixes r0
    // and the last one leaves r1; columns need a real minimum and maximum.
    int c0 = -1, c1 = -1, r0 = -1, r1 = -1;
    for (int r = 0; g.valid && w && r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const int bit = g.Bit(c, r);
            if (bit < 0 || !automap_detail::TestBit(w, bit)) continue;
            if (c0 < 0 || c < c0) c0 = c;
            if (c > c1) c1 = c;
            if (r0 < 0) r0 = r;
            r1 = r;
        }
    if (c0 < 0) {
        // Nothing explored: the square of 100 units around the view's centre.
        const int32_t x = gm ? static_cast<int32_t>(gm->savedCameraTarget[0]) : 0;
        const int32_t y = gm ? static_cast<int32_t>(gm->savedCameraTarget[1]) : 0;
        out[0] = x - 100, out[1] = y - 100, out[2] = x + 100, out[3] = y + 100;
        return;
    }
    const float cell = kCellSize;
    int32_t minX = static_cast<int32_t>(std::floor(cell * static_cast<float>(c0) + g.originX)) + 115;
    int32_t maxX = static_cast<int32_t>(std::ceil(cell * static_cast<float>(c1) + g.originX)) - 96;
    // Rows count down from the grid's north edge at originY + depth, so the southernmost row r1
    // gives the smallest y and r0 the largest.
    int32_t minY = static_cast<int32_t>(std::floor(g.depth - static_cast<float>(r1 + 1) * cell + g.originY)) + 63;
    int32_t maxY = static_cast<int32_t>(std::ceil(g.depth - static_cast<float>(r0 + 1) * cell + g.originY)) - 56;
    // The insets can push the minimum past the maximum when little is explored. With only column
    // 10 explored and originX 0, minX is 62 + 115 = 177 and maxX is 63 - 96 = -33; both become 144
    // >> 1 = 72, so the rectangle never comes out inverted.
    if (minX > maxX) minX = maxX = (minX + maxX) >> 1;
    if (minY > maxY) minY = maxY = (minY + maxY) >> 1;
    out[0] = minX, out[1] = minY, out[2] = maxX, out[3] = maxY;
}

// ---- markers ----

namespace automap_detail {

// The first matching record, the lock held by the caller; -1 none.
int FindLocked(GameMain& gm, int kind, int key, int subKey, int mapX, int mapY, int sx, int sy) {
    int32_t idA, idB;
    MapIdentity(gm, &idA, &idB);
    // Takes the position unshifted and applies the map shift itself, so callers must pass mapX and
    // mapY as they received them.
    for (int n = 0; n < AutoMap::kMarkerCount; ++n)
        if (Matches(RecordBytes(gm, n), kind, key, subKey, mapX + sx / 3, mapY - sy / 3, idA, idB)) return n;
    return -1;
}

}  // namespace automap_detail

int AutoMap::FindMarker(int kind, int key, int subKey, int mapX, int mapY) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return -1;
    int sx, sy;
    automap_detail::Shift(*gm, &sx, &sy);
    // The lock covers the search, not the use of the result: once it is released, another thread
    // may free or refill the record behind the returned index.
    gm->markerLock.ReadLock();
    const int found = automap_detail::FindLocked(*gm, kind, key, subKey, mapX, mapY, sx, sy);
    gm->markerLock.ReadUnlock();
    return found;
}

int AutoMap::AddMarker(int kind, int key, int subKey, int mapX, int mapY, float worldX, float worldY, int value,
                       int anyMap) {
    GameMain* gm = automap_detail::Field();
    if (!gm || kind == 0) return 0;  // kind 0 would be a free record
    int sx, sy;
    automap_detail::Shift(*gm, &sx, &sy);
    MapMarker m;
    m.kind = static_cast<int16_t>(kind);
    m.subKey = static_cast<int16_t>(subKey);
    m.mapX = mapX + sx / 3;
    m.mapY = mapY - sy / 3;
    m.key = key;
    m.worldX = worldX;
    m.worldY = worldY;
    m.value = static_cast<uint32_t>(value);
    // With anyMap set the identity keeps its default (0, 0), which Matches accepts on any map.
    if (!anyMap) automap_detail::MapIdentity(*gm, &m.mapIdA, &m.mapIdB);
    bool added = false;
    // The search and the insert are one writer section: two workers adding
    // an equal marker at once store it once.
    gm->markerLock.WriteLock();
    // The unshifted mapX and mapY are passed on purpose of the shared rule: m already carries the
    // shift, and giving m.mapX to FindLocked would apply it twice.
    if (automap_detail::FindLocked(*gm, kind, key, subKey, mapX, mapY, sx, sy) < 0)
        for (int n = 0; n < kMarkerCount && !added; ++n) {
            uint8_t* p = automap_detail::RecordBytes(*gm, n);
            // The first free record is taken, so the index of a removed marker is reused by a
            // later one, and an index kept elsewhere can come to name a different marker.
            if (automap_detail::GetS16(p) != 0) continue;
            automap_detail::Encode(p, m);
            added = true;
        }
    gm->markerLock.WriteUnlock();
    if (!added) return 0;
    // Kinds 4, 11 and 12 neither uncover the map nor run the trophy check. Both follow-ups happen
    // after the writer lock is released, so the lock is held for the table work alone.
    if (kind == 4 || kind == 11 || kind == 12) return 1;
    if (kind > 42)
        RevealAroundMarker(worldX, worldY, 6);
    else {
        std::lock_guard<std::mutex> turn(automap_detail::g_trophyTurn);
        PlayRecords::CheckMarkerTrophy();
    }
    return 1;
}

void AutoMap::RemoveMarker(int kind, int key, int subKey, int mapX, int mapY) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return;
    int sx, sy;
    int32_t idA, idB;
    automap_detail::Shift(*gm, &sx, &sy);
    automap_detail::MapIdentity(*gm, &idA, &idB);
    uint8_t* header = gm->interfaceBlocks.exploredHeader;
    gm->markerLock.WriteLock();
    for (int n = 0; n < kMarkerCount; ++n) {
        uint8_t* p = automap_detail::RecordBytes(*gm, n);
        if (!automap_detail::Matches(p, kind, key, subKey, mapX + sx / 3, mapY - sy / 3, idA, idB)) continue;
        // Zeroing the kind is what frees a record; its other bytes stay until Encode overwrites
        // them, so readers must test the kind before trusting anything else.
        WriteU16LE(p, 0);
        // The navigation target refers to a marker by index. It is reset in the same writer
        // section, otherwise it would pass to whichever marker next fills the record.
        if (ReadI32LE(header + automap_detail::kTargetIndexAt) == n) {
            automap_detail::PutF(header, 0.0f);
            automap_detail::PutF(header + 4, 0.0f);
            WriteI32LE(header + automap_detail::kTargetIndexAt, automap_detail::kNoTarget);
        }
    }
    gm->markerLock.WriteUnlock();
}

void AutoMap::SetMarkerFlags(int pointId, int normalTaken, int rareTaken) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return;
    gm->markerLock.WriteLock();
    for (int n = 0; n < kMarkerCount; ++n) {
        uint8_t* p = automap_detail::RecordBytes(*gm, n);
        const int16_t kind = automap_detail::GetS16(p);
        uint32_t v = ReadU32LE(p + 32);
        // The low 24 bits hold the point id, and bits 24 and 25 the taken flags, so both sides are
        // masked: a point that already has a flag set is still found. Flags are only added here,
        // never cleared.
        if ((kind != 2 && kind != 3) || (v & 0xFFFFFFu) != (static_cast<uint32_t>(pointId) & 0xFFFFFFu)) continue;
        if (normalTaken) v |= kMarkerNormalTaken;
        if (rareTaken) v |= kMarkerRareTaken;
        WriteU32LE(p + 32, v);
        break;
    }
    gm->markerLock.WriteUnlock();
}

bool AutoMap::GetMarker(int n, MapMarker* out) {
    GameMain* gm = automap_detail::Field();
    if (!gm || n < 0 || n >= kMarkerCount || !out) return false;
    gm->markerLock.ReadLock();
    *out = automap_detail::Decode(automap_detail::RecordBytes(*gm, n));
    gm->markerLock.ReadUnlock();
    return true;
}

// A free record also returns true, with kind 0. BuildMarkerGroups calls this 600 times inside one
// reader section to get a consistent copy.
bool AutoMap::GetMarkerLocked(int n, MapMarker* out) {
    GameMain* gm = automap_detail::Field();
    if (!gm || n < 0 || n >= kMarkerCount || !out) return false;
    *out = automap_detail::Decode(automap_detail::RecordBytes(*gm, n));
    return true;
}

void AutoMap::ReadMarkers(MapMarker* out) {
    GameMain* gm = automap_detail::Field();
    if (!gm || !out) return;
    gm->markerLock.ReadLock();
    for (int n = 0; n < kMarkerCount; ++n) out[n] = automap_detail::Decode(automap_detail::RecordBytes(*gm, n));
    gm->markerLock.ReadUnlock();
}

int AutoMap::CountMarkersOfKinds(int kindA, int kindB) {
    GameMain* gm = automap_detail::Field();
    if (!gm) return 0;
    int n = 0;
    gm->markerLock.ReadLock();
    for (int i = 0; i < kMarkerCount; ++i) {
        const int16_t k = automap_detail::GetS16(automap_detail::RecordBytes(*gm, i));
        // A record matching both arguments counts once, and the test against 0 keeps free records
        // out even when a caller passes 0 as one of the kinds.
        n += k != 0 && (k == kindA || k == kindB);
    }
    gm->markerLock.ReadUnlock();
    return n;
}

// ---- the minimap's coordinates ----

int WorldToMinimap(float x, float y, float* outX, float* outY, int clamp) {
    // World x from -1150 to 1150 and y from 650 down to -650 map onto 0 to 1. With clamp, x = 1265
    // gives u = 1.05, which is pulled back to 1 and comes out as pixel 736; without it the point
    // is refused.
    float u = x / 2300.0f + 0.5f;
    float v = 1.0f - (y / 1300.0f + 0.5f);
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) {
        // One correction only, the first that applies.
        bool fixed = false;
        if (clamp) {
            if (u > -0.1f && u < 0.0f) u = 0.0f, fixed = true;
            else if (u > 1.0f && u < 1.1f) u = 1.0f, fixed = true;
            else if (v > -0.1f && v < 0.0f) v = 0.0f, fixed = true;
            else if (v > 1.0f && v < 1.1f) v = 1.0f, fixed = true;
        }
        if (!fixed) {
            *outX = *outY = 0.0f;
            return 0;
        }
    }
    *outX = static_cast<float>(RoundToInt(u * static_cast<float>(AutoMap::kMinimapWidth)));
    *outY = static_cast<float>(RoundToInt(v * static_cast<float>(AutoMap::kMinimapHeight)));
    return 1;
}

// The inverse of WorldToMinimap, without rounding or range check: pixel (368, 208) is world (0,
// 0). One pixel spans 3.125 units, so a point sent through both functions may come back up to
// about 1.6 units off on each axis.
void MinimapToWorld(float mapX, float mapY, float* x, float* y) {
    *x = (mapX / static_cast<float>(AutoMap::kMinimapWidth) - 0.5f) * 2300.0f;
    *y = (0.5f - mapY / static_cast<float>(AutoMap::kMinimapHeight)) * 1300.0f;
}
