#pragma once
// The field-mode object as the engine core and the characters use it: the
// thread pools of the per-step actor passes and their submitters, the field
// state that characters read and write, the camera and the time-of-day
// lights, and the field operations characters call. The operations are
// virtual so that tests can watch what characters ask.
#include <atomic>
#include <cstdint>

#include "app/padstate.h"
#include "core/mathlib.h"
#include "field/actorpasses.h"
#include "field/camera.h"
#include "field/dayclock.h"
#include "field/fielddraw.h"
#include "field/fieldrecords.h"
#include "field/items.h"
#include "field/growth.h"
#include "field/icons.h"
#include "field/mapchange.h"
#include "field/mapscene.h"
#include "field/saveimage.h"
#include "field/screentint.h"
#include "field/shadowblock.h"
#include "field/tracked.h"
#include "field/ui/prompts.h"
#include "field/partydata.h"
#include "field/popgroups.h"
#include "field/map/placement.h"
#include "field/skills.h"
#include "field/weather.h"
#include "libmisc/libcpu.h"
#include "model/lighttable.h"

class CCharMgr;
class CArrangeBase;
struct AttackDesc;
struct EffectSpawn;
struct EfxInstance;
class CGame;
struct MasterJobRecord;
struct CObj;
struct EfxInstance;
struct FieldState;
struct ItemPointRow;
struct Map3DConRow;
struct ItemIndexEntry;
struct ShopRecord;
struct SkillRecord;
struct CharStatusBlock;

// A record {total, frame of the last change} of the SP, EX and stun gains.
struct FieldGainRecord {
    int32_t total = 0;
    uint32_t frame = 0;
};

// A place on a map: the current map record and the respawn record.
struct FieldMapRecord {
    Vector4 position;  // w above 0.5 marks a usable respawn point
    char mapName[32] = {};
    int32_t minimapFlag = 0;
};

// What the leader is asked to set off (a lever, a pedestal, a switch).
struct GimmickRequest {
    CArrangeBase* target = nullptr;
    const Matrix4* placement = nullptr;
    char label[32] = {};
    int32_t kind = 0;  // 1..3 actors, else a placed record with a home position
    int32_t ownerType = -1;
    int32_t running = 0;
    int32_t second = 0;
    int32_t pending = 0;
};

struct StruggleRecord {
    Vector4 prevStick;
    float mashLevel = 0.0f;
};

struct ActionPrompt {
    int32_t partyType = 0;
    CArrangeBase* object = nullptr;
};

struct SkillCandidate {
    int32_t key = 0;
    int32_t cost = 0;
};

// The battle statistics the hit resolution keeps.
struct BattleStats {
    uint32_t lastHitFrame = 0;  // frame counter of the last party hit on a monster
    int32_t hits = 0;
    float damageDealt = 0.0f, damageTaken = 0.0f;
    float friendlyDealt = 0.0f, friendlyTaken = 0.0f;
    int32_t counters[8] = {};  // 0 party hits, 1 companion hits (both to 1,000), 2 companion hits in all
    float companionDamage = 0.0f;
};

// The scene fog as the light blend moves it.
struct FogState {
    float colour[3];
    float nearZ, farZ;
};

// The record of a keyed map node that a map test met: its footstep effect.
struct MapNodeRecord {
    int32_t effectId = -1;  // -1 none
    int32_t interval = 1;   // steps between footstep effects
    uint8_t found = 0;      // set by the map test that met the node
    CObj* node = nullptr;   // the keyed category node met
};

struct YesNoBox;

class GameMain {
public:
    static constexpr int kPartySlots = 10;
    static constexpr int kActiveSlots = 4;
    static constexpr int kMaxDroppedItems = 128;

    GameMain();
    virtual ~GameMain();
    GameMain(const GameMain&) = delete;
    GameMain& operator=(const GameMain&) = delete;

    // Split the live actors into lists and submit each to "ArgCalcULT" as
    // "ArgBaseVecCalc", "ArgBaseCalc" and "ArgBasePreCalc" jobs; the records
    // come from the master job's block (field/actorpasses.cpp).
    int SubmitArgBaseVecCalc(MasterJobRecord* master);
    int SubmitArgBaseCalc(int32_t lastStep, int32_t zero, MasterJobRecord* master);
    int SubmitArgBasePreCalc(MasterJobRecord* master);

