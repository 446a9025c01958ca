/*
 * Builds, combines, inverts and takes apart 4x4 matrices stored row by row for row vectors: the
 * translation sits in m[12] to m[14], and in a product the left factor acts first. The builders
 * fill a matrix passed as out and return it, and the by-value forms wrap them. The table rotations
 * read SinTable and CosTable, so InitSinCosTables has to run before them. The inverses answer a
 * singular matrix with the identity instead of an error, while MatrixDecompose reports bad input
 * through its return value.
 */
#include "core/math_matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/math_quaternion.h"
#include "platform/alert.h"

// One full turn in 512 steps, about 0.7 degrees each. The entries are zero until InitSinCosTables
// has run, and a table rotation made before that would flatten its input.
float SinTable[512];
float CosTable[512];

void InitSinCosTables() {
    const float step = 0.01227184571f;
    const float pi = 3.141593f;
    const float offsets[4] = {0.0f, 0.5f * pi, pi, 1.5f * pi};
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 128; ++i) {
            float a = static_cast<float>(i) * step;
            // Each quarter starts again from its own offset, so the error of the rounded step does
            // not build up over the whole turn. Entry 192 is q = 1, i = 64: 0.7854 + 1.5708 =
            // 2.3562, with sine 0.7071 and cosine -0.7071.
            float angle = a + offsets[q];
            SinTable[128 * q + i] = static_cast<float>(std::sin(static_cast<double>(angle)));
            CosTable[128 * q + i] = static_cast<float>(std::cos(static_cast<double>(angle)));
        }
    }
}

Matrix4& Matrix4::Identity() { return MatrixIdentity(*this); }

Matrix4& Matrix4::SetRotationQuaternion(const Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float n = x * x + y * y + z * z + w * w;
    // Dividing by the squared length lets quaternions of other lengths work, and a zero quaternion
    // gives the identity. For x = y = 0 and z = w = 1, n is 2 and s is 1, so m[1] = -1 and m[4] =
    // 1: the same matrix as MatrixRotationZ at 90 degrees.
    float s = n > 0.0f ? 2.0f / n : 0.0f;
    m[0] = 1.0f - s * (y * y + z * z);
    m[1] = s * (x * y - w * z);
    m[2] = s * (x * z + w * y);
    m[4] = s * (x * y + w * z);
    m[5] = 1.0f - s * (x * x + z * z);
    m[6] = s * (y * z - w * x);
    m[8] = s * (x * z - w * y);
    m[9] = s * (y * z + w * x);
    m[10] = 1.0f - s * (x * x + y * y);
    // The old translation is lost here; MatrixRemoveScaling puts it back after calling this.
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return *this;
}

// Writes only the upper 3x3 part. The translation and the last column keep their values, so the
// matrix must already hold valid ones.
Matrix4& Matrix4::SetRotationZTable(float a) {
    int i = SinCosIndex(a);
    float c = CosTable[i], s = SinTable[i];
    m[0] = m[5] = c;
    m[1] = -s;
    m[4] = s;
    m[2] = m[6] = m[8] = m[9] = 0.0f;
    m[10] = 1.0f;
    return *this;
}

// Stores a * b in both this matrix and out. The last column of b is taken to be 0, 0, 0, 1 and its
// first three entries are not read, so a projection must not be passed as b.
Matrix4& Matrix4::MultiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    float r[16];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r[4 * row + c] = a.m[4 * row] * b.m[c] + a.m[4 * row + 1] * b.m[4 + c] + a.m[4 * row + 2] * b.m[8 + c];
    // The translation of a goes through b before that of b is added: (1, 2, 3) through a doubling
    // with translation (10, 0, 0) gives (12, 4, 6).
    for (int c = 0; c < 3; ++c)
        r[12 + c] = a.m[12] * b.m[c] + a.m[13] * b.m[4 + c] + a.m[14] * b.m[8 + c] + a.m[15] * b.m[12 + c];
    for (int row = 0; row < 4; ++row) r[4 * row + 3] = a.m[4 * row + 3] * b.m[15];
    // The product was built in r, so a, b and out may be this same matrix.
    for (int i = 0; i < 16; ++i) m[i] = r[i];
    out = *this;
    return out;
}

