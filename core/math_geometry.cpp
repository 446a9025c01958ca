/*
 * Answers collision questions about points, planes, triangles, segments, spheres and cones with
 * plain float arithmetic, keeping no state between calls. Private helpers do the shared algebra:
 * one barycentric test serves the 2D and 3D triangle checks, one plane crossing serves lines and
 * segments, and one line crossing serves both 2D intersection calls. SegmentsCross is a filter
 * over IntersectSegments3D. Functions that find a point write it through a reference and report
 * success in the return value, so the result has to be checked before the point is used.
 */
#include "core/math_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/math_util.h"

namespace {

// Plain differences and sums: the collision tests raise no alerts.
inline Vector4 Diff(const Vector4& a, const Vector4& b) { return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Vector4 AddScaled(const Vector4& a, const Vector4& d, float t) {
    return Vector4(a.x + d.x * t, a.y + d.y * t, a.z + d.z * t, a.w + d.w * t);
}
inline Vector4 Cross(const Vector4& a, const Vector4& b) {
    Vector4 r;
    return Cross3(r, a, b);
}
inline float PlaneDot(const Plane& pl, const Vector4& p) { return pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d; }
inline float NormalSq(const Plane& pl) { return pl.a * pl.a + pl.b * pl.b + pl.c * pl.c; }
// Both ends count. A NaN fails the comparisons and so reads as outside.
inline bool InUnit(float t) { return t >= 0.0f && t <= 1.0f; }

}  // namespace

bool Vector4::InBox(const BoundingBox& box) const { return InBoxMargin(box, 0.0f); }

bool Vector4::InBoxMargin(const BoundingBox& box, float m) const {
    // The faces count as inside, and m moves each face outwards: a side from 0 to 10 with m = 1
    // accepts -1 to 11. A negative m shrinks the box.
    return box.min.x - m <= x && x <= box.max.x + m && box.min.y - m <= y && y <= box.max.y + m &&
           box.min.z - m <= z && z <= box.max.z + m;
}

bool Vector4::InBox2(const BoundingBox& box) const { return InBox2Margin(box, 0.0f); }

bool Vector4::InBox2Margin(const BoundingBox& box, float m) const {
    return box.min.x - m <= x && x <= box.max.x + m && box.min.y - m <= y && y <= box.max.y + m;
}

namespace {

// Barycentric test without division; dims 3 or 2 (x, y only).
bool BarycentricInside(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c, int dims) {
    // The weights u (of b) and v (of c) stay multiplied by the determinant d00 * d11 - d01 * d01,
    // so the sum is compared with that determinant instead of 1. With a = (0, 0), b = (4, 0), c =
    // (0, 4) and p = (1, 1), u and v are both 64 and the determinant is 256: 128 - 256 is below
    // the limit, so p is inside.
    Vector4 e0 = Diff(c, a), e1 = Diff(b, a), e2 = Diff(p, a);
    if (dims == 2) e0.z = e1.z = e2.z = 0.0f;
    float d00 = Dot3(e0, e0), d11 = Dot3(e1, e1), d01 = Dot3(e1, e0), d20 = Dot3(e2, e0), d21 = Dot3(e2, e1);
    float u = d00 * d21 - d01 * d20;
    if (u < -0.001f) return false;
    float v = d20 * d11 - d21 * d01;
    if (v < -0.001f) return false;
    // The 0.001 slack is in the same multiplied units, so relative to the triangle it shrinks as
    // the triangle grows.
    return u + v - (d00 * d11 - d01 * d01) <= 0.001f;
}

}  // namespace

bool Vector4::InTriangle(const Vector4& a, const Vector4& b, const Vector4& c) const {
    // The part of the point's offset at right angles to the triangle drops out of the dot
    // products, so a point hovering over the triangle passes too. Nearness to the plane needs its
    // own check.
    return BarycentricInside(*this, a, b, c, 3);
}

bool InTriangle2(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c) {
    return BarycentricInside(p, a, b, c, 2);
}

Plane& PlaneFromPoints(Plane& out, const Vector4& a, const Vector4& b, const Vector4& c) {
    // The normal keeps the length of the cross product, which is why the distance functions divide
    // by it. It points the opposite way to the one PointAbovePlane builds from the same three
    // points.
    Vector4 n = Cross(Diff(a, b), Diff(c, b));
    out = Plane(n.x, n.y, n.z, -Dot3(n, b));
    return out;
}

Vector4& TriangleNormal(Vector4& out, const Vector4& a, const Vector4& b, const Vector4& c) {
    return Cross3(out, Diff(a, b), Diff(c, b));
}

Vector4& TriangleNormalUnit(Vector4& out, const Vector4& a, const Vector4& b, const Vector4& c) {
    Vector4 n = Cross(Diff(a, b), Diff(c, b));
    return Normalize3Copy(out, n);
}

float PlaneDistance(const Plane& plane, const Vector4& p) {
    float nn = NormalSq(plane);
    // Test for this marker before comparing with a radius: being negative, it would pass as a very
    // small distance.
    if (nn == 0.0f) return kNoPlaneDistance;
    return std::fabs(PlaneDot(plane, p)) / std::sqrt(nn);
}

float PlaneSignedDistance(const Plane& plane, const Vector4& p) {
    float nn = NormalSq(plane);
    if (nn == 0.0f) return kNoPlaneDistance;
    return PlaneDot(plane, p) / std::sqrt(nn);
}

float PlaneDistanceSq(const Plane& plane, const Vector4& p) {
    float nn = NormalSq(plane);
    if (nn == 0.0f) return kNoPlaneDistance;
    // Squaring first avoids the square root. For the plane 2x - 4 = 0 and x = 5, s is 6 and nn is
    // 4, giving 9, the square of the true distance 3.
    float s = PlaneDot(plane, p);
    return s * s / nn;
}

namespace {

// Solves plane(point + dir * t) = 0 for t. With the plane y = 0, a start at y = 3 and a y delta of
// -4, e is -4 and t is 0.75. out is written only after the tests have passed, and its w is never
// set.
int IntersectPlane(const Plane& plane, Vector4& out, const Vector4& point, const Vector4& dir, bool segment) {
    float e = plane.a * dir.x + plane.b * dir.y + plane.c * dir.z;
    if (e == 0.0f) return 0;
    float t = -PlaneDot(plane, point) / e;
    // dir is the whole segment here, not a unit direction, so 0 and 1 are its two ends and both
    // count as hits.
    if (segment && (t < 0.0f || t > 1.0f)) return 0;
    out.x = point.x + dir.x * t;
    out.y = point.y + dir.y * t;
    out.z = point.z + dir.z * t;
    return 1;
}

}  // namespace

int PlaneIntersectLine(const Plane& plane, Vector4& out, const Vector4& point, const Vector4& dir) {
    return IntersectPlane(plane, out, point, dir, false);
}

int PlaneIntersectSegment(const Plane& plane, Vector4& out, const Vector4& start, const Vector4& delta) {
    return IntersectPlane(plane, out, start, delta, true);
}

bool PointInTriangle2D(float ax, float ay, float bx, float by, float cx, float cy, float px, float py) {
    // The three cross products walk the edges a-c, c-b and b-a. Equal signs mean the point is on
    // the same side of all of them; accepting both signs makes the winding irrelevant, and a zero
    // puts the point on an edge line.
    float c0 = (cx - ax) * (py - ay) - (cy - ay) * (px - ax);
    float c1 = (bx - cx) * (py - cy) - (by - cy) * (px - cx);
    float c2 = (ax - bx) * (py - by) - (ay - by) * (px - bx);
    return (c0 <= 0.0f && c1 <= 0.0f && c2 <= 0.0f) || (c0 >= 0.0f && c1 >= 0.0f && c2 >= 0.0f);
}

bool PointInQuad2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float px,
                   float py) {
    // The quad is cut along the diagonal a-c, so the corners must follow the outline in order and
    // that diagonal must lie inside the shape.
    return PointInTriangle2D(ax, ay, bx, by, cx, cy, px, py) || PointInTriangle2D(ax, ay, cx, cy, dx, dy, px, py);
}