    // == Operations the characters call ==
    // Starts the descriptor's effect with its attack block (any thread); the
    // instance slot, or -1 when none started. The descriptor's target mask
    // and hit-kind flags are rewritten.
    virtual int AddAttack(AttackDesc* descriptor, const float* speedLink);
    // A plain effect (field/attacks.h); null when none started.
    EfxInstance* StartFieldEffect(const EffectSpawn& spawn);
    virtual void DropGold(int amount, int pieceLimit, const Vector4& position, float spread);
    virtual void DropPickups(int amount, int pieceLimit, const Vector4& position, int type, float spread);
    virtual int RequestSpawn(int item, const Vector4& position, int flags, float scale);
    // Equipment slots 0, 1 and 2 + n through EquipToSlot (field/equipment.cpp):
    // 1, or 0 when the old item could not be taken back.
    virtual int EquipWeapon(int character, int item, int rebuildModels = 1, int preview = 0);
    virtual int EquipSecondSlot(int character, int item, int rebuildModels = 1, int preview = 0);
    virtual int EquipExtraSlot(int character, int item, int n, int rebuildModels = 1, int preview = 0);
    // Every step-th actor from startIndex; includeObjects also takes
    // targetable field objects with uses left, and dying ones still shown.
    virtual CCharMgr* FindNearestActor(CCharMgr* self, float range, uint32_t kindMask, int startIndex, int step = 1,
                                       int includeObjects = 0);
    virtual CCharMgr* FindNearestTarget(CCharMgr* chr, float range, uint32_t kindMask);
    virtual CArrangeBase* FindObjectByName(const char* name, CArrangeBase* object);
    virtual CCharMgr* FindPartyTarget(CCharMgr* chr, float range, uint32_t kindMask, int a, int b);
    // Nearest by a score that grows off the facing: narrow and wide are cosines.
    virtual CCharMgr* FindTargetInCone(CCharMgr* self, float range, float narrow, float wide, uint32_t kindMask,
                                       int startIndex, int step);
    virtual const void* FindSkill(int key);
    virtual int FindPartySkillSlot(int partyIndex, int key);
    virtual int GetPartySkillForm(int partyIndex, int slot);
    virtual int GetPartySkillLevel(int member, int slot);
    virtual int GetPartySkillNextPoints(int partyIndex, int slot);
    virtual int ResolveSkillForm(const SkillSlotRecord& slot);
    virtual int GetActorSkillShortcut(CCharMgr* actor, int shortcut);
    // Ticks of flag 514 / 900 + 8, fractions included.
    virtual float GetClockHour();
    virtual float GetEquipAttack(int partyIndex);
    virtual float GetEquipDefense(int partyIndex);
    // Game flags 0..4,999; SetFlag alerts "SetFlag flag_no over" above.
    virtual int32_t GetFlag(int flag);
    virtual void SetFlag(int flag, int32_t value);
    // Height of the first ground surface under the point; -100,000 none.
    virtual float GetGroundHeight(const Vector4& point);
    virtual const void* GetItemData(int code);
    virtual int AddItem(int code);
    // The count left.
    virtual int ConsumeItem(int item, int count);
    virtual void DrawIconBillboard(int icon, const Vector4& position, float a, float b);
    // Screen icons and glyphs in the 960 x 544 screen (field/icons.cpp): item
    // icons 0..511, skill icons, large icons, small glyphs of the system
    // sheet. alpha 0..1 replaces the colour's alpha byte.
    virtual void DrawIcon(int icon, float x, float y, float alpha, float scale = 1.0f, uint32_t colour = 0xFFFFFFFFu,
                          int blend = 0);
    virtual void DrawIconTile(int icon, float x, float y, float alpha, float scale = 1.0f,
                              uint32_t colour = 0xFFFFFFFFu, int blend = 0);
    virtual void DrawLargeIcon(int icon, float x, float y, float alpha, float scale = 1.0f,
                               uint32_t colour = 0xFFFFFFFFu, int blend = 0);
    virtual void DrawSmallGlyph(int type, float x, float y, float alpha, float scale = 1.0f,
                                uint32_t colour = 0xFFFFFFFFu, int blend = 0);
    // The overhead gauges of one actor and of every actor that shows them.
    void DrawActorGauges(CCharMgr* actor, const Matrix4& view, const Matrix4& projection);
    void DrawFieldGauges();
    virtual CCharMgr* GetLeader();
    // Material lookups by item id (neutral values for unknown items).
    virtual int GetMatCriChance(int item);
    virtual int GetMatCriChance2(int item);
    virtual int GetMatHPDrain(int item, float damage);
    virtual float GetMatParamGuard(int item);
    virtual float GetMatParamBoost(int item);
    virtual int GetMatPoisonInflict(int item);
    virtual int GetMatParalyzeInflict(int item);
    virtual int GetMatFlameInflict(int item);
    virtual int GetMatFreezeInflict(int item);
    virtual float GetMatPoisonResist(int item);
    virtual float GetMatParalyzeResist(int item);
    virtual float GetMatFlameResist(int item);
    virtual float GetMatFreezeResist(int item);
    virtual int GetMatHPRegen(const void* characterData);
    virtual int GetMatSPBonus(int item);
    virtual float GetMatSPFactor(int item);
    virtual int GetPartyIndexOfActor(CCharMgr* actor);
    // Status of party character 0..9, on the field or from its stored record.
    float GetPartyStatus(int member, int type);
    // The party's SP pool and the extra gauge (game flag 435); orbs go out in
    // units of 150 SP and 1,000 EX.
    virtual int AddSP(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus);
    virtual int AddEX(int amount, CCharMgr* giver, CCharMgr* target, int noRecord, int noBonus);
    int GetMemberAttackAttr(int member);
    // Added to a monster's random size at night.
    float NightSizeBonus();
    // The tactics menu's two-entry choice: the stored byte holds 0 or 1 only.
    static void SetTacticsChoice(uint8_t& tactics, int choice) { tactics = choice > 0 ? 1 : 0; }
    static int ShownTacticsChoice(uint8_t tactics) { return tactics > 1 ? 1 : tactics; }
    // Map tests; 0 = no contact.
    virtual int HitCheck(const Vector4& start, const Vector4& direction, Vector4* contact, Vector4* normal,
                         uint32_t categories, void* nodeRecord);
    virtual int HitCheckMovingSphere(const Vector4& start, const Vector4& end, float radius, CCharMgr* chr,
                                     uint32_t categories, void* nodeRecord, Vector4* contact, Vector4* normal,
                                     int wallOnly);
    virtual int HitTestMap(const Vector4& centre, float radius, Vector4* contact, uint32_t categories,
                           void* nodeRecord, Vector4* normal);
    // The scene's slide surfaces ("@CI_"), in order, against a segment
    // through nodes of the flag mask: the contact normal of the first one
    // met. 0 when none is.
    int HitSceneModels(uint32_t categories, const Vector4& start, const Vector4& end, Vector4* normal) const;
    bool SceneHasModels() const { return mapScene && mapScene->Count(kCatCI) > 0; }
    virtual void LevelUp(void* record, int grant, int partyIndex);
    virtual void PlayPartyVoice(int partyIndex, int situation);
    virtual void SetButtonFeedback(int button, int frames, float size);
    virtual void SetPartyTactics();
    // A positioned sound effect of the field at full volume.
    virtual void PlaySE3DAt(int id, const Vector4& position);
    virtual void* SpawnEffect(int id, const Vector4& position, const Vector4& rotation, const void* placement,
                              CCharMgr* owner, const float* ownerTimeStep, int flag);
    // A monster's stats for level (0: its own) from its status row and the difficulty; 1.
    virtual int RefreshCharacterStats(CCharMgr* chr, int level = 0);
    // An instance's sphere against the hit list (mode 0: 1 when a hit took
    // effect) or the map (mode 1: -1 on a hit); point: where it struck.
    virtual int ResolveEffectHit(int mode, float x, float y, float z, float radius, EfxInstance* instance,
                                 Vector4* point);
    // Field interface services: an unlock prompt, the ground material under
    // a character (0..18; 0 without one), battle voices (volume ignored),
    // ground effects and footsteps (effect 0 the footstep sound, else the
    // ground effect), the defeat count of a monster kind.
    virtual void AddTalkPrompt(int kind, const Vector4& position, const char* name, const char* promptName,
                               CArrangeBase* object, CCharMgr* leader);
    virtual int GetGroundMaterial(CCharMgr* chr);
    virtual void PlayBattleVoice(CCharMgr* chr, int a, int b, int c, int ignored);
    virtual void PlayGroundEffect(CCharMgr* chr, int effect);
    virtual void RecordMonsterKill(int typeCode);
    // Party gauges (status values and gauges) and the item effect codes the
    // combat reads.
    virtual int ItemHasEffectCode(int item, int code);
    // The script's position reset of the actors of the kind flags and its
    // removal of every dropped item.
    virtual void ResetActorPositions(int kindFlags);
    virtual void ClearDebris();
    // The effect hooks' field side (field/efxhooks.cpp): sound keys, the
    // water side, homing in 3D and in the plane, and event keys.
    int PlaySE(EfxInstance* instance, int ignored, int type, int number);
    int UpdateEffectWaterFlag(EfxInstance* instance);
    int SteerEffectHoming(EfxInstance* instance);
    int SteerEffectPlanar(EfxInstance* instance);
    int HandleEffectEvent(EfxInstance* instance, int kind, int a, int b);

