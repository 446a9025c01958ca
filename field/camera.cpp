#include "field/camera.h"

#include <algorithm>
#include <cmath>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/math_view.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "model/obj.h"

namespace {

constexpr float kCameraPi = 3.14159265f;
constexpr float kDegToRad = 0.0174533f;
constexpr float kNoPoint = -100000.0f;
constexpr float kStyleFov = 0.06981f;
constexpr uint32_t kFrozenField = 0x004;  // field flag: the camera holds still

Vector4 Lerp3(const Vector4& from, const Vector4& to, float k) {
    return Vector4(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k, from.z + (to.z - from.z) * k, to.w);
}

}  // namespace

// The object a character stands on, as the camera reads it. What a
// character rides is kept nowhere: none.
CameraRide* CameraRideObject(CCharMgr*) { return nullptr; }

// A camera that never runs Init still has a whole view of its setup.
GameCamera::GameCamera() {
    SetStartState();
    Rebuild();
}

GameCamera::~GameCamera() { delete presetSnapshot; }

void GameCamera::SetStartState() {
    delete presetSnapshot;
    presetSnapshot = nullptr;
    static_cast<GameCamera&>(*this) = GameCamera(StartStateTag{});
    styleWord = 255;
    for (Matrix4* m : {&proj, &view, &viewProj, &overheadProj, &overheadView, &shadowView[0], &shadowView[1],
                       &shadowProj[0], &shadowProj[1], &shadowTex[0], &shadowTex[1]})
        m->Identity();
    lookAt = followPoint = Vector4(kNoPoint, 0.0f, 0.0f, 0.0f);
    cur = CameraSetup{};
    cur.distance = kDefaultDistance;
    cur.pitch = kBaseElevation;
    cur.perspective = kDefaultPerspective;
    cur.nearClip = kDefaultNear;
    cur.farClip = kDefaultFar;
    const float w = std::trunc(960.0f * g_scaleX), h = std::trunc(544.0f * g_scaleY);
    aspect = w > 0.0f && h > 0.0f ? w / h : 960.0f / 544.0f;
}

void GameCamera::Init(GameMain* gm) {
    SetStartState();
    owner = gm;
    Update(0, 0);
}

uint32_t GameCamera::FieldFlags() const {
    const CGame* game = owner && owner->owner ? owner->owner : CurrentGame();
    return game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
}

float GameCamera::PartyScale() const { return owner ? owner->partyScale : 1.0f; }

void GameCamera::PushRideSample(const Vector4& sample) {
    rideSamples[rideWrite] = sample;
    rideWrite = (rideWrite + 1) % kRideSamples;
    if (rideWrite == rideRead) rideRead = (rideRead + 1) % kRideSamples;
}

// The weighted mean of the newest samples: the weights rise to the middle of
// the window and fall after it, so a ride's jolt fades in and out.
Vector4 GameCamera::RideMean() const {
    float sx = 0.0f, sy = 0.0f, sz = 0.0f, weightSum = 0.0f, w = 1.0f;
    int count = 0;
    const int stored = (rideWrite - rideRead + kRideSamples) % kRideSamples;
    for (int n = 0, i = rideWrite; n < stored && weightSum < 32.0f; ++n) {
        i = (i + kRideSamples - 1) % kRideSamples;
        const Vector4& r = rideSamples[i];
        sx += r.x * w;
        sy += r.y * w;
        weightSum += w;
        w += weightSum <= 16.0f ? 0.1f : -0.1f;
        sz += r.z;
        ++count;
    }
    Vector4 mean;
    if (weightSum != 0.0f) mean.x = sx / weightSum, mean.y = sy / weightSum;
    if (count) mean.z = sz / static_cast<float>(count);
    return mean;
}

