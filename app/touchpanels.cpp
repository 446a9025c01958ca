/*
 * Simulates two touch panels with the mouse: the left button touches panel 0 and the right button
 * panel 1, both at the pointer's position. An update pushes one report per panel into a ring,
 * compares the newest two to make touch point records (1 began, 2 goes on, 3 withdrawn for the
 * slot screen, 4 lifted), and runs the gesture recognisers on those. The results can be read until
 * the next update. Areas and gesture rectangles are tested in picture pixels, while results are in
 * the panel's output range. Init comes before ranges and gestures are set, since it wipes them.
 */
#include "app/touchpanels.h"

#include <cmath>
#include <cstdlib>

#include "menu/savemenu.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace {

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// Shared by all TouchPanels objects. A width or height of 0 means not set, and ClientToPicture
// then uses the whole client area.
PictureRect g_picture;

int GestureSlot(int bit) {
    switch (bit) {
        case kGestureTap: return 0;
        case kGestureCountedTap: return 1;
        case kGestureHold: return 2;
        default: return 3;
    }
}

// Mouse space to output units. The product comes first so that whole
// positions of an identity range stay whole when truncated.
float Convert(float raw, int32_t a0, int32_t a1, float out0, float out1) {
    // An empty input range counts as 1 wide, which avoids dividing by zero. With the range
    // SetupTouchPanels gives panel 1, pixel y = 272 of 0..544 becomes 54.5 + 272 * 390.5 / 544 =
    // 249.75.
    const double span = a1 != a0 ? static_cast<double>(a1 - a0) : 1.0;
    return static_cast<float>(out0 + (static_cast<double>(raw) - a0) * (static_cast<double>(out1) - out0) / span);
}

void ClearIgnored(TouchPanel& p) {
    for (int32_t& id : p.ignoredIds) id = -1;
}

}  // namespace

void TouchPanels::SetPictureRect(int x, int y, int width, int height) {
    g_picture = PictureRect{x, y, width > 0 ? width : 0, height > 0 ? height : 0};
}

// Scales a client position to picture pixels. It rounds down, not towards zero, so a point just
// left of or above the picture stays outside: with the picture starting at x = 100 and 1920 wide,
// client x = 99 gives -0.5 and so -1, where truncation would give pixel 0.
void TouchPanels::ClientToPicture(int clientX, int clientY, int clientWidth, int clientHeight, int* x, int* y) {
    PictureRect r = g_picture;
    if (r.width <= 0 || r.height <= 0) {
        r = PictureRect{0, 0, clientWidth > 0 ? clientWidth : kPictureWidth, clientHeight > 0 ? clientHeight : kPictureHeight};
    }
    *x = static_cast<int>(std::floor(static_cast<double>(clientX - r.x) * kPictureWidth / r.width));
    *y = static_cast<int>(std::floor(static_cast<double>(clientY - r.y) * kPictureHeight / r.height));
}

// x isn't clamped, so values beyond lo..hi extrapolate. The added part is truncated: 0 to 10 over
// 0..4 at x = 3 gives 7, not 7.5. An empty range gives a.
int InterpolateInt(int a, int b, int lo, int hi, int x) {
    if (hi == lo) return a;
    return a + static_cast<int>(static_cast<double>(b - a) * (x - lo) / (hi - lo));
}

float InterpolateFloat(float a, float b, float lo, float hi, float x) {
    if (hi == lo) return a;
    return a + (b - a) * (x - lo) / (hi - lo);
}

float TouchPanels::ToOutX(const TouchPanel& p, float raw) const {
    return Convert(raw, p.area[0], p.area[2], p.outRange[0], p.outRange[2]);
}

float TouchPanels::ToOutY(const TouchPanel& p, float raw) const {
    return Convert(raw, p.area[1], p.area[3], p.outRange[1], p.outRange[3]);
}

float TouchPanels::ToOutForce(const TouchPanel& p, float raw) const {
    return Convert(raw, p.forceRange[0], p.forceRange[1], p.outRange[4], p.outRange[5]);
}

