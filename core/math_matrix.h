#pragma once
// 4 x 4 matrices, row-major (element (r, c) is m[4r + c]). Points are row
// vectors multiplied on the left, so m12..m14 is the translation and in a * b
// the transform a applies first. The axis rotations turn opposite to the
// right-hand rule. Products and point transforms raise the alert "hen" once
// for every tested element that is not a number.
#include <type_traits>

#include "core/math_vector.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

struct Matrix4 {
    float m[16];  // no initialising constructor: set by an operation

    Matrix4& Identity();
    Matrix4& SetRotationQuaternion(const Quaternion& q);
    Matrix4& SetRotationIdentity() {
        m[0] = m[5] = m[10] = 1.0f;
        m[1] = m[2] = m[4] = m[6] = m[8] = m[9] = 0.0f;
        return *this;
    }
    // Rotation about z from the sine and cosine tables; the rest untouched.
    Matrix4& SetRotationZTable(float a);

    // this = a * b with both last columns taken as (0, 0, 0, m15); then
    // copied into out.
    Matrix4& MultiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b);

    // 3 x 3 part = transpose of src's 3 x 3 part.
    Matrix4& CopyRotationTransposed(const Matrix4& src);

    Matrix4& ScaleRows(float sx, float sy, float sz);
    Matrix4& ScaleRows4(float sx, float sy, float sz);
    Matrix4& ScaleColumns(float sx, float sy, float sz);

    float AxisXAngleXY() const { return AngleOf(m[0], m[1]); }
    float AxisYAngleXY() const { return AngleOf(m[4], m[5]); }
    float AxisXAngleXZ() const { return 1.570796f - AngleOf(m[0], m[2]); }
    float AxisYAngleYZ() const { return AngleOf(m[5], m[6]); }

    Vector4& GetTranslation(Vector4& out) const {
        out.x = m[12]; out.y = m[13]; out.z = m[14]; out.w = 0.0f;
        return out;
    }
    // For callers holding a matrix pointer that may be missing: raises
    // "arien" and returns the zero vector without reading.
    static Vector4& GetTranslation(const Matrix4* matrix, Vector4& out);
    Vector4 CopyTranslation() const { return Vector4(m[12], m[13], m[14], 0.0f); }
    Vector4& TranslationRow() { return *reinterpret_cast<Vector4*>(&m[12]); }
    const Vector4& TranslationRow() const { return *reinterpret_cast<const Vector4*>(&m[12]); }
    Matrix4& Translate(float dx, float dy, float dz) {
        m[12] += dx; m[13] += dy; m[14] += dz;
        return *this;
    }
    Matrix4& SetTranslation(const Vector4& v) {
        m[12] = v.x; m[13] = v.y; m[14] = v.z;
        return *this;
    }
    // m3, m7, m11 and m15 are not examined.
    bool IsIdentity() const {
        return m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f &&
               m[6] == 0.0f && m[8] == 0.0f && m[9] == 0.0f && m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f;
    }
};
static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen floats");
static_assert(std::is_trivial_v<Matrix4>, "Matrix4 has no initialising constructor");

// Sine and cosine of k * 2pi/512, filled by InitSinCosTables at device creation.
extern float SinTable[512];
extern float CosTable[512];
void InitSinCosTables();

// Table index of an angle: nearest entry, angles down to about -62.8 radians.
inline int SinCosIndex(float angle) {
    return mathdetail::TruncToInt((angle + 62.831852f + 0.006135f) * 81.48733f) & 511;
}

namespace mathdetail {
inline void CheckHen(const float* v, int count) {
    bool bad = false;
    for (int i = 0; i < count; ++i) bad |= (v[i] != v[i]);
    if (bad) [[unlikely]]
        ReportNotANumber("hen", v, count);
}
}  // namespace mathdetail

// Builders: write into out and return it.
Matrix4& MatrixIdentity(Matrix4& out);
Matrix4& MatrixZero(Matrix4& out);
Matrix4& MatrixTranslation(Matrix4& out, float x, float y, float z);
Matrix4 MatrixTranslation(float x, float y, float z);
Matrix4& MatrixScaling(Matrix4& out, float x, float y, float z);
Matrix4 MatrixScaling(float x, float y, float z);
Matrix4& MatrixRotationX(Matrix4& out, float a);
Matrix4& MatrixRotationY(Matrix4& out, float a);
Matrix4 MatrixRotationY(float a);
Matrix4& MatrixRotationZ(Matrix4& out, float a);
Matrix4 MatrixRotationZ(float a);
Matrix4& MatrixRotationQuaternion(Matrix4& out, const Quaternion& q);
// RotationY(c) * RotationX(b) * RotationZ(a), factors of angle 0 left out.
Matrix4& MatrixRotationYXZ(Matrix4& out, float a, float b, float c);
// RotationZ(c) * RotationX(b) * RotationY(a), factors of angle 0 left out.
Matrix4& MatrixRotationZXY(Matrix4& out, float a, float b, float c);
Matrix4& MatrixRotationTableXYZ(Matrix4& out, const Vector4& angles);
// Scaling (identity when scale is null) * rotation of the degrees (YXZ, or
// ZXY of the negated angles with order set) * translation; null or zero parts
// are left out.
Matrix4& MatrixScaleRotateTranslate(Matrix4& out, const Vector4* translation, const Vector4* scale,
                                    const Vector4* degrees, int order);