void GameCamera::Update(int frozen, int snap) {
    EaseLeverOutputs();
    if (cutFrames > 0) --cutFrames;
    if (PresetActive() || presetMode > 0) {
        // The preset camera of boss fights drives the view while it runs.
        UpdatePreset();
        UpdateViewVolume(0);
        return;
    }
    const Vector4 lookAt0 = lookAt, follow0 = followPoint;
    Vector4 backDir = viewEye.Sub(viewTarget);
    backDir.Normalize3();
    if (snap) rideRead = rideWrite;

    // Ride smoothing.
    const uint32_t flags = FieldFlags();
    if (!(flags & 0x001) && !(flags & kFrozenField) && (mode == 0 || mode == 3)) {
        ride = focusActor ? CameraRideObject(focusActor) : nullptr;
        if (followTarget) {
            const Vector4 f = *followTarget;
            Vector4 r = f;
            if (ride && focusActor) {
                const uint32_t bits = ride->flags;
                const Vector4 at = ride->point;
                if ((bits & 0x5) && !((bits & 0x1) && focusActor->Position().DistanceSq3(at) > 225.0f)) r = at;
            }
            PushRideSample(Vector4((r.x - f.x) * 0.5f, (r.y - f.y) * 0.5f, (r.z - f.z) * 0.5f, 0.0f));
            Vector4 mean = RideMean();
            if (snap) {
                mean.x *= 0.2f, mean.y *= 0.2f, mean.z *= 0.1f;
                rideOffset = Vector4(0.95f * rideOffset.x + 0.05f * mean.x, 0.95f * rideOffset.y + 0.05f * mean.y,
                                     0.95f * rideOffset.z + 0.05f * mean.z, rideOffset.w);
            } else {
                rideOffset = Vector4(mean.x, mean.y, mean.z, rideOffset.w);
            }
        }
    } else if (followTarget) {
        PushRideSample(Vector4());
        rideOffset.x *= 0.9f, rideOffset.y *= 0.9f, rideOffset.z *= 0.9f;
    }

    // Rails, then the transition; H lifts the follow point.
    if (!(flags & kFrozenField) && (mode == 2 || mode == 3)) StepRail(snap);
    float H = 0.0f;
    if (transType == 1 || transType == -1)
        H = StepTransitionLinear();
    else if (transType == 2)
        H = StepTransitionSmooth();
    else if (transType == 3)
        H = StepTransitionCut();
    else if (cur.cameraNode)
        H = cur.nodeHeight - 1.0f;

    // Follow point.
    if (mode != 2 && followTarget && !frozen) {
        const Vector4 P = *followTarget;
        const float sc = PartyScale(), k = leverFovScale * leverFovScale * H;
        const float g = sc + k > 0.0f ? sc + k : 0.0f;
        followPoint.x = P.x + backDir.x * g;
        followPoint.y = P.y + backDir.y * g;
        followPoint.w = P.w;
        // A point below -1,000 carries no usable height.
        followPoint.z = P.z >= -1000.0f ? P.z + kFollowHeight + sc * k : follow0.z + kFollowHeight - sc + sc * k;
    }
    lookAt = Vector4(followPoint.x + leadOffset.x + rideOffset.x, followPoint.y + leadOffset.y + rideOffset.y,
                     followPoint.z + leadOffset.z + rideOffset.z, followPoint.w);

    // Settling: the look point is held back for a few steps after a switch.
    if (settleFrames > 0 && !snap) {
        if (settleFrames > 1) {
            lookAt = Lerp3(lookAt0, lookAt, 0.3f);
            --settleFrames;
        } else {
            lookAt = Lerp3(lookAt0, lookAt, 0.5f);
            if (std::fabs(lookAt.x - lookAt0.x) < 0.01f && std::fabs(lookAt.y - lookAt0.y) < 0.01f &&
                std::fabs(lookAt.z - lookAt0.z) < 0.01f)
                settleFrames = 0;
        }
    }

    eye = Vector4(0.0f, -cur.distance, 0.0f, 0.0f);
    eye.RotateX(cur.pitch);
    eye.RotateZ(cur.yaw);
    UpdateStyleOffsets(flags, snap);
    eye.ScaleAssign(1.0f / (1.0f + styleDistance + leverDistance));
    UpdateYawZones(flags, snap);
    UpdateHeightZones(flags, snap);
    KeepOffSurface();
    ApplyView(eye, lookAt, GetEffectivePerspective(), snap);
    UpdateViewVolume(0);
}