void TouchPanels::Init() {
    for (TouchPanel& p : panels) {
        p = TouchPanel{};
        // The whole picture: every pixel 0..959 x 0..543 is inside.
        p.area[0] = 0;
        p.area[1] = 0;
        p.area[2] = kPictureWidth;
        p.area[3] = kPictureHeight;
        for (int i = 0; i < 4; ++i) p.rawRange[i] = p.area[i];
        p.forceRange[0] = 0;
        p.forceRange[1] = 255;
        const float out[6] = {-1, 1, 1, -1, 0, 1};
        for (int i = 0; i < 6; ++i) p.outRange[i] = out[i];
        p.enabled = 0;
        p.gestureMask = 0;
        ClearIgnored(p);
    }
    Reset();
    touchList.Init();
}

// Forgets reports, records and gesture progress but keeps ranges, enabled flags, gesture masks and
// rectangles, so the panels go on working as set up.
void TouchPanels::Reset() {
    for (int i = 0; i < 2; ++i) {
        TouchPanel& p = panels[i];
        for (TouchReport& r : p.reports) r = TouchReport{};
        p.writeIndex = 0;
        p.startReport = p.endReport = TouchReport{};
        p.lastRecord = TouchPointRecord{};
        ResetTap(i);
        ResetCountedTap(i);
        ResetHold(i);
        ResetDrag(i);
    }
    records[0] = records[1] = TouchPointRecord{};
    recordCount = 0;
}

void TouchPanels::SetPanelRange(int panel, float x0, float y0, float x1, float y1, float f0, float f1) {
    if (panel < 0 || panel > 1) return;
    float* o = panels[panel].outRange;
    o[0] = x0, o[1] = y0, o[2] = x1, o[3] = y1, o[4] = f0, o[5] = f1;
}

void TouchPanels::SetPanelEnabled(int panel, bool on) {
    if (panel >= 0 && panel <= 1) panels[panel].enabled = on ? 1 : 0;
}

// There is no range check, so panel must be 0 or 1. EnableGestures and DisableGestures test it
// first, and Reset passes just those two.
void TouchPanels::ResetTap(int panel) {
    panels[panel].tapState = 0;
    panels[panel].hasTap = false;
}

void TouchPanels::ResetCountedTap(int panel) {
    panels[panel].countedTapState = panels[panel].countedTapCount = 0;
    panels[panel].hasCountedTap = false;
}

void TouchPanels::ResetHold(int panel) {
    panels[panel].holdMoved = 0;
    panels[panel].hasHold = false;
}

void TouchPanels::ResetDrag(int panel) {
    panels[panel].dragLeftArea = 0;
    panels[panel].hasDrag = false;
}

// Switches on gestures that are still off. A bit already set is skipped, so its rectangle and
// param stay as they are until DisableGestures clears it. param is the number of taps for a
// counted tap and the milliseconds for a hold. rect is in output units, so the panel's range has
// to be set first.
void TouchPanels::EnableGestures(int panel, int bits, int param, const float* rect) {
    if (panel < 0 || panel > 1) return;
    TouchPanel& p = panels[panel];
    for (int bit : {kGestureTap, kGestureCountedTap, kGestureHold, kGestureDrag}) {
        if (!(bits & bit) || (p.gestureMask & bit)) continue;
        p.gestureMask |= bit;
        int32_t* r = p.gestureRect[GestureSlot(bit)];
        if (!rect) {
            r[0] = p.area[0];
            r[1] = p.area[1];
            r[2] = p.area[2] + 1;
            r[3] = p.area[3] + 1;
        } else {
            auto backX = [&](float v) {
                return static_cast<int32_t>(p.area[0] + (v - p.outRange[0]) / (p.outRange[2] - p.outRange[0]) *
                                                            (p.area[2] - p.area[0]));
            };
            auto backY = [&](float v) {
                return static_cast<int32_t>(p.area[1] + (v - p.outRange[1]) / (p.outRange[3] - p.outRange[1]) *
                                                            (p.area[3] - p.area[1]));
            };
            r[0] = backX(rect[0]);
            r[1] = backY(rect[1]);
            // Right and bottom edges are tested as exclusive, so 1 is added to keep the given edge
            // inside: where units equal pixels, a right edge of 100 is stored as 101 and pixel 100
            // still counts.
            r[2] = backX(rect[2]) + 1;
            r[3] = backY(rect[3]) + 1;
        }
        switch (bit) {
            case kGestureTap: ResetTap(panel); break;
            case kGestureCountedTap:
                ResetCountedTap(panel);
                p.tapCountNeeded = param > 1 ? param : 1;
                break;
            case kGestureHold:
                ResetHold(panel);
                p.holdTime = param >= 0 ? param : 1000;
                break;
            default: ResetDrag(panel); break;
        }
    }
}