    CUserLevelThread masterUlt;   // "MasterULT": 64 jobs, 1 worker
    CUserLevelThread argCalcUlt;  // "ArgCalcULT": 1,024 jobs, 3 workers
    ActorPassState passes;

    // == Field state the characters read and write ==
    GameCamera* camera;  // the field's camera (tests may put another in)
    TimeLightTable timeLights;
    // Map.
    int16_t mapNo = 0;
    int16_t stageCounter = 0;
    int32_t mapChangePending = 0;
    MapScene* mapScene = nullptr;  // the current map scene and its models
    int32_t transitionPhase = 0;  // 101 while a map change arrives
    uint8_t specialArea = 0;      // raised on map 735
    uint16_t charmCounter = 0;
    std::atomic<uint8_t> diveDriftCounter{0};  // every party member's gravity step counts it
    FieldMapRecord currentMap, respawn;
    int32_t cameraBox = -1;
    int32_t eventCounter = 0;
    // Party.
    int32_t focusedEntry = -1;
    float partyScale = 1.0f;  // 1 - 0.7 n / 10 while the party shrinks
    int32_t partyScaleCounter = 0;
    float partyModelScale = 1.0f;
    int32_t afterImageCount = 0;
    int32_t holdCount = 0;
    float struggleBonus = 0.0f;
    float dashFactor = 1.0f;
    float dashMeter = 0.0f;  // 0..150, run by the leader's step
    // The dash meter as the leader's last step left it, published with the
    // leader's motion for the characters stepped on other workers.
    std::atomic<float> sharedDashMeter{0.0f};
    // The dash meter by the published position's rule: the live one outside
    // the passes and for the pass that holds the leader, else the published one.
    float SharedDashMeter();
    float dashSpeedFactors[2] = {1.0f, 1.0f};
    int32_t touchSuspend[3] = {};  // any non-zero suspends the touch regions
    uint8_t leaderSwitchRequest = 0;
    uint8_t partyChangeRequest = 0;
    uint8_t passLeadPending = 0;  // a pass-the-lead task is queued and has not run
    // Skills and gauges.
    // Hundredths, 0..10,000; members' updates on the workers add to it.
    std::atomic<int32_t> spPool{0};
    // Adds delta within 0..10,000 in one atomic step; the amount really added.
    int AdjustSPPool(int delta);
    FieldGainRecord spRefill, spRecord, exRecord, stunRecord;
    float spOrbAccum = 0.0f, exOrbAccum = 0.0f;
    int32_t lastSkillUser = 0;
    uint8_t skillBannerTimer = 0;
    uint8_t skillByte = 0;
    int32_t skillShowWord = 0;
    uint8_t extraRequest = 0;
    int32_t skillPaletteCounter = 0;
    SkillCandidate skillCandidates[16];
    int32_t skillCandidateCount = 0;
    int32_t partySkillFlag = 0;
    // Control and combat.
    int32_t chargeCounter = 0, chargeLevel = 0;
    int32_t inputBlock[4] = {};
    int32_t inputBlockWord = 0;
    int32_t actionLock = 0;
    int32_t combatTimer1 = 0;
    // Combat timer 2: 30 when the leader lands a hit (on whichever pass
    // worker resolves it), counted down by the leader's control; the
    // companions' searches read it.
    std::atomic<int32_t> leaderAttackTimer{0};
    int32_t battleTimer = 0;
    int32_t guardFlashCounter = 23;
    int32_t partyBoostMode = 0;
    int32_t partyFreeze = 0;
    // Steps left of the window after a flash move (70, longer with the
    // leader's bonus); counted down by the field step.
    int32_t flashMoveTimer = 0;
    uint8_t eventPause = 0;
    int32_t conditionPause = 0;
    int32_t invincibilityTimer = 0;
    float hazardFactor = 1.0f;
    int32_t trapLock = 0;
    int32_t stopAll = 0;
    int32_t leaderFreezeWords[2] = {};
    // Combat: the party's coins, the bestiary's drop bits per enemy type,
    // the time-of-day band and the map's own counter.
    int32_t partyCoins = 0;
    uint16_t bestiary[192] = {};
    int32_t timeOfDay = 5;
    int32_t mapCounter = 0;  // cleared while a freeze with 0x401 holds the leader
    GimmickRequest gimmick;
    uint8_t minimapSuppressed = 0;
    StruggleRecord struggle;
    BattleStats battle;
    ActionPrompt actionPrompt;
    int32_t stateWord = 0;
    // Drawing.
    Vector4 charLightColor{1, 1, 1, 1}, globalCharColor{1, 1, 1, 1}, secondColor{1, 1, 1, 1};
    uint8_t secondColorSwitch = 0;
    uint8_t objectAmbient[4] = {255, 255, 255, 255};  // B, G, R, A
    int32_t leaderBlink = 0;
    int32_t specialDrawPass = 0;
    std::atomic<int32_t> liveDroppedItems{0};  // requested or alive, at most 128; workers' items count down
    CCharMgr* actorRef = nullptr;  // cleared when that character leaves
    // The byte every character shares as its variable 24.
    std::atomic<int8_t> sharedCharByte{0};

