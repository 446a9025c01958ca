#pragma once
// The game object: the current game mode's state word and frame callbacks,
// the links to the engine services, the event label ring, play time, WORK
// entries and the save description. Modes (boot, title, field) register four
// callbacks; the frame loop calls them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actor/motion/objset.h"
#include "app/culling.h"
#include "app/gamesave.h"
#include "app/padstate.h"
#include "core/enginehooks.h"
#include "app/gamesetup.h"
#include "effect/screenfade.h"
#include "field/gametables.h"
#include "field/puzzleplayer.h"
#include "menu/diarytables.h"
#include "menu/menulayout.h"
#include "scr/scrvm.h"
#include "libmisc/libcpu.h"

class CGame;
struct RenderTarget;
class CGlobal;
class C3DKV2;
struct CTitle;
class GameMain;
class CPad;
class CTexMgr;
class CFontMgr_V;
class CCharMgr;
struct CharAtari;

// One frame callback: update gets (is last step, is first step) and returns
// whether to go on; post gets 1; the draws get nothing. Null is skipped.
using FrameOp = int (*)(CGame& game, int a, int b);
struct FrameCallbacks {
    FrameOp update = nullptr, post = nullptr, preDraw = nullptr, overlay = nullptr;
};

// The sound front ends as the shell drives them (empty: silent).
struct GameSound {
    std::function<void(int id, int a, int b, int c)> playBgm;
    std::function<void(int frames)> stopBgm;
    std::function<int()> currentBgm;
    std::function<int()> queryBgm;  // the sound server's state of the current music
    std::function<void()> updateBgm, updateSe, stopAllSe;
    std::function<void(int id, int volume)> playSe;
    // The front end's play with its further integer (motion order "PlaySE2").
    std::function<void(int id, int volume, int c)> playSeWith;
    // Voices (the talk window's "V" code) and the stop of one by its number.
    std::function<void(int id, int volume)> playVoice;
    std::function<void(int id)> stopVoice;
    // The script's positioned effects, the stop of one effect and the
    // environment emitters' play state.
    std::function<void(int id, float x, float y, float z, int volume, int c)> playSe3D;
    std::function<void(int id)> stopSe;
    std::function<void(int key, int state)> setEnvSeState;
    // The front end's calls in full (modes, labels, voices), the music fade
    // and the preload the item jingle waits on.
    std::function<void(int id, int volume, int mode, int label, int voice)> playSeFull;
    std::function<void(int id, float x, float y, float z, int volume, int mode, int label, int voice)> playSe3DFull;
    std::function<void(int label)> stopSeLabel;
    std::function<void(int label, int a, int b, int c, int frames)> fadeSeLabel;
    std::function<void(int percent, int frames)> fadeBgm;
    std::function<void(int id, int flag)> loadSe;
    std::function<int(int id)> isLoadedSe;
    std::function<void(int id, int a, int b)> stopSeWith;
    // The volume bytes in force (the save image records them); empty: unknown.
    std::function<int()> bgmVolume, seVolume, voiceVolume;
    // The levels 0..9 set at once (the SE level also sets the environment sounds').
    std::function<void(int level)> setBgmVolume, setSeVolume, setVoiceVolume;
};

// What WORK entries and the save description read of the field mode.
struct FieldState {
    int32_t money = 0;
    int32_t stateWord = 0;
    int32_t itemInUse = 0, item735State = 0, item736State = 0;
    int32_t duckState = 0;
    int32_t completionPerMille = 0;
    float clockHour = 12.0f;
    int32_t itemState = 0;
    int32_t activeSlots[4] = {-1, -1, -1, -1};  // character in party slots 0..3, -1 empty
    int32_t slotStatus2[4] = {};
    uint32_t playTime = 0;  // steps
    int32_t leader = 0;
    std::string mapName;
    // Party table entries (the save description lists the first six).
    struct PartyEntry {
        std::string name;  // ANSI code page
        int32_t level = 0;
        bool inParty = false;
        bool hasCharacter = false;  // a character object exists
    };
    PartyEntry party[10];
};

struct EventLabel {
    char label[32];
    void* owner;
};

class CGame {
public:
    static constexpr int kLabelRing = 64;
    static constexpr uint32_t kPlayTimeMax = 32399999;

    // Wires the game to the engine and installs the boot mode.
    void Init(CGlobal* global);
    int Release();
    // Loads what the game needs for its whole life: the script engine's
    // punctuation sets, definitions and resident scripts.
    int Setup();
    int32_t residentScripts = 0;  // resident scripts loaded by Setup

