// Runs the real map change headless on a data folder and prints what the
// map holds: the scene (categories, lights, fog, node sets, extent), the
// placed objects, sound emitters, entry areas and event boxes; writes a
// top-down picture of the scene with the areas and boxes outlined.
//   mapinfo DATA_DIR MAP [--png FILE] [--entry N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "app/atode.h"
#include "app/game.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/placement.h"
#include "fixtures/headless_game.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/png_writer.h"
#include "sound/envse.h"
#include "tools/toolargs.h"

namespace {

// Goes to stdout when help was asked for and to stderr after a bad argument, so the callers pass
// the stream and choose the exit code themselves.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: mapinfo DATA_DIR MAP [--png FILE] [--entry N]\n"
                 "  Enters map MAP of DATA_DIR (\"map/MAP/MAP.arg\") with the game's own map change,\n"
                 "  without a window, arriving at entry N (default: none), and prints the scene\n"
                 "  (categories, lights, fog and node sets, extent), the placed objects, the sound\n"
                 "  emitters, the entry areas and the event boxes. --png writes a top-down picture\n"
                 "  of the scene's collision nodes with the areas (green) and boxes (yellow) outlined.\n");
}

// Top-down raster over a world rectangle.
class Picture {
public:
    // (x0, y0) is the lowest corner of the world rectangle. One scale serves both axes so shapes
    // keep their proportions: the longer side spans 512 pixels plus one for the far edge. A
    // rectangle of 128 x 64 gets scale 4 and a raster of 513 x 257.
    Picture(float x0, float y0, float x1, float y1) : x0_(x0), y0_(y0) {
        // Sides are raised to at least one unit, so a flat or single-point rectangle cannot cause
        // a division by zero in the scale.
        const float w = std::max(x1 - x0, 1.0f), h = std::max(y1 - y0, 1.0f);
        scale_ = 512.0f / std::max(w, h);
        width_ = std::max(1, static_cast<int>(w * scale_) + 1);
        height_ = std::max(1, static_cast<int>(h * scale_) + 1);
        pixels_.assign(static_cast<size_t>(width_) * height_, 0xFF101010u);
    }
    void Plot(float x, float y, uint32_t c) {
        const int px = static_cast<int>((x - x0_) * scale_);
        // Row 0 is the top of the picture while world y grows upward, so the row is counted from
        // the bottom: with a height of 257, y = y0 lands on row 256.
        const int py = height_ - 1 - static_cast<int>((y - y0_) * scale_);  // north up
        // Points off the raster are dropped here, which lets Line, Box and Circle draw without
        // clipping.
        if (px >= 0 && py >= 0 && px < width_ && py < height_) pixels_[static_cast<size_t>(py) * width_ + px] = c;
    }
    void Line(float ax, float ay, float bx, float by, uint32_t c) {
        // The length is taken in pixels and sampled about twice per pixel, so that no gaps show. A
        // line of 10 pixels takes 20 steps and plots 21 points.
        const float len = std::hypot(bx - ax, by - ay) * scale_;
        // At least one step keeps the division for t valid, so a line of zero length still plots
        // its point.
        const int n = std::max(1, static_cast<int>(len * 2.0f));
        for (int i = 0; i <= n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            Plot(ax + (bx - ax) * t, ay + (by - ay) * t, c);
        }
    }
    // An oriented rectangle: centre, half-sizes, angle about z.
    void Box(float cx, float cy, float hx, float hy, float angle, uint32_t c) {
        const float cs = std::cos(angle), sn = std::sin(angle);
        float px[4], py[4];
        const float lx[4] = {-hx, hx, hx, -hx}, ly[4] = {-hy, -hy, hy, hy};
        // The tables turn the point into the box's frame by the angle, so
        // the box's corners turn back by -angle.
        for (int i = 0; i < 4; ++i) {
            // With an angle of a quarter turn, cs is 0 and sn is 1, so the corner (2, 1) ends up
            // at (cx + 1, cy - 2).
            px[i] = cx + lx[i] * cs + ly[i] * sn;
            py[i] = cy - lx[i] * sn + ly[i] * cs;
        }
        // The modulo joins the last corner back to the first, closing the outline. This relies on
        // lx and ly listing the corners in order around the box.
        for (int i = 0; i < 4; ++i) Line(px[i], py[i], px[(i + 1) % 4], py[(i + 1) % 4], c);
    }
    void Circle(float cx, float cy, float r, uint32_t c) {
        // The circle is drawn as 64 chords. The end of each chord is computed by the same formula
        // as the start of the next, so the outline closes.
        for (int i = 0; i < 64; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / 64.0f, b = 6.2831853f * static_cast<float>(i + 1) / 64.0f;
            Line(cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b), cy + r * std::sin(b), c);
        }
    }
    bool Write(const std::string& path, std::string* error) const {
        return plat::WritePng(path, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), pixels_.data(),
                              false, error);
    }

