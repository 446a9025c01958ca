// The minimap raster: the explored bitmap of a window around the camera,
// with an outline along the explored edge and a grid of 100 world units.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/math_util.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

namespace minimap_detail {

// Nonzero makes Render blank the drawn square and stop before it reads the explored grid.
constexpr int kFlagNoRecording = 531;
constexpr int kFlagShiftX = 532, kFlagShiftY = 533;
constexpr int kFlagMapView = 434;
// One byte per pixel, holding a palette index from 0 to 5, with kSide bytes to a row.
constexpr int kRasterBytes = MinimapImage::kSide * MinimapImage::kSide;
constexpr int kGridCells = 16;

// Alpha in the top byte, then the colour bytes in the texture manager's order.
constexpr uint32_t kPalette[6] = {0xff1f0000u, 0x003f0000u, 0x7f1f0000u, 0xff7f7f7fu, 0x7f7f7f7fu, 0xff7f7f7fu};

// Rounds toward zero, so -0.4 becomes cell 0 just as 0.4 does; the clip in Render has to deal with
// negative positions itself.
int Trunc(float v) { return static_cast<int>(v); }

// The outline: unexplored pixels beside explored ones (one or two to the
// right or below) become 2.
void Outline(uint8_t* px, int count) {
    constexpr int S = MinimapImage::kSide;
    // Works in place: new outline pixels hold 2, which matches neither the 0 nor the 1 tests, so
    // the edge does not spread further. A row 0 0 0 1 1 0 0 0 with nothing explored below it
    // becomes 0 2 2 1 1 2 2 0. Both loops stop one short of count so that p[1] and p[S] stay
    // inside the square; far and deep guard the reads two away.
    for (int i = 0; i <= count - 2; ++i)
        for (int j = 0; j <= count - 2; ++j) {
            uint8_t* p = px + i * S + j;
            const bool far = j < count - 2, deep = i < count - 2;
            if (*p == MinimapImage::kUnexplored) {
                if (p[1] == 1 || (far && p[2] == 1) || p[S] == 1 || (deep && p[2 * S] == 1))
                    *p = MinimapImage::kOutline;
            } else if (*p == MinimapImage::kExplored) {
                // The nearer pixel is taken first and the second only when the nearer is no longer
                // 0, so the two-pixel width builds up over successive explored pixels.
                if (p[1] == 0)
                    p[1] = MinimapImage::kOutline;
                else if (far && p[2] == 0)
                    p[2] = MinimapImage::kOutline;
                if (p[S] == 0)
                    p[S] = MinimapImage::kOutline;
                else if (deep && p[2 * S] == 0)
                    p[2 * S] = MinimapImage::kOutline;
            }
        }
}

}  // namespace minimap_detail

void MinimapImage::RenderAround(const Vector4& target, int shiftX, int shiftY, bool large) {
    // Render adds twice the shift flags to this centre. When the caller passes those same flags,
    // the window lies around target + shift, while centreX and centreY keep target - shift.
    const Vector4 c(target.x - static_cast<float>(shiftX), target.y - static_cast<float>(shiftY), target.z, 1.0f);
    if (large)
        Render(c, 120, 130);
    else
        Render(c, 45, 45);
}

uint32_t MinimapImage::Colour(uint8_t value) {
    // The palette's words hold red in their low byte (the texture manager's
    // byte order R, G, B, A): swap it with blue for an ARGB colour.
    const uint32_t w = value < 6 ? minimap_detail::kPalette[value] : 0u;
    // Palette entry 0, 0xff1f0000, comes out as 0xff00001f; alpha and green stay where they are.
    return (w & 0xFF00FF00u) | ((w & 0xFFu) << 16) | ((w >> 16) & 0xFFu);
}

int MinimapImage::Init(int) {
    // Entries past the sixth stay zero, hence fully transparent.
    std::memset(palette, 0, sizeof palette);
    for (int v = 0; v < 6; ++v) WriteU32LE(palette + 4 * v, minimap_detail::kPalette[v]);
    // A raster or texture that already exists is kept, so a repeated call only fills in what is
    // absent. A texture that could not be created does not fail the call; its slot stays negative
    // and Upload passes over it.
    if (!raster) raster = static_cast<uint8_t*>(CoreMalloc(minimap_detail::kRasterBytes, "mmpBuf"));
    if (!raster) return 0;
    std::memset(raster, 0, minimap_detail::kRasterBytes);
    CTexMgr& t = TexMgr();
    for (int i = 0; i < 3; ++i) {
        if (textures[i] >= 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "_mmptex%d", i);
        textures[i] = t.CreatePaletteTexture(name, kSide, kSide, raster, palette, 0);
        // Kept over the map changes' bulk releases; Release frees them.
        if (textures[i] >= 0) t.RaiseKeepLevel(textures[i], 1);
    }
    current = 0;
    nextTexture = 0;
    uploads = 0;
    return 1;
}

