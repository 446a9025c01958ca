/*
 * Implements the longer vector operations: rotation about a free axis or by a quaternion,
 * tolerance comparisons, and the distance from a point to a segment or line. The Vector4 distance
 * methods share one closest-point helper and then measure in x, y and z only, while the Vector2
 * ones project in x and y on their own. No state is kept between calls.
 */
#include "core/math_vector.h"

#include "core/math_matrix.h"
#include "core/math_quaternion.h"
#include "platform/alert.h"

namespace mathdetail {

void ReportNotANumber(const char* message, const float* values, int count) {
    // Copy first: the values may live in the result being reported.
    float copy[16];
    for (int i = 0; i < count && i < 16; ++i) copy[i] = values[i];
    // A value that differs from itself is not a number, so a build that assumes finite math would
    // drop this test. Elements past the sixteenth are ignored.
    for (int i = 0; i < count && i < 16; ++i)
        if (copy[i] != copy[i]) plat::Alert(message);
}

}  // namespace mathdetail

Vector4& Vector4::RotateAboutAxis(const Vector4& axis, float angle) {
    // The quaternion builder scales the axis it is given, so it works on a copy and the caller's
    // axis stays as it was.
    Vector4 axisCopy = axis;
    Quaternion q;
    QuaternionRotationAxis(q, axisCopy, angle);
    q.Normalize4();
    Matrix4 m;
    m.SetRotationQuaternion(q);
    Vector4 r;
    TransformCoord(r, *this, m);
    x = r.x; y = r.y; z = r.z;
    return *this;
}

Vector4& Vector4::RotateByQuaternion(const Quaternion& q) {
    // For a unit q the conjugate is the inverse and the vector keeps its length; any other q
    // scales it by the squared length of q.
    Quaternion conj(-q.x, -q.y, -q.z, q.w);
    Quaternion p(x, y, z, 0.0f);
    Quaternion t;
    QuaternionMultiply(t, conj, p);
    QuaternionMultiply(t, t, q);
    x = t.x; y = t.y; z = t.z;
    return *this;
}

namespace {

// Tolerance of one component of the relative comparison.
inline bool NearRelative(float mine, float theirs, float r, float cap, bool capped) {
    float mag = std::fabs(theirs);
    // The tolerance follows theirs, so swapping the operands can change the answer. With r = 0.01,
    // theirs = 200 allows 2, and theirs = 0.5 allows 0.001 if mine is nonzero but 0.005 if mine is
    // 0.
    float tol = (mag < 1.0f && mine != 0.0f) ? 0.1f * r : r * mag;
    if (capped && tol > cap) tol = cap;
    return std::fabs(mine - theirs) <= tol;
}

}  // namespace

bool Vector4::NearEqualRelative(const Vector4& v, float r) const {
    return NearRelative(x, v.x, r, 0.0f, false) && NearRelative(y, v.y, r, 0.0f, false) &&
           NearRelative(z, v.z, r, 0.0f, false) && NearRelative(w, v.w, r, 0.0f, false);
}

bool Vector4::NearEqualRelativeCapped(const Vector4& v, float r, float cap) const {
    return NearRelative(x, v.x, r, cap, true) && NearRelative(y, v.y, r, cap, true) &&
           NearRelative(z, v.z, r, cap, true) && NearRelative(w, v.w, r, cap, true);
}

