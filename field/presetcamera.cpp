// The preset camera of boss fights: the boss hands the camera a block of
// parameters and the camera looks at the player, the boss or between them,
// eased over from the view that was on screen.
#include <algorithm>
#include <cmath>

#include "core/math_util.h"
#include "core/math_view.h"
#include "field/camera.h"

namespace {

constexpr float kPiPresetcamera = 3.14159265f;
constexpr float kTwoPiPresetcamera = 2.0f * kPiPresetcamera;
// About one degree in radians, the floor for the perspective both when parameters arrive and after
// the zoom.
constexpr float kMinPerspectivePresetcamera = 0.01745f;
// The screen measures of this camera are taken on a fixed 480 x 272 screen,
// whatever the real one is.
constexpr float kRefHalfW = 240.0f, kRefHalfH = 136.0f;

// Both (-pi, pi] and [-pi, pi] wraps: they differ only at -pi itself.
float Wrap(float a) { return WrapPi(a); }

// Only x, y and z are blended; w is taken from the end point.
Vector4 Lerp3Presetcamera(const Vector4& from, const Vector4& to, float k) {
    return Vector4(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k, from.z + (to.z - from.z) * k, to.w);
}

Vector4 Normalized(Vector4 v) {
    v.Normalize3();
    return v;
}

Vector4 Cross(const Vector4& a, const Vector4& b) {
    Vector4 r;
    return Cross3(r, a, b);
}

Vector4 TurnedAbout(const Vector4& v, const Vector4& axis, float angle) {
    Vector4 r = v;
    return r.RotateAboutAxis(axis, angle);
}

// Position of point on the reference screen through view and projection.
Vector4 ReferenceScreen(const Vector4& point, const Matrix4& view, const Matrix4& proj) {
    Matrix4 vp;
    MatrixMultiply(vp, view, proj);
    const float* m = vp.m;
    float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float w = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    // A w of 0 skips the division. The mapping below flips y: (0, 0) lands on (240, 136) and (1,
    // 1) on (480, 0), the top right corner.
    if (w != 0.0f) x /= w, y /= w;
    return Vector4((x + 1.0f) * kRefHalfW, (1.0f - y) * kRefHalfH, 0.0f, 0.0f);
}

// Where the line from p along dir meets the plane through a, b and c.
bool LinePlane(const Vector4& p, const Vector4& dir, const Vector4& a, const Vector4& b, const Vector4& c,
               Vector4& hit) {
    const Vector4 n = Cross(b.Sub(a), c.Sub(a));
    const float den = Dot3(n, dir);
    // Fails when the line runs parallel to the plane or the three points lie in one line.
    // Otherwise t may be negative, so a crossing behind p counts as well.
    if (std::fabs(den) < 1e-12f) return false;
    const float t = Dot3(n, a.Sub(p)) / den;
    hit = Vector4(p.x + dir.x * t, p.y + dir.y * t, p.z + dir.z * t, 0.0f);
    return true;
}

// Half-angle of a screen offset n (in half-screens) scaled to the perspective.
float EdgeAngle(float n, float perspective) {
    // The acos term equals atan(n), and 0.7854 is atan(1), so an offset of one half-screen gives
    // half the perspective. An n of 0.733 gives about 0.40 of it.
    return std::acos(1.0f / std::sqrt(1.0f + n * n)) / 0.7854f * perspective * 0.5f;
}

// Takes a tenth off the shift per call, but no more than 5 units: a length of 20 becomes 18, one
// of 100 becomes 95. A tiny remainder is set to zero so that the decay ends.
void DecayShift(Vector4& s) {
    if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f) return;
    Vector4 w(0.1f * s.x, 0.1f * s.y, 0.1f * s.z, 0.0f);
    const float len = w.Length3();
    if (len > 5.0f) w.ScaleAssign(5.0f / len);
    s = Vector4(s.x - w.x, s.y - w.y, s.z - w.z, 0.0f);
    if (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z) < 0.001f) s = Vector4();
}

}  // namespace

