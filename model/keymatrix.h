#pragma once
// Node key set: the five tracks of a key-animated node, constants for tracks
// that do not change, and the local matrix / pose at a frame or part way
// through a transition.
#include <cstdint>

#include "core/mathlib.h"
#include "model/animtrack.h"

struct KeyPose {
    Vector4 position;
    Vector4 rotation;
    Vector4 scale;
};
static_assert(sizeof(KeyPose) == 48, "pose record of 48 bytes");

enum : uint8_t { kConstPosition = 0x01, kConstRotation = 0x02, kConstScale = 0x04, kConstScaleOne = 0x08 };

struct KeyMatrix {
    AnimTrack track[5];  // position, rotation, scale, colour, generic (colour offset)
    void* trackPtr[3];   // always null
    Vector4 constPosition;
    Vector4 constRotation;
    Vector4 constScale;
    uint8_t constFlags;
    uint8_t colorFlag;
    uint8_t colorOption;
    uint8_t genericFlag;
    uint8_t genericOption;
    uint8_t vectorRotation;
    uint8_t pad[2];
    int32_t slot;  // key-motion registry slot, -1 none

    void Init();
    void Free();
    void FoldConstantTracks();
    void CapturePose(float frame, KeyPose& out) const;
    void CaptureTransitionPose(int targetFrame, float step, int stepCount, KeyPose& pose) const;
    void Evaluate(Matrix4& out, float frame) const;
    void EvaluateTransition(Matrix4& out, int targetFrame, float step, int stepCount, const KeyPose& pose) const;

    // Values used by the evaluations (constant, track or default).
    Vector4 PositionAt(float f) const;
    Vector4 RotationAt(float f, bool alignSign) const;
    Vector4 ScaleAt(float f) const;
    // Most keys among the five tracks.
    int MaxKeyCount() const;
};

// True when x, y and z each lie strictly between 0.99 and 1.01.
bool ScaleIsOne(const Vector4& s);