    // Render targets: the field's (two screen-size, 360 x 204, two 180 x 102,
    // three 64 x 64), the 1,024 x 512 capture (twin-view) target and the
    // 256 x 256 one, all at exact sizes. Made again after a lost device.
    int CreateRenderTargets();
    void ReleaseRenderTargets();
    RenderTarget* CreateCaptureTarget();
    void ReleaseCaptureTarget();
    void OnDeviceLost();
    void OnDeviceReset();
    // 0 scene (own depth), 1 second screen, 2 reduced (360 x 204), 3-4 small
    // (180 x 102), 5-7 tiny (64 x 64); exact sizes.
    RenderTarget* fieldTargets[8] = {};
    int32_t targetScreenWidth = 0, targetScreenHeight = 0;  // what the targets were made for
    RenderTarget* captureTarget = nullptr;
    RenderTarget* target256 = nullptr;

    void SetFrameCallbacks(FrameOp update, FrameOp post, FrameOp preDraw, FrameOp overlay);
    const FrameCallbacks& Callbacks() const { return callbacks; }

    void TickPlayTime(int steps);
    // Queues an event label for the field mode: 1 queued, 0 refused (the ring
    // is full of labels the field has not taken yet, or events are blocked).
    int RunEventByLabel(const char* label, void* owner);
    // The field takes the oldest label; false when none waits.
    bool TakeEventLabel(EventLabel* out);
    // Drops the labels waiting to start (a map change begins).
    void DropPendingLabels();
    int PendingLabels() const { return labelCount; }

    // WORK[n] for n in 0..33; other n leave out untouched. 1 when written.
    int GetWorkValue(int32_t& outInt, float& outFloat, bool& isFloat, int n);

    // Links.
    CGlobal* global = nullptr;
    C3DKV2* kernel = nullptr;
    PadState* padState = nullptr;
    ButtonMap buttonMap;
    GameSound sound;

    uint8_t option[30] = {};
    int8_t cameraStyleOption = 0;  // the configured camera style (-1 none)
    int16_t mode = 0;
    int16_t pendingBgm = -1;
    GameMain* gameMain = nullptr;  // the field mode, while it runs
    FieldState* field = nullptr;  // what the field mode exposes (null outside)
    // Set and cleared by the field, the scripts and the chest and door messages
    // on the leader's worker while other workers read it.
    std::atomic<uint32_t> fieldFlags{0};

    uint32_t stepCounter = 0;
    int32_t loadRestore = 0;
    int32_t saveBusy = 0;
    int32_t inputBlock = 0;
    int32_t gameCleared = 0;
    int32_t eventRunState = 0;

    uint8_t* saveImage = nullptr;
    CTitle* title = nullptr;
    uint8_t* carryOver = nullptr;  // save image carried into a new game
    int32_t titleReturns = 0;      // times the field handed back to the title

    FrameCallbacks callbacks;

    // == Loading screen ==
    // Installs the loading screen as the kernel's loading callback with its
    // counter at count (mode 1 darkens the last picture, 2 brightens it);
    // EndLoading removes it. The counter setter takes the same lock.
    void BeginLoading(int count, int mode);
    void EndLoading();
    void SetLoadingCounter(int16_t count);
    int16_t loadingCounter = 0;
    int32_t asciiSheet = -1;  // the ASCII sheet without a global object (tools, tests)
    ViewVolume frustum;       // what the culling hook tests spheres against (the camera fills it)
    // The engine's hook slots: Init installs these four (app/gamehooks.cpp)
    // and keeps what the slots held before; Release puts that back.
    EngineHookSlots savedEngineHooks;
    static intptr_t HookForwardA(intptr_t arg);
    static void HookCopyMatrices(void* nodeRecord);
    static void HookCopyCameraMatrices(void* nodeRecord);
    static intptr_t HookForwardD(intptr_t arg);
    void InstallEngineHooks();
    void RemoveEngineHooks();

    // == Save services ==
    // Slot ids (both banks, or the bank of the current game) to the save utility.
    void BuildSaveSlotIds(int bothBanks);
    // Starts the save utility: load into a new save image, save the given
    // image with a description, delete. Each returns the utility's result.
    int BeginLoadGame(int bothBanks);
    int BeginSaveGame(uint8_t* image, int size);
    int BeginDeleteSave();
    // The description text, converted, with the title and the thumbnail,
    // handed to the save utility.
    void MakeSaveDescription();
    // The description text in the ANSI code page (title line, play time,
    // party lines).
    std::string SaveDescriptionText() const;
    // The 160 x 90 thumbnail as PNG into buffer; its size (0 on failure).
    int MakeSaveIcon(uint8_t* buffer, int size);
    // Frees the description, the icon and (unless a restore needs it) the image.
    void FreeSaveBuffers();
    SaveUtilLink saveUtil;                 // the save utility's entry points
    uint8_t* saveDescription = nullptr;    // 1,024 bytes while a save runs
    bool saveImageMarked = false;          // in use without a block (delete)
    uint8_t* iconWithoutGlobal = nullptr;  // the icon block when no CGlobal holds it
    int32_t saveIconSize = 0;              // PNG bytes in the icon block
    uint8_t*& SaveIconSlot();