// Also drops unfinished progress and a result not yet read, so a gesture enabled again later
// starts from nothing.
void TouchPanels::DisableGestures(int panel, int bits) {
    if (panel < 0 || panel > 1) return;
    panels[panel].gestureMask &= ~bits;
    if (bits & kGestureTap) ResetTap(panel);
    if (bits & kGestureCountedTap) ResetCountedTap(panel);
    if (bits & kGestureHold) ResetHold(panel);
    if (bits & kGestureDrag) ResetDrag(panel);
}

void TouchPanels::DisableAll() {
    for (int i = 0; i < 2; ++i) {
        DisableGestures(i, kGestureTap | kGestureCountedTap | kGestureHold | kGestureDrag);
        panels[i].enabled = 0;
    }
}

int TouchPanels::GetGestureMask(int panel) const { return panels[panel & 1].gestureMask & 7; }
void TouchPanels::OrGestureMask(int panel, int bits) { panels[panel & 1].gestureMask |= bits & 7; }
void TouchPanels::ClearGestureMask(int panel, int bits) { panels[panel & 1].gestureMask &= ~(bits & 7); }
// Like the three functions above, this handles the lowest three bits and leaves gesture progress
// and rectangles alone. It replaces the whole mask, so a higher bit that was set is lost, while
// ClearGestureMask keeps it.
void TouchPanels::SetGestureMask(int panel, int bits) { panels[panel & 1].gestureMask = bits & 7; }

void TouchPanels::PushReport(int panel, const TouchReport& report) {
    TouchPanel& p = panels[panel & 1];
    p.reports[p.writeIndex] = report;
    p.writeIndex = (p.writeIndex + 1) & 63;
}

const TouchReport& TouchPanels::RecentReport(int panel, int n) const {
    const TouchPanel& p = panels[panel & 1];
    if (n < 0) n = 0;
    if (n > 63) n = 63;
    // The mask wraps the index round the 64 entries: with writeIndex 0 and n 0, -1 & 63 is 63, the
    // entry written last.
    return p.reports[(p.writeIndex - 1 - n) & 63];
}

void TouchPanels::Update() {
    plat::PointerState ptr;
    // Starts from the last known state, so when the pointer can't be read, position and buttons
    // stay as they were and a touch isn't broken off.
    TouchMouse m = mouse_;
    if (plat::CurrentInput().ReadPointer(&ptr)) {
        ClientToPicture(ptr.x, ptr.y, ptr.clientWidth, ptr.clientHeight, &m.x, &m.y);
        m.leftDown = ptr.left;
        m.rightDown = ptr.right;
    }
    UpdateFrom(m);
}

