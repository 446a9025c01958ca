#pragma once
// The flying raptor: it leaves after-images, fights in pairs of moves drawn
// by distance (steps, two swings, a dive from height, a hover attack, a
// summon), turns on a party member behind it, seizes a member with its foot
// to carry and slam it, and twice rains attack volumes round the party while
// it hovers. Its camera frames the leader with a smoothed focus and yaw
// limits.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/bossparts.h"

class CPlayer;

class CMonsB053 : public CBossSAI_C, public CBossC_Zanzo, public CBossC_Camera, public CBossC_Flying {
public:
    static constexpr int32_t kMinionType = 0x10007A;

    ~CMonsB053() override;
    int Update(int argument, int phase, int fieldObject) override;
    int Draw(void* renderer, void* device, int pass) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    void QueueStep(int32_t code, int32_t wait);
    void QueueAtk(int32_t entry, int32_t wait);
    void QueueDive(int32_t mode, int32_t wait);
    void QueueHover(float height, int32_t wait);
    void QueueSummon(int32_t count, int32_t wait);
    void StartGrab(int32_t hitDelay, int32_t missDelay);
    void UpdateStepPush();
    void UpdateDive();
    void UpdateHover();
    void UpdateSummon();
    void UpdateGrab();
    // The seized member hangs from the right foot while the carry or the
    // slam runs; a stun or the defeat lets it go.
    void PublishCarry();
    void UpdateAirRain();
    void UpdateHurtVoice();
    void UpdateCamera();
    void ApplyCamera();
    void SetCameraSetup(int32_t id, int32_t side, int32_t kind);
    void StopGrabEffects(int32_t fade);
    // The step code chosen by the escape probe (code 5) and by heading (6).
    int32_t ResolveStepCode(int32_t code);

    BossAnimRef attackTable[14];
    int32_t cameraSetup = 0, cameraSide = 0, cameraKind = 0;
    CameraChannel yawChannel;
    FocusRing focusRing;
    int32_t planState = 1;
    int32_t pairFirst = 2, pairSecond = 2;
    int32_t swoonAnime = -1;
    int32_t returnState = 2;
    int32_t pairWait = -1;
    int32_t airRainCount = 0;
    uint32_t waitDeadline = 0;
    int32_t pendingWait = 0;
    int32_t nextState = 2;
    float waitTurnSpeed = 1.0f;
    float lastHp = 0.0f;
    int32_t diveMode = 0;
    float diveHeight = 0.0f;
    Vector4 diveVec;
    float hoverHeight = 0.0f;
    CBossC_Summon summon;
    int32_t summonsPending = 0;
    Vector4 stepVec;
    float stepScale = 0.0f;
    int32_t grabHitDelay = 0, grabMissDelay = 0;
    float savedSpeedFactor = 1.0f;
    CPlayer* grabbed = nullptr;
    const Matrix4* leftFootMatrix = nullptr;
    const Matrix4* rightFootMatrix = nullptr;
    int32_t grabAttackIds[2] = {-1, -1};
    float carryStartHp = 0.0f;
    int32_t airRainWait = 0;
    int32_t rainCount = 0;
    float part0Guard = 0.0f;
    // The member a grab seized, handed over after the pass (the members step
    // on other workers).
    CPlayer* seizedPending = nullptr;
    // Grabs begun, for the tools.
    int32_t grabs = 0;
    int32_t dives = 0;  // the plunges begun, for the trace

private:
    bool Plays(int32_t entry);
    void Hold();
    void SetPart0Guard(float guard);
    void ReleaseGrabbed(const char* reason);
    float CameraY();
};