private:
    // World corner shown at the bottom left, and the number of pixels per world unit.
    float x0_, y0_, scale_ = 1.0f;
    int width_ = 1, height_ = 1;
    // Row by row from the top, width_ pixels to a row, each packed as 0xAARRGGBB.
    std::vector<uint32_t> pixels_;
};

// The node's box in world space, seen from above.
void NodeRect(const CObj* n, float r[4]) {
    // Only the translation of the world matrix is added to the node's own bounds. The result is
    // ordered min x, min y, max x, max y, which WritePicture depends on when it takes opposite
    // corners.
    const Vector4& t = n->m_world.TranslationRow();
    r[0] = t.x + n->m_bbox.min.x;
    r[1] = t.y + n->m_bbox.min.y;
    r[2] = t.x + n->m_bbox.max.x;
    r[3] = t.y + n->m_bbox.max.y;
}

void PrintScene(GameMain& gm) {
    const MapScene* s = gm.mapScene;
    // Without a main model nothing else is printed, not even the sun and the lights, although
    // those come from gm and not from the scene.
    if (!s || !s->mainModel) {
        std::printf("scene: none\n");
        return;
    }
    std::printf("scene: %s (second %s), %d model(s), at (%.2f, %.2f, %.2f)\n", s->sceneName.c_str(),
                s->secondName.empty() ? "-" : s->secondName.c_str(), s->modelCount, s->position.x, s->position.y,
                s->position.z);
    std::printf("categories:");
    // The counts and the name patterns share the category as their index, so both arrays must keep
    // the same order.
    for (int c = 0; c < kMapCategoryCount; ++c)
        std::printf(" %s=%d", kMapCategoryPattern[c], s->counts[c]);
    std::printf("\n");
    std::printf("extent: (%.1f, %.1f) .. (%.1f, %.1f), explored field %d x %d at (%d, %d), height %d..%d\n",
                s->extent[0], s->extent[1], s->extent[2], s->extent[3], s->exploredField[0], s->exploredField[1],
                s->exploredField[2], s->exploredField[3], s->viewHeightLow, s->viewHeightHigh);
    std::printf("sun: direction (%.3f, %.3f, %.3f), colour (%.2f, %.2f, %.2f)\n", gm.sunDirection.x,
                gm.sunDirection.y, gm.sunDirection.z, gm.sceneLightColor.x, gm.sceneLightColor.y,
                gm.sceneLightColor.z);
    int lights = 0;
    // The light table can have unused slots between used ones, so the whole capacity is walked.
    // The number printed is the slot, not a running count, and may skip values.
    for (int i = 0; i < TimeLightTable::kCapacity; ++i)
        if (gm.timeLights.InUse(i)) {
            const TimeLight& l = gm.timeLights.lights[i];
            std::printf("light %d: %s at (%.2f, %.2f, %.2f) colour (%.2f, %.2f, %.2f)\n", i, l.name, l.position.x,
                        l.position.y, l.position.z, l.color.x, l.color.y, l.color.z);
            ++lights;
        }
    std::printf("lights: %d\n", lights);
    std::printf("fog: colour (%.2f, %.2f, %.2f) range %.1f..%.1f, fog set %d\n", s->fogColour[0], s->fogColour[1],
                s->fogColour[2], s->fogNear, s->fogFar, s->fogSet);
    std::printf("node sets: %d\n", s->nodeSet.count);
}

void PrintObjects() {
    const int n = ArrangePool::Count();
    std::printf("placed objects: %d\n", n);
    for (int i = 0; i < n; ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        // An empty slot is passed over but still counted in the heading, so fewer rows than the
        // stated number can follow.
        if (!o) continue;
        const Vector4 p = *o->GetPos();
        // In these formats the first number pads the column and the second caps the read at 32
        // characters, so a name that fills 32 bytes without a terminator is not read past its end.
        std::printf("  %3d %-16.32s %-16.32s kind 0x%05x at (%.2f, %.2f, %.2f)\n", i, o->placeName, o->name,
                    static_cast<unsigned>(o->kind), p.x, p.y, p.z);
    }
}

void PrintEmitters(const EnvSEManager& env) {
    int n = 0;
    // Kind 0 marks a slot without an emitter. The used ones have to be counted on the way, which
    // is why the total comes after the rows here and not before them.
    for (const EnvSEEmitter& e : env.emitters)
        if (e.kind != 0) {
            std::printf("  emitter: se %d kind %d key %d volume %d range %.1f at (%.2f, %.2f, %.2f) box %d\n", e.seId,
                        e.kind, e.key, e.volume, e.range, e.position[0], e.position[1], e.position[2], e.box);
            ++n;
        }
    std::printf("emitters: %d\n", n);
}

