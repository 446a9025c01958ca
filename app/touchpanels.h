#pragma once
// The two touch panels of the handheld the game logic expects, emulated from
// the mouse: the left button is a finger on the front panel (0), the right
// button one on the rear panel (1). Every update turns the mouse into
// reports, touch point records and gesture results (tap, counted tap, hold,
// drag) in each panel's output range.
//
// Mouse space is the picture: 960 x 544 pixels of the logical screen with any
// letterbox bars of the window removed, so the whole picture can be touched
// and the bars touch nothing.
#include <cstdint>

#include "menu/touchlist.h"

struct TouchReport {
    int32_t x = 0, y = 0;  // mouse space
    int32_t force = 0;
    int32_t id = 0;
    int32_t touching = 0;
    int32_t flags = 0;  // bit 0: touched while the save-slot screen took over
    uint32_t time = 0;  // ms
};
static_assert(sizeof(TouchReport) == 28);

struct TouchPointRecord {
    int32_t kind = 0;  // 0 none, 1 went down, 2 still down, 3 ignored, 4 released
    int32_t panel = 0;
    int32_t id = 0;
    int32_t startX = 0, startY = 0, startForce = 0;
    int32_t x = 0, y = 0, force = 0;
    int32_t dx = 0, dy = 0, dforce = 0;
    int32_t ms = 0;  // since the finger went down
};
static_assert(sizeof(TouchPointRecord) == 52);

struct TouchTapResult {
    int32_t id = 0, x = 0, y = 0, reserved = 0;
};
struct TouchCountedTapResult {
    int32_t id = 0, count = 0, x = 0, y = 0, reserved = 0;
};
struct TouchHoldResult {
    int32_t kind = 0, id = 0, x = 0, y = 0;
};
struct TouchDragResult {
    int32_t kind = 0, id = 0, startX = 0, startY = 0, x = 0, y = 0, dx = 0, dy = 0;
};

// Gesture bits.
enum : int { kGestureTap = 1, kGestureCountedTap = 2, kGestureHold = 4, kGestureDrag = 8 };

struct TouchPanel {
    int32_t area[4] = {};      // left, top, right, bottom (mouse space)
    int32_t rawRange[4] = {};  // kept; no conversion reads it
    int32_t forceRange[2] = {};
    float outRange[6] = {};  // x0, y0, x1, y1, f0, f1
    uint8_t enabled = 0;
    int32_t touching = 0;
    int32_t touchId = 0;
    int32_t force = 0;
    TouchReport reports[64];
    int32_t writeIndex = 0;
    TouchReport startReport, endReport;
    int32_t ignoredIds[6] = {-1, -1, -1, -1, -1, -1};
    TouchPointRecord lastRecord;
    int32_t gestureMask = 0;
    int32_t gestureRect[4][4] = {};  // tap, counted tap, hold, drag: left, top, right + 1, bottom + 1
    int32_t tapCountNeeded = 1;
    int32_t holdTime = 1000;
    int32_t tapState = 0;
    int32_t countedTapState = 0, countedTapCount = 0;
    int32_t holdMoved = 0;
    int32_t dragLeftArea = 0;
    bool hasTap = false, hasCountedTap = false, hasHold = false, hasDrag = false;
    TouchTapResult tap;
    TouchCountedTapResult countedTap;
    TouchHoldResult hold;
    TouchDragResult drag;
};

// The mouse as the panels see it: position in picture pixels and the two buttons.
struct TouchMouse {
    int32_t x = 0, y = 0;
    bool leftDown = false, rightDown = false;
};

class TouchPanels {
public:
    static constexpr int kPictureWidth = 960;
    static constexpr int kPictureHeight = 544;

    // Where the picture lies in the window's client area (window coordinates,
    // as the mouse events carry them); set by the graphics kernel whenever
    // the letterbox changes. A width or height of 0 means the whole client area.
    static void SetPictureRect(int x, int y, int width, int height);
    // Client position -> picture pixel (may fall outside 0..959 x 0..543).
    static void ClientToPicture(int clientX, int clientY, int clientWidth, int clientHeight, int* x, int* y);

    void Init();
    void SetPanelRange(int panel, float x0, float y0, float x1, float y1, float f0, float f1);
    void SetPanelEnabled(int panel, bool on);
    // rect in output units (x0, y0, x1, y1) or null for the whole area.
    void EnableGestures(int panel, int bits, int param, const float* rect);
    void DisableGestures(int panel, int bits);
    void DisableAll();
    void Reset();

    // One frame from the current input source's mouse.
    void Update();
    // One frame from a given mouse (picture pixels).
    void UpdateFrom(const TouchMouse& mouse);

    int IsTouching(int panel) const;
    int GetReport(int panel, int index, int* outId, float* outX, float* outY, float* outForce) const;
    bool GetTouchPoint(int n, TouchPointRecord* out) const;
    int CountTouchPoints(int panel, int kinds) const;
    bool GetTapResult(int panel, int index, TouchTapResult* out) const;
    bool GetCountedTapResult(int panel, int index, TouchCountedTapResult* out) const;
    bool GetHoldResult(int panel, int index, TouchHoldResult* out) const;
    bool GetDragResult(int panel, int index, TouchDragResult* out) const;
    bool ReadUnsupportedGesture(int panel, int index, void* out) const;
    bool ReadGestureEvent(int panel, int index, void* out) const;
    bool IsSlotScreenActive() const;

    int GetGestureMask(int panel) const;
    void OrGestureMask(int panel, int bits);
    void ClearGestureMask(int panel, int bits);
    void SetGestureMask(int panel, int bits);
    void PushReport(int panel, const TouchReport& report);
    // n-th most recent report (0 = latest), n capped at 63.
    const TouchReport& RecentReport(int panel, int n) const;
    void ResetTap(int panel);
    void ResetCountedTap(int panel);
    void ResetHold(int panel);
    void ResetDrag(int panel);

    // Last mouse the panels saw (picture pixels).
    const TouchMouse& Mouse() const { return mouse_; }

    TouchPanel panels[2];
    // The menus' touch list control: reset by Init, updated at the end of every update.
    CTouchList touchList{this};
    TouchPointRecord records[2];
    int32_t recordCount = 0;
    uint8_t wasSlotScreen = 0;

private:
    float ToOutX(const TouchPanel& p, float raw) const;
    float ToOutY(const TouchPanel& p, float raw) const;
    float ToOutForce(const TouchPanel& p, float raw) const;
    void Gestures(int panelIndex, uint32_t now);

    TouchMouse mouse_;
};

int InterpolateInt(int a, int b, int lo, int hi, int x);
float InterpolateFloat(float a, float b, float lo, float hi, float x);

// The touch half of the shell's input set-up: both panels enabled with their
// ranges, counted tap (1 tap), hold (1 s) and drag on the front, drag on the rear.
void SetupTouchPanels(TouchPanels& panels);