Matrix4& Matrix4::CopyRotationTransposed(const Matrix4& src) {
    // All nine values are read before any is written, so src may be this matrix. For a pure
    // rotation the transpose is also the inverse. Translation and last column stay as they were.
    float t[9] = {src.m[0], src.m[4], src.m[8], src.m[1], src.m[5], src.m[9], src.m[2], src.m[6], src.m[10]};
    m[0] = t[0]; m[1] = t[1]; m[2] = t[2];
    m[4] = t[3]; m[5] = t[4]; m[6] = t[5];
    m[8] = t[6]; m[9] = t[7]; m[10] = t[8];
    return *this;
}

// Scales before the matrix acts, so the translation row is left alone. ScaleRows4 also covers the
// last column, which matters when that column is not 0, 0, 0, 1.
Matrix4& Matrix4::ScaleRows(float sx, float sy, float sz) {
    for (int i = 0; i < 3; ++i) {
        m[i] *= sx;
        m[4 + i] *= sy;
        m[8 + i] *= sz;
    }
    return *this;
}

Matrix4& Matrix4::ScaleRows4(float sx, float sy, float sz) {
    for (int i = 0; i < 4; ++i) {
        m[i] *= sx;
        m[4 + i] *= sy;
        m[8 + i] *= sz;
    }
    return *this;
}

Matrix4& Matrix4::ScaleColumns(float sx, float sy, float sz) {
    // Scales after the matrix has acted, so row 3 is included: with sx = 2 a translation of 5
    // along x becomes 10.
    for (int row = 0; row < 4; ++row) {
        m[4 * row] *= sx;
        m[4 * row + 1] *= sy;
        m[4 * row + 2] *= sz;
    }
    return *this;
}

Vector4& Matrix4::GetTranslation(const Matrix4* matrix, Vector4& out) {
    // A null matrix raises the alert and still yields a defined result, all zeros including w.
    if (!matrix) {
        plat::Alert("arien");
        out.Set4(0.0f, 0.0f, 0.0f, 0.0f);
        return out;
    }
    return matrix->GetTranslation(out);
}

Matrix4& MatrixIdentity(Matrix4& out) {
    // A copy of the constant: every object's constructor sets one.
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out.m, kIdentity, sizeof kIdentity);
    return out;
}

Matrix4& MatrixZero(Matrix4& out) {
    for (float& e : out.m) e = 0.0f;
    return out;
}

Matrix4& MatrixTranslation(Matrix4& out, float x, float y, float z) {
    MatrixIdentity(out);
    out.m[12] = x;
    out.m[13] = y;
    out.m[14] = z;
    return out;
}

Matrix4 MatrixTranslation(float x, float y, float z) {
    Matrix4 r;
    return MatrixTranslation(r, x, y, z);
}

Matrix4& MatrixScaling(Matrix4& out, float x, float y, float z) {
    MatrixZero(out);
    out.m[0] = x;
    out.m[5] = y;
    out.m[10] = z;
    out.m[15] = 1.0f;
    return out;
}

Matrix4 MatrixScaling(float x, float y, float z) {
    Matrix4 r;
    return MatrixScaling(r, x, y, z);
}

Matrix4& MatrixRotationX(Matrix4& out, float a) {
    // The signs are set for row vectors: at 90 degrees (0, 1, 0) becomes (0, 0, -1). The Y and Z
    // builders and SetRotationQuaternion share this handedness, so a sign changed in one of them
    // would make the others disagree.
    float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
    MatrixZero(out);
    out.m[0] = 1.0f;
    out.m[5] = c;
    out.m[6] = -s;
    out.m[9] = s;
    out.m[10] = c;
    out.m[15] = 1.0f;
    return out;
}

