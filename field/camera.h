#pragma once
// The field's one game camera. It keeps a setup (distance, yaw, pitch,
// perspective, clip planes, an optional map camera node), follows a point of
// the focus actor, leads a little the way the stick points, turns and rises
// inside the map's camera zones and eases every change. Each step ends in
// ApplyView, which makes the matrices the renderers read.
//
// The operations are virtual so that tests can watch what the characters and
// scripts ask of the camera.
#include <cstdint>
#include <mutex>

#include "core/math_geometry.h"
#include "core/mathlib.h"

class CCharMgr;
class GameMain;
struct CObj;

// One camera setup, ten words copied as a block.
struct CameraSetup {
    float distance = 0.0f;
    float yaw = 0.0f;  // kept in (-pi, pi]
    float pitch = 0.0f;
    float perspective = 0.0f;  // vertical field of view
    float nearClip = 0.0f, farClip = 0.0f;
    CObj* cameraNode = nullptr;  // map node of a rail or a cut, or none
    CObj* targetNode = nullptr;  // its "%s.Target" node
    float heightOffset = 0.0f;   // extra height of the follow point
    float nodeHeight = 0.0f;     // heightOffset + 1, or the node's height value
};

// A saved view as SaveCamera keeps it: the setup, the eye and the look point
// of the last finished view.
struct SavedCameraSetup {
    CameraSetup setup;
    Vector4 eye, viewTarget;
};

// The view volume model drawing culls against: view-space planes and a depth
// range made from the view in force (game camera, top-down or shadow).
struct ViewVolume {
    const Vector4* eyeRef = nullptr;
    const Matrix4* viewRef = nullptr;
    Vector4 planes[6];  // near, far, then four sides, normals inside
    float nearDistance = 0.0f, farDistance = 0.0f;
    int32_t drawMode = 0;
};

// The preset camera's parameters, handed over whole by a boss. Every angle
// is in radians; the pitch is rewritten by the distance ramp.
struct PresetCameraParams {
    float distance = 0.0f;     // at least 1
    float perspective = 0.0f;  // at least 0.01745
    float pitch = 0.0f;
    float lookHeight = 0.0f;  // added to the look point's height
    float yaw = 0.0f;         // while faceFromOther is 0
    float maxBlend = 0.0f;    // bound of the distance factor when above 1
    int32_t faceFromOther = 0;
    int32_t keepOtherInView = 0;
    int32_t easeFrames = 0;
    int32_t keepTargetInView = 0;
    int32_t rampOn = 0;
    float rampPitchA = 0.0f, rampPitchB = 0.0f;
    Vector4 rampPointA, rampPointB;
    float rampScaleA = 0.0f, rampScaleB = 0.0f;  // used when at least 1
    int32_t yawLimitsOn = 0;
    float yawMin = 0.0f, yawMax = 0.0f;  // yawMin in (-pi, pi], yawMax at most a turn above
    float nearRange = 0.0f;              // 0: off
    float nearExponent = 0.0f;           // at most 0: no turn inside the range
    int32_t eyeHeightLimitsOn = 0;
    float eyeHeightMin = 0.0f, eyeHeightMax = 0.0f;
    const Vector4* otherPoint = nullptr;  // the boss's point, kept up to date by the boss
};

// The view the preset camera eases from and the state of its hand-over.
struct PresetSnapshot {
    Vector4 eye, look;
    float perspective = 0.0f;
    float blend = 1.0f;
    int32_t framesLeft = 0;
    int32_t framesTotal = 0;
    int32_t valid = 0;  // 1 once eye and look hold a view
    Vector4 lookShift;  // keeps the player inside the screen box
};

// What the camera reads of the object the focus actor stands on: its flag
// word (bits 0 and 2 pull the look point toward it) and its point.
struct CameraRide {
    uint32_t flags = 0;
    Vector4 point;
};
CameraRide* CameraRideObject(CCharMgr* actor);

class GameCamera {
public:
    static constexpr float kBaseElevation = 0.40492f;
    static constexpr float kDefaultDistance = 14.0f;
    static constexpr float kDefaultPerspective = 0.69813f;
    static constexpr float kDefaultNear = 1.0f, kDefaultFar = 600.0f;
    static constexpr float kFollowHeight = 1.0f;  // follow point above the followed point
    static constexpr int kRideSamples = 60;
    static constexpr int kSaveRecordSize = 200;

    GameCamera();
    virtual ~GameCamera();

