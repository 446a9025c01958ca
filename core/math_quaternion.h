#pragma once
// Quaternions {x, y, z, w}, w the scalar part, in the Vector4 layout. The
// matrix of q maps a row vector p to conj(q) * p * q, so the matrix of a * b
// is (matrix of a) * (matrix of b). The neutral value of the failure paths
// is (1, 0, 0, 0).
#include "core/math_matrix.h"

struct Quaternion : Vector4 {
    using Vector4::Vector4;
    Quaternion() = default;
    explicit Quaternion(const Vector4& v) : Vector4(v) {}
};
static_assert(sizeof(Quaternion) == 16, "Quaternion shares the Vector4 layout");

// Rotation by angle about axis; the caller's axis x, y, z are scaled in place
// by sin(angle / 2). The result is always of unit length.
Quaternion& QuaternionRotationAxis(Quaternion& out, Vector4& axis, float angle);

// Hamilton product a * b. out may alias a or b.
inline Quaternion& QuaternionMultiply(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    float x = a.y * b.z - a.z * b.y + a.w * b.x + b.w * a.x;
    float y = a.z * b.x - a.x * b.z + a.w * b.y + b.w * a.y;
    float z = a.x * b.y - a.y * b.x + a.w * b.z + b.w * a.z;
    float w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    out.x = x; out.y = y; out.z = z; out.w = w;
    return out;
}

// out = a + (b - a) * t, then Normalize4.
inline Quaternion& QuaternionLerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    float x = a.x + (b.x - a.x) * t;
    float y = a.y + (b.y - a.y) * t;
    float z = a.z + (b.z - a.z) * t;
    float w = a.w + (b.w - a.w) * t;
    out.x = x; out.y = y; out.z = z; out.w = w;
    out.Normalize4();
    return out;
}

// Spherical interpolation along the shorter arc; close rotations (and a
// vanishing sine) take the normalised linear path.
inline Quaternion& QuaternionSlerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t) {
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    Quaternion bb = b;
    if (c < 0.0f) {
        bb.x = -b.x; bb.y = -b.y; bb.z = -b.z; bb.w = -b.w;
        c = -c;
    }
    if (c < -1.0f) c = -1.0f;
    if (c >= 0.9825f) return QuaternionLerp(out, a, bb, t);
    float theta = std::acos(c);
    float s = std::sin(theta);
    if (s == 0.0f) return QuaternionLerp(out, a, bb, t);
    float k = 1.0f / s;
    float wa = std::sin((1.0f - t) * theta) * k;
    float wb = std::sin(t * theta) * k;
    out.x = a.x * wa + bb.x * wb;
    out.y = a.y * wa + bb.y * wb;
    out.z = a.z * wa + bb.z * wb;
    out.w = a.w * wa + bb.w * wb;
    return out;
}

// The quaternion of the rotation part of m. axisHint -1 picks the largest
// diagonal; axisOut (may be null) receives the chosen axis on that path.
Quaternion& QuaternionRotationMatrix(Quaternion& out, const Matrix4& m, int axisHint = -1, int* axisOut = nullptr);