    // == Field frame: the mode object's own members (lifecycle, callbacks) ==
    // Scene.
    MapScene sceneRecord;  // the loaded scene; mapScene points here once a map is in
    Matrix4 fieldMatrix;
    int32_t sceneIndex = 0;
    int32_t scenePassWord = 0;  // 1 during the opaque passes of the scene draw
    CGame* owner = nullptr;
    // What the screen object is: 0 none, 1 map screen, 2 menu windows, 3 puzzle.
    int32_t screenKind = 0;
    void* screenObject = nullptr;
    // Presses on their way to the menus (field/fieldstep.cpp, GatePresses):
    // those made while no window could take them wait in the queue; a menu
    // that opened by itself out of play drops those made before it could be
    // read (openingSwallows); the way back to the memory menu chosen in a
    // menu keeps its presses for that menu (returnAsked).
    // A menu back from a fight or a replayed memory (openingSwallows 2)
    // takes a press only after kDeliberateQuiet steps with nothing down
    // (quietSteps counts them): the keys mashed through the fight act on
    // nothing that opened by itself.
    PressQueue pressQueue;
    static constexpr int32_t kDeliberateQuiet = 30;
    uint8_t openingSwallows = 0;
    int32_t quietSteps = 0;
    uint8_t returnAsked = 0;
    DamagePopupTable damagePopups;
    ArgLoader argLoader;
    MessageWindowRecord messageWindows[3] = {MessageWindowRecord(0), MessageWindowRecord(1), MessageWindowRecord(2)};
    FieldLogRecord fieldLog;
    MinimapImage minimap;
    int32_t hudReady = 0;
    int32_t buttonFlash[8] = {};
    float buttonFlashSize[8] = {};
    void* menuBackStack[16] = {};
    int32_t menuBackCount = 0;
    ScreenBlurRecord screenBlur;
    PopGroups popGroups{this};
    CKomaWindow koma;
    EventAttackGauge eventAttackGauge;
    Vector4 sunDirection{0.541674f, -0.4545f, -0.7071f, 0.0f};
    Vector4 ambientColor{0.5f, 0.5f, 0.5f, 1.0f};
    int32_t mapShaderWord = 0;
    OverlayMovies overlayMovies;
    // Recorded in the save image; begins with the version word 2304.
    FieldStateBlock fieldState;
    // Explored-area bitmap, checkpoint and memory images; made by Init.
    FieldImages* images = nullptr;
    int32_t statusSnapshot[kPartySlots][8] = {};
    CCharMgr* lockOnTarget = nullptr;
    // Touch buttons: open menu, map view, item menu (two kinds), lock-on cancel.
    int32_t touchRequests[5] = {};
    int32_t menuTouchDown[3] = {};  // the item, menu and second item buttons while touched
    TrackedActorTable trackedActors;
    FieldIconTextures iconTextures;
    WeatherOverlay weatherOverlay;
    // A touch on an object region (2000..2499) or a fixed button (6501..6507);
    // eventKind 3 is the release (field/tracked.cpp).
    void SelectTouchTarget(int id, CArrangeBase* object, int eventType, int eventKind, int value);
    ItemCueQueue itemCues;
    Vector4 lightVector{0.0f, 0.0f, -1.0f, 0.0f};
    int32_t fixedLight = -1;
    int32_t transform735State = 0;
    float savedCameraTarget[3] = {};
    int32_t exploredBounds[4] = {};
    float stepTimeAccum = 0.0f, timeScale = 1.0f;
    int32_t skillDisplay[2] = {};
    uint32_t pauseBits = 0;  // bit 0 a talk window, bit 3 the pause screen
    int32_t menuWord = 0;    // 2 while a menu opened from the field is up
    int32_t pendingItemUse = -1;
    int32_t dropLabelCountdown = 0;
    float interfaceFade[2] = {};  // HUD alpha, letterbox amount
    Matrix4 billboard;
    EmotionTable emotions;
    // The entry area being left (the arrival's entry number once the map
    // has changed; -1 none) and the step the walk began.
    int32_t entryNumber = -1;
    uint32_t entryStartFrame = 0;
    void* entryWarp = nullptr;
    // The arrangement path of a warp's map change (kept until the task runs).
    char warpPath[260] = {};
    LightBlend lightBlend;
    int8_t bgmDuck = 0;
    int32_t zapTextures[2] = {-1, -1};  // "system/m_stripe.itp", "system/m_noise.itp"
    uint8_t timeMode = 0;
    char timeOutLabel[64] = {};  // the countdown's label, 63 characters
    // The script's time stop: set by TimeStop, counted down once a step
    // beside the fight timer (field/fieldstep.cpp).
    int32_t timeStopCounter = 0;
    int32_t gameOverTexture = -1;
    float cachedHour = 8.0f;  // the clock's hour as the last clock step left it
    DayClockState dayClock;
    FieldTimerState fieldTimers;
    // The enemy time stop: while a party member holds its freeze (or one is
    // asked for) the monsters stand and their countdowns wait.
    bool EnemyTimeStop() const { return fieldTimers.partyHoldsFreeze || fieldTimers.freezeRequested; }
    int8_t checkpointNotice = 0;
    int8_t leaderSwitchCountdown = 0;
    int8_t exitRequest = 0;
    int8_t fastForward = 0;
    int8_t gameOverPhase = 0, gameOverTimer = 0, gameOverCounter = 0, gameOverChoice = 0, gameOverRetry = 0;
    // Not in the table's order: the item lists and map markers Init builds,
    // the tone parameters and the shell's view of the field.
    int32_t* pickupItems = nullptr;  // "PIenum": items of kind 127
    int32_t pickupItemCount = 0;
    int32_t* accessoryItems = nullptr;  // "AIenum": kinds 129, 130, 131, 134
    int32_t accessoryItemCount = 0;
    uint16_t mapMarkers[64][2] = {};  // (0x8000, 0x8000) empty
    ScreenEffects screenFx;  // tint colours, zap layers, tone block (field/screentint.cpp)
    FieldState* shellState = nullptr;  // what WORK entries and the save description read
    uint32_t framesRun = 0;            // frames since the field began (the unattended return)
    CRWLock markerLock;  // "rwlockMapMarker"