void GameCamera::UpdateStyleOffsets(uint32_t flags, int snap) {
    const bool zoomEnding = zoomLength != 0 && zoomFrame >= zoomLength - 10;
    const int style = (flags & 0x140) || zoomEnding ? -2 : GetCameraStyle();
    if (style == 1) {
        styleFov = snap ? kStyleFov : 0.75f * styleFov + 0.25f * kStyleFov;
        styleDistance = snap ? 0.0f : 0.75f * styleDistance;
    } else if (style != 2) {
        if (snap) {
            styleFov = styleDistance = 0.0f;
        } else {
            styleFov *= 0.75f;
            if (styleFov < 0.0001f) styleFov = 0.0f;
            styleDistance *= 0.75f;
            if (std::fabs(styleDistance) < 0.0001f) styleDistance = 0.0f;
        }
    }
}

namespace {

// goal moves toward target by step x target, never past it.
float StepToward(float goal, float target, float rate) {
    const float next = goal + rate * target;
    return target >= 0.0f ? std::min(target, next) : std::max(target, next);
}

}  // namespace

void GameCamera::UpdateYawZones(uint32_t flags, int snap) {
    if (flags & kFrozenField) {
        yawShift = yawShiftGoal = 0.0f;
    } else {
        auto probe = [&](float turn, CObj** node) {
            Vector4 e = eye;
            e.RotateZ(-turn);
            return owner && owner->HitCameraZoneS(e.Add(lookAt), lookAt, node);
        };
        CObj* node = nullptr;
        if (probe(yawShiftGoal, &node)) {
            if (node) yawShiftGoal = StepToward(yawShiftGoal, node->m_header * kDegToRad, 0.075f);
        } else {
            // The turn decays only while the decayed eye stays out of the zone.
            const float c = 0.9f * yawShiftGoal;
            if (c == 0.0f)
                yawShiftGoal = 0.0f;
            else if (!probe(c, nullptr))
                yawShiftGoal = c;
        }
        if (std::fabs(yawShift - yawShiftGoal) >= 0.001f && !snap)
            yawShift = 0.9f * yawShift + 0.1f * yawShiftGoal;
        else
            yawShift = yawShiftGoal;
        eye.RotateZ(-yawShift);
    }
    eye = Vector4(eye.x + lookAt.x, eye.y + lookAt.y, eye.z + lookAt.z, eye.w);
}

void GameCamera::UpdateHeightZones(uint32_t flags, int snap) {
    if (flags & kFrozenField) {
        heightShift = heightShiftGoal = 0.0f;
    } else if (heightZonesOn == 1) {
        auto probe = [&](float lift, CObj** node) {
            const Vector4 e(eye.x, eye.y, eye.z + lift, eye.w);
            return owner && owner->HitCameraZone(e, followPoint, node);
        };
        CObj* node = nullptr;
        if (probe(heightShiftGoal, &node)) {
            if (node) heightShiftGoal = StepToward(heightShiftGoal, node->m_header, 0.04f);
        } else {
            const float goal = heightShiftGoal;
            float c = 0.9f * goal;
            if (goal > 0.0f) {
                c = std::min(0.9f * goal, goal - 1.0f);
                if (c <= 0.0f) c = 0.0f;
            }
            if (!probe(c, nullptr)) heightShiftGoal = c;
        }
    }
    if (std::fabs(heightShift - heightShiftGoal) >= 0.01f && !snap)
        heightShift = 0.9f * heightShift + 0.1f * heightShiftGoal;
    else
        heightShift = heightShiftGoal;
    eye.z += leverHeight + heightShift;
}

