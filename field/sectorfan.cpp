#include "field/sectorfan.h"

#include <cmath>
#include <utility>

#include "core/mathlib.h"

namespace {

constexpr float kRayLength = 200.0f;
constexpr float kPiSectorfan = 3.14159265f;

struct Rect {
    float left, top, right, bottom;  // relative to the centre
};

// The first side in the order bottom, top, left, right that the ray from the
// centre to (dx, dy) crosses: its point and side number (bottom 0, right 1,
// top 2, left 3), or -1.
int HitSide(const Rect& r, float dx, float dy, float& x, float& y) {
    const float lo = std::fmin(r.left, r.right), hi = std::fmax(r.left, r.right);
    const float top = std::fmin(r.top, r.bottom), bot = std::fmax(r.top, r.bottom);
    struct Side {
        int number;
        bool horizontal;
        float at;
    };
    const Side sides[4] = {{0, true, r.bottom}, {2, true, r.top}, {3, false, r.left}, {1, false, r.right}};
    for (const Side& s : sides) {
        const float d = s.horizontal ? dy : dx;
        if (d == 0.0f) continue;
        const float t = s.at / d;
        if (t < 0.0f || t > 1.0f) continue;
        const float ox = s.horizontal ? dx * t : s.at, oy = s.horizontal ? s.at : dy * t;
        if (s.horizontal ? (ox < lo || ox > hi) : (oy < top || oy > bot)) continue;
        x = ox, y = oy;
        return s.number;
    }
    return -1;
}

}  // namespace

int BuildSectorFan(const SectorFanRequest& q) {
    if (!q.vertices) return 0;
    const float cx = q.centreX, cy = q.centreY;
    Rect r{q.left - cx, q.top - cy, q.right - cx, q.bottom - cy};
    float leftU = q.leftU, rightU = q.rightU;
    float dir = -1.0f;
    if (q.direction >= 0.0f) {
        dir = 1.0f;
        std::swap(r.left, r.right);
        std::swap(leftU, rightU);
    }
    Vector4 a(0.0f, kRayLength, 0.0f, 0.0f), b(0.0f, kRayLength, 0.0f, 0.0f);
    a.RotateZ(dir * q.startAngle);
    b.RotateZ(dir * q.endAngle);
    float sx, sy, ex, ey;
    const int s = HitSide(r, a.x, a.y, sx, sy);
    int e = HitSide(r, b.x, b.y, ex, ey);
    if (s < 0 || e < 0) return 0;
    // Both ends on one side: the end lies behind the start when the span
    // is negative, or when it is half a turn or more (a side seen from a
    // centre inside spans less than that), so the fan goes all the way round.
    const float span = q.endAngle - q.startAngle;
    if (e < s || (e == s && (span < 0.0f || span >= kPiSectorfan))) e += 4;

    const float spanX = r.right - r.left, spanY = r.bottom - r.top;
    int n = 0;
    auto put = [&](float x, float y) {
        TexVertex2D& v = q.vertices[n++];
        v = {};
        v.x = cx + x;
        v.y = cy + y;
        v.u = spanX != 0.0f ? leftU + (x - r.left) / spanX * (rightU - leftU) : leftU;
        v.v = spanY != 0.0f ? q.topV + (y - r.top) / spanY * (q.bottomV - q.topV) : q.topV;
        v.r = q.red, v.g = q.green, v.b = q.blue, v.a = q.alpha;
    };
    put(0.0f, 0.0f);
    put(sx, sy);
    const float corners[4][2] = {{r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}};
    auto near = [](float x, float y, float px, float py) {
        return std::fabs(x - px) < 1.0f && std::fabs(y - py) < 1.0f;
    };
    for (int i = s; i < e; ++i) {
        const float* c = corners[i & 3];
        if (near(c[0], c[1], sx, sy) || near(c[0], c[1], ex, ey)) continue;
        put(c[0], c[1]);
    }
    put(ex, ey);
    return n;
}
