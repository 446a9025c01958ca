#pragma once
// The orb keeper: plans attack patterns by HP band and distance, binds one
// of its eight sub-hit parts to every live orb effect (one hit on the part
// destroys the orb), runs a scripted phase change at half and at 15 % of its
// HP (it walks to the arena's ground point and pushes the party back), and
// frames the fight with its own boss camera kept inside a corridor.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/bossparts.h"

class CMonsB006 : public CBossSAI_C, public CBossC_Camera {
public:
    static constexpr int32_t kOrbEffect = 2006100, kOrbHitEffect = 2006110;
    static constexpr int kOrbs = 8;
    // The phase change's walk gives up after this many frames (a blocked
    // boss would stand there for ever).
    static constexpr int32_t kWalkLimit = 300;
    static const Vector4 kGroundPoint;

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    void QueueAtk(int32_t n, int32_t wait);
    void QueueStep(int32_t direction, int32_t wait);
    void BeginPhaseChange(int32_t wait);
    void RunPhaseChange();
    int32_t BindOrbPart(int32_t serial);
    void ReleaseOrbPart(int32_t slot);
    int32_t CountFreeOrbSlots() const;
    void UpdateOrbParts();
    void UpdateHurtVoice();
    void UpdateCamera();
    void UpdateCameraRoll();
    void SetCameraPreset(int32_t type, int32_t variant, int32_t kind);
    // The step direction chosen by a probing mode (4 or 5), else the code.
    int32_t ProbeStep(int32_t direction);

    BossAnimRef attackTable[13];
    int32_t cameraPreset = 0, cameraVariant = 0, cameraKind = 0;
    BossBlend roll, corridor;
    float corridorGoal = 0.0f;
    FocusRing focusRing;
    int32_t planState = 1;
    int32_t swoonAnime = -1;
    int32_t pattern = 2;
    int32_t stepWait = -1;
    int32_t phaseChanges = 0;
    int32_t stepDirection = 0;
    int32_t orbSerials[kOrbs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t orbBytes[kOrbs] = {};
    int32_t phaseWait = 0;
    float lastHp = 0.0f;
    uint32_t waitUntil = 0;
    int32_t waitFrames = 0;
    int32_t waitReturn = 2;
    float waitTurnScale = 1.0f;
    int32_t walkFrames = 0;
    bool focusLocked = false;

private:
    void EnterWait(int32_t frames, float scale, int32_t next);
    void AfterAction();
    void WritePreset(int32_t type, int32_t variant, int32_t kind);
    bool Plays(int32_t entry);
    void StopLoopSounds();
};
