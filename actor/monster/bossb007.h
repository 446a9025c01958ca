#pragma once
// The summoner boss and its two kinds of minion. In the first phase three
// signal minions (CMonsE700X) stand by the boss: before each basic attack one
// living minion plays its signal, and each one killed costs the boss a ninth
// of its maximum HP. With all three down the boss turns killable, draws its
// attacks from a shuffled list of four and keeps summoning ring minions
// (CMonsE7009) onto the arena's ring near the leader. The boss turns its
// body with an eased turn and its upper body toward the target.
//
// Boss and minions step on different workers: what one writes into the
// other (the minion tables, the summon count and timer, a revived minion)
// is queued to run after the actor pass, and the block flag the minions read
// is atomic.
#include <atomic>
#include <cstdint>

#include "actor/monster/bossbase.h"
#include "actor/monster/bosscomp.h"
#include "actor/monster/enemies.h"

class CMonsE700X;
class CMonsE7009;

class CMonsB007 : public CBossKUtils {
public:
    static constexpr int32_t kSignalType0 = 0x10007D;  // .. 0x10007F
    static constexpr int32_t kRingType = 0x1000A2;
    static constexpr const char* kTypeName = "b007";
    static constexpr float kRingInner = 10.0f, kRingOuter = 14.6f;
    enum Anime { kWait, kAtk1, kAtk7 = 7, kDead, kUni, kUni2, kAnimes };

    int OnDefeat(int argument) override { return CBossSAI::OnDefeat(argument); }
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;

    // Difficulty rows by mode index (1..4; others take the nearest).
    static int32_t ChoiceDelayRow(int32_t mode);
    static int32_t SummonLimitRow(int32_t mode);
    static int32_t RingAttackDelayRow(int32_t mode);  // index 0 is 45
    // The shortest eased turn from a to b at progress t.
    static float EaseAngle(float a, float b, float t);
    // A horizontal point put on the ring: its heading kept, its distance
    // from the origin clamped to 10..14.6; *heading receives the heading.
    static Vector4 OnRing(const Vector4& p, float* heading);

    void Attack(int32_t n);  // act command n, 1..7
    void ShuffleAttacks();
    void MarkMinionDown(int32_t n);
    // Revives a down or parked ring minion after the actor pass.
    void SummonMinion();
    void TurnUpperBody(int32_t anime, float heading);
    void SetupCamera(bool snap);
    bool PhaseB() const { return (minionBits & 8) != 0; }
    bool AnimeIs(int32_t which) { return animIds[which] >= 0 && GetAnime(-1) == animIds[which]; }

    int32_t lastCombo = 0, prevCombo = 0, pendingAttack = 0;
    int32_t animIds[kAnimes] = {};
    Vector4 focus;
    int32_t lastAttack = 0;
    float choiceDelay = 0.0f;
    int32_t attackList[4] = {};
    float turnT = 1.0f, turnFrom = 0.0f, turnTo = 0.0f;
    int32_t turnTries = 0;
    uint32_t minionBits = 0;
    CMonsE700X* e700x[3] = {};
    int32_t minionCount = 0;
    CMonsE7009* e7009[3] = {};
    int32_t choicesMade = 0;
    float summonTimer = 0.0f;
    float summonCharge = 0.0f;
    uint8_t weakPointOpen = 0;
    int32_t downCount = 0, announced = 0;
    int32_t downList[3] = {};
    BoneTurner layerHook;  // only its matrix: bound to "b007:Layer3"
    float layerAngle = 0.0f;
    uint8_t phaseCamera = 0;
    std::atomic<uint8_t> summonBlocked{0};
    uint8_t voice1Done = 0, voice2Done = 0;

private:
    void ChoosePhaseA(int32_t p2);
    void ChoosePhaseB();
};

// The boss of a minion: the object of type name "b007", when it is one.
CMonsB007* FindB007();

class CMonsE700X : public CMonsInitThink {
public:
    int OnDefeat(int argument) override;
    int AIWaitHook1() override { return 0; }
    void OnInit() override;
    void PlanCombo() override {}
    int Act() override {
        stunValue = 0;
        return 1;
    }
    // 0..2 from the first letter of the type name; -1 for another.
    static int32_t NumberOf(const char* typeName);

    CMonsB007* boss = nullptr;
    int32_t number = -1;
    uint8_t defeatHandled = 0;
};

class CMonsE7009 : public CBossKUtils {
public:
    enum Anime { kWait, kWalk, kRun, kDead, kUni1, kUni2, kAtk1, kAtk2, kAtk3, kAnimes };
    int Action() override;
    int OnDefeat(int argument) override;
    void OnComboFinished() override {}
    void OnComboStep() override {}
    void OnInit() override;
    void PlanCombo() override;
    int Act() override;
    // 0..2 from the second letter of the type name ("1".."3"); -1 for another.
    static int32_t NumberOf(const char* typeName);

    void Activate();
    void StartVanish();
    void PlaceOnRing(bool second);
    bool AnimeIs(int32_t which) { return animIds[which] >= 0 && GetAnime(-1) == animIds[which]; }
    bool Moving() { return AnimeIs(kWait) || AnimeIs(kWalk) || AnimeIs(kRun); }

    CMonsB007* boss = nullptr;
    int32_t number = -1;
    uint8_t defeatHandled = 0;
    int32_t animIds[kAnimes] = {};
    float delay = 0.0f;
    uint8_t ready = 0;
    int32_t state = 0;  // 0 normal, 3 vanishing, 4 vanished
    int32_t attackCodes[3] = {2, 2, 2};
    int32_t cursor = 0;
};
