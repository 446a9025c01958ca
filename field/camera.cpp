#include "field/camera.h"

#include <cmath>

#include "core/math_view.h"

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

void GameCamera::MoveTo(int newMode, float newDistance, float newYaw, float newPitch, float newFov, int, CObj*,
                        CObj*) {
    if (newMode != -1) mode = newMode;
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
