#pragma once
// The party character class: the leader under pad control and the
// companions, with their skills, follow trail, looks and surroundings.
#include <cstdint>

#include <atomic>

#include "actor/charmgr.h"
#include "actor/followtrail.h"
#include "field/gamemain.h"
#include "model/instance.h"

class GameMain;
struct SkillRecord;
struct SkillSlotRecord;
struct CharDataValues;

class CPlayer : public CCharMgr {
public:
    static constexpr int kPartyMotions = 22;
    // Indices in aniParty.
    static constexpr int kAniFearS = 3, kAniFear = 4, kAniStagger = 7;

    CPlayer();
    ~CPlayer() override;

    // Runs when IsKey finds the action key accepted (the dash attack).
    virtual void DashAttackHook() {}
    // The party member's data record marks it out of the party: its party
    // state is "out" (parked, not taking part in the field).
    virtual int IsOutOfParty();
    // The leader's pad control, once per logic step on the main thread.
    int Control(int argument) override;
    // Operations of skills, companions and the camera follow that control calls.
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
    float stepChainTimer = 0.0f;  // counted down by the field timers; at 0 the chain ends
    float fieldTimeAccum = 0.0f;  // the member's own field time, grown by the field timers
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

    // == Grabs: bosses seize, carry and let go of a member ==
    // Both bits in grabFlags: the member may be seized now (a grabbing attack
    // that touched it set them). A negative grabState keeps it out of every
    // grab; grabProof refuses the seizure but still eats the two bits.
    static constexpr uint32_t kGrabBits = 0x8000100;
    static constexpr float kReleaseFrames = 60.0f;
    bool IsSeizable() const { return (grabFlags & kGrabBits) == kGrabBits && grabState >= 0 && grabProof == 0; }
    // The carrier takes the member: the flag word is spent, the member leaves the ground.
    void SeizeBy(CCharMgr* by, float state);
    // The carrier lets go: the release countdown starts.
    void ReleaseFromCarrier();
    uint32_t grabFlags = 0;
    int32_t grabState = 0;
    int32_t grabProof = 0;
    CCharMgr* carrier = nullptr;  // the actor that carries the member
    float carriedState = 0.0f;    // the carrier's hold value; 0 when free
    int32_t holdAnime = -1;       // the motion a carried member shows
    Vector4 savedPos;             // where a member refused by a grab is put back
    float releaseCountdown = 0.0f;

    // == Player class, action step, defeat and follow trail ==
    // A party member is placed by the party code, never by a map arrangement.
    int Init() override;
    int Action() override;
    int Move(int notFocus, int phase) override;
    int OnDefeat(int argument) override;
    void ForgetRefsTo(CArrangeBase* object) override;
    int GetMutekiTime() override;
    // Target searches of companions: a dropped item (mode 11) or a field object (mode 12).
    virtual int FindPickupTarget();
    virtual int FindObjectTarget();
    // Empty here; the party classes may use them.
    virtual void ClassHookA() {}
    virtual void ClassHookB() {}
    virtual void ClassHookC() {}
    // The party member's attack hit a monster: 1 for a soft hit of a companion.
    int OnHitTarget(CCharMgr* monster, const AttackParams* attack);
    // An effect area ahead within range / margin; the avoidance turns away from it.
    int IsHazardAhead(float range, float margin);
    int AvoidHazardAhead(float range, float margin);
    // The follow trail: the point it records, and its step.
    Vector4 GetFollowGoal();
    void UpdateTrail();

