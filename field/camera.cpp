#include "field/camera.h"

#include <cmath>

#include "app/game.h"
#include "core/math_view.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "model/obj.h"

namespace {

constexpr float kPi = 3.14159265f;

}  // namespace

GameCamera::GameCamera() {
    cur.distance = kDefaultDistance;
    cur.pitch = kBaseElevation;
    cur.perspective = kDefaultPerspective;
    cur.nearClip = kDefaultNear;
    cur.farClip = kDefaultFar;
    cur.nodeHeight = 1.0f;
    from = to = cur;
    Rebuild();
}

GameCamera::~GameCamera() = default;

void GameCamera::Init(GameMain* gm) {
    owner = gm;
    Rebuild();
}

void GameCamera::Update(int, int) {}
void GameCamera::UpdateLookAhead(float, float, int) {}
void GameCamera::EaseLeverOutputs() {}
void GameCamera::AdjustZoomLever(float delta, int) { zoomLever += delta; }
void GameCamera::SetZoomLever(float value) { zoomLever = value; }
void GameCamera::ResetZoomLever() { zoomLever = 0.0f; }
void GameCamera::KeepOffSurface() {}

void GameCamera::SetFollowTarget(Vector4* point, CCharMgr* actor) {
    followTarget = point;
    focusActor = actor;
}

int GameCamera::KeepStickHeading(float*, float*) { return 0; }
void GameCamera::ArmStickHeading(int, float, float) {}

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
    const int old = drawMode;
    drawMode = v;
    return old;
}

Vector4 GameCamera::GetEye() { return viewEye; }
Vector4 GameCamera::GetTarget() { return viewTarget; }
Vector4 GameCamera::GetViewTarget() { return viewTarget; }
Vector4* GameCamera::TargetRef() { return &viewTarget; }

float GameCamera::GetYaw() {
    if (PresetActive()) return kPi - AngleOf(eye.x - lookAt.x, eye.y - lookAt.y);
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
    MatrixLookAt(view, viewEye, at, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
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
