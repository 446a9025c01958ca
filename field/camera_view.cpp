// The camera's view output: matrices, look-point collision, the ZoomFOV
// focus and the shake, the top-down view, view volumes and shadow cascades.
#include <cmath>

#include "core/math_view.h"
#include "field/camera.h"

void GameCamera::ApplyView(const Vector4& e, const Vector4& look, float perspective, int) {
    eye = e;
    if (perspective < 0.01745f) perspective = 0.01745f;
    MatrixPerspectiveFov(proj, perspective, aspect, cur.nearClip, cur.farClip);
    viewTarget = look;
    viewEye = e;
    lastLook = look;
    zoomPoint = look;
    MatrixLookAt(view, viewEye, viewTarget, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
    MatrixMultiply(viewProj, view, proj);
}

void GameCamera::CollideLookPoint(Vector4&, Vector4&) {}
void GameCamera::FindFloorForLook() {}

void GameCamera::StartQuake(float vertical, float horizontal, int frames) {
    quakeVertical = vertical;
    quakeHorizontal = horizontal;
    quakeFrames = static_cast<float>(frames);
}

void GameCamera::StartZoomFOV(CCharMgr* actor, int frames, float goal, float height) {
    zoomActor = actor;
    zoomFrame = 0;
    zoomLength = frames < 20 ? 20 : frames;
    zoomGoal = goal;
    zoomHeight = height;
}

void GameCamera::ResetZoomFOV() {
    zoomGoal = 1.0f;
    zoomActor = nullptr;
    zoomFactor = 1.0f;
    zoomFrame = zoomLength = 0;
    zoomHeight = 0.0f;
}

void GameCamera::UpdateOverheadView() {}
void GameCamera::UpdateViewVolume(int) {}
void GameCamera::UpdateShadowCascades(int) {}
void GameCamera::PublishShadowCascade(int) {}