    // == Field interface: prompts, combo display, ambient colour, yes/no (field/ui/) ==
    // Registers or refreshes the press-action prompt of an object (10 slots,
    // any thread); pressing it runs the object's event. 1 when held.
    virtual int AddObjectPrompt(int filter, const Vector4& position, const char* name, const char* label,
                                CArrangeBase* owner, CCharMgr* key);
    // A custom prompt of kind type + 2 (the boss parts' event attack: type 1).
    int AddCustomPrompt(int filter, const Vector4& position, const char* name, const char* label, CArrangeBase* owner,
                        const char* text, CObj* node, int type, float radius, CCharMgr* key);
    // Chooses the prompt the leader may act on and runs a started action.
    virtual void UpdateActionPrompts();
    // Ends a combo 61 frames after its last hit and clears the recent gains.
    virtual void UpdateComboDisplay();
    PromptTable prompts;
    // The field's alternate mode: no prompt is chosen, footsteps take sound
    // 704. What sets it is given nowhere, so it stays 0.
    int32_t alternateMode = 0;
    // The display copy of the last finished combo, its phase (0 idle) and timer.
    BattleStats comboShown;
    int32_t comboPhase = 0, comboTimer = 0;
    int32_t footstepVariant = 0;  // 0..3
    uint8_t footstepMute = 0;
    // The HUD's lists and its minimap and clock fades (field/ui/hud.cpp).
    HudState hud;
    // The ASCII font and the timer text with the game's system sheet.
    int DrawAsciiText(int x, int y, float scale, uint32_t colour, const char* text, const int32_t* xOffsets = nullptr,
                      const int32_t* yOffsets = nullptr, const float* growth = nullptr,
                      const uint8_t* alphas = nullptr);
    int DrawTimerText(int x, int y, float scale, uint32_t colour, int frames, int padded, int slash);
    // Eases ambientFactor toward objectAmbient (0.95 old + 0.05 new, alpha
    // toward 1) and steps the weather overlay with the field time scale.
    void UpdateAmbientColor();
    // The yes/no box (field/ui/yesno.cpp): shows the message over the dimmed
    // field and runs its own frame loop until the player answers or the
    // notice closes. mode 0 asks (1 yes, 0 no); mode 1 is a notice closed by
    // a button or a tap (1 for cancel, 0 for confirm or a tap); other modes
    // close after waitFrames. defaultResult comes back when the window
    // closes meanwhile, or at once while another box is open.
    virtual int OpenYesNo(const char* message, const char* yesText, const char* noText, int defaultResult,
                          int dimLevel, int mode, int waitFrames, int fadeFrames, int decideSound, int cancelSilent);
    // The box while it is open.
    YesNoBox* yesNoBox = nullptr;
    // The ambient colour factors (r, g, b, a) the screen tint reads, eased by UpdateAmbientColor.
    Vector4 ambientFactor{1.0f, 1.0f, 1.0f, 1.0f};

    // Lifecycle (field/fieldframe.cpp): Init builds the field in its sixteen
    // steps, Shutdown releases what it built.
    void Init(CGame* game, int startMode, int choice);
    void Shutdown();
    void DeletePlacedObjects(bool everything);
    // Deferred-task helpers (field/deferredtask.cpp).
    void StorePartyStatus();
    void RebindPartyModel(int character);
    void SwitchLeader(int mode);
    // Parts of the field mode that the frame calls (virtual so that tests can
    // watch them).
    virtual void InitCamera();
    virtual void ChangeMap(const char* path, int restore);
    virtual int SeparateParty(int character);
    virtual int JoinParty(int character, int makeLeader);
    // PartySlots::SpawnMember of this field (field/party.cpp).
    virtual int SpawnPartyMember(int target, int mode);
    // which: -1 next member, -2 previous member, else a character index.
    virtual int ChangeLeader(int which, int ignoreHP = 0, int silent = 0);
    virtual void RestoreSaveImage(int type);
    virtual void ApplyCarriedImage(const uint8_t* image);
    virtual void ReleaseMapScene();
    // full: the field shutdown (every default); else the map change keeps
    // the values only a full reset writes.
    virtual void ResetToneParams(int full);
    virtual void BuildAttackSkillList();
    virtual void FreeAttackSkillList();
    // Growth of the character's stored status block to level (virtual: tests watch it).
    virtual void SetCharacterLevel(int character, int level);
    virtual void SetDefaultSkills(int character);
    virtual void UploadOverlayMovie(int index);
    virtual void LearnSkill(CCharMgr* actor, int skill);
    FogState GetSceneFog() const;
    void ApplySceneFog(const FogState& fog);
    bool SceneIsFogset() const;

    // == Game tables: the look-ups the field answers from CGame's tables ==
    // (field/tablelookups.cpp; null, 0 or "" when the tables lack the row)
    const char* GetMapName(int32_t id);
    const char* GetMapText(int32_t id);
    const ItemPointRow* GetItemPoint(uint32_t n);
    const Map3DConRow* FindMap3DCon(int32_t id);
    int32_t GetMap3DConObject(int32_t id);
    const char* GetListNameByKey(int32_t key);
    const char* GetEntryTextByKey(int32_t key);

    // == Registry, flags and records (field/registry.cpp, field/gameflags.cpp, field/playrecords.cpp) ==
    CCharMgr* FindTargetInConeAt(const Vector4& position, float yaw, float range, float narrow, float wide,
                                 uint32_t kindMask, int startIndex, int step);
    // Members 0..61 of the set kept in flags 401 and 402 (bits 0..30 each).
    int TestBit(int n);
    void SetBit(int n);
    // Once a step: the countdown flags 3500..3789.
    void TickTimedFlags();
    static constexpr int kButtonSlots = 8;
    static constexpr int kMonsterKinds = 1024;
    // 2 bits per item 0..999 (bit 0 of each pair: obtained once) and the
    // spare byte the save image keeps with them.
    uint8_t itemSeen[kItemObtainedBytes] = {};
    int8_t monsterDefeats[kMonsterKinds] = {};  // by type code - 0x100000; above 0: defeated once

