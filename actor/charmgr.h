#pragma once
// The character: every acting object on a field map (party members through
// CPlayer, monsters and bosses through CMonster, and the interactive field
// objects). Its state comes in groups that the reset, clear and release keep
// or zero as a whole; the virtual operations are in their slot order.
//
// Lifecycle: constructed (the state after Clear: no model, typeCode -1, HP
// 1.0 of 1.0) -> set up by the factory and the binding -> updated every step
// -> re-initialised by Reset (the Init slot) when placed again (model,
// identity and HP kept) -> destroyed through DeletingDtor.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>

#include "actor/arrangebase.h"
#include "actor/charcombat.h"
#include "actor/charorder.h"
#include "actor/motion/motionorder.h"
#include "actor/tintstate.h"
#include "core/mathlib.h"
#include "libmisc/libcpu.h"
#include "scr/scrvm.h"

struct CObj;
struct CharLight;
struct CharAtari;
class CSubAtari;
struct ScrValue;
struct ScrArgSlot;
struct SAnimeSet;
struct SSubAtariSet;
struct OrderContext;
class ObjSetLibrary;

// Damage statistics, the second base of every character.
struct CCalc {
    int32_t hits = 0;              // damaging hits taken
    float sinceLastDamage = 0.0f;  // steps since the last damaging hit
    float maxDamage = 0.0f;
    float totalDamage = 0.0f;
    float lastDamage = 0.0f;
};

// The three-field record of an order stream: start, current position, size.
using OrderCursor = MotionOrderCursor;

// One of the two animation layers of a character.
struct LayerRecord {
    float pushSpeed;
    float pushAngle;
    float pushTime;
    int32_t pushDuration;       // steps; 0 = no push
    int32_t pushEndsWithAnime;  // setting an animation ends the push
    int32_t pushRampIn, pushRampOut;
    float frame;             // -1 while a pose blend runs
    int32_t clip;            // motion entry of the set; negative none
    int32_t lastSetAnime;
    int32_t curAnime;        // base animation, -1 none
    int32_t prevAnime;
    int32_t reqAnime;        // pending request, -1 none
    int32_t hold;            // requests recorded but not applied
    int32_t priority;
    float clipSpeed;
    int32_t stepsInAnime;
    float blendRemaining;
    int32_t blendLength;
    float blendFrame;
    int32_t countedAnime;
    int32_t frameStop;
    int32_t keyAccepted;
    int32_t inputWindow;
    float orderTime;
    int32_t processValue;
    int32_t catchUpProcess;
    const uint8_t* catchUpPos;
    int32_t synchroAnime;
    const uint8_t* orderStream;
    const uint8_t* orderPtr;
    int32_t orderStreamSize;
    int32_t blockDepth;
    const uint8_t* blockEnds[4];
    int32_t attackFlag;
    uint32_t layerFlags;
    uint32_t layerFlags2;
    int32_t pendingAttrFlags;  // -1 none
    int32_t invincibility;     // steps
    int32_t turnLock;
    float turnSpeedScale;
    float speedMul;
    float speedGainLimit;
    int32_t hitStopTime;
    int32_t hitSlowTime;
    float hitFloatPow;
    int8_t eventChangeKinds[4];
    int8_t eventChangeOptions[4];
    int16_t eventChangeAnimes[4];
    // The orders stopped on the end of the stream or on a fault (after one
    // alert); a new animation starts them again.
    uint8_t ordersHeld;
};

// A map-mark record of the base action.
struct CharMarkRecord {
    int32_t showFlag;  // game flag, -1 always; 0 ends the list
    int32_t hideFlag;
    int32_t markKind;
};

// Transform scratch: zeroed by the constructor and Reset.
struct CharScratchBlock {
    Matrix4 scratchMatrix;
    Vector4 scratchVec;
    const Vector4* lookAtPoint;  // lookPoint, another character's model point, or none
    CCharMgr* lookAtTarget;
    Vector4 lookPoint;  // the character's own fixed look point (the script's look commands)
    CObj* nodeEmotion;    // "@Null_Emotion"
    CObj* nodeHead;       // "@Bone_head", "@Null_head", else the root
    CObj* nodePiyo;       // "@Null_piyo", may be null
    CObj* nodeCondition;  // "@Null_condtion", else the root
    CObj* nodeUpperBody;  // "@Bone_upperbody", "@Null_all", else the root
    Matrix4 headAnchor, feetAnchor, upperBodyAnchor;
};

