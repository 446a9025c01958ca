// The map screen: the tilted relief of the explored blocks of the main field
// with the map markers, the leader's trail, the cursor and the navigation
// target; its warp layer shows the unlocked warp stones and the portal.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "core/bytes.h"
#include "core/math_util.h"
#include "core/math_view.h"
#include "field/explore.h"
#include "field/fieldrecords.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "gfx/kernel.h"
#include "gfx/prim2d.h"
#include "gfx/prim3d.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/mapmenu.h"
#include "menu/menugame.h"
#include "model/draw.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

constexpr int kFlagOpenedWarp = 527;   // the warp layer is open to the map
constexpr int kFlagStoneKind = 542;    // the kind of the stone in use
constexpr int kFlagTransition = 406;   // 101: the field's warp request
constexpr int kItemStoneSight = 684;   // shows the stones without the layer
constexpr uint32_t kLeaderMoves = 0x400;
constexpr uint32_t kYesNoOpen = 0x200;
// Cursor, view, bounds and loose-marker positions include this border. MapMarker::mapX and mapY,
// the warp stones' positions, targetPos and the trail do not, so it is added or removed wherever
// the two meet.
constexpr int kBorder = 16;            // map pixels around the picture
// A block is 8 cells of 2 map pixels, so 16 pixels; the picture has twice that resolution, so 32
// texels.
constexpr int kBlockPixels = 16, kBlockTexels = 32;
constexpr int kIconSheetSlot = 17;
constexpr int kMenuSheetSlot = 9;  // "system/menucom.itp": the group badge's plate
constexpr float kBadgeLift = 10.0f;  // the badge stands this far over its entrance
constexpr float kFov = 0.7854f, kNear = 10.0f, kFar = 3000.0f;
// The navigation target in the explored header: x, y, marker index, zoom.
constexpr int kTargetX = 0, kTargetY = 4, kTargetIndex = 8, kTargetZoom = 12;
// The index field of the header has three meanings: -2 no target, -1 a target on a free spot, 0
// and up the marker the target sits on.
constexpr int kNoTarget = -2, kFreeTarget = -1;

// "地图完成率", "不同种类石碑之间无法传送。" and "要传送到『%s』吗？" in the game's code page.
constexpr const char* kCompletion = "\xB5\xD8\xCD\xBC\xCD\xEA\xB3\xC9\xC2\xCA";
constexpr const char* kOtherKind =
    "\xB2\xBB\xCD\xAC\xD6\xD6\xC0\xE0\xCA\xAF\xB1\xAE\xD6\xAE\xBC\xE4\xCE\xDE\xB7\xA8\xB4\xAB\xCB\xCD\xA1\xA3";
constexpr const char* kAskWarp = "\xD2\xAA\xB4\xAB\xCB\xCD\xB5\xBD\xA1\xBA%s\xA1\xBB\xC2\xF0\xA3\xBF";

GameMain* Field() { return FindCurrentGameMain(); }

float GetF(const uint8_t* p) { return std::bit_cast<float>(ReadU32LE(p)); }
void PutF(uint8_t* p, float v) { WriteU32LE(p, std::bit_cast<uint32_t>(v)); }

uint32_t FieldFlags() {
    CGame* g = CurrentGame();
    return g ? g->fieldFlags.load() : 0u;
}

void PlaySE(int id) {
    CGame* g = CurrentGame();
    if (g && g->sound.playSe) g->sound.playSe(id, 100);
}

void ResetPadRepeat() {
    CGame* g = CurrentGame();
    if (g && g->padState) g->padState->ResetRepeat(nullptr);
}

C3DKV2* Kernel() {
    CGame* g = CurrentGame();
    return g ? g->kernel : nullptr;
}

float ClampZoom(float z) { return std::clamp(z, AutoMap::kMinZoom, AutoMap::kMaxZoom); }

bool MainFieldMarker(const MapMarker& m) { return m.kind > 0 && m.key == 0; }

// The map position of a marker (border added): a small-area marker at its
// world position.
bool MarkerPoint(const MapMarker& m, float* x, float* y) {
    // A main-field marker uses its stored pixels and cannot fail. For the others the point is
    // worked out again from world coordinates; off the map the result is false, yet x and y are
    // still written, as the border corner (16, 16).
    if (m.key == 0) {
        *x = static_cast<float>(m.mapX + kBorder);
        *y = static_cast<float>(m.mapY + kBorder);
        return true;
    }
    float mx = 0, my = 0;
    const int ok = WorldToMinimap(m.worldX, m.worldY, &mx, &my, 1);
    *x = mx + kBorder, *y = my + kBorder;
    return ok != 0;
}

bool WarpShown(const AutoMap::WarpStone& w) { return w.unlocked && w.path[0]; }

bool PortalExists(GameMain& gm) { return gm.warpMarker.mapName[0] != 0; }

void PortalPoint(GameMain& gm, float* x, float* y) {
    *x = static_cast<float>(gm.warpMarker.words[0] + kBorder);
    *y = static_cast<float>(gm.warpMarker.words[1] + kBorder);
}

// Warp icon i (45 the portal) as a map position; false when not shown.
bool WarpIcon(const AutoMap::MapScreen& s, GameMain& gm, int i, float* x, float* y) {
    if (i == AutoMap::kPortal) {
        if (!PortalExists(gm)) return false;
        PortalPoint(gm, x, y);
        return true;
    }
    if (i < 0 || i >= AutoMap::kWarpStones || !WarpShown(s.warps[i])) return false;
    *x = static_cast<float>(s.warps[i].mapX + kBorder);
    *y = static_cast<float>(s.warps[i].mapY + kBorder);
    return true;
}

// One icon the cursor may snap to.
struct Candidate {
    int icon;
    float x, y;
};

// The icons of the current layer.
std::vector<Candidate> Candidates(const AutoMap::MapScreen& s, GameMain& gm) {
    std::vector<Candidate> out;
    // Icon numbers depend on the layer. Here 0 to 44 are stones and 45 is the portal, while in the
    // marker layer 0 to 599 are marker records and 600 is the target. An icon number kept across a
    // change of layer would name something else.
    if (s.warpLayer) {
        for (int i = 0; i <= AutoMap::kPortal; ++i) {
            float x, y;
            if (WarpIcon(s, gm, i, &x, &y)) out.push_back({i, x, y});
        }
        return out;
    }
    for (int i = 0; i < AutoMap::kMarkerCount; ++i)
        if (MainFieldMarker(s.markers[i]))
            out.push_back({i, static_cast<float>(s.markers[i].mapX + kBorder), static_cast<float>(s.markers[i].mapY + kBorder)});
    for (const AutoMap::LooseMarker& l : s.loose) out.push_back({l.marker, l.mapX, l.mapY});
    if (s.targetShown) out.push_back({AutoMap::kIconTarget, s.targetPos[0] + kBorder, s.targetPos[1] + kBorder});
    return out;
}

// The map position of the cursor's icon; false for none.
bool IconPoint(const AutoMap::MapScreen& s, GameMain& gm, int icon, float* x, float* y) {
    if (icon < 0) return false;
    if (s.warpLayer) return WarpIcon(s, gm, icon, x, y);
    if (icon == AutoMap::kIconTarget) {
        if (!s.targetShown) return false;
        *x = s.targetPos[0] + kBorder, *y = s.targetPos[1] + kBorder;
        return true;
    }
    if (icon >= AutoMap::kMarkerCount || s.markers[icon].kind <= 0) return false;
    // A loose marker is looked up first so that the cursor lands on the spot where it is drawn,
    // which was fixed when the groups were built.
    for (const AutoMap::LooseMarker& l : s.loose)
        if (l.marker == icon) {
            *x = l.mapX, *y = l.mapY;
            return true;
        }
    return MarkerPoint(s.markers[icon], x, y);
}

void Rebuild(AutoMap::MapScreen& s) {
    // The view: the camera looks at the view centre from 300 / zoom, tilted by pitch.
    const float d = 300.0f / s.zoom;
    const Vector4 target(s.view[0], -s.view[1], 0.0f, 1.0f);
    const Vector4 eye(target.x, target.y - d * std::cos(s.pitch), d * std::sin(s.pitch), 1.0f);
    MatrixLookAt(s.viewMatrix, eye, target, Vector4(0.0f, 0.0f, 1.0f, 0.0f), 0.0f);
    MatrixPerspectiveFov(s.projection, kFov, 960.0f / 544.0f, kNear, kFar);
}

// A map point on screen, in touch units (480 x 272); false behind the eye.
bool ProjectPoint(const AutoMap::MapScreen& s, float x, float y, float* sx, float* sy) {
    const Matrix4 vp = MatrixMultiply(s.viewMatrix, s.projection);
    Vector4 out;
    TransformCoordHomogeneous(out, Vector4(x, -y, 0.0f, 1.0f), vp);
    // The division below needs a positive w: a point behind the eye would otherwise come out
    // mirrored at a plausible place on screen.
    if (out.w <= 0.0001f) return false;
    *sx = (out.x / out.w * 0.5f + 0.5f) * 480.0f;
    *sy = (0.5f - out.y / out.w * 0.5f) * 272.0f;
    return true;
}

// The ground point under a screen point (touch units); false when the ray
// misses the map plane.
bool UnprojectToGround(const AutoMap::MapScreen& s, float sx, float sy, float* x, float* y) {
    Matrix4 inv;
    MatrixInverse(inv, MatrixMultiply(s.viewMatrix, s.projection));
    const float nx = sx / 480.0f * 2.0f - 1.0f, ny = 1.0f - sy / 272.0f * 2.0f;
    Vector4 a, b;
    // The screen point is taken at depth 0 and depth 1, which gives two points of the same view
    // ray in world space.
    TransformCoordProject(a, Vector4(nx, ny, 0.0f, 1.0f), inv);
    TransformCoordProject(b, Vector4(nx, ny, 1.0f, 1.0f), inv);
    const float dz = b.z - a.z;
    if (std::fabs(dz) < 1e-6f) return false;
    // The ray is a + (b - a) * t and the map lies at z = 0. With a.z = 200 and b.z = -100, dz is
    // -300 and t is 2/3. A ray parallel to the map has dz near 0, and a negative t means that the
    // crossing lies before the near point; both are refused.
    const float t = -a.z / dz;
    if (t < 0.0f) return false;
    *x = a.x + (b.x - a.x) * t;
    *y = -(a.y + (b.y - a.y) * t);
    return true;
}