float HeightOnPlane(const float* p0, const float* p1, const float* p2, float x, float /*ignored*/, float z) {
    Vector4 a(p0[0], p0[1], p0[2]), b(p1[0], p1[1], p1[2]), c(p2[0], p2[1], p2[2]);
    Vector4 n = Cross(Diff(b, a), Diff(c, b));
    // Solves n . (x, y, z) = n . a for y, so the direction of n cancels out. The points must not
    // span a vertical plane: n.y would be 0 and there is no single height. For (0,0,0), (1,1,0),
    // (0,0,1) and x = 0.5 the result is 0.5.
    return (Dot3(n, a) - n.x * x - n.z * z) / n.y;
}

bool PointAbovePlane(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& p) {
    // Which side counts as above depends on the order of a, b and c; swapping two of them flips
    // it. A point on the plane counts as above.
    return Dot3(Diff(p, a), Cross(Diff(b, a), Diff(c, b))) >= 0.0f;
}

bool SegmentStraddlesTrianglePlane(const Vector4 segment[2], const Vector4 triangle[3]) {
    Vector4 n = Cross(Diff(triangle[1], triangle[0]), Diff(triangle[2], triangle[0]));
    n.Normalize3();
    float g = -Dot3(n, triangle[0]);
    float d0 = Dot3(n, segment[0]) + g;
    float d1 = Dot3(n, segment[1]) + g;
    // Only the triangle's plane is tested, not its outline. An end lying exactly on the plane
    // counts as straddling, because neither strict comparison holds for both ends.
    return !((d0 > 0.0f && d1 > 0.0f) || (d0 < 0.0f && d1 < 0.0f));
}

