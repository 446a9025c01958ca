// Explored-area recording around the leader and the map view's pan.
#include "field/explore.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/bytes.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/saveimage.h"
#include "field/ui/automap.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {
constexpr int kFlagNoRecording = 531;
constexpr int kFlagOffsetX = 532, kFlagOffsetY = 533;
// At 6.25 units a cell this area is 368 by 208 cells.
constexpr int kDefaultWidth = 50 * 46, kDefaultHeight = 50 * 26;
constexpr float kTrailStepSq = 256.0f;  // 16 units
constexpr uint32_t kGroundMask = 0x4;

int Cells(float units) { return RoundToInt(units / kExploreCellSize); }

// The lower clamp stops at -32767, one short of kExploreTrailEmpty, so a stored point cannot be
// mistaken for an empty slot.
int16_t ToTrailCoordinate(float v) {
    // Truncated like the point itself; a map never reaches past the i16 range.
    const float c = std::clamp(v, -32767.0f, 32767.0f);
    return static_cast<int16_t>(static_cast<int>(c));
}

float ReadFloat(const uint8_t* p) { return std::bit_cast<float>(ReadU32LE(p)); }
void WriteFloat(uint8_t* p, float v) { WriteU32LE(p, std::bit_cast<uint32_t>(v)); }

// The leader's map position: the last two of the four map-screen floats.
constexpr int kLeaderPosAt = 8;
}  // namespace

ExploreCell ExploreCellOf(const MapScene& s, float px, float py, int32_t offsetX, int32_t offsetY) {
    ExploreCell c;
    const float x = static_cast<float>(offsetX) + px, y = static_cast<float>(offsetY) + py;
    // The default area is centred on the origin and rows count downwards: x 100, y 50 gives column
    // 16 + 184 = 200 and row 104 - 8 = 96.
    if (s.worldMapArea == 0) {
        const int w = Cells(kDefaultWidth), h = Cells(kDefaultHeight);
        c.x = Cells(x) + (w >> 1);
        c.y = (h >> 1) - Cells(y);
        c.inside = c.x >= 0 && c.x < w && c.y >= 0 && c.y < h;
    } else {
        // Other areas give their size in exploredField[0] and [1] and their low corner in [2] and
        // [3]. Row 0 is the high-y edge; a y equal to the low corner gives row h, which is already
        // outside.
        const int w = Cells(static_cast<float>(s.exploredField[0])), h = Cells(static_cast<float>(s.exploredField[1]));
        c.x = Cells(x) - Cells(static_cast<float>(s.exploredField[2]));
        c.y = Cells(static_cast<float>(s.exploredField[3])) + h - Cells(y);
        c.inside = c.x >= 0 && c.x < w && c.y >= 0 && c.y < h;
    }
    return c;
}

// With index 0 the newest point is slot 63, now the empty marker. It lies so far from a real
// position that the next feed records its point.
void ResetExploreTrail(SaveLayout::InterfaceBlocks& b) {
    for (int n = 0; n < kExploreTrailPoints; ++n) {
        WriteU16LE(b.exploreTrail + n * 4, static_cast<uint16_t>(kExploreTrailEmpty));
        WriteU16LE(b.exploreTrail + n * 4 + 2, static_cast<uint16_t>(kExploreTrailEmpty));
    }
    WriteI32LE(b.mapScreenWords, 0);
}

void GetExploreTrailPoint(const SaveLayout::InterfaceBlocks& b, int n, int16_t* x, int16_t* y) {
    // The mask wraps both ways, so the -1 that FeedExploreTrail asks for at index 0 reads slot 63.
    n &= kExploreTrailPoints - 1;
    *x = static_cast<int16_t>(ReadU16LE(b.exploreTrail + n * 4));
    *y = static_cast<int16_t>(ReadU16LE(b.exploreTrail + n * 4 + 2));
}

int GetExploreTrailIndex(const SaveLayout::InterfaceBlocks& b) {
    // A restored image may hold any word: only 0..63 indexes the trail.
    return ReadI32LE(b.mapScreenWords) & (kExploreTrailPoints - 1);
}

int FeedExploreTrail(SaveLayout::InterfaceBlocks& b, float x, float y) {
    const int at = GetExploreTrailIndex(b);
    int16_t qx, qy;
    GetExploreTrailPoint(b, at - 1, &qx, &qy);
    const float dx = x - static_cast<float>(qx), dy = y - static_cast<float>(qy);
    // Exactly 16 units is not enough. Written as a negated comparison, the test also turns away a
    // NaN position.
    if (!(dx * dx + dy * dy > kTrailStepSq)) return 0;
    // The half makes the truncation round positive values to the nearest unit: 10.6 is stored as
    // 11.
    WriteU16LE(b.exploreTrail + at * 4, static_cast<uint16_t>(ToTrailCoordinate(x + 0.5f)));
    WriteU16LE(b.exploreTrail + at * 4 + 2, static_cast<uint16_t>(ToTrailCoordinate(y + 0.5f)));
    // The index wraps from 63 to 0, so a full trail overwrites its oldest point.
    WriteI32LE(b.mapScreenWords, (at + 1) & (kExploreTrailPoints - 1));
    return 1;
}