void TouchPanels::UpdateFrom(const TouchMouse& mouse) {
    mouse_ = mouse;
    const bool slot = SaveMenu_IsSlotScreenActive();
    const uint32_t now = plat::NowMs();

    // 1. Reports.
    for (int i = 0; i < 2; ++i) {
        TouchPanel& p = panels[i];
        const bool button = i == 0 ? mouse.leftDown : mouse.rightDown;
        // Leaving the area with the button down counts as a lift, and coming back in starts a new
        // touch.
        const bool inside = p.area[0] <= mouse.x && mouse.x < p.area[2] && p.area[1] <= mouse.y && mouse.y < p.area[3];
        TouchReport rep;
        if (button && p.enabled && inside) {
            p.touching = 1;
            // Looks at the previous step's report, as this step's isn't pushed yet. A new touch
            // takes the next id; after 127 comes 0.
            if (!RecentReport(i, 0).touching) p.touchId = p.touchId >= 127 ? 0 : p.touchId + 1;
            p.force = p.forceRange[1];
            rep.touching = 1;
            rep.flags = 0;
            if (slot) {
                // First step with the slot screen open: a finger already down is flagged and ends
                // as kind 3 instead of 4, so it can't turn into a tap. In later steps the button
                // counts as up; if it is still held when the screen closes, that begins a new
                // touch.
                if (!wasSlotScreen) {
                    rep.flags = 1;
                    bool present = false;
                    for (int32_t id : p.ignoredIds) present = present || id == p.touchId;
                    if (!present) {
                        for (int32_t& id : p.ignoredIds) {
                            if (id == -1) {
                                id = p.touchId;
                                break;
                            }
                        }
                    }
                } else {
                    p.touching = 0;
                    p.force = p.forceRange[0];
                    rep.touching = 0;
                    ClearIgnored(p);
                }
            }
        } else {
            p.touching = 0;
            p.force = p.forceRange[0];
            ClearIgnored(p);
            rep.touching = 0;
        }
        rep.x = mouse.x;
        rep.y = mouse.y;
        rep.force = p.force;
        rep.id = p.touchId;
        rep.time = now;
        PushReport(i, rep);
    }

    // 2. Touch point records.
    recordCount = 0;
    for (int i = 0; i < 2; ++i) {
        TouchPanel& p = panels[i];
        const TouchReport& cur = RecentReport(i, 0);
        const TouchReport& prev = RecentReport(i, 1);
        int kind = 0;
        if (cur.touching && (cur.flags & 1)) {
            kind = 3;
            p.endReport = cur;
        } else if (cur.touching && !prev.touching) {
            kind = 1;
            p.startReport = cur;
        } else if (cur.touching && prev.touching) {
            kind = 2;
        } else if (!cur.touching && prev.touching && !(prev.flags & 1)) {
            kind = 4;
            p.endReport = cur;
        }
        if (!kind) continue;
        TouchPointRecord& r = records[recordCount++];
        r.kind = kind;
        r.panel = i;
        r.id = cur.id;
        r.startX = static_cast<int32_t>(ToOutX(p, static_cast<float>(p.startReport.x)));
        r.startY = static_cast<int32_t>(ToOutY(p, static_cast<float>(p.startReport.y)));
        r.startForce = static_cast<int32_t>(ToOutForce(p, static_cast<float>(p.startReport.force)));
        r.x = static_cast<int32_t>(ToOutX(p, static_cast<float>(cur.x)));
        r.y = static_cast<int32_t>(ToOutY(p, static_cast<float>(cur.y)));
        r.force = static_cast<int32_t>(ToOutForce(p, static_cast<float>(cur.force)));
        if (kind == 1) {
            r.dx = r.dy = r.dforce = 0;
        } else {
            // Both positions are truncated before subtracting, so while the range stays the same
            // the deltas of a touch add up to its whole displacement, with no rounding drift.
            r.dx = r.x - static_cast<int32_t>(ToOutX(p, static_cast<float>(prev.x)));
            r.dy = r.y - static_cast<int32_t>(ToOutY(p, static_cast<float>(prev.y)));
            r.dforce = r.force - static_cast<int32_t>(ToOutForce(p, static_cast<float>(prev.force)));
        }
        r.ms = static_cast<int32_t>(cur.time - p.startReport.time);
        if (kind == 3 || kind == 4) p.lastRecord = r;
    }
    if (recordCount == 0) records[0].kind = 0;

    // 3. Gestures.
    for (TouchPanel& p : panels) p.hasTap = p.hasCountedTap = p.hasHold = p.hasDrag = false;
    for (int i = 0; i < 2; ++i) Gestures(i, now);

    // 4.
    wasSlotScreen = slot ? 1 : 0;
    touchList.Update(-1);
}

