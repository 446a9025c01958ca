#pragma once
// The field's game camera as the characters see it: a target point, the eye
// placed at a distance, yaw and pitch from it, the projection and view
// matrices and the view planes made from them. Moves are applied at once;
// the field mode's camera blends them over time. The operations are virtual
// so that tests can watch what the characters ask of the camera.
#include <cstdint>
#include <mutex>

#include "core/math_geometry.h"
#include "core/mathlib.h"

class CCharMgr;
struct CObj;

// A whole camera set-up as SaveCamera keeps it: distance, yaw, pitch,
// perspective, near and far plane, the nodes of an active map camera, two
// further words, the eye and the view target. One record for all scripts.
struct SavedCameraSetup {
    float distance = 0.0f, yaw = 0.0f, pitch = 0.0f, perspective = 0.0f;
    float nearZ = 0.0f, farZ = 0.0f;
    CObj* cameraNode = nullptr;  // node references stay pointer-wide
    CObj* targetNode = nullptr;
    int32_t words[2] = {};
    Vector4 eye, viewTarget;
};

class GameCamera {
public:
    static constexpr float kBaseElevation = 0.40492f;

    GameCamera();
    virtual ~GameCamera();

    // Address of the target point (the point the distance tests measure from).
    virtual Vector4* TargetRef();
    virtual Vector4 GetTarget();
    virtual float GetDistance();
    // pi minus the angle of (eye - target): 0 while the view looks along +y.
    virtual float GetYaw();
    virtual CCharMgr* GetFocusActor();
    // The point in clip space, divided by w when w > 0.001 and not 1.
    virtual Vector4& ProjectPoint(Vector4& out, const Vector4& point);
    virtual void SetTargetPoint(const Vector4& point);
    // mode -1 keeps the focus; frames is the field camera's blend (here at once).
    virtual void MoveTo(int mode, float distance, float yaw, float pitch, float fov, int frames, CObj* node,
                        CObj* targetNode);
    // View matrix of an eye at distance / factor around the point raised by
    // the height offset, at the camera's yaw and pitch.
    virtual Matrix4& MakeViewMatrixAt(Matrix4& out, const Vector4& at, float distanceFactor);
    // 1 when the stick still points where it did at the last cut (then the
    // stick takes the heading recorded there); else 0.
    virtual int KeepStickHeading(float* x, float* y);
    // Stores a blend that changes by 0.0001 or more; returns the stored one.
    virtual float SetMoveBlend(float blend);
    virtual void SetBlendTime(int frames);
    virtual void SetPath(void* followRecord, CCharMgr* actor);
    // Clears the path when it belongs to owner.
    virtual void ReleasePathOf(const void* owner);
    virtual void StartQuake(float vertical, float horizontal, int steps);
    virtual void StartZoomFOV(CCharMgr* chr, int steps, float zoom, float second);
    virtual void ResetZoomFOV();
    // What the script's camera commands read and write.
    virtual Vector4 GetEye();
    virtual Vector4 GetViewTarget();
    virtual float GetPitch();
    virtual float GetPerspective();
    virtual void SaveState(SavedCameraSetup& out);
    // kind 2 eases back, 0 is linear; here both at once.
    virtual void RestoreState(int kind, int frames, const SavedCameraSetup& setup);
    // The camera's 200-byte record of the save image, and its restore.
    static constexpr int kSaveRecordSize = 200;
    virtual void WriteSaveRecord(uint8_t* out);
    virtual void RestoreSaveRecord(const uint8_t* record);

    // Rebuilds the eye, both matrices and the planes from the set-up.
    void Rebuild();
    Vector4 Eye() const { return eye; }

    Vector4 target;
    Vector4 eye;
    Matrix4 matrices[2];  // 0 projection, 1 view
    Plane planes[6];      // left, right, bottom, top, near, far; inside is positive
    float distance = 10.0f;
    float yaw = 0.0f;
    float pitch = kBaseElevation;
    float fov = 0.8f;  // vertical field of view, radians
    float aspect = 960.0f / 544.0f;
    float nearZ = 0.5f, farZ = 1000.0f;
    float defaultNear = 0.5f, defaultFar = 1000.0f;
    float defaultDistance = 10.0f, defaultFov = 0.8f;
    CObj* cameraNode = nullptr;  // the active map camera and its target, or none
    CObj* targetNode = nullptr;
    int32_t setupWords[2] = {};
    float zoom = 1.0f;  // field of view divider
    float heightOffset = 0.0f;
    float moveBlend = 0.0f;
    int32_t blendTime = 0;
    int32_t mode = 0;
    int32_t specialView = 0;
    CCharMgr* focusActor = nullptr;
    void* path = nullptr;
    const void* pathOwner = nullptr;
    CCharMgr* zoomTarget = nullptr;
    // The leader's camera follow: the zoom it rests at, the pitch offset
    // that follows the move blend, a second offset that decays.
    float zoomBase = 1.0f;
    float pitchOffset = 0.0f, secondOffset = 0.0f;
    int32_t style = 0;  // what GetCameraStyle answers: 2, -1 or another value

    // == Field step: what the per-step update drives (least bodies in field/fieldlater.cpp) ==
    virtual void Update(int flags);
    virtual void UpdateLookAhead(int x, int y, int styleOn);
    // Moves the zoom lever; with stopAtDefault the move stops at the rest value.
    virtual void AdjustZoomLever(float step, int stopAtDefault);
    virtual void ResetZoomLever();
    virtual void ResetObserver(int mode);
    virtual void SetFollowTarget(CCharMgr* actor);
    float followFactors[2] = {1.0f, 1.0f};
    float speeds[2] = {};
    float zoomLever = 0.0f;
    // Shadow bounds the arrangement sets (near, far) and their scale.
    float shadowRange[2] = {32.0f, 96.0f};
    float shadowScale = 1.0f;

    // == Map change: the follow state an arrival resets ==
    Vector4 followPoint, lastLook;
    // Drops the preset camera and the follow history (least body: nothing kept yet).
    virtual void ResetPresetState();
};

// Script commands write the camera from the main thread's runners and from
// the characters' behaviour steps on the workers: they hold this lock while
// they read and write it and the saved set-up.
std::mutex& GameCameraLock();
