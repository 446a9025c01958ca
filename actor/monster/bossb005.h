#pragma once
// The pack leader: two forms (character variable 33, changed by its
// transformation at half HP, which opens its core parts and pushes the
// party back), a spine that turns its arm attacks toward the target, up to
// twelve minions requested on the arena wall that heal it when they reach
// it, a circling special round the arena, and its own camera presets.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

struct CObj;

class CMonsB005 : public CBossSAI_C, public CBossC_Camera {
public:
    static constexpr int32_t kMinionGroup = 1048700;
    static constexpr int kMinions = 12;
    // The wall probes of one request give up after this many angles (they
    // repeat after 64 steps of 0.28125 pi).
    static constexpr int kProbeLimit = 64;
    static const Vector4 kGroundPoint;

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    int32_t Form() { return GetIntVar(0); }
    void Queue(int32_t entry, int32_t wait, int32_t (*defaultWait)(int32_t r, int32_t L));
    void QueueAtk(int32_t state);
    void QueueSide(int32_t side, int32_t wait);
    void QueueTransform(int32_t wait);
    void QueueStep(int32_t direction, int32_t wait);
    int32_t EndStep();
    void SetCoreParts(int32_t mode);
    void RequestMinions();
    void UpdateMinions();
    void HealByMinion();  // a minion at the heal stage of its attack beside the boss
    void StartMinionRun(int32_t wait);
    void UpdateMinionRun();
    void BeginSpecial(int32_t wait);
    void UpdateSpecial();
    void UpdateHop();
    void UpdateTransformPush();
    void RunArmAttacks();
    void UpdateTailSwing();
    void UpdateCamera();
    void SetCameraPreset(int32_t type, int32_t variant, int32_t kind);
    bool IsMinionInView();
    int StartApproach(int32_t frames, float rangeSq);

    BossAnimRef attackTable[16];
    int32_t cameraPreset = 0, cameraVariant = 0, cameraKind = 0;
    int32_t planState = 1;
    int32_t lastChoice = 0;
    int32_t swoonAnime = -1;
    int32_t pattern = 2;
    int32_t stepWait = -1;
    float baseRunSpeed = 0.0f;
    float speedFactor = 1.0f, turnFactor = 1.0f;
    int32_t stepDirection = 0;
    int32_t side = 2;
    BoneTurner spine;
    const Matrix4* rightArm = nullptr;  // the arm nodes' world matrices
    const Matrix4* leftArm = nullptr;
    Matrix4 armDrop;  // the arm point lowered to the ground, for the slam's volume
    CObj* tailNodes[2] = {};
    int32_t lastPart2Hits = 0;
    int32_t hopAnime = -1;
    int32_t specialWait = 0;
    float specialSpeed = 0.0f, specialHeading = 0.0f;
    CBossC_Summon summon;
    int32_t summonAngle = 0;
    int32_t latches[kMinions] = {};
    uint8_t summonEscalated = 0;
    uint32_t waitUntil = 0;
    int32_t waitFrames = 0, waitReturn = 2;
    float waitTurnScale = 1.0f;
    // Without "Rarm" or "Larm" the arm attacks register nothing (said once).
    uint8_t armsMissingSaid = 0;
    // Minions healed and volumes registered, for the tools and tests.
    int32_t heals = 0, armVolumes = 0, wallProbes = 0;
    // Minions requested, counted for the trace.
    int32_t summons = 0;
    // The state or pattern the last decision chose (0: an approach).
    int32_t decided = 0;

private:
    bool Plays(int32_t entry);
    void EnterWait(int32_t frames, float scale, int32_t next);
    void WritePreset(int32_t type, int32_t variant, int32_t kind);
};