void ClampCursor(AutoMap::MapScreen& s) {
    if (!s.boundsValid) return;
    // The upper limit is held at or above the lower one because std::clamp requires it. For bounds
    // 100 to 110 the limit would be 94, so 100 is used and the cursor is pinned.
    s.cursor[0] = std::clamp(s.cursor[0], s.bounds[0], std::max(s.bounds[0], s.bounds[2] - 16.0f));
    s.cursor[1] = std::clamp(s.cursor[1], s.bounds[1], std::max(s.bounds[1], s.bounds[3] - 16.0f));
}

void WriteTarget(GameMain& gm, float wx, float wy, int index) {
    uint8_t* h = gm.interfaceBlocks.exploredHeader;
    // Position and index change in one writer section, so a reader holding the lock cannot pair a
    // new position with the old index. RemoveMarker resets the same fields under the same lock.
    gm.markerLock.WriteLock();
    PutF(h + kTargetX, wx);
    PutF(h + kTargetY, wy);
    WriteI32LE(h + kTargetIndex, index);
    gm.markerLock.WriteUnlock();
}

int TargetIndex(GameMain& gm) {
    gm.markerLock.ReadLock();
    const int n = ReadI32LE(gm.interfaceBlocks.exploredHeader + kTargetIndex);
    gm.markerLock.ReadUnlock();
    return n;
}

TouchInput* Touch() { return MenuTouch(); }

void AddRegion(TouchInput& t, int id, int active) {
    t.AddRegion(id);
    TouchRegion r;
    r.id = id;
    r.dragGroup = 0;
    r.active = static_cast<uint8_t>(active);
    r.shape = 0;
    // A new region starts as an empty rectangle off the screen and cannot be hit until
    // PlaceRegions moves it onto its icon.
    r.geometry[0] = r.geometry[1] = r.geometry[2] = r.geometry[3] = -100.0f;
    r.gestures = kTouchDrag;
    t.SetRegionRect(id, r);
}

// Clamping comes first because converting a float outside the range of uint8_t is undefined
// behaviour.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// The screen lives at the top end of the core heap while it is open, zeroed.
AutoMap::MapScreen* NewMapScreen() {
    void* p = CoreMalloc(static_cast<uint32_t>(sizeof(AutoMap::MapScreen)), "WarpMenu", kMallocBack);
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(AutoMap::MapScreen));
    // The constructor runs over the zeroed block and sets the members whose defaults are not zero,
    // such as cursorIcon = -1, and builds the vectors.
    return new (p) AutoMap::MapScreen;
}

void DeleteMapScreen(AutoMap::MapScreen* s) {
    if (!s) return;
    // The memory came from CoreMalloc, so the destructor is called by hand to free the vectors'
    // storage before the block is returned; a plain delete would use the wrong allocator.
    s->~MapScreen();
    CoreFree(s);
}

}  // namespace

// ---- helpers shared with the tests ----

void AutoMap::LeaderMapPixel(GameMain& gm, int32_t* x, int32_t* y) {
    float px = 0, py = 0;
    GetLeaderMapPosition(gm.interfaceBlocks, &px, &py);
    // The kept position carries the map shift already.
    const int column = RoundToInt(px / kCellSize) + kFieldColumns / 2;
    const int row = kFieldRows / 2 - RoundToInt(py / kCellSize);
    *x = RoundToInt(static_cast<float>(column) / kFieldColumns * kMinimapWidth);
    *y = RoundToInt(static_cast<float>(row) / kFieldRows * kMinimapHeight);
}

AutoMap::MapScreen* AutoMap::CurrentMapScreen() {
    GameMain* gm = Field();
    // screenObject is untyped, so the cast is valid only while screenKind is 1. OpenMapScreen sets
    // the two together and CloseMapScreen clears them together.
    return gm && gm->screenKind == 1 ? static_cast<MapScreen*>(gm->screenObject) : nullptr;
}

float AutoMap::SnapScore(float dirX, float dirY, float dx, float dy) {
    const float d2 = dx * dx + dy * dy;
    const float len = std::sqrt(d2) * std::sqrt(dirX * dirX + dirY * dirY);
    // n is the cosine between the pressed direction and the icon's offset: 1 straight ahead, 0 at
    // a right angle. A zero offset or direction gives 0 instead of a division by zero.
    const float n = len > 0.0f ? (dirX * dx + dirY * dy) / len : 0.0f;
    // Closer than 20 units, anything less than 90 degrees off the direction counts, by plain
    // squared distance.
    if (d2 < 400.0f && n > 0.0f) return d2;
    // Farther out the icon must lie within 60 degrees, and the distance is weighted by angle. An
    // icon 30 straight ahead scores 900; one at 25 but 60 degrees off scores 625 * 2.25, about
    // 1406, and loses.
    if (n >= 0.5f) return d2 * (2.0f - n) * (2.0f - n);
    return -1.0f;
}

void AutoMap::MoveMapCursor(MapScreen& s, float dirX, float dirY) {
    GameMain* gm = Field();
    if (!gm) return;
    const std::vector<Candidate> icons = Candidates(s, *gm);
    // A pressed direction makes the cursor jump and restarts the idle count; without one, the
    // lower half of the method lets the cursor settle on a nearby icon.
    if (dirX != 0.0f || dirY != 0.0f) {
        s.idleFrames = 0;
        const float len = std::sqrt(dirX * dirX + dirY * dirY);
        const float ux = dirX / len, uy = dirY / len;
        const Candidate* best = nullptr;
        float bestScore = 0.0f;
        for (const Candidate& c : icons) {
            const float dx = c.x - s.cursor[0], dy = c.y - s.cursor[1];
            if (dx == 0.0f && dy == 0.0f) continue;
            const float score = SnapScore(ux, uy, dx, dy);
            // The strict comparison keeps the earlier candidate on a tie, so the order built by
            // Candidates decides between icons at equal scores.
            if (score >= 0.0f && (!best || score < bestScore)) best = &c, bestScore = score;
        }
        if (!best) {
            // Off to the side: the smallest sideways distance above 10.
            for (const Candidate& c : icons) {
                const float dx = c.x - s.cursor[0], dy = c.y - s.cursor[1];
                if (dx * ux + dy * uy < 0.0f) continue;
                // The cross product with the unit direction is the distance from the line through
                // the cursor. This pass runs when no icon scored in the first one.
                const float side = std::fabs(dx * uy - dy * ux);
                if (side > 10.0f && (!best || side < bestScore)) best = &c, bestScore = side;
            }
        }
        if (!best) {
            // Then the farthest one behind.
            for (const Candidate& c : icons) {
                const float dx = c.x - s.cursor[0], dy = c.y - s.cursor[1];
                const float along = dx * ux + dy * uy;
                if (along >= 0.0f) continue;
                const float d2 = dx * dx + dy * dy;
                // Taking the farthest icon makes the cursor wrap: pressing right on the last icon
                // in that direction goes back to the far side of the map.
                if (!best || d2 > bestScore) best = &c, bestScore = d2;
            }
        }
        if (best) {
            s.cursor[0] = best->x, s.cursor[1] = best->y;
            s.cursorIcon = best->icon;
        }
        return;
    }
    s.idleFrames = std::min(s.idleFrames + 1, 100);
    const Candidate* nearest = nullptr;
    float bestD2 = 0.0f;
    // The reach shrinks as the map grows on screen: 15 map pixels at zoom 1, 5 at zoom 3.
    const float reach = 15.0f / s.zoom;
    for (const Candidate& c : icons) {
        const float dx = c.x - s.cursor[0], dy = c.y - s.cursor[1];
        const float d2 = dx * dx + dy * dy;
        if (d2 < reach * reach && (!nearest || d2 < bestD2)) nearest = &c, bestD2 = d2;
    }
    if (!nearest) {
        // The warp layer keeps its icon here, since UpdateMapScreen or a touch chooses it there.
        if (!s.warpLayer && s.cursorIcon >= 0) s.cursorIcon = -1;
        return;
    }
    s.cursorIcon = nearest->icon;
    if (s.idleFrames > 10) {
        // The pull begins on the 11th idle frame at 11 percent of the remaining distance and
        // strengthens every frame. At 100 idle frames k is 1 and the cursor stands exactly on the
        // icon, so the cap on idleFrames also prevents overshoot.
        const float k = static_cast<float>(s.idleFrames) * 0.01f;
        s.cursor[0] += (nearest->x - s.cursor[0]) * k;
        s.cursor[1] += (nearest->y - s.cursor[1]) * k;
    }
}

// ---- opening ----

