/*
 * Turns the touch panels' results into lasting tap, hold, drag and pinch states and routes them to
 * screen regions. Update is the single step: it reads the panels, advances the states, walks the
 * region list in Regions, then feeds the rear points to UpdateRearSlots. Hold, drag and pinch
 * share one cycle, 1 started, 2 going on, 3 ended, 0 idle, so that an end can be seen for one
 * step. The regions form a linked list that the setters edit by id, and the best hit goes to the
 * handler. Init must supply the panels before the first Update.
 */
#include "app/touchinput.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "app/padstate.h"
#include "app/touchpanels.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace {

float Dist(const PinchPoints& p) {
    const float dx = p.x2 - p.x1, dy = p.y2 - p.y1;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

TouchInput::~TouchInput() { RemoveAllRegions(); }

// Frees the existing regions, so they have to be added again afterwards, but keeps the handler.
// The panels pointer is just stored, so the panels must outlive the updates.
void TouchInput::Init(TouchPanels* p) {
    RemoveAllRegions();
    panels = p;
    ResetStates();
    smoothPeriod = 16.667f;
    hitRegionId = -1;
    regionHit = 0;
    capturedRegion = -1;
    dragGroup = 0;
    dragMoved = 0;
    for (RearSlot& s : rear) s = RearSlot{};
    rearTwist = 0;
    touchActive = 0;
    lastTouchCount = 0;
}

void TouchInput::ResetStates() {
    tapped = holdState = tapCount = 0;
    holdStart = 0;
    holdTime = 0;
    touchPos[0] = touchPos[1] = 0;
    dragState = 0;
    dragStart = dragLast = 0;
    dragTime = 0;
    for (int i = 0; i < 2; ++i) dragPos[i] = dragStartPos[i] = dragSmoothDelta[i] = dragDelta[i] = 0;
    pinchState = 0;
    pinchStart = 0;
    pinchTime = 0;
    lastPinchTime = 0;
    pinchNow = pinchPrev = pinchFirst = PinchPoints{};
}

void TouchInput::GetPinchCenter(float* x, float* y) const {
    *x = (pinchNow.x1 + pinchNow.x2) / 2;
    *y = (pinchNow.y1 + pinchNow.y2) / 2;
}

void TouchInput::GetPinchStartCenter(float* x, float* y) const {
    *x = (pinchFirst.x1 + pinchFirst.x2) / 2;
    *y = (pinchFirst.y1 + pinchFirst.y2) / 2;
}

// The first distance is raised to at least 0.001, so two points on the same spot don't divide by
// zero. A distance growing from 200 to 300 gives 1.5.
float TouchInput::GetPinchScale() const {
    const float first = Dist(pinchFirst);
    return Dist(pinchNow) / (first > 0.001f ? first : 0.001f);
}

float TouchInput::GetPinchSpread() const { return Dist(pinchNow) - Dist(pinchFirst); }

float TouchInput::GetPinchStep() const { return Dist(pinchNow) - Dist(pinchPrev); }

void TouchInput::SetLastPinchTimeNow() { lastPinchTime = plat::NowMs(); }

void TouchInput::Update(const PadState& pad) {
    // 1. Using the pad ends touch mode.
    static constexpr uint32_t kPadBits[] = {0x400, 0x800, 0x1000, 0x2000, 0x1, 0x2,     0x4,
                                            0x8,   0x100, 0x200,  0x10000, 0x10, 0x20};
    // Tested before the touch handling, so a touch in the same step switches touchActive back on
    // and wins over the pad.
    bool padUsed = false;
    for (uint32_t bit : kPadBits) padUsed = padUsed || pad.held[PadState::BitIndex(bit)] != 0;
    for (int i = 0; i < 4; ++i) padUsed = padUsed || pad.axis[i] != 0;
    if (padUsed) touchActive = 0;

    // 2.
    panels->Update();
    tapped = 0;
    const int n = panels->IsTouching(0);
    const uint32_t now = plat::NowMs();

    TouchCountedTapResult ct;
    // A falling count means a lift. Whatever hold, drag or pinch was running goes to 3 here and,
    // unless something restarts it, to 0 in the next step.
    if (n < lastTouchCount) {
        // 3. The finger was lifted.
        lastTouchCount = n;
        if (n == 0 && panels->GetCountedTapResult(0, 0, &ct)) {
            tapped = 1;
            tapCount = ct.count;
            touchActive = 1;
            // The front panel is set up with 960 x 544 units and this class works in 480 x 272: a
            // tap at 700, 300 is stored as 350, 150.
            touchPos[0] = ct.x / 2.0f;
            touchPos[1] = ct.y / 2.0f;
        }
        holdState = AdvanceState(holdState);
        dragState = AdvanceState(dragState);
        pinchState = AdvanceState(pinchState);
    } else {
        if (n > lastTouchCount) lastTouchCount = n;
        if (n > 0) touchActive = 1;  // 4.

        const bool pageUp = plat::IsKeyDown(plat::scan::Prior);
        const bool pageDown = plat::IsKeyDown(plat::scan::Next);
        // A running pinch takes this branch once more after the keys are released; that is the
        // step in which its state becomes 3.
        if (pinchState == 1 || pinchState == 2 || pageUp || pageDown) {
            // 5. Keyboard pinch about the screen centre (240, 136).
            PinchPoints next;
            if (pinchState == 0) {
                next = PinchPoints{120, 360, 68, 204};
            } else if (pageUp || pageDown) {
                // Each point is mirrored through the centre and its offset changed by one percent:
                // with Page Up, x1 = 120 becomes 240 + 120 * 1.01 = 361.2 and x2 = 360 becomes
                // 118.8. The points trade sides, which the distance-based scale, spread and step
                // don't notice.
                const float t = pageUp ? 1.01f : 0.99f;
                next.x1 = 240 + (240 - pinchPrev.x1) * t;
                next.x2 = 240 + (240 - pinchPrev.x2) * t;
                next.y1 = 136 + (136 - pinchPrev.y1) * t;
                next.y2 = 136 + (136 - pinchPrev.y2) * t;
            } else {
                pinchState = 3;
                next = pinchNow;
            }
            pinchPrev = pinchNow;
            pinchNow = next;
            if (pinchState == 0) {
                pinchFirst = pinchPrev = pinchNow;
                pinchStart = now;
                pinchTime = 0;
                pinchState = 1;
            } else if (pinchState != 3) {
                pinchState = 2;
                pinchTime += static_cast<int>(now - pinchStart);
            }
            lastPinchTime = now;
            holdState = AdvanceState(holdState);
            dragState = AdvanceState(dragState);
        } else {
            // 6.
            pinchState = AdvanceState(pinchState);
            if (n < 2) {
                TouchHoldResult hr;
                if (panels->GetHoldResult(0, 0, &hr)) {
                    touchPos[0] = hr.x / 2.0f;
                    touchPos[1] = hr.y / 2.0f;
                    // holdTime counts from the first hold result, not from the touch: with the
                    // 1000 ms wait of SetupTouchPanels, a finger down for 1500 ms has a holdTime
                    // of about 500.
                    if (holdState == 1 || holdState == 2) {
                        holdState = 2;
                        holdTime = static_cast<int>(now - holdStart);
                    } else {
                        holdStart = now;
                        holdTime = 0;
                        holdState = 1;
                    }
                } else {
                    holdState = AdvanceState(holdState);
                }
                // A tap can also arrive without a falling count: a panel that waits for more taps
                // than it got reports them after the pause that follows the lift.
                if (panels->GetCountedTapResult(0, 0, &ct)) {
                    tapped = 1;
                    tapCount = ct.count;
                    touchActive = 1;
                    touchPos[0] = ct.x / 2.0f;
                    touchPos[1] = ct.y / 2.0f;
                }
                TouchDragResult dr;
                if (panels->GetDragResult(0, 0, &dr)) {
                    dragPos[0] = dr.x / 2.0f;
                    dragPos[1] = dr.y / 2.0f;
                    if (dragState == 1 || dragState == 2) {
                        // Weight of the newest movement by elapsed time. With a period of 16.667
                        // ms, a step of 8 ms gives 0.48, so 52 percent of the old smoothed value
                        // stays; from a full period on, the new movement replaces it.
                        float v = static_cast<float>(now - dragLast) / smoothPeriod;
                        if (v > 1) v = 1;
                        dragState = 2;
                        dragTime += static_cast<int>(now - dragStart);
                        dragSmoothDelta[0] = (1 - v) * dragSmoothDelta[0] + v * dr.dx / 2.0f;
                        dragSmoothDelta[1] = (1 - v) * dragSmoothDelta[1] + v * dr.dy / 2.0f;
                        dragDelta[0] = dr.dx / 2.0f;
                        dragDelta[1] = dr.dy / 2.0f;
                        if (!dragMoved) {
                            const float dx = dragPos[0] - dragStartPos[0], dy = dragPos[1] - dragStartPos[1];
                            // Latches once the finger is more than 10 units from its start: 6
                            // across and 9 down give 117 and count as moved. Returning to the
                            // start doesn't clear it; the next drag does.
                            if (dx * dx + dy * dy > 100) dragMoved = 1;
                        }
                    } else {
                        dragStartPos[0] = dragPos[0];
                        dragStartPos[1] = dragPos[1];
                        dragStart = now;
                        dragTime = 0;
                        dragState = 1;
                        dragMoved = 0;
                        dragSmoothDelta[0] = dragSmoothDelta[1] = dragDelta[0] = dragDelta[1] = 0;
                    }
                    dragLast = now;
                } else {
                    dragState = AdvanceState(dragState);
                }
            } else {
                holdState = AdvanceState(holdState);
                dragState = AdvanceState(dragState);
            }
        }
    }

    // Runs after all the branches above, so a step with state 3 can still reach a region and let
    // the handler finish the gesture.
    Regions();  // 7.

    // 8. Rear panel.
    RearPoint points[12];
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        int id = 0;
        float x = 0, y = 0, force = 0;
        if (!panels->GetReport(1, i, &id, &x, &y, &force)) break;
        points[count++] = RearPoint{id, x, y};
    }
    UpdateRearSlots(points, count);
}