    // == Follow state and update ==
    // Zeroes the camera, puts the defaults in and runs one update.
    virtual void Init(GameMain* owner);
    // One step. frozen stops the follow point; snap takes every eased value
    // at once.
    virtual void Update(int frozen, int snap = 0);
    // The movement stick's look-ahead; locked while a camera style holds.
    virtual void UpdateLookAhead(float x, float y, int locked);
    void EaseLeverOutputs();
    virtual void AdjustZoomLever(float delta, int stopAtDefault);
    virtual void SetZoomLever(float value);
    virtual void ResetZoomLever();
    virtual void SetFollowTarget(Vector4* point, CCharMgr* actor);
    // 1 when the stick still points where it did at the last cut (then the
    // stick takes the heading recorded there); else 0.
    virtual int KeepStickHeading(float* x, float* y);
    virtual void ArmStickHeading(int frames, float x, float y);
    // Stores a blend that changes by 0.0001 or more; returns the stored one.
    virtual float SetMoveBlend(float blend);
    // View matrix of an eye at distance / divisor around the point, at the
    // current yaw and pitch.
    virtual Matrix4& MakeViewMatrixAt(Matrix4& out, const Vector4& at, float divisor);
    void KeepOffSurface();
    void RaiseSettleFrames(int count);
    // Stores v as the draw-mode word and returns the previous one.
    int SwapDrawMode(int v);

    // == Getters ==
    virtual Vector4 GetEye();
    virtual Vector4 GetTarget();
    virtual Vector4 GetViewTarget();
    // Address of the look point of the last view (the distance tests' origin).
    virtual Vector4* TargetRef();
    virtual float GetYaw();
    virtual float GetPitch();
    virtual float GetDistance();
    // GetDistance for a character's step on a pass worker: bosses and
    // scripts on other workers set the preset camera and the setup during
    // the same pass, so it is read under the camera lock.
    float DistanceUnderLock();
    virtual float GetPerspective();
    virtual CObj* GetCameraNode();
    float GetEffectivePerspective();
    virtual CCharMgr* GetFocusActor();
    // The point in clip space, divided by w when w > 0.001 and not 1.
    virtual Vector4& ProjectPoint(Vector4& out, const Vector4& point);
    bool PresetActive() const { return presetMode != 0 && presetSnapshot != nullptr; }

    // == View output, collision, view volumes (camera_view.cpp) ==
    void ApplyView(const Vector4& eye, const Vector4& look, float perspective, int snap);
    void CollideLookPoint(Vector4& eye, Vector4& look);
    void FindFloorForLook();
    virtual void StartQuake(float vertical, float horizontal, int frames);
    virtual void StartZoomFOV(CCharMgr* actor, int frames, float goal, float height);
    virtual void ResetZoomFOV();
    void UpdateOverheadView();
    void UpdateViewVolume(int kind);
    void UpdateShadowCascades(int count);
    void PublishShadowCascade(int i);

    // == Setups, transitions, rails, saved views (camera_setup.cpp) ==
    // type -1 returns to the default follow camera; 1 linear, 2 smooth,
    // 3 step, 4 cut. Negative values are derived from the nodes.
    virtual void MoveTo(int type, float distance, float yaw, float pitch, float perspective, int frames,
                        CObj* cameraNode, CObj* targetNode);
    virtual void SaveState(SavedCameraSetup& out);
    virtual void RestoreState(int type, int frames, const SavedCameraSetup& setup);
    virtual void SetTargetPoint(const Vector4& point);
    // The camera's 200-byte record of the save image, and its restore.
    virtual void WriteSaveRecord(uint8_t* out);
    virtual void RestoreSaveRecord(const uint8_t* record);
    virtual void ResetObserver(int keepLook);
    virtual void ResetPresetState();
    float FindRailTime(CObj* cameraNode, CObj* targetNode);

    // == The preset camera of boss fights (presetcamera.cpp) ==
    // mode 1 looks at the player, 2 at the boss, 3 between them; others do
    // nothing. A new mode (or force) eases over from the view on screen.
    virtual void SavePreset(int mode, int force, int clearFrames);
    virtual void SetBossCameraParams(const PresetCameraParams& p);
    virtual void ReleasePreset();
    virtual void SetStyle(int v);
    void UpdatePreset();
    // Each returns the height offset of the step.
    float StepTransitionLinear();
    float StepTransitionSmooth();
    float StepTransitionCut();
    // The rail step of modes 2 and 3; returns the height offset while a
    // transition runs (else the one of the current setup).
    float StepRail(int snap);