void AutoMap::BuildWorldMapMesh(MapScreen& s) {
    uint8_t summary[kBlockRows * kBlockColumns];
    BuildBlockSummary(summary);
    // Blocks outside the grid count as unexplored, which lets the loops below run one block past
    // each edge without reading outside the summary.
    auto explored = [&](int c, int r) {
        return c >= 0 && c < kBlockColumns && r >= 0 && r < kBlockRows && summary[r * kBlockColumns + c] != 0;
    };
    // Lattices over blocks -1 .. 46 by -1 .. 26: corners (49 x 29) and centres (48 x 28).
    constexpr int kCornersX = kBlockColumns + 3, kCornersY = kBlockRows + 3;
    constexpr int kCentresX = kBlockColumns + 2, kCentresY = kBlockRows + 2;
    // Everything starts opaque and every unexplored block clears its own centre and four corners.
    // A corner thus keeps alpha 255 only when all four blocks around it are explored, and the
    // relief fades out along its border.
    uint8_t cornerAlpha[kCornersY][kCornersX];
    uint8_t centreAlpha[kCentresY][kCentresX];
    std::memset(cornerAlpha, 255, sizeof cornerAlpha);
    std::memset(centreAlpha, 255, sizeof centreAlpha);
    for (int r = -1; r <= kBlockRows; ++r)
        for (int c = -1; c <= kBlockColumns; ++c) {
            if (explored(c, r)) continue;
            const int i = c + 1, j = r + 1;
            cornerAlpha[j][i] = cornerAlpha[j][i + 1] = cornerAlpha[j + 1][i] = cornerAlpha[j + 1][i + 1] = 0;
            centreAlpha[j][i] = 0;
        }
    GameMain* gm = Field();
    const int slot = s.picture;
    CTexMgr& t = TexMgr();
    // Without a usable texture the size falls back to 46 * 32 = 1472 by 26 * 32 = 832 texels. The
    // lower bound of 1 protects the division in the vertex helper.
    const float tw = slot >= 0 && t.IsUsed(slot) ? static_cast<float>(std::max(1, t.GetWidth(slot))) : 1472.0f;
    const float th = slot >= 0 && t.IsUsed(slot) ? static_cast<float>(std::max(1, t.GetHeight(slot))) : 832.0f;
    auto vertex = [&](float texelX, float texelY, uint8_t a) {
        PrimVertex3D v;
        v.u = texelX / tw, v.v = texelY / th;
        v.r = v.g = v.b = 255;
        v.a = a;
        // Two texels make one map pixel: texel 32 lands at 16 + 16 = 32. Map y is negated to match
        // the camera set up in Rebuild.
        v.x = texelX * 0.5f + kBorder;
        v.y = -(texelY * 0.5f + kBorder);
        v.z = 0.0f;
        return v;
    };
    s.mesh.clear();
    s.meshBlocks = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (int r = 0; r < kBlockRows; ++r)
        for (int c = 0; c < kBlockColumns; ++c) {
            if (!explored(c, r)) continue;
            const int i = c + 1, j = r + 1;
            const float x0 = static_cast<float>(c * kBlockTexels), y0 = static_cast<float>(r * kBlockTexels);
            const float x1 = x0 + kBlockTexels, y1 = y0 + kBlockTexels;
            const PrimVertex3D centre = vertex(x0 + kBlockTexels / 2, y0 + kBlockTexels / 2, centreAlpha[j][i]);
            const PrimVertex3D corner[4] = {vertex(x0, y0, cornerAlpha[j][i]), vertex(x1, y0, cornerAlpha[j][i + 1]),
                                            vertex(x1, y1, cornerAlpha[j + 1][i + 1]),
                                            vertex(x0, y1, cornerAlpha[j + 1][i])};
            // Four triangles fan around the centre, 12 vertices a block. The centre vertex is what
            // lets a lone explored block show at all: its corners are all transparent while its
            // middle is opaque.
            for (int k = 0; k < 4; ++k) {
                s.mesh.push_back(centre);
                s.mesh.push_back(corner[k]);
                s.mesh.push_back(corner[(k + 1) & 3]);
            }
            ++s.meshBlocks;
            const float bx = static_cast<float>(c * kBlockPixels + kBorder), by = static_cast<float>(r * kBlockPixels + kBorder);
            if (!any) minX = maxX = bx, minY = maxY = by;
            minX = std::min(minX, bx), minY = std::min(minY, by);
            maxX = std::max(maxX, bx), maxY = std::max(maxY, by);
            any = true;
        }
    s.completion = std::min(s.meshBlocks * 1000 / 730, 1000);
    // Until here the maxima are the upper left corners of blocks. The 32 covers the block's own 16
    // pixels plus the 16 that ClampCursor takes off again: the last column starts at 736, the
    // bound becomes 768, and the cursor can reach 752, the edge of the picture.
    if (any) maxX += 32.0f, maxY += 32.0f;
    auto widen = [&](float x, float y) {
        // With no explored block, the first point sets the rectangle instead of stretching one
        // that starts at (0, 0).
        if (!any) minX = maxX = x, minY = maxY = y, maxX += 16.0f, maxY += 16.0f, any = true;
        minX = std::min(minX, x), minY = std::min(minY, y);
        maxX = std::max(maxX, x + 16.0f), maxY = std::max(maxY, y + 16.0f);
    };
    // Kinds of 42 and above do not widen the area the cursor may visit.
    for (const MapMarker& m : s.markers)
        if (m.kind >= 1 && m.kind <= 41) {
            float x, y;
            if (MarkerPoint(m, &x, &y)) widen(x, y);
        }
    if (s.warpLayer && gm)
        for (int i = 0; i <= kPortal; ++i) {
            float x, y;
            if (WarpIcon(s, *gm, i, &x, &y)) widen(x, y);
        }
    if (!any) {
        // With nothing to show, the rectangle is 16 wide and high, which ClampCursor reduces to
        // the single point where the cursor already stands.
        minX = s.cursor[0], minY = s.cursor[1];
        maxX = minX + 16.0f, maxY = minY + 16.0f;
    }
    s.bounds[0] = minX, s.bounds[1] = minY, s.bounds[2] = maxX, s.bounds[3] = maxY;
    s.boundsValid = 1;
}

void AutoMap::BuildMarkerGroups(MapScreen& s) {
    FreeMarkerGroups(s);
    GameMain* gm = Field();
    if (!gm) return;
    gm->markerLock.ReadLock();
    // The table is copied in one reader section and the grouping then works on the copy, so the
    // nested search of up to 600 x 600 records holds no lock. The copy takes 21,600 bytes of
    // stack.
    MapMarker all[kMarkerCount];
    for (int i = 0; i < kMarkerCount; ++i) GetMarkerLocked(i, &all[i]);
    gm->markerLock.ReadUnlock();
    std::vector<int> groupOf(kMarkerCount, -1);  // entrance -> group index
    // Decides which icon a group shows: kind 4 before 11, then 9 and 10, then 1, then the rest. On
    // equal rank the icon found first stays.
    auto rank = [](int kind) {
        switch (kind) {
        case 4: return 5;
        case 11: return 4;
        case 9:
        case 10: return 3;
        case 1: return 2;
        default: return 1;
        }
    };
    for (int i = 0; i < kMarkerCount; ++i) {
        const MapMarker& m = all[i];
        // Free records, main-field markers and kind 12 take no part; what remains are markers that
        // carry a small area's key.
        if (m.kind <= 0 || m.key == 0 || m.kind == 12) continue;
        int entrance = -1;
        float best = 0.0f;
        for (int e = 0; e < kMarkerCount; ++e) {
            const MapMarker& g = all[e];
            if (g.kind <= 41 || g.key != 0) continue;
            const float dx = g.worldX - m.worldX, dy = g.worldY - m.worldY;
            // The reach is a square, 64 units along each axis, so a diagonal entrance up to about
            // 90 units away qualifies. Among those that do, the smallest true distance wins.
            if (std::fabs(dx) >= 64.0f || std::fabs(dy) >= 64.0f) continue;
            const float d2 = dx * dx + dy * dy;
            if (entrance < 0 || d2 < best) entrance = e, best = d2;
        }
        if (entrance < 0) {
            LooseMarker l;
            l.marker = i;
            float x = 0, y = 0;
            WorldToMinimap(m.worldX, m.worldY, &x, &y, 1);
            l.mapX = x + kBorder, l.mapY = y + kBorder;
            s.loose.push_back(l);
            continue;
        }
        if (groupOf[entrance] < 0) {
            // An index is kept, not a pointer, because a later push_back may move the groups. For
            // the same reason the reference g below is taken after the push and used within this
            // pass only.
            groupOf[entrance] = static_cast<int>(s.groups.size());
            MarkerGroup g;
            g.entrance = entrance;
            s.groups.push_back(g);
        }
        MarkerGroup& g = s.groups[static_cast<size_t>(groupOf[entrance])];
        if (g.iconKind == 0 || rank(m.kind) > rank(g.iconKind)) g.iconKind = m.kind;
        auto add = [&](int type, int value) {
            // Entries past 64 are dropped, which keeps the fixed array from overflowing; the group
            // and its icon remain.
            if (g.count < MarkerGroup::kMaxEntries) g.entries[g.count++] = MarkerEntry{type, value};
        };
        // Chests and memory points are counted rather than listed: three chests behind one
        // entrance end as one entry of type 2 with value 3.
        auto counter = [&](int type) {
            for (int k = 0; k < g.count; ++k)
                if (g.entries[k].type == type) {
                    ++g.entries[k].value;
                    return;
                }
            add(type, 1);
        };
        switch (m.kind) {
        case 1: counter(2); break;
        case 4:
        // For this type the value is the marker's index in the table, not the marker's own value
        // field.
        case 11: add(0, i); break;
        case 9:
        case 10: counter(3); break;
        default: {
            const ItemPointRow* row = gm->GetItemPoint(m.value & 0xFFFFFFu);
            const int items[2] = {row ? row->value1 : 0, row ? row->value6 : 0};
            const uint32_t bits[2] = {kMarkerNormalTaken, kMarkerRareTaken};
            for (int k = 0; k < 2; ++k) {
                // Both items of a point are listed, and one not yet taken becomes -1. These
                // unknown entries are not merged, so their number tells how many items are left;
                // items already taken are listed once per id.
                if (!(m.value & bits[k])) {
                    add(1, -1);
                    continue;
                }
                bool listed = false;
                for (int e = 0; e < g.count && !listed; ++e) listed = g.entries[e].type == 1 && g.entries[e].value == items[k];
                if (!listed) add(1, items[k]);
            }
            break;
        }
        }
    }
    for (MarkerGroup& g : s.groups)
        std::stable_sort(g.entries, g.entries + g.count, [](const MarkerEntry& a, const MarkerEntry& b) {
            auto key = [](const MarkerEntry& e) {
                if (e.type == 0) return 100;
                if (e.type == 1) return e.value == -1 ? 0 : 1;
                return e.type * 10;
            };
            return key(a) > key(b);
        });
}

