#pragma once
// The duelling boss. It fights the party leader with short chains of moves
// (four sword attacks, a leap, a grab that pulls the leader in, steps and a
// guard) drawn from fixed move-transition tables and filtered by the
// distance to its target. Around the chains it guards and counters when an
// effect attack hurts it, side-steps effects that land near it, keeps a
// pressure meter fed by the leader's behaviour, leaves after-images while
// dashing and directs its own camera.
#include <atomic>
#include <cstdint>

#include "actor/evadecheck.h"
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

class CMonsB008 : public CBossSAI_C, public EvadeCheck {
public:
    // Move ids of the chains and the transition tables.
    enum Move : int32_t {
        kAtk1 = 5, kAtk2 = 6, kLeap = 7, kAtk4 = 8, kGrab = 9, kGuard = 10, kEvade = 11,
        kStepF = 12, kStepSearch = 13, kStepR = 14, kStepL = 15, kRunChain = 16
    };
    // Indices in moveAnims.
    enum Anim : int32_t {
        kAniAtk1, kAniAtk2, kAniAtk3, kAniAtk4, kAniStepF, kAniStepB, kAniStepR, kAniStepL,
        kAniGuard, kAniGuardFin, kAniGuardEnd, kAniAtk10, kAniAtk11, kAnims
    };
    struct MoveRange {
        int32_t id = 0;
        float min = 0.0f, max = 0.0f, reach2 = 0.0f, reach3 = 0.0f;
        bool InRange(float d2) const { return min <= d2 && d2 <= max; }
        bool InReach(float d2) const { return d2 <= max || d2 <= reach2 || d2 <= reach3; }
    };
    // Rows of head id, successors, 0; an empty row ends the table.
    static const int8_t kTableA[], kTableB[], kTableC[], kTableD[];
    static constexpr int32_t kLayerGuard = 0x40000380;
    static constexpr int32_t kPressureMax = 1000;
    static constexpr int16_t kPressureItem = 741;

    int Update(int argument, int phase, int fieldObject) override;
    int Draw(void* renderer, void* device, int pass) override;
    int OnDefeat(int argument) override;
    // The leader's hits are evaded while the counter window runs.
    int CheckEvade(CCharMgr* attacked, CCharMgr* attacker) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t newAnime, int32_t oldAnime) override;

    // == Moves ==
    void QueueAtk1(int32_t wait);
    void QueueAtk2(int32_t wait);
    void QueueAtk3(int32_t wait);
    void QueueAtk4(int32_t variant, int32_t wait);
    void QueueGrab(int32_t wait);
    void QueueStep(int32_t kind, int32_t wait);
    // == Decisions ==
    bool CanCounter();
    // An attack effect of someone else within squared distance r2.
    virtual bool IsForeignEffectNear(float r2);
    void UpdatePressure();
    int32_t GetPressureLevel() const { return pressure < 100 ? 0 : (pressure < 500 ? 1 : 2); }
    const MoveRange* FindMoveRange(int32_t id) const;
    void FilterMovesByRange(int32_t* inRange, int32_t* inCount, int32_t* reachable, int32_t* reachCount,
                            const int32_t* ids, int32_t n, bool allowAtk4) const;
    int32_t BuildMoveChain(int32_t* out, int32_t maxLen, const int8_t* table, bool endWithGrab, bool allowAtk4);
    void UpdateGuard();
    // == Act steps ==
    void StepLeap();
    void StepAtk4();
    void StepGrab();
    // == Camera ==
    void UpdateCameraDirector();
    void SetCameraPreset(int32_t preset, int32_t far, int32_t variant);
    void ApplyCamera();
    // == Hits and voice ==
    static void OnAttackHit(CCharMgr* attacker, CCharMgr* victim);
    void PlayHurtVoice();

    BossAnimRef waitAnim;
    BossAnimRef moveAnims[kAnims];
    int32_t cameraPreset = 0, cameraFar = 0, cameraVariant = 0;
    CameraChannel yawLimit;
    Vector4 lookPoints[4];
    int32_t lookIndex = 0, lookCount = 0;
    int32_t planState = 1, prevState = 0, nextState = 2;
    int32_t tracedState = -1;  // the plan state the trace gave last
    int32_t moveWait = -1;
    // Set by the hit callback, which may run on another worker.
    std::atomic<uint8_t> grabFollowUp{0};
    int32_t lastPartHits = 0;
    int32_t chanceA = 0, chanceB = 0;
    float speedFactor = 1.0f, baseSpeed = 0.0f;
    int32_t pressure = 0;
    int32_t chain[3] = {};
    float lastHP = 0.0f;
    MoveRange moveRanges[9];
    int32_t atk4Variant = 0;
    int32_t evadeKind = 4;
    int32_t guardState = 0;
    int32_t guardWait = 0;
    uint32_t turnEnd = 0;
    int32_t turnPending = 0, turnReturn = 2;
    float turnRSpd = 1.0f;
    int32_t lastAction = 0;  // act command of the last queued move
    uint32_t aiFrame = 0;  // Act steps counted: the turn state's clock
    // The HP scaling by party size keeps its source: the table's maximum HP
    // and what it became, so that a second OnInit does not scale again.
    float tableMaxHp = 0.0f, scaledMaxHp = 0.0f;
    CBossC_Zanzo zanzo;
    CBossC_Camera camera;

private:
    void QueueMove(const BossAnimRef& a, int32_t wait);
    int32_t DefaultWait(int32_t base) const { return base - 7 * difficultyLevel; }
    void Decide();
    void FinishMove();
    CCharMgr* Leader();
};