void TouchPanels::Gestures(int i, uint32_t now) {
    TouchPanel& p = panels[i];
    if (!p.gestureMask) return;
    const TouchPointRecord* rec = nullptr;
    for (int n = 0; n < recordCount; ++n)
        if (records[n].panel == i) rec = &records[n];
    int K, id, sx, sy, cx, cy, dx = 0, dy = 0;
    // e has two meanings: with a record it is the time since the touch began, without one (K = 0)
    // the time since the last touch ended.
    uint32_t e;
    if (rec) {
        K = rec->kind;
        id = rec->id;
        sx = rec->startX;
        sy = rec->startY;
        cx = rec->x;
        cy = rec->y;
        dx = rec->dx;
        dy = rec->dy;
        e = static_cast<uint32_t>(rec->ms);
    } else {
        const TouchReport& cur = RecentReport(i, 0);
        K = 0;
        id = p.lastRecord.id;
        sx = p.lastRecord.startX;
        sy = p.lastRecord.startY;
        cx = static_cast<int32_t>(ToOutX(p, static_cast<float>(cur.x)));
        cy = static_cast<int32_t>(ToOutY(p, static_cast<float>(cur.y)));
        e = now - p.endReport.time;
    }
    const float spanX = std::fabs(p.outRange[2] - p.outRange[0]), spanY = std::fabs(p.outRange[3] - p.outRange[1]);
    // Movement is measured as a share of the output range. At 960 x 544 the taps' limit of 0.025
    // allows 24 units across and 13 down, and the hold's 0.0075 allows 7 and 4.
    const float movedX = static_cast<float>(std::abs(cx - sx)) / (spanX > 0 ? spanX : 1);
    const float movedY = static_cast<float>(std::abs(cy - sy)) / (spanY > 0 ? spanY : 1);
    // The gesture rectangles are stored in picture pixels, so they are tested with the raw pointer
    // and not with cx and cy.
    const int mx = mouse_.x, my = mouse_.y;
    auto inside = [&](int bit) {
        const int32_t* r = p.gestureRect[GestureSlot(bit)];
        return r[0] <= mx && mx < r[2] && r[1] <= my && my < r[3];
    };

    if ((p.gestureMask & kGestureTap) && inside(kGestureTap)) {
        // Wandering too far cancels the tap for the rest of the touch, because only K = 1, the
        // first step of a touch, can start one.
        if (movedX > 0.025f || movedY > 0.025f) p.tapState = 0;
        if (p.tapState == 0) {
            if (K == 1) p.tapState = 1;
        } else if (K == 4) {
            if (e <= 200) {
                p.hasTap = true;
                p.tap = TouchTapResult{id, cx, cy, 0};
            }
            p.tapState = 0;
        } else if (K == 3) {
            p.tapState = 0;
        } else if (K == 0 && e > 200) {
            p.hasTap = true;
            p.tap = TouchTapResult{id, cx, cy, 0};
            p.tapState = 0;
        }
    }
    // Quick taps add up until tapCountNeeded is reached. With 1 needed, as SetupTouchPanels asks,
    // the result comes in the lift step itself; with more, the state stays 1 between the taps.
    if ((p.gestureMask & kGestureCountedTap) && inside(kGestureCountedTap)) {
        if (movedX > 0.025f || movedY > 0.025f) p.countedTapState = p.countedTapCount = 0;
        if (p.countedTapState == 0) {
            if (K == 1) p.countedTapState = 1;
        } else if (K == 4) {
            if (e > 200) {
                // One press longer than 200 ms throws away the quick taps counted before it.
                p.countedTapState = p.countedTapCount = 0;
            } else if (++p.countedTapCount >= p.tapCountNeeded) {
                p.hasCountedTap = true;
                p.countedTap = TouchCountedTapResult{id, p.countedTapCount, cx, cy, 0};
                p.countedTapState = p.countedTapCount = 0;
            }
        } else if (K == 3) {
            p.countedTapState = p.countedTapCount = 0;
        } else if (K == 0 && e > 200) {
            // Over 200 ms have passed since the lift with no new touch, so the series is reported
            // short: with 3 taps needed, two quick ones give a count of 2.
            p.hasCountedTap = true;
            p.countedTap = TouchCountedTapResult{id, p.countedTapCount, cx, cy, 0};
            p.countedTapState = p.countedTapCount = 0;
        }
    }
    if ((p.gestureMask & kGestureHold) && inside(kGestureHold)) {
        if (K == 0) {
            p.holdMoved = 0;
        } else if (!p.holdMoved) {
            if (movedX < 0.0075f && movedY < 0.0075f) {
                if (e >= static_cast<uint32_t>(p.holdTime)) {
                    p.hasHold = true;
                    p.hold = TouchHoldResult{K, id, cx, cy};
                }
            } else {
                // After this the finger can't hold again, even if it comes to rest, until a step
                // without a touch record clears the mark.
                p.holdMoved = 1;
            }
        }
    }
    // The drag tests its own rectangle: leaving it ends the drag for that finger.
    if (p.gestureMask & kGestureDrag) {
        if (K == 0) {
            p.dragLeftArea = 0;
        } else if (!p.dragLeftArea) {
            if (inside(kGestureDrag)) {
                // There is no movement threshold: a drag is reported from the touch-down step on
                // and also in the step of the lift.
                p.hasDrag = true;
                p.drag = TouchDragResult{K, id, sx, sy, cx, cy, dx, dy};
            } else {
                p.dragLeftArea = 1;
            }
        }
    }
}