void AutoMap::FreeMarkerGroups(MapScreen& s) {
    s.groups.clear();
    s.loose.clear();
    // MapInfo::group points into the vector just cleared, so the window is handed null in place of
    // the information it was given.
    if (s.window) s.window->SetMaterialPlace(nullptr, nullptr);
}

void AutoMap::LoadMarkerObject(MapScreen& s, int index) {
    GameMain* gm = Field();
    if (!gm || index < 0 || index >= kModelSlots) return;
    int id = 0;
    if (index < kMarkerCount) {
        // Markers up to kind 42 are drawn from the icon sheet and need no model. For higher kinds
        // the kind itself is the id of the model row.
        if (s.markers[index].kind <= 42) return;
        id = s.markers[index].kind;
    } else {
        // The three slots after the markers have fixed ids: 56 for the target, 51 and 52 for the
        // two models DrawMapScreen places at the centre of the map.
        id = index == kIconTarget ? 56 : index == kIconTarget + 1 ? 51 : 52;
    }
    const Map3DConRow* row = gm->FindMap3DCon(id);
    // A row whose model is missing is stored as null, so UpdateMapScreen asks for it again on
    // later frames.
    s.models[index] = row && row->model ? row : nullptr;
}

void AutoMap::LoadMarkerObjects(MapScreen& s) {
    for (int i = 0; i < kModelSlots; ++i) LoadMarkerObject(s, i);
}

int AutoMap::OpenMapScreen(GameMain* gm, int warpStone) {
    if (!gm) return 0;
    // Any open screen goes first, because screenKind and screenObject are overwritten below and
    // the old object could no longer be reached.
    gm->CloseScreen();
    CGame* game = CurrentGame();
    // 1.
    MapScreen* s = NewMapScreen();
    if (!s) return 0;
    gm->screenKind = 1;
    gm->screenObject = s;
    CTexMgr& t = TexMgr();
    auto load = [&t](const char* relative) {
        char path[600];
        const char* p = Game().MakeRootPath(relative, path, sizeof path);
        return p ? t.LoadTexture(p) : -1;
    };
    s->background = load("system/map_03.itp");
    s->picture = load("system/map_02.itp");
    s->icons = game && game->global ? game->global->systemTextures[kIconSheetSlot] : -1;
    LoadWarpData(*gm, s->warps);
    // LoadMarkerObjects reads the kinds from this copy, so it has to be filled first.
    // BuildMarkerGroups takes its own copy of the table.
    ReadMarkers(s->markers);
    LoadMarkerObjects(*s);
    BuildMarkerGroups(*s);
    // 2. The cursor at the leader's last main-field position.
    int32_t lx = 0, ly = 0;
    LeaderMapPixel(*gm, &lx, &ly);
    gm->mapScreenWords[0] = lx, gm->mapScreenWords[1] = ly;
    s->cursor[0] = std::clamp(static_cast<float>(lx + kBorder), 36.0f, 734.0f);
    s->cursor[1] = std::clamp(static_cast<float>(ly + kBorder), 36.0f, 414.0f);
    s->view[0] = s->previous[0] = s->start[0] = s->cursor[0];
    s->view[1] = s->previous[1] = s->start[1] = s->cursor[1];
    s->pitch = 0.96866f;
    s->warpLayer = warpStone ? 1 : 0;
    // Comes after the picture, warps, markers, cursor and warpLayer are set: the mesh takes its
    // texture size from the picture, and the bounds come from the others.
    BuildWorldMapMesh(*s);
    const uint8_t* h = gm->interfaceBlocks.exploredHeader;
    // The stored value is clamped, so a header that holds 0 opens at the minimum zoom of 0.625.
    s->zoom = ClampZoom(GetF(h + kTargetZoom));
    // 3.
    gm->markerLock.ReadLock();
    const int targetIndex = ReadI32LE(h + kTargetIndex);
    const float tx = GetF(h + kTargetX), ty = GetF(h + kTargetY);
    gm->markerLock.ReadUnlock();
    s->targetShown = targetIndex != kNoTarget;
    // The header keeps the target in world units. The clamp pulls a target slightly outside the
    // map onto its edge; the border is left out of targetPos.
    if (s->targetShown) WorldToMinimap(tx, ty, &s->targetPos[0], &s->targetPos[1], 1);
    // 4. The trail, newest first.
    const int head = GetExploreTrailIndex(gm->interfaceBlocks);
    for (int k = 0; k < 48; ++k) {
        int16_t px, py;
        GetExploreTrailPoint(gm->interfaceBlocks, head - 1 - k, &px, &py);
        // The first empty entry ends the trail, so a short trail fills the front of the array and
        // trailCount tells the drawing how much of it is valid.
        if (px == kExploreTrailEmpty) break;
        WorldToMinimap(px, py, &s->trail[k][0], &s->trail[k][1], 1);
        s->trailCount = k + 1;
    }
    // 5.
    if (TouchInput* touch = Touch()) {
        // Regions of both layers are registered now, and those of the hidden layer start inactive.
        // Changing layers later just flips the active flags, without adding or removing regions.
        for (int i = 0; i < kWarpStones; ++i)
            if (WarpShown(s->warps[i])) AddRegion(*touch, kRegionWarps + i, s->warpLayer);
        if (PortalExists(*gm)) AddRegion(*touch, kRegionPortal, s->warpLayer);
        for (int i = 0; i < kMarkerCount; ++i)
            if (MainFieldMarker(s->markers[i])) AddRegion(*touch, kRegionMarkers + i, 1);
        for (const MarkerGroup& g : s->groups) AddRegion(*touch, kRegionMarkers + g.entrance, 1);
        AddRegion(*touch, kRegionTarget, 0);
    }
    Rebuild(*s);
    // 6.
    auto* w = dynamic_cast<CZumoMapMenu*>(game ? CreateMenuWindow(game->menuLayout, "MAPMENU", 0.0f, 0.0f,
                                                                   game->FontManager(), nullptr)
                                               : CreateMenuWindow("MAPMENU"));
    s->window = w;
    if (w) {
        OpenMenuTree(w);
        if (warpStone) {
            // Opened from a stone, the markers tab is closed off and openMode 1 makes ConfirmWarp
            // insist on stones of the same kind.
            w->DisableTab(kMapTabMarkers, 1);
            s->openMode = 1;
        } else if (gm->GetFlag(kFlagOpenedWarp)) {
            s->openMode = 0;
        } else if (gm->GetItemCount(kItemStoneSight) > 0) {
            s->openMode = 2;
        } else {
            // With neither the flag nor the item the warp tab is disabled, which keeps the player
            // on the marker layer.
            w->DisableTab(kMapTabWarp, 1);
            s->openMode = 0;
        }
        // The selected tab has to agree with warpLayer, because UpdateMapScreen derives the layer
        // from the current tab on each step and would switch it back.
        w->SelectTab(kMapTabMarkers + (warpStone ? 1 : 0));
        w->SetPlaceName(gm->placeName);
        w->ShowMaterialWindow(0);
        w->ShowMarkerButton(1);
        w->SetWarpHelp(0);
    } else if (warpStone) {
        s->openMode = 1;
    }
    // 7.
    if (game && game->kernel) game->kernel->FreezeScreen(10);
    return 0;
}

int AutoMap::OpenMapScreen(int warpStone) { return OpenMapScreen(Field(), warpStone); }

// ---- the target and the warp ----

AutoMap::MapInfo AutoMap::InfoOfMarker(const MapScreen& s, int n, const char** placeName) {
    MapInfo info;
    *placeName = nullptr;
    if (n < 0 || n >= kMarkerCount) return info;
    const MapMarker& m = s.markers[n];
    const int32_t value = static_cast<int32_t>(m.value & 0xFFFFFFu);
    switch (m.kind) {
    case 1: info.infoKind = 2; break;
    case 4: info.infoKind = 5, info.value1 = value; break;
    case 9:
    case 10: info.infoKind = 3; break;
    case 11: info.infoKind = 4, info.value1 = value; break;
    case 12: info.infoKind = 6, info.value1 = value; break;
    default:
        // Kinds from 43 up are entrances: the value is a map id and the name comes back through
        // placeName. For the other kinds placeName stays null.
        if (m.kind >= 43) {
            info.infoKind = 0;
            if (GameMain* gm = Field()) *placeName = gm->GetMapName(value);
        } else if (m.kind > 0) {
            info.infoKind = 1;
            GameMain* gm = Field();
            const ItemPointRow* row = gm ? gm->GetItemPoint(m.value & 0xFFFFFFu) : nullptr;
            // An item is revealed once its taken bit is set; before that, or when the point has no
            // row, -1 is reported.
            info.value1 = (m.value & kMarkerNormalTaken) && row ? row->value1 : -1;
            info.value2 = (m.value & kMarkerRareTaken) && row ? row->value6 : -1;
        }
        break;
    }
    // Hands out a pointer into s.groups, valid until the groups are freed or rebuilt.
    for (const MarkerGroup& g : s.groups)
        if (g.entrance == n) info.group = &g;
    return info;
}