void PrintTables(GameMain& gm) {
    std::printf("entry areas: %d\n", gm.entBase.Count());
    for (int i = 0; i < gm.entBase.Count(); ++i) {
        const EntRecord* e = gm.entBase.GetEntry(i);
        std::printf("  %2d %-32.32s %s at (%.2f, %.2f, %.2f) half %.2f x %.2f height %.2f angle %.3f -> %.16s #%d\n", i,
                    e->name, e->active ? "on " : "off", e->pos[0], e->pos[1], e->pos[2], e->halfX, e->halfY,
                    e->height, e->angle, e->destMap, e->destIndex);
    }
    std::printf("event boxes: %d\n", gm.evBox.Count());
    for (int i = 0; i < gm.evBox.Count(); ++i) {
        const EvBoxRecord* b = gm.evBox.GetBox(i);
        // For a cylinder size1 holds the square of the radius, so its root is printed: 6.25 shows
        // as 2.50. For a box the sizes are printed as stored, and WritePicture uses them as
        // half-sizes.
        std::printf("  %2d %-24.32s %-24.32s kind %d %s %s at (%.2f, %.2f, %.2f) size %.2f %.2f height %.2f\n", i,
                    b->name, b->name2, b->kind, b->enabled ? "on " : "off", b->shape == 1 ? "cylinder" : "box",
                    b->pos[0], b->pos[1], b->pos[2], b->shape == 1 ? std::sqrt(b->size1) : b->size1, b->size2,
                    b->height);
    }
}