Matrix4& MatrixRotationY(Matrix4& out, float a) {
    float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
    MatrixZero(out);
    out.m[0] = c;
    out.m[2] = s;
    out.m[5] = 1.0f;
    out.m[8] = -s;
    out.m[10] = c;
    out.m[15] = 1.0f;
    return out;
}

Matrix4 MatrixRotationY(float a) {
    Matrix4 r;
    return MatrixRotationY(r, a);
}

Matrix4& MatrixRotationZ(Matrix4& out, float a) {
    float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
    MatrixZero(out);
    out.m[0] = c;
    out.m[1] = -s;
    out.m[4] = s;
    out.m[5] = c;
    out.m[10] = 1.0f;
    out.m[15] = 1.0f;
    return out;
}

Matrix4 MatrixRotationZ(float a) {
    Matrix4 r;
    return MatrixRotationZ(r, a);
}

Matrix4& MatrixRotationQuaternion(Matrix4& out, const Quaternion& q) { return out.SetRotationQuaternion(q); }

namespace {

using Builder = Matrix4& (*)(Matrix4&, float);

// Product of the three axis rotations in order, leaving out zero angles.
Matrix4& ChainRotations(Matrix4& out, Builder f0, float a0, Builder f1, float a1, Builder f2, float a2) {
    Matrix4 acc;
    bool any = false;
    const Builder fs[3] = {f0, f1, f2};
    const float as[3] = {a0, a1, a2};
    for (int i = 0; i < 3; ++i) {
        // A zero angle would only multiply by the identity.
        if (as[i] == 0.0f) continue;
        Matrix4 r;
        fs[i](r, as[i]);
        // The first factor is copied, later ones are multiplied on the right, so f0 acts on a
        // vector first. MatrixMultiply has to accept its destination as the left factor.
        if (any)
            MatrixMultiply(acc, acc, r);
        else
            acc = r;
        any = true;
    }
    if (!any) return MatrixIdentity(out);
    out = acc;
    return out;
}

}  // namespace

Matrix4& MatrixRotationYXZ(Matrix4& out, float a, float b, float c) {
    // The angles run against the order in the name: a turns about Z, b about X and c about Y, and
    // the Y turn acts first.
    return ChainRotations(out, MatrixRotationY, c, MatrixRotationX, b, MatrixRotationZ, a);
}

Matrix4& MatrixRotationZXY(Matrix4& out, float a, float b, float c) {
    // Here c turns about Z and acts first, then b about X, then a about Y.
    return ChainRotations(out, MatrixRotationZ, c, MatrixRotationX, b, MatrixRotationY, a);
}

// The written-out product of the Y, X and Z turns in that order, without any matrix
// multiplication. Unlike in MatrixRotationYXZ, each component of angles belongs to the axis of the
// same name, and each angle is rounded to a table step.
Matrix4& MatrixRotationTableXYZ(Matrix4& out, const Vector4& angles) {
    int ix = SinCosIndex(angles.x), iy = SinCosIndex(angles.y), iz = SinCosIndex(angles.z);
    float sx = SinTable[ix], cx = CosTable[ix];
    float sy = SinTable[iy], cy = CosTable[iy];
    float sz = SinTable[iz], cz = CosTable[iz];
    MatrixZero(out);
    out.m[0] = sz * sy * sx + cy * cz;
    out.m[1] = cz * sy * sx - cy * sz;
    out.m[2] = sy * cx;
    out.m[4] = cx * sz;
    out.m[5] = cx * cz;
    out.m[6] = -sx;
    out.m[8] = sz * cy * sx - sy * cz;
    out.m[9] = sx * cy * cz + sy * sz;
    out.m[10] = cy * cx;
    out.m[15] = 1.0f;
    return out;
}

