#pragma once
// Planes, boxes and intersection tests of the collision queries. No alerts:
// degenerate input gives fixed results (-999999, 0 or a failed test).
#include "core/math_vector.h"

// a*x + b*y + c*z + d = 0; the normal (a, b, c) need not be of unit length.
struct Plane {
    float a, b, c, d;

    Plane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    constexpr Plane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
};
static_assert(sizeof(Plane) == 16, "Plane shares the Vector4 layout");

// Axis-aligned box; w of both corners is not used.
struct BoundingBox {
    Vector4 min;
    Vector4 max;
};

// Marker of the plane distances for a plane without a normal.
constexpr float kNoPlaneDistance = -999999.0f;

Plane& PlaneFromPoints(Plane& out, const Vector4& a, const Vector4& b, const Vector4& c);
Vector4& TriangleNormal(Vector4& out, const Vector4& a, const Vector4& b, const Vector4& c);
Vector4& TriangleNormalUnit(Vector4& out, const Vector4& a, const Vector4& b, const Vector4& c);
float PlaneDistance(const Plane& plane, const Vector4& p);
float PlaneSignedDistance(const Plane& plane, const Vector4& p);
float PlaneDistanceSq(const Plane& plane, const Vector4& p);
// 1 and out.x, y, z = the crossing point; 0 (out untouched) when parallel.
int PlaneIntersectLine(const Plane& plane, Vector4& out, const Vector4& point, const Vector4& dir);
// As above, and 0 when the crossing lies outside start .. start + delta.
int PlaneIntersectSegment(const Plane& plane, Vector4& out, const Vector4& start, const Vector4& delta);

bool InTriangle2(const Vector4& p, const Vector4& a, const Vector4& b, const Vector4& c);
bool PointInTriangle2D(float ax, float ay, float bx, float by, float cx, float cy, float px, float py);
bool PointInQuad2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float px,
                   float py);
// y of the plane through p0, p1, p2 (three floats each) at x and z; the
// middle coordinate is not read.
float HeightOnPlane(const float* p0, const float* p1, const float* p2, float x, float ignored, float z);
bool PointAbovePlane(const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& p);
bool SegmentStraddlesTrianglePlane(const Vector4 segment[2], const Vector4 triangle[3]);

int IntersectSegments2D(float& outX, float& outY, float x0, float y0, float x1, float y1, float x2, float y2,
                        float x3, float y3);
int IntersectLines2D(float& outX, float& outY, float x0, float y0, float x1, float y1, float x2, float y2,
                     float x3, float y3);
bool SegmentsCross2D(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Where segment q0-q1 passes nearest to p0-p1 (z ignored in the
// axis-parallel cases); 1 on success.
int IntersectSegments3D(Vector4& out, const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1);
bool SegmentsCross(const Vector4& p0, const Vector4& p1, const Vector4& q0, const Vector4& q1, bool rejectStart,
                   bool rejectEnd);
// dir is normalised in place.
bool LineNearSegment(Vector4& out, const Vector4& point, Vector4& dir, const Vector4& s0, const Vector4& s1);
bool SphereTouchesSegment(float radius, const Vector4& centre, const Vector4& s0, const Vector4& s1);
bool SphereOutsideCone(const Vector4& centre, float radius, const Vector4& apex, float halfAngle,
                       const Vector4& axis, float axisLength);
