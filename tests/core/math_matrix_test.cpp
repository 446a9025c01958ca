/*
 * Checks 4 x 4 matrices and quaternions by their effect on known points and by comparing two
 * routes to one result. Points act as row vectors: the left factor of a product applies first, and
 * translation sits in elements 12 to 14. Rotations recovered from a matrix are compared as
 * matrices, because q and -q are the same rotation. Singular matrices fall back to the identity,
 * and not-a-number values raise alerts that a plat::AlertSink counts while it exists.
 * InitSinCosTables runs before the table lookups, which read what it fills.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math_matrix.h"
#include "core/math_quaternion.h"
#include "platform/alert.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// A tolerance of 0 asks for exact equality, and a not-a-number element fails at any tolerance.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void ExpectVecNear(const Vector4& v, float x, float y, float z, float w, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_NEAR(v.w, w, tol);
}

Matrix4 Ident() {
    Matrix4 m;
    return MatrixIdentity(m);
}

Matrix4 RotX(float a) {
    Matrix4 m;
    return MatrixRotationX(m, a);
}

// A general affine matrix: scale, turn about every axis, move.
Matrix4 SampleAffine() {
    // The scale factors differ and multiply to 3, so the matrix is invertible but its transpose is
    // not its inverse.
    Matrix4 r;
    MatrixRotationYXZ(r, 0.3f, -1.1f, 2.0f);
    return MatrixMultiply(MatrixMultiply(MatrixScaling(2, 0.5f, 3), r), MatrixTranslation(4, -5, 6));
}

TEST(Matrix4, AxisRotationsTurnAgainstTheRightHandRule) {
    struct Case {
        const char* name;
        Matrix4 m;
        Vector4 in;
        Vector4 out;
    };
    const Case cases[] = {
        {"X: +y to -z", RotX(kHalfPi), {0, 1, 0}, {0, 0, -1, 1}},
        {"Y: +x to +z", MatrixRotationY(kHalfPi), {1, 0, 0}, {0, 0, 1, 1}},
        {"Z: +x to -y", MatrixRotationZ(kHalfPi), {1, 0, 0}, {0, -1, 0, 1}},
    };
    // The first letter of the name selects the axis, with Z as the fallback, so a new case must
    // keep that form.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector4 r;
        TransformCoord(r, c.in, c.m);
        ExpectVecNear(r, c.out.x, c.out.y, c.out.z, c.out.w);

        // The quaternion of the same axis and angle gives the same matrix.
        Vector4 axis = c.name[0] == 'X' ? Vector4(1, 0, 0) : c.name[0] == 'Y' ? Vector4(0, 1, 0) : Vector4(0, 0, 1);
        Quaternion q;
        QuaternionRotationAxis(q, axis, kHalfPi);
        Matrix4 qm;
        ExpectMatrixNear(MatrixRotationQuaternion(qm, q), c.m);
    }
}

TEST(Matrix4, ProductAppliesTheLeftTransformFirst) {
    Vector4 r;
    // The origin moves to (1, 0, 0) and is then turned to (0, -1, 0). In the other order it would
    // end at (1, 0, 0).
    TransformCoord(r, Vector4(0, 0, 0), MatrixMultiply(MatrixTranslation(1, 0, 0), MatrixRotationZ(kHalfPi)));
    ExpectVecNear(r, 0, -1, 0, 1);

    TransformCoord(r, Vector4(0, 0, 0), MatrixTranslation(1, 2, 3));
    ExpectVecNear(r, 1, 2, 3, 1, 0);
    TransformNormal(r, Vector4(1, 0, 0, 5), MatrixTranslation(1, 2, 3));
    ExpectVecNear(r, 1, 0, 0, 1, 0);

    // Aliased output.
    Matrix4 m = MatrixTranslation(1, 0, 0);
    // The output is also the left factor, so its elements must be read before they are
    // overwritten. Element 12 becomes 1 * 2.
    MatrixMultiply(m, m, MatrixScaling(2, 2, 2));
    EXPECT_EQ(m.m[12], 2.0f);

    // The affine product drops both last columns except m15.
    Matrix4 a = SampleAffine(), b = MatrixRotationZ(0.7f), this_, out;
    a.m[3] = 9.0f;  // ignored in the 3 x 3 terms
    this_.MultiplyAffine(out, a, b);
    Matrix4 clean = a;
    clean.m[3] = 0.0f;
    Matrix4 full = MatrixMultiply(clean, b);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) EXPECT_NEAR(out.m[i], full.m[i], 1e-5f);
    EXPECT_EQ(out.m[3], 9.0f * b.m[15]);
}

TEST(Matrix4, ScaleRotateTranslateComposesInThatOrder) {
    Matrix4 m;
    ExpectMatrixNear(MatrixScaleRotateTranslate(m, nullptr, nullptr, nullptr, 0), Ident(), 0);

    const Vector4 move(1, 2, 3), scale(2, 2, 2), none(0, 0, 0), turn(0, 0, 90);
    Vector4 r;
    TransformCoord(r, Vector4(1, 0, 0), MatrixScaleRotateTranslate(m, &move, &scale, &none, 0));
    ExpectVecNear(r, 3, 2, 3, 1, 0);

    const float k = 0.0174533f;
    // Angles are given in degrees. The last argument selects the convention: the same z value of
    // 90 turns about y with 0, and by -90 about z with 1.
    ExpectMatrixNear(MatrixScaleRotateTranslate(m, nullptr, nullptr, &turn, 0), MatrixRotationY(90 * k));
    ExpectMatrixNear(MatrixScaleRotateTranslate(m, nullptr, nullptr, &turn, 1), MatrixRotationZ(-90 * k));
    TransformCoord(r, Vector4(1, 0, 0), MatrixScaleRotateTranslate(m, &move, &scale, &turn, 1));
    ExpectVecNear(r, 1, 4, 3, 1, 1e-5f);  // (2, 0, 0) turned back to (0, 2, 0), then moved
}

TEST(Matrix4, ProjectDividesByW) {
    Matrix4 m = Ident();
    m.m[15] = 2.0f;
    Vector4 r;
    // The computed w of 2 halves the coordinates and is kept in the result. When it is 0, this
    // function skips the division and leaves (2, 4, 6), whereas the homogeneous form below returns
    // zeros.
    TransformCoordProject(r, Vector4(2, 4, 6), m);
    ExpectVecNear(r, 1, 2, 3, 2, 0);
    m.m[15] = 0.0f;
    TransformCoordProject(r, Vector4(2, 4, 6), m);
    ExpectVecNear(r, 2, 4, 6, 0, 0);

    // Homogeneous: the origin takes the translation row directly.
    Matrix4 t = MatrixTranslation(2, 4, 6);
    t.m[15] = 2.0f;
    TransformCoordHomogeneous(r, Vector4(0, 0, 0), t);
    ExpectVecNear(r, 1, 2, 3, 2, 0);
    t.m[15] = 0.0f;
    TransformCoordHomogeneous(r, Vector4(0, 0, 0), t);
    ExpectVecNear(r, 0, 0, 0, 0, 0);
    TransformCoordHomogeneous(r, Vector4(1, 0, 0), t);  // w' = 0 away from the origin
    ExpectVecNear(r, 0, 0, 0, 0, 0);

    // Here w is 1, yet x and y of 1.5 in size still pass, so the side limits are wider than -w to
    // w. Depth 1 is inside and depth just below 0 is not.
    EXPECT_TRUE(IsInClipVolume(Vector4(1.5f, -1.5f, 1.0f), Ident()));
    EXPECT_FALSE(IsInClipVolume(Vector4(0, 0, -0.01f), Ident()));
}

TEST(Matrix4, InversesAndTheirIdentityFallbacks) {
    const Matrix4 a = SampleAffine();
    Matrix4 inv;
    ExpectMatrixNear(MatrixMultiply(a, MatrixInverseAffine(a)), Ident());
    ExpectMatrixNear(MatrixMultiply(a, MatrixInverse(inv, a)), Ident());

    // A permutation with m0 = 0 needs pivoting.
    Matrix4 perm;
    // Column 0 will read 0, 0, 1, 3 from the top, so m0 cannot be the divisor and rows must be
    // exchanged.
    MatrixZero(perm);
    perm.m[1] = perm.m[6] = perm.m[8] = perm.m[15] = 1.0f;
    perm.m[12] = 3.0f;
    ExpectMatrixNear(MatrixMultiply(perm, MatrixInverse(inv, perm)), Ident(), 0);

    // A full projective matrix.
    Matrix4 p = a;
    p.m[3] = 0.2f;
    p.m[11] = -0.4f;
    ExpectMatrixNear(MatrixMultiply(p, MatrixInverse(inv, p)), Ident());

    Matrix4 zeroRow = a;
    zeroRow.m[4] = zeroRow.m[5] = zeroRow.m[6] = 0.0f;
    ExpectMatrixNear(MatrixInverseAffine(zeroRow), Ident(), 0);
    Matrix4 zero;
    MatrixZero(zero);
    ExpectMatrixNear(MatrixInverse(inv, zero), Ident(), 0);
    // The first two columns reduce normally and the zero pivot appears at the third. The fallback
    // must then replace the partly reduced result with a full identity.
    Matrix4 rankThree = Ident();
    rankThree.m[10] = 0.0f;  // column 2 empty below the diagonal
    ExpectMatrixNear(MatrixInverse(inv, rankThree), Ident(), 0);

    // Transpose in place.
    Matrix4 t = a;
    // Source and destination are the same object, so both elements of a mirrored pair must be read
    // before either is written.
    MatrixTranspose(t, t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[4 * r + c], a.m[4 * c + r]);
}

TEST(Matrix4, IdentityTestIgnoresTheLastColumn) {
    Matrix4 m = Ident();
    m.m[15] = 5.0f;
    m.m[3] = 2.0f;
    EXPECT_TRUE(m.IsIdentity());
    m.m[12] = 0.001f;
    EXPECT_FALSE(m.IsIdentity());
}

TEST(Matrix4, DecomposeRefusesHugeOrBadElements) {
    // The size limit lies below 2e7 and applies to both signs. A refusal returns 1 and still
    // overwrites the fives in all three outputs, so callers must check the result to tell the
    // fallback from a real decomposition.
    for (float bad : {2e7f, -2e7f, kNaN}) {
        Matrix4 m = Ident();
        m.m[13] = bad;
        Vector4 s(5, 5, 5, 5), t(5, 5, 5, 5);
        Quaternion q(5, 5, 5, 5);
        EXPECT_EQ(MatrixDecompose(m, s, q, t), 1) << bad;
        ExpectVecNear(s, 1, 1, 1, 0, 0);
        ExpectVecNear(q, 1, 0, 0, 0, 0);
        ExpectVecNear(t, 0, 0, 0, 0, 0);
    }

    const Matrix4 m = MatrixMultiply(MatrixMultiply(MatrixScaling(2, 3, 4), MatrixRotationZ(0.5f)),
                                     MatrixTranslation(5, 6, 7));
    Vector4 s(0, 0, 0, 9), t;
    Quaternion q;
    EXPECT_EQ(MatrixDecompose(m, s, q, t), 0);
    ExpectVecNear(s, 2, 3, 4, 9, 1e-5f);  // w not written
    ExpectVecNear(t, 5, 6, 7, 0, 0);
    Matrix4 rebuilt;
    ExpectMatrixNear(MatrixRotationQuaternion(rebuilt, q), MatrixRotationZ(0.5f));

    Matrix4 noScale;
    // Scaling is the first factor of m, so the translation (5, 6, 7) was never scaled and must
    // survive. The factors 2, 3 and 4 are the lengths of the first three rows.
    MatrixRemoveScaling(noScale, m);
    Matrix4 expected = MatrixMultiply(MatrixRotationZ(0.5f), MatrixTranslation(5, 6, 7));
    ExpectMatrixNear(noScale, expected);
    Matrix4 sc;
    MatrixExtractScaling(sc, m);
    ExpectMatrixNear(sc, MatrixScaling(2, 3, 4));
}

TEST(Matrix4, SineTablesAndLookup) {
    InitSinCosTables();
    struct Case {
        float angle;
        int index;
    };
    // One table entry covers 2 * pi / 512, about 0.01227, and the index rounds to the nearest:
    // 0.0061 is 0.497 of a step and gives 0, while 0.0062 is 0.505 and gives 1. Negative angles
    // wrap, so a quarter turn back is -128 + 512 = 384.
    const Case cases[] = {{0.0f, 0}, {-0.001f, 0}, {kHalfPi, 128}, {kPi, 256}, {-kHalfPi, 384}, {0.0061f, 0},
                          {0.0062f, 1}, {2 * kPi, 0}, {-60.0f, SinCosIndex(-60.0f + 20 * kPi)}};
    for (const auto& c : cases) EXPECT_EQ(SinCosIndex(c.angle), c.index) << c.angle;
    EXPECT_EQ(SinTable[0], 0.0f);
    EXPECT_EQ(CosTable[0], 1.0f);
    EXPECT_NEAR(SinTable[128], 1.0f, 1e-6f);
    EXPECT_NEAR(CosTable[256], -1.0f, 1e-6f);
    EXPECT_NEAR(SinTable[300], std::sin(300 * 2 * kPi / 512), 1e-6f);

    Matrix4 m = Ident(), z = MatrixRotationZ(kHalfPi);
    m.m[12] = 4.0f;
    // Only the 3 x 3 part is replaced, so the translation of 4 stays. A quarter turn falls on
    // entry 128, so rounding to a table step costs no accuracy here.
    m.SetRotationZTable(kHalfPi);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(m.m[i], z.m[i], 1e-6f);
    EXPECT_EQ(m.m[12], 4.0f);

    Matrix4 xyz;
    MatrixRotationTableXYZ(xyz, Vector4(0, 0, kHalfPi));
    ExpectMatrixNear(xyz, z);
}

TEST(Matrix4, HenAlertsOnTestedElements) {
    struct Case {
        const char* name;
        int element;  // of the left factor made not-a-number
        size_t alerts;
    };
    // Row r of a feeds only row r of the product; m0, m6 and m12 are tested.
    const Case cases[] = {{"row 0", 1, 1}, {"row 1", 4, 1}, {"row 2", 9, 0}, {"row 3", 15, 1}};
    for (const auto& c : cases) {
        Matrix4 a = SampleAffine();
        a.m[c.element] = kNaN;
        plat::AlertSink sink;
        Matrix4 out;
        MatrixMultiply(out, a, SampleAffine());
        EXPECT_EQ(sink.CountOf("hen"), c.alerts) << c.name;
        EXPECT_EQ(sink.Count(), c.alerts) << c.name;
    }
    plat::AlertSink sink;
    Vector4 r;
    // The x value enters all four output sums, and not-a-number times 0 is still not-a-number, so
    // each output component raises its own alert.
    TransformCoord(r, Vector4(kNaN, 0, 0), Ident());
    EXPECT_EQ(sink.CountOf("hen"), 4u);
    sink.Clear();
    TransformCoord(r, Vector4(1, 2, 3), Ident());
    EXPECT_EQ(sink.Count(), 0u);
}

TEST(Matrix4, MissingMatrixTranslation) {
    plat::AlertSink sink;
    Vector4 out(1, 1, 1, 1);
    // A null matrix raises one alert and zeroes out, so the ones set above must not remain.
    Matrix4::GetTranslation(nullptr, out);
    EXPECT_EQ(sink.CountOf("arien"), 1u);
    ExpectVecNear(out, 0, 0, 0, 0, 0);
    Matrix4 t = MatrixTranslation(1, 2, 3);
    Matrix4::GetTranslation(&t, out);
    ExpectVecNear(out, 1, 2, 3, 0, 0);
}

TEST(Quaternion, AxisAngleScalesTheCallersAxis) {
    Vector4 axis(0, 0, 1, 7);
    Quaternion q;
    // The call multiplies the caller's axis by sin(angle / 2), here 0.7071, and leaves it that
    // way. Code that needs the axis again must keep a copy; its w of 7 is not touched.
    QuaternionRotationAxis(q, axis, kHalfPi);
    ExpectVecNear(q, 0, 0, 0.70710678f, 0.70710678f);
    ExpectVecNear(axis, 0, 0, 0.70710678f, 7);

    Vector4 none(0, 0, 0);
    QuaternionRotationAxis(q, none, 0.0f);
    ExpectVecNear(q, 0, 0, 0, 1, 0);
}

TEST(Quaternion, ProductComposesLikeMatrices) {
    const Quaternion quarter(0, 0, 0.70710678f, 0.70710678f);
    Quaternion r;
    QuaternionMultiply(r, Quaternion(0, 0, 0, 1), quarter);
    ExpectVecNear(r, quarter.x, quarter.y, quarter.z, quarter.w, 0);
    // Two quarter turns make a half turn: z = 2 * 0.7071 * 0.7071 = 1 and w = 0.5 - 0.5 = 0.
    QuaternionMultiply(r, quarter, quarter);
    ExpectVecNear(r, 0, 0, 1, 0);

    Vector4 ax(1, 2, 3), ay(-2, 0.5f, 1);
    Quaternion a, b, ab;
    QuaternionRotationAxis(a, ax, 0.8f);
    QuaternionRotationAxis(b, ay, -2.1f);
    QuaternionMultiply(ab, a, b);
    Matrix4 ma, mb, mab;
    ExpectMatrixNear(MatrixRotationQuaternion(mab, ab),
                     MatrixMultiply(MatrixRotationQuaternion(ma, a), MatrixRotationQuaternion(mb, b)));

    Matrix4 m;
    // The length is divided out, so w = 2 still means no turn, and a zero quaternion gives the
    // identity instead of a division by zero.
    ExpectMatrixNear(MatrixRotationQuaternion(m, Quaternion(0, 0, 0, 2)), Ident(), 0);
    ExpectMatrixNear(MatrixRotationQuaternion(m, Quaternion(0, 0, 0, 0)), Ident(), 0);
}

TEST(Quaternion, SlerpTakesTheShorterArc) {
    Vector4 axis(0.3f, -0.5f, 0.8f);
    Quaternion q, neg, r;
    QuaternionRotationAxis(q, axis, 1.2f);
    neg = Quaternion(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        // The two ends have a negative dot product but are the same rotation. Negating one makes
        // them equal, so the result stays at q for each t.
        QuaternionSlerp(r, q, neg, t);
        ExpectVecNear(r, q.x, q.y, q.z, q.w, 1e-6f);
    }

    const Quaternion id(0, 0, 0, 1), half(0, 0, 1, 0), farNeg(0, 0, -0.6f, -0.8f);
    QuaternionSlerp(r, id, half, 0.0f);
    ExpectVecNear(r, 0, 0, 0, 1);
    QuaternionSlerp(r, id, half, 1.0f);
    ExpectVecNear(r, 0, 0, 1, 0);
    // The midpoint of the chord would be (0, 0, 0.5, 0.5), which is not of unit length.
    QuaternionSlerp(r, id, half, 0.5f);  // spherical, not the chord
    ExpectVecNear(r, 0, 0, 0.70710678f, 0.70710678f);
    QuaternionSlerp(r, id, farNeg, 1.0f);  // b negated: ends at -b
    ExpectVecNear(r, 0, 0, 0.6f, 0.8f);
}

TEST(Quaternion, FromMatrixBranches) {
    Quaternion q(9, 9, 9, 9);
    int axis = 42;
    // No axis is chosen for the identity and the caller's 42 is left alone, so a caller must
    // preset the variable to tell the cases apart.
    QuaternionRotationMatrix(q, Ident(), -1, &axis);
    ExpectVecNear(q, 0, 0, 0, 1, 0);
    EXPECT_EQ(axis, 42);

    // The trace is 1 - 1 - 1 = -1 and w is 0, so w cannot serve as the divisor for the other
    // components and an axis is chosen instead.
    QuaternionRotationMatrix(q, RotX(kPi), -1, &axis);
    ExpectVecNear(q, 1, 0, 0, 0);
    EXPECT_EQ(axis, 0);

    // Half turns about y and z pick their own axis; a round trip through the
    // matrix recovers the rotation either way.
    struct Case {
        Vector4 axis;
        float angle;
        int chosen;
    };
    // Angles near pi keep the trace 1 + 2 * cos(angle) negative, about -0.88 for 2.8, so an axis
    // is chosen in each case. Where x and y are equal, the expected choice is y.
    const Case cases[] = {{{0, 1, 0}, kPi, 1}, {{0, 0, 1}, kPi, 2}, {{1, 1, 0.2f}, 2.8f, 1}, {{0.1f, 0, 1}, 2.9f, 2}};
    for (const auto& c : cases) {
        Vector4 ax = c.axis;
        ax.Normalize3();
        Quaternion src, back;
        QuaternionRotationAxis(src, ax, c.angle);
        Matrix4 m, m2;
        MatrixRotationQuaternion(m, src);
        axis = -1;
        QuaternionRotationMatrix(back, m, -1, &axis);
        EXPECT_EQ(axis, c.chosen);
        ExpectMatrixNear(MatrixRotationQuaternion(m2, back), m);
    }
}

}  // namespace