Matrix4& MatrixScaleRotateTranslate(Matrix4& out, const Vector4* translation, const Vector4* scale,
                                    const Vector4* degrees, int order) {
    Matrix4 acc;
    // Scale, rotation and translation are applied in this order, and a null pointer leaves its
    // step out. With scale 2 and translation (5, 0, 0) the point (1, 0, 0) lands on (7, 0, 0); the
    // translation itself is not scaled.
    if (scale)
        MatrixScaling(acc, scale->x, scale->y, scale->z);
    else
        MatrixIdentity(acc);
    if (degrees && (degrees->x != 0.0f || degrees->y != 0.0f || degrees->z != 0.0f)) {
        const float k = 0.0174533f;
        Matrix4 r;
        // The components do not go to the axes of the same name. With order 0, x turns about Z, y
        // about X and z about Y; otherwise x turns about Y, y about X and z about Z, all with
        // reversed sign.
        if (order)
            MatrixRotationZXY(r, -degrees->x * k, -degrees->y * k, -degrees->z * k);
        else
            MatrixRotationYXZ(r, degrees->x * k, degrees->y * k, degrees->z * k);
        MatrixMultiply(acc, acc, r);
    }
    if (translation && (translation->x != 0.0f || translation->y != 0.0f || translation->z != 0.0f)) {
        Matrix4 t;
        MatrixTranslation(t, translation->x, translation->y, translation->z);
        MatrixMultiply(acc, acc, t);
    }
    // Building in acc keeps out unchanged until the inputs have been read.
    out = acc;
    return out;
}

Vector4& TransformCoordProject(Vector4& out, const Vector4& p, const Matrix4& m) {
    const float* e = m.m;
    float x = p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12];
    float y = p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13];
    float z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
    float w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
    // With w = 0 the coordinates stay undivided. out.w receives the w from before the division, so
    // a caller can still see it; p.w is not read and counts as 1.
    if (w != 0.0f) {
        float r = 1.0f / w;
        x *= r; y *= r; z *= r;
    }
    out.x = x; out.y = y; out.z = z; out.w = w;
    mathdetail::CheckHen(&out.x, 4);
    return out;
}

Vector4& TransformCoordHomogeneous(Vector4& out, const Vector4& v, const Matrix4& m) {
    if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) {
        Vector4 r;
        TransformCoord(r, v, m);
        // Unlike TransformCoordProject, a zero w clears the whole result instead of leaving it
        // undivided.
        if (r.w == 0.0f) {
            out.Set4(0.0f, 0.0f, 0.0f, 0.0f);
        } else {
            out.Set4(r.x / r.w, r.y / r.w, r.z / r.w, r.w);
        }
        return out;
    }
    // For the origin only the last row contributes, so the result is the translation divided by w,
    // and w = 1 needs no division.
    float w = m.m[15];
    if (w == 0.0f)
        out.Set4(0.0f, 0.0f, 0.0f, 0.0f);
    else if (w == 1.0f)
        out.Set4(m.m[12], m.m[13], m.m[14], w);
    else
        out.Set4(m.m[12] / w, m.m[13] / w, m.m[14] / w, w);
    return out;
}

// Leaves the translation out, as a direction has no position, and sets w to 1. Scaling in m
// changes the length, and the result is not normalised again.
Vector4& TransformNormal(Vector4& out, const Vector4& v, const Matrix4& m) {
    const float* e = m.m;
    float x = v.x * e[0] + v.y * e[4] + v.z * e[8];
    float y = v.x * e[1] + v.y * e[5] + v.z * e[9];
    float z = v.x * e[2] + v.y * e[6] + v.z * e[10];
    out.Set4(x, y, z, 1.0f);
    return out;
}

bool IsInClipVolume(const Vector4& p, const Matrix4& m) {
    Vector4 r;
    TransformCoordProject(r, p, m);
    // x and y get half a unit of slack beyond the usual -1 to 1, so a point at 1.2 still passes;
    // depth gets none.
    return -1.5f <= r.x && r.x <= 1.5f && -1.5f <= r.y && r.y <= 1.5f && 0.0f <= r.z && r.z <= 1.0f;
}