// Has to come before SetBossCameraParams: a change of mode resets parameters here, and the easing
// is counted in the snapshot made here. Repeating the current mode without force keeps both view
// and parameters. Modes outside 1..3 are ignored.
void GameCamera::SavePreset(int newMode, int force, int clearFrames) {
    if (newMode < 1 || newMode > 3) return;
    if (!presetSnapshot) presetSnapshot = new PresetSnapshot{};
    PresetSnapshot& s = *presetSnapshot;
    if (newMode != presetMode || force) {
        s.eye = viewEye;
        s.look = viewTarget;
        // Read before the reset below overwrites the parameters, and while presetMode still names
        // the outgoing mode. Coming from the ordinary camera, the perspective is that of cur.
        s.perspective = presetMode != 0 ? presetParams.perspective : cur.perspective;
        s.blend = presetMode != 0 && presetParams.keepOtherInView ? presetBlend : 1.0f;
        PresetCameraParams& p = presetParams;
        p.maxBlend = 0.0f;
        p.faceFromOther = p.keepOtherInView = p.easeFrames = 0;
        p.distance = kDefaultDistance;
        p.perspective = kDefaultPerspective;
        p.pitch = kBaseElevation;
        p.lookHeight = p.yaw = 0.0f;
        p.otherPoint = nullptr;
        p.rampOn = p.keepTargetInView = 0;
        presetBlend = 1.0f;
        s.valid = 1;
        s.lookShift = Vector4();
    }
    if (clearFrames) s.framesLeft = s.framesTotal = 0;
    styleWord = 255;
    presetMode = newMode;
}

void GameCamera::SetBossCameraParams(const PresetCameraParams& in) {
    PresetCameraParams& p = presetParams;
    p = in;
    if (p.easeFrames < 0) p.easeFrames = 0;
    // UpdatePreset divides by this distance when it pulls the view back, so it must not reach
    // zero.
    if (p.distance < 1.0f) p.distance = 1.0f;
    if (p.perspective < kMinPerspectivePresetcamera) p.perspective = kMinPerspectivePresetcamera;
    p.yawMin = Wrap(p.yawMin);
    p.yawMax = Wrap(p.yawMax);
    // Keeps the arc running upward across the seam at pi: limits of 3 and -3 become 3 and 3.283,
    // an arc of 0.283.
    if (p.yawMin > p.yawMax) p.yawMax += kTwoPiPresetcamera;
    // An easing under way is only ever lengthened: with 10 steps left a request for 30 starts over
    // at 30, with 40 left it changes nothing.
    if (presetSnapshot && presetSnapshot->framesLeft < p.easeFrames)
        presetSnapshot->framesLeft = presetSnapshot->framesTotal = p.easeFrames;
}

void GameCamera::ReleasePreset() {
    presetMode = 0;
    styleWord = 255;
    delete presetSnapshot;
    presetSnapshot = nullptr;
}

// Only the low eight bits are kept, so -1 is stored as 255, the value SavePreset and ReleasePreset
// write.
void GameCamera::SetStyle(int v) { styleWord = static_cast<uint8_t>(v & 0xFF); }

