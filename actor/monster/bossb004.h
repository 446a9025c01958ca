#pragma once
// The core bearer: five breakable cores on its feet, hands and head (armoured
// except while its animations open them; broken ones glow and smoke), down
// stages when both feet and then both hands break, a core-break attack at
// half HP that fails when a core breaks early in it, a charge, relocation
// to its three arena points, a party pull, and its own camera presets.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/bossparts.h"

struct CObj;
class CSubAtari;

class CMonsB004 : public CBossSAI_C, public CBossC_Camera {
public:
    static constexpr int kCores = 5;

    struct Core {
        CSubAtari* part = nullptr;
        int32_t index = 0;
        float savedGuard = 0.0f;
        int32_t state = 1;  // 0 closed, 1 ready, 2 opening, 3 open, 4 broken (entered), 5 broken
        float openTimer = 0.0f;
        float delay = 0.0f;
        int32_t lightId = 0;
        uint8_t broken = 0, open = 0;
        CObj* node = nullptr;
        int32_t openEffect = -1, brokenEffect = -1, periodicEffect = -1;
        float period = 10.0f, lastEmission = 0.0f, phase = 0.0f;
    };

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    void QueueAtk1Or2(int32_t sideCode, int32_t wait);
    void QueueEntry(int32_t entry, int32_t wait);
    void BeginCoreBreak(int32_t wait);
    void RunCoreBreak();
    void RunCharge();
    void RunRelocate();
    void PullParty();
    void UpdateCores();
    void UpdateCore(Core& c, float footRequest, float handRequest);
    void SetCoreOpen(Core& c, bool open);
    void ResetCore(Core& c, bool open);
    void SetCoreLight(Core& c, int32_t mode);
    void EmitCoreEffects();
    void StopCoreEffects();
    void UpdateDown();
    void UpdateCamera();
    void UpdateCameraRoll();
    void SetCameraPreset(int32_t type, int32_t variant, int32_t kind);
    int32_t CountUnbroken() const;

    BossAnimRef attackTable[17];
    int32_t cameraPreset = 0, cameraVariant = 0, cameraKind = 0;
    BossBlend roll;
    FocusRing focusRing;
    int32_t planState = 1;
    int32_t pattern = 2;
    int32_t stepWait = -1;
    int32_t pairFirst = 2, pairSecond = 2;
    int32_t lastChoice = 0;
    int32_t coreBreakWait = 0, chargeWait = 0;
    int32_t coresLeft = 0;
    float baseRunSpeed = 0.0f;
    int32_t relocationWait = 0;
    Vector4 relocationPoint;
    Vector4 arenaPoints[3];
    int32_t sideCode = 2;
    Core cores[kCores];
    int32_t downStage = 0;
    uint32_t waitUntil = 0;
    int32_t waitFrames = 0, waitReturn = 2;
    float waitTurnScale = 1.0f;
    // Core breaks that failed, for the tools and tests.
    int32_t coreBreakFailures = 0;
    // Cores opened and broken, counted for the trace.
    int32_t coreOpenings = 0, coreBreaks = 0;

private:
    bool Plays(int32_t entry);
    void EnterWait(int32_t frames, float scale, int32_t next);
    void Armour(Core& c);
    float CameraU();
    void WritePreset(int32_t type, int32_t variant, int32_t kind);
    void NodeClips(Core& c, const char* clip, const char* keep);
    void CoreEffect(Core& c, int32_t id);
};
