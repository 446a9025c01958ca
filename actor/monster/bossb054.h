#pragma once
// The arena boss of the round floor of radius 14 about (0, 192): a chase
// into three melee attacks, arc steps that keep it inside the arena, a
// slam, a leap onto the leader, a summon of up to four minions, a grab that
// seizes a party member in its hand, and below 55 % HP a crush during which
// it can be stunned. Each move has its own countdown; the camera follows
// three short timers the moves raise; hurt voices come in shuffled rounds.
//
// Changes to the seized member and to the minions are made as changes to
// those characters (queued to the pass's end inside a pass).
#include <cstdint>

#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

class CMonsB054 : public CBossKUtils {
public:
    static constexpr float kRadius = 14.0f;
    static constexpr float kHeightCap = 48.035f;
    enum Act { kNone, kFace, kChase, kRelocate, kAtk1, kAtk2, kAtk3, kArcStep, kCrush, kSummon, kSlam, kGrab, kLeap };
    enum Anime {
        aWait, aRun, aAtk1, aAtk2, aAtk3, aAtk4, aAtk5, aAtk6, aAtk7, aAtk7_1, aUni1, aAtk8, aSwoonS, aSwoon, aSwoonE,
        aDead, aStepB, aStepF, aStepR, aStepL, kAnimes
    };
    struct MinionSlot {
        int32_t state = 0;  // 0 free, 1 taken, 2 appearing, 3 attacking
        CCharMgr* actor = nullptr;
        Vector4 point;
    };

    int OnDefeat(int argument) override;
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    static Vector4 ClampToArena(const Vector4& p, float r);
    static int32_t MinionCount(int32_t mode);
    static void OnAttackHit(CCharMgr* boss, CCharMgr* victim);
    void Decide();
    bool TryMeleeAttack(float h);
    bool StartArcStep();
    void StartFaceOrStand(bool face, int32_t duration);
    void StartRelocate();
    void StartCrush();
    bool UpdateCrush();
    void StartSummon();
    bool UpdateSummon();
    MinionSlot* TakeMinionSlot();
    void UpdateMinions();
    void StartSlam();
    void StartLeap();
    bool UpdateLeap();
    void StartGrab();
    bool UpdateGrab();
    bool IsMemberInFront();
    void ReleaseGrabbed(bool knockDown);
    void SetupCamera(bool init);
    void HurtVoice(float lost);

    int32_t farFlag = 0;
    int32_t actState = 0, subState = 0;
    int32_t anims[kAnimes] = {};
    int32_t stepChoice = 0;
    MinionSlot minions[4];
    float lastHP = 0.0f, damageTaken = 0.0f;
    BoneTurner headHook;  // only its identity matrix
    uint8_t crushOnce = 0;
    float slamCamTimer = 0.0f, leapCamTimer = 0.0f, grabCamTimer = 0.0f;
    Vector4 camFocus;
    CCharMgr* grabbed = nullptr;
    const Matrix4* handMatrix = nullptr;
    uint8_t grabFxOn = 0;
    float leapFrom[2] = {}, leapTo[2] = {};
    float leapClock = 0.0f;
    int32_t leaps = 0, grabs = 0, summons = 0;  // moves made (the trace counts them)
    float voiceCooldown = 0.0f;
    int32_t voiceBag[4] = {};
    int32_t voiceIndex = 4;

private:
    // Queues the move's command alone and enters its state (a timer below 0: none).
    void Begin(int8_t command, int32_t state, int32_t timer, int32_t cooldown);
    bool Playing(int32_t which);
    float Roll();  // P: rand() / 32767 x 100
    static uint32_t RollQ();  // Q: (rand() x 100) / 32767
    CCharMgr* Target();
};