int TouchPanels::IsTouching(int panel) const { return panel >= 0 && panel <= 1 ? panels[panel].touching : 0; }

// Returns 0 for no touch, 1 for a touch and 2 for one whose id is in the ignored list. A panel has
// a single point, so an index other than 0 fails. The out pointers may be null, and positions keep
// their fractions, unlike those in the records.
int TouchPanels::GetReport(int panel, int index, int* outId, float* outX, float* outY, float* outForce) const {
    if (panel < 0 || panel > 1) return 0;
    const TouchPanel& p = panels[panel];
    if (!p.touching || index != 0) return 0;
    const TouchReport& r = RecentReport(panel, 0);
    if (outId) *outId = p.touchId;
    if (outX) *outX = ToOutX(p, static_cast<float>(r.x));
    if (outY) *outY = ToOutY(p, static_cast<float>(r.y));
    if (outForce) *outForce = ToOutForce(p, static_cast<float>(r.force));
    for (int32_t id : p.ignoredIds)
        if (id == p.touchId) return 2;
    return 1;
}

bool TouchPanels::GetTouchPoint(int n, TouchPointRecord* out) const {
    if (n < 0 || n >= recordCount) return false;
    *out = records[n];
    return true;
}

// kinds holds one bit per record kind, 1 << kind: 2 | 4 = 6 counts the touches that began and
// those that go on.
int TouchPanels::CountTouchPoints(int panel, int kinds) const {
    int n = 0;
    for (int i = 0; i < recordCount; ++i)
        if (records[i].panel == panel && (kinds & (1 << records[i].kind))) ++n;
    return n;
}

// Index 0 is the only one that can succeed, and out is left alone on false. Taps are withheld
// while the slot screen is active, a test that holds and drags don't have.
bool TouchPanels::GetTapResult(int panel, int index, TouchTapResult* out) const {
    if (panel < 0 || panel > 1 || SaveMenu_IsSlotScreenActive()) return false;
    if (index >= (panels[panel].hasTap ? 1 : 0) || index < 0) return false;
    *out = panels[panel].tap;
    return true;
}

bool TouchPanels::GetCountedTapResult(int panel, int index, TouchCountedTapResult* out) const {
    if (panel < 0 || panel > 1 || SaveMenu_IsSlotScreenActive()) return false;
    if (index >= (panels[panel].hasCountedTap ? 1 : 0) || index < 0) return false;
    *out = panels[panel].countedTap;
    return true;
}

bool TouchPanels::GetHoldResult(int panel, int index, TouchHoldResult* out) const {
    if (panel < 0 || panel > 1) return false;
    if (index >= (panels[panel].hasHold ? 1 : 0) || index < 0) return false;
    *out = panels[panel].hold;
    return true;
}

bool TouchPanels::GetDragResult(int panel, int index, TouchDragResult* out) const {
    if (panel < 0 || panel > 1) return false;
    if (index >= (panels[panel].hasDrag ? 1 : 0) || index < 0) return false;
    *out = panels[panel].drag;
    return true;
}

bool TouchPanels::ReadUnsupportedGesture(int, int, void*) const { return false; }
bool TouchPanels::ReadGestureEvent(int, int, void*) const { return false; }

bool TouchPanels::IsSlotScreenActive() const { return SaveMenu_IsSlotScreenActive(); }

void SetupTouchPanels(TouchPanels& panels) {
    panels.Init();
    panels.SetPanelEnabled(0, true);
    panels.SetPanelEnabled(1, true);
    // The same size as the picture, so on panel 0 output units equal pixels; TouchInput halves
    // them later.
    panels.SetPanelRange(0, 0, 0, 960, 544, 0, 1);
    panels.SetPanelRange(1, 0, 54.5f, 960, 445, 0, 1);
    panels.EnableGestures(0, kGestureCountedTap, 1, nullptr);
    panels.EnableGestures(0, kGestureHold, 1000, nullptr);
    panels.EnableGestures(0, kGestureDrag, 0, nullptr);
    panels.EnableGestures(1, kGestureDrag, 0, nullptr);
}