    // == Field step: the per-step update's own state (field/fieldstep.cpp) ==
    uint8_t groundEffectCountdown = 0, secondCountdown = 0;
    int32_t cameraStyleOn = 0;
    int32_t skillHighlight = 0;  // 2 while a member's skill runs: the tint darkens
    float skillZoomFactor = 1.0f;
    int32_t menuFirstPage = 0;   // 157 / 156 when the item menu came from a touch button
    // The item menu's use page: the item under its cursor; the magic page: the focused button.
    int32_t itemMenuLastItem = -1, itemMenuLastMagic = 0;
    // The diary's tab and story shown last; the request board's region (0 in the diary).
    int32_t diaryLastTab = 0, diaryLastStory = -1, boardRegion = 0;
    // The memory menu's page (0 scenes, 1 bosses) and the entry chosen last.
    int32_t memoryPage = 0, memoryEntry = 0;
    int32_t smallPartyState = 0; // 1 while transformation 736 shrinks the party
    // Lock-on marker: fade 0..5, blink 0..69 once started, touched and request words.
    int32_t markerFade = 0, markerBlink = -1, markerTouched = 0, markerRequest = 0;

    // Field services the step calls.
    virtual void UpdateScreenTint();
    TintInputs ScreenTintInputs() const;
    // The scene texture to the screen; the zap pass returns 0 when no zap
    // layer runs (the caller then draws the plain pass).
    void DrawSceneImage(int slot);
    int DrawZapScene(int slot);
    void StartZapLayer1(float strength, int lifetime);
    void StartZapLayer2(float strength, int lifetime, int flashImage);
    void StartZapping(int rampLength, float target);
    void StopZapping(int rampLength);
    int IsZapping();
    // Zap layers, the zapping ramp and the blur (the map change).
    void ClearScreenEffects();
    // Tone transition 0..2 of value A, B or C; 3 all three toward their defaults.
    void StartToneTransition(int which, int curve, float target, int steps);
    virtual void UpdateTimeOfDay();
    virtual void AdvanceClock(int advanceMode);
    virtual void UpdateZapping();
    virtual void UpdateSerialActors();
    virtual void UpdateFieldTimers();
    virtual void PanMapView(float dx, float dy, float dz);
    // 1 when the item took effect (field/itemuse.cpp).
    virtual int UseItem(int item, CCharMgr* target);
    // Opens the layout's window as the new top (field/menuopen.cpp); null,
    // with the screen closed, when it cannot be made.
    virtual void* OpenMenu(const char* name, float x = 0.0f, float y = 0.0f, int closePrevious = 0, int layer = 0,
                           int keepPreviousOpen = 0);
    // The field's menu screen over the captured picture (capture set) with the
    // window as its top menu: 1, or 0 when no window could be made, the
    // screen then closed and the field going on (field/menuopen.cpp).
    // asked: the player asked for it (the menu key, a choice in a menu); a
    // screen that opens by itself takes none of the presses made before it
    // can be read.
    int OpenMenuScreen(const char* name, int capture, int asked = 0);
    virtual void BuildSaveData(int type);
    // The save description's party lines: the party table's entries, in the
    // party when they hold an active slot, with their actor's level.
    void FillSaveParty(FieldState& state);
    virtual void UpdateGameOver();
    // The step's own operations (field/fieldstep.cpp).
    void CloseScreen();
    CCharMgr* FindLockOnTarget();
    void UpdateLockOnMarker();
    int UpdateDayLight(int advanceMode);

    // == Map change (field/mapchange.cpp) ==
    MapChangeState mapChange;
    // The party in front of the arrival area, then the closed doors it stands at opened.
    void PlaceArrivingParty(const EntRecord& entry);
    void OpenDoorsAtArrival();
    void FillCurrentMapRecord(const char* mapName);
    // After a leader change: the characters that took other places trade
    // follow trails so that each place keeps its own (field/party.cpp).
    void SwapTrailsWithPlaces(const int32_t before[3]);
    // The effect files of the map's monster types.
    virtual void LoadMonsterEffects();
    // A spawn-group member placed near origin (null: the leader) on the
    // scene (null: the current one); 1 placed, 0 after ten failed tries (field/popgroups.cpp).
    virtual int PlacePopMember(CCharMgr* actor, int category, MapScene* scene, const Vector4* origin);

    // == Arrangement loader (field/map/argloader.cpp) ==
    int32_t areaNumber = 0;
    char areaName[128] = {};
    int16_t worldMapPos[2] = {};
    float fixedMarkerPos[2] = {};  // map markers of field objects when the world-map area is not 0
    int32_t footstepSound = 1;
    // == Map arrangement: placed objects (field/map/argobject.cpp) ==
    // The next touch-region number of a placed object; the map change sets
    // it to 1 before the arrangement loads, the loader stores it back.
    int32_t touchRegionCounter = 1;
    // The party's switch order after a member was placed.
    virtual void UpdatePartyOrder();

    // == Placement tables: the current map's entry areas and event boxes ==
    EntBase entBase;
    EvBox evBox;
    // The place name shown for the map, the warp marker and the two words of
    // the map screen the marker copies.
    char placeName[64] = {};
    WarpMarker warpMarker;
    // The leader's main-field position in map pixels (the portal's icon),
    // set by the map screen and the explored-area step.
    int32_t mapScreenWords[2] = {};
    // The script command "SetMapViewPos": the open map screen's cursor to
    // the world point; 0 when the point is off the map (field/ui/automap_screen.cpp).
    int SetMapViewPos(float x, float y);

