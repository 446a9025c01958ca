/*
 * Runs a fixed set of scrolling row lists moved by the front touch panel, the rear panel or a pad,
 * and reports what happens through callbacks. Update with a negative slot reads the touch points
 * once into a shared gesture record, then steps the open lists; input changes a scroll target or a
 * velocity, and the scroll position, counted in rows, follows. A slot is allocated, given items
 * and opened before a full update or drawing includes it. Order 0 is the front list, which alone
 * takes drags and pad input. Item edits collect in a second array that replaces the live one at
 * the next step or drawing.
 */
#include "menu/touchlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/pad.h"
#include "app/touchpanels.h"
#include "libmisc/libcpu.h"

namespace {

constexpr uint32_t kDirections = kTouchPadUp | kTouchPadDown | kTouchPadLeft | kTouchPadRight;

// The upper bound wins when the bounds cross. On an empty list Clamp(v, 0, -1) gives -1, which the
// row range functions hand on as "no row".
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// A looping list is a plain list whose items repeat until it is about 1048576 pixels long. Ten
// items of pitch 64 give 1048576 / 640 = 1638 copies, or 16380 virtual rows. At least three copies
// are made however long the items are, and an empty list keeps a factor of 1. The 64-bit product
// keeps a large count from overflowing.
int RepeatFactor(int count, int pitch, bool loop) {
    if (!loop) return 1;
    const int64_t product = static_cast<int64_t>(count) * pitch;
    if (product < 1) return 1;
    return std::max<int64_t>(3, 1048576 / product);
}

// Returns null both for an empty source and when the allocation fails, so callers set their count
// from the result and not from the count they asked for. The items are copied byte by byte, so
// TouchListItem has to stay trivially copyable.
TouchListItem* CopyItems(const TouchListItem* from, int count) {
    if (count <= 0 || !from) return nullptr;
    auto* to = static_cast<TouchListItem*>(CoreMalloc(static_cast<uint32_t>(count) * sizeof(TouchListItem), "TouchList"));
    if (to) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(TouchListItem));
    return to;
}

void Average(const float ring[4], float* out) { *out = (ring[0] + ring[1] + ring[2] + ring[3]) / 4; }

}  // namespace

CTouchList::CTouchList(TouchPanels* panels) : panels_(panels) {}

CTouchList::~CTouchList() {
    for (TouchListSlot& s : slots_) FreeBuffers(s);
}

// A slot counts as allocated when its id equals its own index. The public methods go through this
// test, which makes a call with a bad or freed slot number do nothing.
TouchListSlot* CTouchList::Get(int slot) {
    if (slot < 0 || slot >= kSlots || slots_[slot].id != slot) return nullptr;
    return &slots_[slot];
}

const TouchListSlot* CTouchList::Get(int slot) const {
    if (slot < 0 || slot >= kSlots || slots_[slot].id != slot) return nullptr;
    return &slots_[slot];
}

// Clears the pointers but not the counts; the caller must set those to match.
void CTouchList::FreeBuffers(TouchListSlot& s) {
    CoreFree(s.items);
    CoreFree(s.editedItems);
    s.items = s.editedItems = nullptr;
}

// ---------------------------------------------------------------- slots

void CTouchList::Init() {
    for (int i = 0; i < kSlots; ++i) ResetSlot(i, true);
    // Readers of the draw order stop at the first -1.
    for (int8_t& o : drawOrder_) o = -1;
    inputLock_ = 0;
    ReadGestures(true);
}

// Takes the lowest free slot, or returns -1 when none is left. The slot starts closed and without
// items.
int CTouchList::Alloc() {
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[i].id != -1) continue;
        ResetSlot(i, true);
        slots_[i].id = i;
        return i;
    }
    return -1;
}

void CTouchList::ResetSlot(int slot, bool freeBuffers) {
    if (slot < 0 || slot >= kSlots) return;
    TouchListSlot& s = slots_[slot];
    // An open slot leaves the draw order first, so no entry points at a free slot.
    if (s.order >= 0) RemoveOrder(s);
    if (freeBuffers) FreeBuffers(s);
    TouchListItem* items = s.items;
    TouchListItem* edited = s.editedItems;
    // The assignment overwrites the buffer pointers too, which is why they are freed or saved
    // beforehand.
    s = TouchListSlot{};
    if (!freeBuffers) {
        // Kept for a later Alloc, which frees them.
        s.items = items;
        s.editedItems = edited;
    }
}

bool CTouchList::Free(int slot) {
    if (slot < 0) {
        bool any = false;
        // The call stands before the "||" so that it runs for each slot; the other way round, the
        // first success would skip the rest.
        for (int i = 0; i < kSlots; ++i) any = Free(i) || any;
        return any;
    }
    if (!Get(slot)) return false;
    Close(slot);
    ResetSlot(slot, true);
    return true;
}

int CTouchList::OpenCount() const {
    int n = 0;
    for (const TouchListSlot& s : slots_)
        if (s.id >= 0 && s.order >= 0) ++n;
    return n;
}

// Rebuilds the index array from the slots' order values: front list first, unused entries -1. It
// has to run after any change to an order value, since hit tests and drawing walk this array.
void CTouchList::SortOrder() {
    int n = 0;
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].id >= 0 && slots_[i].order >= 0) drawOrder_[n++] = static_cast<int8_t>(i);
    for (int i = n; i < kSlots; ++i) drawOrder_[i] = -1;
    // Stable exchange sort of at most four entries.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j + 1 < n - i; ++j)
            if (slots_[drawOrder_[j]].order > slots_[drawOrder_[j + 1]].order) std::swap(drawOrder_[j], drawOrder_[j + 1]);
}

// Expects a slot that is not in the order yet. Lists at or behind the wanted place move back by
// one: with A at 0 and B at 1, inserting C at 0 gives C 0, A 1, B 2. A place beyond the end
// becomes the last one, so the values stay gapless from 0.
void CTouchList::InsertOrder(TouchListSlot& s, int order) {
    order = Clamp(order, 0, OpenCount());
    for (TouchListSlot& o : slots_)
        if (&o != &s && o.id >= 0 && o.order >= order) ++o.order;
    s.order = order;
    SortOrder();
}

// Closes the gap the list leaves. It must be called on an open slot: an old order of -1 would move
// all open lists forward by one.
void CTouchList::RemoveOrder(TouchListSlot& s) {
    const int old = s.order;
    s.order = -1;
    for (TouchListSlot& o : slots_)
        if (o.id >= 0 && o.order > old) --o.order;
    SortOrder();
}

// The virtual counts depend on item count, pitch and loop. While a slot is closed, SetItems and
// SetLayout leave them as they were, and Open brings them up to date.
void CTouchList::RecountVirtual(TouchListSlot& s) {
    s.repeatFactor = RepeatFactor(s.itemCount, s.pitch, s.loop);
    s.virtualCount = s.itemCount * s.repeatFactor;
    s.editedRepeatFactor = RepeatFactor(s.editedCount, s.pitch, s.loop);
    s.editedVirtualCount = s.editedCount * s.editedRepeatFactor;
}