// The body block: zeroed by the constructor, Reset and Clear (worldMatrix is
// then the identity); Reset keeps the fields it names.
struct CharBodyBlock {
    Matrix4 worldMatrix;  // translation row = position
    Matrix4 drawMatrix;
    Vector4 prevPos, stepDelta, stepVelocity;
    Vector4 walkVec, velocityVec, pushVec, forceVec, motionVec5;
    Vector4 externalVec, externalPending;  // externalPending under dispLock
    Vector4 groundPoint;
    Vector4 tint, tintBase, thirdColor;  // thirdColor: the additive colour (tintOffset)
    TintState tintState[4];  // currents: flashColor1..3 (added), lightColor (multiplied)
    // Drawing and head look.
    uint8_t animState;    // 1 animated this step, 2 skipped by the level of detail, 0 not drawn
    uint8_t textureLock;  // a script's face texture holds against unlocked changes
    float headPitch, headYaw;  // smoothed angles
    Quaternion headQuat;
    Matrix4 headMatrix;  // the head node's override while the head turns
    int32_t gestureStep, gestureLength, gestureRepeats, gestureKind;  // kind 0 nod, else shake
    void* effectOwners[2];  // two further owner keys of the character's effects
    Vector4 leaderOffset;
    float leaderDistSq, leaderDistSq2, leaderBearing;
    CObj* modelRoot;     // owned; kept by Reset
    CObj* layerNode[2];  // kept; layer 1 active while set
    int32_t bodyWord0;
    CObj* boundsNode;    // kept
    CObj* deathEffectNode;
    int32_t objSetId;        // kept
    int32_t motionScriptId;  // kept; -1 after Clear
    CharMarkRecord markRecords[8];
    CCharMgr* ownerChar;  // kept; children update after their owner
    CObj* ownerNode;
    CCharMgr* lockTarget;
    CCharMgr* talkTarget;
    float vertSpeed;
    float collR;
    float shadowSize;
    float weight;
    float facing, aimFacing, targetFacing;
    float turnFactor, baseTurnFactor, rSpdScale, rSpd;
    float walkMul, runMul, speed, accel, decel, maxSpeed, baseMaxSpeed, levelRevision;
    float defeatTimer, deathHold, deathTime;
    float sightRange, sightAngle, chaseRange, chaseAngle;
    int32_t chasePatience;
    float leashRange;
    uint32_t moveRequest;
    RelaxedWord<uint32_t> stateFlags;  // other characters' body tests read it
    RelaxedWord<uint32_t> condFlags;  // attribute flags; other characters' body tests read it
    float alpha, alphaTarget, alphaStep;
    float globalTimer;
    float conditionTimers[15];
    float shakeTime;
    float damageTakenMul;
    CSubAtari** partList;  // owned; kept by Reset
    CharLight* lights;     // owned
    int32_t lightCount;
    int32_t gaugeValue, gaugeMax, gaugeCount;
    float scaleXY, scaleZ;
    int32_t stunPiyoReg, piyoSubNorm, piyoSubStun;
    float stunTime, stunTimeStep;  // stunTime above 0 while stunned
    int32_t stunValue;
    int32_t deadEffect, weakEffect;
    int32_t preDispWord;  // -1 after Reset
    int16_t partCount;    // kept
    int16_t stunDef;
    uint8_t onGround, airborne, running, attackFlag, turnLocked;
    uint8_t lightIndex;  // time-of-day light entry, 255 none
    RelaxedWord<int8_t> activeCount;  // other characters' body tests read it
    uint8_t aimActive, outOfRange;
    int8_t partTimerA, partTimerB, partTimerC;
    uint8_t noRecoil, blockedCount, deadJump;
    // Motion-id cache, filled when the object set is bound.
    int32_t aniDead, aniDead2, aniDeadWeak, aniDeadKnock, aniRun, aniRotateR, aniRotateL, aniWalk, aniWait,
        aniHagihagi, aniTameAtk1, aniSwoonS, aniSwoon, aniSwoonE, aniJump;
    int32_t aniDamage[4];     // F, R, L, B
    int32_t aniKnockdown[4];  // F, R, L, B
    int32_t aniDisappear, aniDisappear2;
    uint8_t wasOnGround;
    char deathEffectNodeName[64];
    uint32_t lastCooldownFrame;  // frame of the last re-hit countdown (the body block's last word)
};

// The status block (GetStatusBlock).
struct CharStatusBlock {
    int16_t level;
    int16_t sizeClass;  // 1 small, 2 large, else medium
    float maxHp;
    RelaxedWord<float> hp;  // other characters' searches and aims read it
    float attack, defense, experience;
    float gold;
    uint8_t attributes[12];  // six {attribute, value} pairs
    int32_t levelBonus;
    float maxHpBonus, hpBonus;
    float attackBonus, defenseBonus;
    float attackRate, defenseRate;
    float equipAttackRate, equipDefenceRate;  // party members
};