void GameCamera::EaseLeverOutputs() {
    float fovScale = 1.0f, fovAdd = -0.05f, height = 0.0f, distance = 0.0f;
    if (!(FieldFlags() & kFrozenField) && mode != 2) {
        fovAdd = leverFovTarget;
        height = leverHeightTarget;
        distance = std::min(zoomLever, 0.2f);
        const float u = 1.0f - (zoomLever - 0.2f) / 0.1f;
        fovScale = u > 1.0f ? 1.0f : 0.7f + 0.3f * u;
        if (mode == 0 || mode == 3) {
            const float e = owner ? static_cast<float>(owner->partyScaleCounter) / 10.0f : 0.0f;
            fovAdd -= 0.25f * e;
            height -= 0.75f * e;
        }
        // A far or wide view needs less of the lever.
        const bool preset = PresetActive();
        const float d = (preset ? eye.Distance3(lookAt) : cur.distance) / kDefaultDistance;
        const float p = (preset ? presetParams.perspective : cur.perspective) / kDefaultPerspective;
        const float L = std::min(d, 1.0f) / std::max(p, 1.0f);
        fovAdd *= L, height *= L, distance *= L;
    }
    leverFovScale = 0.8f * leverFovScale + 0.2f * fovScale;
    leverFovAdd = 0.8f * leverFovAdd + 0.2f * fovAdd;
    leverHeight = 0.8f * leverHeight + 0.2f * height;
    leverDistance = 0.8f * leverDistance + 0.2f * distance;
}

void GameCamera::AdjustZoomLever(float delta, int stopAtDefault) {
    const float old = zoomLever;
    zoomLever += 0.002f * delta;
    if (stopAtDefault && ((old < 0.2f && zoomLever > 0.2f) || (old > 0.2f && zoomLever < 0.2f))) zoomLever = 0.2f;
    zoomLever = std::clamp(zoomLever, -0.2f, 0.3f);
    DeriveLeverTargets();
}

void GameCamera::SetZoomLever(float value) {
    zoomLever = value <= 1.0f ? 0.4f * value - 0.2f : 0.1f * (value - 1.0f) + 0.2f;
    DeriveLeverTargets();
}

void GameCamera::ResetZoomLever() { SetZoomLever(0.5f); }

void GameCamera::DeriveLeverTargets() {
    const float k = (std::min(zoomLever, 0.2f) + 0.2f) / 0.4f;
    leverFovTarget = k < 0.5f ? 0.1f - 0.2f * k : -0.4f * (k - 0.5f);
    leverHeightTarget = 0.75f - 1.5f * k;
}

void GameCamera::UpdateLookAhead(float x, float y, int locked) {
    auto decay = [](float& v, float rate) {
        v *= rate;
        if (std::fabs(v) <= 0.001f) v = 0.0f;
    };
    if ((mode != 0 && mode != 3) || locked || (FieldFlags() & 0x001)) {
        const C3DKV2* kernel = owner && owner->owner ? owner->owner->kernel : nullptr;
        if (kernel && kernel->freezeCount > 0) leadOffset.x = leadOffset.y = 0.0f;
        decay(leadOffset.x, 0.85f);
        decay(leadOffset.y, 0.85f);
        return;
    }
    if (focusActor && CameraRideObject(focusActor)) {
        decay(leadOffset.x, 0.85f);
        decay(leadOffset.y, 0.85f);
        decay(leadOffset.z, 0.85f);
        leadVelocity.x = leadVelocity.y = 0.0f;
        return;
    }
    decay(rideOffset.x, 0.965f);
    decay(rideOffset.y, 0.965f);
    decay(rideOffset.z, 0.965f);
    if (x == 0.0f && y == 0.0f) {
        leadVelocity.x = leadVelocity.y = 0.0f;
        return;
    }
    Vector4 v(x / 127.0f, y / 127.0f, 0.0f, 0.0f);
    if (!KeepStickHeading(&v.x, &v.y)) {
        v.RotateZ(GetYaw());
        v.Normalize3();
    }
    v.x *= cur.distance / 16.8f, v.y *= cur.distance / 16.8f;
    if (v.y > 0.0f) v.y *= 0.4f;
    const float m = std::max(std::max(0.5f * std::sin(cur.pitch), std::cos(cur.pitch)), 0.2f);
    v.y *= m * (m + 2.0f);
    const float pf = std::clamp(cur.perspective / 0.43633f, 0.5f, 1.25f);
    v.x *= pf * 0.8f, v.y *= pf * 0.8f;

    const float dx = v.x - leadOffset.x, dy = v.y - leadOffset.y, d = dx * dx + dy * dy;
    if (d < 0.001f) {
        leadOffset.x = v.x, leadOffset.y = v.y;
        leadVelocity.x = leadVelocity.y = 0.0f;
        return;
    }
    const float K = std::clamp(d, 0.1f, 2.0f), len = std::sqrt(d);
    const float wx = dx / len * 0.1f * K, wy = dy / len * 0.1f * K;
    if (std::fabs(leadVelocity.x - wx) > 0.01f) leadVelocity.x += leadVelocity.x < wx ? 0.01f : -0.01f;
    if (std::fabs(leadVelocity.y - wy) > 0.01f) leadVelocity.y += 0.5f * (wy - leadVelocity.y);
    leadOffset.x += leadVelocity.x * pf * 0.8f;
    leadOffset.y += leadVelocity.y * pf * 0.8f;
}