// Works in two passes over the same nodes, areas and boxes: the first finds the rectangle that
// holds them, the second draws into a Picture of that size. Anything added to the second pass
// belongs in the first too, or it may be cut off at the edge.
bool WritePicture(GameMain& gm, const std::string& path) {
    // The bounds start inside out, so the first point given to grow sets both ends.
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    auto grow = [&](float x, float y) {
        lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y);
        hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
    };
    const MapScene* s = gm.mapScene;
    // Both passes take the categories from kCatCL to the end, so the order of the category
    // constants decides which nodes are drawn.
    if (s)
        for (int c = kCatCL; c < kMapCategoryCount; ++c)
            for (int i = 0; i < s->counts[c]; ++i) {
                float r[4];
                NodeRect(s->lists[c][i], r);
                // Two opposite corners are enough, as the rectangle lies along the axes.
                grow(r[0], r[1]), grow(r[2], r[3]);
            }
    for (int i = 0; i < gm.entBase.Count(); ++i) {
        const EntRecord* e = gm.entBase.GetEntry(i);
        // Half the diagonal reaches every corner whatever the angle, so the rotation need not be
        // worked out: half-sizes 3 and 4 give 5 in each direction.
        const float m = std::hypot(e->halfX, e->halfY);
        grow(e->pos[0] - m, e->pos[1] - m), grow(e->pos[0] + m, e->pos[1] + m);
    }
    for (int i = 0; i < gm.evBox.Count(); ++i) {
        const EvBoxRecord* b = gm.evBox.GetBox(i);
        // A negative squared radius is raised to 0 first, since its root would be NaN and spoil
        // the picture's bounds.
        const float m = b->shape == 1 ? std::sqrt(std::max(b->size1, 0.0f)) : std::hypot(b->size1, b->size2);
        grow(b->pos[0] - m, b->pos[1] - m), grow(b->pos[0] + m, b->pos[1] + m);
    }
    // The bounds are still inside out when nothing was found, and a square of 20 units around the
    // origin stands in for them.
    if (lo[0] > hi[0]) lo[0] = lo[1] = -10.0f, hi[0] = hi[1] = 10.0f;
    // The margin is a twentieth of the longer side plus one unit: an extent of 200 gets 11 units
    // on each side.
    const float pad = 0.05f * std::max(hi[0] - lo[0], hi[1] - lo[1]) + 1.0f;
    Picture pic(lo[0] - pad, lo[1] - pad, hi[0] + pad, hi[1] + pad);
    if (s)
        for (int c = kCatCL; c < kMapCategoryCount; ++c) {
            // Blue for kCatWL, orange for kCatCE and grey for the other categories drawn.
            const uint32_t colour = c == kCatWL ? 0xFF3060FFu : c == kCatCE ? 0xFFFF6040u : 0xFF909090u;
            for (int i = 0; i < s->counts[c]; ++i) {
                float r[4];
                NodeRect(s->lists[c][i], r);
                pic.Box(0.5f * (r[0] + r[2]), 0.5f * (r[1] + r[3]), 0.5f * (r[2] - r[0]), 0.5f * (r[3] - r[1]), 0.0f,
                        colour);
            }
        }
    // Areas are drawn after the nodes and event boxes after the areas, so where outlines cross the
    // later one covers the earlier.
    for (int i = 0; i < gm.entBase.Count(); ++i) {
        const EntRecord* e = gm.entBase.GetEntry(i);
        pic.Box(e->pos[0], e->pos[1], e->halfX, e->halfY, e->angle, 0xFF40FF40u);
    }
    for (int i = 0; i < gm.evBox.Count(); ++i) {
        const EvBoxRecord* b = gm.evBox.GetBox(i);
        if (b->shape == 1)
            pic.Circle(b->pos[0], b->pos[1], std::sqrt(std::max(b->size1, 0.0f)), 0xFFFFE040u);
        else
            pic.Box(b->pos[0], b->pos[1], b->size1, b->size2, b->angle, 0xFFFFE040u);
    }
    std::string error;
    if (!pic.Write(path, &error)) {
        std::fprintf(stderr, "mapinfo: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("picture: %s\n", path.c_str());
    return true;
}

// Accepts a decimal number only if the text has nothing after it and the value lies in lo..hi,
// both included. A number too big for long is clamped by strtol and then fails the range check. On
// failure *out keeps its value.
bool ParseInt(const char* text, long lo, long hi, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// Returns 0 on success, 2 for bad arguments, and 1 when the folder, the field, the map or the
// picture fails.
int main(int argc, char** argv) {
    std::string data, map, png;
    int entry = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--png" && i + 1 < argc) {
            // An option given last without its value does not match its branch and ends up in the
            // final else as a bad argument.
            png = argv[++i];
        } else if (a == "--entry" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 1000000, &entry)) {
                BadArgument("mapinfo", a + " " + argv[i]);
                Usage(stderr);
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && data.empty()) {
            // The first plain word is the data folder and the second the map. A third matches
            // neither branch and is refused.
            data = a;
        } else if (!a.empty() && a[0] != '-' && map.empty()) {
            map = a;
        } else {
            BadArgument("mapinfo", a);
            Usage(stderr);
            return 2;
        }
    }
    // The map name becomes both a folder and a file name below, so separators and the dot names
    // are refused to keep the path inside "map/".
    if (data.empty() || map.empty() || map.find_first_of("/\\") != std::string::npos || map == "." || map == "..") {
        Usage(stderr);
        return 2;
    }
    if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "mapinfo: no data folder %s\n", data.c_str());
        return 1;
    }
    while (data.size() > 1 && data.back() == '/') data.pop_back();

    Atode atode;
    CGame* game = fixtures::StartHeadlessGame(data, atode);

    int rc = 0;
    GameMain* gm = CreateGameMain(*game, 0, 0);
    if (!gm) {
        std::fprintf(stderr, "mapinfo: the field could not be made\n");
        rc = 1;
    } else {
        EnvSEManager emitters;
        // Attached before ChangeMap so that the loader has somewhere to put the sound emitters,
        // which PrintEmitters then reads.
        gm->argLoader.envSe = &emitters;
        // The name is used twice: "m01" gives "map/m01/m01.arg".
        const std::string relative = "map/" + map + "/" + map + ".arg";
        char path[600];
        const char* rooted = Game().MakeRootPath(relative.c_str(), path, sizeof path);
        gm->entryNumber = entry;
        // The entry number has to be set before this call. If no rooted path could be made, the
        // relative one is passed instead.
        gm->ChangeMap(rooted ? rooted : relative.c_str(), 0);
        std::printf("map: %s (%s)\n", gm->mapChange.mapPath, gm->argLoader.IsLoaded() ? "loaded" : "not loaded");
        std::printf("modules: .3se %s, .4sp %s; map script %d\n", gm->mapChange.seModule ? "mounted" : "none",
                    gm->mapChange.spModule ? "mounted" : "none", gm->mapChange.mapScript);
        PrintScene(*gm);
        PrintObjects();
        PrintEmitters(emitters);
        PrintTables(*gm);
        if (!png.empty() && !WritePicture(*gm, png)) rc = 1;
        // A map that did not load is still reported in full above and only turns the exit code
        // into 1.
        if (!gm->argLoader.IsLoaded()) rc = 1;
        // The emitters live on this block's stack, so the loader must let go of them before the
        // block ends.
        gm->argLoader.envSe = nullptr;
        DestroyGameMain(*game);
    }
    game->Release();
    // The global pointers to the game and to atode are cleared before the objects behind them go
    // away.
    SetCurrentGame(nullptr);
    CalcAtode(0, 1);
    SetGlobalAtode(nullptr);
    atode.Release();
    delete game;
    return rc;
}
