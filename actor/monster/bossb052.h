#pragma once
// The swallowing boss and its variant. One bite swallows up to four party
// members (those struck at the bite's first stage); they are held in its
// jaw until it has taken enough damage or the hold runs out, then spat out
// poisoned. It also bites, stamps and, as the full boss (type 0x100094),
// eats its own minions, which it keeps respawning at fixed points of its
// arena under its own camera. CMonsE0211 is the same creature as an
// ordinary enemy: no camera, summons or minion eating, ordinary drops.
//
// Every change to a swallowed member is made as a change to that character
// (its own lock; queued to the pass's end when made inside a pass).
#include <cstdint>

#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"

struct CObj;

class CMonsB052 : public CBossSAI_C {
public:
    static constexpr int32_t kMainType = 0x100094;
    static constexpr int32_t kMinionType = 0x1000A3;
    static constexpr int kSlots = 6;
    struct MinionAnimSet {
        CCharMgr* actor = nullptr;
        int32_t uni3 = -1, uni3b = -1, uni3c = -1;
    };

    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    void OnAnimeChanged(int32_t, int32_t) override {}

    // Hit callback of the boss's attacks.
    static void OnAttackHit(CCharMgr* attacker, CCharMgr* victim);
    void StartSwallow(int32_t wait);
    void QueueBite(int32_t kind, int32_t wait);
    void QueueAtk4(int32_t wait);
    void StartMinionEat(int32_t wait);
    float NearestMinionDistSq();
    static int32_t CountFreeParty();
    void UpdateSwallow();
    void StepMinionEat();
    void UpdateSummons();
    void UpdateCameraDirector();
    void SetCameraPreset(int32_t preset, int32_t far, int32_t variant);
    void ApplyCamera();
    // The spawn point of summon record i (arena coordinates).
    static Vector4 SpawnPoint(int32_t i);
    // The waits of the moves when none is given.
    int32_t DefaultWait();

    uint8_t isMain = 0;
    BossAnimRef waitAnim;
    BossAnimRef moveAnims[7];
    int32_t cameraPreset = 0, cameraFar = 0, cameraVariant = 0;
    CameraChannel yawLimit;
    Vector4 groundPoint;
    Vector4 lookPoints[4];
    int32_t lookIndex = 0, lookCount = 0;
    int32_t planState = 0;
    int32_t seqMoves[2] = {};
    int32_t swoonAnim = -1;
    int32_t nextState = 2;
    int32_t moveWait = -1;
    int32_t swallowState = 0;
    CObj* jawNode = nullptr;
    const Matrix4* jawMatrix = nullptr;   // "Bone_ago"
    CCharMgr* swallowed[4] = {};
    CCharMgr* partyActors[4] = {};
    int32_t swallowCount = 0;
    int32_t swallowWait = 0;
    int32_t swallows = 0, holds = 0;  // swallows begun and members held (the trace counts them)
    CCharMgr* eatTarget = nullptr;
    const Matrix4* footMatrix = nullptr;  // "Bone_Rfoot2", full boss only
    int32_t eatWait = 0;
    int32_t biteKind = 2;
    CBossC_Summon summons;
    MinionAnimSet minionAnims[kSlots];
    uint32_t turnEnd = 0;
    int32_t turnPending = 0, turnReturn = 2;
    float turnRSpd = 1.0f;
    CBossC_Camera camera;
    uint32_t aiFrame = 0;  // plans counted: the turn state's clock

private:
    void Hold();
    void Spit(float speed);
    void Decide();
    void QueueMove(const BossAnimRef& a, int32_t wait);
    float Bearing();
};

class CMonsE0211 : public CMonsB052 {
public:
    int Action() override;
    int OnDefeat(int argument) override;
};