namespace {

// Steps 1-3 of the 2D crossing: the crossing point of the two lines.
bool LineCrossing(float& x, float& y, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    float dx1 = x1 - x0, dy1 = y1 - y0, dx2 = x3 - x2, dy2 = y3 - y2;
    // den is the cross product of the two directions and is 0 for parallel lines. For (0,1)-(4,1)
    // and (2,0)-(2,4), den is 16, c1 is 4 and c2 is -8, which gives x = 32 / 16 = 2 and y = 16 /
    // 16 = 1.
    float den = dx1 * dy2 - dx2 * dy1;
    if (den == 0.0f) return false;
    float c1 = y0 * dx1 - x0 * dy1;
    float c2 = y2 * dx2 - x2 * dy2;
    x = (dx2 * c1 - dx1 * c2) / den;
    y = (dy2 * c1 - dy1 * c2) / den;
    return true;
}

// Parameter of (x, y) along the segment from (sx, sy) by (dx, dy), checked in
// ten-thousandths as an unsigned count (so -0.0001 < t < 1.0001 passes).
bool OnSegment(float x, float y, float sx, float sy, float dx, float dy) {
    float len = std::sqrt(dx * dx + dy * dy);
    // Refuses segments too short to divide by their squared length.
    if (len < 0.001f) return false;
    float t = ((x - sx) * dx + (y - sy) * dy) / (len * len);
    // One unsigned comparison covers both ends: t = -0.5 gives -5000, which wraps to 4294962296
    // and fails.
    uint32_t steps = static_cast<uint32_t>(mathdetail::TruncToInt(t * 10000.0f));
    return steps <= 10000u;
}

}  // namespace

