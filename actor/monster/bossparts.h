#pragma once
// Placing a boss's sub-hit part at a world point. A part follows its owner
// by an offset turned with the owner's facing in its own update (after the
// owner's), so the point is stored as that offset; the change waits for the
// part's lock like any change to another character.
#include <cstdint>

#include "core/math_vector.h"

class CCharMgr;
class CSubAtari;

void PlacePartAtWorld(CCharMgr& owner, CSubAtari& part, const Vector4& world);

class CBossSAI_C;

// Adds d to the accumulated displacement of every present party member
// whose position satisfies the test, each under its own spin lock.
template <class Test>
void PushPresentMembers(Test&& test, const Vector4& d);
void PushPresentMembersIf(bool (*test)(const Vector4& member, const void* context), const void* context,
                          const Vector4& d);
template <class Test>
void PushPresentMembers(Test&& test, const Vector4& d) {
    PushPresentMembersIf([](const Vector4& m, const void* c) { return (*static_cast<const Test*>(c))(m); },
                         &test, d);
}

// The last four look-at points of a boss camera: a new point goes in and
// the mean of the stored ones comes out.
struct FocusRing {
    Vector4 points[4];
    int32_t index = 0, count = 0;
    Vector4 Push(const Vector4& p);
    void Clear() { index = count = 0; }
};

// p moved horizontally onto the circle of radius r round centre when it lies
// farther (the distance taken as at least 0.01).
Vector4 PullWithin(const Vector4& p, const Vector4& centre, float r);

// The game camera's eye, target and yaw, read under the camera's lock; false
// (and zeros) without a field mode or camera.
struct CameraView {
    Vector4 eye, target;
    float yaw = 0.0f;
};
bool ReadCameraView(CameraView& out);

// An eased value (the smoothstep of the boss bases): from, goal, current,
// progress and its speed per frame.
struct BossBlend {
    float from = 0.0f, goal = 0.0f, current = 0.0f, t = 1.0f, speed = 0.0f;
    // A changed goal restarts the blend from the current value.
    void Retarget(float g);
    void Step();
};
