/*
 * Checks the arithmetic, normalisation, rotations, distances and tolerance comparisons of the
 * vector types against values worked out by hand. The NaN tests count the alerts caught by a sink,
 * which has to exist before the operation runs. Larger groups are tables whose rows hold a lambda
 * or plain inputs beside the expected result, and the loop labels a failure with its row. Several
 * tests also pin what an operation leaves alone, such as w, an argument or an output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/math_matrix.h"
#include "core/math_quaternion.h"
#include "core/math_vector.h"
#include "platform/alert.h"

namespace {

constexpr float kVecNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kVecHalfPi = 1.5707964f;
constexpr float kTol = 1e-6f;

// A tolerance of 0 asks for equal values, which suits results that involve no rounding. A NaN
// component fails at any tolerance.
void ExpectNear4(const Vector4& v, float x, float y, float z, float w, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_NEAR(v.w, w, tol);
}

TEST(Vector4Nan, AlertsCountTestedComponentsOnly) {
    struct Case {
        const char* name;
        std::function<void()> op;
        size_t alerts;
    };
    const Case cases[] = {
        {"plain add tests the left operand, not the right",
         [] { Vector4(1, 2, 3, 4).Add(Vector4(kVecNaN, 0, 0, 0)); }, 0},
        {"plain add with a bad left operand", [] { Vector4(kVecNaN, 2, 3, 4).Add(Vector4(1, 1, 1, 1)); }, 1},
        {"scale of a bad left operand by zero still alerts", [] { Vector4(kVecNaN, 0, 0, 0).Scale(0.0f); }, 1},
        {"division by zero makes no alert of its own", [] { Vector4(0, 1, 2, 3).Div(0.0f); }, 0},
        {"compound add tests the result, one alert per component",
         [] {
             // Infinity plus its opposite is NaN, so x and y go bad though no operand was NaN; z
             // and w stay 1, which makes two alerts.
             Vector4 v(INFINITY, -INFINITY, 1, 1);
             v.AddAssign(Vector4(-INFINITY, INFINITY, 0, 0));
         },
         2},
        {"compound multiply", [] { Vector4(0, 1, 1, 1).MulAssign(Vector4(INFINITY, 1, 1, 1)); }, 1},
        {"fill tests all four", [] { Vector4().Fill(kVecNaN); }, 4},
        {"lengths and rotations never alert", [] { Vector4(kVecNaN, kVecNaN, kVecNaN, kVecNaN).RotateZ(1.0f).Normalize3(); }, 0},
    };
    for (const auto& c : cases) {
        // A new sink for each row starts the count at zero, so one row's alerts can't leak into
        // the next.
        plat::AlertSink sink;
        c.op();
        EXPECT_EQ(sink.Count(), c.alerts) << c.name;
        EXPECT_EQ(sink.CountOf("nan"), sink.Count()) << c.name;
    }
}

TEST(Vector4Nan, YesKeepsTheStoredResult) {
    plat::AlertSink sink;
    Vector4 v(1, 2, 3, 4);
    v.ScaleAssign(kVecNaN);
    EXPECT_EQ(sink.CountOf("nan"), 4u);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.w));
    // A bad x does not cut the addition short: y is 1 + 1 and w is 3 + 1.
    Vector4 r = Vector4(kVecNaN, 1, 2, 3).Add(Vector4(1, 1, 1, 1));
    EXPECT_EQ(r.y, 2.0f);
    EXPECT_EQ(r.w, 4.0f);
}

TEST(Vector4, NormalisationOfZeroAndNonZeroVectors) {
    Vector4 a(0, 0, 0, 5);
    // With x, y and z all zero there is no length to divide by, so the vector stays as it is, w =
    // 5 included.
    a.Normalize3();
    ExpectNear4(a, 0, 0, 0, 5, 0);

    Vector4 b(3, 4, 0, 7);
    b.Normalize3();
    ExpectNear4(b, 0.6f, 0.8f, 0, 7);  // w never touched

    // The copying form clears its argument too, w included.
    Vector4 arg(0, 0, 0, 5), out(9, 9, 9, 9);
    Normalize3Copy(out, arg);
    ExpectNear4(out, 0, 0, 0, 0, 0);
    ExpectNear4(arg, 0, 0, 0, 0, 0);

    Vector4 z;
    z.Normalize4();
    ExpectNear4(z, 0, 0, 0, 0, 0);
    Vector4 f(1, 1, 1, 1);
    f.Normalize4();
    ExpectNear4(f, 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST(Vector4, RotationSenses) {
    struct Case {
        const char* name;
        Vector4 in;
        std::function<void(Vector4&)> rotate;
        Vector4 expected;
    };
    // Quarter turns take one axis onto another, so a reversed sense shows as a flipped sign.
    // RotateZ and a turn about the +z axis go opposite ways for the same angle. The axis of length
    // 3 gives (-0.8, -0.6), a turn of about 143 degrees: the tangent of half that angle is 3 times
    // tan(45 degrees).
    const Case cases[] = {
        {"RotateZ +x to +y", {1, 0, 0, 3}, [](Vector4& v) { v.RotateZ(kVecHalfPi); }, {0, 1, 0, 3}},
        {"RotateY +x to -z", {1, 0, 0, 0}, [](Vector4& v) { v.RotateY(kVecHalfPi); }, {0, 0, -1, 0}},
        {"RotateY +z to +x", {0, 0, 1, 0}, [](Vector4& v) { v.RotateY(kVecHalfPi); }, {1, 0, 0, 0}},
        {"RotateX +y to -z", {0, 1, 0, 0}, [](Vector4& v) { v.RotateX(kVecHalfPi); }, {0, 0, -1, 0}},
        {"RotateX +z to +y", {0, 0, 1, 0}, [](Vector4& v) { v.RotateX(kVecHalfPi); }, {0, 1, 0, 0}},
        {"about an axis follows the matrices: +z sends +x to -y", {1, 0, 0, 2},
         [](Vector4& v) { v.RotateAboutAxis(Vector4(0, 0, 1, 0), kVecHalfPi); }, {0, -1, 0, 2}},
        {"a long axis turns further than asked", {1, 0, 0, 0},
         [](Vector4& v) { v.RotateAboutAxis(Vector4(0, 0, 3, 0), kVecHalfPi); }, {-0.8f, -0.6f, 0, 0}},
        {"by quaternion matches the matrix sense", {1, 0, 0, 6},
         [](Vector4& v) { v.RotateByQuaternion(Quaternion(0, 0, 0.70710678f, 0.70710678f)); }, {0, -1, 0, 6}},
        {"RotateZCopy", {0, 1, 0, 0}, [](Vector4& v) { RotateZCopy(v, Vector4(v), kVecHalfPi); }, {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector4 v = c.in;
        c.rotate(v);
        ExpectNear4(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
}

TEST(Vector4, RotateAboutAxisFreeFormScalesTheAxisAndSetsW) {
    Vector4 axis(0, 0, 1, 7), out;
    // The free form writes the axis back multiplied by the sine of half the angle, sin(pi/4) =
    // 0.7071, but leaves its w of 7. The result's w is 1, not the 9 passed in. The member form
    // below changes neither the axis nor the vector's w.
    RotateAboutAxis(out, axis, kVecHalfPi, Vector4(1, 0, 0, 9));
    ExpectNear4(out, 0, -1, 0, 1);
    ExpectNear4(axis, 0, 0, 0.70710678f, 7);

    Vector4 kept(0, 0, 1, 7), v(1, 0, 0, 9);
    v.RotateAboutAxis(kept, kVecHalfPi);
    ExpectNear4(kept, 0, 0, 1, 7, 0);
    EXPECT_EQ(v.w, 9.0f);
}

TEST(Vector4, PitchTiltsWithinTheVerticalPlane) {
    Vector4 out;
    PitchVector(out, Vector4(3, 4, 0, 0), 0.5f);
    EXPECT_NEAR(out.Length3(), 5.0f, 1e-5f);
    EXPECT_NEAR(out.x * 4.0f - out.y * 3.0f, 0.0f, 1e-5f);  // same heading
    EXPECT_NEAR(std::fabs(out.z), 5.0f * std::sin(0.5f), 1e-5f);
}

TEST(Vector4, PointToSegmentAndLine) {
    const Vector4 p(5, 0, 0), a(0, 0, 0), b(2, 0, 0);
    Vector4 closest(9, 9, 9, 9);
    // x = 5 lies past the end at 2, so the closest point is clamped to b and the distance is 5 - 2
    // = 3.
    EXPECT_FLOAT_EQ(p.SegmentDistance(a, b, closest), 3.0f);
    ExpectNear4(closest, 2, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(p.SegmentDistanceSq(a, b), 9.0f);
    EXPECT_FLOAT_EQ(Vector4(1, 3, 0).SegmentClosestPoint(a, b, closest), 9.0f);
    ExpectNear4(closest, 1, 0, 0, 0);
    EXPECT_FLOAT_EQ(Vector4(-1, 0, 0).SegmentDistance(a, b), 1.0f);

    // Degenerate segment: distance to the end point, output untouched.
    closest.Set4(7, 7, 7, 7);
    const Vector4 d(1, 0, 0);
    EXPECT_FLOAT_EQ(p.SegmentDistance(d, d, closest), 4.0f);
    ExpectNear4(closest, 7, 7, 7, 7, 0);

    // The line is not clamped.
    EXPECT_FLOAT_EQ(Vector4(5, 1, 0).LineDistance(a, b), 1.0f);
    // The same point measured to the segment clamps to (2, 0, 0): 3 * 3 + 1 * 1 = 10.
    EXPECT_FLOAT_EQ(Vector4(5, 1, 0).SegmentDistanceSq(a, b), 10.0f);
    EXPECT_FLOAT_EQ(p.LineDistanceSq(d, d), 16.0f);
}

TEST(Vector2, SegmentDistances) {
    const Vector2 origin(0, 0);
    EXPECT_FLOAT_EQ(origin.SegmentDistanceSq2(Vector2(1, 1), Vector2(1, -1)), 1.0f);
    EXPECT_FLOAT_EQ(origin.SegmentDistanceSq2(Vector2(3, 4), Vector2(3, 4)), 25.0f);
    EXPECT_FLOAT_EQ(origin.SegmentDistance(Vector4(3, 4, 100), Vector4(3, 4, -100)), 5.0f);  // z ignored
    EXPECT_FLOAT_EQ(Vector2(5, 1).SegmentDistanceSq(0, 0, 2, 0), 10.0f);
}

TEST(Vector4, ToleranceComparisons) {
    EXPECT_TRUE(Vector4(1, 2, 3, 100).NearEqual3(Vector4(1.5f, 2, 2.5f, 0), 0.5f));  // inclusive, w ignored
    EXPECT_FALSE(Vector4(1, 2, 3, 100).NearEqual4(Vector4(1, 2, 3, 0), 0.5f));

    struct Case {
        float mine, theirs, r;
        bool near;
    };
    const Case cases[] = {
        {0.5f, 0.55f, 1.0f, true},    // |v| < 1 and this != 0: tolerance 0.1 r
        {0.5f, 0.7f, 1.0f, false},
        {0.0f, 0.05f, 1.0f, true},    // this == 0: tolerance r |v| = 0.05
        {0.0f, 0.05f, 0.5f, false},   // r |v| = 0.025, not 0.1 r
        {10.0f, 12.0f, 0.25f, true},  // |v| >= 1: tolerance r |v| = 3
        {10.0f, 14.0f, 0.25f, false},
    };
    for (const auto& c : cases) {
        // y, z and w agree, so x alone decides the row.
        Vector4 mine(c.mine, 1, 1, 1), theirs(c.theirs, 1, 1, 1);
        EXPECT_EQ(mine.NearEqualRelative(theirs, c.r), c.near) << c.mine << " vs " << c.theirs;
    }
    // The relative tolerance would be 0.25 * 12 = 3 and accept the difference of 2; the cap of 1
    // rejects it. The difference of 0.5 below passes.
    EXPECT_FALSE(Vector4(10, 1, 1, 1).NearEqualRelativeCapped(Vector4(12, 1, 1, 1), 0.25f, 1.0f));
    EXPECT_TRUE(Vector4(10, 1, 1, 1).NearEqualRelativeCapped(Vector4(10.5f, 1, 1, 1), 0.25f, 1.0f));
}

TEST(AngleOf, QuadrantsAndNearZeroDenominator) {
    // The arguments come in atan2 order, numerator first: (1, 0) is a quarter turn, and (0, 0)
    // gives 0 rather than NaN.
    EXPECT_FLOAT_EQ(AngleOf(0, 1), 0.0f);
    EXPECT_NEAR(AngleOf(1, 0), kVecHalfPi, kTol);
    EXPECT_NEAR(AngleOf(1, -1), 2.3561945f, 1e-6f);
    EXPECT_NEAR(AngleOf(-1, -1), -2.3561945f, 1e-6f);
    EXPECT_FLOAT_EQ(AngleOf(0, 0), 0.0f);
}

}  // namespace
