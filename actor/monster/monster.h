#pragma once
// The monster base: a character with the bookkeeping of the script AI and the
// combo queue, the monster's life in the field (home, the hours it is out,
// the return when out of view, the defeat rewards, the corpse and the
// respawn) and fifteen more virtual operations through which the monster and
// boss classes plug their own behaviour in.
//
// Names of the character record the monster code works with (actor/charmgr.h):
// the alert state is aiState (0 home not recorded, 1 and 2 calm, 3 wandering,
// 4 noticed, 5 fighting, 7 and 8 chanting); the temporary and base movement
// modes are moveOrder and defaultMoveOrder with their duration aiTimer and
// parameters orderParam; the look mode is aimMode with aimTimer, the look
// direction aimFacing; the target is lockTarget and the geometry to it
// leaderOffset, leaderDistSq, leaderDistSq2 (the flat distance the cues
// test) and leaderBearing; moveRequest carries the movement flags (bit 0 run,
// 1 move, 2 turn) and walkOnly the side flag; moveGoal is the destination of
// the walk and warp modes, orderFacing the turn goal. The death clock is
// defeatTimer, the fade deathHold, the presence byte inTimeWindow and the
// fade level activeCount; deathTime is the corpse clock and dropsLeft the
// corpse hits that still give items. condFlags carries the monster's state
// bits (0x200: it does not come back), stateFlags the reaction bits.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "actor/charmgr.h"

struct PresetCameraParams;

// One cue of a behaviour file's action block: 128 bytes, the file's layout.
struct AIActCue {
    float maxFacingAngle;  // degrees
    float maxRelAngle;     // degrees
    float minDist, maxDist;
    int16_t waitTime;  // steps without cue tests after the cue ran
    int16_t cooldown;
    int16_t duration;  // the act command's duration
    int16_t varValue;
    int16_t chance;  // per mille
    int8_t condSelf, condTarget;
    int8_t actionType;  // act command 0..83
    uint8_t successCode, failureCode;
    int8_t varOp;
    uint8_t expr[3][32];  // compiled expressions of the parameters P1..P3
};
static_assert(sizeof(AIActCue) == 128 && offsetof(AIActCue, waitTime) == 0x10 &&
                  offsetof(AIActCue, condSelf) == 0x1A && offsetof(AIActCue, varOp) == 0x1F &&
                  offsetof(AIActCue, expr) == 0x20,
              "the cue record is the file's");

// One entry of the combo queue: an act command with its own parameters.
struct ComboEntry {
    AIActCue head;         // only duration and actionType are set
    float p1, p2, p3;      // the command's parameters
    float p4;              // move-speed scale (command 50: the mode's first parameter)
    float p5;              // turn-speed scale (command 50: nonzero plays "ANI_WARP")
    int32_t moveMode;      // base movement mode while the entry runs; 0 keeps it
};

// A death attack being charged.
struct DeathAttackSlot {
    float countdown;  // steps left, lowered by the second time step
    float initialCountdown;
    int32_t damageThreshold;
    int16_t hitThreshold;
    int8_t part;  // sub-hit part whose damage counts; -1 the whole body
    uint8_t active;
};

// An item the defeat may give: chance in percent, then between the minimum
// and maximum of them.
struct DefeatDrop {
    int16_t item = 0, chance = 0, maximum = 0, minimum = 0;
};

// What every AI reset clears whole.
struct MonsterAIBlock {
    static constexpr int kEntryCues = 8, kFollowCues = 64, kAIVars = 8, kDeathAttacks = 8;
    static constexpr int kBossTimers = 16, kComboEntries = 16;

    uint8_t firstUpdateDone = 0;
    uint8_t initDone = 0;
    uint8_t onceFlag = 0;  // once-flag of condition 8
    uint8_t deathAttackCount = 0;
    int32_t entryCooldowns[kEntryCues] = {};
    int32_t followCooldowns[kFollowCues] = {};
    int32_t aiVars[kAIVars] = {};
    DeathAttackSlot deathAttacks[kDeathAttacks] = {};
    int32_t actWait = 0;     // steps without cue tests
    int32_t targetHold = 0;  // steps SelectTarget keeps the target
    int32_t bossTimers[kBossTimers] = {};
    ComboEntry comboQueue[kComboEntries] = {};
    int32_t thinkDelay = 0;
    int32_t comboCount = 0;
    int32_t comboCursor = 0;
    int32_t thinkDelayReload = 0;
};

class CMonster : public CCharMgr, public MonsterAIBlock {
public:
    // The global AI variables are these game flags.
    static constexpr int kGlobalAIVarFlag = 300;
    // The kill counter.
    static constexpr int kKillCounterFlag = 528;

    CMonster();

    // == Overrides ==
    int Init() override;  // Reset
    int Update(int argument, int phase, int fieldObject) override;
    int IsMonster() override { return 1; }
    int Action() override;
    int OnDefeat(int argument) override;

    // == Added operations, in slot order ==
    virtual int SelectTarget(int32_t argument);
    virtual int UpdateReturnTimer(int32_t argument);
    virtual int OnDeathAttack1();
    virtual int OnDeathAttack2();
    virtual int OnDeathAttack3();
    virtual int OnDeathAttack4();
    virtual int OnDeathAttack5();
    virtual int OnDeathAttack6();
    virtual int OnDeathAttack7();
    virtual int OnDeathAttack8();
    virtual void OnComboFinished();
    virtual void OnComboStep();
    virtual void OnInit();
    virtual void PlanCombo();
    virtual int Act();