bool CTouchList::Open(int slot, bool padMode) {
    TouchListSlot* s = Get(slot);
    if (!s || s->order >= 0) return false;
    // A place asked for through SetOrder while the list was closed is used once; otherwise the
    // list opens in front.
    InsertOrder(*s, s->pendingOrder >= 0 ? s->pendingOrder : 0);
    s->pendingOrder = -1;
    // The counts come first: the cursor's placement depends on them.
    RecountVirtual(*s);
    const int v = static_cast<int>(VisibleRows(slot));
    // A negative bound means "not chosen" and gets a default one row in from the edge. With 5
    // whole rows visible the cursor range becomes 1 to 3, so the list scrolls before the cursor
    // reaches its border. With 2 rows both bounds become 1.
    if (s->cursorFirst < 0) s->cursorFirst = 1;
    if (s->cursorFirst >= v) s->cursorFirst = v - 1;
    if (s->cursorLast < 0) s->cursorLast = v < 3 ? v - 1 : v - 2;
    if (s->cursorLast >= v) s->cursorLast = v - 1;
    // Bounds that cross after the clamping give way to the whole view.
    if (s->cursorLast < s->cursorFirst) {
        s->cursorFirst = 0;
        s->cursorLast = v - 1;
    }
    const float target = ScrollTargetFor(slot, s->cursor);
    // Start, target and position are made equal and the animation marked finished, so the list
    // appears in place and does not glide there.
    s->scroll = s->animStart = s->animTarget = target;
    s->animParam = 1;
    // The event sent below carries this value, so it has to match the new position already.
    s->previousScroll = s->scroll;
    s->padMode = padMode ? 1 : 0;
    s->motionCause = kTouchCauseProgram;
    Send(*s, padMode ? kTouchListPadModeOn : kTouchListPadModeOff, s->cursor, 0);
    // The button that opened the list must not act on it.
    s->padBits = s->previousPadBits = 0xFFFFFFFFu;
    return true;
}

// Closing only takes the list out of the draw order. Items, cursor and settings stay for the next
// Open.
bool CTouchList::Close(int slot) {
    if (slot < 0) {
        bool any = false;
        for (int i = 0; i < kSlots; ++i) any = Close(i) || any;
        return any;
    }
    TouchListSlot* s = Get(slot);
    if (!s || s->order < 0) return false;
    RemoveOrder(*s);
    return true;
}

// Closes and reopens the list so that Open works out the virtual counts, cursor range and scroll
// position again. The event callback therefore gets the pad mode event once more.
void CTouchList::Refresh(int slot) {
    TouchListSlot* s = Get(slot);
    if (!s || s->order < 0) return;
    const int order = s->order;
    Close(slot);
    // Without this the reopened list would come to the front.
    s->pendingOrder = order;
    Open(slot, s->padMode != 0);
    s->motionCause = kTouchCauseProgram;
}

// Returns the order before the call, which is -1 for a closed list as well as for a bad slot. On a
// closed list the wanted order is stored until Open.
int CTouchList::SetOrder(int slot, int order) {
    TouchListSlot* s = Get(slot);
    if (!s) return -1;
    const int old = s->order;
    if (old < 0) {
        s->pendingOrder = order;
    } else if (order != old) {
        RemoveOrder(*s);
        InsertOrder(*s, order);
    }
    return old;
}

// ---------------------------------------------------------------- items

void CTouchList::SetItems(int slot, const TouchListItem* items, int count, int pitch, int activeHeight) {
    TouchListSlot* s = Get(slot);
    if (!s) return;
    // Copied before the old buffers go: the caller may pass the slot's own items.
    TouchListItem* copy = CopyItems(items, count);
    // This also drops edits that were not committed yet, so their counts are cleared below.
    FreeBuffers(*s);
    s->items = copy;
    s->itemCount = copy ? count : 0;
    s->editedCount = s->editedVirtualCount = 0;
    s->editedRepeatFactor = 1;
    s->editedEmpty = 0;
    // RowAtPoint and RowGeometry divide by the pitch, so it must not be zero.
    s->pitch = std::max(1, pitch);
    s->activeHeight = activeHeight;
    // An open list needs its virtual rows counted again for the new items and pitch.
    if (s->order >= 0) Refresh(slot);
}

int CTouchList::InsertItem(int slot, const TouchListItem& item, int position) {
    TouchListSlot* s = Get(slot);
    if (!s) return 0;
    // The first edit starts from a copy of the live items. editedEmpty tells a list edited down to
    // nothing from one without edits, both of which have a null editedItems.
    if (!s->editedItems && !s->editedEmpty) {
        s->editedItems = CopyItems(s->items, s->itemCount);
        s->editedCount = s->editedItems ? s->itemCount : 0;
    }
    const int n = s->editedCount;
    // Position n appends.
    position = Clamp(position, 0, n);
    auto* grown = static_cast<TouchListItem*>(CoreMalloc(static_cast<uint32_t>(n + 1) * sizeof(TouchListItem), "TouchList"));
    // Nothing has been freed at this point, so a failed allocation leaves the edited list as it
    // was.
    if (!grown) return n;
    if (s->editedItems) {
        // Copies the two halves around a gap. Inserting at 1 into 3 items copies one item to 0 and
        // two items to 2 and 3.
        std::memcpy(grown, s->editedItems, static_cast<size_t>(position) * sizeof(TouchListItem));
        std::memcpy(grown + position + 1, s->editedItems + position, static_cast<size_t>(n - position) * sizeof(TouchListItem));
        CoreFree(s->editedItems);
    }
    grown[position] = item;
    s->editedItems = grown;
    s->editedCount = n + 1;
    s->editedEmpty = 0;
    RecountVirtual(*s);
    return s->editedCount;
}

// Mode 0 removes the first item whose id is the key; mode 1 takes the key as a position and pulls
// it into range. Other modes and unknown ids remove nothing. The result is the number of items
// left.
int CTouchList::RemoveItem(int slot, int key, int mode) {
    TouchListSlot* s = Get(slot);
    if (!s) return 0;
    if (!s->editedItems && !s->editedEmpty) {
        s->editedItems = CopyItems(s->items, s->itemCount);
        s->editedCount = s->editedItems ? s->itemCount : 0;
        // Done before the early returns below, because GetCount reads the edited counts as soon as
        // an edited array exists.
        RecountVirtual(*s);
    }
    const int n = s->editedCount;
    if (n <= 0 || !s->editedItems) return n;
    int at = -1;
    if (mode == 0) {
        for (int i = 0; i < n && at < 0; ++i)
            if (s->editedItems[i].id == key) at = i;
    } else if (mode == 1) {
        at = Clamp(key, 0, n - 1);
    }
    if (at < 0) return n;
    if (n == 1) {
        CoreFree(s->editedItems);
        s->editedItems = nullptr;
        s->editedCount = 0;
        // With the array gone, this flag is what tells CommitEdits to empty the live list.
        s->editedEmpty = 1;
    } else {
        // Source and destination overlap, so this must be memmove.
        std::memmove(s->editedItems + at, s->editedItems + at + 1, static_cast<size_t>(n - at - 1) * sizeof(TouchListItem));
        s->editedCount = n - 1;
    }
    RecountVirtual(*s);
    return s->editedCount;
}