// Offers the step's gesture to the active regions and calls the handler at most once, for the hit
// region whose centre is nearest. The old capture is kept in c while capturedRegion is rebuilt
// during the walk, so a capture lapses unless its region is still active and still reads the drag.
void TouchInput::Regions() {
    const int c = capturedRegion;
    regionHit = 0;
    capturedRegion = -1;
    TouchRegion* candidate = nullptr;
    float candidateDist = 0;
    int candidateKind = 0, candidateState = 0;

    for (TouchRegion* node = regions; node;) {
        TouchRegion* next = node->next;
        if (node->remove) {
            FreeRegion(node);
            node = next;
            continue;
        }
        // With a delay of 2 the region keeps its old active value through the next update and
        // takes pending in the one after, in time for the test below.
        if (node->delay > 0 && --node->delay == 0) node->active = node->pending;
        if (!node->active) {
            node = next;
            continue;
        }
        float x = 0, y = 0;
        int kind = 0, state = 0;
        // The order is a priority: a region that accepts both tap and drag gets the tap in a step
        // that has both.
        if (tapped && (node->gestures & kTouchTap)) {
            kind = kTouchTap, state = 1, x = touchPos[0], y = touchPos[1];
        } else if (holdState && (node->gestures & kTouchHold)) {
            kind = kTouchHold, state = holdState, x = touchPos[0], y = touchPos[1];
        } else if (dragState && (node->gestures & kTouchDrag) &&
                   (dragState == 1 || c >= 0 || (c == -1 && node->dragGroup == -999))) {
            kind = kTouchDrag, state = dragState, x = dragPos[0], y = dragPos[1];
            // Renewed before the hit test, so the capture survives the finger sliding off the
            // region.
            if (c == node->id) capturedRegion = c;
        } else if (pinchState && (node->gestures & 0x10)) {
            kind = kTouchPinch, state = pinchState;
            x = (pinchFirst.x1 + pinchFirst.x2) / 2;
            y = (pinchFirst.y1 + pinchFirst.y2) / 2;
        }
        if (!kind) {
            node = next;
            continue;
        }
        const float* g = node->geometry;
        bool hit;
        float d2;
        if (node->shape != 0) {
            const float dx = x - g[0], dy = y - g[1];
            d2 = dx * dx + dy * dy;
            hit = d2 <= g[3] * g[3];
        } else {
            hit = g[0] <= x && x <= g[2] && g[1] <= y && y <= g[3];
            const float dx = x - (g[0] + g[2]) / 2, dy = y - (g[1] + g[3]) / 2;
            d2 = dx * dx + dy * dy;
        }
        // Where regions overlap the nearest centre wins; on a tie, the one earlier in the list.
        bool takes = hit && (!candidate || d2 < candidateDist);
        if (takes && kind == kTouchDrag) {
            // After its start a drag keeps to the group it began in: in group 3 it may pass from
            // one region to another, while in group -1 it stays with the captured region. A region
            // of group -999 takes a drag that nothing has captured.
            takes = dragState == 1 || (capturedRegion == -1 && node->dragGroup == -999) ||
                    (node->dragGroup == dragGroup && (dragGroup != -1 || node->id == capturedRegion));
        }
        if (takes) {
            candidate = node;
            candidateDist = d2;
            candidateKind = kind;
            candidateState = state;
            if (kind == kTouchDrag && dragState == 1) {
                capturedRegion = node->id;
                dragGroup = node->dragGroup;
                dragMoved = 0;
            }
        }
        node = next;
    }

    if (candidate) {
        const int id = candidate->id, value = candidate->value;
        regionHit = 1;
        hitRegionId = id;
        if (candidateKind == kTouchTap) capturedRegion = -1;
        // The handler may add or remove regions; nothing of the walk is used after it.
        if (handler_) handler_(id, value, candidateKind, candidateState, dragMoved);
    } else if (c >= 0 && capturedRegion == c) {
        // The finger is off the captured region: HasRegionHit and GetHitRegion still name it, but
        // the handler isn't called.
        regionHit = 1;
        hitRegionId = c;
    }
}