// The eye never rests inside the band around a water surface: it keeps the
// side it is on and changes only by crossing the band in one step.
void GameCamera::KeepOffSurface() {
    if (!owner) return;
    const float g = owner->GetWaterHeight(eye);
    const float n = cur.nearClip - 1.0f, m = std::min(n * n, 25.0f);
    const float d = 0.75f + 1.45f * m / 16.0f;
    if (belowSurface) {
        if (eye.z > g + d)
            belowSurface = 0;
        else if (eye.z > g - d)
            eye.z = g - d;
    } else {
        if (eye.z < g - d)
            belowSurface = 1;
        else if (eye.z < g + d)
            eye.z = g + d;
    }
}

void GameCamera::SetFollowTarget(Vector4* point, CCharMgr* actor) {
    followTarget = point;
    focusActor = actor;
}

int GameCamera::KeepStickHeading(float* x, float* y) {
    if (cutFrames == 0) return 0;
    const float len = std::sqrt(*x * *x + *y * *y);
    if (len != 0.0f && (*x / len) * cutStick[0] + (*y / len) * cutStick[1] >= 0.8f) {
        *x = cutHeading[0];
        *y = cutHeading[1];
        return 1;
    }
    cutFrames = 0;
    return 0;
}

void GameCamera::ArmStickHeading(int frames, float x, float y) {
    Vector4 h(x, y, 0.0f, 0.0f);
    h.RotateZ(GetYaw());
    if (h.x * h.x + h.y * h.y > 1.0f) h.Normalize3();
    Vector4 s;
    if (std::fabs(x) + std::fabs(y) > 0.01f) {
        s = Vector4(x, y, 0.0f, 0.0f);
        s.Normalize3();
    }
    cutHeading[0] = h.x, cutHeading[1] = h.y;
    cutStick[0] = s.x, cutStick[1] = s.y;
    cutFrames = frames;
}

float GameCamera::SetMoveBlend(float blend) {
    if (std::fabs(blend - moveBlend) >= 0.0001f) moveBlend = blend;
    return moveBlend;
}