namespace {

enum class Clamp { Segment, Line };

// Closest point of the segment (or line) a-b to p. Returns false for a
// degenerate segment, leaving closest unwritten.
bool ClosestOnSegment(const Vector4& p, const Vector4& a, const Vector4& b, Clamp clamp, Vector4& closest) {
    Vector4 d(b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w);
    // w takes no part in this test, so points that differ only in w count as degenerate.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return false;
    float h = d.x * d.x + d.y * d.y + d.z * d.z;
    // Very small differences can underflow to 0 when squared; a then serves as the answer and the
    // division below is avoided.
    if (h == 0.0f) {
        closest = a;
        return true;
    }
    // t is the position of the projection along a-b. For a = (0, 0, 0), b = (10, 0, 0) and p = (3,
    // 4, 0) it is 30 / 100 = 0.3, which gives (3, 0, 0). With p.x = 12 it is 1.2: a segment stops
    // at b, a line goes on to x = 12.
    float t = (Dot3(p, d) - Dot3(a, d)) / h;
    if (clamp == Clamp::Segment && t < 0.0f)
        closest = a;
    else if (clamp == Clamp::Segment && t > 1.0f)
        closest = b;
    else
        closest = a.Add(d.Scale(t));
    return true;
}

inline float DistSq3(const Vector4& p, const Vector4& q) {
    float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

float Vector4::SegmentDistance(const Vector4& a, const Vector4& b, Vector4& closest) const {
    Vector4 c;
    // A degenerate segment is measured as the point a, and closest keeps its old contents.
    if (!ClosestOnSegment(*this, a, b, Clamp::Segment, c)) return std::sqrt(DistSq3(*this, a));
    // closest is written before the distance is taken, so it must not be the same object as this
    // point.
    closest = c;
    return std::sqrt(DistSq3(*this, c));
}

float Vector4::SegmentDistance(const Vector4& a, const Vector4& b) const {
    Vector4 c;
    return SegmentDistance(a, b, c);
}

float Vector4::SegmentDistanceSq(const Vector4& a, const Vector4& b) const {
    Vector4 c;
    if (!ClosestOnSegment(*this, a, b, Clamp::Segment, c)) return DistSq3(*this, a);
    return DistSq3(*this, c);
}

// Gives the squared distance, unlike the SegmentDistance overload that also fills closest.
float Vector4::SegmentClosestPoint(const Vector4& a, const Vector4& b, Vector4& closest) const {
    Vector4 c;
    if (!ClosestOnSegment(*this, a, b, Clamp::Segment, c)) return DistSq3(*this, a);
    closest = c;
    return DistSq3(*this, c);
}

float Vector4::LineDistanceSq(const Vector4& a, const Vector4& b) const {
    Vector4 c;
    if (!ClosestOnSegment(*this, a, b, Clamp::Line, c)) return DistSq3(*this, a);
    return DistSq3(*this, c);
}

float Vector4::LineDistance(const Vector4& a, const Vector4& b) const { return std::sqrt(LineDistanceSq(a, b)); }

float Vector2::SegmentDistanceSq(float x0, float y0, float x1, float y1) const {
    auto distSq = [this](float px, float py) {
        float dx = x - px, dy = y - py;
        return dx * dx + dy * dy;
    };
    // Equal end points would make the division below 0 / 0.
    if (x1 == x0 && y1 == y0) return distSq(x0, y0);
    float dx = x1 - x0, dy = y1 - y0;
    float t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    if (t < 0.0f) return distSq(x0, y0);
    if (t > 1.0f) return distSq(x1, y1);
    return distSq(x0 + dx * t, y0 + dy * t);
}

float Vector2::SegmentDistanceSq2(const Vector2& a, const Vector2& b) const {
    return SegmentDistanceSq(a.x, a.y, b.x, b.y);
}

float Vector2::SegmentDistanceSq2(const Vector4& a, const Vector4& b) const {
    return SegmentDistanceSq(a.x, a.y, b.x, b.y);
}

Vector4& Normalize3Copy(Vector4& out, Vector4& v) {
    float len = v.Length3();
    if (len != 0.0f) {
        float r = 1.0f / len;
        v.x *= r; v.y *= r; v.z *= r;
    } else {
        v.Fill(0.0f);
    }
    // w is not scaled for a nonzero vector, so it reaches out unchanged.
    out = v;
    return out;
}

// The quaternion is not normalised here as it is in the member version, so pass an axis of unit
// length.
Vector4& RotateAboutAxis(Vector4& out, Vector4& axis, float angle, const Vector4& v) {
    Quaternion q;
    QuaternionRotationAxis(q, axis, angle);
    Matrix4 m;
    m.SetRotationQuaternion(q);
    return TransformCoord(out, v, m);
}

Vector4& RotateZCopy(Vector4& out, const Vector4& v, float a) {
    out = v;
    return out.RotateZ(a);
}

Vector4& PitchVector(Vector4& out, const Vector4& v, float a) {
    // h is measured from +y toward +x, so turning by h about z lays the vector in the y-z plane
    // with y >= 0. RotateX then tilts it, a positive angle lowering a level vector, and -h
    // restores the heading. For (1, 0, 0) and a quarter turn the steps give (0, 1, 0), (0, 0, -1)
    // and again (0, 0, -1).
    float h = AngleOf(v.x, v.y);
    Vector4 r = v;
    r.RotateZ(h).RotateX(a).RotateZ(-h);
    out = r;
    return out;
}
