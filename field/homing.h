#pragma once
// Steering of homing effects: the parameters an effect definition carries for
// it and the turn of one steer, in 3D and in the ground plane. The hooks read
// and write the effect instance; these parts only see vectors.
#include <cstdint>

#include "core/mathlib.h"

namespace homing {

// The steering parameters (definition records of type 8).
struct SteerParams {
    float rate = 1.0f;       // r: turn per steer in units of 0.34907 rad
    float start = 10.0f;     // S: first frame that steers
    float interval = 1.0f;   // P: frames between steers
    float end = 9999.0f;     // E: frames from which nothing steers
    float gain = 0.0f;       // g: rate gain
    float gainCap = 0.0f;    // G: its cap (0: no gain)
};

// Four records {type, sub, value 1, value 2}; records of other types and
// unknown subs leave the defaults (interval: defaultInterval).
SteerParams ReadSteerParams(const int32_t (*records)[4], int count, float defaultInterval);

constexpr float kTurnUnit = 0.34907f;

// What a steer changes of the element.
struct SteerBody {
    Vector4 velocity;
    Vector4 acceleration;
    float rotX = 0.0f, rotY = 0.0f, rotZ = 0.0f;
};

// The aim point seen from the element's own frame: the direction to aim
// turned by the inverse of the orientation's rotation. rescale divides each
// axis of the orientation by its length first.
Vector4 AimInOwnFrame(const Matrix4& orientation, const Vector4& direction, bool rescale);

// One 3D steer toward aim (a unit direction in the element's frame), turning
// at most rate x kTurnUnit; velocity and acceleration keep their lengths.
void Steer3D(SteerBody& body, const Vector4& aim, float rate);

// One steer in the ground plane: aim's height is ignored, the velocity keeps
// its full length but leaves with height 0. horizontalSpeed takes the length
// of the horizontal part instead (the return to the owner).
void SteerPlanar(SteerBody& body, const Vector4& aim, float rate, bool horizontalSpeed = false);

}  // namespace homing