    // == Set-up: pools, tables, effects, events and look-ups ==
    // System pictures of the whole game ("system/system01.itp" ... "system/if_win.itp").
    static constexpr int kSetupTextures = 7;
    int32_t setupTextures[kSetupTextures] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t definitionSource = -1;  // "script/inccc2.scp" slot
    int32_t argPunct = -1;          // "ARG_PUNC"
    VertexUV3D* sphereStrip = nullptr;
    int32_t sphereVertices = 0;
    // The effect manager (tests may put a recording one in its place).
    CEfxMgr* efx = &efxOwn_;
    // The object sets built from motion scripts.
    ObjSetLibrary objSets;
    // Item lists of the motion-script, arrange and character-hit pools.
    CMotionScr** motionScripts = nullptr;
    CArrangeBase** arrangeItems = nullptr;
    CharAtari** charHits = nullptr;
    // The current event function: script and function index (-1 none), the
    // function's owner, its block and code.
    int32_t eventScript = -1, eventFunction = -1;
    void* eventOwner = nullptr;
    ScrFuncContext* eventFunc = nullptr;
    const uint8_t* eventCode = nullptr;
    uint8_t eventWork[92] = {};
    uint8_t trophyState[52 + 64] = {};
    // Locks of the sound-effect front end: hit list, effect-continue list, sound-continue list.
    CRWLock seLocks[3];
    // Active party slots 0..3 (placed objects; null when empty), filled by the field mode.
    CArrangeBase* activeParty[4] = {};
    // == What the field's characters read and write of the game ==
    CCharMgr* leader = nullptr;         // the current player character
    // Null outside boss fights; a boss sets it from its worker.
    RelaxedWord<CCharMgr*> currentBoss = nullptr;
    // HP bar layers beyond the first that the boss gauge shows (bosses set it).
    RelaxedWord<int32_t> bossGaugeLayers = 0;
    CCharMgr* leaderFoe = nullptr;      // the leader's current foe
    CCharMgr* secondCharRef = nullptr;  // cleared when that character leaves the world
    // The companions' tactics (0 attack priority, 1 evasion priority): the option
    // menu and the field's switch set it, the AI reads it, the save keeps it.
    uint8_t partyTactics = 0;
    uint8_t eventAttackSwitch = 0;
    int32_t controlSuspend = 0;         // non-zero while player control is suspended
    int32_t mapChangeState = 0;         // 0 normal, 1 started
    int32_t eventWord = 0;
    int32_t skipTransition = 0;
    int32_t gameState = 0;
    int32_t excellentKill = 0, eventHit = 0;
    int32_t chargedFinish = 0;
    int32_t noDamageStreak = 0;
    int32_t shadowTexture = -1;         // the system shadow texture slot
    // The status-table row of that character id, ignoring case; null none.
    const StatusRow* FindStatusRowByName(const char* name) const { return tables.FindStatusRowByName(name); }
    // Takes a wiped-out party into the game-over handling (the field mode's).
    void HandleGameOver();
    // The game-over select menu (previous -1: its first opening); the answer
    // lands in game flag 1 (field/menuopen.cpp).
    void OpenGameOverMenu(int previous);
    // Cell n of the slot's 8 x 8 icon sheet, half a texel inside.
    void GetSheetIconUV(int slot, int n, float* u0, float* v0, float* u1, float* v1) const;
    // Cell n of the slot's 8 x 8 icon sheet drawn into the rectangle.
    void DrawSheetIcon(int slot, int n, float x0, float y0, float x1, float y1, float alpha);

