/*
 * Turns position, rotation and scale tracks into matrices and poses at a given frame.
 * FoldConstantTracks replaces tracks that hardly change by constants, and the three component
 * getters look for a constant first, then a track, then a neutral default. Evaluate composes their
 * results directly, while the transition methods first blend a captured pose towards the pose of a
 * target frame. CObj::NearestFrameOnPath goes the other way, from a point to a frame of the
 * position track.
 */
#include "model/keymatrix.h"

#include <cmath>
#include <cstring>

#include "model/keycurve.h"
#include "model/obj.h"

// Within one percent counts as one, and w is ignored.
bool ScaleIsOne(const Vector4& s) {
    auto one = [](float v) { return v > 0.99f && v < 1.01f; };
    return one(s.x) && one(s.y) && one(s.z);
}

void KeyMatrix::Init() {
    for (AnimTrack& t : track) t.Init();
    for (void*& p : trackPtr) p = nullptr;
    constPosition = Vector4();
    constRotation = Vector4();
    constScale = Vector4();
    constFlags = colorFlag = colorOption = genericFlag = genericOption = vectorRotation = 0;
    pad[0] = pad[1] = 0;
    slot = -1;
}

void KeyMatrix::Free() {
    // The constants and constFlags are kept, so components that were folded still evaluate after
    // this.
    for (AnimTrack& t : track) t.Free();
    for (void*& p : trackPtr) p = nullptr;
    vectorRotation = 0;
}

// Folds a track with one key, or with two nearly equal keys, of which the first is kept. Longer
// tracks stay even if all their keys agree.
void KeyMatrix::FoldConstantTracks() {
    Vector4* constants[3] = {&constPosition, &constRotation, &constScale};
    for (int i = 0; i < 3; ++i) {
        AnimTrack& t = track[i];
        bool fold = t.count == 1;
        if (t.count == 2) {
            const float* a = t.keys[0].value;
            const float* b = t.keys[1].value;
            fold = Vector4(a[0], a[1], a[2], a[3]).NearEqualRelativeCapped(Vector4(b[0], b[1], b[2], b[3]), 0.01f, 0.01f);
        }
        if (!fold) continue;
        const float* v = t.keys[0].value;
        *constants[i] = Vector4(v[0], v[1], v[2], v[3]);
        // The bit follows the track index, so kConstPosition, kConstRotation and kConstScale must
        // stay in track order.
        constFlags |= static_cast<uint8_t>(1u << i);
        // Must come after the copy above, because v points into the keys being freed.
        t.Free();
        if (i == 2 && ScaleIsOne(constScale)) constFlags |= kConstScaleOne;
    }
}

Vector4 KeyMatrix::PositionAt(float f) const {
    if (constFlags & kConstPosition) return constPosition;
    if (track[0].count > 0) return EvaluateTrackValue(track[0], f, false, false);
    return Vector4(0, 0, 0, 1);
}

Vector4 KeyMatrix::RotationAt(float f, bool alignSign) const {
    if (constFlags & kConstRotation) return constRotation;
    // With vectorRotation set, the third argument is false, as it is for positions and scales. A
    // constant rotation ignores alignSign.
    if (track[1].count > 0) return EvaluateTrackValue(track[1], f, vectorRotation == 0, alignSign);
    return Vector4(0, 0, 0, 1);
}

Vector4 KeyMatrix::ScaleAt(float f) const {
    if (constFlags & kConstScale) return constScale;
    if (track[2].count > 0) return EvaluateTrackValue(track[2], f, false, false);
    return Vector4(1, 1, 1, 1);
}

int KeyMatrix::MaxKeyCount() const {
    int m = 0;
    for (const AnimTrack& t : track) m = t.count > m ? t.count : m;
    return m;
}

namespace {
void Compose(Matrix4& out, const Vector4& rotation, const Vector4* scale, const Vector4& position) {
    // Has to come first, since it would overwrite the scale and the translation.
    out.SetRotationQuaternion(Quaternion(rotation));  // writes all sixteen entries
    if (scale) out.ScaleRows(scale->x, scale->y, scale->z);
    out.SetTranslation(position);
}
}  // namespace

void KeyMatrix::Evaluate(Matrix4& out, float f) const {
    Vector4 s;
    bool scaled = false;
    // The flag saves evaluating the scale at all; a scale within one percent of one is evaluated
    // but not applied.
    if (!(constFlags & kConstScaleOne)) {
        s = ScaleAt(f);
        scaled = !ScaleIsOne(s);
    }
    Compose(out, RotationAt(f, true), scaled ? &s : nullptr, PositionAt(f));
}

void KeyMatrix::CapturePose(float f, KeyPose& out) const {
    out.position = PositionAt(f);
    out.rotation = RotationAt(f, false);
    out.scale = ScaleAt(f);
}

