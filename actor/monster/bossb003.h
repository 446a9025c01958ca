#pragma once
// The stationary arm boss and its minions. It alternates a spin of one and a
// half turns with a swing aimed where its target will be, adds a third
// attack after every three of them and a fourth when an anchor falls, rests
// by the difficulty between attacks, and revives rising minions. Its arms
// are posed in code through the matrices of two nodes. Each anchor (E5320)
// destroyed costs it a quarter of its maximum HP; the risers (E5321) rise
// from the floor and glow while they charge.
//
// The minions step on other workers: what they change on the boss, and what
// the boss changes on them, runs after the actor pass.
#include <cstdint>

#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/enemies.h"

class CMonsB003 : public CBossKUtils {
public:
    static constexpr int32_t kRiserType = 0x100057;
    static constexpr int kSamples = 45;
    enum Anime { kWait, kAtk1, kAtk2, kAtk3, kAtk4, kAnimes };
    struct Row {
        float rest;
        int32_t riserLimit, reviveDelay;
    };

    int OnDefeat(int argument) override;
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    static Row RowOf(int32_t mode);  // mode index 1..4; others take the nearest
    // The angle ease: from a, taken the short way, to b.
    static float EaseAngleTo(float a, float b, float t);
    static float EaseValue(float p, float q, float t);
    void UpdateRangeFactor(CCharMgr* target);
    void SetupCamera();
    // Revives one dead or parked riser after the actor pass.
    void ReviveRiser();
    void TakeSpeedSample(CCharMgr* target);
    float LeadOf() const;

    int32_t attack = 0;
    float moveClock = 0.0f;
    int32_t spinStep = 0;
    float restTimer = 0.0f;
    uint8_t hurtPending = 0, swingFlag = 0;
    float spinFrom = 0.0f, spinTo = 0.0f;
    float sampleClock = 0.0f;
    BoneTurner bodyHook, rightArmHook, leftArmHook;  // only their matrices
    int32_t anims[kAnimes] = {-1, -1, -1, -1, -1};
    float speedSamples[kSamples] = {};
    int32_t riserCount = 0;
    // Spins, swings and risers revived, counted for the trace.
    int32_t spins = 0, swings = 0, rises = 0;
    int32_t respawnCountdown = 0;
    CArrangeBase* risers[5] = {};
    int32_t anchorCount = 0;
    int32_t lastPick = 0, pickCount = 0;
    float rangeFactor = 0.0f;
    float armXGoal = 0.0f, armX = 0.0f, armYGoal = 0.0f, armY = 0.0f;

private:
    void RequestNamed(int which);
    void Spin();
};

class CMonsE5320 : public CMonsInitThink {
public:
    int OnDefeat(int argument) override;
    int AIWaitHook1() override { return 0; }
    void OnInit() override;
    void PlanCombo() override {}
    int Act() override;

    CMonsB003* boss = nullptr;
    uint8_t deathCounted = 0;
    float cycleTimer = 0.0f;
};

class CMonsE5321 : public CMonsInitThink {
public:
    static constexpr float kRiseTop = 103.5f;
    int OnDefeat(int argument) override;
    int AIWaitHook1() override { return 0; }
    void OnInit() override;
    int Act() override;
    void Reset();

    CMonsB003* boss = nullptr;
    uint8_t deathCounted = 0;
    float charge = 0.0f, pulse = 0.0f;
};

// The object of type name "b003" when it is the arm boss; else null, said
// once on standard error for the minion kind asking.
CMonsB003* FindB003(const char* asker);