void GetLeaderMapPosition(const SaveLayout::InterfaceBlocks& b, float* x, float* y) {
    *x = ReadFloat(b.mapScreenFloats + kLeaderPosAt);
    *y = ReadFloat(b.mapScreenFloats + kLeaderPosAt + 4);
}

void AutoMap::ExploreAroundLeader() {
    GameMain& gm = CurrentGameMain();
    const MapScene* s = gm.mapScene;
    if (gm.GetFlag(kFlagNoRecording) || !s || s->sceneName.empty() || s->worldMapArea == -1) return;
    CCharMgr* leader = gm.GetLeader();
    if (!leader) return;
    const int32_t ox = gm.GetFlag(kFlagOffsetX), oy = gm.GetFlag(kFlagOffsetY);
    // The map shift counts once: the leader's cell, the minimap window, the
    // markers and the HUD all place a point of the map at point + shift.
    const Vector4 p = leader->Position();
    const float px = p.x + static_cast<float>(ox), py = p.y + static_cast<float>(oy);
    // ExploreCellOf adds the shift itself, so it gets the raw position; passing px and py would
    // count the shift twice.
    const ExploreCell cell = ExploreCellOf(*s, p.x, p.y, ox, oy);
    SaveLayout::InterfaceBlocks& b = gm.interfaceBlocks;
    // The stored position and the trail belong to the default area only; other areas just get
    // their cell marked.
    if (s->worldMapArea == 0) {
        WriteFloat(b.mapScreenFloats + kLeaderPosAt, px);
        WriteFloat(b.mapScreenFloats + kLeaderPosAt + 4, py);
        LeaderMapPixel(gm, &gm.mapScreenWords[0], &gm.mapScreenWords[1]);
    }
    if (cell.inside) MarkExplored(cell.x, cell.y, s);
    if (s->worldMapArea == 0) FeedExploreTrail(b, px, py);
}

void GameMain::PanMapView(float dx, float dy, float dz) {
    GameCamera& cam = *camera;
    Vector4& t = *cam.TargetRef();
    // Within the explored bounds, moved into the offset world.
    const float ox = static_cast<float>(GetFlag(kFlagOffsetX)), oy = static_cast<float>(GetFlag(kFlagOffsetY));
    // The bounds include the map shift and the camera target does not: a bound of 100 with a shift
    // of 30 limits the target to 70.
    const float minX = static_cast<float>(exploredBounds[0]) - ox, maxX = static_cast<float>(exploredBounds[2]) - ox;
    const float minY = static_cast<float>(exploredBounds[1]) - oy, maxY = static_cast<float>(exploredBounds[3]) - oy;
    // The move is limited rather than the target, so a target already out of bounds is drawn back
    // even when the pan is zero.
    if (t.x + dx < minX) dx = minX - t.x;
    if (t.x + dx > maxX) dx = maxX - t.x;
    if (t.y + dy < minY) dy = minY - t.y;
    if (t.y + dy > maxY) dy = maxY - t.y;
    const MapScene* s = mapScene;
    const float low = s ? static_cast<float>(s->viewHeightLow) : 0.0f;
    const float high = s ? static_cast<float>(s->viewHeightHigh) : 0.0f;
    // One unit of dz moves a fortieth of the height range, at least 0.1: heights 0 to 400 give
    // steps of 10.
    if (dz != 0.0f) {
        t.z += dz * std::max((high - low) / 40.0f, 0.1f);
        // The scene's two heights may come in either order, while std::clamp needs the lower bound
        // first.
        t.z = std::clamp(t.z, std::min(low, high), std::max(low, high));
    }
    // The target stops at the first ground surface the move crosses.
    const Vector4 from(t.x, t.y, t.z, 0.0f), to(t.x + dx, t.y + dy, t.z + dz, 0.0f);
    bool hit = false;
    float best = 0.0f;
    Vector4 at;
    for (int i = 0; s && s->models && i < s->modelCount; ++i) {
        const CObj* m = s->models[i];
        CollisionHit h{};
        if (!m || !m->m_linked || !m->HitSegment(kGroundMask, from, to, &h, 0, 0)) continue;
        // Models come in no order of distance, so each one is tested and the nearest hit kept.
        if (!hit || h.distance < best) hit = true, best = h.distance, at = h.point;
    }
    if (hit) {
        // Only x and y come from the hit; the height stays as the zoom step left it.
        t.x = at.x;
        t.y = at.y;
    } else {
        t.x += dx;
        t.y += dy;
    }
}