void AutoMap::DecideMarkerLayer(MapScreen& s) {
    GameMain* gm = Field();
    if (!gm) return;
    const int kept = TargetIndex(*gm);
    // Deciding on the current target clears it. A target set on a marker is recognised by its
    // index, so pressing on that marker works as well as pressing on the target icon. The check
    // for kept >= 0 stops a free target's -1 from matching a cursor with no icon.
    if (s.targetShown && (s.cursorIcon == kIconTarget || (kept >= 0 && s.cursorIcon == kept))) {
        WriteTarget(*gm, 0.0f, 0.0f, kNoTarget);
        s.targetShown = 0;
        if (s.cursorIcon == kIconTarget) s.cursorIcon = -1;
        PlaySE(1);
        return;
    }
    if (s.cursorIcon >= 0 && s.cursorIcon < kMarkerCount && s.markers[s.cursorIcon].kind > 0) {
        const MapMarker& m = s.markers[s.cursorIcon];
        float x, y;
        MarkerPoint(m, &x, &y);
        s.targetPos[0] = x - kBorder, s.targetPos[1] = y - kBorder;
        // The marker's own world position is stored rather than one converted back from rounded
        // pixels, and its index is kept so that RemoveMarker can drop the target together with the
        // marker.
        WriteTarget(*gm, m.worldX, m.worldY, s.cursorIcon);
    } else {
        s.targetPos[0] = s.cursor[0] - kBorder, s.targetPos[1] = s.cursor[1] - kBorder;
        float wx, wy;
        MinimapToWorld(s.targetPos[0], s.targetPos[1], &wx, &wy);
        WriteTarget(*gm, wx, wy, kFreeTarget);
        // The cursor now counts as standing on the new target, so a second decide in the same
        // place removes it.
        s.cursorIcon = kIconTarget;
    }
    s.targetShown = 1;
    PlaySE(16);
}

int AutoMap::ConfirmWarp(MapScreen& s, GameMain& gm) {
    const int i = s.decided;
    if (i < 0 || i > kPortal) return 0;
    const bool portal = i == kPortal;
    // The portal counts as kind 0. From a stone it is therefore accepted only when the flag for
    // the stone in use is also 0.
    const int kind = portal ? 0 : s.warps[i].kind;
    if (s.openMode == 1 && kind != gm.GetFlag(kFlagStoneKind)) {
        PlaySE(6);
        gm.OpenYesNo(kOtherKind, nullptr, nullptr, 1, 5, 1, 0, 10, 0, 0);
        return 0;
    }
    PlaySE(0);
    char question[160];
    std::snprintf(question, sizeof question, kAskWarp, portal ? gm.warpMarker.placeName : s.warps[i].name);
    // Any answer but 1 leaves the map open with no request made.
    if (gm.OpenYesNo(question, nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0) != 1) return 0;
    if (C3DKV2* k = Kernel()) k->FreezeScreen(10);
    auto* w = new WarpRecord;
    if (portal) {
        const WarpMarker& p = gm.warpMarker;
        // The name may fill its array with no terminator, so its length is bounded here and passed
        // as the precision. The name is used twice, for the directory and for the file:
        // map/NAME/NAME.arg.
        const int n = static_cast<int>(strnlen(p.mapName, sizeof p.mapName));
        std::snprintf(w->path, sizeof w->path, "map/%.*s/%.*s.arg", n, p.mapName, n, p.mapName);
        w->position = p.position;
    } else {
        std::snprintf(w->path, sizeof w->path, "%.*s", static_cast<int>(sizeof s.warps[i].path), s.warps[i].path);
        w->position = Vector4(s.warps[i].x, s.warps[i].y, s.warps[i].z, 0.0f);
    }
    // An earlier request still waiting is replaced. entryWarp is cast back to its real type so
    // that the right destructor runs; deleting null does nothing.
    delete static_cast<WarpRecord*>(gm.entryWarp);
    gm.entryWarp = w;
    // Set after the new record is in place, so the flag never announces a request that has no
    // destination yet.
    gm.SetFlag(kFlagTransition, 101);
    if (CGame* game = CurrentGame()) game->DropPendingLabels();
    return 1;
}

// ---- per frame ----

namespace {

void StepTouch(AutoMap::MapScreen& s) {
    TouchInput* t = Touch();
    // Without a new drag the glide loses a fifth of its speed per step: 10, 8, 6.4 and so on,
    // until the cut-off below.
    s.velocity[0] *= 0.8f, s.velocity[1] *= 0.8f;
    if (t && !s.touchTaken) {
        const int pinch = t->GetPinchState();
        // The zoom at the start of the pinch is remembered and the spread is added to it, so the
        // zoom follows the fingers instead of building up each frame. A spread of 200 adds 0.8.
        if (pinch == 1) s.pinchZoom = s.zoom;
        if (pinch == 1 || pinch == 2) s.zoom = ClampZoom(s.pinchZoom + t->GetPinchSpread() * 0.004f);
        const int drag = t->GetDragState();
        if (drag == 1 || drag == 2) {
            float dx, dy;
            t->GetDragDelta(&dx, &dy);
            // Dividing by the zoom makes a drag cover less map when zoomed in. A drag of 10 at
            // zoom 1 gives 10.4 plus 60 percent of the previous speed, which smooths the motion.
            s.velocity[0] = dx * 2.0f / s.zoom * 0.52f + s.velocity[0] * 0.6f;
            s.velocity[1] = dy * 2.0f / s.zoom * 0.52f + s.velocity[1] * 0.6f;
        } else if (drag == 3 && !t->HasRegionHit()) {
            float sx, sy, x, y;
            t->GetDragPos(&sx, &sy);
            // A release that hit no region puts the cursor on the ground point under the finger.
            // It is left alone when the ray misses the map.
            if (UnprojectToGround(s, sx, sy, &x, &y)) {
                s.cursor[0] = x, s.cursor[1] = y;
                s.cursorIcon = -1;
            }
        }
    }
    if (std::fabs(s.velocity[0]) >= 0.5f || std::fabs(s.velocity[1]) >= 0.5f) {
        // Cursor and view move by the same amount, so the map slides while the cursor keeps its
        // place on screen. The minus makes the map follow the finger.
        for (float* p : {s.cursor, s.view}) p[0] -= 0.35f * s.velocity[0], p[1] -= 0.35f * s.velocity[1];
    } else {
        s.velocity[0] = s.velocity[1] = 0.0f;
    }
}

bool GestureActive() {
    const TouchInput* t = Touch();
    return t && (t->GetDragState() || t->GetPinchState());
}

void StepPad(AutoMap::MapScreen& s) {
    CGame* g = CurrentGame();
    if (!g || !g->buttonMap.padState || GestureActive()) return;
    const float lx = static_cast<float>(g->buttonMap.GetStickX()) / 127.0f;
    const float ly = static_cast<float>(g->buttonMap.GetStickY()) / 127.0f;
    // A full stick moves 8 map pixels a step at zoom 1 and 4 at zoom 2, about the same speed on
    // screen. Deflections up to 0.01 are ignored so a resting stick does not drift.
    if (std::fabs(lx) > 0.01f || std::fabs(ly) > 0.01f)
        for (float* p : {s.cursor, s.view}) p[0] += lx * 8.0f / s.zoom, p[1] += ly * 8.0f / s.zoom;
    const float rx = static_cast<float>(g->buttonMap.GetStick2X());
    const float ry = static_cast<float>(g->buttonMap.GetStick2Y());
    // The axis with the larger deflection decides, so one push either zooms or tilts, never both.
    // Full deflection changes the zoom by 0.05 a step, 40 steps from 1 to 3.
    if (std::fabs(rx) > std::fabs(ry)) {
        s.zoom = ClampZoom(s.zoom + rx * 0.05f / 127.0f);
    } else if (ry != 0.0f) {
        CZumoMapMatList* list = s.window ? s.window->List() : nullptr;
        // While the information list can scroll, the vertical axis scrolls it and the tilt stays
        // as it is.
        if (list && list->IsScrollable())
            list->AddScroll(-0.1f * ry);
        else
            s.pitch = std::clamp(s.pitch - ry * 0.025f / 127.0f, AutoMap::kMinPitch, AutoMap::kMaxPitch);
    }
    float dx = 0.0f, dy = 0.0f;
    if (MenuPressed(kBtnLeft)) dx -= 1.0f;
    if (MenuPressed(kBtnRight)) dx += 1.0f;
    if (MenuPressed(kBtnUp)) dy -= 1.0f;
    if (MenuPressed(kBtnDown)) dy += 1.0f;
    // Called with (0, 0) too: that is how the idle frames are counted and the cursor is drawn to
    // the nearest icon. Opposite buttons cancel out to the same call.
    AutoMap::MoveMapCursor(s, dx, dy);
}

void PlaceRegions(AutoMap::MapScreen& s, GameMain& gm) {
    TouchInput* t = Touch();
    if (!t) return;
    auto place = [&](int id, float x, float y) {
        float sx, sy;
        if (!t->FindRegion(id)) return;
        // An icon behind the eye has no place on screen, so its region is moved away; keeping the
        // old rectangle would leave an invisible spot that still reacts.
        if (!ProjectPoint(s, x, y, &sx, &sy)) {
            t->SetRegionArea(id, -100.0f, -100.0f, -100.0f, -100.0f);
            return;
        }
        const float h = 8.0f * s.zoom;
        // In touch units. At zoom 1 the half size is 8, so the region spans 20 across and reaches
        // 10 above the point and 16 below it.
        t->SetRegionArea(id, sx - h - 2.0f, sy - h - 2.0f, sx + h + 2.0f, sy + h + 8.0f);
    };
    if (s.warpLayer) {
        for (int i = 0; i <= AutoMap::kPortal; ++i) {
            float x, y;
            if (WarpIcon(s, gm, i, &x, &y)) place(i == AutoMap::kPortal ? AutoMap::kRegionPortal : AutoMap::kRegionWarps + i, x, y);
        }
        // The sound marks a change of stone, so resting on one does not repeat it, and leaving for
        // empty ground is silent.
        if (s.hoverIcon != s.lastHover) {
            if (s.hoverIcon >= 0) PlaySE(15);
            s.lastHover = s.hoverIcon;
        }
        return;
    }
    for (int i = 0; i < AutoMap::kMarkerCount; ++i)
        if (MainFieldMarker(s.markers[i])) place(AutoMap::kRegionMarkers + i, s.markers[i].mapX + kBorder, s.markers[i].mapY + kBorder);
    if (s.targetShown) place(AutoMap::kRegionTarget, s.targetPos[0] + kBorder, s.targetPos[1] + kBorder);
    // Set on every step of this layer, so the target's region follows targetShown and comes back
    // after the warp layer has switched it off.
    t->SetRegionFlag(AutoMap::kRegionTarget, s.targetShown ? 1 : 0, 0);
}

void ShowInformation(AutoMap::MapScreen& s) {
    CZumoMapMenu* w = s.window;
    const int icon = s.cursorIcon;
    if (s.warpLayer || icon < 0 || icon >= AutoMap::kMarkerCount) {
        // Forgetting the last icon makes the window open again, with its sound, when the cursor
        // returns to the same marker.
        s.lastInfo = -1;
        if (w) w->ShowMaterialWindow(0);
        return;
    }
    // The lookup and the window update run only when the icon changes.
    if (icon == s.lastInfo) return;
    s.lastInfo = icon;
    PlaySE(15);
    const char* place = nullptr;
    const AutoMap::MapInfo info = AutoMap::InfoOfMarker(s, icon, &place);
    if (w) {
        w->SetMaterialPlace(place, &info);
        w->ShowMaterialWindow(1);
    }
}

}  // namespace