// The behaviour block: zeroed by Reset and Clear.
struct CharBehaviourBlock {
    int32_t aiState;  // field objects: also the visibility handshake bits
    int32_t moveOrder;
    int32_t prevAiState;
    int32_t defaultMoveOrder;
    int32_t aimMode, aimModeFresh;
    int32_t aiTick;
    uint32_t aiTimer, aimTimer;  // counted down while non-zero; -1 (0xFFFFFFFF) and below 0xFFFFFFF0 have meanings
    int32_t lostSightCount;
    int32_t walkOnly;
    int32_t waitHook;
    uint8_t onceFlag2;  // a monster's once-flag of AI condition 15
    int32_t orderStep;
    float orderParam[4];
    Vector4 chaseTrail[4];
    int32_t chaseTrailCount;
    Vector4 moveGoal, aimVector, homePos;
    float orderFacing, detourAngle;
    uint32_t detourTimer;
};

// One entry of the re-hit table.
struct RehitEntry {
    int32_t source;    // hit source
    int32_t cooldown;  // steps
};

class CCharMgr : public CArrangeBase,
                 public CCalc,
                 public CharScratchBlock,
                 public CharBodyBlock,
                 public CharStatusBlock,
                 public CharBehaviourBlock,
                 public CharOrderBlock,
                 public CharCombatBlock {
public:
    static constexpr int kRehitEntries = 32;

    CCharMgr();
    ~CCharMgr() override;

    // == CArrangeBase slots ==
    int Init() override;  // Reset
    int Clear() override;
    int PreCalc(int phase) override;
    int Release() override;
    int Update(int argument, int phase, int fieldObject) override;
    int Draw(void* renderer, void* device, int pass) override;
    void DrawShadow(const Matrix4* world, const Matrix4* view, const Matrix4* projection, float alphaScale) override;
    void ClearDrawFlags() override;
    Vector4* GetPos() override;
    void SetPos(float x, float y, float z) override;
    void SetPosVec(const Vector4& v) override;

    // == CCharMgr slots ==
    virtual int IsMonster();
    virtual int OnCleared(int argument);
    virtual int Control(int argument);
    virtual int Action();
    virtual int ApplyGravity();
    virtual int IsExtraMoveAnime();
    virtual int Move(int notFocus, int phase);
    virtual int OnDefeat(int argument);
    virtual int UpdateHeadLook();
    virtual void NoOpHookA(int argument);
    virtual void NoOpHookB(int argument);
    virtual CharStatusBlock* GetStatusBlock();
    virtual int SetParam(int type, float value, int intValue, int isFloat);
    virtual int SetParamInt(int type, int value);
    virtual int SetParamFloat(int type, float value);
    virtual int DrawNodeSprites(void* renderer, void* device, int pass);
    virtual int RunOrders(float step0, float step1, int layer);
    virtual int GetAnimeOrder(int32_t punctSet, const OrderCursor& cursor, const uint8_t** newPos, char* fields,
                              int fieldStride);
    virtual int GetAnimeOrder2(int ignored, LayerRecord& layer, const uint8_t** newPos, ScrArgSlot* args);
    virtual int RequestAnime(int anime, int layer, int checkPriority);
    virtual int RequestAnimeByName(const char* name, int layer, int checkPriority);
    virtual int SetAnime(int anime, int layer, int replaceBase);
    virtual int SetAnimeByName(const char* name, int layer, int replaceBase);
    virtual void SetMoveVec(float x, float y, float z);
    virtual void SetPushVec(float x, float y, float z);
    virtual void SetForceVec(float x, float y, float z);
    virtual void ResetMoveVec(int cancel);
    virtual int GetAttackFlag();
    virtual int IsTurnLocked();
    virtual uint32_t GetLayerFlags();
    virtual uint32_t GetLayerFlags2();
    virtual int IsKnockbackImmune();
    virtual float GetRSpd();
    virtual float GetSpdMul();
    virtual float GetSpdGain();
    virtual void SetRSpdScale(float scale);
    virtual int CollideBodies(int mask, int mode, const Vector4* offset, int groups, int a, int b, int c);
    virtual int TestBodyHit(int mask, const Vector4& start, const Vector4& end, float* top);
    virtual int RayHitBodies(const Vector4& start, const Vector4& delta, Vector4* hit, uint32_t mask);
    virtual int CheckCritical(CCharMgr* attacker, CCharMgr* target);
    virtual void ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                                 CCharMgr* attacker);
    virtual void ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags,
                            const Vector4* direction, int level, float resistA, float resistB, int down,
                            CCharMgr* attacker);
    virtual int CanReceiveHit(CCharMgr* attacker);
    virtual void UpdateLightAnchor();
    virtual int IsMarkerPending();
    virtual void AddMapMarker();
    virtual void SyncFromOwner();
    virtual int IsTargetableObject();
    virtual int IsSubAtari();
    virtual int IsWarpPt();
    virtual int IsTreasureBox();
    virtual int IsDoor();
    virtual int IsMemoryPt();
    virtual int IsEventAttackTarget();
    virtual int CustomAICond1();
    virtual int CustomAICond2();
    virtual int CustomAICond3();
    virtual int CustomAICond4();
    virtual int AIWaitHook1();
    virtual int AIWaitHook2();
    virtual int AIWaitHook3();
    virtual int AIWaitHook4();
    virtual void RegisterEvAtkPrompt();
    virtual void ForgetRefsTo(CArrangeBase* object);
    virtual int ChangeHP(float amount, int revive, CCharMgr* source);
    virtual int GetMutekiTime();
    virtual int GetChrVar(ScrValue& out, int n);
    virtual int SetChrVar(ScrValue value, int n);
    virtual int GetAttackAttribute();

    // == Non-virtual ==
    // Re-initialises a living character: model, identity, HP and owner kept.
    int Reset();
    // After the factory made the object by copying a fresh one's bytes: its
    // own address and the game's services, as the constructor sets them.
    void RebindCopy();
    // Position: the world matrix's translation row.
    Vector4& Position() { return worldMatrix.TranslationRow(); }
    // The facing as another object's pass reads it, by SharedPosition's rule:
    // the live one outside the passes and for the pass that holds the
    // character, else the one published with the position.
    float SharedFacing();
    // The ground point under it, by the same rule.
    Vector4 SharedGround();
    float SharedGroundZ() { return SharedGround().z; }
    // The active layer's animation (GetAnime(-1), GetAnimeData(-1)) and the
    // last step's move, by the same rule.
    int SharedAnime();
    const SAnimeSet* SharedAnimeData();
    Vector4 SharedStepDelta();
    // The velocity and the move speed its movement left (velocityVec,
    // speed), by the same rule but as the update pass began: a step that
    // sets its position publishes that at once, before its velocity is new.
    Vector4 SharedVelocity();
    float SharedSpeed();
    // Publishes them, and the leader's dash meter, which its step runs.
    void PublishMotion();
    // A party character's guard timers (CPlayer's guardCount and
    // justGuardTimer) by the same rule; zero for any other character.
    struct GuardTimers {
        int count = 0, justGuard = 0;
    };
    GuardTimers SharedGuard();
    void PublishGuard();
    // Detaches the character from every world service before it goes.
    void DetachFromWorld();

    // == Hit entries and sub-hit parts ==
    // Registers an entry for every collision-shape node of the model (the
    // character's old entries go first) and lists them in ataList.
    void BuildHitList(uint32_t flags);
    // Removes the character's hit entries.
    void ClearHitList();
    // OR / clear bits in every entry of ataList; the entry count.
    int SetAtaListFlags(uint32_t bits);
    int ClearAtaListFlags(uint32_t bits);
    // Multiplier k (0..7) of entry row (-1 every entry).
    void SetAtaListValue(int row, int k, float value);
    // Part n (-1 every part); bad indices and empty slots are ignored.
    void SetPartHitEnabled(int n, int on);
    void StartPartTimerA(int n);
    void StartPartTimerB(int n, int value, int max, int count);
    void StartPartTimerC(int n);
    void SetPartNoRecoil(int n, int flag);
    void SetPartValue(int n, int value);
    void SetPartAtaValue(int n, int k, float value);
    CSubAtari* GetPart(int n) const;
    void ResetPartDamageStats(int n);
    float GetPartTotalDamage(int n) const;  // -1 without the part
    int GetPartHitCount(int n) const;       // -1 without the part
    Vector4 GetPartPos(int n);              // own position without the part
    CharLight* FindCharLight(int id) const;
    int IsValidAttackTarget(CCharMgr* other);
    // Binds a sub-hit part to this owner from its set entry; rebuild 0 keeps
    // the part's entries and only changes their flags.
    void InitSubAtari(CSubAtari* part, const SSubAtariSet* e, int rebuild);
    void ResetSubAtari(CSubAtari* part, const SSubAtariSet* e);
    // Every sub-hit part restored from its object-set entry (a revival).
    void ResetAllSubAtari();
    // The parts whose HP is a share of this owner's maximum take it again,
    // full (the maximum has just been set).
    void TakePartHpFromMaximum();

    // == Model frame ==
    // Builds the character's own model from source (null: no model).
    void SetupModelFrames(CObj* source);
    // Builds the model, layer nodes, timers, lights and hit list anew from
    // the object set.
    int RebindModel();
    // The model's hit group and target mask by kind (party 1, NPC 2,
    // monster 4, field object 8), then the hit list built anew.
    void BuildKindHitList();

    // == Small operations ==
    void ResetToWait();
    void ChangeToIdleAnime(int force);
    int SetNodeTexture(int texture, const char* nodeName, const char* materialName, int lock);
    int RollBodyItemEvade(CCharMgr* attacker, CCharMgr* target);

    // == Damage, HP and defeat (actor/chardamage.cpp) ==
    void RecoverFullHP();
    // Generic damage of traps, enemies and scripts; knock type 0 plain,
    // 1 flinch, 2 and 5 knock-back, 3 high lift, others no reaction.
    void ApplyDamage(const Vector4& sourcePos, const Vector4& soundPos, float amount, int knockType, int scaleMode);
    // On the attacker (may be null): impulse, recoil and on-hit effects of a
    // hit that dealt no damage.
    static void ResolveNoDamageHit(CCharMgr* attacker, CCharMgr* target, CObj* node, const AttackParams* params,
                                   const EffectDefinitionHits* def, const Vector4& direction, const Vector4& recoil,
                                   const Vector4& contact, uint32_t knockFlags, int knockLevel);
    // Treasure of a struck enemy (at most one item); 1 when it took part.
    int DropTreasure(CCharMgr* attacker, int generous);
    // One contact of an attack with a struck entry, on the attacker (may be
    // null): 1 when processed, 0 when ignored, dodged or absorbed.
    static int ResolveAttackHit(CCharMgr* attacker, CCharMgr* target, CObj* node, int nodeSpecialId,
                                AttackParams* params, const EffectDefinitionHits* def, const Vector4& hitPoint,
                                const Vector4& nodePos, float multiplier, const Vector4& contact);
    // Only on the ground: airborne with that vertical speed; 1 when it bounced.
    int Bounce(float speed);
    // HP plus hpBonus (at most 9,999 for party members).
    float EffectiveHP() const;
    // One of the four defeat motions plays.
    bool InDefeatAnime();

    // == The character steps of the map: ground, conditions, surroundings, damage floors ==
    void StickToGround(int mode);
    void UpdateConditions();
    void UpdateSurroundings(int mode);
    void CheckDamageFloors();
    float GetStatus(int type);
    // Adds stun to a monster (a part passes it to its owner): 1 when the
    // monster became stunned by this call.
    int AddStun(int amount, int direct);
    // Once per game frame: every positive re-hit cooldown drops by 1.
    void TickHitCooldowns();
    // The condition timers that have their own names.
    float& defenseUpTimer() { return conditionTimers[7]; }
    float& strengthUpTimer() { return conditionTimers[8]; }
    float& boundTime() { return conditionTimers[12]; }
    float& boundTime2() { return conditionTimers[13]; }
    float& fearTime() { return conditionTimers[14]; }
    // Adds to externalPending under dispLock (any thread).
    void AddExternalDisplacement(const Vector4& d);

    // == Animation layers and queries (actor/animlayers.cpp) ==
    ObjSetLibrary* ObjSets() const { return static_cast<ObjSetLibrary*>(objSetLib); }
    // Layer -1: the active layer; layer 1 while layer 1 is inactive reads layer 0.
    int GetAnime(int layer);
    int GetLastSetAnime(int layer);
    // The animation entry of the layer, or a shared empty entry.
    const SAnimeSet* GetAnimeData(int layer);
    int IsAnimeName(int layer, const char* name);
    int HasAnime(const char* name);
    float GetHitFloatPow();
    // Old word (see the layer rules); stateFlags / stateFlags2 are refreshed.
    uint32_t SetLayerFlags(int layer, uint32_t bits);
    uint32_t ClearLayerFlags(int layer, uint32_t bits);
    uint32_t SetLayerFlags2(int layer, uint32_t bits);
    uint32_t ClearLayerFlags2(int layer, uint32_t bits);
    int GetNodeClip(CObj* node, const char** clipName);
    int IsKey(int layer);
    int IsMoving();
    int IsWalking();
    int32_t GetMotionScriptInt(const char* text);
    float GetMotionScriptFloat(const char* text);
    // The blend frame while the layer blends, else its frame; layers 0 and 1 only.
    float GetAnimeFrame(int layer);
    bool IsLeader() const;

    // == Motion orders (actor/motion/orderrunner.cpp, orderflow.cpp) ==
    // Runs again the layers whose animation changed while their orders ran:
    // 1 when a layer ran again, else -1.
    int RunChangedOrders();
    // Identifier resolver of the run-time expressions (argument: the character).
    static int ResolveOrderName(const char* name, ScrValue* out, void* character, int length);
    int OrderIf(OrderContext& ctx);
    int OrderElseIf(OrderContext& ctx);
    int OrderElse(OrderContext& ctx);
    int OrderSwitch(OrderContext& ctx);
    int OrderBreak(OrderContext& ctx);
    int OrderBlockClose(OrderContext& ctx);

    // == Binding (actor/charbind.cpp) ==
    // "script:set"; null or "-..." binds nothing. 1, or 0 when not found.
    int BindMotionSet(const char* setText, int modelFlag);
    int SetupFromTemplate();
    // The motion-id caches from objSetId (-1 everywhere without a set).
    void FillMotionCache();
    // lights / lightCount from the set's light entries (old ones freed).
    void BuildLightRecords();
    // Layer nodes and global-timer nodes of the model from the set.
    void BindSetNodes();
    // nodeHead, nodePiyo, nodeCondition, nodeEmotion, nodeUpperBody and
    // deathEffectNode from the model.
    void BindNamedNodes();
    // A party member's three hand nodes, packed, hidden unless weaponShown is -1.
    void BindHandNodes();

    // Per-life fields beside the blocks.
    int32_t bookInt0 = 0;  // four bookkeeping words: zeroed only by the constructor
    float bookFloat0 = 0.0f;
    int32_t bookInt1 = 0;
    float bookFloat1 = 0.0f;
    std::atomic<int32_t> dispLock{0};  // spin word of externalPending, no owner
    // Spin word of the model tree's world matrices: held by the owner while it
    // animates or moves its own nodes (SpinLock), and shared by other
    // characters' body, volume and ray tests while they read them
    // (SpinReadLock): the tests of different threads never wait for each other.
    std::atomic<int32_t> poseLock{0};
    // Steps a party voice started at the character is taken to last: no
    // other party voice starts while it runs (counted down by the field).
    std::atomic<int32_t> voiceTimer{0};
    std::atomic<float> sharedFacing{0.0f};  // published with the position (SharedFacing)
    SharedVector sharedGround;               // groundPoint, published with the position
    std::atomic<int32_t> sharedAnime{-1};    // GetAnime(-1), published with the position
    SharedVector sharedStepDelta;            // stepDelta, published with the position
    SharedVector sharedVelocity;             // velocityVec, published with the position
    std::atomic<float> sharedSpeed{0.0f};    // speed, published with the position
    std::atomic<int32_t> sharedGuard{0};     // the guard timers' bytes (SharedGuard)
    int32_t spawnWords[10] = {};       // zeroed at spawn
    int32_t dropTable[16] = {};
    // Appearance window and behaviour file.
    float acStartTime = 0.0f, acEndTime = 0.0f;
    uint8_t acEndDisappear = 0, inTimeWindow = 0;
    int32_t sabWord0 = 0;
    uint32_t sabWord1 = 0;  // bytes: AI stopped, target selection, water mode, first root cue
    int32_t sabWord2 = 0;
    float waterTop = 0.0f;
    void* cueBlock = nullptr;  // owned by the character template
    LayerRecord layers[2] = {};
    // Own script.
    ScrCmdState ownScript;
    ScrFuncContext* ownScriptMem = nullptr;
    int32_t ownScriptKey = -1;
    int32_t ownScriptPos = -1;
    const uint8_t* ownScriptCursor = nullptr;
    void* objSetLib = nullptr;     // CGame's object-set library
    void* scriptEngine = nullptr;  // CGame's script engine
    char modelKey[32] = {};        // status-table character id, lower case
    char displayName[24] = {};
    CharAtari** ataList = nullptr;
    int32_t ataCount = 0;
    Vector4 spareVec;
    uint8_t byteBeforeTypeCode = 255;
    int32_t typeCode = -1;
    int32_t clearedWord = 0;  // zeroed by Reset and Clear
    int32_t wordBeforeOrderLayer = 0;
    int32_t orderLayer = 0;
    int32_t elseAllowed = 0;
    RehitEntry rehit[kRehitEntries] = {};

    // == Movement, floor contact and body collision (actor/bodycollide.cpp, actor/movement.cpp) ==
    int32_t grabEffect = -1;  // serial of the effect instance that carries the character, -1 none
    uint8_t sliding = 0, platformStand = 0, airHitCount = 0;
    Vector4 slideVel, trackPoint;
    // Shoves by other characters' static bodies, queued under dispLock and
    // applied by the displacement pass: the shover never writes this
    // character while its update may run on another worker.
    static constexpr int kShoveSlots = 4;
    Vector4 shoves[kShoveSlots];
    int32_t shoveCount = 0;
    void QueueShove(const Vector4& b);
    void ApplyQueuedShoves();
    static void SetCondBits(RelaxedWord<uint32_t>& word, uint32_t bits, bool on) {
        if (on)
            word |= bits;
        else
            word &= ~bits;
    }
    // The collision categories of the map tests for this character; floor:
    // the variant of the floor probes.
    uint32_t MapMask(bool floor = false);
    // The push and query forms with the list of owners touched.
    int CollideBodiesList(int mask, int mode, const Vector4* offset, int groupMask, int predictMove,
                          CCharMgr** list, int listSize);
    int SnapToFloor(Vector4& start, Vector4& end, void* record);
    float hoverHeight = 0.0f;  // the height a swimming monster keeps
    // 0 when the character may stand at the point; 1 (monsters) or 4 (party
    // companions) when it would enter a trigger, and it is put back.
    int CheckEntryAreasAt(const Vector4& point);
    void UpdateFacing();
    void TurnTowardPoint(float dx, float dy, float rate);

    // == Order families of movement, outward effects and area shocks
    //    (actor/motion/ordercmd_move.cpp, ordercmd_fx.cpp, ordershock.cpp) ==
    int OrderRoar(OrderContext& ctx);
    int OrderBlast(OrderContext& ctx);
    int OrderBlast2(OrderContext& ctx);
    int OrderBlastPos(OrderContext& ctx);
    // The shared blast around centre, on the blasting character; reacts at
    // once (the orders queue it instead, see QueueAreaShock).
    void ApplyBlast(const Vector4& centre, int32_t targetSet, float radius, int32_t blastFlags, int32_t size,
                    int32_t includeAirborne);
    // Roar and Blast reach other characters: from the orders (on a worker,
    // under this character's lock) they are only recorded here and applied
    // after the update pass, one thread, by ApplyQueuedAreaShocks.
    struct AreaShock {
        int32_t roarKind;  // -1: a blast
        Vector4 centre;
        float radius;
        int32_t targetSet, blastFlags, size, includeAirborne;
    };
    static constexpr int kAreaShockSlots = 8;
    AreaShock areaShocks[kAreaShockSlots] = {};
    int32_t areaShockCount = 0;
    void QueueAreaShock(const AreaShock& s);
    // Runs the recorded shocks (roars and blasts) and forgets them.
    void RunQueuedAreaShocks();
    // The roar itself (kind as the order's argument), on the roaring character.
    void ApplyRoar(int32_t roarKind, float radius);
    // NodeHide / NodeAnime memory: the nodes an order changed, put back when
    // layer 0 gets an animation (hidden bits) or by ResetNodeAnime (clips).
    static constexpr int kNodeMemory = 8;
    CObj* hiddenNodes[kNodeMemory] = {};
    uint8_t hiddenBits[kNodeMemory] = {};
    CObj* clipNodes[kNodeMemory] = {};
    char clipNames[kNodeMemory][32] = {};
    void RestoreHiddenNodes();
    // The model goes: the remembered nodes with it.
    void ForgetModelNodes();
    float savedShadowSize = 0.0f;  // ShadowPush of a monster

    // == Base action, map triggers, talk targets and labels ==
    // (actor/charaction.cpp, actor/maptriggers.cpp)
    // Fire (collect 0) or only report the triggers at the position; restricted
    // skips volumes and entry areas; out/max receive the collected indices.
    int CheckMapTriggers(int collect, int restricted, int* out, int max);
    int UpdateTalkTarget();
    // At most 31 characters into the 32-byte fields; each returns the source
    // just past the copied text.
    void SetName(const char* text);
    const char* SetScriptLabel(const char* text);
    const char* SetTalkLabel(const char* text);
    const char* SetEventLabel(const char* text);
    // condFlags from the attribute letters; the last "D" or null.
    const char* ParseFlagLetters(const char* text);
    // 1 when a living, shown character of exactly that kind stands in the
    // cube of half size a; with the line test also within 6 height units and
    // in sight.
    int HasKindInRange(float a, uint32_t kind, int lineTest = 1);
    // Collapses a party member's follow trail onto the leader.
    void ResetFollowPoint();
    // Identifier callback of monster cue expressions (argument: the character);
    // 0 when the identifier is neither a number nor a symbol.
    static int ResolveCueName(const char* name, ScrValue* out, void* character, int length);
    // The monster water-surface test, and the chant step of the AI state 7
    // (actor/charaction.cpp: it ends at once).
    void UpdateWaterSurface();
    void ChantStep();
    int8_t areaCount = 0;  // -1: any trigger accepted at the next test
    int16_t areaList[4] = {};
    Vector4 lastGoodPos;
    // After a placement (not a step): the areas the character now stands in
    // are taken at the next test, and a refused step puts it back here, not
    // where it stood before it was placed (perhaps on another map).
    void ForgetEntryAreas() {
        areaCount = -1;
        lastGoodPos = Position();
    }
    int32_t trapLock = 0;  // steps during which damage floors do not hurt
    // Counted down by the field timers: a party character's countdown word
    // (its overhead countdown bar, full at 240) and the steps the overhead
    // HP bar still shows.
    int32_t countdownWord = 0;
    int16_t hpBarCounter = 0;
    // == Read by the field's searches and revive (field/registry.cpp) ==
    // The monster update clears it while a monster is off screen; searches
    // and hits pass over a character without it.
    RelaxedWord<uint8_t> hitEnabled = 1;
    // Steps out of sight: 0 while the character is near, on screen or still
    // fading; 1 once it is out of sight with its fade run down (a monster's
    // AI then counts it up to send it home).
    uint8_t outOfViewCount = 0;
    uint8_t lockGuard = 0;  // non-zero: a touch does not make it the lock-on target
    Vector4 spawnVec;  // where the character (re)appeared; beside homePos

    // == Map arrangement (field/map/argobject.cpp) ==
    // The value of the first type-23 attribute pair, copied by the common set-up.
    uint8_t attr23Value = 0;
    // Party characters: the face picture slot, its keep level raised; -1 none.
    int32_t faceTexture = -1;

    // == Script stop flags (scr/scrcmd_flag.cpp) ==
    // The wanted facing a talk partner had before the talk stop turned it.
    float talkSavedFacing = 0.0f;

    // == Harvest of a defeated monster (scr/scrcmd_fieldobj.cpp) ==
    // Filled by the monster's defeat; a body is harvested once.
    struct HarvestData {
        int8_t count = 0;           // harvests left
        float corpseTimer = 0.0f;   // non-zero while the body can be harvested
        int32_t normalItem = -1, normalChance = 0;  // chances in per mille
        int32_t rareItem = -1, rareChance = 0;
    } harvest;

