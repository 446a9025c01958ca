#pragma once
// The system menu behind the camp's system button (save, load, delete,
// sound options, key configuration, return to the title or to the memory
// menu) and the sound option menu with its two widgets: a slider and a row
// of mutually exclusive texts.
#include <cstdint>

#include "menu/menuwindows.h"

class CZumoItemCaption;
class CGame;

// Element ids of the system and sound option menus.
enum SystemMenuId : int {
    kSysExit = 1,
    kSysSave = 20,
    kSysLoad = 21,
    kSysSound = 22,
    kSysConfig = 23,
    kSysDelete = 24,
    kSysTitle = 25,
    kSysSkip = 26,
    kSysDefault = 27,
    kSysBgmSlider = 118,
    kSysSeSlider = 119,
    kSysVoiceSlider = 120,
    kSysAiState = 121,
    kSysDifficultyState = 122,
};

// A menu's child by name, and the usual opening of a button handler: the
// button, focused, when it can take input (else null).
CZumoWindowBase* MenuChildNamed(const CZumoWindowBase* menu, const char* name);
CZumoWindowBase* FocusMenuButton(CZumoWindowBase* menu, const char* name);

// The caption lines of an element id (null when it has none).
const char* SystemCaptionFirst(int elementId);
const char* SystemCaptionSecond(int elementId);

class CZumoSystemMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    void Dispatch(int elementId, int event);
    void OnExit(int event);
    void OnSave(int event);
    void OnLoad(int event);
    void OnSound(int event);
    void OnConfig(int event);
    void OnDelete(int event);
    void OnTitle(int event);
    void OnSkip(int event);
    // The enabling rules of Setup (flags 412, 521, 522, the script menu mode).
    void ApplyEnablingRules();
    // Step 1 of Update: true while input is held off.
    bool StepBusyCounter();
    // No button acts while a return is pending, a save runs, the field is
    // ending or the busy counter runs (pad and touch alike).
    bool RefusesInput() const;
    // Nor does the pad reach it then: presses made meanwhile wait for it.
    int CanInput() const override;

    CZumoItemCaption* caption = nullptr;
    int32_t busy = 0;
    int32_t captionId = -1;
};

class CZumoSlider : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void SetValue(int v);
    void SetRange(int maximum, int minimum, int v);

    int32_t maximum = 9, minimum = 0, value = 0;
    float knobStart = 0, knobSpan = 1;
    CZumoWindowBase* knob = nullptr;  // "SLIDER"
    CZumoWindowBase* bar = nullptr;   // "SLIDERBACK2"
};

class CZumoTextState : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetState(int v);
    void SetCount(int n) { count = n; }

    int32_t count = 5;
    int32_t state = 0;
};

// The notice when the sound options cannot be written to the settings file (game text).
constexpr const char* kSettingsFailedNotice =
    "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xc9\xe8\xd6\xc3\xa1\xa3\n"
    "\xc7\xeb\xc8\xb7\xc8\xcf\xb4\xe6\xb4\xa2\xbf\xd5\xbc\xe4\xa1\xa3";

class CZumoSoundOptionMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void CursorInput() override;
    void Close() override;

    void OnExit(int event);
    void OnDefault(int event);
    // A slider's level to the sound front end; sound 2 when it changed.
    void ApplySlider(CZumoSlider* slider, int before);
    void OnTextStateChanged(CZumoTextState* state);
    void Preview(int elementId);
    // The three levels into the settings file, other keys kept.
    void WriteConfig();
    // The difficulty row offers the current difficulty and the lower ones.
    void LimitDifficultyRow();

    CZumoSlider* bgm = nullptr;
    CZumoSlider* se = nullptr;
    CZumoSlider* voice = nullptr;
    CZumoTextState* ai = nullptr;
    CZumoTextState* difficulty = nullptr;
    CZumoItemCaption* caption = nullptr;
    int32_t captionId = -1;
    int32_t configWritten = 0;
    int32_t touchStart = 0;  // the frame a slider drag began
};

// The sound levels 0..9 of the game's front end (6 without one).
int MenuBgmLevel();
int MenuSeLevel();
int MenuVoiceLevel();

// The system menu's classes by layout class id (26..29); null for others.
bool IsSystemMenuClass(int classId);
CZumoWindowBase* NewSystemMenuWindow(int classId);