void MinimapImage::Clear() {
    if (!raster) return;
    // The whole drawn square: count rows of the 512-byte stride.
    std::memset(raster, 0, static_cast<size_t>(count) * kSide);
}

void MinimapImage::Release() {
    for (int32_t& t : textures) {
        if (t >= 0) TexMgr().ReleaseTexture(t, 1);
        t = -1;
    }
    CoreFree(raster);
    raster = nullptr;
}

void MinimapImage::Render(const Vector4& centre, int halfX, int halfY) {
    namespace d = minimap_detail;
    // The centre, half sizes and count are stored before the early returns, so they follow the
    // latest request even when nothing is drawn. Clear relies on count being current.
    centreX = static_cast<int32_t>(centre.x);
    centreY = static_cast<int32_t>(centre.y);
    width = halfX;
    height = halfY;
    GameMain* gm = FindCurrentGameMain();
    count = gm && gm->GetFlag(d::kFlagMapView) == 1 ? kLargeCount : kSmallCount;
    if (!raster) return;
    // 1.
    if (!gm || gm->GetFlag(d::kFlagNoRecording)) {
        Clear();
        return;
    }
    // Zero is the unexplored value, so whatever the clip below leaves out already has its final
    // content.
    std::memset(raster, 0, d::kRasterBytes);
    const AutoMap::ExploreGrid g = AutoMap::GridOf(gm->mapScene);
    if (!g.valid) return;
    const bool mainField = g.base == 0;
    // 2. The window in cells.
    const int cx = centreX + 2 * gm->GetFlag(d::kFlagShiftX), cy = centreY + 2 * gm->GetFlag(d::kFlagShiftY);
    // The window reaches twice the half size each way: 45 spans 180 world units, 120 spans 480.
    float left = static_cast<float>(cx - 2 * halfX) / AutoMap::kCellSize;
    float right = static_cast<float>(cx + 2 * halfX) / AutoMap::kCellSize;
    float bottom = static_cast<float>(cy - 2 * halfY) / AutoMap::kCellSize;
    float top = static_cast<float>(cy + 2 * halfY) / AutoMap::kCellSize;
    // Turns world cells into grid indices starting at 0. The main field has world zero at the
    // middle of its grid; other fields subtract their own origin, rounded to whole cells.
    if (mainField) {
        left += static_cast<float>(g.columns / 2), right += static_cast<float>(g.columns / 2);
        bottom += static_cast<float>(g.rows / 2), top += static_cast<float>(g.rows / 2);
    } else {
        const float ox = static_cast<float>(RoundToInt(g.originX / AutoMap::kCellSize));
        const float oy = static_cast<float>(RoundToInt(g.originY / AutoMap::kCellSize));
        left -= ox, right -= ox, bottom -= oy, top -= oy;
    }
    // Cells per pixel. The clip divides by both, so a zero, negative or NaN step has to end here.
    const float dx = (right - left) / static_cast<float>(count), dy = (top - bottom) / static_cast<float>(count);
    if (!(dx > 0.0f) || !(dy > 0.0f)) return;
    // 3. Clip to the grid.
    int j0 = 0, jEnd = count, i0 = 0, iEnd = count;
    // With left = -3 and dx = 0.25 the first 12 pixels lie outside the grid and j0 is 12.
    if (left < 0.0f) j0 = d::Trunc(-left / dx);
    if (right >= static_cast<float>(g.columns)) jEnd = count - d::Trunc((right - static_cast<float>(g.columns)) / dx);
    if (bottom < 0.5f) {
        // Starts one row later than the column clip would: bottom = -3 with dy = 0.25 gives t =
        // -12 and i0 = 13, whose position 0.25 is already positive. Otherwise a slightly negative
        // position would truncate into cell row 0.
        const int t = d::Trunc(bottom / dy);
        i0 = t >= 2 ? 0 : 1 - t;
    }
    if (top >= static_cast<float>(g.rows)) iEnd = count - d::Trunc((top - static_cast<float>(g.rows)) / dy);
    if (iEnd > count) iEnd = count;
    if (jEnd > count) jEnd = count;
    // 4. Fill by runs of pixels that fall on one cell.
    int lastCellY = -1, lastRow = -1;
    for (int i = i0; i < iEnd; ++i) {
        const int cellY = d::Trunc(bottom + static_cast<float>(i) * dy);
        // The clip leaves rounding at the edges: a cell outside the grid stays unexplored.
        if (cellY < 0 || cellY >= g.rows) continue;
        uint8_t* row = raster + i * kSide;
        if (cellY == lastCellY && lastRow >= 0) {
            // Pixel rows on the same cell row are identical, so the previous one is copied. The
            // length is held at 0 for a window that misses the grid, where j0 can exceed jEnd.
            std::memcpy(row + j0, raster + lastRow * kSide + j0, static_cast<size_t>(jEnd > j0 ? jEnd - j0 : 0));
            lastRow = i;
            continue;
        }
        lastCellY = cellY;
        lastRow = i;
        // The bitmap stores its rows from the top down while cellY counts upward.
        const int bitmapRow = g.rows - 1 - cellY;
        for (int j = j0; j < jEnd;) {
            const float x = left + static_cast<float>(j) * dx;
            // One less than the pixels left in this cell, so rounding cannot carry a run into the
            // next cell. With x = 3.1 and dx = 0.2 the run is 3; the pixels at 3.7 and 3.9 then
            // follow singly through the minimum of 1, which also keeps the loop advancing.
            int run = d::Trunc((static_cast<float>(d::Trunc(x + 1.0f)) - x) / dx) - 1;
            if (run > jEnd - j) run = jEnd - j;
            if (run < 1) run = 1;
            const int cellX = d::Trunc(x);
            const int bit = cellX >= 0 && cellX < g.columns ? g.Bit(cellX, bitmapRow) : -1;
            const uint8_t v = bit >= 0 && AutoMap::TestExploredBit(bit) ? kExplored : kUnexplored;
            std::memset(row + j, v, static_cast<size_t>(run));
            j += run;
        }
    }
    // 5.
    d::Outline(raster, count);
    // 6. The grid: the first pixel row and column of each 16-cell band.
    if (!mainField) return;
    int band = -1;
    for (int i = i0; i < iEnd; ++i) {
        const int cellY = d::Trunc(bottom + static_cast<float>(i) * dy);
        // Several pixel rows can share a cell row that is a multiple of 16; band lets only the
        // first of them become a line.
        if (cellY % d::kGridCells != 0 || cellY / d::kGridCells == band) continue;
        band = cellY / d::kGridCells;
        uint8_t* row = raster + i * kSide;
        // Adding 3 keeps the state readable under the line: 0, 1 and 2 become 3, 4 and 5, the grid
        // half of the palette.
        for (int j = j0; j < jEnd; ++j) row[j] = static_cast<uint8_t>(row[j] + 3);
    }
    band = -1;
    for (int j = j0; j < jEnd; ++j) {
        const int cellX = d::Trunc(left + static_cast<float>(j) * dx);
        if (cellX % d::kGridCells != 0 || cellX / d::kGridCells == band) continue;
        band = cellX / d::kGridCells;
        for (int i = i0; i < iEnd; ++i) {
            uint8_t& p = raster[i * kSide + j];
            // Pixels already on a horizontal line are left alone, since a second 3 at the crossing
            // would run past the six palette entries.
            if (p < 3) p = static_cast<uint8_t>(p + 3);
        }
    }
}