// Hands the edited array over to the live pointer without copying. It runs at the start of
// UpdateSlot and DrawSlot, so a callback that inserts or removes items does not change the rows
// being stepped or drawn at that moment. Scroll and cursor are left alone; the following step
// brings them back into range.
void CTouchList::CommitEdits(int slot) {
    TouchListSlot* s = Get(slot);
    if (!s || (!s->editedItems && !s->editedEmpty)) return;
    CoreFree(s->items);
    s->items = s->editedItems;
    s->itemCount = s->editedItems ? s->editedCount : 0;
    s->repeatFactor = s->editedRepeatFactor;
    s->virtualCount = s->itemCount ? s->editedVirtualCount : 0;
    s->editedItems = nullptr;
    s->editedCount = s->editedVirtualCount = 0;
    s->editedRepeatFactor = 1;
    s->editedEmpty = 0;
}

// ---------------------------------------------------------------- settings

void CTouchList::SetPosition(int slot, int x, int y) {
    if (TouchListSlot* s = Get(slot)) s->x = x, s->y = y;
}

void CTouchList::SetViewSize(int slot, int width, int height) {
    if (TouchListSlot* s = Get(slot)) {
        // VisibleRows reads the size at each call, so the new size acts at once. The cursor range,
        // however, is fitted to the view only when the list opens.
        s->width = width;
        s->height = height;
        s->motionCause = kTouchCauseProgram;
    }
}

void CTouchList::SetLayout(int slot, int orientation, bool loop) {
    TouchListSlot* s = Get(slot);
    if (!s || (orientation != 0 && orientation != 1)) return;
    // 0 scrolls vertically, 1 horizontally.
    s->orientation = orientation;
    s->loop = loop ? 1 : 0;
    if (s->order >= 0) Refresh(slot);
}

void CTouchList::SetCursorRange(int slot, int first, int last) {
    if (TouchListSlot* s = Get(slot)) {
        // Stored unchecked. Open replaces negative bounds and clamps the rest; on an open list the
        // values act as given.
        s->cursorFirst = first;
        s->cursorLast = last;
        s->motionCause = kTouchCauseProgram;
    }
}

void CTouchList::SetEndMargins(int slot, bool on) {
    if (TouchListSlot* s = Get(slot)) {
        s->endMargins = on ? 1 : 0;
        s->motionCause = kTouchCauseProgram;
    }
}

void CTouchList::SetTouchEnabled(int slot, bool front, bool rear) {
    if (TouchListSlot* s = Get(slot)) {
        s->frontTouch = front ? 1 : 0;
        s->rearTouch = rear ? 1 : 0;
    }
}

void CTouchList::SetPadInput(int slot, bool buttons, bool stick, uint32_t padModeMask, uint32_t decideMask, CPad* pad) {
    if (TouchListSlot* s = Get(slot)) {
        s->padButtons = buttons ? 1 : 0;
        s->padStick = stick ? 1 : 0;
        // Buttons in padModeMask just switch to pad mode, those in decideMask report a decision.
        // The pad is kept as a pointer and read in each step, so it has to outlive its use here;
        // null turns pad input off.
        s->padModeMask = padModeMask;
        s->decideMask = decideMask;
        s->pad = pad;
    }
}

// With this set, a held direction stops at the first or last row of a list that does not loop, and
// a fresh press is needed to wrap round. Returns the former setting.
bool CTouchList::SetKeyRepeat(int slot, bool stopAtEnds) {
    TouchListSlot* s = Get(slot);
    if (!s) return false;
    const bool old = s->stopRepeatAtEnds != 0;
    s->stopRepeatAtEnds = stopAtEnds ? 1 : 0;
    return old;
}

// Holds off touch and pad for all lists together. Running motion goes on, as UpdateSlot still
// steps it.
bool CTouchList::SetInputLock(bool on) {
    const bool old = inputLock_ != 0;
    inputLock_ = on ? 1 : 0;
    return old;
}

// When set, the touch that brings a rear list to the front does not press or decide a row.
bool CTouchList::SetRaiseOnTouch(int slot, bool on) {
    TouchListSlot* s = Get(slot);
    if (!s) return false;
    const bool old = s->raiseOnTouch != 0;
    s->raiseOnTouch = on ? 1 : 0;
    return old;
}

void CTouchList::SetFriction(int slot, float friction) {
    // A negative friction would make the velocity grow.
    if (TouchListSlot* s = Get(slot)) s->friction = friction < 0 ? 0 : friction;
}

float CTouchList::SetScrollSpeed(int slot, float factor) {
    TouchListSlot* s = Get(slot);
    if (!s) return 0;
    const float old = s->speedFactor;
    // Scales the speed that ScrollTo sets, so it acts from the next ScrollTo on. A factor of 1
    // gives about five steps per scroll at a time multiplier of 1.
    s->speedFactor = factor;
    return old;
}

void CTouchList::SetOverscrollMode(int slot, int mode) {
    TouchListSlot* s = Get(slot);
    // Mode 0 stops hard at the ends; mode 1 lets the list run past them and glide back.
    if (s && (mode == 0 || mode == 1)) s->overscrollMode = mode;
}

void CTouchList::SetDrawCallback(int slot, TouchListItemDrawFn item, TouchListDrawFn pre, TouchListDrawFn post) {
    if (TouchListSlot* s = Get(slot)) {
        s->drawItem = item;
        s->preDraw = pre;
        s->postDraw = post;
    }
}

void CTouchList::SetEventCallback(int slot, TouchListEventFn callback) {
    if (TouchListSlot* s = Get(slot)) s->onEvent = callback;
}

// ---------------------------------------------------------------- cursor and scroll

int CTouchList::SetCursor(int slot, int key, int mode) {
    TouchListSlot* s = Get(slot);
    if (!s || s->itemCount <= 0) return -1;
    const int V = s->virtualCount;
    const int old = s->cursor;
    if (mode == 1) {
        s->cursor = Clamp(key, 0, V - 1);
    } else if (mode == 0) {
        const int n = s->itemCount;
        // Mode 0 looks for an item id, up to one full copy in either direction, and takes the
        // nearer match; a tie goes forward. With 5 looping items and the cursor on row 12, the
        // item at index 1 is found ahead on row 16 and behind on row 11, so the cursor goes to 11.
        // An unknown id leaves the cursor where it is.
        const int from = std::max(s->cursor, 0);
        int forward = -1, backward = -1;
        for (int r = from; r < from + n && r < V; ++r) {
            if (s->items[r % n].id == key) {
                forward = r;
                break;
            }
        }
        for (int r = std::min(s->cursor, V) - 1; r >= s->cursor - n && r >= 0; --r) {
            if (s->items[r % n].id == key) {
                backward = r;
                break;
            }
        }
        if (backward >= 0 && (forward < 0 || s->cursor - backward < forward - s->cursor)) s->cursor = backward;
        else if (forward >= 0) s->cursor = forward;
    } else {
        return -1;
    }
    // DrawSlot marks the cursor in pad mode only, so placing it switches that mode on.
    const bool wasPadMode = s->padMode != 0;
    s->padMode = 1;
    // A list still gliding would carry the view away from the new cursor row.
    if (s->cursor != old) s->velocity = 0;
    const float target = ScrollTargetFor(slot, s->cursor);
    // Compared with the target and not the current position, so an animation already heading there
    // is not started again.
    if (target != s->animTarget) ScrollTo(slot, target, s->order < 0);
    if (!wasPadMode) Send(*s, kTouchListPadModeOn, s->cursor, 0);
    if (s->cursor != old) Send(*s, kTouchListCursorMoved, s->cursor, kTouchCauseProgram);
    return s->cursor;
}

