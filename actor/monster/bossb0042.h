#pragma once
// The stationary duellist: it turns inside a fixed heading window and plays
// pairs of five attacks drawn by the distance to its target; damage piled on
// its two front parts forces its sweeping attack, which pulls the party in.
// Two more parts ride on it; its camera frames it and the leader with a
// near and a far variant, and four voices mark its HP and the party's skills.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/bossparts.h"

class CMonsB0042 : public CBossSAI_C, public CBossC_Camera {
public:
    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    void UpdateCamera();
    void SetCameraSetup(int32_t id, int32_t far, int32_t flag);
    void ApplyCamera();
    void PlaceSubParts();
    void UpdateVoices();
    int AimAtk12();
    int PullParty();
    int QueueAtk10Or11(int32_t select, int32_t wait);
    int QueueAtk12(int32_t wait);
    int QueueAtk13(int32_t wait);
    int QueueAtk14(int32_t wait);

    BossAnimRef attackTable[6];
    int32_t cameraSetup = 0, cameraFar = 0, cameraFlag = 0;
    CameraChannel yawChannel;
    FocusRing focusRing;
    int32_t planState = 1;
    int32_t returnState = 2;
    int32_t pairWait = -1;
    int32_t pairFirst = 2, pairSecond = 2;
    int32_t atk11Select = 0;
    int32_t voiceFlags = 0;
    int32_t skillFrames = 0;
    int32_t hurtVoiceCount = 0;
    float lastHp = 0.0f;
    uint32_t waitDeadline = 0;
    int32_t pendingWait = 0;
    int32_t nextState = 2;
    // Pushes ("ANI_ATK13") queued, counted for the trace.
    int32_t pushes = 0;
    float waitTurnSpeed = 1.0f;

private:
    int Queue(int32_t entry, int32_t wait);
    void WriteSetup(int32_t id, int32_t far);
};