int AutoMap::UpdateMapScreen() {
    GameMain* gm = Field();
    MapScreen* sp = CurrentMapScreen();
    // Returns 1 when there is nothing to update, which tells the caller to close.
    if (!gm || !sp) return 1;
    MapScreen& s = *sp;
    // 1.
    if (FieldFlags() & kYesNoOpen) return 0;
    ReadMarkers(s.markers);
    // 2.
    s.dimCounter = s.warpLayer ? std::min(s.dimCounter + 1, 7) : std::max(s.dimCounter - 1, 0);
    for (int i = 0; i < kModelSlots; ++i) {
        // The table can change while the screen is open: a marker that needs a model gets one
        // here, and a record whose kind is now 42 or less gives its model up.
        const bool wanted = i >= kMarkerCount || s.markers[i].kind > 42;
        if (wanted && !s.models[i]) LoadMarkerObject(s, i);
        if (i < kMarkerCount && s.markers[i].kind <= 42) s.models[i] = nullptr;
    }
    CZumoMapMenu* w = s.window;
    // 3.
    if (w) {
        if (FieldFlags() & kLeaderMoves) {
            w->ShowExitButton(0, 0);
            w->ShowTabs(0, 0);
            w->ShowMarkerButton(0);
            w->ShowMaterialWindow(0);
            w->SetWarpHelp(0);
        } else {
            w->ShowExitButton(1, 0);
            w->ShowTabs(1, 0);
            w->SetWarpHelp(s.warpLayer);
            if (s.warpLayer) {
                w->ShowMarkerButton(0);
                w->ShowMaterialWindow(0);
            } else if (!w->setButton || !w->setButton->IsOpen()) {
                w->ShowMarkerButton(1);
            }
        }
    }
    // 4.
    StepTouch(s);
    // Cleared after StepTouch has seen it, so a touch taken by the window blocks map dragging for
    // one step.
    s.touchTaken = 0;
    // 5.
    if (w && w->closeRequest > 0) {
        PlaySE(1);
        if (C3DKV2* k = Kernel()) k->FreezeScreen(10);
        return 1;
    }
    // 6.
    const bool decide = (w && w->decideRequest > 0) || (!GestureActive() && MenuPressed(kBtnConfirm));
    // On the warp layer the choice is just recorded; step 9 asks the question, the same way it
    // does for a stone chosen by touch.
    if (decide) {
        if (s.warpLayer)
            s.decided = s.cursorIcon >= 0 && s.cursorIcon <= kPortal ? s.cursorIcon : -1;
        else
            DecideMarkerLayer(s);
    }
    // 7.
    StepPad(s);
    // 8.
    const int wantWarp = w && w->GetCurrentTab() == kMapTabWarp ? 1 : 0;
    // The window's tab is the master and the layer follows it. The icons are reset because the
    // same number names a marker in one layer and a stone in the other.
    if (w && wantWarp != s.warpLayer) {
        s.warpLayer = wantWarp;
        s.cursorIcon = s.hoverIcon = -1;
        s.lastInfo = -1;
        if (TouchInput* t = Touch()) {
            t->SetRegionsActive(kRegionMarkers, kRegionWarps - 1, wantWarp ? 0 : 1, 0);
            t->SetRegionsActive(kRegionWarps, kRegionPortal, wantWarp ? 1 : 0, 0);
            if (wantWarp) t->SetRegionFlag(kRegionTarget, 0, 0);
        }
    }
    // 9.
    if (!s.warpLayer) {
        const int kept = TargetIndex(*gm);
        // The same test as in DecideMarkerLayer, so the button shows what a decide would do: 0
        // when it would clear the target, 1 when it would set one.
        const bool onTarget = s.targetShown && (s.cursorIcon == kIconTarget || (kept >= 0 && s.cursorIcon == kept));
        if (w) w->SetMarkerButton(onTarget ? 0 : 1);
    } else if (s.decided >= 0) {
        const int warped = ConfirmWarp(s, *gm);
        // Cleared whatever the answer, otherwise the question would come up again on the next
        // step.
        s.decided = -1;
        ResetPadRepeat();
        if (warped) return 1;
    }
    // 10.
    ClampCursor(s);
    // 11.
    if (s.warpLayer) {
        s.hoverIcon = -1;
        // A squared distance: a stone counts as hovered within 4 map pixels, and the nearest one
        // wins.
        float best = 16.0f;
        for (int i = 0; i <= kPortal; ++i) {
            float x, y;
            if (!WarpIcon(s, *gm, i, &x, &y)) continue;
            const float dx = x - s.cursor[0], dy = y - s.cursor[1];
            const float d2 = dx * dx + dy * dy;
            if (d2 < best) best = d2, s.hoverIcon = i;
        }
        // In pointer mode the stone picked by touch in OnMapTouch stays chosen instead of being
        // overwritten by the hover result.
        if (!MenuPointerMode()) s.cursorIcon = s.hoverIcon;
    }
    // 12.
    s.view[0] += (s.cursor[0] - s.view[0]) * 0.3f;
    s.view[1] += (s.cursor[1] - s.view[1]) * 0.3f;
    // Must come before PlaceRegions, which projects with these matrices. StepTouch ran earlier in
    // the step and so used the matrices of the previous one.
    Rebuild(s);
    // 13.
    for (float& c : s.clocks) c += 1.0f;
    // 14.
    PlaceRegions(s, *gm);
    // 15.
    if (!(FieldFlags() & kLeaderMoves)) ShowInformation(s);
    s.previous[0] = s.cursor[0], s.previous[1] = s.cursor[1];
    return 0;
}

int AutoMap::UpdateWarpMenu(int) { return UpdateMapScreen(); }

void AutoMap::OnMapTouch(int regionId, int, int gesture, int phase, int lastValue) {
    MapScreen* sp = CurrentMapScreen();
    if (!sp) return;
    MapScreen& s = *sp;
    // Any new touch event withdraws a choice that has not been confirmed yet.
    s.decided = -1;
    // The window gets the event first. If it takes it, touchTaken also keeps the next StepTouch
    // from dragging the map.
    if (s.window && s.window->HitTest(regionId, gesture, phase, lastValue)) {
        s.touchTaken = 1;
        return;
    }
    if (regionId < kRegionTarget || regionId > kRegionLast || gesture != kTouchDrag) return;
    if (s.warpLayer) {
        const int i = regionId == kRegionPortal ? kPortal : regionId - kRegionWarps;
        if (i < 0 || i > kPortal) return;
        // Touching a stone selects it at once, with a sound when the selection changes; phase 3
        // then decides it, and step 9 of the update asks the question.
        if (i != s.cursorIcon) PlaySE(2);
        s.cursorIcon = i;
        if (phase == 3) s.decided = i;
        return;
    }
    // Markers react to phase 3 alone, and they are merely selected: setting a target needs a
    // separate decide.
    if (phase != 3) return;
    if (regionId == kRegionTarget) {
        s.cursorIcon = kIconTarget;
        s.cursor[0] = s.targetPos[0] + kBorder, s.cursor[1] = s.targetPos[1] + kBorder;
    } else if (regionId >= kRegionMarkers && regionId < kRegionMarkers + kMarkerCount) {
        const int n = regionId - kRegionMarkers;
        float x, y;
        if (IconPoint(s, *Field(), n, &x, &y)) s.cursor[0] = x, s.cursor[1] = y;
        s.cursorIcon = n;
    }
}

// ---- drawing ----

namespace {

// Draws sprites and models for one frame. It holds references to the kernel and the screen and
// takes the camera's axes when constructed, so it must be created after Rebuild and not outlive
// the frame.
struct Painter {
    C3DKV2& k;
    AutoMap::MapScreen& s;
    Matrix4 world;
    Vector4 right, up;  // the camera's axes in world space

    Painter(C3DKV2& kernel, AutoMap::MapScreen& screen) : k(kernel), s(screen) {
        world.Identity();
        Matrix4 inv;
        // The view matrix turns world axes into camera axes; the first two rows of its inverse are
        // the camera's right and up directions in the world, which the sprites are spread along.
        MatrixInverse(inv, s.viewMatrix);
        right = Vector4(inv.m[0], inv.m[1], inv.m[2], 0.0f);
        up = Vector4(inv.m[4], inv.m[5], inv.m[6], 0.0f);
    }

    void Prims(int slot, const PrimVertex3D* v, int n) {
        TexEntry* e = slot >= 0 && TexMgr().IsUsed(slot) ? TexMgr().Entry(slot) : nullptr;
        if (e) DrawPrimitives3D(k, e, world, s.viewMatrix, s.projection, v, n, 0, nullptr, nullptr, nullptr, 0);
    }