int IntersectSegments2D(float& outX, float& outY, float x0, float y0, float x1, float y1, float x2, float y2,
                        float x3, float y3) {
    float x, y;
    if (LineCrossing(x, y, x0, y0, x1, y1, x2, y2, x3, y3) && OnSegment(x, y, x0, y0, x1 - x0, y1 - y0) &&
        OnSegment(x, y, x2, y2, x3 - x2, y3 - y2)) {
        outX = x;
        outY = y;
        return 1;
    }
    // (0, 0) can also be a real crossing, so only the return value tells a miss from a hit.
    // Parallel segments end here even when they overlap.
    outX = outY = 0.0f;
    return 0;
}

int IntersectLines2D(float& outX, float& outY, float x0, float y0, float x1, float y1, float x2, float y2,
                     float x3, float y3) {
    float x, y;
    if (LineCrossing(x, y, x0, y0, x1, y1, x2, y2, x3, y3)) {
        outX = x;
        outY = y;
        return 1;
    }
    outX = outY = 0.0f;
    return 0;
}

namespace {

// True when (ax, ay) and (bx, by) lie strictly on the same side of the line
// through (x0, y0) and (x1, y1).
bool SameSide(float x0, float y0, float x1, float y1, float ax, float ay, float bx, float by) {
    float ca = (x1 - x0) * (ay - y0) - (y1 - y0) * (ax - x0);
    float cb = (x1 - x0) * (by - y0) - (y1 - y0) * (bx - x0);
    return (ca > 0.0f && cb > 0.0f) || (ca < 0.0f && cb < 0.0f);
}

}  // namespace

bool SegmentsCross2D(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    // Each segment's line must separate, or touch, the ends of the other segment. One test alone
    // would accept a segment that crosses the other's extension. Touching ends count as crossing.
    return !SameSide(x0, y0, x1, y1, x2, y2, x3, y3) && !SameSide(x2, y2, x3, y3, x0, y0, x1, y1);
}

int IntersectSegments3D(Vector4& out, const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1) {
    Vector4 d1 = Diff(p1, p0), d2 = Diff(q1, q0);
    Vector4 n1 = d1, n2 = d2;
    n1.Normalize3();
    n2.Normalize3();
    float align = Dot3(n1, n2);
    // Directions within about 0.8 degrees of parallel are refused, which also keeps den below away
    // from 0.
    if (align < -0.9999f || align > 0.9999f) return 0;

    if (d1.x != 0.0f && d2.x != 0.0f && d1.y != 0.0f && d2.y != 0.0f) {
        Vector4 w = Diff(q0, p0);
        // Finds the nearest points of the two lines, s along p and t along q. The gap between them
        // is not checked: (0,0,0)-(4,4,0) and (0,4,2)-(4,0,2) give s = t = 0.5 and out = (2,2,2),
        // although p passes at z = 0.
        float a = Dot3(d1, d1), b = Dot3(d1, d2), c = Dot3(d2, d2), e = Dot3(d1, w), f = Dot3(d2, w);
        float den = a * c - b * b;
        float s = (e * c - f * b) / den;
        float t = (e * b - f * a) / den;
        if (InUnit(s) && InUnit(t)) {
            out = AddScaled(q0, d2, t);
            return 1;
        }
        return 0;
    }

    // One segment is parallel to an axis: the first parameter comes from the
    // coordinate in which the other segment is constant.
    float first, second;
    Vector4 point;
    // For p from (2,0) to (2,4) and q from (0,1) to (4,1), first is 2 / 4 = 0.5, the point is
    // (2,1) and second is 1 / 4 = 0.25: a hit. The other branches do the same with the roles or
    // the axes exchanged.
    if (d1.x == 0.0f) {
        first = (p0.x - q0.x) / d2.x;
        if (!InUnit(first)) return 0;
        point = AddScaled(q0, d2, first);
        // In these branches out is set before the second parameter is checked, so it can change
        // even when the result is 0.
        out = point;
        second = (point.y - p0.y) / d1.y;
    } else if (d2.x == 0.0f) {
        first = (q0.x - p0.x) / d1.x;
        if (!InUnit(first)) return 0;
        point = AddScaled(p0, d1, first);
        out = point;
        second = (point.y - q0.y) / d2.y;
    } else if (d1.y == 0.0f) {
        first = (p0.y - q0.y) / d2.y;
        if (!InUnit(first)) return 0;
        point = AddScaled(q0, d2, first);
        out = point;
        second = (point.x - p0.x) / d1.x;
    } else {
        first = (q0.y - p0.y) / d1.y;
        if (!InUnit(first)) return 0;
        point = AddScaled(p0, d1, first);
        out = point;
        second = (point.x - q0.x) / d2.x;
    }
    return InUnit(second) ? 1 : 0;
}

