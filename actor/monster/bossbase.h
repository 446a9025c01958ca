#pragma once
// The three boss bases between the monster and the boss classes. A boss
// gives its behaviour file no cues: it runs on the combo queue and decides
// every move in its own PlanCombo. CBossSAI changes the action step and the
// defeat (no drops; the current boss and the preset camera are let go once
// the defeat fade covers the screen); CBossSAI_C adds the shared boss fields
// (countdown timers, stun guard, animation-change hook) and a library of
// turning, attack and party operations; CBossKUtils adds stun immunity and
// the angle and easing helpers.
#include <cstdint>

#include "actor/monster/monster.h"

struct CObj;
struct AttackDesc;
struct ScrValue;

// An {animation id, combo action type} pair of the boss attack tables.
struct BossAnimRef {
    int32_t anime = -1;
    int32_t action = 0;
    void Set(CCharMgr* owner, const char* name, int32_t actionType);
};

// The smoothstep 3t^2 - 2t^3, clamped to 0..1.
float BossEase(float t);

class CBossSAI : public CMonster {
public:
    int Action() override { return ActionAs(1); }
    // The action step; minions and ordinary-enemy forms pass 0 so that
    // their first step does not make them the current boss.
    int ActionAs(int32_t isBoss);
    int OnDefeat(int argument) override;
    // A line of the field trace (the game's --trace) about this boss, given
    // out after the actor pass; nothing without a trace.
    void TraceBoss(const char* format, ...);

protected:
    // The current boss and the preset camera let go once the defeat fade
    // covers the screen during a stop.
    void ReleaseAtDefeatFade();
    // The defeat of the bosses whose hit entries go at once: released as
    // above, parts and entries off on the first defeat step, then the
    // character's defeat; 0.
    int DefeatWithoutHits(int argument);
    // The same without the release: parts and entries off on the first
    // defeat step, then the character's defeat; 0.
    int DefeatHitsOff(int argument);
};

class CBossSAI_C : public CBossSAI {
public:
    static constexpr int kTimers = 8;
    static constexpr int32_t kWaitAction = 44;

    int Update(int argument, int phase, int fieldObject) override;
    void OnInit() override;
    int Act() override { return 1; }
    virtual void OnAnimeChanged(int32_t newAnime, int32_t oldAnime);

    // == Turning and approach ==
    void TurnToTarget(float minDeg, float maxDeg, int32_t frames);
    bool ApproachOrTurn(int32_t frames, float rangeSq);
    // == Numbers ==
    int32_t GetHPPercent() const;
    static bool RollChance(int32_t percent);
    // Character variables 33..36 (integers) and 29..32 (floats); an index
    // outside 0..3 writes all four.
    int32_t GetIntVar(int32_t n);
    int32_t SetIntVar(int32_t n, int32_t value);
    float GetFloatVar(int32_t n);
    float SetFloatVar(int32_t n, float value);
    // == Attacks ==
    // attrA: the hit-kind flags; attrB: the extra bits (bits 12 and up give
    // the knock direction source); damageScale: the hit's damage factor;
    // extraFlags: the attack flags.
    int32_t AddAttackOnNode(int32_t attackId, int32_t attrA, int32_t attrB, float damageScale, int32_t extraFlags,
                            const Matrix4* nodeMatrix, float yawOffset = 0.0f);
    int32_t AddAttackAtOffset(int32_t attackId, int32_t attrA, int32_t attrB, float damageScale, int32_t extraFlags,
                              const Vector4* offset);
    void SetAllAtaValues(float value);
    static int32_t QueueNodeClip(CObj* node, const char* clip, int32_t position);
    // == Stun guard: the boss is never stunned while it is on ==
    void SetStunGuard(bool on);
    // == Party and sound ==
    float DistSqToLeader();
    void PlayVoice(int32_t a, int32_t b, int32_t c);
    bool IsSEPlaying(int32_t label);
    static bool IsPartyMemberPresent(int32_t member);
    static int32_t CountPartySlots();
    static int32_t CollectPartyActors(CCharMgr* out[4]);
    CCharMgr* GetPartyActor(uint32_t index);
    static void SetPartyLayerFlag(bool on);
    // == Part damage statistics ==
    void ResetPartStats(int32_t first, int32_t last);
    float SumPartDamage(int32_t first, int32_t last);
    int32_t SumPartHits(int32_t first, int32_t last);
    void ClearDamageStats();
    // A summoned or revived minion gives nothing when defeated.
    static CMonster* ResetMinionAI(CMonster* m);
    // A minion brought back by its boss: rewards cleared, stats for the
    // level, full HP, waiting, its defeat clock and fade reset and its hit
    // entries on. The caller places it and sets its alert state.
    static void ReviveMinion(CCharMgr* m, int32_t level);
    static float WrapAnglePi(float angle);
    // == Plan-table steps ==
    // A pair of states: the first (its wait cleared), then the second, then
    // back to state 0; the repeat count is cleared.
    void StepPair(int32_t& state, int32_t first, int32_t second, int32_t& wait);
    // A round of a repeated attack: false once the rounds are out. Rounds
    // before the last come faster (*speed); the last one waits
    // (Rand() & 7) + (4 - level) x lastWaitStep frames (*wait).
    bool RepeatRound(int32_t level, int32_t lastWaitStep, float* speed, int32_t* wait);

    BossAnimRef waitAnime;
    int32_t difficultyLevel = 0;
    float timers[kTimers] = {};
    float lastClock = 0.0f;
    float elapsed = 0.0f;  // character time since the previous Update, never negative
    int32_t subStep = 0;
    int32_t repeatCount = 0;
    int32_t attackCount = 0;
    int32_t lastHPPercent = 0;
    int32_t spareFlag = 0;
    int32_t lastLayerAnime = -1;
    uint8_t stunGuard = 0;

private:
    int32_t RegisterAttack(AttackDesc& d);
    void StoreVars(uint32_t n, int first, const ScrValue& v);
};

class CBossKUtils : public CBossSAI {
public:
    static float RandFloat(float x);
    static float WrapAngle2Pi(float a);
    static float AngleDelta(float a, float b);
    static float KeepAngleNear(float halfWidth, float centre, float angle);
    static void StepToward(float* value, float target, float lower, float upper, float downStep, float upStep);
    static float Ease(float t);
    float HeadingToTarget();
    void SetStunImmune(bool on);

    uint8_t stunImmune = 0;
    int32_t savedStunThreshold = 0;
};

// Whether the current anime of c (none: false) has text in its name.
bool AnimeNameHas(CCharMgr* c, const char* text);
// Character-time stun addition that never overflows the stun word.
void AddStunSaturating(CCharMgr* c, int64_t amount);