void CTouchList::SetScrollPos(int slot, float position, bool atOnce) {
    TouchListSlot* s = Get(slot);
    if (!s) return;
    if (atOnce) {
        // The position is not limited here; for a list that does not loop, the end handling of the
        // next step brings it back. The gliding path keeps the animation speed set last.
        s->scroll = s->animStart = s->animTarget = position;
        s->animParam = 1;
    } else {
        s->animStart = s->scroll;
        s->animTarget = position;
        s->animParam = 0;
    }
}

void CTouchList::ScrollTo(int slot, float target, bool atOnce) {
    TouchListSlot* s = Get(slot);
    if (!s) return;
    s->animTarget = target;
    // The position itself is not written here: with the parameter at 1, the next step copies the
    // target into it.
    if (s->order < 0 || atOnce) {
        s->animStart = target;
        s->animParam = 1;
        s->animSpeed = 1;
    } else {
        s->animStart = s->scroll;
        s->animParam = 0;
        s->animSpeed = 0.2f * s->speedFactor;
    }
    s->motionCause = kTouchCauseProgram;
}

void CTouchList::AddVelocity(int slot, float amount) {
    if (TouchListSlot* s = Get(slot)) {
        s->velocity += amount;
        // Lets the cursor be pulled along with the view again after a touch had picked its row.
        s->touchSelected = 0;
    }
}

// ---------------------------------------------------------------- queries

float CTouchList::GetScrollPos(int slot) const {
    const TouchListSlot* s = Get(slot);
    return s ? s->scroll : 0;
}

int CTouchList::GetCursor(int slot, bool raw) const {
    const TouchListSlot* s = Get(slot);
    if (!s) return 0;
    if (raw) return s->cursor;
    if (s->virtualCount <= 0) return 0;
    // C++ keeps the sign in %, so the count is added before the second %. With 10 rows, -1 becomes
    // 9.
    return (s->cursor % s->virtualCount + s->virtualCount) % s->virtualCount;
}

bool CTouchList::GetCursorItem(int slot, TouchListItem* out) const {
    const TouchListSlot* s = Get(slot);
    // On false the output is left untouched. This reads the live items, while GetItems and
    // GetCount prefer uncommitted edits.
    if (!s || s->itemCount <= 0 || s->cursor < 0 || s->cursor >= s->virtualCount) return false;
    *out = s->items[s->cursor % s->itemCount];
    return true;
}

const TouchListItem* CTouchList::GetItems(int slot) const {
    const TouchListSlot* s = Get(slot);
    if (!s) return nullptr;
    // The array belongs to the slot, so the pointer goes stale with the next edit, commit or
    // SetItems.
    if (s->editedEmpty) return nullptr;
    return s->editedItems ? s->editedItems : s->items;
}

int CTouchList::GetCount(int slot, bool virtualCount) const {
    const TouchListSlot* s = Get(slot);
    if (!s || s->editedEmpty) return 0;
    if (s->editedItems) return virtualCount ? s->editedVirtualCount : s->editedCount;
    return virtualCount ? s->virtualCount : s->itemCount;
}

int CTouchList::GetOrder(int slot) const {
    const TouchListSlot* s = Get(slot);
    return s ? s->order : -1;
}

int CTouchList::FindByOrder(int order) const {
    // The test for a non-negative order matters because closed slots hold -1.
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].id == i && order >= 0 && slots_[i].order == order) return i;
    return -1;
}

bool CTouchList::IsValid(int slot) const { return Get(slot) != nullptr; }