// Follows rear points across steps by id. Old slots are matched or marked lost first, then new
// points take free slots, and only then are movements measured, so a new point begins with a
// movement of 0.
void TouchInput::UpdateRearSlots(const RearPoint* points, int count) {
    if (count > 12) count = 12;
    bool matched[12] = {};
    bool reportHasSlot[12] = {};
    for (int s = 0; s < 12; ++s) {
        RearSlot& slot = rear[s];
        if (slot.key > 0) {
            for (int r = 0; r < count; ++r) {
                if (points[r].id + 1 == slot.key) {
                    matched[s] = true;
                    reportHasSlot[r] = true;
                }
            }
            if (!matched[s]) {
                // The slot stays at -1 for this step and is wiped in the next, so a new point
                // can't take it in the step it was lost.
                slot.key = -1;
                // A lost point keeps where its pending movement would have taken it.
                for (const auto& m : slot.moves) {
                    slot.last[0] += m[0];
                    slot.last[1] += m[1];
                }
            }
        } else {
            slot = RearSlot{};
        }
    }
    for (int r = 0; r < count; ++r) {
        if (reportHasSlot[r]) continue;
        for (int s = 0; s < 12; ++s) {
            if (rear[s].key == 0) {
                rear[s] = RearSlot{};
                rear[s].key = points[r].id + 1;
                rear[s].start[0] = rear[s].last[0] = points[r].x;
                rear[s].start[1] = rear[s].last[1] = points[r].y;
                matched[s] = true;
                break;
            }
        }
    }
    int best[2] = {-1, -1};
    float bestSum[2] = {0, 0};
    for (int r = 0; r < count; ++r) {
        for (int s = 0; s < 12; ++s) {
            RearSlot& slot = rear[s];
            if (slot.key != points[r].id + 1) continue;
            const float mx = points[r].x - slot.last[0], my = points[r].y - slot.last[1];
            // Ring of the last four movements. Entries not yet filled are 0, so a fresh point
            // averages low: a single movement of 8 gives 8 / 4 = 2.
            slot.moves[slot.moveIndex][0] = mx;
            slot.moves[slot.moveIndex][1] = my;
            slot.moveIndex = (slot.moveIndex + 1) & 3;
            slot.last[0] = points[r].x;
            slot.last[1] = points[r].y;
            ++slot.uses;
            float avg = 0, sumX = 0;
            for (const auto& m : slot.moves) {
                avg += std::sqrt(m[0] * m[0] + m[1] * m[1]);
                sumX += m[0];
            }
            avg /= 4;
            const float sx = points[r].x - slot.start[0], sy = points[r].y - slot.start[1];
            if (sx * sx + sy * sy >= 16 && avg < 4) {
                slot.start[0] = points[r].x;
                slot.start[1] = points[r].y;
            }
            // The point with the largest sideways travel over its last four movements stands for
            // its half of the panel.
            const int half = points[r].x < 480 ? 0 : 1;
            if (best[half] < 0 || std::fabs(sumX) > std::fabs(bestSum[half])) {
                best[half] = s;
                bestSum[half] = sumX;
            }
            break;
        }
    }
    rearTwist = 0;
    if (best[0] >= 0 && best[1] >= 0) {
        const float l = bestSum[0], r = bestSum[1];
        // A twist needs both halves to travel over 60 units in opposite directions by nearly the
        // same amount. Left -80 and right 90 add up to 10 and give 2; -70 and 110 add up to 40 and
        // give 0.
        if (((l < -60 && r > 60) || (l > 60 && r < -60)) && std::fabs(l + r) < 30) rearTwist = l < 0 ? 2 : 1;
    }
}

