#pragma once
// Parts bosses assemble their behaviour from: a boss-driven game camera whose
// five values glide toward goals, minion slots (request, revive, park), the
// height control of a flying boss, and a turner of one named bone.
#include <algorithm>
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"
#include "model/instance.h"

class CCharMgr;
class CBossSAI_C;

// One eased camera value.
struct CameraChannel {
    float from = 0.0f, to = 0.0f, current = 0.0f;
    float t = 1.0f;  // progress 0..1
    float speed = 1.0f;
    void Init(float value, float s) { from = to = current = value, t = 1.0f, speed = s; }
    void SetTarget(float value);
    void Step();
};

class CBossC_Camera {
public:
    enum Channel { kDistance, kPerspective, kHeight, kYaw, kPitch, kChannels };
    enum State { kEntering, kActive, kLeaving, kReleased };

    int SetDefaults();
    void SnapChannels();
    void Retarget();
    // New goals for the five channels (angles in degrees, the yaw goal 0)
    // at the given speed, and the channels retargeted to them.
    void SetGoals(float distance, float perspectiveDeg, float height, float pitchDeg, float goalSpeed);
    // A row of a boss's preset table: style, the five goals (distance,
    // perspective, height, yaw, pitch; angles in degrees), speed, the yaw
    // limits and clamp words, state and blend frames (-1 keeps them). The
    // channels are not retargeted.
    void WriteRow(int32_t rowStyle, const float (&rowGoals)[kChannels], float rowSpeed, uint8_t yawLimits,
                  uint8_t clamp, int32_t rowState, int32_t frames);
    void StepChannels();
    // Hands the block to the game camera; false (nothing changed) while the
    // field is frozen, once the boss is dying, and after the release.
    bool Apply(CCharMgr* boss, float clampValue, float limit0, float limit1, float limit2, float limit3);

    CameraChannel channels[kChannels];
    int32_t state = kEntering;
    int32_t blendFrames = 0;
    int32_t style = 1;
    float goals[kChannels] = {};
    float speed = 1.0f;
    Vector4 focus;
    uint8_t limitsOn = 0, limitMode = 0, clampOn = 0;
};

// After-images: three frozen copies of the boss's pose, one taken every
// fourth frame, each fading out over its life and drawn tinted blue.
class CBossC_Zanzo {
public:
    static constexpr int kImages = 3;
    CBossC_Zanzo() = default;
    virtual ~CBossC_Zanzo() { Clear(); }
    CBossC_Zanzo(const CBossC_Zanzo&) = delete;
    CBossC_Zanzo& operator=(const CBossC_Zanzo&) = delete;

    void Init(CCharMgr* boss);
    void Update();
    void Draw();
    // Lives live in signed bytes: only 1..127 frames work.
    void SetLifetime(int32_t frames) { lifetime = frames; }
    void Clear();

    CCharMgr* owner = nullptr;
    ModelInst images[kImages];
    float opacity[kImages] = {};
    int32_t lifetime = 0;  // 0 or less: no new images
    int8_t life[kImages] = {};
    int8_t initialLife[kImages] = {};
    uint8_t next = 0;
    uint8_t enabled = 0;
};

// A minion slot.
struct SummonSlot {
    CCharMgr* actor = nullptr;
    float countdown = 0.0f;
    int32_t state = 0;  // 0 free, 1 requested, 2 waiting, 3 reviving, 99 bound
    Vector4 position;
};

class CBossC_Summon {
public:
    static constexpr int32_t kReviving = 3;
    static constexpr int32_t kBound = 99;
    CBossC_Summon() = default;
    virtual ~CBossC_Summon();
    CBossC_Summon(const CBossC_Summon&) = delete;
    CBossC_Summon& operator=(const CBossC_Summon&) = delete;

    // Slots for count minions of the type; live placed monsters of the type
    // are bound at once, in pool order, while slots remain.
    void Setup(CBossSAI_C* boss, int32_t typeId, int32_t count, int32_t effectId, int32_t soundId, float delay);
    int32_t Request(const Vector4& position);
    int32_t CountFree() const;
    CCharMgr* GetActor(int32_t index) const;
    // Once per frame: the slot whose minion appeared this frame, else -1.
    // The minions step on other workers: inside the actor passes a felled
    // minion is looked at and parked, and a new one revived, once the pass
    // is over, and the slot of one revived then comes from the next Update.
    int32_t Update();
    void KillAll();
    CCharMgr* Bind(SummonSlot& slot, CCharMgr* actor, const Vector4& position);

    int32_t typeId = 0;
    int32_t count = 0;
    CBossSAI_C* owner = nullptr;
    int32_t effectId = -1, soundId = -1;
    float delay = 0.0f;
    SummonSlot* slots = nullptr;
    int32_t appeared = -1;  // the slot revived after the last pass, not yet reported

private:
    void ParkFaded();
    void Revive(int32_t index);
};

class CBossC_Flying {
public:
    void Init(CBossSAI_C* boss);
    void MoveTo(int32_t mode, float targetHeight, float speed, float accel);
    Vector4 Update();
    void SetFlightBits(int32_t mask, int32_t bits);
    int32_t GetFlightBits(int32_t mask);
    bool IsMoving() const { return mode != 0; }

    CBossSAI_C* owner = nullptr;
    int32_t mode = 0;   // 1 accelerate and brake, 2 cruise and brake, 3 accelerate, 4 cruise
    int32_t phase = 0;  // 0 idle, 1 accelerating, 2 cruising, 3 braking
    float startHeight = 0.0f, targetHeight = 0.0f, height = 0.0f;
    float speed = 0.0f, cruiseSpeed = 0.0f, accel = 0.001f;
    float baseFloor = 0.0f;
};

struct CObj;

class BoneTurner {
public:
    struct Axis {
        float angle = 0.0f, minAngle = 0.0f, maxAngle = 0.0f, speed = 0.0f, target = 0.0f;
    };
    BoneTurner() { matrix.Identity(); }
    ~BoneTurner() { Unbind(); }
    BoneTurner(const BoneTurner&) = delete;
    BoneTurner& operator=(const BoneTurner&) = delete;
    // False when a name was given and the model lacks it (the turner then
    // turns nothing).
    bool Bind(CCharMgr* boss, const char* bone);
    void Unbind();
    static void SetAngle(Axis& a, float v) { a.angle = v < a.minAngle ? a.minAngle : (v > a.maxAngle ? a.maxAngle : v); }
    static void SetLimits(Axis& a, float lo, float hi) { a.minAngle = lo, a.maxAngle = hi; }
    static void SetSpeed(Axis& a, float v) { a.speed = v < 0.0f ? -v : v; }
    static float WrapTarget(float v);
    static void SetTarget(Axis& a, float v) { a.target = WrapTarget(v); }
    void Update();
    CObj* GetNode() const { return node; }

    Matrix4 matrix;  // the bone's override, identity until the first update
    CCharMgr* owner = nullptr;
    CObj* node = nullptr;
    float stepTime = 1.0f, lastClock = 0.0f;
    Axis y, x, z;
};