// out = a * b; "hen" test of out's m0, m6 and m12. out may alias a or b.
inline Matrix4& MatrixMultiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
#if defined(__SSE2__)
    const __m128 b0 = _mm_loadu_ps(&b.m[0]);
    const __m128 b1 = _mm_loadu_ps(&b.m[4]);
    const __m128 b2 = _mm_loadu_ps(&b.m[8]);
    const __m128 b3 = _mm_loadu_ps(&b.m[12]);
    __m128 r[4];
    for (int i = 0; i < 4; ++i) {
        const float* ar = &a.m[4 * i];
        __m128 s = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(ar[3]), b3));
        r[i] = s;
    }
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(&out.m[4 * i], r[i]);
#else
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                           a.m[4 * i + 3] * b.m[12 + j];
    for (int i = 0; i < 16; ++i) out.m[i] = r[i];
#endif
    if (mathdetail::AnyNan4(out.m[0], out.m[6], out.m[12], 0.0f)) [[unlikely]] {
        const float tested[3] = {out.m[0], out.m[6], out.m[12]};
        mathdetail::ReportNotANumber("hen", tested, 3);
    }
    return out;
}
inline Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    MatrixMultiply(r, a, b);
    return r;
}

// out = (v.x, v.y, v.z, 1) * m, all four components; "hen" test of all four.
inline Vector4& TransformCoord(Vector4& out, const Vector4& v, const Matrix4& m) {
#if defined(__SSE2__)
    __m128 s = _mm_mul_ps(_mm_set1_ps(v.x), _mm_loadu_ps(&m.m[0]));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(v.y), _mm_loadu_ps(&m.m[4])));
    s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(v.z), _mm_loadu_ps(&m.m[8])));
    s = _mm_add_ps(s, _mm_loadu_ps(&m.m[12]));
    _mm_storeu_ps(&out.x, s);
    if (_mm_movemask_ps(_mm_cmpunord_ps(s, s)) != 0) [[unlikely]]
        mathdetail::ReportNotANumber("hen", &out.x, 4);
#else
    float x = v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + m.m[12];
    float y = v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + m.m[13];
    float z = v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + m.m[14];
    float w = v.x * m.m[3] + v.y * m.m[7] + v.z * m.m[11] + m.m[15];
    out.x = x; out.y = y; out.z = z; out.w = w;
    mathdetail::CheckHen(&out.x, 4);
#endif
    return out;
}
// As TransformCoord, then x, y, z times 1/w' when w' is not 0 (w keeps w').
Vector4& TransformCoordProject(Vector4& out, const Vector4& p, const Matrix4& m);
Vector4& TransformCoordHomogeneous(Vector4& out, const Vector4& v, const Matrix4& m);
// (v.x, v.y, v.z) times the 3 x 3 part; out.w = 1.
Vector4& TransformNormal(Vector4& out, const Vector4& v, const Matrix4& m);
bool IsInClipVolume(const Vector4& p, const Matrix4& m);

// Inverses give the identity for a singular matrix.
Matrix4& MatrixInverseAffine(Matrix4& out, const Matrix4& m);
Matrix4 MatrixInverseAffine(const Matrix4& m);
Matrix4& MatrixInverse(Matrix4& out, const Matrix4& m);
Matrix4& MatrixTranspose(Matrix4& out, const Matrix4& m);
// The first rows of the transposed matrix (rows x 4 floats), as shader
// constant registers take a row-vector matrix: row r is (m[r], m[4+r], m[8+r], m[12+r]).
inline void MatrixTransposedRows(const Matrix4& m, int rows, float* out) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[4 * c + r];
}

Matrix4& MatrixExtractRotation(Matrix4& out, const Matrix4& m);
Matrix4& MatrixExtractScaling(Matrix4& out, const Matrix4& m);
Matrix4& MatrixRemoveScaling(Matrix4& out, const Matrix4& m);
// 0 on success; 1 with neutral outputs for a matrix with an element beyond
// +-1e7 or not a number.
int MatrixDecompose(const Matrix4& m, Vector4& scaleOut, Quaternion& rotationOut, Vector4& translationOut);