bool TouchInput::FindBestRearPoint(float* x, float* y) const {
    int best = -1;
    float bestAvg = 0;
    for (int s = 0; s < 12; ++s) {
        if (rear[s].key <= 0) continue;
        float avg = 0;
        for (const auto& m : rear[s].moves) avg += std::sqrt(m[0] * m[0] + m[1] * m[1]);
        avg /= 4;
        if (best < 0 || avg < bestAvg) {
            best = s;
            bestAvg = avg;
        }
    }
    if (best < 0) return false;
    *x = rear[best].last[0];
    *y = rear[best].last[1];
    return true;
}

// Appends a region; null when there is no memory. It starts inactive and with no gestures, so it
// gets nothing until both are set. Duplicate ids aren't refused, and FindRegion then returns the
// one added first.
TouchRegion* TouchInput::AddRegion(int id) {
    const bool core = CoreIsSetUp() != 0;
    void* mem = core ? CoreMalloc(sizeof(TouchRegion), "resList") : std::malloc(sizeof(TouchRegion));
    if (!mem) return nullptr;
    TouchRegion* node = new (mem) TouchRegion();
    node->id = id;
    // Kept per node because the core heap may be set up between two calls, and FreeRegion must
    // return the block to the heap it came from.
    node->fromCoreHeap = core;
    if (!regions) {
        regions = node;
    } else {
        TouchRegion* tail = regions;
        while (tail->next) tail = tail->next;
        tail->next = node;
        node->prev = tail;
    }
    return node;
}

