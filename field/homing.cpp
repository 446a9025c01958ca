#include "field/homing.h"

#include <algorithm>
#include <cmath>

namespace homing {

namespace {

constexpr float kPi = 3.14159265f;

Vector4 Minus(const Vector4& a, const Vector4& b) { return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }

// Spherical interpolation of two unit directions. The quaternion slerp would
// take -d when the two are more than a right angle apart (right for
// rotations, where q and -q are one), which turns a direction away from its
// aim; directions are interpolated along their own arc.
Vector4 SlerpDirections(const Vector4& f, const Vector4& d, float c, float u) {
    if (c >= 0.9825f) {
        Vector4 v(f.x + (d.x - f.x) * u, f.y + (d.y - f.y) * u, f.z + (d.z - f.z) * u, 0.0f);
        return v.Normalize3();
    }
    const float theta = std::acos(std::fmax(-1.0f, c));
    const float s = std::sin(theta);
    if (s == 0.0f) return d;
    const float wf = std::sin((1.0f - u) * theta) / s, wd = std::sin(u * theta) / s;
    return Vector4(f.x * wf + d.x * wd, f.y * wf + d.y * wd, f.z * wf + d.z * wd, 0.0f);
}

// The new direction of one steer: straight at the aim when nearly there, a
// fixed turn when the aim lies behind, else at most maxTurn along the arc.
Vector4 TurnToward(const Vector4& f, const Vector4& d, float maxTurn, Vector4 (*behind)(const Vector4&, float)) {
    const float c = Dot3(f, d);
    if (c >= 0.9999f) return d;
    if (c < -0.99f) return behind(f, maxTurn);
    const float theta = std::acos(c);
    if (theta <= maxTurn) return d;
    const float chord = Minus(d, f).Length3();
    // The fraction of the chord that the law of sines puts maxTurn along.
    const float u = (std::sin(maxTurn) / std::sin((kPi - theta) * 0.5f + theta - maxTurn)) / chord;
    return SlerpDirections(f, d, c, u);
}

Vector4 Behind3D(const Vector4& f, float maxTurn) {
    Vector4 n = f;
    const float t = std::clamp(maxTurn, -kPi, kPi);
    // A vertical flight has no heading to turn about the vertical.
    if (std::fabs(f.x) + std::fabs(f.y) < 0.0001f)
        n.RotateX(t);
    else
        n.RotateZ(t);
    return n;
}

Vector4 BehindPlanar(const Vector4& f, float maxTurn) {
    Vector4 n = f;
    n.RotateZ(maxTurn);
    return n;
}

void SetMotion(SteerBody& body, const Vector4& n, float speed) {
    const float accel = body.acceleration.Length3();
    body.velocity = Vector4(n.x * speed, n.y * speed, n.z * speed, 0.0f);
    body.acceleration = Vector4(n.x * accel, n.y * accel, n.z * accel, 0.0f);
}

}  // namespace

SteerParams ReadSteerParams(const int32_t (*records)[4], int count, float defaultInterval) {
    SteerParams p;
    p.interval = defaultInterval;
    for (int i = 0; records && i < count; ++i) {
        const int32_t* r = records[i];
        if (r[0] != 8) continue;
        switch (r[1]) {
        case 3:
            p.rate = static_cast<float>(r[2]) * 0.01f;
            p.start = static_cast<float>(r[3]);
            break;
        case 4:
            p.interval = static_cast<float>(r[2]);
            p.end = static_cast<float>(r[3]);
            break;
        case 10:
            p.gain = static_cast<float>(r[2]) * 0.01f;
            p.gainCap = static_cast<float>(r[3]);
            break;
        default: break;
        }
    }
    return p;
}

Vector4 AimInOwnFrame(const Matrix4& orientation, const Vector4& direction, bool rescale) {
    Matrix4 m = orientation;
    m.m[12] = m.m[13] = m.m[14] = 0.0f;
    if (rescale) {
        for (int row = 0; row < 3; ++row) {
            float* a = &m.m[row * 4];
            const float len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            if (len > 0.0f)
                for (int k = 0; k < 3; ++k) a[k] /= len;
        }
    }
    Quaternion q;
    QuaternionRotationMatrix(q, m);
    q.Normalize4();
    const Quaternion conj(Vector4(-q.x, -q.y, -q.z, q.w));
    const Quaternion d(Vector4(direction.x, direction.y, direction.z, 1.0f));
    Quaternion t;
    QuaternionMultiply(t, q, d);
    QuaternionMultiply(t, t, conj);
    return Vector4(t.x, t.y, t.z, 0.0f);
}

void Steer3D(SteerBody& body, const Vector4& aim, float rate) {
    const float speed = body.velocity.Length3();
    if (speed <= 0.0f) return;  // nothing to turn
    const Vector4 f(body.velocity.x / speed, body.velocity.y / speed, body.velocity.z / speed, 0.0f);
    Vector4 n = TurnToward(f, Vector4(aim.x, aim.y, aim.z, 0.0f), rate * kTurnUnit, Behind3D);
    n.Normalize3();
    n.w = 0.0f;
    SetMotion(body, n, speed);
    if (n.x != 0.0f || n.y != 0.0f) {
        body.rotZ = AngleOf(n.x, n.y) - kPi;
        Vector4 turned = n;
        turned.RotateZ(body.rotZ);
        body.rotX = -(AngleOf(turned.z, turned.y) + kPi);
    } else {
        body.rotX = -(AngleOf(n.z, n.y) + kPi);
        body.rotZ = 0.0f;
    }
    body.rotY = 0.0f;
}

void SteerPlanar(SteerBody& body, const Vector4& aim, float rate, bool horizontalSpeed) {
    const float speed = horizontalSpeed ? body.velocity.Length2() : body.velocity.Length3();
    Vector4 f(body.velocity.x, body.velocity.y, 0.0f, 0.0f);
    if (f.Length2() <= 0.0f) return;  // no heading in the plane
    f.Normalize3();
    Vector4 n = TurnToward(f, Vector4(aim.x, aim.y, aim.z, 0.0f), rate * kTurnUnit, BehindPlanar);
    n.z = 0.0f;
    n.w = 0.0f;
    n.Normalize3();
    SetMotion(body, n, speed);
    body.velocity.z = 0.0f;
    body.acceleration.z = 0.0f;
    constexpr float kQuarter = 1.5707965f;
    if (n.x != 0.0f || n.y != 0.0f) {
        body.rotZ = -(AngleOf(n.y, n.x) - kQuarter);
        Vector4 turned = n;
        turned.RotateZ(body.rotZ - kQuarter);
        body.rotX = -(AngleOf(turned.z, turned.x) + kPi);
    } else {
        body.rotX = -(AngleOf(n.z, n.y) + kPi);
        body.rotZ = 0.0f;
    }
    body.rotY = 0.0f;
}

}  // namespace homing
