#pragma once
// The scrolling list control of the field interface: four list slots that
// the player moves through with the pad (cursor, page keys, key repeat,
// wrap-around), a finger on the front touch panel (press, drag, flick, tap to
// decide) or a finger on the rear panel (drag, flick). The control owns no
// pictures: owners draw rows and frames through callbacks and learn what
// happened through an event callback.
//
// Exactly one exists, held by the touch panels object, which initialises it
// and updates it once per logic step after reading the touch points.
// Views, rows and touch positions are in touch units (480 x 272).
// Main thread only.
#include <cstdint>

class TouchPanels;
class CPad;

// One row's datum, copied from the owner.
struct TouchListItem {
    int32_t id = 0;
    int32_t value = 0;
};

// Passed to every draw callback.
struct TouchListDrawInfo {
    int32_t slot = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t order = 0;
};

// Second argument of the item-draw callback.
struct TouchListItemDrawInfo {
    const TouchListItem* item = nullptr;
    float x = 0, y = 0;
    int32_t pitch = 0;
    float visibility = 0;  // rows the row stays inside the view from its nearer edge; < 0 partly outside
    uint8_t pressed = 0;
    uint8_t cursor = 0;  // pad mode is on and this is the cursor row
    uint8_t underFinger = 0;
};

// Event kinds.
enum : int32_t {
    kTouchListDecide = 0,
    kTouchListCursorMoved = 1,
    kTouchListScrolled = 2,
    kTouchListRowPressed = 3,
    kTouchListPressEnded = 4,
    kTouchListPadModeOn = 5,
    kTouchListPadModeOff = 6,
};

// Motion causes.
enum : int32_t {
    kTouchCauseIdle = 0,
    kTouchCauseFront = 1,
    kTouchCauseRear = 2,
    kTouchCauseProgram = 4,
    kTouchCausePad = 8,
};

struct TouchListEvent {
    int32_t slot = 0;
    int32_t kind = 0;
    const TouchListItem* item = nullptr;  // null for a negative row or without items
    float scroll = 0;
    float previousScroll = 0;
    float visibility = 0;
    int32_t cause = 0;  // kind 1 only: the motion cause, 4 for none
};

using TouchListItemDrawFn = void (*)(const TouchListDrawInfo* info, const TouchListItemDrawInfo* row);
using TouchListDrawFn = void (*)(const TouchListDrawInfo* info);
using TouchListEventFn = void (*)(const TouchListEvent* event);

struct TouchListSlot {
    int32_t id = -1;  // own index, -1 free
    int32_t order = -1;  // 0 = front, -1 closed
    int32_t pendingOrder = -1;
    int32_t orderAtTouch = -1;
    int32_t motionCause = 0;
    TouchListItem* items = nullptr;
    TouchListItem* editedItems = nullptr;  // working copy of the inserts and removes
    int32_t itemCount = 0;
    int32_t virtualCount = 0;
    int32_t editedCount = 0;
    int32_t editedVirtualCount = 0;
    uint8_t editedEmpty = 0;  // the working copy lost its last item
    int32_t repeatFactor = 1;
    int32_t editedRepeatFactor = 1;
    int32_t pitch = 32;
    int32_t activeHeight = 0;
    int32_t x = 16, y = 16, width = 128, height = 128;
    int32_t orientation = 0;  // 0 vertical, 1 horizontal
    uint8_t loop = 0;
    uint8_t raiseOnTouch = 0;
    uint8_t dragging = 0;
    uint8_t endMargins = 0;
    int32_t cursorFirst = -1, cursorLast = -1;
    int32_t overscrollMode = 1;  // 0 clamp, 1 spring back
    float scroll = 0, previousScroll = 0;
    float animStart = 0, animTarget = 0, animParam = 0, animSpeed = 0;
    float velocity = 0;
    CPad* pad = nullptr;
    uint32_t padBits = 0, previousPadBits = 0;
    uint32_t hold[4] = {};  // up, down, left, right
    int32_t cursor = 0;
    uint8_t padMode = 0;
    uint8_t touchSelected = 0;
    uint8_t frontTouch = 1;
    uint8_t rearTouch = 1;
    uint8_t padButtons = 1;
    uint8_t padStick = 0;
    uint8_t stopRepeatAtEnds = 0;
    uint32_t padModeMask = 8;
    uint32_t decideMask = 8;
    int32_t pressedRow = -1;
    int32_t rowUnderFinger = -1;
    float friction = 1.0f;
    float speedFactor = 1.0f;
    TouchListItemDrawFn drawItem = nullptr;
    TouchListDrawFn preDraw = nullptr;
    TouchListDrawFn postDraw = nullptr;
    TouchListEventFn onEvent = nullptr;
};

// The touch points of one step reduced to one gesture for all slots.
struct TouchListGestures {
    int32_t width = 480, height = 272;  // touch space
    float tapSlop = 8;
    int32_t mostFront = 0;
    uint8_t single = 0;
    uint8_t rearDrag = 0;
    int32_t touchState = 0;  // 1 began, 2 held, 3 cancelled, 4 released
    int32_t downX = 0, downY = 0, x = 0, y = 0;
    float dx = 0, dy = 0;
    float movedX = 0, movedY = 0;  // sums of |delta| over the contact
    float ringX[4] = {}, ringY[4] = {};
    int32_t ringIndex = 0;
    float averageX = 0, averageY = 0;
    int32_t rearState = 0;  // 0 none, 1 began, 2 moving, 4 released
    float rearDx = 0, rearDy = 0;
    float rearLowX = 0, rearHighX = 0, rearLowY = 0, rearHighY = 0;
    float rearRingX[4] = {}, rearRingY[4] = {};
    int32_t rearRingIndex = 0;
    float rearAverageX = 0, rearAverageY = 0;
};