    // A camera-facing square (standing: raised so its bottom sits on the map).
    void Sprite(int slot, float x, float y, float half, float u0, float v0, float u1, float v1, float brightness,
                float alpha, bool standing, float lift = 0.0f) {
        // A standing sprite is raised by its half size, others by 0.5, so that they do not share
        // the plane z = 0 with the relief and flicker against it.
        const float cx = x, cy = -y, cz = (standing ? half : 0.5f) + lift;
        auto corner = [&](float sx, float sy, float u, float v) {
            PrimVertex3D p;
            p.u = u, p.v = v;
            p.r = p.g = p.b = Byte(255.0f * brightness);
            p.a = Byte(alpha);
            p.x = cx + (right.x * sx + up.x * sy) * half;
            p.y = cy + (right.y * sx + up.y * sy) * half;
            p.z = cz + (right.z * sx + up.z * sy) * half;
            return p;
        };
        const PrimVertex3D q[6] = {corner(-1, 1, u0, v0), corner(1, 1, u1, v0),  corner(-1, -1, u0, v1),
                                   corner(-1, -1, u0, v1), corner(1, 1, u1, v0), corner(1, -1, u1, v1)};
        Prims(slot, q, 6);
    }

    void Icon(float x, float y, float half, int cell, float brightness, float alpha, bool standing,
              float lift = 0.0f) {
        float u0, v0, u1, v1;
        SheetUV(cell, &u0, &v0, &u1, &v1);
        Sprite(s.icons, x, y, half, u0, v0, u1, v1, brightness, alpha, standing, lift);
    }

    static void SheetUV(int n, float* u0, float* v0, float* u1, float* v1) {
        // The sheet has 8 x 8 cells and cell 1 begins the second row. Cells -7 to 0 address the
        // top row: -3 gives column 4 of row 0, -7 column 0 of row 0, and 17 column 0 of row 3.
        const int column = (n - 1) & 7, row = (n + 7) >> 3;
        *u0 = static_cast<float>(column) * 0.125f, *v0 = static_cast<float>(row) * 0.125f;
        *u1 = *u0 + 0.125f, *v1 = *v0 + 0.125f;
    }

    // A slot's model at its own clock. Slots of one row share the model: each
    // is posed and drawn before the next one poses it.
    void Model(int slot, float x, float y, float scale, float brightness) {
        const Map3DConRow* row = s.models[slot];
        if (!row || !row->model) return;
        Matrix4 m = MatrixScaling(scale, scale, scale);
        // Elements 12 to 14 are the translation. y is negated like the mesh's, and the model
        // stands on the plane z = 0.
        m.m[12] = x, m.m[13] = -y, m.m[14] = 0.0f;
        const Vector4 colour(brightness, brightness, brightness, 1.0f);
        CObj* model = static_cast<CObj*>(row->model);
        model->Animate(&m, &s.viewMatrix, nullptr, s.clocks[slot]);
        // The field's fog and its camera's culling are no part of the map.
        const int32_t fog = k.settings.fogEnabled;
        const auto cull = k.modelDraw.visibility;
        k.settings.fogEnabled = 0;
        k.modelDraw.visibility = nullptr;
        model->Draw(nullptr, s.viewMatrix, s.projection, nullptr, 0xFFFFFFFFu, &colour, nullptr, 0, 0, nullptr);
        // The old values are put back after each model, because the kernel's settings are shared
        // with everything else that draws.
        k.settings.fogEnabled = fog;
        k.modelDraw.visibility = cull;
    }

    // The translucent parts the model draws queued, in the screen's group order.
    void FlushModels() {
        for (int group : {0, 1, 2, 4, 3}) DrawQueuedModels(s.viewMatrix, s.projection, nullptr, group);
        // Emptying the queue prevents parts already drawn here from being drawn again by a later
        // flush.
        ResetModelDrawQueue();
    }
};

// Untextured rectangles in 960 x 544 units.
void FillRect(float x0, float y0, float x1, float y1, uint32_t argb) {
    // The colour is packed as alpha, red, green, blue from the top byte down: 0xBF00003F is alpha
    // 191 with blue 63.
    const uint8_t r = uint8_t(argb >> 16), g = uint8_t(argb >> 8), b = uint8_t(argb), a = uint8_t(argb >> 24);
    const Vertex2D v[6] = {{r, g, b, a, x0, y0, 0xFFFF, 0}, {r, g, b, a, x1, y0, 0xFFFF, 0},
                           {r, g, b, a, x0, y1, 0xFFFF, 0}, {r, g, b, a, x0, y1, 0xFFFF, 0},
                           {r, g, b, a, x1, y0, 0xFFFF, 0}, {r, g, b, a, x1, y1, 0xFFFF, 0}};
    TexMgr().DrawPrims2D(v, 2, 0, 0);
}

// While set, 2D primitives take 960 x 544 pixel units.
class PixelUnits {
public:
    // The previous values are saved and the destructor restores them on every way out of the
    // scope. Copying is disabled because a second destructor would restore them at the wrong time.
    explicit PixelUnits(C3DKV2& k) : k_(k), unscaled_(k.unscaledCoords), force_(k.forceScale) {
        k.unscaledCoords = 1;
        k.forceScale = 1;
    }
    ~PixelUnits() {
        k_.unscaledCoords = unscaled_;
        k_.forceScale = force_;
    }
    PixelUnits(const PixelUnits&) = delete;
    PixelUnits& operator=(const PixelUnits&) = delete;

private:
    C3DKV2& k_;
    int32_t unscaled_, force_;
};

void Text(float x, float y, const char* text, float size, uint32_t argb = 0xFFFFFFFFu) {
    CGame* g = CurrentGame();
    CFontMgr_V* font = g ? g->FontManager() : nullptr;
    if (font)
        font->PrintShadow(static_cast<int>(x), static_cast<int>(y), text, 0, 0, 960, 544, argb, 0.0f, 1.0f,
                          size / 24.0f, 1.0f, 0);
}

int TextWidth(const char* text, float size) {
    CGame* g = CurrentGame();
    CFontMgr_V* font = g ? g->FontManager() : nullptr;
    int w = 0;
    if (font) font->GetTextWidthOrZero(text, size / 24.0f, &w, nullptr, 1.0f);
    return w;
}

}  // namespace