void TouchInput::FreeRegion(TouchRegion* node) {
    if (node->prev) node->prev->next = node->next;
    else regions = node->next;
    if (node->next) node->next->prev = node->prev;
    const bool core = node->fromCoreHeap;
    node->~TouchRegion();
    if (core) CoreFree(node);
    else std::free(node);
}

// Id -1 gives the head of the list, or null if it is empty, so RemoveRegion(-1) and the
// single-region setters act on the first region.
TouchRegion* TouchInput::FindRegion(int id) const {
    if (id == -1) return regions;
    for (TouchRegion* n = regions; n; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

int TouchInput::RemoveRegion(int id) {
    TouchRegion* node = FindRegion(id);
    if (!node) return 0;
    FreeRegion(node);
    return 1;
}

void TouchInput::RemoveAllRegions() {
    while (regions) FreeRegion(regions);
}

// delay and pending aren't copied, so a switch scheduled earlier still fires and replaces the
// active value set here.
int TouchInput::SetRegionRect(int id, const TouchRegion& record) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->dragGroup = record.dragGroup;
    n->active = record.active;
    n->remove = record.remove;
    n->shape = record.shape;
    for (int i = 0; i < 4; ++i) n->geometry[i] = record.geometry[i];
    n->gestures = record.gestures;
    n->value = record.value;
    return 1;
}

namespace {
// With a delay the current active value stays until Regions has counted down; without one the
// change is immediate and cancels a switch still waiting.
void Activate(TouchRegion* n, int value, int delay) {
    if (delay >= 1) {
        n->pending = static_cast<uint8_t>(value);
        n->delay = delay;
    } else {
        n->active = static_cast<uint8_t>(value);
        n->delay = 0;
    }
}
}  // namespace

// Calls f for the regions with ids from first to last, both included, and returns 1 if there was
// at least one. f must not free the node, since n->next is read after it.
template <class F>
int TouchInput::ForEachId(int first, int last, F f) {
    int any = 0;
    for (TouchRegion* n = regions; n; n = n->next) {
        if (n->id >= first && n->id <= last) {
            f(n);
            any = 1;
        }
    }
    return any;
}

int TouchInput::SetRegionFlag(int id, int value, int delay) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    Activate(n, value, delay);
    return 1;
}

