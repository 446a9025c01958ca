#pragma once
// The two-armed core boss. Each arm is a hit part with HP of its own: a
// broken arm fades and is grown back after a time set by the difficulty.
// The boss picks its attacks by distance band, angle, rolls, HP and broken
// arms, requesting its animations itself (no combo entries). Below 2 HP it
// drops into the core phase: arms and minions die, it hops about its target
// in a sixteen-step pattern with three core attacks, gets HP back spread
// over steps and then fights on until it is defeated for real.
#include <cstdint>

#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

struct CObj;

class CMonsB0033 : public CBossKUtils {
public:
    enum State {
        kWait, kWalk, kRun, kAtk1R, kAtk1L, kAtk2R, kAtk2L, kAtk2, kAtk3, kAtk4, kAtk5, kAtk6, kDistance, kDead,
        kUni1, kUni2, kUni3, kUni4, kCAtk1, kCAtk2, kCAtk3, kStates
    };
    struct Row {
        float pause, regrowAfter;
        float turn[3];  // degrees a step for the three core attacks
        int32_t repeats;
    };
    struct ArmSlot {
        CObj* partNode = nullptr;
        CObj* arm01Node = nullptr;
        CObj* arm02Node = nullptr;
        CObj* handNode = nullptr;
        CObj* nullNode = nullptr;
        int32_t partIndex = -1;
        float breakTimer = -1.0f;
        float brokenTime = 0.0f;
    };

    int Draw(void* renderer, void* device, int pass) override;
    int OnDefeat(int argument) override;
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    static Row RowOf(int32_t mode);  // mode index 1..4; others take the nearest
    // Whether the point d ahead of p along h lies inside the arena (radius 28).
    static bool InArena(const Vector4& p, float h, float d);
    static void SetNodeTint(CObj* node, const Vector4& colour);
    void SetupCamera();
    void KillMinions();
    void RegrowArm(int32_t slot);
    int32_t BrokenTime(int32_t slot);
    bool IsArmBroken(int32_t slot);
    void ArmBreakAttack(int32_t slot);
    void StepArm(int32_t slot);
    void Request(int32_t s);
    CSubAtari* Part(int32_t slot) const;

    int32_t cameraOff = 0;
    int32_t animIds[kStates] = {};
    ArmSlot slots[4];
    BoneTurner armHooks[2];  // only their matrices (identity)
    uint8_t regrowDone = 0, atk6Used = 0, corePhase = 0, restoreStarted = 0, fastTurn = 0;
    float hpToRestore = 0.0f;
    int32_t coreStep = 0;
    int32_t state = 0;
    float pauseTimer = 0.0f;
    int32_t lastAttack = 0;
    uint8_t revived = 0;
    int32_t armBreaks = 0;  // arms broken off (the trace counts them)
    Vector4 breakOffset[2];  // the arm-break attacks' offsets

private:
    void PlanCore(const Row& row);
    void Push(float length, float angle);
    int32_t ChooseOnce(bool r, bool l, float d2, float diff, int32_t hpPercent);
    bool Playing(const char* name);
    void EnterCorePhase();
};