// Builds a fresh eye and look point from the parameters at each step, then corrects them in turn:
// yaw, distance, pull-back, shift, easing and height limits. The result goes back into the
// snapshot, from which the next step starts.
void GameCamera::UpdatePreset() {
    // 1. A mode without its snapshot ends the preset camera.
    if (!presetSnapshot || presetMode == 0) {
        ReleasePreset();
        return;
    }
    PresetSnapshot& snap = *presetSnapshot;
    PresetCameraParams& prm = presetParams;
    const bool easing = snap.valid && snap.framesLeft > 0;

    // 2. Hand-over weights.
    float k = 1.0f, rho = prm.perspective, beta = presetBlend;
    if (easing) {
        // The weight is 1 over the steps left: with four left it runs 1/4, 1/3, 1/2, 1. As the
        // snapshot moves along too, a fixed goal is approached evenly and met exactly on the last
        // step.
        k = 1.0f / static_cast<float>(snap.framesLeft);
        rho = snap.perspective + k * (rho - snap.perspective);
        beta = snap.blend + k * (beta - snap.blend);
    }
    snap.perspective = rho;
    snap.blend = beta;
    float D = prm.distance;
    const float pitch = prm.pitch;

    // 3. Yaw on screen and the step's yaw.
    const float Yc = snap.valid ? kPiPresetcamera - AngleOf(snap.eye.x - snap.look.x, snap.eye.y - snap.look.y) : prm.yaw;
    float Y = prm.yaw;

    // 4. Look point, follow target and other point.
    const Vector4* T = followTarget;
    const Vector4* O = prm.otherPoint;
    Vector4 P;
    Vector4 otherCopy;
    if (presetMode == 2) {
        P = prm.otherPoint ? *prm.otherPoint : lookAt;
        // The copy is taken before lookHeight is added, so the yaw and near-range sums below use
        // the point itself and not the raised look point.
        otherCopy = P;
        O = &otherCopy;
    } else if (presetMode == 3 && T && prm.otherPoint) {
        P = Lerp3Presetcamera(*T, *prm.otherPoint, 0.5f);
    } else {
        P = T ? *T : lookAt;
    }
    P.w = 0.0f;
    P.z += prm.lookHeight;

    // 5. Facing away from the other point, the arc and the near range.
    if (prm.faceFromOther) {
        // Same form as Yc with the other point in place of the look point, so the eye ends up on
        // the target's far side and looks past it toward the other point.
        Y = T && O ? kPiPresetcamera - AngleOf(T->x - O->x, T->y - O->y) : Yc;
        if (prm.yawLimitsOn) {
            const float r = prm.yawMax - prm.yawMin;
            float a = Y - prm.yawMin;
            // An infinite angle would keep these loops running for ever, hence the test. An angle
            // in the gap ends up negative: an arc of width 1 from 0 turns 2 into -4.28, which the
            // next test rejects.
            if (std::isfinite(a)) {
                while (a < 0.0f) a += kTwoPiPresetcamera;
                while (a > r) a -= kTwoPiPresetcamera;
            }
            if (!(a >= 0.0f && a <= r)) {
                const float s = Wrap(Y - Yc);
                const float dMin = Wrap(Yc - prm.yawMin), dMax = Wrap(Yc - prm.yawMax);
                // If the yaw on screen is outside the arc as well, the limit nearer to it is
                // taken. Otherwise the limit lies on the side toward which the wanted yaw turns.
                if ((dMin < 0.0f || dMin > r) && (dMax > 0.0f || dMax < -r))
                    Y = std::fabs(dMax) > std::fabs(dMin) ? prm.yawMin : prm.yawMax;
                else
                    Y = s >= 0.0f ? prm.yawMax : prm.yawMin;
            }
        }
        if (prm.nearRange > 0.0f && T && O) {
            const float d = std::sqrt(T->DistanceSq2(*O));
            if (d < prm.nearRange) {
                if (prm.nearExponent <= 0.0f) {
                    Y = Yc;
                } else {
                    // When the points are close, small moves swing the direction between them
                    // widely, so only part of the turn is made. At half the range an exponent of 2
                    // gives 0.25 of it; an exponent of 0 or less holds the yaw.
                    const float u = std::pow(std::clamp(d / prm.nearRange, 0.0f, 1.0f), prm.nearExponent);
                    float e = Wrap(Y - Yc);
                    if (prm.yawLimitsOn) {
                        // Through the middle of the arc, never across its gap.
                        const float m = 0.5f * (prm.yawMin + prm.yawMax);
                        const float m1 = Wrap(Yc - m), m2 = Wrap(Y - m);
                        // With the middle at 0, going from 2 to -2 the short way would be +2.28
                        // through the gap; this makes it -4, back through the middle.
                        if (m1 * m2 < 0.0f) {
                            if (e > 0.0f && m2 < 0.0f)
                                e -= kTwoPiPresetcamera;
                            else if (e < 0.0f && m2 > 0.0f)
                                e += kTwoPiPresetcamera;
                        }
                    }
                    Y = Yc + u * e;
                }
            }
        }
    }

    // 6.
    const float persp = std::max(rho * zoomFactor, kMinPerspectivePresetcamera);

    // 7. Distance ramp; its pitch is read from the next step on.
    if (prm.rampOn) {
        const Vector4 v = prm.rampPointA.Sub(prm.rampPointB);
        const float L = v.Length3();
        if (L > 0.01f) {
            const Vector4 dir(v.x / L, v.y / L, v.z / L, 0.0f);
            // t is 0 at point A and L at point B, measured along the line between them. With L =
            // 20 and t = 5, u is 0.25: scales of 1 and 2 then multiply the distance by 1.25.
            const float t = Dot3(dir, prm.rampPointA.Sub(P));
            if (t >= L) {
                prm.pitch = prm.rampPitchB;
                if (prm.rampScaleB >= 1.0f) D *= prm.rampScaleB;
            } else if (t < 0.0f) {
                prm.pitch = prm.rampPitchA;
                if (prm.rampScaleA >= 1.0f) D *= prm.rampScaleA;
            } else {
                const float u = std::clamp(t / L, 0.0f, 1.0f);
                prm.pitch = (1.0f - u) * prm.rampPitchA + u * prm.rampPitchB;
                if (prm.rampScaleA >= 1.0f && prm.rampScaleB >= 1.0f)
                    D *= (1.0f - u) * prm.rampScaleA + u * prm.rampScaleB;
                else
                    prm.rampScaleA = prm.rampScaleB = 0.0f;
            }
        }
    }

    // 8.
    Vector4 E(0.0f, -D, 0.0f, 0.0f);
    // The tilt has to come before the turn, because RotateX works about the fixed x axis and would
    // tilt a turned offset sideways.
    E.RotateX(pitch);
    E.RotateZ(Y);

    // 9. Pull back while a watched point drifts toward the screen's edge.
    if (prm.keepOtherInView) {
        Matrix4 v, pr;
        MatrixLookAt(v, P.Add(E), P, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
        MatrixPerspectiveFov(pr, persp, aspect, cur.nearClip, cur.farClip);
        // Picks the points the camera is not aimed at: the target in mode 2, both in mode 3, the
        // other point in mode 1.
        const Vector4* watched[2] = {};
        if (presetMode == 2)
            watched[0] = T;
        else if (presetMode == 3)
            watched[0] = T, watched[1] = prm.otherPoint;
        else
            watched[0] = prm.otherPoint;
        float q = 0.0f;
        const Vector4* Q = nullptr;
        for (const Vector4* w : watched) {
            if (!w) continue;
            const Vector4 s = ReferenceScreen(*w, v, pr);
            // 1 means halfway from the centre to the edge, 2 the edge itself. The limit of 0.64 is
            // thus reached about 77 pixels to the side or 44 up or down.
            const float qx = std::fabs(s.x - 240.0f) / 120.0f, qy = std::fabs(s.y - 136.0f) / 68.0f;
            if (!Q || qx > q) q = qx, Q = w;
            if (qy > q) q = qy, Q = w;
        }
        if (Q && q > 0.64f) {
            const float R = q / 0.64f;
            Vector4 F(0.0f, -1.0f, 0.0f, 0.0f);
            F.RotateX(pitch);
            F.RotateZ(Y);
            const float f = Dot3(F, P.Add(E).Sub(*Q)) / D;
            // f is 1 for a point level with the look point and falls to 0 level with the eye,
            // where backing off changes less. With q = 0.96, R is 1.5; at f = 1 a beta of 1 moves
            // to 1.15.
            const float g = f >= 0.0f ? 1.0f + (R - 1.0f) * f : 1.0f + std::fabs(f) * (R + 1.0f);
            beta = 0.7f * beta + 0.3f * g;
        } else if (beta != 1.0f) {
            // Gives back 30 percent of the excess per step, so 2 becomes 1.7, and stops at 1.
            beta = std::max(1.0f, 0.7f * beta + 0.3f);
        }
    }

    // 10.
    if (beta != 1.0f) {
        // A maxBlend of 1 or less means no upper limit.
        if (prm.maxBlend > 1.0f && beta > prm.maxBlend) beta = prm.maxBlend;
        presetBlend = beta;
        E.ScaleAssign(beta);
    }

    // 11.
    Vector4 G = P.Add(E);

    // 12. Shift the view so that the player stays inside the screen box.
    Vector4& S = snap.lookShift;
    // Mode 1 already looks at the target and needs no shift.
    const bool keepTarget = prm.keepTargetInView && (presetMode == 2 || presetMode == 3);
    if (keepTarget && T) {
        Matrix4 v, pr;
        MatrixLookAt(v, G, P, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
        MatrixPerspectiveFov(pr, persp, aspect, cur.nearClip, cur.farClip);
        // Measured in the view before the shift is added, so the correction found below is the
        // whole shift needed and not an addition to the old one.
        const Vector4 s = ReferenceScreen(*T, v, pr);
        if (s.x >= 64.0f && s.x <= 416.0f && s.y >= 48.0f && s.y <= 256.0f) {
            DecayShift(S);
        } else {
            const Vector4 V = P.Sub(G);
            const Vector4 R1 = Cross(V.Sub(Vector4(0.0f, 0.0f, 100.0f, 0.0f)), V);
            const Vector4 R2 = Cross(R1, V);
            const Vector4 t = Normalized(T->Sub(G));
            const bool right = Dot3(Normalized(R1), t) > 0.0f;
            const bool above = Dot3(Normalized(R2), t) > 0.0f;
            // 176 pixels is the way from the centre at 240 to the box sides at 64 and 416; 88 is
            // the way from 136 up to the top side at 48.
            const float ah = EdgeAngle(176.0f * 2.0f / 480.0f, persp);
            const float at = 1.275f * EdgeAngle(88.0f * 2.0f / 272.0f, persp);
            const float ab = 1.275f * EdgeAngle(72.0f * 2.0f / 272.0f, persp);
            const Vector4 Vn = Normalized(V);
            Vector4 Hl = Vn, Hr = Vn;
            Hl.RotateZ(kPiPresetcamera / 2.0f);
            Hl.z = 0.0f;
            Hl.Normalize3();
            Hr.RotateZ(-kPiPresetcamera / 2.0f);
            Hr.z = 0.0f;
            Hr.Normalize3();
            Vector4 CL = TurnedAbout(V, Normalized(Cross(Vn, Hl)), -ah);
            CL.AddAssign(Hl.Scale(aspect * Dot3(Hl, CL) - 1.0f));
            Vector4 CR = TurnedAbout(V, Normalized(Cross(Vn, Hr)), -ah);
            CR.AddAssign(Hr.Scale(aspect * Dot3(Hr, CR) - 1.0f));
            const Vector4 CT = TurnedAbout(V, Hr, -at), CB = TurnedAbout(V, Hl, -ab);
            // Four points that, with the eye as apex, span the side planes of the box as a
            // pyramid.
            const Vector4 c0 = G.Add(CL).Add(CT), c1 = G.Add(CR).Add(CT);
            const Vector4 c2 = G.Add(CR).Add(CB), c3 = G.Add(CL).Add(CB);
            const Vector4 dir = T->Sub(P);
            Vector4 best, h;
            float bestD = 0.0f;
            bool hit = false;
            // Keeps the crossing nearest to the look point, where the line toward the target first
            // leaves the pyramid.
            auto consider = [&](const Vector4& a, const Vector4& b) {
                if (!LinePlane(P, dir, G, a, b, h)) return;
                const float d = P.DistanceSq3(h);
                if (!hit || d < bestD) best = h, bestD = d, hit = true;
            };
            // Only the planes on the target's side are tried, since LinePlane would also accept
            // crossings on the opposite side, behind the look point.
            if (right)
                consider(c1, c2);
            else
                consider(c0, c3);
            if (above)
                consider(c0, c1);
            else
                consider(c3, c2);
            if (hit) {
                // Moving the view by this offset brings the target onto the box's edge. The 95
                // percent weight smooths it: from zero, an offset of 10 gives 9.5, then 9.975.
                const Vector4 off = T->Sub(best);
                S = Vector4(0.05f * S.x + 0.95f * off.x, 0.05f * S.y + 0.95f * off.y, 0.05f * S.z + 0.95f * off.z,
                            0.0f);
            }
        }
    } else if (!keepTarget) {
        DecayShift(S);
    }

    // 13.
    styleFov = 0.0f;
    // Eye and look point move by the same vector, so direction and distance stay as computed.
    G = Vector4(G.x + S.x, G.y + S.y, G.z + S.z, G.w);
    P = Vector4(P.x + S.x, P.y + S.y, P.z + S.z, P.w);

    // 14. Ease from the snapshot's view: 1/n of the remaining way each step.
    if (easing) {
        const float h0 = std::sqrt(snap.look.DistanceSq2(snap.eye)), h1 = std::sqrt(P.DistanceSq2(G));
        const float a0 = AngleOf(snap.look.x - snap.eye.x, snap.look.y - snap.eye.y);
        const float a1 = AngleOf(P.x - G.x, P.y - G.y);
        // Angle and horizontal distance are eased separately, so the eye swings around the look
        // point and does not cut straight past it. The wrap takes the short way: from 3 to -3 is a
        // turn of 0.283.
        const float h = h0 + k * (h1 - h0), a = a0 + k * Wrap(a1 - a0);
        P = Lerp3Presetcamera(snap.look, P, k);
        Vector4 off(0.0f, -h, 0.0f, 0.0f);
        off.RotateZ(-a);
        G = Vector4(P.x + off.x, P.y + off.y, snap.eye.z + k * (G.z - snap.eye.z), G.w);
        --snap.framesLeft;
    }

    // 15.
    if (prm.eyeHeightLimitsOn) {
        if (G.z < prm.eyeHeightMin)
            G.z = prm.eyeHeightMin;
        else if (G.z > prm.eyeHeightMax)
            G.z = prm.eyeHeightMax;
    }

    // 16.
    eye = G;
    lookAt = P;
    // Takes no arguments, so the members must be set first. The snapshot is filled from them
    // afterwards and so holds the view as finally placed.
    KeepOffSurface();
    snap.look = lookAt;
    snap.eye = eye;
    snap.valid = 1;
    // persp includes the zoom while the snapshot keeps the perspective without it, so easing does
    // not apply the zoom twice.
    ApplyView(eye, lookAt, persp, 0);
}