void AutoMap::DrawMapScreen() {
    MapScreen* sp = CurrentMapScreen();
    GameMain* gm = Field();
    C3DKV2* k = Kernel();
    if (!sp || !gm || !k) return;
    MapScreen& s = *sp;
    Painter p(*k, s);
    // 0 is the marker layer and 1 the fully shown warp layer. The map darkens to half brightness
    // while the marker icons fade out completely.
    const float dim = static_cast<float>(s.dimCounter) / 7.0f;
    const float bright = 1.0f - 0.5f * dim;
    k->SetDrawState(0, 0);  // normal blending
    // 1. The background plane, repeating, then the relief and the fixed models.
    if (s.background >= 0 && TexMgr().IsUsed(s.background)) {
        // The farther the camera, the more ground it sees, so the margin grows as zoom falls: 90
        // at zoom 3, 432 at 0.625.
        const float e = 270.0f / s.zoom;
        const float tw = static_cast<float>(std::max(1, TexMgr().GetWidth(s.background)));
        const float th = static_cast<float>(std::max(1, TexMgr().GetHeight(s.background)));
        auto v = [&](float x, float y) {
            PrimVertex3D q;
            q.u = x * 2.0f / tw - 0.125f, q.v = y * 2.0f / th - 0.125f;
            q.r = q.g = q.b = Byte(255.0f * bright);
            q.a = 255;
            // One unit below the relief, so the explored blocks cover the background.
            q.x = x, q.y = -y, q.z = -1.0f;
            return q;
        };
        const float x0 = -e, x1 = 768.0f + e, y0 = -10.0f - e, y1 = 448.0f + e;
        const PrimVertex3D quad[6] = {v(x0, y0), v(x1, y0), v(x0, y1), v(x0, y1), v(x1, y0), v(x1, y1)};
        p.Prims(s.background, quad, 6);
    }
    if (!s.mesh.empty()) {
        // The dimming goes into a copy, since the mesh is built once at opening and must keep its
        // full colours; the fading in its alpha stays untouched.
        std::vector<PrimVertex3D> lit = s.mesh;
        for (PrimVertex3D& v : lit) v.r = v.g = v.b = Byte(255.0f * bright);
        p.Prims(s.picture, lit.data(), static_cast<int>(lit.size()));
    }
    // (384, 224) is the middle of the 736 x 416 picture with the border added.
    p.Model(601, 384.0f, 224.0f, 1.0675f, bright);
    p.Model(602, 384.0f, 224.0f, 1.0675f, bright);
    // 2. Markers of the main field, group entrances and loose markers.
    const float iconAlpha = 255.0f * (1.0f - dim);
    for (int i = 0; i < kMarkerCount; ++i) {
        const MapMarker& m = s.markers[i];
        if (!MainFieldMarker(m)) continue;
        const uint32_t v = m.value & 0xFFFFFFu;
        // Once the stone named by the marker's value is unlocked, the marker gives way to the
        // stone's own icon in step 4.
        if (m.kind == 12 && v < static_cast<uint32_t>(kWarpStones) && s.warps[v].unlocked) continue;
        const float x = static_cast<float>(m.mapX + kBorder), y = static_cast<float>(m.mapY + kBorder);
        if (m.kind > 42)
            p.Model(i, x, y, 1.0f, bright);
        else
            p.Icon(x, y, 5.0f, m.kind, 1.0f, iconAlpha, false);
    }
    for (const LooseMarker& l : s.loose) {
        const int kind = s.markers[l.marker].kind;
        if (kind > 0 && kind <= 42) p.Icon(l.mapX, l.mapY, 5.0f, kind, 1.0f, iconAlpha, false);
    }
    p.FlushModels();
    const uint32_t ff = FieldFlags();
    // 3. The trail.
    if (!s.warpLayer && !(ff & kLeaderMoves) && s.trailCount > 0) {
        CGame* g = CurrentGame();
        const uint32_t frame = g ? g->stepCounter : 0u;
        const int n = s.trailCount;
        for (int k2 = 0; k2 < n; ++k2) {
            // The four cells form an animation that advances every second count of the step
            // counter. Adding k2 shifts each point by one cell, so the pattern runs along the
            // trail.
            const int step = static_cast<int>((frame / 2 + static_cast<uint32_t>(k2)) & 3u);
            const float u0 = 0.875f + 0.0625f * static_cast<float>(step & 1);
            const float v0 = 0.875f + 0.0625f * static_cast<float>(step >> 1);
            // Points fade with the square of their age: the newest is opaque, one halfway along
            // has alpha 191.
            const float f = static_cast<float>(k2) / static_cast<float>(n);
            p.Sprite(s.icons, s.trail[k2][0] + kBorder, s.trail[k2][1] + kBorder, 3.0f, u0, v0, u0 + 0.0625f,
                     v0 + 0.0625f, 1.0f, 255.0f * (1.0f - f * f), false);
        }
    }
    // 4. Warp stones and the portal.
    const int shownKind = gm->GetFlag(kFlagStoneKind);
    const bool sight = s.openMode == 2 && gm->GetItemCount(kItemStoneSight) > 0;
    for (int i = 0; i < kWarpStones; ++i) {
        const WarpStone& w = s.warps[i];
        if (!WarpShown(w)) continue;
        // In the warp layer, stones of a kind other than the one in use are drawn at a quarter of
        // the brightness. Having the item with openMode 2 lifts that.
        const float b = s.warpLayer && w.kind != shownKind && !sight ? 0.25f : 1.0f;
        p.Icon(static_cast<float>(w.mapX + kBorder), static_cast<float>(w.mapY + kBorder), 3.6f, w.kind + 17, b, 255.0f,
               true);
    }
    if (PortalExists(*gm)) {
        float x, y;
        PortalPoint(*gm, &x, &y);
        p.Icon(x, y, 8.0f, -3, 1.0f, 255.0f, false);
    }
    // 5. The leader's mark, the target and the crosshair.
    float cx = 0, cy = 0;
    const bool cursorOnScreen = ProjectPoint(s, s.cursor[0], s.cursor[1], &cx, &cy);
    if (!(ff & kLeaderMoves)) {
        p.Icon(s.start[0], s.start[1], 4.8f, -7, 1.0f, 255.0f, false);
        if (s.targetShown) {
            if (s.models[kIconTarget])
                p.Model(kIconTarget, s.targetPos[0] + 16.0f, s.targetPos[1] + 20.0f, 1.0f, 1.0f);
            else
                p.Icon(s.targetPos[0] + kBorder, s.targetPos[1] + kBorder, 6.0f, 16, 1.0f, 255.0f, true);
        }
    }
    // 6. (marker layer) Above each group entrance its badge: the menu sheet's
    // plate standing over the entrance's icon, carrying the group's icon.
    // Drawn with the other 3D pieces, under the crosshair.
    if (!s.warpLayer) {
        CGame* g = CurrentGame();
        const int plate = g && g->global ? g->global->systemTextures[kMenuSheetSlot] : -1;
        for (const MarkerGroup& group : s.groups) {
            if (group.entrance < 0 || group.entrance >= kMarkerCount) continue;
            const MapMarker& m = s.markers[group.entrance];
            const float x = static_cast<float>(m.mapX + kBorder), y = static_cast<float>(m.mapY + kBorder);
            p.Sprite(plate, x, y, 8.0f, 0.906739f, 0.344238f, 0.999512f, 0.468262f, bright, 255.0f, true, kBadgeLift);
            // The extra 2 of lift makes up for the smaller half size: the plate's centre is at 8 +
            // 10 = 18 and the icon's at 6 + 12 = 18, so the icon sits in the middle of the plate.
            p.Icon(x, y, 6.0f, group.iconKind, bright, 255.0f, true, kBadgeLift + 2.0f);
        }
    }
    // In force until the method returns. Everything below is given in 960 x 544 units, which is
    // why projected points, in 480 x 272, are doubled.
    PixelUnits units(*k);
    if (!(ff & kLeaderMoves) && cursorOnScreen) {
        const float x = cx * 2.0f, y = cy * 2.0f;
        // On an icon the opening of the crosshair grows with the zoom, from 12 at the minimum to
        // 32 at the maximum, where 2.375 is the whole zoom range. Off an icon it is 8.
        const float gap = s.cursorIcon >= 0
                              ? 12.0f + static_cast<float>(RoundToInt(20.0f * (s.zoom - kMinZoom) / 2.375f))
                              : 8.0f;
        const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;
        // The black bars are 4 thick and are drawn first; the white ones, 2 thick, go over them
        // and leave a black outline.
        FillRect(0.0f, y - 2.0f, x - gap, y + 2.0f, black);
        FillRect(x + gap, y - 2.0f, 960.0f, y + 2.0f, black);
        FillRect(x - 2.0f, 0.0f, x + 2.0f, y - gap, black);
        FillRect(x - 2.0f, y + gap, x + 2.0f, 544.0f, black);
        FillRect(0.0f, y - 1.0f, x - gap, y + 1.0f, white);
        FillRect(x + gap, y - 1.0f, 960.0f, y + 1.0f, white);
        FillRect(x - 1.0f, 0.0f, x + 1.0f, y - gap, white);
        FillRect(x - 1.0f, y + gap, x + 1.0f, 544.0f, white);
    }
    // 6. (warp layer) The name of the stone under the cursor.
    if (s.warpLayer && s.cursorIcon >= 0) {
        float x, y, sx, sy;
        if (WarpIcon(s, *gm, s.cursorIcon, &x, &y) && ProjectPoint(s, x, y, &sx, &sy)) {
            char label[96];
            std::snprintf(label, sizeof label, "#i%s",
                          s.cursorIcon == kPortal ? gm->warpMarker.placeName : s.warps[s.cursorIcon].name);
            const float w = static_cast<float>(TextWidth(label, 12.0f));
            // Keeps the label 10 units inside both edges. The inner maximum covers a label too
            // wide for that: the range stays valid for std::clamp and the label starts at 10.
            float left = std::clamp(sx - w * 0.5f, 10.0f, std::max(10.0f, 470.0f - w));
            float top = sy - 16.0f - 12.0f;
            if (top + 12.0f > 272.0f) top -= 36.0f;
            if (top < 4.0f) top = 4.0f;
            FillRect(left * 2.0f - 5.0f, top * 2.0f - 3.0f, (left + w) * 2.0f + 5.0f, (top + 12.0f) * 2.0f + 3.0f,
                     0xBF00003Fu);
            // The label is mark-up ("#i" the item-style text): the message renderer draws it.
            CGame* g = CurrentGame();
            if (CFontMgr_V* font = g ? g->FontManager() : nullptr)
                DrawMessage(*font, static_cast<int>(left * 2.0f), static_cast<int>(top * 2.0f), label, 24, 1.0f, 1.0f,
                            99999, 0, 0xFFFFFFFFu, 0);
        }
    }
    // 7. The completion line.
    if (!s.warpLayer) {
        char value[16];
        // The per mille value is split by integer division: 457 is shown as 45.7.
        std::snprintf(value, sizeof value, "%3d.%01d", s.completion / 10, s.completion % 10);
        Text(700.0f, 104.0f, kCompletion, 24.0f);
        Text(820.0f, 92.0f, value, 32.0f);
        Text(916.0f, 104.0f, "%", 24.0f);
        FillRect(700.0f, 132.0f, 940.0f, 134.0f, 0xFFFFFFFFu);
        FillRect(700.0f, 137.0f, 940.0f, 138.0f, 0xFFFFFFFFu);
    }
}

// ---- closing ----

void AutoMap::CloseMapScreen() {
    GameMain* gm = Field();
    MapScreen* sp = CurrentMapScreen();
    if (!gm || !sp) return;
    MapScreen& s = *sp;
    if (TouchInput* t = Touch()) {
        // The whole id range is walked because the markers may have changed since opening; ids
        // with no region are skipped. The target's id lies just below the range and is handled
        // separately.
        for (int id = kRegionMarkers; id <= kRegionLast; ++id)
            if (t->FindRegion(id)) t->RemoveRegion(id);
        if (t->FindRegion(kRegionTarget)) t->RemoveRegion(kRegionTarget);
    }
    // Done while the window still exists, since it also clears the information the window was
    // given.
    FreeMarkerGroups(s);
    for (auto& m : s.models) m = nullptr;
    // The zoom is kept for the next opening.
    gm->markerLock.WriteLock();
    // The zoom shares the header with the navigation target, so it is written under the marker
    // lock as well.
    PutF(gm->interfaceBlocks.exploredHeader + kTargetZoom, s.zoom);
    gm->markerLock.WriteUnlock();
    if (s.window) {
        s.window->Close();
        s.window->MarkClosing();
        s.window = nullptr;
    }
    CTexMgr& t = TexMgr();
    // The icon sheet is not in this list: it comes from the global system textures and was not
    // loaded by this screen.
    for (int slot : {s.background, s.picture}) {
        if (slot < 0) continue;
        if (t.ProtectMark(slot) && t.RefCount(slot) <= 1) {
            char text[48];
            std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d\n", slot);
            plat::Alert(text);
        }
        SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(slot), 0);
    }
    s.mesh.clear();
    // s refers to this object, so nothing below may touch it. screenObject and screenKind are
    // cleared straight away, after which CurrentMapScreen returns null.
    DeleteMapScreen(sp);
    gm->screenObject = nullptr;
    gm->screenKind = 0;
}

int GameMain::SetMapViewPos(float x, float y) {
    float mx = 0, my = 0;
    if (!WorldToMinimap(x, y, &mx, &my, 1)) return 0;
    // With no map open the result still tells whether the point lies on the map. When it is open
    // just the cursor moves, and the view glides after it in the following updates.
    if (AutoMap::MapScreen* s = AutoMap::CurrentMapScreen()) {
        s->cursor[0] = mx + kBorder;
        s->cursor[1] = my + kBorder;
        s->cursorIcon = -1;
    }
    return 1;
}
