// Placed characters as the touch panel sees them: a few characters made
// through the arrange pool on a made-up box model stand on a ground grid;
// the field camera looks at them and each character's touch region (the
// screen rectangle of its eight bounding corners, at least 40 units wide and
// high) is drawn over the view on the 480 x 272 panel. Writes a PNG.
//   actorview [--out FILE] [--yaw RADIANS] [--pitch RADIANS] [--distance UNITS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/png_writer.h"

#include "toolargs.h"

namespace {

// Runs the touch-region code on three hand-made characters and draws its results over the boxes
// they came from. main sets up pools, field and touch input, aims the camera, then gives each
// character its world matrix and corners before asking for its region. ToPanel projects the grid
// and box edges; the regions are read back from TouchInput by id and drawn unprojected. All
// drawing goes into one Canvas, where later pixels cover earlier ones.
constexpr int kWidth = 480, kHeight = 272;

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: actorview [--out FILE] [--yaw RADIANS] [--pitch RADIANS] [--distance UNITS]\n"
                 "  Draws a few placed characters on a ground grid as the field camera sees\n"
                 "  them, with their touch regions on the 480 x 272 panel, into FILE\n"
                 "  (default actorview.png).\n");
}

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>(kWidth * kHeight, 0xFF202830u);

    // Clips each pixel, so callers may draw off the panel; without the x test, x = 480 would land
    // on the next row.
    void Plot(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) px[static_cast<size_t>(y * kWidth + x)] = c;
    }
    void Line(float x0, float y0, float x1, float y1, uint32_t c) {
        // One step more than the longer side keeps samples under a unit apart, so the line has no
        // gaps, and stops a single point from dividing by zero. From (0, 0) to (10, 4) it takes 11
        // steps; i = 1 gives (0.91, 0.36), pixel (1, 0).
        const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        // The limit is 4 * 752 = 3008 steps. A longer line is dropped whole, even if part of it
        // crosses the panel, which bounds the loop.
        if (steps > 4 * (kWidth + kHeight)) return;  // far off the panel
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            Plot(static_cast<int>(std::lround(x0 + (x1 - x0) * t)), static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
        }
    }
    void Rect(float x0, float y0, float x1, float y1, uint32_t c) {
        Line(x0, y0, x1, y0, c), Line(x1, y0, x1, y1, c), Line(x1, y1, x0, y1, c), Line(x0, y1, x0, y0, c);
    }
};

// A world point on the panel; false when it lies behind the eye.
bool ToPanel(GameCamera& cam, const Vector4& p, float& sx, float& sy) {
    Matrix4 vp;
    MatrixMultiply(vp, cam.view, cam.proj);
    Vector4 c;
    TransformCoord(c, p, vp);
    // Tested before the divide, so points barely in front of the eye are refused too. sx and sy
    // are then left unset; check the result before reading them.
    if (c.w < 0.1f) return false;
    // Maps -1..1 to the panel, with y turned over: 0.5 on both axes becomes x = 360 and y = 68.
    sx = (c.x / c.w * 0.5f + 0.5f) * kWidth;
    sy = (0.5f - c.y / c.w * 0.5f) * kHeight;
    return true;
}

// Segments are not cut at the eye: if either end fails ToPanel, the whole line is left out.
void WorldLine(Canvas& canvas, GameCamera& cam, const Vector4& a, const Vector4& b, uint32_t colour) {
    float x0, y0, x1, y1;
    if (ToPanel(cam, a, x0, y0) && ToPanel(cam, b, x1, y1)) canvas.Line(x0, y0, x1, y1, colour);
}