Matrix4& MatrixInverseAffine(Matrix4& out, const Matrix4& src) {
    const float* m = src.m;
    const float terms[6] = {m[0] * m[5] * m[10],  m[6] * m[1] * m[8],  m[4] * m[2] * m[9],
                            -m[2] * m[5] * m[8], -m[1] * m[4] * m[10], -m[0] * m[6] * m[9]};
    // The six products of the determinant are summed by sign, so spread is the sum of their sizes.
    // Comparing det with spread judges singularity independently of scale: a uniform scale of 0.01
    // has det 1e-6, but spread is the same, so the ratio is 1 and it is inverted.
    float pos = 0.0f, neg = 0.0f;
    for (float t : terms) {
        if (t >= 0.0f)
            pos += t;
        else
            neg += t;
    }
    float det = pos + neg;
    float spread = pos - neg;
    if (spread == 0.0f || det == 0.0f || std::fabs(det / spread) < 1e-15f) return MatrixIdentity(out);
    float k = 1.0f / det;
    float r[16];
    // The 3x3 part is the matrix of cofactors, transposed and divided by det. The last column of
    // src is not read and is taken as 0, 0, 0, 1.
    r[0] = (m[5] * m[10] - m[6] * m[9]) * k;
    r[1] = -(m[1] * m[10] - m[2] * m[9]) * k;
    r[2] = (m[1] * m[6] - m[2] * m[5]) * k;
    r[4] = -(m[4] * m[10] - m[6] * m[8]) * k;
    r[5] = (m[0] * m[10] - m[2] * m[8]) * k;
    r[6] = -(m[0] * m[6] - m[2] * m[4]) * k;
    r[8] = (m[4] * m[9] - m[5] * m[8]) * k;
    r[9] = -(m[0] * m[9] - m[1] * m[8]) * k;
    r[10] = (m[0] * m[5] - m[1] * m[4]) * k;
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;
    // Needs the finished 3x3 part: the inverse translation is the old one negated and sent through
    // it. Scale 2 with translation 6 gives 0.5 and -3, so 1 goes to 8 and back to 8 * 0.5 - 3 = 1.
    r[12] = -(m[12] * r[0] + m[13] * r[4] + m[14] * r[8]);
    r[13] = -(m[12] * r[1] + m[13] * r[5] + m[14] * r[9]);
    r[14] = -(m[12] * r[2] + m[13] * r[6] + m[14] * r[10]);
    for (int i = 0; i < 16; ++i) out.m[i] = r[i];
    return out;
}

Matrix4 MatrixInverseAffine(const Matrix4& m) {
    Matrix4 r;
    return MatrixInverseAffine(r, m);
}

Matrix4& MatrixInverse(Matrix4& out, const Matrix4& src) {
    // Gauss-Jordan elimination for a general matrix, projections included: the row steps that turn
    // a into the identity turn b from the identity into the inverse. src is copied first, so out
    // may be the same matrix.
    float a[4][4], b[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = src.m[4 * r + c];
            b[r][c] = (r == c) ? 1.0f : 0.0f;
        }
    auto swapRows = [&](int r0, int r1) {
        for (int c = 0; c < 4; ++c) {
            std::swap(a[r0][c], a[r1][c]);
            std::swap(b[r0][c], b[r1][c]);
        }
    };
    bool done[4] = {false, false, false, false};
    int doneCount = 0;
    while (doneCount < 4) {
        bool progress = false;
        for (int i = 0; i < 4; ++i) {
            if (done[i]) continue;
            if (i < 3) {
                // Brings the largest entry of the column to the diagonal, which limits rounding
                // error and avoids a zero pivot where a lower row has something better. The last
                // row has none below it to search.
                int best = i;
                for (int r = i + 1; r < 4; ++r)
                    if (std::fabs(a[r][i]) > std::fabs(a[best][i])) best = r;
                if (best != i) swapRows(best, i);
            }
            // p, like e below, has to be a copy: the loop overwrites the very element it came
            // from.
            float p = a[i][i];
            if (p == 0.0f) continue;
            if (p != 1.0f) {
                for (int c = 0; c < 4; ++c) {
                    a[i][c] /= p;
                    b[i][c] /= p;
                }
            }
            for (int j = 0; j < 4; ++j) {
                if (j == i) continue;
                float e = a[j][i];
                if (e == 0.0f) continue;
                for (int c = 0; c < 4; ++c) {
                    a[j][c] -= e * a[i][c];
                    b[j][c] -= e * b[i][c];
                }
            }
            done[i] = true;
            ++doneCount;
            progress = true;
        }
        // A pass that completes no column means no usable pivot is left, so the matrix is
        // singular. Only an exact zero counts; a nearly singular matrix is still inverted, with
        // very large entries.
        if (!progress) return MatrixIdentity(out);
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * r + c] = b[r][c];
    return out;
}

