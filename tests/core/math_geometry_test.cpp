/*
 * Checks plane, box, triangle, segment and cone geometry against coordinates worked out by hand.
 * Many calls return a hit result and write the point through an output argument, so several tests
 * preload that argument with 9 to show whether a miss leaves it alone, zeroes it or still fills
 * it. Many cases sit exactly on a limit, paired with one just past it. The tests share no state,
 * and the last one feeds in not-a-number and expects no alert.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/math_geometry.h"
#include "platform/alert.h"

namespace {

TEST(Plane, FromPointsAndDistances) {
    Plane p;
    // The points turn counter-clockwise seen from +z, yet the normal is (0, 0, -1), the reverse of
    // the right-handed cross product of the edges.
    PlaneFromPoints(p, Vector4(0, 0, 0), Vector4(1, 0, 0), Vector4(1, 1, 0));
    EXPECT_EQ(p.a, 0.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_EQ(p.c, -1.0f);
    EXPECT_EQ(p.d, 0.0f);

    // The normal has length 2, so the raw value must be divided by it: at z = 3 it is 2 * 3 - 2 =
    // 4, giving 2, and at z = -1 it is -4, giving -2.
    const Plane raised(0, 0, 2, -2);
    EXPECT_FLOAT_EQ(PlaneDistance(raised, Vector4(5, 5, 3)), 2.0f);
    EXPECT_FLOAT_EQ(PlaneSignedDistance(raised, Vector4(5, 5, -1)), -2.0f);
    EXPECT_FLOAT_EQ(PlaneDistanceSq(raised, Vector4(5, 5, -1)), 4.0f);
    // A zero normal has no distance, so the result is -999999 instead of a division by zero. A
    // plain sign test would read that as behind the plane.
    const Plane none(0, 0, 0, 1);
    EXPECT_EQ(PlaneDistance(none, Vector4(5, 5, 3)), -999999.0f);
    EXPECT_EQ(PlaneSignedDistance(none, Vector4()), -999999.0f);
    EXPECT_EQ(PlaneDistanceSq(none, Vector4()), -999999.0f);

    Vector4 n;
    TriangleNormalUnit(n, Vector4(0, 0, 0), Vector4(2, 0, 0), Vector4(2, 2, 0));
    EXPECT_FLOAT_EQ(n.z, -1.0f);
    TriangleNormalUnit(n, Vector4(1, 1, 1), Vector4(1, 1, 1), Vector4(1, 1, 1, 5));
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_EQ(n.w, 0.0f);
}

TEST(Plane, SegmentCrossingIsInclusiveAtTheEnds) {
    const Plane floor(0, 0, 1, -1);  // z = 1
    Vector4 out(9, 9, 9, 9);
    // The last argument is an offset from the start, not an end point: (0, 0, 0) plus (2, 0, 1)
    // reaches z = 1 at the very end.
    EXPECT_EQ(PlaneIntersectSegment(floor, out, Vector4(0, 0, 0), Vector4(2, 0, 1)), 1);  // t = 1
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_EQ(out.w, 9.0f);
    out = Vector4(9, 9, 9, 9);
    EXPECT_EQ(PlaneIntersectSegment(floor, out, Vector4(0, 0, 0), Vector4(0, 0, 1.0f / 1.0001f)), 0);
    EXPECT_EQ(out.x, 9.0f);
    // Starting at z = 2 and moving by +1, the plane lies behind the start. The segment form
    // rejects this, while the line form accepts it and gives z = 2 - 1 = 1.
    EXPECT_EQ(PlaneIntersectSegment(floor, out, Vector4(0, 0, 2), Vector4(0, 0, 1)), 0);  // t = -1
    EXPECT_EQ(PlaneIntersectLine(floor, out, Vector4(0, 0, 2), Vector4(0, 0, 1)), 1);
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    EXPECT_EQ(PlaneIntersectLine(floor, out, Vector4(0, 0, 2), Vector4(1, 0, 0)), 0);  // parallel
}

TEST(BoundingBox, ContainmentIsInclusive) {
    const BoundingBox box{{0, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE(Vector4(1, 1, 1).InBox(box));
    EXPECT_FALSE(Vector4(1, 1, 1.01f).InBox(box));
    EXPECT_TRUE(Vector4(2, 1, 1).InBoxMargin(box, 1.0f));
    EXPECT_FALSE(Vector4(2.01f, 1, 1).InBoxMargin(box, 1.0f));
    EXPECT_TRUE(Vector4(1, 1, 50).InBox2(box));
    EXPECT_TRUE(Vector4(-1, 2, 50).InBox2Margin(box, 1.0f));
    EXPECT_TRUE(Vector4(3, 4, 0).InRect(3, 0, 5, 4));
}

TEST(Triangle, BarycentricToleranceAndTwoDimensionalTests) {
    const Vector4 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Vector4 p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},        {{1, 0, 0}, true},         {{0.25f, 0.25f, 0}, true},
        {{0.5f, -0.0001f, 0}, true},  // within the unscaled tolerance
        {{0.5f, -0.1f, 0}, false}, {{0.6f, 0.6f, 0}, false},
    };
    // PointInTriangle2D has no tolerance, so (0.5, -0.0001) is outside for it although InTriangle
    // accepts the point. Its expected value can leave out x >= 0 because no case has a negative x.
    // The second call reverses the corner order, which must not change the answer.
    for (const auto& k : cases) {
        EXPECT_EQ(k.p.InTriangle(a, b, c), k.inside) << k.p.x << "," << k.p.y;
        Vector4 lifted(k.p.x, k.p.y, 7.0f);
        EXPECT_EQ(InTriangle2(lifted, a, b, c), k.inside);
        EXPECT_EQ(PointInTriangle2D(0, 0, 1, 0, 0, 1, k.p.x, k.p.y), k.p.y >= 0 && k.p.x + k.p.y <= 1.0f);
        EXPECT_EQ(PointInTriangle2D(0, 0, 0, 1, 1, 0, k.p.x, k.p.y), k.p.y >= 0 && k.p.x + k.p.y <= 1.0f);
    }
    EXPECT_TRUE(PointInQuad2D(0, 0, 2, 0, 2, 2, 0, 2, 0.5f, 1.5f));
    EXPECT_FALSE(PointInQuad2D(0, 0, 2, 0, 2, 2, 0, 2, 2.5f, 1.0f));

    const float p0[3] = {0, 1, 0}, p1[3] = {1, 2, 0}, p2[3] = {0, 1, 1};  // y = x + 1
    EXPECT_FLOAT_EQ(HeightOnPlane(p0, p1, p2, 3.0f, 1234.0f, 5.0f), 4.0f);

    // For this corner order +z is above, opposite to the normal that PlaneFromPoints gives for the
    // same turning direction.
    EXPECT_TRUE(PointAbovePlane(a, b, c, Vector4(0.2f, 0.2f, 1)));
    EXPECT_FALSE(PointAbovePlane(a, b, c, Vector4(0.2f, 0.2f, -1)));
    const Vector4 tri[3] = {a, b, c};
    const Vector4 crossing[2] = {{0, 0, -1}, {0, 0, 1}}, touching[2] = {{5, 5, 0}, {5, 5, 1}},
                  above[2] = {{0, 0, 1}, {0, 0, 2}};
    EXPECT_TRUE(SegmentStraddlesTrianglePlane(crossing, tri));
    // This segment is at (5, 5), well outside the triangle, so the test concerns the plane alone,
    // and an end lying on it counts as straddling.
    EXPECT_TRUE(SegmentStraddlesTrianglePlane(touching, tri));
    EXPECT_FALSE(SegmentStraddlesTrianglePlane(above, tri));
}

TEST(Segments2D, CrossingPoints) {
    struct Case {
        const char* name;
        float s[8];
        int result;
        float x, y;
    };
    const Case cases[] = {
        {"diagonals", {0, 0, 2, 2, 0, 2, 2, 0}, 1, 1, 1},
        {"away from the origin", {1, 0, 1, 4, 0, 1, 4, 1}, 1, 1, 1},
        {"parallel", {0, 0, 1, 0, 0, 1, 1, 1}, 0, 0, 0},
        {"first shorter than 0.001", {0, 0, 0.0005f, 0.0005f, 0, 1, 1, 0}, 0, 0, 0},
        {"crossing beyond the first segment", {0, 0, 1, 1, 3, 0, 0, 3}, 0, 0, 0},
        {"touching at an end", {0, 0, 1, 0, 1, -1, 1, 1}, 1, 1, 0},
    };
    for (const auto& c : cases) {
        // A miss overwrites both values with 0. Since (0, 0) can also be a real crossing, the
        // return value has to decide.
        float x = 9, y = 9;
        EXPECT_EQ(IntersectSegments2D(x, y, c.s[0], c.s[1], c.s[2], c.s[3], c.s[4], c.s[5], c.s[6], c.s[7]), c.result)
            << c.name;
        EXPECT_FLOAT_EQ(x, c.x) << c.name;
        EXPECT_FLOAT_EQ(y, c.y) << c.name;
    }
    float x, y;
    // The same coordinates miss as segments above: y = x meets x + y = 3 at (1.5, 1.5), past the
    // first segment's end at (1, 1).
    EXPECT_EQ(IntersectLines2D(x, y, 0, 0, 1, 1, 3, 0, 0, 3), 1);
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_EQ(IntersectLines2D(x, y, 0, 0, 1, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(x, 0.0f);

    EXPECT_TRUE(SegmentsCross2D(0, 0, 2, 2, 0, 2, 2, 0));
    EXPECT_TRUE(SegmentsCross2D(0, 0, 2, 0, 1, 0, 1, 5));  // touching counts
    EXPECT_FALSE(SegmentsCross2D(0, 0, 2, 0, 1, 1, 1, 5));
}

TEST(Segments3D, NearestCrossingAndRejections) {
    Vector4 out;
    // General case: skew segments cross in projection; the point lies on q.
    EXPECT_EQ(IntersectSegments3D(out, Vector4(0, 0, 0), Vector4(2, 2, 0), Vector4(0, 2, 1), Vector4(2, 0, 1)), 1);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    EXPECT_EQ(IntersectSegments3D(out, Vector4(0, 0, 0), Vector4(1, 1, 0), Vector4(5, 0, 0), Vector4(6, -1, 0)), 0);
    EXPECT_EQ(IntersectSegments3D(out, Vector4(0, 0, 0), Vector4(1, 1, 0), Vector4(0, 1, 0), Vector4(1, 2, 0)), 0);

    // Axis-parallel cases compare x and y only.
    out = Vector4(9, 9, 9);
    EXPECT_EQ(IntersectSegments3D(out, Vector4(1, 0, 0), Vector4(1, 4, 0), Vector4(0, 1, 5), Vector4(4, 1, 5)), 1);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 5.0f);
    // The point is written once the first parameter is in range, even on failure.
    out = Vector4(9, 9, 9);
    // The point (1, 1) is a quarter of the way along the second segment, but the first one starts
    // at y = 2. Callers must check the result before using out.
    EXPECT_EQ(IntersectSegments3D(out, Vector4(1, 2, 0), Vector4(1, 4, 0), Vector4(0, 1, 0), Vector4(4, 1, 0)), 0);
    EXPECT_FLOAT_EQ(out.x, 1.0f);

    EXPECT_TRUE(SegmentsCross(Vector4(0, 0, 0), Vector4(2, 2, 0), Vector4(0, 2, 0), Vector4(2, 0, 0), true, true));
    // The first segment starts on the second at (1, 1), so the two flags decide: true, false
    // rejects this contact and false, true accepts it.
    EXPECT_FALSE(SegmentsCross(Vector4(1, 1, 0), Vector4(3, 3, 0), Vector4(0, 2, 0), Vector4(2, 0, 0), true, false));
    EXPECT_TRUE(SegmentsCross(Vector4(1, 1, 0), Vector4(3, 3, 0), Vector4(0, 2, 0), Vector4(2, 0, 0), false, true));
}

TEST(Segments3D, LinesAndSpheres) {
    Vector4 out(9, 9, 9), dir(0, 0, 5);
    EXPECT_TRUE(LineNearSegment(out, Vector4(1, 1, 0), dir, Vector4(0, 2, 3), Vector4(4, 2, 3)));
    EXPECT_FLOAT_EQ(dir.z, 1.0f);  // normalised in place
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f);
    out = Vector4(9, 9, 9);
    dir = Vector4(0, 0, 1);
    EXPECT_FALSE(LineNearSegment(out, Vector4(5, 1, 0), dir, Vector4(0, 2, 3), Vector4(4, 2, 3)));
    EXPECT_FLOAT_EQ(out.x, 5.0f);  // written although off the segment
    dir = Vector4(0, 0, 1);
    EXPECT_FALSE(LineNearSegment(out, Vector4(1, 5, 0), dir, Vector4(0, 2, 3), Vector4(4, 2, 3)));  // 3 apart

    const Vector4 s0(0, 0, 0), s1(10, 0, 0);
    EXPECT_TRUE(SphereTouchesSegment(1.0f, Vector4(5, 1, 0), s0, s1));
    EXPECT_FALSE(SphereTouchesSegment(1.0f, Vector4(5, 1.5f, 0), s0, s1));
    // The distance to the end at the origin is sqrt(0.25 + 0.25), about 0.71, which is within the
    // radius.
    EXPECT_TRUE(SphereTouchesSegment(1.0f, Vector4(-0.5f, 0.5f, 0), s0, s1));  // near an end
    EXPECT_FALSE(SphereTouchesSegment(1.0f, Vector4(-2, 0, 0), s0, s1));     // beyond an end

    const Vector4 apex(0, 0, 0), axis(1, 0, 0);
    EXPECT_FALSE(SphereOutsideCone(Vector4(5, 0.5f, 0), 0.1f, apex, 0.3f, axis, 1.0f));
    EXPECT_TRUE(SphereOutsideCone(Vector4(0, 5, 0), 0.1f, apex, 0.3f, axis, 1.0f));
    // The same centre is outside with radius 0.1, but a radius of 5 just reaches the apex.
    EXPECT_FALSE(SphereOutsideCone(Vector4(0, 5, 0), 5.0f, apex, 0.3f, axis, 1.0f));  // apex inside
    EXPECT_TRUE(SphereOutsideCone(apex, 1.0f, apex, 0.3f, axis, 1.0f));
}

TEST(Geometry, RaisesNoAlerts) {
    plat::AlertSink sink;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Vector4 out;
    IntersectSegments3D(out, Vector4(nan, 0, 0), Vector4(1, 1, 0), Vector4(0, 1, 0), Vector4(1, 0, 0));
    TriangleNormal(out, Vector4(nan, 0, 0), Vector4(), Vector4());
    EXPECT_EQ(sink.Count(), 0u);
}

}  // namespace