    // == Map scene, fog block and map collision (field/mapscene.cpp, field/mapcollide.cpp) ==
    // 1 loaded; 0 failed (the record released). A second path null, empty or
    // beginning with "-" loads no second model.
    int LoadMapScene(const Vector4& position, const char* mainPath, const char* secondPath);
    // Releases the scene when its name equals name, ignoring case; always 1.
    int ReleaseMapScene(const char* name);
    // Draws the scene's models (index -1: every record); always 1.
    int DrawMapScene(int index);
    void DrawTwinViews();
    int ResetFogBlock();
    int ApplyMapFogSet();
    // Height of the first "@WL_" surface under the point; -100,000 none.
    float GetWaterHeight(const Vector4& position);
    // Segment tests against the "@CH_" / "@CHS_" camera zones: 1 hit (the
    // mesh node hit written to node), 0 none.
    int HitCameraZone(const Vector4& a, const Vector4& b, CObj** node);
    int HitCameraZoneS(const Vector4& a, const Vector4& b, CObj** node);
    Vector4 sceneLightColor{0.5f, 0.5f, 0.5f, 1.0f};  // the scene's sun colour
    Vector4 lightColor{0.5f, 0.5f, 0.5f, 1.0f};       // the working colour the day-light step eases
    uint8_t twinViewActive = 0;                        // set while DrawTwinViews renders
    ShadowViewBlock shadowBlock{};                     // the shadow cascade being rendered

    // == Script commands of items and shops (field/itemshop.cpp) ==
    // The selected special item (-1 none) and whether an owned key item
    // stands for it under another id.
    int16_t specialItem = -1;
    int16_t specialItemMismatch = 0;
    const ShopRecord* selectedShop = nullptr;
    // The shop of that id, else the first one (none without a shop table).
    void SelectShop(int id);
    // Entry n (0..2015) of the item list sorted for display; null beyond it.
    const ItemIndexEntry* GetSortedItemEntry(int n);
    // 1 and the value when item id's (0..999) key/value pairs hold the key.
    int FindItemParam(int id, int key, int* out);

    // == Items and inventory (field/items.cpp, field/itemuse.cpp) ==
    // Ids outside 0..2015 get 0, null or the neutral value; setters ignore them.
    ItemInventory inventory;
    // The row of an id, free rows included (null without the table).
    ItemData* GetItemRow(int id);
    int GetItemCount(int id);
    // The owned count, plus (withCopies, a generated id first taken to its
    // base) one per generated copy, plus the equipment slots of joined
    // characters that hold it.
    int GetItemTotalCount(int id, int withCopies);
    int GetItemMaxCount(int id);
    int GetItemRoomLeft(int id);
    int IsItemObtained(int id);
    // What AddItem returns for the copy; 0 when every generated row is taken.
    int AddGeneratedItem(const ItemData& row, int noSort);
    // 1 when the generated row was freed (count 0 and not worn in slot 0 or 1).
    int ReleaseGeneratedItem(int id);
    int GetItemCategoryBit(int id);
    int HasItemPrice(int id);
    // priceKind 3 a quarter, 4 by materials, 5 the mixing cost, else the cost.
    int GetItemCost(int id, int priceKind);
    int GetItemMatTotal(int id);
    // Work rows 2000..2015: the shop's previews.
    void ClearWorkItemRows();
    void SetWorkItemRow(int n, const ItemData& row);
    void ComposeTemperedItem(ItemData& out, int target, int donor);
    void RecordItemFoundPlace(int id);
    // The monster defeat's count toward the weapon kill task.
    void CountKillTask(int monsterType, CCharMgr* killer);
    // "SetWeaponKillScript"; the task is idle while its label is empty.
    void SetWeaponKillTask(int weapon, int monsterType, int count, const char* label);
    // A new game's inventory: no counts, marks, places or task; every
    // generated and work row free.
    void ResetInventory();

    // == Party (field/party.cpp, field/partyplace.cpp) ==
    // Slots 0..2 gap-free (leader, two members), slot 3 the guest; -1 empty.
    // The guest place is mapChange.guest.
    int32_t activeSlots[kActiveSlots] = {-1, -1, -1, -1};
    int32_t savedMembers[4] = {-1, -1, -1, 0};  // three slots and a spare word
    int32_t partyState[kPartySlots] = {};       // PartyState values
    StatusBlock storedStatus[kPartySlots];
    StatusBonusBlock storedBonus[kPartySlots];
    CharDataValues charData[kPartySlots];  // the party records; actors point at theirs
    int32_t partyOrder[6] = {};  // character numbers (index + 1) or 0; not saved
    int16_t partyAbility = 0;    // 0 none, 1 rare items more frequent, 2 damage raised
    // 12 situations per character; characters 6..9 keep 0. Not saved.
    int32_t voiceCooldowns[kPartySlots * 12] = {};
    static constexpr int kPartyEffectFiles = 10, kMonsterEffectFiles = 64;
    PartyEffectFile partyEffects[kPartyEffectFiles];
    int8_t partyEffectCount = 0;
    // The monster effect files: type codes beside the map change's group
    // names (mapChange.monsterGroups, which the map release unloads).
    int32_t monsterEffectTypes[kMonsterEffectFiles] = {};
    int32_t tacticsDisplay = 0;  // the overlay shows the tactics while it runs
    // The touch panel's tactics request (1 evasion, 2 attack) and the tactics
    // toggle: nothing is given to set them, so they stay 0.
    int32_t tacticsTouch = 0;
    uint8_t tacticsToggle = 0;

    // The record of character 0..9; null outside.
    PartyRecord* GetPartyRecord(int character) {
        return IsPartyCharacter(character) ? &charData[character].Record() : nullptr;
    }
    // The actor of character 0..9 in the party table; null outside or without one.
    CCharMgr* GetPartyActor(int character) const;
    // Join into the guest slot 3; 1 when it holds the character's actor.
    virtual int JoinGuest(int character);
    // Replaces slots 0..2: reset 1 re-creates and places everyone, 0 keeps places.
    virtual void SetPartyMembers(const int32_t members[3], int reset);
    void SwapPartyOrder(int a, int b);
    void UpdatePartyAbility();
    void RestorePartyStatus(int withWords);
    void DropAbsentPartyEffects();
    void LoadPartyEffects();
    // The slot 0..3 holding the actor, else -1.
    int GetActivePartySlot(const CCharMgr* actor) const;
    // Copies the actor's status and bonus blocks into the stored status.
    void StoreStatusOf(int character);