Matrix4& MatrixTranspose(Matrix4& out, const Matrix4& m) {
    float r[16];
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) r[4 * row + c] = m.m[4 * c + row];
    for (int i = 0; i < 16; ++i) out.m[i] = r[i];
    return out;
}

namespace {

// With row vectors the length of row 0 is the scale along x, and so on. A length has no sign, so a
// mirrored axis scaled by -2 reports 2.
void RowLengths(const Matrix4& m, float len[3]) {
    for (int row = 0; row < 3; ++row) {
        const float* e = &m.m[4 * row];
        len[row] = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    }
}

// Copy with the translation cleared and rows 0..2 divided by their lengths
// (a zero length multiplies by 0).
Matrix4 RowNormalised(const Matrix4& m) {
    float len[3];
    RowLengths(m, len);
    Matrix4 r = m;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    for (int row = 0; row < 3; ++row) {
        float k = len[row] != 0.0f ? 1.0f / len[row] : 0.0f;
        for (int c = 0; c < 3; ++c) r.m[4 * row + c] *= k;
    }
    return r;
}

}  // namespace

Matrix4& MatrixExtractRotation(Matrix4& out, const Matrix4& m) {
    // The mirroring that RowLengths cannot show stays in the rows: a first row of (-2, 0, 0)
    // becomes (-1, 0, 0).
    out = RowNormalised(m);
    return out;
}

Matrix4& MatrixExtractScaling(Matrix4& out, const Matrix4& m) {
    float len[3];
    RowLengths(m, len);
    return MatrixScaling(out, len[0], len[1], len[2]);
}

Matrix4& MatrixRemoveScaling(Matrix4& out, const Matrix4& m) {
    // Saved first because out may be m itself, and the call below clears the translation.
    float tx = m.m[12], ty = m.m[13], tz = m.m[14];
    Quaternion q;
    // Going through a quaternion makes the resulting rows perpendicular and of unit length, which
    // dividing by the lengths alone does not do for a sheared matrix.
    QuaternionRotationMatrix(q, RowNormalised(m));
    q.Normalize4();
    out.SetRotationQuaternion(q);
    out.m[12] = tx;
    out.m[13] = ty;
    out.m[14] = tz;
    return out;
}

int MatrixDecompose(const Matrix4& m, Vector4& scaleOut, Quaternion& rotationOut, Vector4& translationOut) {
    for (float e : m.m) {
        // The negated form also catches NaN. A single bad element makes the call store fixed
        // values in the three outputs and return 1; success is 0, the reverse of the intersection
        // functions.
        if (!(e >= -10000000.0f && e <= 10000000.0f)) {
            scaleOut.Set4(1.0f, 1.0f, 1.0f, 0.0f);
            rotationOut.Set4(1.0f, 0.0f, 0.0f, 0.0f);
            translationOut.Set4(0.0f, 0.0f, 0.0f, 0.0f);
            return 1;
        }
    }
    translationOut.Set4(m.m[12], m.m[13], m.m[14], 0.0f);
    float len[3];
    RowLengths(m, len);
    // Only x, y and z are set here, so scaleOut.w keeps its earlier value, while the failure path
    // above sets it to 0.
    scaleOut.x = len[0];
    scaleOut.y = len[1];
    scaleOut.z = len[2];
    QuaternionRotationMatrix(rotationOut, RowNormalised(m));
    rotationOut.Normalize4();
    return 0;
}