    // == What the characters' follow code keeps on the camera ==
    virtual void SetBlendTime(int frames);
    virtual void SetPath(void* followRecord, CCharMgr* actor);
    // Clears the path when it belongs to owner.
    virtual void ReleasePathOf(const void* owner);
    // Builds the eye, view and projection at once from the setup around
    // viewTarget (script commands that write the setup directly).
    void Rebuild();
    // Every field at its start value (Init, and the save record's restore).
    void SetStartState();

    Matrix4 proj, view, viewProj;
    Matrix4 overheadProj, overheadView;
    Vector4 eye;          // offset from lookAt until the zone steps, absolute after
    Vector4 lookAt;       // smoothed look point
    Vector4 followPoint;  // follow point of this step
    Vector4 leadOffset;   // look-ahead (x, y)
    Vector4 rideOffset;   // toward the object the focus actor stands on
    Vector4 rideSamples[kRideSamples];
    Vector4 leadVelocity;
    Vector4 fixedPoint;  // carried by the save record
    Matrix4 shadowView[2], shadowProj[2], shadowTex[2];
    Vector4 viewTarget, viewEye;  // of the last finished view
    Vector4 lastLook;             // look point after collision in the last view
    CameraSetup cur, from, to;
    int32_t transFrame = 0, transLength = 0, transType = 0;  // transType 0: none
    float styleFov = 0.0f, styleDistance = 0.0f;
    float leverFovScale = 0.0f, leverFovAdd = 0.0f, leverDistance = 0.0f, leverHeight = 0.0f;
    float leverFovTarget = 0.0f, zoomLever = 0.0f, leverHeightTarget = 0.0f;
    float aspect = 960.0f / 544.0f;
    float heightShift = 0.0f, heightShiftGoal = 0.0f;
    int32_t heightZonesOn = 1;
    float yawShift = 0.0f, yawShiftGoal = 0.0f;
    float defaultNear = kDefaultNear, defaultFar = kDefaultFar;
    float shadowNear = 32.0f, shadowFar = 96.0f, shadowScale = 1.0f;
    float cascadeNear = 0.0f, cascadeSplits[5] = {};
    Vector4* followTarget = nullptr;
    CCharMgr* focusActor = nullptr;
    int32_t mode = 0;  // 0 follow; 2 and 3 rails
    int32_t settleFrames = 0;
    float quakeFrames = 0.0f, quakeVertical = 0.0f, quakeHorizontal = 0.0f;
    float roll = 0.0f;  // radians about the line of sight (scripts)
    GameMain* owner = nullptr;
    CameraRide* ride = nullptr;
    int32_t rideWrite = kRideSamples - 1, rideRead = 0;
    CCharMgr* zoomActor = nullptr;
    int32_t zoomFrame = 0, zoomLength = 0;
    float zoomFactor = 1.0f, zoomGoal = 0.0f, zoomHeight = 0.0f;
    Vector4 zoomPoint;
    int32_t presetMode = 0;
    PresetCameraParams presetParams;
    // The two values a boss's camera set-up writes beside its block (the
    // first at least 1); the preset camera keeps them for the bosses.
    float bossCameraValues[2] = {1.0f, 0.0f};
    float presetBlend = 0.0f;
    PresetSnapshot* presetSnapshot = nullptr;
    uint8_t styleWord = 255;  // 255: none
    uint8_t belowSurface = 0;
    float cutStick[2] = {}, cutHeading[2] = {};
    int32_t cutFrames = 0;
    float moveBlend = 0.0f;
    int32_t drawMode = 0;  // without a CGame: the word SwapDrawMode keeps

    // The characters' follow code (lock-on zoom, pitch offsets, paths).
    float zoom = 1.0f;  // field of view divider of the lock-on follow
    float zoomBase = 1.0f;
    float pitchOffset = 0.0f, secondOffset = 0.0f;
    float followFactors[2] = {1.0f, 1.0f};
    float speeds[2] = {};
    int32_t blendTime = 0;
    int32_t specialView = 0;
    void* path = nullptr;
    const void* pathOwner = nullptr;

    // The party scale of the owning field (1 without one).
    float PartyScale() const;

private:
    struct StartStateTag {};
    explicit GameCamera(StartStateTag) {}
    uint32_t FieldFlags() const;
    void PushRideSample(const Vector4& sample);
    Vector4 RideMean() const;
    void UpdateStyleOffsets(uint32_t flags, int snap);
    void UpdateYawZones(uint32_t flags, int snap);
    void UpdateHeightZones(uint32_t flags, int snap);
    void DeriveLeverTargets();
};

// Script commands write the camera from the main thread's runners and from
// the characters' behaviour steps on the workers: they hold this lock while
// they read and write it and the saved set-up.
std::mutex& GameCameraLock();