    // == Equipment, growth and difficulty (field/equipment.cpp, field/growth.cpp) ==
    // Puts item (-1 none) into *slot of the character's record: the old item
    // goes back to the inventory (0 and nothing changed when it cannot),
    // the new one is taken from it; preview changes no inventory.
    virtual int EquipToSlot(int character, int16_t* slot, int item, int rebuildModels, int preview);
    // kEquipFits, kEquipUsable or kEquipNo; a character above 9 stands for any.
    int CanEquipItem(int character, int item, int flags);
    // 1 and out filled; 0 for a character outside 0..9 or an item that does not fit.
    int PreviewEquip(int character, int item, int slotKind, EquipPreview* out, int n);
    // The ParamBlock::kCount bytes of the character's parameter block; the actor's
    // own pairs (null: none) are assigned over the equipment's sums.
    void BuildParamBlock(int8_t* out, int character, CCharMgr* actor);
    // Party growth of a status block (the stored one or the actor's own) to
    // level; 1 when the level changed.
    int SetCharacterLevel(StatusBlock* block, int character, int level);
    int SetCharacterLevel(CCharMgr* actor, int character, int level);
    // SumExpCurve of the actor's type row to level; kNoExpLevel for non-party types.
    int GetExpForLevel(int level, CCharMgr* actor);
    // A monster's level and stats for the party's level (out's level 0: the row's "LV").
    void CalcEnemyStats(CharStatusBlock* out, int typeCode, float pull, float size, int nightBonus);

    // == Skills (field/skills.cpp) ==
    // The "enumatk" list BuildAttackSkillList makes (sorted table, ids not 0).
    AttackSkillEntry* attackSkills = nullptr;
    int32_t attackSkillCount = 0;
    const SkillRecord* FindSkillRecord(int id) { return static_cast<const SkillRecord*>(FindSkill(id)); }
    SkillSlotRecord* FindPartySkillSlotPtr(int member, int id);
    void SetPartySkillSlot(int member, int entry, int value);
    int GetPartySkillShortcut(int member, int entry);
    int GetPartySkillIcon(int member, int slot);
    int GetPartySkillProgress(int member, int slot);
    const char* GetPartySkillName(int member, int slot);
    const char* GetPartySkillDescription(int member, int slot);
    int GetPartySkillSpCost(int member, int slot);
    int GetPartySkillRating1(int member, int slot);
    int GetPartySkillRating2(int member, int slot);
    int GetPartySkillRating3(int member, int slot);
    int GetPartySkillRating4(int member, int slot);
    int GetPartySkillPoints(int member, int slot);

    // == Menus and the wave grid (field/menuopen.cpp, field/wavegrid.cpp) ==
    // The wave distortion over the scene (kinds 3 and 4 draw nothing).
    void DrawWaveGrid(int kind, int columns, int rows, float a1, float a2, float a3, float stretch, float speed);

    // == Script flag, work and recovery commands (scr/scrcmd_flag.cpp, field/clockhour.cpp) ==
    // The combat record the talk stop resets: a value and three counters.
    // Nothing reads it (what it records is given nowhere).
    struct StopCombatRecord {
        float value = 0.0f;
        int32_t counters[3] = {};
    } stopCombat;
    // The day clock at an hour (24 and above, or below 0, wrap once), in
    // flags 514 and 536; the ticks.
    int SetClockHour(float hours);
    // == Save-data image (field/saveimage.cpp) ==
    // The field interface's blocks the image carries as opaque bytes.
    SaveLayout::InterfaceBlocks interfaceBlocks;

    // == Restore, game over and retry (field/restore.cpp, field/gameover.cpp) ==
    // Rebuilds the field from the image of the type (0 loaded, 1 checkpoint,
    // 2 memory); 0 when the image is refused, the running field untouched.
    virtual int RestoreFromImage(int type);
    // Game flag 404 from the option menu's choice.
    void SetDifficulty(int choice);

    // == Picture: view blocks, number sprites, window frames and the HUD layers (field/fielddraw.cpp, field/numbers.cpp) ==
    FieldPicture picture;
    // The active camera's view, projection and view x projection (the twin-view camera's while it renders).
    const Matrix4& GetViewBlockA() const;
    const Matrix4& GetViewBlockB() const;
    const Matrix4& GetViewBlockC() const;
    void DrawNumber(int style, float x, float y, int32_t value, int width, float alpha, uint32_t colour);
    void DrawNumberText(int style, float x, float y, const char* text, float alpha, uint32_t colour);
    void DrawWindowFrame(int style, float x0, float y0, float x1, float y1, float alpha, uint32_t colour);
    int NumberSheet() const;
    int WindowSkin() const;
    int DrawHudPanels(int);
    void DrawPauseScreen();
    // The scene draw's passes over the placed objects.
    void DrawActors();
    void DrawActorShadows();
    void ClearActorDrawFlags();

private:
    GameCamera ownCamera_;
};

// The field-mode object characters talk to: the one set here, else an idle
// default one (no field runs: tools and tests without a field).
GameMain& CurrentGameMain();
void SetCurrentGameMain(GameMain* gameMain);
// The field-mode object set here, or null when none is (no default object).
GameMain* FindCurrentGameMain();
// The effect loaders' roots: "efx/tex" and "efx/obj" (effects), else the data root.
void SetEffectRoots(CGame* game, bool effects);
// The last shown frame captured into a texture of that name (the picture
// behind a menu screen): its slot, -1 when nothing can be captured.
int32_t CaptureScreenTexture(CGame& game, const char* name);

// Argument record of a master job, taken from the frame heap with the block
// its list records are carved from (none: the lists run on the master worker).
struct MasterJobRecord {
    GameMain* gameMain;
    int32_t word;  // "MArgBaseCalc": the last-step flag
    int32_t zero;
    uint8_t* block = nullptr;
    uint32_t blockSize = 0, blockUsed = 0;
};

// The master jobs submitted to "MasterULT" ("MArgBaseVecCalc", "MArgBaseCalc",
// "MArgBasePreCalc"): each fans its pass out on "ArgCalcULT" and waits for it,
// so the three passes run in order on the master worker.
int32_t MasterJobArgBaseVecCalc(void* record);
int32_t MasterJobArgBaseCalc(void* record);
int32_t MasterJobArgBasePreCalc(void* record);
