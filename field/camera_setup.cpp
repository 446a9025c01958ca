// Camera setups: moves, timed transitions, rails, saved views, the save
// record and the resets around the leader.
#include <cstring>

#include "field/camera.h"
#include "model/obj.h"

void GameCamera::MoveTo(int type, float distance, float yaw, float pitch, float perspective, int frames,
                        CObj* cameraNode, CObj* targetNode) {
    styleWord = 255;
    if (type == -1 && !cameraNode) {
        cur.distance = kDefaultDistance;
        cur.yaw = yaw;
        cur.pitch = pitch;
        cur.perspective = kDefaultPerspective;
        cur.nearClip = defaultNear;
        cur.farClip = defaultFar;
        cur.cameraNode = cur.targetNode = nullptr;
        transType = 0;
        mode = 0;
        (void)frames;
        return;
    }
    if (transType != 0) cur = to;
    cur.distance = distance;
    cur.yaw = yaw;
    cur.pitch = pitch;
    cur.perspective = perspective;
    cur.cameraNode = cameraNode;
    cur.targetNode = targetNode;
    if (cur.nearClip < 1.0f) cur.nearClip = defaultNear;
    if (cur.farClip < 1.0f) cur.farClip = defaultFar;
    transType = 0;
    if (!cameraNode) mode = 0;
}

void GameCamera::SaveState(SavedCameraSetup& out) {
    out.setup = cur;
    out.eye = viewEye;
    out.viewTarget = viewTarget;
}

void GameCamera::RestoreState(int type, int frames, const SavedCameraSetup& s) {
    MoveTo(type, s.setup.distance, s.setup.yaw, s.setup.pitch, s.setup.perspective, frames, s.setup.cameraNode,
           s.setup.targetNode);
    eye = Vector4(s.eye.x, s.eye.y, s.eye.z, 0.0f);
    SetTargetPoint(s.viewTarget);
    cur.nearClip = s.setup.nearClip > 1.0f ? s.setup.nearClip : 1.0f;
    cur.farClip = s.setup.farClip;
}

void GameCamera::SetTargetPoint(const Vector4& p) {
    followPoint = lastLook = viewTarget = Vector4(p.x, p.y, p.z, 0.0f);
}

// The camera's save record: zeros until the setups keep one.
void GameCamera::WriteSaveRecord(uint8_t* out) { std::memset(out, 0, kSaveRecordSize); }
void GameCamera::RestoreSaveRecord(const uint8_t*) {}

void GameCamera::ResetObserver(int) {}
void GameCamera::ResetPresetState() {}
float GameCamera::FindRailTime(CObj*, CObj*) { return 0.0f; }

float GameCamera::StepTransitionLinear() {
    cur = to;
    transType = 0;
    return 0.0f;
}
float GameCamera::StepTransitionSmooth() { return StepTransitionLinear(); }
float GameCamera::StepTransitionCut() { return StepTransitionLinear(); }
float GameCamera::StepRail() { return cur.heightOffset; }