int TouchInput::SetRegionsActive(int firstId, int lastId, int value, int delay) {
    return ForEachId(firstId, lastId, [&](TouchRegion* n) { Activate(n, value, delay); });
}

int TouchInput::SetRegionShape(int id, int shape) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->shape = shape;
    return 1;
}

int TouchInput::SetRegionArea(int id, float x0, float y0, float x1, float y1) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->geometry[0] = x0, n->geometry[1] = y0, n->geometry[2] = x1, n->geometry[3] = y1;
    return 1;
}

// Leaves the shape alone: unless SetRegionShape has made it non-zero, Regions reads these numbers
// as a rectangle.
int TouchInput::SetRegionCircle(int id, float x, float y, float radius) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->geometry[0] = x, n->geometry[1] = y, n->geometry[2] = 0, n->geometry[3] = radius;
    return 1;
}

int TouchInput::SetRegionGestures(int id, int mask) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->gestures = mask;
    return 1;
}

int TouchInput::SetRegionValue(int id, int value) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->value = value;
    return 1;
}

int TouchInput::SetRegionDragGroup(int id, int group) {
    TouchRegion* n = FindRegion(id);
    if (!n) return 0;
    n->dragGroup = group;
    return 1;
}

int TouchInput::SetRegionsDragGroup(int firstId, int lastId, int group) {
    return ForEachId(firstId, lastId, [&](TouchRegion* n) { n->dragGroup = group; });
}
