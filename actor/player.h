#pragma once
// The party character class as far as the characters built so far use it:
// the running skill, the step and view state, the body orientation, the
// hand nodes, the after-image instances and the values the animation layers
// and the binding keep. Its own operations and the rest of its fields come
// with player control.
#include <atomic>
#include <cstdint>

#include "actor/charmgr.h"
#include "model/instance.h"

class GameMain;
struct SkillRecord;
struct SkillSlotRecord;

// Stand-in of the follow trail's node until the trail lands (see
// actor/companions_pending.cpp): the head lives in the member.
struct TrailNode {
    Vector4 point;
    int32_t mark = 0;
    TrailNode* prev = nullptr;
    TrailNode* next = nullptr;
    void Advance();
    void Reset(const Vector4& p, int cut);
};

class CPlayer : public CCharMgr {
public:
    static constexpr int kPartyMotions = 22;
    // Indices in aniParty.
    static constexpr int kAniFearS = 3, kAniFear = 4, kAniStagger = 7;

    CPlayer() = default;

    // Runs when IsKey finds the action key accepted (the dash attack).
    virtual void DashAttackHook() {}
    // The party member's data record marks it out of the party (the party
    // records are not built: never).
    virtual int IsOutOfParty() { return outOfParty; }
    // The leader's pad control, once per logic step on the main thread.
    int Control(int argument) override;
    // Operations of skills, companions and the camera follow that control
    // calls (least bodies until those land).
    virtual int TrySkillInput();
    virtual void StartBasicAttack();
    virtual void UpdateRegen();
    virtual void ResetCharge();
    virtual void ChargeFullEffect();
    virtual void ChargeEffectEvery5();
    virtual void ChargeEffectEvery25();
    virtual void UpdateCameraFollow(int mode);
    // Control's parts: a gimmick or talk start, a fired step, the charge.
    int TryInteract(GameMain& gm, bool attackPressed);
    void FireStep(GameMain& gm);
    void UpdateCharge(GameMain& gm, bool released);
    // Requests the motion layer 0 holds as its follow-up when the running one allows it.
    void RequestFollowUp();
    // Sets every re-hit cooldown to 0: any attack may hit again at once.
    void ClearRehitCooldowns();

    // Cost of a skill in SP hundredths and what is there to pay it with.
    int GetSkillCost(int* cost, int* available, int unused1, int skillCost, int unused2);
    // Event code of the companion behaviour (1 struck, 3 supported); empty here.
    virtual void NotifyEvent(int) {}

    int32_t specialKind = -1;  // key of the running skill, -1 none
    int32_t specialState = 0;  // its phase: 0 none, 3 finished
    int32_t stepCount = 0;     // +1 every update
    int16_t viewState = 0, prevViewState = 0;
    int32_t weaponShown = -1;  // -1, 0 or 1
    CObj* handNodes[3] = {};   // "Null_tg_Rhand", "Null_tg_Lhand", "Null_shield", packed
    Quaternion bodyQuat{0, 0, 0, 1}, bodyQuatGoal{0, 0, 0, 1};
    int32_t equipItems[4] = {-1, -1, -1, -1};  // of the data record: weapon, body, two extras
    int32_t companionWords[2] = {};  // cleared while the field freezes the party
    uint8_t outOfParty = 0;
    CharCombatRecord combatRecord;
    int16_t skillCharge = 0;     // the first skill strength value (skills)
    int32_t killBonusPool = 0;   // the third  // the combat values of the data record
    ModelInst afterImages[3];
    uint8_t afterLife[3] = {}, afterStart[3] = {};
    uint8_t afterNext = 0;
    uint8_t afterRequest = 0;

