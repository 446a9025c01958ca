#pragma once
// The game object: the current game mode's state word and frame callbacks,
// the links to the engine services, the event label ring, play time, WORK
// entries and the save description. Modes (boot, title, field) register four
// callbacks; the frame loop calls them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/padstate.h"
#include "field/gametables.h"
#include "field/puzzletable.h"
#include "menu/diarytables.h"
#include "menu/menulayout.h"
#include "libmisc/libcpu.h"

class CGame;
struct RenderTarget;
class CGlobal;
class C3DKV2;
struct CTitle;
class FieldMode;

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
    std::function<void()> updateBgm, updateSe, stopAllSe;
    std::function<void(int id, int volume)> playSe;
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
    int32_t modeIndex = 2;  // difficulty 1..4
    uint32_t playTime = 0;  // steps
    int32_t leader = 0;
    std::string mapName;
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
    // three 64 x 64), the 1,024 x 512 capture target and the 256 x 256 one.
    // Made again after a lost device.
    void CreateRenderTargets();
    void ReleaseRenderTargets();
    void CreateCaptureTarget();
    void ReleaseCaptureTarget();
    void OnDeviceLost();
    void OnDeviceReset();
    RenderTarget* fieldTargets[8] = {};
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
    int PendingLabels() const { return labelCount; }

    // WORK[n] for n in 0..33; other n leave out untouched. 1 when written.
    int GetWorkValue(int32_t& outInt, float& outFloat, bool& isFloat, int n);

    // The save description: title line and detail in the ANSI code page.
    std::string MakeSaveDescription() const;

    // Links.
    CGlobal* global = nullptr;
    C3DKV2* kernel = nullptr;
    PadState* padState = nullptr;
    ButtonMap buttonMap;
    GameSound sound;

    uint8_t option[30] = {};
    int16_t mode = 0;
    int16_t pendingBgm = -1;
    FieldMode* gameMain = nullptr;
    FieldState* field = nullptr;  // what the field mode exposes (null outside)
    uint32_t fieldFlags = 0;

    uint32_t stepCounter = 0;
    int32_t loadRestore = 0;
    int32_t saveBusy = 0;
    int32_t inputBlock = 0;
    int32_t gameCleared = 0;
    int32_t eventRunState = 0;
    int32_t characterPlayTime[7] = {};

    uint8_t* saveImage = nullptr;
    CTitle* title = nullptr;
    uint8_t* carryOver = nullptr;  // save image carried into a new game
    int32_t titleReturns = 0;      // times the field handed back to the title

    FrameCallbacks callbacks;

    // == Loading screen ==

    // == Save services ==

    // == Set-up: pools, tables, effects, events and look-ups ==
    // Rule tables, the puzzle table, the diary tables and the menu layout, read by Setup.
    GameTables tables;
    PuzzleTable puzzleTable;
    PuzzlePlayer* puzzlePlayer = nullptr;
    DiaryTables diary;
    MenuLayout menuLayout;

    // == Screen fade and ripples ==

private:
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
// Starts the load screen (the save utility is not built: it ends at once
// with nothing loaded, so the title returns to its menu).
void BeginLoadGame(CGame& game, int banks);
const uint8_t* SaveImage(const CGame& game);

// Difficulty names by index 1..4.
const char* DifficultyName(int index);