void MinimapImage::Upload() {
    ++uploads;  // asked for, whether or not there is anything to copy
    if (!raster) return;
    const int at = nextTexture;
    // The turn moves on even if the copy fails, while current changes only after a successful
    // unlock and so keeps naming the last texture that was completely written.
    nextTexture = (nextTexture + 1) % 3;
    const int slot = textures[at];
    if (slot < 0) return;
    CTexMgr& t = TexMgr();
    uint8_t* pixels = t.LockPixels(slot);
    if (!pixels) return;  // skipped; the next upload goes to the next texture
    std::memcpy(pixels, raster, minimap_detail::kRasterBytes);
    if (t.UnlockPixels(slot, pixels)) current = at;
}

void MinimapImage::Picture(uint32_t ground, std::vector<uint32_t>* argb) const {
    // Without a raster the result is an empty vector.
    const int n = raster ? count : 0;
    argb->assign(static_cast<size_t>(n) * n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const uint32_t c = Colour(raster[i * kSide + j]);
            const uint32_t a = c >> 24;
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t over = (c >> shift) & 0xFFu, under = (ground >> shift) & 0xFFu;
                // A grid pixel over explored ground has alpha 127, so a channel of 127 over 0
                // gives 127 * 127 / 255 = 63. Plain explored pixels have alpha 0 and show the
                // ground unchanged.
                out |= ((over * a + under * (255u - a)) / 255u) << shift;
            }
            (*argb)[static_cast<size_t>(n - 1 - i) * n + j] = out;
        }
}
