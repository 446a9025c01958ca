#pragma once
// The rooted giant: it turns toward its target and answers with one of eight
// attacks by HP phase, bearing and distance; below half HP it interleaves a
// scatter attack that rains attack volumes around the target while its
// animation asks for camera framings. It drives the game camera itself
// through five fixed setups (no camera component).
#include "actor/monster/bossbase.h"

class CMonsB900 : public CBossSAI_C {
public:
    static constexpr int32_t kAttackId = 2900060, kAttackIdAlt = 2900560;
    static constexpr int32_t kTypeCode = 0x10009B;

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    int QueueBearingAttack(int32_t wait, int32_t index, int32_t farDecline);
    int QueueRangeAttack(int32_t wait, int32_t index);
    int QueueAtk3(int32_t wait);
    int StartScatterAttack(int32_t wait);
    void PlaceSubParts();
    void SetCameraMode(int32_t mode);
    void UpdateSwoonCamera();
    int ResetPlan();
    int StartWait(int32_t frames, float turnSpeed, int32_t next);

    BossAnimRef attackTable[9];
    int32_t cameraMode = 0;
    int32_t planState = 1;
    float lastSpawnTime = 0.0f;
    uint32_t waitDeadline = 0;
    int32_t pendingWait = 0;
    int32_t nextState = 2;
    float waitTurnSpeed = 1.0f;
    // Scatter volumes registered, for the tools.
    int32_t scatterSpawns = 0;

private:
    void ToWait(float speed = 1.0f, int32_t next = 2);
    // A round of the bearing (state 7) or range (state 8) attack queue,
    // back to the wait; once the rounds are out, the plain wait.
    void RepeatedAttackStep(int32_t state, int32_t level, int32_t lastWaitStep);
    void QueueWait(int32_t frames);
    void Queue(int32_t command);
    int32_t BearingCommand();
};
