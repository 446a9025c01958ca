#pragma once
// The game-side view of the touch panels: polled tap, hold, drag and pinch
// states (pinch also from Page Up / Page Down), touch regions that receive
// gestures through one handler, and the rear-panel twist. Positions are half
// the front panel's units: 0..480 x 0..272.
#include <cstdint>
#include <functional>

class PadState;
class TouchPanels;

// Pinch points as (x1, x2, y1, y2).
struct PinchPoints {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

struct TouchRegion {
    int32_t id = 0;
    int32_t dragGroup = 0;  // -999 accepts any drag
    uint8_t active = 0;
    uint8_t remove = 0;
    int32_t shape = 0;            // 0 rectangle, otherwise circle
    float geometry[4] = {};       // x0, y0, x1, y1 or centre x, centre y, 0, radius
    int32_t gestures = 0;         // 2 tap, 4 hold, 8 drag, 0x10 pinch
    int32_t value = 0;            // passed to the handler
    int32_t delay = 0;            // steps until `pending` becomes `active`
    uint8_t pending = 0;
    TouchRegion* prev = nullptr;
    TouchRegion* next = nullptr;
    bool fromCoreHeap = false;
};

// Region units per logical-screen unit (960 x 544 -> 480 x 272).
constexpr float kTouchUnitsPerScreenUnit = 0.5f;

// Gesture kinds and states of the handler.
enum : int { kTouchTap = 2, kTouchHold = 4, kTouchDrag = 8, kTouchPinch = 16 };

// A rear-panel point as the twist tracking sees it.
struct RearPoint {
    int id = 0;
    float x = 0, y = 0;
};

class TouchInput {
public:
    using Handler = std::function<void(int id, int value, int kind, int state, int moved)>;

    TouchInput() = default;
    ~TouchInput();
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    void Init(TouchPanels* panels);
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    void Update(const PadState& padState);
    static int AdvanceState(int state) { return state == 1 || state == 2 ? 3 : 0; }
    void ResetStates();
    void SetSmoothPeriod(float ms) { smoothPeriod = ms; }

    int IsTapped() const { return tapped; }
    int GetTapCount() const { return tapCount; }
    int GetHoldState() const { return holdState; }
    int GetHoldTime() const { return holdTime; }
    void GetTouchPos(float* x, float* y) const { *x = touchPos[0], *y = touchPos[1]; }
    int GetDragState() const { return dragState; }
    void GetDragPos(float* x, float* y) const { *x = dragPos[0], *y = dragPos[1]; }
    void GetDragStart(float* x, float* y) const { *x = dragStartPos[0], *y = dragStartPos[1]; }
    void GetDragDelta(float* x, float* y) const { *x = dragDelta[0], *y = dragDelta[1]; }
    void GetDragSmoothDelta(float* x, float* y) const { *x = dragSmoothDelta[0], *y = dragSmoothDelta[1]; }
    int GetDragDuration() const { return dragTime; }
    int GetPinchState() const { return pinchState; }
    const PinchPoints& GetPinchNow() const { return pinchNow; }
    const PinchPoints& GetPinchPrev() const { return pinchPrev; }
    const PinchPoints& GetPinchFirst() const { return pinchFirst; }
    void GetPinchCenter(float* x, float* y) const;
    void GetPinchStartCenter(float* x, float* y) const;
    float GetPinchScale() const;
    float GetPinchSpread() const;
    float GetPinchStep() const;
    int GetPinchDuration() const { return pinchTime; }
    uint32_t GetLastPinchTime() const { return lastPinchTime; }
    void SetLastPinchTimeNow();
    int HasRegionHit() const { return regionHit; }
    int GetHitRegion() const { return hitRegionId; }

    TouchRegion* AddRegion(int id);
    int RemoveRegion(int id);
    void RemoveAllRegions();
    TouchRegion* FindRegion(int id) const;
    // Copies the node image's fields from dragGroup to value; keeps the id.
    int SetRegionRect(int id, const TouchRegion& record);
    int SetRegionFlag(int id, int value, int delay);
    int SetRegionsActive(int firstId, int lastId, int value, int delay);
    int SetRegionShape(int id, int shape);
    int SetRegionArea(int id, float x0, float y0, float x1, float y1);
    int SetRegionCircle(int id, float x, float y, float radius);
    int SetRegionGestures(int id, int mask);
    int SetRegionValue(int id, int value);
    int SetRegionDragGroup(int id, int group);
    int SetRegionsDragGroup(int firstId, int lastId, int group);

    // Rear-panel tracking of one step from the given points (Update feeds it
    // the rear panel's reports).
    void UpdateRearSlots(const RearPoint* points, int count);
    // The tracked point with the smallest averaged movement; false when none.
    bool FindBestRearPoint(float* x, float* y) const;
    int GetRearTwist() const { return rearTwist; }

    TouchPanels* panels = nullptr;
    int tapped = 0;
    int holdState = 0, tapCount = 0;
    uint32_t holdStart = 0;
    int holdTime = 0;
    float touchPos[2] = {};
    int dragState = 0;
    uint32_t dragStart = 0, dragLast = 0;
    int dragTime = 0;
    float smoothPeriod = 16.667f;
    float dragPos[2] = {}, dragStartPos[2] = {}, dragSmoothDelta[2] = {}, dragDelta[2] = {};
    int pinchState = 0;
    uint32_t pinchStart = 0;
    int pinchTime = 0;
    uint32_t lastPinchTime = 0;
    PinchPoints pinchNow, pinchPrev, pinchFirst;
    int lastTouchCount = 0;
    int hitRegionId = -1, regionHit = 0;
    int capturedRegion = -1;
    int dragGroup = 0;
    int dragMoved = 0;
    TouchRegion* regions = nullptr;

    struct RearSlot {
        int key = 0;  // id + 1; 0 free, -1 lost
        float start[2] = {}, last[2] = {};
        float moves[4][2] = {};
        int moveIndex = 0;
        int uses = 0;
    };
    RearSlot rear[12];
    int rearTwist = 0;
    int touchActive = 0;

private:
    void Regions();
    void FreeRegion(TouchRegion* node);
    template <class F>
    int ForEachId(int first, int last, F f);

    Handler handler_;
};