// The eight corners of the model's box in the character's world.
void BoxCorners(const CCharMgr& c, const CObj& box, Vector4 out[8]) {
    // Bit 0 of i picks the x side, bit 1 y and bit 2 z; a set bit means the maximum. Corner 5 is
    // max x, min y, max z. kEdges in main relies on this numbering.
    for (int i = 0; i < 8; ++i) {
        const Vector4 local(i & 1 ? box.m_bbox.max.x : box.m_bbox.min.x, i & 2 ? box.m_bbox.max.y : box.m_bbox.min.y,
                            i & 4 ? box.m_bbox.max.z : box.m_bbox.min.z);
        TransformCoord(out[i], local, c.worldMatrix);
        out[i].w = 0.0f;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "actorview.png";
    float yaw = 0.35f, pitch = GameCamera::kBaseElevation, distance = 14.0f;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        char* end = nullptr;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && hasValue) {
            out = argv[++i];
        } else if ((a == "--yaw" || a == "--pitch" || a == "--distance") && hasValue) {
            const float v = std::strtof(argv[++i], &end);
            // Trailing text, as in 3x, leaves end short of the terminator; isfinite refuses the
            // nan and inf that strtof accepts.
            if (!end || *end || !std::isfinite(v)) {
                Usage(stderr);
                return 2;
            }
            (a == "--yaw" ? yaw : a == "--pitch" ? pitch : distance) = v;
        } else {
            BadArgument("actorview", a);
            Usage(stderr);
            return 2;
        }
    }
    if (distance <= 0.5f) {
        Usage(stderr);
        return 2;
    }

    if (CoreSystemInit() != 1 && !CoreIsSetUp()) {
        std::fprintf(stderr, "actorview: no core heap\n");
        return 1;
    }
    InitGamePools();
    GameMain field;
    SetCurrentGameMain(&field);
    TouchInput touch;
    SetArrangeTouch(&touch);
    GameCamera& cam = *field.camera;
    cam.viewTarget = Vector4(0.0f, 0.0f, 1.0f);
    cam.MoveTo(0, distance, yaw, pitch, 0.8f, 0, nullptr, nullptr);
    cam.Rebuild();

    // Three characters of different sizes on the made-up model: a root with
    // a bounds node that holds the box.
    struct Placed {
        float x, y, facing, scale;
        uint32_t colour;
    } const placed[] = {
        {-3.0f, 0.5f, 0.4f, 1.0f, 0xFFFF8040u}, {0.5f, -1.0f, -0.8f, 1.6f, 0xFF40C0FFu}, {3.5f, 2.5f, 1.2f, 0.6f, 0xFF80FF60u},
    };
    std::vector<CCharMgr*> chars;
    int id = 1;
    for (const Placed& p : placed) {
        auto* c = new CCharMgr;
        // Stopping rather than skipping keeps chars[i] in step with placed[i], whose colour is
        // looked up by the same index.
        if (!c) break;
        c->kind = 4;
        c->arrangeId = id++;
        touch.AddRegion(c->arrangeId + CArrangeBase::kTouchRegionBase);
        c->modelRoot = NewObj("body");
        CObj* bounds = c->modelRoot->AddChild("bounds", -1);
        // The box starts at z = 0, so scaling leaves its foot on the ground: at scale 1.6 the top
        // rises from 1.8 to 2.88.
        bounds->m_bbox.min = Vector4(-0.5f, -0.4f, 0.0f);
        bounds->m_bbox.max = Vector4(0.5f, 0.4f, 1.8f);
        c->boundsNode = bounds;
        c->scaleXY = c->scaleZ = p.scale;
        Matrix4 s, r, t;
        MatrixScaling(s, p.scale, p.scale, p.scale);
        MatrixRotationZ(r, p.facing);
        MatrixTranslation(t, p.x, p.y, 0.0f);
        // Scale, turn, then move: turning after the move would swing the character round the
        // world's origin.
        MatrixMultiply(c->worldMatrix, s, r);
        MatrixMultiply(c->worldMatrix, c->worldMatrix, t);
        // The pre-calculation's corners: the bounds box in world space.
        BoxCorners(*c, *bounds, c->touchPoints);
        c->UpdateTouchRegion();
        chars.push_back(c);
    }

    Canvas canvas;
    for (int k = -8; k <= 8; ++k) {
        const float f = static_cast<float>(k);
        const uint32_t grid = k == 0 ? 0xFF708090u : 0xFF3C4A56u;
        WorldLine(canvas, cam, Vector4(f, -8, 0), Vector4(f, 8, 0), grid);
        WorldLine(canvas, cam, Vector4(-8, f, 0), Vector4(8, f, 0), grid);
    }
    // The two corners of a pair differ in one bit: the first four edges run along x, the next four
    // along y, the last four along z.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (size_t i = 0; i < chars.size(); ++i)
        for (const auto& e : kEdges)
            WorldLine(canvas, cam, chars[i]->touchPoints[e[0]], chars[i]->touchPoints[e[1]], placed[i].colour);
    // A second pass, so the white rectangles lie over the edges of all characters.
    for (size_t i = 0; i < chars.size(); ++i) {
        const TouchRegion* r = touch.FindRegion(chars[i]->arrangeId + CArrangeBase::kTouchRegionBase);
        if (!r) continue;
        std::printf("character %d: region %d %s (%.1f, %.1f) - (%.1f, %.1f)\n", chars[i]->arrangeId, r->id,
                    r->active ? "on" : "off", r->geometry[0], r->geometry[1], r->geometry[2], r->geometry[3]);
        if (r->active) canvas.Rect(r->geometry[0], r->geometry[1], r->geometry[2], r->geometry[3], 0xFFFFFFFFu);
    }

    std::string error;
    const bool ok = plat::WritePng(out, kWidth, kHeight, canvas.px.data(), false, &error);
    if (!ok) std::fprintf(stderr, "actorview: cannot write %s: %s\n", out.c_str(), error.c_str());
    else std::printf("wrote %s\n", out.c_str());

    // The characters go first, while the touch input and field are still installed; the pools are
    // released only after both are unhooked.
    DeleteAllArranges();
    SetArrangeTouch(nullptr);
    SetCurrentGameMain(nullptr);
    ReleaseGamePools();
    touch.RemoveAllRegions();
    return ok ? 0 : 1;
}