// Pad bits of the directions.
enum : uint32_t { kTouchPadUp = 0x1000, kTouchPadDown = 0x800, kTouchPadLeft = 0x400, kTouchPadRight = 0x2000 };

class CTouchList {
public:
    static constexpr int kSlots = 4;

    explicit CTouchList(TouchPanels* panels = nullptr);
    ~CTouchList();
    CTouchList(const CTouchList&) = delete;
    CTouchList& operator=(const CTouchList&) = delete;

    void Init();
    int Alloc();
    void ResetSlot(int slot, bool freeBuffers);
    bool Free(int slot);  // negative: all
    bool Open(int slot, bool padMode);
    bool Close(int slot);  // negative: all
    void Refresh(int slot);
    int SetOrder(int slot, int order);

    void SetItems(int slot, const TouchListItem* items, int count, int pitch, int activeHeight);
    int InsertItem(int slot, const TouchListItem& item, int position);
    int RemoveItem(int slot, int key, int mode);  // mode 0 by id, 1 by index
    void CommitEdits(int slot);

    void SetPosition(int slot, int x, int y);
    void SetViewSize(int slot, int width, int height);
    void SetLayout(int slot, int orientation, bool loop);
    void SetCursorRange(int slot, int first, int last);
    void SetEndMargins(int slot, bool on);
    void SetTouchEnabled(int slot, bool front, bool rear);
    void SetPadInput(int slot, bool buttons, bool stick, uint32_t padModeMask, uint32_t decideMask, CPad* pad);
    bool SetKeyRepeat(int slot, bool stopAtEnds);
    bool SetInputLock(bool on);
    bool SetRaiseOnTouch(int slot, bool on);
    void SetFriction(int slot, float friction);
    float SetScrollSpeed(int slot, float factor);
    void SetOverscrollMode(int slot, int mode);
    void SetDrawCallback(int slot, TouchListItemDrawFn item, TouchListDrawFn pre, TouchListDrawFn post);
    void SetEventCallback(int slot, TouchListEventFn callback);

    int SetCursor(int slot, int key, int mode);  // mode 0 by id, 1 by index
    void SetScrollPos(int slot, float position, bool atOnce);
    void ScrollTo(int slot, float target, bool atOnce);
    void AddVelocity(int slot, float amount);

    float GetScrollPos(int slot) const;
    int GetCursor(int slot, bool raw) const;
    bool GetCursorItem(int slot, TouchListItem* out) const;
    const TouchListItem* GetItems(int slot) const;
    int GetCount(int slot, bool virtualCount) const;
    int GetOrder(int slot) const;
    int FindByOrder(int order) const;
    bool IsValid(int slot) const;
    bool ItemAtPoint(int* outSlot, TouchListItem* outItem, int x, int y) const;

    void Draw(int slot);    // negative: every open slot, back to front
    void Update(int slot);  // negative: read the gestures, then every slot

    // Geometry, in touch units and rows.
    float VisibleRows(int slot) const;
    void VisibleRange(int slot, int* first, int* last) const;
    void CursorWindow(int slot, int* first, int* last) const;
    void ScrollLimits(int slot, float* min, float* max) const;
    float ScrollTargetFor(int slot, int row) const;
    bool HitSlot(int slot, int x, int y, bool topmost) const;
    int RowAtPoint(int slot, int x, int y) const;
    // Along-position (y or x of the row's top or left edge) and visibility of virtual row i.
    void RowGeometry(int slot, int row, float* along, float* visibility) const;

    void ReadGestures(bool reset);

    const TouchListSlot& Slot(int slot) const { return slots_[slot & 3]; }
    const TouchListGestures& Gestures() const { return gestures_; }
    uint8_t InputLock() const { return inputLock_; }
    // Open slots front first; -1 behind them.
    const int8_t* DrawOrder() const { return drawOrder_; }

    // Steps per logic step of the frame pacing (1 in a normal step) and the
    // full-size touch space (960 x 544 instead of 480 x 272).
    int timeMultiplier = 1;
    bool fullSizeTouch = false;

private:
    TouchListSlot* Get(int slot);
    const TouchListSlot* Get(int slot) const;
    void FreeBuffers(TouchListSlot& s);
    void RecountVirtual(TouchListSlot& s);
    void InsertOrder(TouchListSlot& s, int order);
    void RemoveOrder(TouchListSlot& s);
    void SortOrder();
    int OpenCount() const;
    const TouchListItem* ItemOfRow(const TouchListSlot& s, int row) const;
    void Send(TouchListSlot& s, int kind, int row, int cause);
    void DrawSlot(TouchListSlot& s);
    void UpdateSlot(TouchListSlot& s);
    void MovePadCursor(TouchListSlot& s, uint32_t presses, uint32_t repeats);

    TouchPanels* panels_;
    TouchListSlot slots_[kSlots];
    int8_t drawOrder_[kSlots] = {-1, -1, -1, -1};
    uint8_t inputLock_ = 0;
    TouchListGestures gestures_;
};