    uint8_t aiMode = 0;  // companion mode
    int8_t comboCount = 0, comboStep = 0;
    uint8_t animScriptByte = 0;  // variable 56, cleared by every animation set
    int32_t guardLock = 0;  // steps of the re-hit lock after a guarded hit; variable 47
    float stepFacing = 0.0f;  // the facing of a companion's dodge step
    float stunMul[2] = {1.0f, 1.0f};  // per layer, 1.0 after every animation set
    // "ANI_BOM1" ... "ANI_SLIDE_R", bound with the object set.
    // Companion unsticking (movement and body collision).
    int32_t stuckPush = 0, stuckFlag = 0, stepBackSide = 0, stepBackWait = 0;
    float steerHeading = 0.0f;
    float surfaceHeight = 0.0f, swimDepth = 0.0f;  // swimming ceiling
    // Puts a companion that fell behind, or where it cannot stand, beside the leader.
    void WarpToLeader();
    int32_t aniParty[kPartyMotions] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    CCharMgr* recentEnemy = nullptr;  // the enemy the action step remembers
    float recentEnemyTimer = 0.0f;
    int32_t stepChain = 0;  // steps chained: 0, 1, 2; variable 48
    float stepChainTimer = 0.0f;
    // Control: latches count down to 0 and fire; guard windows and counters.
    int8_t attackLatch = 0, stepLatch = 0;
    int8_t justGuardTimer = 0;  // the guard-press window
    int8_t guardState = 0;      // -30 after a guard, 4 in the evade window; back toward 0
    int8_t guardCount = 0;
    int8_t stuckCount = 0;
    Vector4 evadeOrigin;
    float evadeRadius = 0.0f, evadeHeight = 0.0f;
    float chargeAttackScale = 1.0f;
    Vector4 smoothedPos;
    CObj* sparkleNodes[4] = {};
    void* cameraFollow = nullptr;  // the camera follow record
    uint8_t talkEnabled = 0;       // the talk target answers Attack

    // == Companion AI and regeneration (actor/companionai.cpp) ==
    // Companion modes: 0 follow, 2 fight, 11 pick up, 12 field object, 14 skill.
    virtual void EnterFollowMode() {}
    virtual void FindEnemyTarget(int force);
    virtual void CheckDisengage() {}
    virtual void RunCompanionAI(int passive);
    virtual int FightEnemy();
    virtual void FollowLeader() {}
    virtual int TryClassAction() { return 0; }
    virtual void ApproachPickup();
    virtual void ApproachObjectTarget();
    virtual void SteerToTarget();
    int TrySkillUse(int flags, int costLimit);
    // The party classes' shared disengage test.
    void StandardDisengage();
    // Squared reach to the leader: 196, or 9,999 in a boss fight.
    static float ReachSq();
    uint32_t SightMask();
    // HP changes another member asked for (healing from a worker): applied
    // by this member's own regeneration step, never by the asking thread.
    void QueueHeal(int amount);
    void ApplyQueuedHeals();
    int PendingHeal() const { return static_cast<int32_t>(pendingHeals.load(std::memory_order_relaxed)); }
    // This member's HP as its own step last saw it, for other members' reads.
    float SharedHpRatio() const { return sharedHpRatio.load(std::memory_order_relaxed); }
    float SharedHp() const { return sharedHp.load(std::memory_order_relaxed); }
    void PublishHp();

    int8_t orderFlag = 0;
    int8_t engageCount = 0;
    uint8_t companionActive = 1;
    int32_t aiTicks = 0;
    CCharMgr* followTarget = nullptr;
    int32_t skillRequest = 0;  // cost limit of a requested skill, 0 none
    float skillCooldown = 0.0f;
    int32_t castSkill = 0;
    float skillTimer = 0.0f;
    int32_t skillTimeLimit = 0;
    float skillRangeSq = 0.0f;
    float attackRangeNear = 1.0f, attackRangeFar = 3.0f;  // squared gap band of the basic attack
    float warpTimer = 0.0f;
    int32_t idleCount = 0;
    std::atomic<int64_t> pendingHeals{0};  // heals queued: count in the high word, HP in the low
    std::atomic<float> sharedHp{0.0f}, sharedHpRatio{1.0f};

    // == Stand-ins of the follow trail and skills (actor/companions_pending.cpp) ==
    TrailNode trail;
    Vector4 followGoal;
    void UpdateTrail();
    Vector4 GetFollowGoal();
    virtual int StartSkill(const SkillRecord* record);
    virtual void EndFinishedSkill(int flag);
    int UseSkill(int key, const SkillSlotRecord* slot);
    int IsHazardAhead(float range, float margin);
    int AvoidHazardAhead(float range, float margin);
};