private:
    // Zeroes the per-life groups and sets the values that Reset and Clear
    // share; `fresh`: the groups are as just constructed (not zeroed again).
    void ResetCommonValues(bool fresh = false);
    // Clear; `fresh`: the status and body groups are as just constructed.
    int ClearValues(bool fresh);
    void FreeLights();
    void ReleaseOwnScript(bool freeMemory);
};

// An entry-area test at a point the character does not go to (a trail
// shortcut, a placement or warp candidate) only asks: the character's area
// memory and position are as they were afterwards. Else a shortcut ending
// outside every area would make the area the character stands in new again,
// and each of its next steps would be refused and put back.
class EntryAreaQuery {
public:
    explicit EntryAreaQuery(CCharMgr& c)
        : c_(c), count_(c.areaCount), lastGood_(c.lastGoodPos), position_(c.Position()) {
        std::copy(std::begin(c.areaList), std::end(c.areaList), list_);
    }
    ~EntryAreaQuery() {
        c_.areaCount = count_;
        std::copy(std::begin(list_), std::end(list_), c_.areaList);
        c_.lastGoodPos = lastGood_;
        Vector4& p = c_.Position();
        p.x = position_.x, p.y = position_.y, p.z = position_.z;
    }
    EntryAreaQuery(const EntryAreaQuery&) = delete;
    EntryAreaQuery& operator=(const EntryAreaQuery&) = delete;

private:
    CCharMgr& c_;
    int8_t count_;
    int16_t list_[4];
    Vector4 lastGood_, position_;
};

// Runs the area shocks (Roar, Blast) the orders recorded during the update
// pass: on one thread, after the pass, before the pre-calculation pass.
void ApplyQueuedAreaShocks();

// The kind bits of a character: 0x1 a party member, 0x4 a monster.
inline bool IsPartyKind(const CCharMgr* c) { return c && (c->kind & 0x1); }
inline bool IsMonsterKind(const CCharMgr* c) { return c && (c->kind & 0x4); }