bool SegmentsCross(const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1, bool rejectStart,
                   bool rejectEnd) {
    Vector4 hit;
    if (!IntersectSegments3D(hit, p0, p1, q0, q1)) return false;
    // Lets a caller ignore contacts at an end of its own segment p0-p1; the ends of q0-q1 get no
    // such treatment.
    if (rejectStart && hit.NearEqual3(p0, 0.018f)) return false;
    if (rejectEnd && hit.NearEqual3(p1, 0.018f)) return false;
    return true;
}

bool LineNearSegment(Vector4& out, const Vector4& point, Vector4& dir, const Vector4& s0, const Vector4& s1) {
    dir.Normalize3();
    Vector4 d2 = Diff(s1, s0);
    Vector4 w = Diff(s0, point);
    float a = Dot3(dir, dir), b = Dot3(dir, d2), c = Dot3(d2, d2), e = Dot3(dir, w), f = Dot3(d2, w);
    float den = a * c - b * b;
    float s = (e * c - f * b) / den;
    float t = (e * b - f * a) / den;
    Vector4 onLine = AddScaled(point, dir, s);
    Vector4 onSegment = AddScaled(s0, d2, t);
    float gapSq = onLine.DistanceSq3(onSegment);
    // The lines may pass up to 2 units apart. Parallel lines make den 0 and the gap infinite or
    // NaN; written as a negated comparison, the test refuses both.
    if (!(gapSq <= 4.0f)) return false;
    out = onSegment;
    auto between = [](float v, float lo, float hi) { return std::min(lo, hi) <= v && v <= std::max(lo, hi); };
    // s and t were not limited, so the point may lie beyond s0 or s1; this box check rejects it,
    // but out has already been set by then.
    return between(onSegment.x, s0.x, s1.x) && between(onSegment.y, s0.y, s1.y) && between(onSegment.z, s0.z, s1.z);
}

bool SphereTouchesSegment(float radius, const Vector4& centre, const Vector4& s0, const Vector4& s1) {
    if (centre.Distance3(s0) <= radius || centre.Distance3(s1) <= radius) return true;
    if (!(centre.LineDistance(s0, s1) <= radius)) return false;
    // The line distance ignores the ends, so both angles must be at most 90 degrees to place the
    // foot between them. For s0 = (0,0,0), s1 = (10,0,0), centre (12,1,0) and radius 2, the line
    // is only 1 away but the angle at s1 is obtuse: no touch.
    return CosAngleBetween(Diff(s1, s0), Diff(centre, s0)) >= 0.0f &&
           CosAngleBetween(Diff(s0, s1), Diff(centre, s1)) >= 0.0f;
}

bool SphereOutsideCone(const Vector4& centre, float radius, const Vector4& apex, float halfAngle,
                       const Vector4& axis, float axisLength) {
    Vector4 d = Diff(centre, apex);
    float l = d.Length3();
    if (l == 0.0f) return true;
    if (l <= radius) return false;
    // The arcsine is the half angle the sphere covers as seen from the apex. With a half angle of
    // 30 degrees, l = 10 and radius 5 it adds another 30, so the centre must be at least 60
    // degrees off the axis. axisLength only normalises the dot product; the cone has no far end.
    float angle = AcosClamped(Dot3(axis, d) / (l * axisLength)) - halfAngle - AsinClamped(radius / l);
    return angle * 57.29578f >= 0.0f;
}