Matrix4& GameCamera::MakeViewMatrixAt(Matrix4& out, const Vector4& at, float divisor) {
    Vector4 e(0.0f, -cur.distance, 0.0f, 0.0f);
    e.RotateX(cur.pitch);
    e.RotateZ(cur.yaw);
    e.ScaleAssign(1.0f / divisor);
    e.z += heightShift;
    e = e.Add(at);
    return MatrixLookAt(out, e, at, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
}

void GameCamera::RaiseSettleFrames(int count) {
    if (settleFrames < count) settleFrames = count;
}

int GameCamera::SwapDrawMode(int v) {
    // The word lives in the view volume the game's culling reads; the
    // camera's own stands in without a game.
    CGame* g = owner && owner->owner ? owner->owner : CurrentGame();
    int32_t& word = g ? g->frustum.drawMode : drawMode;
    const int old = word;
    word = v;
    return old;
}

Vector4 GameCamera::GetEye() { return viewEye; }
Vector4 GameCamera::GetTarget() { return viewTarget; }
Vector4 GameCamera::GetViewTarget() { return viewTarget; }
Vector4* GameCamera::TargetRef() { return &viewTarget; }

float GameCamera::GetYaw() {
    if (PresetActive()) return kCameraPi - AngleOf(eye.x - lookAt.x, eye.y - lookAt.y);
    return cur.yaw - yawShift;
}

float GameCamera::GetPitch() {
    if (PresetActive()) return AngleOf(eye.z - lookAt.z, std::sqrt(eye.DistanceSq2(lookAt)));
    return cur.pitch;
}

float GameCamera::GetDistance() {
    if (PresetActive()) return eye.Distance3(lookAt);
    return cur.distance;
}

float GameCamera::DistanceUnderLock() {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    return GetDistance();
}

float GameCamera::GetPerspective() {
    if (PresetActive()) return presetParams.perspective;
    return cur.perspective;
}

CObj* GameCamera::GetCameraNode() {
    if (transType > 0 && transFrame < transLength) return to.cameraNode;
    return cur.cameraNode;
}

float GameCamera::GetEffectivePerspective() {
    if (PresetActive()) return presetSnapshot->perspective * zoomFactor;
    return (cur.perspective * zoomFactor + styleFov + leverFovAdd) * leverFovScale;
}

CCharMgr* GameCamera::GetFocusActor() { return focusActor; }

Vector4& GameCamera::ProjectPoint(Vector4& out, const Vector4& point) {
    TransformCoord(out, Vector4(point.x, point.y, point.z, 1.0f), viewProj);
    if (out.w > 0.001f && out.w != 1.0f) {
        const float r = 1.0f / out.w;
        out.x *= r, out.y *= r, out.z *= r;
        out.w = 1.0f;
    }
    return out;
}

void GameCamera::SetBlendTime(int frames) { blendTime = frames; }

void GameCamera::SetPath(void* followRecord, CCharMgr* actor) {
    if (mode == 5) return;  // a scripted path runs
    path = followRecord;
    pathOwner = actor;
}

void GameCamera::ReleasePathOf(const void* owner) {
    if (owner && pathOwner == owner) {
        path = nullptr;
        pathOwner = nullptr;
    }
}

void GameCamera::Rebuild() {
    Vector4 e(0.0f, -cur.distance, 0.0f, 0.0f);
    e.RotateX(cur.pitch);
    e.RotateZ(cur.yaw);
    const Vector4 at(viewTarget.x, viewTarget.y, viewTarget.z + cur.heightOffset, 0.0f);
    eye = viewEye = e.Add(at);
    lookAt = at;
    const float fov = cur.perspective / (zoom > 0.0f ? zoom : 1.0f);
    MatrixPerspectiveFov(proj, fov > 0.01745f ? fov : 0.01745f, aspect, cur.nearClip, cur.farClip);
    MatrixLookAt(view, viewEye, at, Vector4(0.0f, 1.0f, 0.0f, 0.0f), roll);
    MatrixMultiply(viewProj, view, proj);
}

void GameMain::InitCamera() { camera->Init(this); }

int GetCameraStyle() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm || !gm->camera) return 0;
    GameCamera& cam = *gm->camera;
    const int word = static_cast<int8_t>(cam.styleWord);
    if (word >= 0 && word <= 2) return word;
    if (const CObj* node = cam.GetCameraNode()) {
        if (node->m_flags & 0x2) return 2;
        if (node->m_flags & 0x8) return 1;
        if (node->m_flags & 0x800000) return 0;
    }
    CGame* game = gm->owner ? gm->owner : CurrentGame();
    if ((game && game->currentBoss) || gm->GetFlag(409) || gm->GetFlag(411)) return 0;
    return game ? game->cameraStyleOption : 0;
}

std::mutex& GameCameraLock() {
    static std::mutex lock;
    return lock;
}