    // Event script "script:function" made the current event function: 1 when found.
    int LoadEventFunction(const char* label, void* object);
    // Index of the loaded motion script of that name, -1 when none.
    int FindMotionScr(const char* name) const;
    int GetObjectSetId(int script, const char* setName);
    int ReleaseObjectSet(int script, int set);
    CArrangeBase* FindObjectByTypeName(const char* code) const;
    int FindObjectIndexByTypeName(const char* code) const;
    // "this" and "PLAYER1".."PLAYER4" (only for n = 0), else the n-th
    // registered object of that arrangement name.
    CArrangeBase* FindObjectByName(const char* name, CArrangeBase* caller, int n) const;
    // Object i of the arrange pool and whether it is registered; null past the end.
    CArrangeBase* GetArrangeObject(int i, int* registered) const;
    int FindPartyCharIndex(const char* name) const;
    // Reads "efx/efxlist.txt" and loads the containers it names.
    int LoadEfxList();
    // The list's lines from a loaded text source (released afterwards).
    int ReadEfxList(int32_t source);
    int DetachEffects(void* object);
    // A character: the effects that pace themselves by one of its values let go too.
    int DetachEffects(CCharMgr* character);
    // Turns finished texture reads of the read manager into textures.
    void ProcessDeferredLoads();
    // Roots 1 and 2 (effect textures and models): the kernel's, else the game's own.
    RootPaths& Roots();

    CGlobal* Global() const { return global; }
    C3DKV2* Kernel() const { return kernel; }
    CPad* PadDevice() const;
    CTexMgr* TextureManager() const;
    CFontMgr_V* FontManager() const;
    void SetEfxHook(int slot, EfxHook hook) { efx->SetHook(slot, hook); }

    // Rule tables, the puzzle table, the diary tables and the menu layout, read by Setup.
    GameTables tables;
    PuzzleTable puzzleTable;
    PuzzlePlayer puzzlePlayer;
    DiaryTables diary;
    // == Game tables: the look-ups and item index upkeep other Parts call on CGame ==
    const StatusRow* FindStatusRow(int32_t id) const { return tables.FindStatusRow(id); }
    void SortItemIndex() { tables.SortItemIndex(); }
    // After a save image is read: the generated rows take their base rows' texts.
    void RelinkGeneratedItems() { tables.RelinkGeneratedItems(); }
    MenuLayout menuLayout;

    // == Screen fade and ripples ==
    ScreenFade screenFade;  // stepped and drawn by the field, or by the frame loop during a movie

    // == Field frame (field/fieldframe.cpp) ==
    // The field's four callbacks as members; the FrameOp forms below call them.
    int UpdateField(int isLast, int isFirst);
    int EndFieldFrame(int flag);
    int DrawFieldScene();
    int DrawFieldOverlay();
    // The minimap display mode word (2 while the map view shows the full map).
    int32_t minimapMode = 0;
    // Boot mode: draw state of the boot screen (21: cleared to opaque black).
    int32_t bootDrawState = 0;

    // == Event runner (field/eventrunner.cpp) ==
    // Starts the oldest waiting request as the main event when none runs
    // (full runs only), advances the main event and the script threads
    // (restricted: only the motion, wait and camera commands), clears the
    // idle field flags 0x080 and 0x040, and with checkTriggers runs the
    // leader's map trigger check. Always 1.
    int RunEvents(int checkTriggers, int restricted);
    // The event semaphore: guards the request ring and the main event.
    CSema& EventSemaphore() { return evcueSema_; }
    ScrCmdState eventState;    // the main event's command state (continue flag)
    int32_t eventStarted = 0;  // set when an event starts and after every run

    // == Field interface: the HUD (field/ui/hud.cpp) ==
    // Fills the HUD draw lists and sets the field mode's HUD-ready word.
    void PrepareHud();
    // The minimap, its marks and the day clock: 1 when drawn, 0 hidden or fading.
    int DrawHud();

    // == Field step (field/fieldstep.cpp) ==
    int32_t capturedScreen = -1;  // texture slot of the screen captured for a menu, -1 none

    // == Script stop flags (scr/scrcmd_flag.cpp) ==
    // Set when an event ends (stop flags 0x137): the resident temporary save is
    // due. How that save is made is given nowhere, so nothing serves it.
    int32_t tempSaveRequest = 0;

private:
    CEfxMgr efxOwn_;
    RootPaths ownRoots_;
    PadState ownPadState_;  // without a global object (tests)
    bool scriptsSetUp_ = false;
    CSema evcueSema_;
    EventLabel labels_[kLabelRing] = {};
    int labelWrite = 0, labelCount = 0;
};

// The boot mode: waits for the movie, then hands over to the title.
int UpdateBoot(CGame& game, int last, int first);
int EndBootFrame(CGame& game, int, int);
int DrawBoot(CGame& game, int, int);

constexpr uint32_t kSaveImageSize = 819200;
const uint8_t* SaveImage(const CGame& game);

// The game object of the running program: the one set here, else the
// global object's (null without either).
CGame* CurrentGame();
void SetCurrentGame(CGame* game);

// Difficulty names by index 1..4.
const char* DifficultyName(int index);
