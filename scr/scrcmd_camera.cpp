// Camera commands: timed changes of the field camera's target, eye, yaw,
// distance, elevation, perspective and zoom, the saved set-up, the mode and
// clip planes, and the cut to a camera placed in the map model.
#include <cmath>
#include <cstdio>
#include <mutex>

#include "field/camera.h"
#include "field/gamemain.h"
#include "model/obj.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

namespace {

SavedCameraSetup g_savedCamera;  // under GameCameraLock

GameCamera* FieldCamera() { return CurrentGameMain().camera; }

// Distance, pitch and yaw of an eye at offset d from the view target; the
// yaw is the one GameCamera::GetYaw reports for that eye.
void AimAlong(GameCamera& cam, const Vector4& d) {
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    cam.cur.distance = std::sqrt(flat * flat + d.z * d.z);
    cam.cur.pitch = AngleOf(d.z, flat);
    cam.cur.yaw = kPi - AngleOf(d.x, d.y);
    cam.Rebuild();
}

// MoveCameraAt's modes: 2 and 3 ease both ends, 4 and 5 ease out, bit 0
// keeps the eye.
int AtEaseMode(int mode) {
    if (mode == 2 || mode == 3) return 2;
    if (mode == 4 || mode == 5) return 4;
    return 0;
}

Vector4 Lerp3(const Vector4& a, const Vector4& b, float k) {
    return Vector4(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, 0.0f);
}

// One camera value from its value at the first call to the goal over n
// frames; shortWay turns an angle through the smaller side.
template <class Get, class Set>
const uint8_t* TimedValue(const uint8_t* next, int32_t* done, ScrCmdState* state, int mode, float goal, int n, Get get,
                          Set set, bool shortWay = false) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    GameCamera* cam = FieldCamera();
    if (!cam) return Finish(done, state, next);
    float& start = Scratch<float>(state);
    if (n <= 0 || (state->frames > 0 && state->frames >= n)) {
        set(*cam, goal);
        cam->Rebuild();
        return Finish(done, state, next);
    }
    if (state->frames == 0) {
        start = get(*cam);
        return next;
    }
    float diff = goal - start;
    if (shortWay) {
        while (diff >= kPi) diff -= 2.0f * kPi;
        while (diff < -kPi) diff += 2.0f * kPi;
    }
    set(*cam, start + diff * ScrEase(static_cast<float>(state->frames) / static_cast<float>(n), mode));
    cam->Rebuild();
    return next;
}

}  // namespace

SCR_HANDLER(MoveCameraAt) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    GameCamera* cam = FieldCamera();
    if (!cam) return Finish(done, state, next);
    const int mode = Int(args[0]);
    const Vector4 goal(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    const int n = Int(args[4]);
    Vector4& start = Scratch<Vector4>(state);
    const bool last = n <= 0 || (state->frames > 0 && state->frames >= n);
    if (!last && state->frames == 0) {
        start = cam->GetViewTarget();
        return next;
    }
    const Vector4 point =
        last ? goal
             : Lerp3(start, goal, ScrEase(static_cast<float>(state->frames) / static_cast<float>(n), AtEaseMode(mode)));
    const Vector4 eye = cam->GetEye();  // before the target moves the eye along
    cam->SetTargetPoint(point);
    cam->Rebuild();
    if (mode & 1) {
        const float distance = cam->GetDistance();
        AimAlong(*cam, Vector4(eye.x - point.x, eye.y - point.y, eye.z - point.z, 0.0f));
        cam->cur.distance = distance;
        cam->Rebuild();
    }
    return last ? Finish(done, state, next) : next;
}

SCR_HANDLER(RotateCamera) {
    (void)func, (void)self;
    return TimedValue(
        next, done, state, Int(args[0]), Float(args[1]) * kDegToRad, Int(args[2]),
        [](GameCamera& c) { return c.GetYaw(); }, [](GameCamera& c, float v) { c.cur.yaw = v; }, true);
}

SCR_HANDLER(ChangeCameraZoom) {
    (void)func, (void)self;
    return TimedValue(
        next, done, state, Int(args[0]), Float(args[1]), Int(args[2]), [](GameCamera& c) { return c.zoom; },
        [](GameCamera& c, float v) { c.zoom = v; });
}

SCR_HANDLER(ChangeCameraPers) {
    (void)func, (void)self;
    return TimedValue(
        next, done, state, Int(args[0]), Float(args[1]) * kDegToRad, Int(args[2]),
        [](GameCamera& c) { return c.GetPerspective(); }, [](GameCamera& c, float v) { c.cur.perspective = v; });
}

SCR_HANDLER(ChangeCameraElevation) {
    (void)func, (void)self;
    return TimedValue(
        next, done, state, Int(args[0]), Float(args[1]) * kDegToRad, Int(args[2]),
        [](GameCamera& c) { return c.GetPitch(); }, [](GameCamera& c, float v) { c.cur.pitch = v; });
}

SCR_HANDLER(ChangeCameraDistance) {
    (void)func, (void)self;
    return TimedValue(
        next, done, state, Int(args[0]), Float(args[1]), Int(args[2]), [](GameCamera& c) { return c.GetDistance(); },
        [](GameCamera& c, float v) { c.cur.distance = v; });
}

