#pragma once
// The four-legged furnace: its four feet are parts that break (tinted red,
// playing "rapid", smoking at their chimneys); with all four broken it
// swoons, and losing enough HP in a swoon changes its mode, after which the
// feet stay guarded. A lid exposes the part under it while open. Its plan
// picks among eleven attack states by bearing, distance, HP and mode,
// including leaps launched from the distance to the target; twelve camera
// setups follow the fight.
#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

struct CObj;
class CSubAtari;

class CMonsB002 : public CBossSAI_C, public CBossC_Camera {
public:
    static constexpr int32_t kLidPart = 4;
    static constexpr float kPi = 3.14159298f;

    struct Foot {
        CObj* footsp = nullptr;
        int32_t partIndex = 0;
        uint8_t broken = 0, rapid = 0;
        CObj* chimney = nullptr;
        float lastEmit = 0.0f, phaseOffset = 0.0f;
    };
    struct Chimney {
        CObj* node = nullptr;
        float lastEmit = 0.0f, phaseOffset = 0.0f;
    };

    int Update(int argument, int phase, int fieldObject) override;
    int Draw(void* renderer, void* device, int pass) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t newAnime, int32_t oldAnime) override;

    void UpdateCamera();
    void SetCameraSetup(int32_t id);
    void UpdateFeet();
    void ResetFeet(int32_t foot, bool exposed);
    void UpdateLid(int32_t force);
    void UpdateChimneys();
    int StartSwoonAttack();
    int QueueComboAttack(int32_t mode, int32_t wait);
    int QueueQuadrantAttack(int32_t index, int32_t wait);
    int QueueLeap(int32_t type, int32_t wait);
    int StartApproach(int32_t frames, float rangeSq);
    // The launch speed cap of a leap at a difficulty.
    static float LeapCap(int32_t level);

    BossAnimRef attackTable[17];
    int32_t cameraSetup = 0;
    int32_t planState = 1;
    int32_t phaseWord = 0;  // 0 feet breakable, 1 mode change pending, 2 changed
    int32_t swoonContinueAnime = -1;
    uint32_t waitDeadline = 0;
    int32_t pendingWait = 0;
    int32_t nextState = 2;
    float waitTurnSpeed = 1.0f;
    Vector4 leapVec;
    BoneTurner upperBody;
    Chimney chimneys[6];
    Foot feet[4];
    uint8_t lidOpen = 0;
    // Lid openings, counted for the trace.
    int32_t lidOpenings = 0;
    CObj* lidNode = nullptr;
    int32_t finisherUsed = 0;
    // Without sub-hit part 4 the lid does nothing (said once).
    uint8_t lidMissingSaid = 0;
    // Leaps launched, for the tools.
    int32_t leaps = 0;

private:
    bool Plays(int32_t entry);
    void Queue(int32_t entry);
    void Guard(CSubAtari* part, bool exposed, int32_t defensePercent);
    bool HasLidPart();
};