bool CTouchList::ItemAtPoint(int* outSlot, TouchListItem* outItem, int x, int y) const {
    for (int8_t index : drawOrder_) {
        if (index < 0) break;
        if (!HitSlot(index, x, y, false)) continue;
        const int row = RowAtPoint(index, x, y);
        // The front list under the point decides: a gap between its rows ends the search and does
        // not look through to a list behind.
        if (row < 0) return false;
        if (outSlot) *outSlot = index;
        if (outItem) *outItem = *ItemOfRow(slots_[index], row);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- geometry

float CTouchList::VisibleRows(int slot) const {
    // Fractional on purpose: a height of 300 at a pitch of 64 gives 4.6875 rows.
    const TouchListSlot* s = Get(slot);
    if (!s || s->pitch == 0) return 0;
    return static_cast<float>(s->orientation ? s->width : s->height) / static_cast<float>(s->pitch);
}

void CTouchList::VisibleRange(int slot, int* first, int* last) const {
    const TouchListSlot* s = Get(slot);
    if (!s) {
        *first = *last = -1;
        return;
    }
    const int V = s->virtualCount;
    int f = static_cast<int>(s->scroll);
    const float end = s->scroll + VisibleRows(slot);
    int l = static_cast<int>(end);
    // A row that would start exactly at the far edge is not visible. Scroll 2 with 5 rows ends at
    // 7, so row 6 is the last; scroll 2.5 ends at 7.5 and row 7 counts. An empty list yields -1
    // for both results.
    if (static_cast<float>(l) == end) --l;
    f = Clamp(f, 0, V - 1);
    l = Clamp(l, 0, V - 1);
    *first = f;
    *last = std::max(l, f);
}

void CTouchList::CursorWindow(int slot, int* first, int* last) const {
    const TouchListSlot* s = Get(slot);
    if (!s) {
        *first = *last = -1;
        return;
    }
    const int V = s->virtualCount;
    // Gives the rows the cursor may rest on at the current scroll. A partly scrolled row at the
    // start falls short of the range, hence the extra 1: at scroll 2.5 with range 1 to 3, the
    // first is 3.5 cut to 3 plus 1 = 4 and the last is 5.5 cut to 5.
    const bool fraction = s->scroll != std::trunc(s->scroll);
    int f = static_cast<int>(s->scroll + static_cast<float>(s->cursorFirst)) + (fraction ? 1 : 0);
    int l = static_cast<int>(s->scroll + static_cast<float>(s->cursorLast));
    f = Clamp(f, 0, V - 1);
    l = Clamp(l, 0, V - 1);
    *first = f;
    *last = std::max(l, f);
}

void CTouchList::ScrollLimits(int slot, float* min, float* max) const {
    const TouchListSlot* s = Get(slot);
    if (!s) {
        *min = *max = 0;
        return;
    }
    const float v = VisibleRows(slot);
    // Ten rows with 5 visible scroll from 0 to 5. End margins let the outer rows reach the cursor
    // range: with range 1 to 3 the limits become -1 and 5 + (5 - 3 - 1) = 6. A list shorter than
    // its view gets a negative upper value, which is raised to the lower one so that it stays put.
    float lo = 0, hi = static_cast<float>(s->virtualCount) - v;
    if (s->endMargins) {
        lo = -static_cast<float>(s->cursorFirst);
        const float extra = v - static_cast<float>(s->cursorLast) - 1;
        if (extra > 0) hi += extra;
    }
    *min = lo;
    *max = std::max(hi, lo);
}

// Finds the smallest scroll that brings the row into the cursor window. At scroll 0 with range 1
// to 3, row 4 needs 4 - 3 = 1, while rows 1 to 3 need none. The limits come last, so rows near the
// ends may rest outside the range.
float CTouchList::ScrollTargetFor(int slot, int row) const {
    const TouchListSlot* s = Get(slot);
    if (!s) return 0;
    int wf, wl;
    CursorWindow(slot, &wf, &wl);
    float target = s->scroll;
    if (row < wf) target = static_cast<float>(row - s->cursorFirst);
    else if (row > wl) target = static_cast<float>(row - s->cursorLast);
    float lo, hi;
    ScrollLimits(slot, &lo, &hi);
    return std::min(std::max(target, lo), hi);
}

bool CTouchList::HitSlot(int slot, int x, int y, bool topmost) const {
    const TouchListSlot* s = Get(slot);
    if (!s) return false;
    // The left and top edges belong to the list, the right and bottom ones do not, so adjoining
    // lists do not share a pixel.
    if (!topmost) return s->x <= x && x < s->x + s->width && s->y <= y && y < s->y + s->height;
    for (int8_t index : drawOrder_) {
        if (index < 0) break;
        if (HitSlot(index, x, y, false)) return index == slot;
    }
    return false;
}

int CTouchList::RowAtPoint(int slot, int x, int y) const {
    const TouchListSlot* s = Get(slot);
    if (!s || s->itemCount <= 0 || s->virtualCount <= 0 || !HitSlot(slot, x, y, true)) return -1;
    // Pixel distance from the start of row 0, with the scrolled part included.
    const int along = (s->orientation ? x - s->x : y - s->y) + static_cast<int>(s->scroll * static_cast<float>(s->pitch));
    int first, last;
    VisibleRange(slot, &first, &last);
    const int row = Clamp(along / s->pitch, first, last);
    // Distance from the middle of the row; the active height is centred there and the rest of the
    // pitch is a gap. At pitch 64 and active height 48, distance 200 lies in row 3 at offset -24
    // and hits, while 199 has offset -25 and misses. Points past the last row are clamped to it
    // and then normally fail this test.
    const int offset = along - s->pitch / 2 - row * s->pitch;
    if (s->activeHeight >= 2 * std::abs(offset) && row >= first && row <= last) return row;
    return -1;
}

void CTouchList::RowGeometry(int slot, int row, float* along, float* visibility) const {
    const TouchListSlot* s = Get(slot);
    if (!s || s->pitch == 0) {
        *along = *visibility = 0;
        return;
    }
    const float pitch = static_cast<float>(s->pitch);
    const float viewStart = static_cast<float>(s->orientation ? s->x : s->y);
    const float viewEnd = viewStart + static_cast<float>(s->orientation ? s->width : s->height);
    // The visibility is the room to the nearer edge in rows: 0 or more is fully visible, -0.5 half
    // cut off, -1 or less out of view.
    const float start = (static_cast<float>(row) - s->scroll) * pitch + viewStart;
    *along = start;
    *visibility = std::min((start - viewStart) / pitch, (viewEnd - (start + pitch)) / pitch);
}

const TouchListItem* CTouchList::ItemOfRow(const TouchListSlot& s, int row) const {
    if (row < 0 || s.itemCount <= 0 || !s.items) return nullptr;
    // The remainder maps a virtual row of any copy back to its real item.
    return &s.items[row % s.itemCount];
}

// ---------------------------------------------------------------- events and drawing

void CTouchList::Send(TouchListSlot& s, int kind, int row, int cause) {
    if (!s.onEvent) return;
    TouchListEvent e;
    e.slot = s.id;
    e.kind = kind;
    // Points into the live array, so the receiver should copy what it keeps beyond the next
    // SetItems, commit or Free.
    e.item = ItemOfRow(s, row);
    e.scroll = s.scroll;
    e.previousScroll = s.previousScroll;
    float along;
    RowGeometry(s.id, row, &along, &e.visibility);
    // Just the cursor event carries a cause, and an unset one counts as caused by the program.
    e.cause = kind == kTouchListCursorMoved ? (cause ? cause : kTouchCauseProgram) : 0;
    s.onEvent(&e);
}

void CTouchList::Draw(int slot) {
    if (slot < 0) {
        int n = 0;
        while (n < kSlots && drawOrder_[n] >= 0) ++n;
        // Entry 0 is the front list, so it is drawn last and lands on top.
        for (int i = n - 1; i >= 0; --i) DrawSlot(slots_[drawOrder_[i]]);
        return;
    }
    if (TouchListSlot* s = Get(slot)) DrawSlot(*s);
}

void CTouchList::DrawSlot(TouchListSlot& s) {
    // The row range and the items used below must come from the same array.
    CommitEdits(s.id);
    const TouchListDrawInfo info{s.id, s.x, s.y, s.width, s.height, s.order};
    if (s.preDraw) s.preDraw(&info);
    if (s.drawItem && s.itemCount > 0 && s.virtualCount > 0) {
        int first, last;
        VisibleRange(s.id, &first, &last);
        for (int row = first; row <= last; ++row) {
            TouchListItemDrawInfo r;
            r.item = ItemOfRow(s, row);
            float along;
            RowGeometry(s.id, row, &along, &r.visibility);
            r.x = s.orientation ? along : static_cast<float>(s.x);
            r.y = s.orientation ? static_cast<float>(s.y) : along;
            r.pitch = s.pitch;
            r.pressed = row == s.pressedRow;
            r.cursor = s.padMode && row == s.cursor;
            r.underFinger = row == s.rowUnderFinger;
            s.drawItem(&info, &r);
        }
    }
    if (s.postDraw) s.postDraw(&info);
}

// ---------------------------------------------------------------- input

void CTouchList::ReadGestures(bool reset) {
    // Fills the record that the slots share. Update with a negative slot calls this once; Update
    // for a single slot reuses the last reading.
    TouchListGestures& g = gestures_;
    const int s = timeMultiplier;
    int front = 0, rear = 0;
    TouchPointRecord first{};
    TouchPointRecord rearPoints[8];
    // While locked, no points are counted and the panels look untouched.
    if (!inputLock_ && panels_) {
        TouchPointRecord p;
        for (int n = 0; panels_->GetTouchPoint(n, &p); ++n) {
            if (p.panel == 0) {
                if (front++ == 0) first = p;
            } else if (p.panel == 1) {
                // Points beyond the array are counted but not stored; the count is cut to 8 after
                // the loop.
                if (rear < 8) rearPoints[rear] = p;
                ++rear;
            }
        }
    }
    rear = std::min(rear, 8);
    // Remembers the highest finger count until all front fingers are up. A contact that had two
    // fingers therefore does not turn into a one-finger drag when one of them lifts.
    if (front > g.mostFront || front == 0 || reset) g.mostFront = front;
    g.single = g.mostFront == 1 ? 1 : 0;
    g.rearDrag = (!g.single && rear > 0) ? 1 : 0;

    g.width = fullSizeTouch ? TouchPanels::kPictureWidth : TouchPanels::kPictureWidth / 2;
    g.height = fullSizeTouch ? TouchPanels::kPictureHeight : TouchPanels::kPictureHeight / 2;
    // The longest path that still counts as a tap. The division is an integer one: a width of 960
    // gives 17.
    g.tapSlop = static_cast<float>(g.width / 55);

    // The panel's coordinate range per axis.
    auto range = [&](int panel, int axis, int* lo, int* hi) {
        *lo = 0;
        *hi = axis ? TouchPanels::kPictureHeight : TouchPanels::kPictureWidth;
        if (panels_) {
            *lo = panels_->panels[panel].rawRange[axis];
            *hi = panels_->panels[panel].rawRange[axis + 2];
        }
        // Keeps the span from being zero in the interpolation.
        if (*hi == *lo) *hi = *lo + 1;
    };
    auto mapPos = [&](int panel, int axis, int v) {
        int lo, hi;
        range(panel, axis, &lo, &hi);
        return InterpolateInt(0, axis ? g.height : g.width, lo, hi, v);
    };
    auto mapDelta = [&](int panel, int axis, int d) {
        int lo, hi;
        range(panel, axis, &lo, &hi);
        // Interpolated at ten times the size and scaled back, which keeps tenths of a pixel that
        // whole numbers would lose on slow drags.
        return static_cast<float>(InterpolateInt(0, 10 * (axis ? g.height : g.width), 0, hi - lo, d)) * 0.1f;
    };

    if (!g.single || reset) {
        for (int i = 0; i < 4; ++i) g.ringX[i] = g.ringY[i] = 0;
        g.ringIndex = 0;
        g.movedX = g.movedY = 0;
        g.averageX = g.averageY = 0;
        g.dx = g.dy = 0;
        g.touchState = 0;
    }
    if (g.single && !reset) {
        g.touchState = first.kind;
        g.downX = mapPos(0, 0, first.startX);
        g.downY = mapPos(0, 1, first.startY);
        g.x = mapPos(0, 0, first.x);
        g.y = mapPos(0, 1, first.y);
        g.dx = mapDelta(0, 0, first.dx);
        g.dy = mapDelta(0, 1, first.dy);
        // Adds up the path travelled and not the distance from the start, so a finger that moves
        // away and returns is no tap.
        g.movedX += std::fabs(g.dx);
        g.movedY += std::fabs(g.dy);
        g.ringX[g.ringIndex] = g.dx;
        g.ringY[g.ringIndex] = g.dy;
        // The ring holds the last four movements and their average becomes the flick speed. It is
        // cleared between contacts, so two steps of 8 average to (8 + 8 + 0 + 0) / 4 = 4.
        g.ringIndex = (g.ringIndex + 1) & 3;
        Average(g.ringX, &g.averageX);
        Average(g.ringY, &g.averageY);
    }

    auto clearRear = [&] {
        for (int i = 0; i < 4; ++i) g.rearRingX[i] = g.rearRingY[i] = 0;
        g.rearRingIndex = 0;
        g.rearAverageX = g.rearAverageY = 0;
        g.rearDx = g.rearDy = 0;
    };
    if (g.rearDrag && !reset) {
        // Once fingers move, the dead zone shrinks to a quarter, so a slow drag does not stutter.
        // For a width of 960 and a multiplier of 1 it falls from 2.4 to 0.6 pixels.
        const bool moving = g.rearState == 1 || g.rearState == 2;
        const float zoneX = 0.0025f * static_cast<float>(s) * (moving ? 0.25f : 1.0f);
        const float zoneY = 0.005f * static_cast<float>(s) * (moving ? 0.25f : 1.0f);
        g.rearLowX = g.rearHighX = g.rearLowY = g.rearHighY = 0;
        for (int i = 0; i < rear; ++i) {
            float dx = mapDelta(1, 0, rearPoints[i].dx), dy = mapDelta(1, 1, rearPoints[i].dy);
            if (std::fabs(dx) / static_cast<float>(g.width) < zoneX) dx = 0;
            if (std::fabs(dy) / static_cast<float>(g.height) < zoneY) dy = 0;
            g.rearLowX = std::min(g.rearLowX, dx);
            g.rearHighX = std::max(g.rearHighX, dx);
            g.rearLowY = std::min(g.rearLowY, dy);
            g.rearHighY = std::max(g.rearHighY, dy);
        }
        // Adding the extremes of both directions counts parallel fingers once and lets opposite
        // ones cancel: 3 and 5 give 5, -3 and 5 give 2.
        g.rearDx = g.rearLowX + g.rearHighX;
        g.rearDy = g.rearLowY + g.rearHighY;
        // The state runs 1 when movement starts, 2 while it lasts and 4 in the step it ends.
        // Fingers that merely rest end up at 0 and are not a drag.
        if (g.rearLowX != 0 || g.rearHighX != 0 || g.rearLowY != 0 || g.rearHighY != 0) {
            g.rearState = moving ? 2 : 1;
        } else if (moving) {
            g.rearState = 4;
        } else {
            g.rearState = 0;
            g.rearDrag = 0;
            clearRear();
        }
        if (g.rearDrag) {
            g.rearRingX[g.rearRingIndex] = g.rearDx;
            g.rearRingY[g.rearRingIndex] = g.rearDy;
            g.rearRingIndex = (g.rearRingIndex + 1) & 3;
            Average(g.rearRingX, &g.rearAverageX);
            Average(g.rearRingY, &g.rearAverageY);
        }
    }
    if (reset) {
        g.rearState = 0;
        g.rearDrag = 0;
        clearRear();
    } else if (!g.rearDrag) {
        if (g.rearState == 1 || g.rearState == 2) {
            // The finger left: handle the release in this step.
            g.rearState = 4;
            // The averages are left as they are here, since UpdateSlot takes the release speed
            // from them.
            g.rearDrag = 1;
        } else {
            g.rearState = 0;
            clearRear();
        }
    }
}

void CTouchList::Update(int slot) {
    if (slot < 0) {
        // Read once before the loop, so all lists act on the same gesture.
        ReadGestures(false);
        for (TouchListSlot& s : slots_)
            if (s.id >= 0 && s.order >= 0) UpdateSlot(s);
        return;
    }
    TouchListSlot* s = Get(slot);
    if (s && s->order >= 0) UpdateSlot(*s);
}

void CTouchList::MovePadCursor(TouchListSlot& s, uint32_t presses, uint32_t repeats) {
    const bool vertical = s.orientation == 0;
    // The directions along the list move by one row, the ones across it by a page.
    const uint32_t prev = vertical ? kTouchPadUp : kTouchPadLeft, next = vertical ? kTouchPadDown : kTouchPadRight;
    const uint32_t pagePrev = vertical ? kTouchPadLeft : kTouchPadUp;
    const uint32_t pageNext = vertical ? kTouchPadRight : kTouchPadDown;
    const int V = s.virtualCount;
    const int v = static_cast<int>(VisibleRows(s.id));
    int wf, wl;
    CursorWindow(s.id, &wf, &wl);
    // True for a move that comes from key repeat and not from a fresh press.
    auto stopped = [&](uint32_t bit) { return s.stopRepeatAtEnds && !s.loop && (repeats & bit); };
    int c = s.cursor;
    bool wrapped = false;
    if (presses & prev) {
        if (!(stopped(prev) && c == 0)) {
            if (--c < 0) c = V - 1, wrapped = true;
        }
    } else if (presses & next) {
        if (!(stopped(next) && c == V - 1)) {
            if (++c >= V) c = 0, wrapped = true;
        }
    } else if (presses & pagePrev) {
        if (!(stopped(pagePrev) && c == 0)) {
            // Mirror of page next: first to the window's first row, then a page.
            if (c > wf) c = wf;
            else if (c == 0) c = V - 1, wrapped = true;
            else c = std::max(0, c - v + 1);
        }
    } else if (presses & pageNext) {
        if (!(stopped(pageNext) && c == V - 1)) {
            // The first press goes to the last row of the cursor window, later ones on by a page
            // less one row. With 5 rows visible and the window ending at row 3, the cursor goes
            // from 1 to 3 and then to 7. From the last row it wraps to 0.
            if (c < wl) c = wl;
            else if (c < V - 1) c = std::min(V - 1, c + v - 1);
            else c = 0, wrapped = true;
        }
    }
    s.cursor = c;
    const float target = ScrollTargetFor(s.id, c);
    // A wrapped cursor jumps at once, as gliding would run through the whole list.
    if (target != s.animTarget) ScrollTo(s.id, target, wrapped);
}

void CTouchList::UpdateSlot(TouchListSlot& s) {
    const TouchListGestures& g = gestures_;
    const float step = static_cast<float>(timeMultiplier);
    const int slot = s.id;

    // 1. Entry values.
    CommitEdits(slot);
    // Not constant: the shift of a looping list in step 13 moves it too, so that the shift is not
    // reported as a cursor move.
    int entryCursor = s.cursor;
    const uint8_t entryPadMode = s.padMode;
    const int entryPressed = s.pressedRow;
    float min, max;
    ScrollLimits(slot, &min, &max);
    s.previousScroll = s.scroll;
    s.previousPadBits = s.padBits;
    const bool vertical = s.orientation == 0;
    const float pitch = static_cast<float>(s.pitch);
    // True at or beyond a limit, where drags are halved and flicks dropped.
    auto atEnd = [&] { return min >= s.animTarget || max <= s.animTarget; };

    // 2. Pad read.
    if (inputLock_ || !s.pad || (!s.padButtons && !s.padStick)) {
        s.padBits = 0;
        for (uint32_t& h : s.hold) h = 0;
    } else {
        const int sx = s.pad->Read(1), sy = s.pad->Read(2);
        uint32_t bits = static_cast<uint32_t>(s.pad->Read(0));
        const bool offCentre = s.padStick && (sx != 0 || sy != 0);
        // A deflected stick replaces the direction buttons. With buttons switched off just the
        // directions are removed, so the decide and pad mode buttons still work for a list steered
        // by stick.
        if (!s.padButtons || offCentre) bits &= ~kDirections;
        if (offCentre) {
            // The larger deflection wins, and a tie goes to the vertical axis.
            if (std::abs(sx) > std::abs(sy)) bits |= sx > 0 ? kTouchPadRight : kTouchPadLeft;
            else bits |= sy > 0 ? kTouchPadDown : kTouchPadUp;
        }
        s.padBits = bits;
    }

    // 3. New presses and key repeat: every second step from the 20th held step.
    uint32_t presses = s.padBits & ~s.previousPadBits;
    uint32_t repeats = 0;
    const uint32_t order[4] = {kTouchPadUp, kTouchPadDown, kTouchPadLeft, kTouchPadRight};
    for (int d = 0; d < 4; ++d) {
        if (s.padBits & order[d]) s.hold[d] += static_cast<uint32_t>(timeMultiplier);
        else s.hold[d] = 0;
        // The count grows by the time multiplier: at 1 the repeats come at 20, 22, 24; at 2 each
        // step from 20 on repeats.
        if (s.hold[d] >= 20 && (s.hold[d] & 1) == 0) {
            presses |= order[d];
            repeats |= order[d];
        }
    }

    // 4. Front panel.
    bool dragged = false;
    bool padBlocked = false;
    // A second finger ends the drag.
    if (!g.single) s.dragging = 0;
    if (g.single && s.frontTouch) {
        padBlocked = true;
        switch (g.touchState) {
            case 1:
                if (HitSlot(slot, g.downX, g.downY, true)) {
                    // Kept from before the raise below, so that the release can tell whether this
                    // contact brought the list forward.
                    s.orderAtTouch = s.order;
                    bool raising = false;
                    if (s.order >= 1) {
                        if (s.raiseOnTouch) {
                            // Spends the tap allowance in the shared record: twice the slop is
                            // over the limit, so step 10 will not take this contact for a tap.
                            gestures_.movedX = gestures_.movedY = g.tapSlop;
                            s.pressedRow = -1;
                            raising = true;
                        }
                        // The drag and release cases want order 0, so a touched list has to come
                        // to the front even without raiseOnTouch.
                        SetOrder(slot, 0);
                    }
                    const int row = RowAtPoint(slot, g.downX, g.downY);
                    s.rowUnderFinger = row;
                    if (!raising) {
                        s.pressedRow = row;
                        if (row >= 0) Send(s, kTouchListRowPressed, row, 0);
                    }
                    // The touch stops a gliding list and leaves pad mode.
                    s.velocity = 0;
                    s.padMode = 0;
                    s.dragging = 1;
                    if (row >= 0) {
                        s.cursor = row;
                        // Keeps step 11 from moving the cursor off the touched row.
                        s.touchSelected = 1;
                    }
                }
                break;
            case 2:
                if (s.order == 0 && s.dragging) {
                    float d = vertical ? g.dy : g.dx;
                    if (atEnd()) d *= 0.5f;
                    // The content follows the finger: 32 pixels downwards at a pitch of 64 lower
                    // the target by half a row.
                    s.animTarget -= d / pitch;
                    dragged = true;
                }
                break;
            case 3:
                if (s.order == 0) {
                    // This state ends the contact without a glide or a decision.
                    s.velocity = 0;
                    s.dragging = 0;
                }
                break;
            case 4:
                if (s.order == 0 && s.dragging) {
                    float flick = vertical ? g.averageY : g.averageX;
                    if (atEnd()) flick = 0;
                    s.dragging = 0;
                    s.velocity = -flick / pitch;
                    // The pressed row comes from tap tracking in the previous step and is -1 once
                    // the finger has travelled too far, so a drag ends without a decision.
                    if (s.pressedRow >= 0 && !(s.raiseOnTouch && s.orderAtTouch != 0)) {
                        s.cursor = s.pressedRow;
                        Send(s, kTouchListDecide, s.cursor, 0);
                    }
                }
                break;
            default: break;
        }
        if (s.dragging) s.motionCause = kTouchCauseFront;
    } else if (g.single) {
        s.dragging = 0;
    }

    // 5. Rear panel.
    if (!g.single && g.rearDrag && s.rearTouch && s.order == 0) {
        padBlocked = true;
        s.motionCause = kTouchCauseRear;
        const float d = vertical ? g.rearDy : g.rearDx;
        if (g.rearState == 2) {
            s.animTarget -= (atEnd() ? d * 0.5f : d) / pitch;
            dragged = true;
        } else if (g.rearState == 4) {
            s.velocity = atEnd() ? 0 : -(vertical ? g.rearAverageY : g.rearAverageX) / pitch;
        } else if (g.rearState == 1) {
            s.velocity = 0;
        }
    }

    // 6. Pad.
    bool padActed = false;
    // The pad waits until the front panel is free, so touch and pad do not pull at the same list.
    if (!padBlocked && g.mostFront == 0 && s.itemCount > 0 && s.order == 0 && s.pad && (s.padButtons || s.padStick)) {
        if (presses & kDirections) {
            s.velocity = 0;
            s.touchSelected = 0;
            // The first press just shows the cursor; moving it takes another one. The decide
            // button below works the same way, so a hidden cursor cannot be confirmed.
            if (!s.padMode) s.padMode = 1;
            else MovePadCursor(s, presses, repeats);
            s.motionCause = kTouchCausePad;
            padActed = true;
        } else if (presses & s.padModeMask) {
            s.velocity = 0;
            s.padMode = 1;
            s.touchSelected = 0;
            s.motionCause = kTouchCausePad;
            padActed = true;
        } else if (presses & s.decideMask) {
            s.velocity = 0;
            s.touchSelected = 0;
            if (!s.padMode) s.padMode = 1;
            else if (s.cursor >= 0) Send(s, kTouchListDecide, s.cursor, 0);
            s.motionCause = kTouchCausePad;
            padActed = true;
        }
    } else if (s.itemCount <= 0) {
        s.padMode = 0;
        s.touchSelected = 0;
    }

    // 7. Velocity with friction.
    if (std::fabs(s.velocity) > 0.0025f) {
        s.animTarget += s.velocity;
        const float next = s.velocity - s.velocity * 0.1f * s.friction * step;
        // At friction 1 and step 1 a tenth is lost per step, so 1 becomes 0.9. A large friction
        // times step would reverse the sign, and then the list stops.
        s.velocity = (next * s.velocity < 0) ? 0 : next;
    } else {
        s.velocity = 0;
    }

    // 8. Eased animation: slope 1.5 at the start, flat at the end.
    if (s.animParam < 0) s.animParam = 0;
    s.animParam += s.animSpeed * step;
    if (s.animParam < 1) {
        const float u = s.animParam;
        // Halfway through, (1.5 - 0.125) / 2 = 0.6875 of the way is done.
        s.scroll = s.animStart + (s.animTarget - s.animStart) * (3 * u - u * u * u) / 2;
    } else {
        // With no animation running the position takes the target directly, which is how drags and
        // glides show at once.
        s.scroll = s.animStart = s.animTarget;
        s.animParam = 1;
    }

    // 9. Ends.
    if (!s.loop) {
        if (s.overscrollMode == 0) {
            if (s.scroll < min || s.scroll > max) {
                // The target is set along with the position, or the next step would run past the
                // end again.
                s.scroll = s.animTarget = s.scroll < min ? min : max;
                s.velocity = 0;
            }
        } else if (!dragged && (s.animTarget < min || s.animTarget > max)) {
            const bool low = min > s.scroll;
            const float overshoot = low ? min - s.scroll : s.scroll - max;
            const float v = VisibleRows(slot);
            // Braking grows with the overshoot: half a row beyond the end of a 5-row view at step
            // 1 takes 0.2 + 0.1 = 30 percent of the velocity.
            const float k = std::min(1.0f, 2 * overshoot / v + 0.1f * step);
            const float next = s.velocity - k * s.velocity;
            // Once the velocity is used up, the list glides back to the end. The new target lies
            // on the limit, so this branch is not entered again and the animation runs through.
            if (next == 0 || next * s.velocity < 0) {
                s.velocity = 0;
                s.animTarget = low ? min : max;
                s.animStart = s.scroll;
                s.animParam = 0;
                s.animSpeed = 0.05f * step * std::max(0.5f, std::sqrt(s.friction));
            } else {
                s.velocity = next;
            }
        }
    }

    // 10. Tap tracking.
    s.pressedRow = -1;
    s.rowUnderFinger = -1;
    if (s.order == 0 && s.dragging && (g.touchState == 2 || g.touchState == 4)) {
        // Still a possible tap. Beyond the slop just the row under the finger is tracked.
        if (g.movedX + g.movedY <= g.tapSlop) {
            if (HitSlot(slot, g.x, g.y, true)) {
                s.pressedRow = s.rowUnderFinger = RowAtPoint(slot, g.x, g.y);
            } else {
                // Left the list: this contact can no longer tap.
                gestures_.movedX = gestures_.movedY = g.tapSlop;
            }
        } else {
            s.rowUnderFinger = RowAtPoint(slot, g.x, g.y);
        }
    }

    // 11. Cursor kept in view.
    const int V = s.virtualCount;
    // While an animation runs, the window still belongs to the old position and would pull a
    // freshly moved cursor back, so this waits for its end.
    if (!s.touchSelected && s.animParam >= 1) {
        int vf, vl, wf, wl;
        VisibleRange(slot, &vf, &vl);
        CursorWindow(slot, &wf, &wl);
        // With the first or last row in view the cursor may leave its range to reach them. On an
        // empty list all bounds are -1, and so becomes the cursor.
        const int lo = vf != 0 ? wf : 0;
        const int hi = vl == V - 1 ? vl : wl;
        s.cursor = Clamp(s.cursor, lo, hi);
    }

    // 12. Idle.
    if (s.velocity == 0 && !s.dragging && !g.rearDrag)
        s.motionCause = (s.motionCause == kTouchCausePad && padActed) ? kTouchCausePad : kTouchCauseIdle;

    // 13. Looping lists stay in their middle copies.
    if (s.loop && s.itemCount > 0) {
        const float v = VisibleRows(slot);
        const float top = static_cast<float>(V) - v - 1;
        const int n = s.itemCount;
        // A whole number of copies, so the same items stay on screen. Ten items with 16380 virtual
        // rows and 5 visible give 10 * (1637 - 1) = 16360: a target of 0.5 moves to 16360.5, and
        // 16374.5 moves back to 14.5.
        const int shift = n * (static_cast<int>(std::floor((static_cast<float>(V) - v) / static_cast<float>(n))) - 1);
        int by = 0;
        if (s.animTarget < 1) by = shift;
        else if (s.animTarget > top) by = -shift;
        if (by != 0) {
            const float f = static_cast<float>(by);
            // Position, start, target and previous position move together, so a running animation
            // continues smoothly and the shift alone sends no scroll event.
            s.scroll += f;
            s.animStart += f;
            s.animTarget += f;
            s.previousScroll += f;
            if (s.pressedRow == s.cursor && s.pressedRow >= 0) s.pressedRow += by;
            if (s.rowUnderFinger == s.cursor && s.rowUnderFinger >= 0) s.rowUnderFinger += by;
            s.cursor += by;
            entryCursor += by;
        }
    }

    // 14. Events.
    if (!s.onEvent) return;
    // The mode change is sent first and carries the cursor row from the start of the step; a
    // cursor move follows as its own event.
    if (s.padMode != entryPadMode) Send(s, s.padMode ? kTouchListPadModeOn : kTouchListPadModeOff, entryCursor, 0);
    if (s.cursor != entryCursor && s.cursor >= 0) Send(s, kTouchListCursorMoved, s.cursor, s.motionCause);
    if (s.scroll != s.previousScroll && s.itemCount > 0) Send(s, kTouchListScrolled, s.cursor, 0);
    if (entryPressed >= 0 && s.pressedRow == -1) Send(s, kTouchListPressEnded, s.cursor, 0);
}