SCR_HANDLER(MoveCamera) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    GameCamera* cam = FieldCamera();
    if (!cam) return Finish(done, state, next);
    const Vector4 goal(Float(args[1]), Float(args[2]), Float(args[3]), 0.0f);
    const int n = Int(args[4]);
    const Vector4 at = cam->GetViewTarget();
    Vector4& start = Scratch<Vector4>(state);
    if (n <= 0 || (state->frames > 0 && state->frames >= n)) {
        AimAlong(*cam, Vector4(goal.x - at.x, goal.y - at.y, goal.z - at.z, 0.0f));
        return Finish(done, state, next);
    }
    if (state->frames == 0) {
        // The eye as the camera's distance places it from the view target.
        const Vector4 eye = cam->GetEye();
        Vector4 d(eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f);
        d.Normalize3();
        const float distance = cam->GetDistance();
        start = Vector4(at.x + d.x * distance, at.y + d.y * distance, at.z + d.z * distance, 0.0f);
        return next;
    }
    const Vector4 eye =
        Lerp3(start, goal, ScrEase(static_cast<float>(state->frames) / static_cast<float>(n), Int(args[0])));
    AimAlong(*cam, Vector4(eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f));
    return next;
}

SCR_HANDLER(SaveCamera) {
    (void)func, (void)args, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = FieldCamera()) cam->SaveState(g_savedCamera);
    return Finish(done, state, next);
}

SCR_HANDLER(RestoreCamera) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    const int mode = Int(args[0]);
    if (GameCamera* cam = FieldCamera()) {
        cam->RestoreState(mode == 2 || mode == 3 ? 2 : 0, Int(args[1]), g_savedCamera);
        cam->Rebuild();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(SetCameraMode) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = FieldCamera()) cam->mode = Int(args[0]);
    return Finish(done, state, next);
}

SCR_HANDLER(SetCameraZPlane) {
    (void)func, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = FieldCamera()) {
        const float nearZ = Float(args[0]);
        cam->cur.nearClip = nearZ > 1.0f ? nearZ : 1.0f;
        cam->cur.farClip = Float(args[1]);
        cam->Rebuild();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ResetCameraZPlane) {
    (void)func, (void)args, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = FieldCamera()) {
        cam->cur.nearClip = cam->defaultNear > 1.0f ? cam->defaultNear : 1.0f;
        cam->cur.farClip = cam->defaultFar;
        cam->Rebuild();
    }
    return Finish(done, state, next);
}

SCR_HANDLER(ResetPresetCamera) {
    (void)func, (void)args, (void)self;
    std::lock_guard<std::mutex> lock(GameCameraLock());
    if (GameCamera* cam = FieldCamera()) {
        cam->ReleasePreset();
        cam->cur.nearClip = cam->defaultNear > 1.0f ? cam->defaultNear : 1.0f;
        cam->cur.farClip = cam->defaultFar;
        cam->SetStyle(-1);
    }
    return Finish(done, state, next);
}

namespace {

// The cut to the camera node of that name in the map's models over frames
// (-1: the node's own count); a missing node sends the camera back to its
// default setup, a node without its target does nothing.
void CutToCameraNode(const char* name, int frames) {
    std::lock_guard<std::mutex> lock(GameCameraLock());
    GameCamera* cam = FieldCamera();
    if (!cam) return;
    // The node in the models of the current map, first match.
    CObj* node = nullptr;
    const MapScene* scene = CurrentGameMain().mapScene;
    for (int i = 0; scene && !node && i < scene->modelCount; ++i)
        if (CObj* model = scene->models[i]) node = model->FindNode(name);
    if (!node) {
        cam->MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
        return;
    }
    char targetName[kNodeNameSize + 8];
    std::snprintf(targetName, sizeof targetName, "%s.Target", node->m_name);
    CObj* target = nullptr;
    for (int i = 0; !target && i < scene->modelCount; ++i)
        if (CObj* model = scene->models[i]) target = model->FindNode(targetName);
    if (!target) return;
    const Vector4 t = target->m_matrix.CopyTranslation(), e = node->m_matrix.CopyTranslation();
    const Vector4 d(e.x - t.x, e.y - t.y, e.z - t.z, 0.0f);
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    const uint8_t bits = node->m_camera[0];
    const int mode = (bits & 4) ? 2 : (bits & 8) ? 4 : (bits & 0x10) ? 3 : 1;
    cam->MoveTo(mode, std::sqrt(flat * flat + d.z * d.z), kPi - AngleOf(d.x, d.y), AngleOf(d.z, flat),
                static_cast<float>(node->m_camera[1]) * kDegToRad, frames < 0 ? node->m_camera[2] : frames, node,
                target);
    // The view looks at the target node until the camera's next step.
    cam->viewTarget = Vector4(t.x, t.y, t.z, 0.0f);
    cam->Rebuild();
}

}  // namespace

SCR_HANDLER(ChangeCamera) {
    (void)func, (void)self;
    CutToCameraNode(args[0].text, -1);
    return Finish(done, state, next);
}

// The same cut at once.
SCR_HANDLER(ForceChangeCamera) {
    (void)func, (void)self;
    CutToCameraNode(args[0].text, 0);
    return Finish(done, state, next);
}

// (mode, roll in degrees, frames): through the shorter side; modes 2 and 4
// ease, the others are linear.
SCR_HANDLER(RollCamera) {
    (void)func, (void)self;
    const int mode = Int(args[0]);
    return TimedValue(
        next, done, state, mode == 2 || mode == 4 ? mode : 0, Float(args[1]) * kDegToRad, Int(args[2]),
        [](GameCamera& c) { return c.roll; }, [](GameCamera& c, float v) { c.roll = v; }, true);
}

// (mode): the camera is set up again around the leader; the frame ends.
SCR_HANDLER(ResetCameraObserver) {
    (void)func, (void)self;
    {
        std::lock_guard<std::mutex> lock(GameCameraLock());
        if (GameCamera* cam = FieldCamera()) cam->ResetObserver(Int(args[0]));
    }
    *done = 1;
    state->goOn = 0;
    return next;
}
