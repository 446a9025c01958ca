/*
 * Builds quaternions from an axis with an angle or from a rotation matrix; both routines clear out
 * before reading their input, so out must not share storage with it.
 */
#include "core/math_quaternion.h"

#include <cmath>

Quaternion& QuaternionRotationAxis(Quaternion& out, Vector4& axis, float angle) {
    out.Set4(0.0f, 0.0f, 0.0f, 0.0f);
    float h = angle / 2.0f;
    float s = mathdetail::SinF(h);
    axis.x *= s;
    axis.y *= s;
    axis.z *= s;
    float c = mathdetail::CosF(h);
    // The angle holds only for a unit axis: one of length 2 doubles the tangent of the half angle.
    float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z + c * c);
    if (len != 0.0f) {
        float k = 1.0f / len;
        out.Set4(axis.x * k, axis.y * k, axis.z * k, c * k);
    } else {
        out.Set4(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return out;
}

Quaternion& QuaternionRotationMatrix(Quaternion& out, const Matrix4& m, int axisHint, int* axisOut) {
    out.Set4(0.0f, 0.0f, 0.0f, 0.0f);
    const float* e = m.m;
    // For a pure rotation with m15 = 1 this sum is 4w², so r is 4|w|. From 1 upwards |w| is at
    // least 0.5, which keeps the divisor r at 2 or more.
    float trace = e[0] + e[5] + e[10] + e[15];
    if (trace >= 1.0f) {
        float r = 2.0f * std::sqrt(trace);
        float k = 1.0f / r;
        out.Set4((e[9] - e[6]) * k, (e[2] - e[8]) * k, (e[4] - e[1]) * k, r * 0.25f);
        return out;
    }
    const float diag[3] = {e[0], e[5], e[10]};
    int axis;
    if (axisHint == -1) {
        axis = e[0] > e[5] ? 0 : 1;
        if (e[10] > diag[axis]) axis = 2;
    } else if (axisHint == 0 || axisHint == 1) {
        axis = axisHint;
    } else {
        axis = 2;
    }
    int f = (axis + 1) % 3, g = (f + 1) % 3;
    auto at = [e](int i, int j) { return e[4 * i + j]; };
    // Here r is four times the chosen component, hence the quarter below.
    float r = 2.0f * std::sqrt(diag[axis] - diag[f] - diag[g] + 1.0f);
    float k = r < 1e-7f ? 0.0f : 1.0f / r;
    float comp[3];
    comp[axis] = r * 0.25f;
    comp[f] = k * (at(axis, f) + at(f, axis));
    comp[g] = k * (at(axis, g) + at(g, axis));
    out.Set4(comp[0], comp[1], comp[2], k * (at(g, f) - at(f, g)));
    if (axisOut) *axisOut = axis;
    return out;
}