    // == Life cycle (actor/monster/monster.cpp) ==
    // Whether the day clock lies in the appearance window: from acStartTime
    // up to (not including) acEndTime, across midnight when the end is
    // earlier; a window whose start equals its end never holds the hour.
    bool InAppearanceWindow(float hour) const;
    // The AI reset alone (spawn groups call it when they reuse a monster).
    void ResetAIState();
    // 1 when already initialised; else initialises (a boss becomes the
    // current boss and fights at once), calls OnInit and answers 0.
    int InitOnce(int32_t isBoss);
    // Target choice and the out-of-view return: 1 when the class's act step
    // may follow (Act answered nonzero) or the monster was sent home.
    int Think();
    // Clears the damage statistics of a part, or the whole body's for -1.
    int ResetDamageStats(int32_t part);
    // Sets up a boss camera from the 22 values the bosses pass (see the
    // definition for their order).
    static void SetBossCamera(float distance, float perspective, float pitch, float height, float yaw,
                              int32_t limitsOn, int32_t clampOn, float clampValue, int32_t blendFrames,
                              const Vector4* followed, int32_t presetStyle, float cameraA, float cameraB,
                              int32_t unused, int32_t bossWord, int32_t presetA, int32_t presetB, int32_t limitMode,
                              float limit0, float limit1, float limit2, float limit3);
    // The defeat drop records (filled from the status row at spawn).
    DefeatDrop defeatDrops[5];
    void FillDefeatDrops();
    // The corpse stays (it can be hit for items) when the row gives corpse hits.
    bool KeepsCorpse() const { return dropTable[2] != 0 || dropTable[3] != 0; }
    int32_t CorpseHitsMin() const { return dropTable[2]; }  // ITEM_MIN
    int32_t CorpseHitsMax() const { return dropTable[3]; }  // ITEM_MAX
    // A death attack's refresh of its target sight, queued to the main thread.
    void RefreshDeathAttackSight(const Vector4& at);

    // == Script-AI cue runtime (actor/monster/monster_ai.cpp) ==
    // One AI step: 1 when it put the monster back home, else 0.
    int RunScriptAI(int32_t argument);
    int TestAICondition(int32_t type, CCharMgr* who);
    int TestAIVar(int32_t op, int32_t value);
    void SetAIVar(int32_t op, int32_t value);
    void SelectCue(int32_t code);
    void ExecActCommand(const AIActCue* cue, int32_t comboStyle, float a1, float a2, float a3, float a4, float a5);
    // Advances the armed death attacks; 1 when one fired.
    int StartDeathAttack(const char* breakAnime);
    // Parameter n (0..2) of a cue: its expression, evaluated within its 32 bytes.
    float CueParameter(const AIActCue& cue, int n);
    // The cue block (72 cues; null without a behaviour file).
    const AIActCue* Cues() const { return static_cast<const AIActCue*>(cueBlock); }
    // The AI-stopped byte of the behaviour file's header.
    bool AIOff() const { return (sabWord1 & 0xFF) == 1; }
    const AIActCue* currentCue = nullptr;  // the selected follow-up cue
    int32_t currentCueIndex = -1;          // 0..63, -1 none
    DeathAttackSlot* activeDeathAttack = nullptr;
    // What the last step did, for the tools: the cue record (-1 none) and its command.
    int32_t lastCue = -1, lastCommand = -1;

    // == Combo queue (actor/monster/monster_combo.cpp) ==
    int32_t PushCombo(int8_t actionType, int16_t duration, float p1, float p2, float p3, float p4, float p5,
                      int32_t moveMode);
    void ClearCombo();
    // 0 when an entry ran or a death attack fired, else 1.
    int32_t StepCombo();
    void ExecAct(int8_t actionType, int16_t duration, float p1, float p2, float p3, float p4, float p5);

    // Fields the hit resolution and the rewards read and write: the hits
    // taken recently (cleared 90 steps after the last, lastHitTime), the
    // class of the last hit, the hits that paid coins, the drops left of
    // the corpse.
    int32_t dropsLeft = 0;
    int32_t coinHits = 0;
    int32_t hitsTaken = 0;
    int32_t hitsAlive = 0;
    uint32_t lastHitTime = 0;
    int32_t lastHitClass = 0;
    int32_t airCombo = 0;
    float slowTimer = 0.0f;
    // Spawn groups: the monster is placed in the field (present there), and
    // it was made by a group.
    uint8_t onScreen = 0;
    uint8_t popMember = 0;
    // The monster that claimed this one for its group or fusion: taken and
    // given back only by compare-and-exchange (the claimers step on
    // different workers).
    std::atomic<CMonster*> claimOwner{nullptr};
    bool Claim(CMonster* by) {
        CMonster* none = nullptr;
        return claimOwner.compare_exchange_strong(none, by, std::memory_order_acq_rel);
    }
    // Only the claimer's own claim is returned: one taken meanwhile stays.
    void Unclaim(CMonster* by) { claimOwner.compare_exchange_strong(by, nullptr, std::memory_order_acq_rel); }

private:
    // A line of the field's trace (after the pass) when one is installed.
    void TraceDeathAttack(const char* what, int n);
    void ResetAI();
    void HourWindow();
    void ComeIn();
    void GrantRewards();
    void ResetTint();
    bool ProjectsOnScreen();
    void Warp(const Vector4& point, int duration);
    bool WarpPathBlocked(const Vector4& point, bool sphere);
    CCharMgr* PartyBy(int rule);
};