// Blends p, which holds the start pose on entry, towards the pose at frame a. The keys lie at 0
// and n - 1, so with n = 11 and s = 5 the rotation is slerped halfway, while position and scale
// follow the spline and have covered 0.5625 of the way. From s = n - 1 on, the result is the
// target pose.
void KeyMatrix::CaptureTransitionPose(int a, float s, int n, KeyPose& p) const {
    KeyPose t;
    CapturePose(static_cast<float>(a), t);
    KeyCurve2 curve[3];
    const Vector4* from[3] = {&p.position, &p.rotation, &p.scale};
    const Vector4* to[3] = {&t.position, &t.rotation, &t.scale};
    Vector4 result[3];
    for (int i = 0; i < 3; ++i) {
        curve[i].Clear();
        curve[i].AppendKey(0, from[i]->x, from[i]->y, from[i]->z, from[i]->w, 0);
        curve[i].AppendKey(n - 1, to[i]->x, to[i]->y, to[i]->z, to[i]->w, 0);
        curve[i].EvaluateAt(s, &result[i].x, &result[i].y, &result[i].z, &result[i].w, i == 1);
    }
    p.position = result[0];
    p.rotation = result[1];
    p.scale = result[2];
}

void KeyMatrix::EvaluateTransition(Matrix4& out, int a, float s, int n, const KeyPose& pose) const {
    // Works on a copy, so the caller's start pose can serve the next step of the same transition.
    KeyPose copy = pose;
    CaptureTransitionPose(a, s, n, copy);
    const bool scaled = !(constFlags & kConstScaleOne) && !ScaleIsOne(copy.scale);
    Compose(out, copy.rotation, scaled ? &copy.scale : nullptr, copy.position);
}

// Treats the position keys as a chain of straight segments, picks the one closest to the point and
// returns the frame at the point's projection on it. Without position keys the outputs come from
// m_matrix and the frame is 0. Each output may be null.
float CObj::NearestFrameOnPath(const Vector4& point, Vector4* position, Vector4* rotation, Vector4* scale) const {
    if (m_keymat && m_keymat->track[0].count > 0) {
        const AnimTrack& t = m_keymat->track[0];
        float frame;
        if (t.count == 1) {
            frame = static_cast<float>(t.keys[0].frame);
        } else {
            auto P = [&t](int i) { return Vector4(t.keys[i].value[0], t.keys[i].value[1], t.keys[i].value[2], 0); };
            float best = 9999999.0f;
            int b = 0;
            for (int j = 0; j + 1 < t.count; ++j) {
                const float d = point.SegmentDistanceSq(P(j), P(j + 1));
                // The strict comparison lets the earlier segment win a tie.
                if (d < best) {
                    best = d;
                    b = j;
                }
            }
            const Vector4 dir = P(b + 1).Sub(P(b)), rel = Vector4(point.x, point.y, point.z, 0).Sub(P(b));
            const float len = dir.Length3();
            // Two keys at almost the same place give no direction to project on, and dividing by
            // the length would fail.
            if (len <= 0.001f) {
                frame = static_cast<float>(t.keys[b].frame);
            } else {
                // Fraction of the segment at the projected point. For keys at (0,0,0) on frame 10
                // and (4,0,0) on frame 20, the point (1,3,0) gives 0.25 and so frame 12.5.
                const float u = (dir.x / len) * (rel.x / len) + (dir.y / len) * (rel.y / len) + (dir.z / len) * (rel.z / len);
                if (u <= 0.0f)
                    frame = static_cast<float>(t.keys[b].frame);
                else if (u >= 1.0f)
                    frame = static_cast<float>(t.keys[b + 1].frame);
                else
                    frame = static_cast<float>(t.keys[b].frame) +
                            u * static_cast<float>(t.keys[b + 1].frame - t.keys[b].frame);
            }
        }
        // The track is evaluated with its own interpolation, so this position may lie off the
        // straight segment used for the search.
        if (position) EvaluateTrack(t, frame, &position->x, &position->y, &position->z, &position->w, false, false);
        if (rotation)
            EvaluateTrack(m_keymat->track[1], frame, &rotation->x, &rotation->y, &rotation->z, &rotation->w, false, false);
        if (scale) EvaluateTrack(m_keymat->track[2], frame, &scale->x, &scale->y, &scale->z, &scale->w, false, false);
        return frame;
    }
    if (position && rotation && scale) {
        Quaternion q;
        MatrixDecompose(m_matrix, *scale, q, *position);
        *rotation = q;
        return 0.0f;
    }
    if (position) *position = m_matrix.CopyTranslation();
    if (rotation) {
        Matrix4 r;
        // The scale has to go first, because a quaternion can only be taken from a pure rotation.
        MatrixRemoveScaling(r, m_matrix);
        Quaternion q;
        QuaternionRotationMatrix(q, r);
        *rotation = q;
    }
    if (scale) {
        // The length of a matrix row is the scale of that axis. It is never negative, so a
        // mirrored axis loses its sign.
        auto row = [this](int i) {
            return std::sqrt(m_matrix.m[4 * i] * m_matrix.m[4 * i] + m_matrix.m[4 * i + 1] * m_matrix.m[4 * i + 1] +
                             m_matrix.m[4 * i + 2] * m_matrix.m[4 * i + 2]);
        };
        *scale = Vector4(row(0), row(1), row(2), 1.0f);
    }
    return 0.0f;
}
