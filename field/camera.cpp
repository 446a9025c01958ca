#include "field/camera.h"

#include <cmath>

#include "core/math_view.h"
#include "model/obj.h"

GameCamera::GameCamera() {
    target = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    Rebuild();
}

GameCamera::~GameCamera() = default;

void GameCamera::Rebuild() {
    // The eye sits at (0, -distance, 0) raised by the pitch and turned by
    // the yaw about the target: at yaw 0 the view looks along +y with +x on
    // the screen's right, so the stick turned by the yaw walks the way it
    // points on the screen.
    const float c = std::cos(pitch), s = std::sin(pitch);
    eye = Vector4(target.x + distance * c * std::sin(yaw), target.y - distance * c * std::cos(yaw),
                  target.z + heightOffset + distance * s, 0.0f);
    const Vector4 at(target.x, target.y, target.z + heightOffset, 0.0f);
    MatrixLookAt(matrices[1], eye, at, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
    MatrixPerspectiveFov(matrices[0], fov / (zoom > 0.0f ? zoom : 1.0f), aspect, nearZ, farZ);

    // Planes of the view volume from the combined matrix (row vectors:
    // clip = p x M, so plane k combines the matrix's columns).
    Matrix4 m;
    MatrixMultiply(m, matrices[1], matrices[0]);
    auto col = [&](int j) { return Plane(m.m[j], m.m[4 + j], m.m[8 + j], m.m[12 + j]); };
    const Plane cx = col(0), cy = col(1), cz = col(2), cw = col(3);
    auto add = [](const Plane& a, const Plane& b, float k) {
        return Plane(a.a + k * b.a, a.b + k * b.b, a.c + k * b.c, a.d + k * b.d);
    };
    planes[0] = add(cw, cx, 1.0f);   // left
    planes[1] = add(cw, cx, -1.0f);  // right
    planes[2] = add(cw, cy, 1.0f);   // bottom
    planes[3] = add(cw, cy, -1.0f);  // top
    planes[4] = cz;                  // near
    planes[5] = add(cw, cz, -1.0f);  // far
}

Vector4* GameCamera::TargetRef() { return &target; }
Vector4 GameCamera::GetTarget() { return target; }
float GameCamera::GetDistance() { return distance; }

float GameCamera::GetYaw() {
    const float pi = 3.14159265f;
    return pi - AngleOf(eye.x - target.x, eye.y - target.y);
}

CCharMgr* GameCamera::GetFocusActor() { return focusActor; }

Vector4& GameCamera::ProjectPoint(Vector4& out, const Vector4& point) {
    Matrix4 m;
    MatrixMultiply(m, matrices[1], matrices[0]);
    TransformCoord(out, point, m);
    if (out.w > 0.001f && out.w != 1.0f) {
        const float r = 1.0f / out.w;
        out.x *= r, out.y *= r, out.z *= r;
    }
    return out;
}

void GameCamera::SetTargetPoint(const Vector4& point) {
    target = Vector4(point.x, point.y, point.z, 0.0f);
    Rebuild();
}

void GameCamera::MoveTo(int newMode, float newDistance, float newYaw, float newPitch, float newFov, int frames,
                        CObj* node, CObj* nodeTarget) {
    if (newMode != -1) mode = newMode;
    cameraNode = node;
    targetNode = nodeTarget;
    // A map camera looks at its target node.
    if (nodeTarget) {
        const Vector4 t = nodeTarget->m_matrix.CopyTranslation();
        target = Vector4(t.x, t.y, t.z, 0.0f);
    }
    if (newMode == -1 && frames == 0 && !node) {
        // Back to the default set-up at once: its distance, perspective and
        // planes with the given yaw and pitch.
        nearZ = defaultNear;
        farZ = defaultFar;
        newDistance = defaultDistance;
        newFov = defaultFov;
    }
    distance = newDistance;
    yaw = newYaw;
    pitch = newPitch;
    if (newFov > 0.0f) fov = newFov;
    Rebuild();
}

Matrix4& GameCamera::MakeViewMatrixAt(Matrix4& out, const Vector4& at, float distanceFactor) {
    const float d = distanceFactor != 0.0f ? distance / distanceFactor : distance;
    const float c = std::cos(pitch), s = std::sin(pitch);
    const Vector4 look(at.x, at.y, at.z + heightOffset, 0.0f);
    const Vector4 from(look.x + d * c * std::sin(yaw), look.y - d * c * std::cos(yaw), look.z + d * s, 0.0f);
    return MatrixLookAt(out, from, look, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
}

int GameCamera::KeepStickHeading(float*, float*) { return 0; }

float GameCamera::SetMoveBlend(float blend) {
    if (std::fabs(blend - moveBlend) >= 0.0001f) moveBlend = blend;
    return moveBlend;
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

void GameCamera::StartQuake(float, float, int) {}

void GameCamera::StartZoomFOV(CCharMgr* chr, int, float, float) { zoomTarget = chr; }

void GameCamera::ResetZoomFOV() {
    zoomTarget = nullptr;
    zoom = 1.0f;
    Rebuild();
}

Vector4 GameCamera::GetEye() { return eye; }
Vector4 GameCamera::GetViewTarget() { return target; }
float GameCamera::GetPitch() { return pitch; }
float GameCamera::GetPerspective() { return fov; }

void GameCamera::SaveState(SavedCameraSetup& out) {
    out.distance = distance;
    out.yaw = yaw;
    out.pitch = pitch;
    out.perspective = fov;
    out.nearZ = nearZ;
    out.farZ = farZ;
    out.cameraNode = cameraNode;
    out.targetNode = targetNode;
    out.words[0] = setupWords[0];
    out.words[1] = setupWords[1];
    out.eye = eye;
    out.viewTarget = target;
}

void GameCamera::RestoreState(int, int, const SavedCameraSetup& setup) {
    distance = setup.distance;
    yaw = setup.yaw;
    pitch = setup.pitch;
    if (setup.perspective > 0.0f) fov = setup.perspective;
    // The all-zero record of a restore without a save keeps usable planes.
    if (setup.farZ > setup.nearZ && setup.nearZ > 0.0f) {
        nearZ = setup.nearZ;
        farZ = setup.farZ;
    }
    cameraNode = setup.cameraNode;
    targetNode = setup.targetNode;
    setupWords[0] = setup.words[0];
    setupWords[1] = setup.words[1];
    target = Vector4(setup.viewTarget.x, setup.viewTarget.y, setup.viewTarget.z, 0.0f);
    Rebuild();
}

std::mutex& GameCameraLock() {
    static std::mutex lock;
    return lock;
}