    TrailNode trail;  // head; the member walks to its point
    Vector4 followGoal;
    int32_t shortcutFrom = 0, shortcutTo = 0;
    float waterBoxTop = 0.0f;   // top of the last water box entered
    int32_t idleCount = 0;
    uint8_t orderFlag = 0;       // blocks the target searches
    int8_t engageCount = 0;
    uint8_t companionActive = 1;
    int8_t steerTimer = 0;       // steps of a wander turn
    int8_t wallCount = 0;
    int32_t pendingSkill = 0;
    CCharMgr* pendingSkillTarget = nullptr;
    int32_t aiTicks = 0;
    float attackRangeNear = 1.0f, attackRangeFar = 3.0f;  // squared gap band of the basic attack
    float pickupReach = 2.2f;   // the leader's: half-size of the item reach cube
    CharDataValues* charData = nullptr;  // the member's data record, set by the party code
    CCharMgr* followTarget = nullptr;
    CArrangeBase* pickupTarget = nullptr;  // the dropped item of mode 11 (not a character)
    int32_t breathCount = 0;    // steps with the head under water, 0..240
    float warpTimer = 0.0f;
    int32_t ownTexture = -1;   // given by the map arrangement; released by the destructor
    int32_t castSkill = 0;
    int32_t actionWord = 0;    // the per-step action word

    // == Surroundings, camera follow, equipment models, dropped items ==
    Vector4 swimDrift;          // the drift a swimmer gathers from its own motion
    // The surroundings the field's wave distortion reads: the environment
    // mode (1..4), its kind and the depth; a leader switch hands the mode
    // and kind over to the new leader.
    int32_t envMode = 0, envKind = 0;
    float envDepth = 0.0f;
    // The camera follow record: two words the camera owns, the follow height and its speed.
    struct CameraFollow {
        float cameraWords[2] = {};
        float height = 0.0f, speed = 0.0f;
    } follow;
    void ApplyBodyModel(int member);
    // The body model file ApplyBodyModel loads; null keeps the model.
    const char* ChooseBodyModel();
    void AttachAddonParts(int member);
    void AttachAccessoryParts(int member, int k);
    void BindSparkleNodes(int member);
    // Model file of the matching row or of the default row; null when none.
    const char* FindEquipModelType0(int item);
    const char* FindEquipModelType1(int item);
    const char* FindEquipModelType3(int item, int k);
    const char* FindEquipModelType3A(int item) { return FindEquipModelType3(item, 0); }
    const char* FindEquipModelType3B(int item) { return FindEquipModelType3(item, 1); }
    // Freezes the current pose into the next after-image for value steps.
    void PushAfterImage(uint8_t value);

    // == Skills and charge (actor/skills.cpp) ==
    static constexpr uint32_t kSkillRunning = 0x20;  // state word and layer 0's flags
    int RunOrders(float step0, float step1, int layer) override;  // the charge glow first
    void ResetMoveVec(int cancel) override;                       // cancel: the running skill ends
    int IsKnockbackImmune() override;
    int GetAttackAttribute() override;
    virtual void EndFinishedSkill(int flag);
    // The class's skill motion: 1 when it started (none here).
    virtual int StartSkill(const SkillRecord* record);
    // Mid-fight learning, from hit resolution.
    virtual void LearnSkills(int strength, int bonus);
    // Teaches the skill (slot holding it or its level-2 form): a new one is
    // learned, a learned one rises a level; the notice and the trophy check.
    void LearnSkill(int skill);
    int HasSpForSkill(const SkillRecord* record, int unused);
    // 1 when the skill started; slot: the member's slot record or null.
    int UseSkill(int key, SkillSlotRecord* slot);
    // Appends to keys (room for every candidate) the candidates of a learned,
    // usable slot that the points pay for; the count appended.
    int ListAffordableSkills(int32_t* keys, int enabled, int available);
    // The member's data record: the one the party code bound, else the
    // record of its party slot; null off the party.
    CharDataValues* SkillData();
    std::atomic<int32_t> skillRequest{0};  // other members' skill use asks this companion to follow up
    float skillInvincibility = 0.0f;
    float skillCooldown = 0.0f;
    int32_t learnCounter = 0;
    int16_t skillGuard = 0;  // the second skill strength value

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

    float skillTimer = 0.0f;
    int32_t skillTimeLimit = 0;
    float skillRangeSq = 0.0f;
    std::atomic<int64_t> pendingHeals{0};  // heals queued: count in the high word, HP in the low
    std::atomic<float> sharedHp{0.0f}, sharedHpRatio{1.0f};
};
