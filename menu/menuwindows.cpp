// The window base: states and their effects, the per-frame step, the pad
// cursor, the take-over, the tree operations and the hit keys.
#include "menu/menuwindows.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/padstate.h"
#include "app/touchinput.h"
#include "libmisc/libcpu.h"
#include "menu/menugame.h"
#include "platform/alert.h"

namespace {

constexpr float kFarAway = 100000.0f;
constexpr uint32_t kFieldInputBlocked = 0x8;

// Multiplies each byte as a fraction of 255 and truncates, so 255 is neutral: 128 with 128 gives
// 16384 / 255 = 64.
uint32_t Modulate(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= (((a >> s) & 255u) * ((b >> s) & 255u) / 255u) << s;
    return out;
}

// The top byte stays 255, so modulating with a grey leaves the top byte of the colour alone. Level
// 0.5 gives 127 in the three lower bytes.
uint32_t Grey(float level) {
    const uint32_t g = static_cast<uint32_t>(static_cast<int>(level * 255.0f)) & 255u;
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// The serial of a new button: the lowest no live window holds, -1 when all are taken.
int FreeHitSerial() {
    std::bitset<kMenuHitSerials> used;
    for (int i = 0, n = MenuWindowCount(); i < n; ++i) {
        const CZumoWindowBase* w = MenuWindowAt(i);
        if (w && w->hitRegistered && w->info.hitSerial >= 0 && w->info.hitSerial < kMenuHitSerials)
            used.set(static_cast<size_t>(w->info.hitSerial));
    }
    for (int s = 0; s < kMenuHitSerials; ++s)
        if (!used.test(static_cast<size_t>(s))) return s;
    return -1;
}

}  // namespace

// A marker value that must only be compared, never dereferenced. It differs from null, which means
// the window has no parent at all.
CZumoWindowBase* OrphanedParent() { return reinterpret_cast<CZumoWindowBase*>(~uintptr_t(0)); }

// Rotates left by 3 and adds each character: "AB" gives 65, then 65 * 8 + 66 = 586. The signed
// cast keeps bytes above 127 the same on platforms where char is unsigned. Different names can
// share a hash, so lookups compare the text as well.
uint32_t MenuNameHash(const char* name) {
    uint32_t h = 0;
    if (!name) return 0;
    for (const char* p = name; *p; ++p)
        h = ((h << 3) | (h >> 29)) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

void ResetCreateInfo(MenuCreateInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->clipLeft = info->clipTop = -9999.0f;
    info->clipRight = info->clipBottom = 9999.0f;
    info->fillColor = info->glowColor = info->textColor = 0xFFFFFFFFu;
    info->fontSize = 1.0f;
    info->textScaleX = 1.0f;
}

// Maps a state counter to an effect level: 0 to 5 rises from 0 to 1, 5 to 10 falls back to 0.
// Counters 3 and 7 both give 0.6, so replacing c by 10 - c reverses direction without a visible
// jump.
float CZumoWindowBase::Strength(int n) { return static_cast<float>(5 - std::abs(5 - n)) / 5.0f; }

CZumoWindowBase::CZumoWindowBase() { Reset(); }

// Children are not deleted with their parent. Survivors get the orphan marker instead of a
// dangling pointer, and their next Update closes them.
CZumoWindowBase::~CZumoWindowBase() {
    for (int i = 0, n = MenuWindowCount(); i < n; ++i)
        if (CZumoWindowBase* w = MenuWindowAt(i); w && w != this && w->parent == this) w->parent = OrphanedParent();
    if (children) CoreFree(children);
    children = nullptr;
    childCount = 0;
}

// Bit 0 of flags decides whether the memory goes back to the store; without it only the destructor
// runs.
void CZumoWindowBase::DeletingDtor(int flags) {
    void* memory = this;
    this->~CZumoWindowBase();
    if (flags & 1) FreeToWindowStore(memory);
}

void CZumoWindowBase::Reset() {
    selectedChild = nullptr;
    cursorShown = 0;
    classId = 0;
    created = 0;
    open = active = 0;
    focusTimer = 0;
    selected = 0;
    closing = 0;
    closeRequested = 0;
    openCount = activeCount = focusCount = inputCount = 0;
    texture = -1;
    updated = 0;
    frameCount = 0;
    lastTickFrame = 0;
    offsetX = offsetY = 0;
    scale = 1.0f;
    glow = flash = 0;
    color = 0xFFFFFFFFu;
    if (children) CoreFree(children);
    children = nullptr;
    childCount = 0;
    parent = nullptr;
    std::memset(&info, 0, sizeof info);
    // -1 means no take-over is running; 0 would start one.
    takeOverCount = -1;
    std::memset(takeOverRect, 0, sizeof takeOverRect);
    takeOverAlpha = 0;
    hitRegistered = 0;
}

// An earlier life is ended before Reset, because Destroy needs the old serial and registered flag
// to remove the touch region. Name and text are terminated here since the caller's arrays are
// copied whole.
void CZumoWindowBase::Create(const MenuCreateInfo& createInfo) {
    if (created) Destroy(0);
    Reset();
    info = createInfo;
    info.name[sizeof info.name - 1] = 0;
    info.text[sizeof info.text - 1] = 0;
    OnCreate();
    created = 1;
}

// Frees the array of child pointers but not the child windows; deep only runs Destroy on them as
// well. Deletion is left to DestroyMenuWindowTree.
void CZumoWindowBase::Destroy(int deep) {
    if (deep)
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->Destroy(1);
    if (children) CoreFree(children);
    children = nullptr;
    childCount = 0;
    if (hitRegistered) {
        // The region must go before hitRegistered is cleared, as HitKey returns 0 for an
        // unregistered window.
        if (TouchInput* t = MenuTouch()) t->RemoveRegion(HitKey());
        hitRegistered = 0;
    }
    selectedChild = nullptr;
    cursorShown = 0;
    created = 0;
}

// The serial separates windows that share an element id; HitTest undoes the same sum. 0 means the
// window has no key.
int CZumoWindowBase::HitKey() const {
    return hitRegistered ? kMenuHitKeyBase + info.hitSerial * kMenuHitSerialStride + info.elementId : 0;
}

// Only windows with a positive element id get a key. If no serial is free the window still works,
// but has no touch region and HitTest cannot match it.
void CZumoWindowBase::OnCreate() {
    if (info.elementId <= 0) return;
    // Keys must stay unique among live buttons: a serial still held by a
    // long-lived window is never handed out again.
    const int serial = FreeHitSerial();
    if (serial < 0) {
        plat::Alert("menu hit keys: every serial is in use");
        info.hitSerial = -1;
        return;
    }
    info.hitSerial = serial;
    // Set before HitKey is called, which would otherwise return 0. It stays set even without touch
    // input, so the serial remains reserved.
    hitRegistered = 1;
    TouchInput* t = MenuTouch();
    if (!t) return;
    const int key = HitKey();
    t->AddRegion(key);
    if (t->FindRegion(key)) {
        TouchRegion r;
        r.id = key;
        r.dragGroup = info.selectable;
        r.active = 0;
        r.shape = 0;
        // The region starts inactive and off screen; Update places it and switches it on once the
        // window can take input.
        r.geometry[0] = r.geometry[1] = r.geometry[2] = r.geometry[3] = -100.0f;
        r.gestures = kTouchDrag;
        r.value = 0;
        t->SetRegionRect(key, r);
    }
}

void CZumoWindowBase::Setup() {
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->Setup();
}

void CZumoWindowBase::BindChildren() {}

// Records where the source stands now as the starting rectangle; Update then glides from there to
// this window's own place. With deep, children are paired by index, and those without a partner
// simply appear.
void CZumoWindowBase::TakeOverFrom(CZumoWindowBase* source, int keepSource, int deep) {
    if (!source) return;
    takeOverCount = 0;
    takeOverAlpha = source->alpha;
    takeOverRect[0] = source->info.x + source->offsetX + source->info.shiftX;
    takeOverRect[1] = source->info.y + source->offsetY + source->info.shiftY;
    takeOverRect[2] = takeOverRect[0] + source->info.width;
    takeOverRect[3] = takeOverRect[1] + source->info.height;
    OnTakeOver(source);
    if (deep) {
        const int n = std::min(childCount, source->childCount);
        for (int i = 0; i < n; ++i)
            if (children[i] && source->children[i]) children[i]->TakeOverFrom(source->children[i], keepSource, deep);
    }
    // The source vanishes at once, so the two are not seen together, unless keepSource or its flag
    // 1 keeps it.
    if (!keepSource && !(source->info.flags & 1)) {
        source->SetOpen(0, 1, 0);
        source->alpha = 0;
    }
}

void CZumoWindowBase::GetCreateInfo(MenuCreateInfo* out) const {
    if (out) *out = info;
}
void CZumoWindowBase::SetCreateInfo(const MenuCreateInfo& in) { info = in; }

// Longer text is cut to fit the buffer with its terminator, and null gives an empty string.
void CZumoWindowBase::SetText(const char* text) {
    const size_t n = text ? strnlen(text, sizeof info.text - 1) : 0;
    if (n) std::memcpy(info.text, text, n);
    info.text[n] = 0;
}

void CZumoWindowBase::OnTakeOver(CZumoWindowBase*) {}
void CZumoWindowBase::SetAlpha(float a) { alpha = a; }
float CZumoWindowBase::GetOffsetX() const { return offsetX; }
float CZumoWindowBase::GetOffsetY() const { return offsetY; }
float CZumoWindowBase::GetAlpha() const { return alpha; }
int CZumoWindowBase::IsCreated() const { return created; }
int CZumoWindowBase::IsOpen() const { return open; }
int CZumoWindowBase::IsActive() const { return active; }
int CZumoWindowBase::IsFocused() const { return focusTimer != 0; }
// Input needs the window active, selected and at open count exactly 5, so it is refused during
// both the opening and closing effects, and also while the field blocks it.
int CZumoWindowBase::CanInput() const {
    return IsActive() && selected && IsFullyOpen() && !(MenuFieldFlags() & kFieldInputBlocked);
}
// A closing window has open at 0 but stays visible until its counter has run back to 0.
int CZumoWindowBase::IsVisible() const { return open || openCount != 0; }
int CZumoWindowBase::IsFullyOpen() const { return open && openCount == 5; }
int CZumoWindowBase::GetUserValue() const { return userValue; }
int CZumoWindowBase::IsCloseRequested() const { return closeRequested; }

void CZumoWindowBase::ClearUpdated() {
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->ClearUpdated();
    updated = 0;
}

// On climbs to 5 and holds. Off runs 5, 6 up to 10 and then 0, so a full close takes six steps. An
// off counter at 1 to 4 drops straight to 0, which is why ChangeState and SetFocus mirror it
// first.
void CZumoWindowBase::StepCounter(int32_t& c, bool on) {
    if (on)
        c = c < 5 ? c + 1 : 5;
    else
        c = c >= 5 && c <= 9 ? c + 1 : 0;
}

// Changes the values Update has just inherited from the parent, so effects of a parent and its
// children add up down the tree.
void CZumoWindowBase::ApplyEffects() {
    // Open state, only while no take-over runs.
    if (takeOverCount == -1) {
        // The exponent makes the slide ease differently each way. At strength 0.6 the rest is 0.4:
        // opening squares it, 0.16 * 160 = 25.6 units, while closing takes the root, about 101
        // units.
        const float s = Strength(openCount), r = 1.0f - s, p = open ? 2.0f : 0.5f;
        const float slide = std::pow(r, p);
        switch (info.openEffect) {
        case 1: alpha *= s; break;
        case 2: alpha *= s, offsetX -= slide * 160.0f; break;
        case 3: alpha *= s, offsetX += slide * 160.0f; break;
        case 4: alpha *= s, offsetY -= slide * 80.0f; break;
        case 5: alpha *= s, offsetY += slide * 80.0f; break;
        default:
            // With no open effect the window does not fade; it is just hidden at strength 0.
            if (s <= 0.0f) alpha = 0;
            break;
        }
    }
    const float a = Strength(activeCount);
    if (info.activeEffect == 1) color = Modulate(color, Grey(a * 0.5f + 0.5f));
    else if (info.activeEffect == 2) alpha *= a * 0.5f + 0.5f;

    const int fx = info.focusEffects;
    if (fx) {
        const float f = Strength(focusCount);
        // A pulse that repeats every 32 frames: 1 at frame 0, 0 at frame 15, then up again.
        const float w = std::fabs(static_cast<float>(frameCount % 32) - 15.0f) / 15.0f;
        // The shift jumps out quickly when focus arrives and also returns quickly when it leaves:
        // strength 0.2 while focused gives about 8.9 of 20 units, strength 0.8 after losing focus
        // gives 12.8.
        const float q = IsFocused() ? 0.5f : 2.0f, shift = std::pow(f, q) * 20.0f;
        if (fx & 0x01) flash += (1.0f - flash) * f * (w * 0.3f + 0.2f);
        if (fx & 0x02) scale *= f * (w * 0.05f + 0.05f) + 1.0f;
        if (fx & 0x04) glow += (1.0f - glow) * f * (w * 0.5f + 0.5f);
        if (fx & 0x10) offsetX -= shift;
        if (fx & 0x20) offsetX += shift;
        if (fx & 0x40) offsetY -= shift;
        if (fx & 0x80) offsetY += shift;
    }
    const int ix = info.inputEffects;
    if (ix) {
        const float i = Strength(inputCount);
        // The offset is full while input is off and shrinks to 0 as the input counter reaches 5.
        const float q = CanInput() ? 2.0f : 0.5f, back = std::pow(1.0f - i, q);
        if (ix & 0x01) color = Modulate(color, Grey(i * 0.5f + 0.5f));
        if (ix & 0x08) {
            const uint32_t v = static_cast<uint32_t>(static_cast<int>(i * 255.0f)) & 255u;
            // Only the two low bytes are scaled, so the tint shifts toward the byte above them as
            // input fades. Strength 0.6 gives 153 for both.
            color = Modulate(color, 0xFFFF0000u | v << 8 | v);
        }
        if (ix & 0x02) alpha *= i * 0.5f + 0.5f;
        if (ix & 0x04) alpha *= i;
        if (ix & 0x10) offsetX -= back * 40.0f;
        if (ix & 0x20) offsetX += back * 40.0f;
        if (ix & 0x40) offsetY -= back * 20.0f;
        if (ix & 0x80) offsetY += back * 20.0f;
    }
}

// Runs one frame for this window and then its children, at most once until the updated flag is
// cleared. x and y are the parent's top left corner. Returns 1 only for a window that is not
// created, otherwise 0, even when the call was skipped.
int CZumoWindowBase::Update(float x, float y, CZumoWindowBase* parentArg, float clipLeft, float clipTop,
                            float clipRight, float clipBottom, int) {
    // 1.
    if (updated) return 0;
    // A child that belongs to another parent is left for that parent to update.
    if (parentArg && parent && parent != parentArg) return 0;
    if (!created) return 1;
    TouchInput* touch = MenuTouch();
    // 2.
    if (info.elementId > 0 && hitRegistered && touch) touch->SetRegionFlag(HitKey(), 0, 0);
    // 3.
    ++frameCount;
    updated = 1;
    // Repeating this each frame is harmless, since closing a closed window changes no counter.
    if (parent == OrphanedParent()) Close();
    // 4.
    StepCounter(openCount, IsOpen() != 0);
    StepCounter(activeCount, IsActive() != 0);
    StepCounter(focusCount, IsFocused() != 0);
    StepCounter(inputCount, CanInput() != 0);
    // 5.
    if (takeOverCount != -1) takeOverCount = takeOverCount >= 7 ? -1 : takeOverCount + 1;
    // 6.
    offsetX = x;
    offsetY = y;
    // The parent has finished its own effects before it calls its children, so these are its
    // values for this frame.
    if (parentArg) {
        alpha = parentArg->alpha;
        flash = parentArg->flash;
        scale = parentArg->scale;
        glow = parentArg->glow;
        color = parentArg->color;
    } else {
        color = 0xFFFFFFFFu;
        alpha = 1.0f;
        scale = 1.0f;
        flash = glow = 0;
    }
    // 7.
    ApplyEffects();
    // 8.
    plainRect[0] = offsetX + info.x + info.shiftX;
    plainRect[1] = offsetY + info.y + info.shiftY;
    plainRect[2] = plainRect[0] + info.width;
    plainRect[3] = plainRect[1] + info.height;
    for (int e = 0; e < 4; ++e) rect[e] = plainRect[e];
    if (takeOverCount != -1) {
        // The root makes the glide fast at first: step 1 of 7 is already about 0.38 of the way,
        // and step 7 lands exactly on plainRect.
        const float v = std::sqrt(static_cast<float>(takeOverCount) / 7.0f);
        for (int e = 0; e < 4; ++e) rect[e] = takeOverRect[e] * (1.0f - v) + plainRect[e] * v;
    }
    // The shift is taken out again because clip and hit rectangles are measured from the unshifted
    // position.
    const float posX = rect[0] - info.shiftX, posY = rect[1] - info.shiftY;
    // 9.
    float t = 1.0f;
    // Fades by how far the window sticks out of the clip: 10 units leave 0.75, 40 or more leave
    // nothing. The worst edge decides.
    if (clipLeft > rect[0]) t = std::min(t, 1.0f - (clipLeft - rect[0]) / 40.0f);
    if (clipRight < rect[2]) t = std::min(t, 1.0f - (rect[2] - clipRight) / 40.0f);
    if (clipTop > rect[1]) t = std::min(t, 1.0f - (clipTop - rect[1]) / 40.0f);
    if (clipBottom < rect[3]) t = std::min(t, 1.0f - (rect[3] - clipBottom) / 40.0f);
    alpha *= std::max(t, 0.0f);
    flash *= alpha;
    glow *= alpha;
    // 10.
    float cl = std::max(clipLeft, posX + info.clipLeft), ct = std::max(clipTop, posY + info.clipTop);
    float cr = std::min(clipRight, posX + info.clipRight), cb = std::min(clipBottom, posY + info.clipBottom);
    if (cr < cl) cr = cl;
    if (cb < ct) cb = ct;
    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]) c->Update(rect[0], rect[1], this, cl, ct, cr, cb, 0);
    // 11.
    if (IsActive() && CanInput()) {
        if (info.elementId > 0 && hitRegistered && touch) {
            const float k = kTouchUnitsPerScreenUnit;
            touch->SetRegionArea(HitKey(), (posX + info.hitLeft) * k, (posY + info.hitTop) * k,
                                 (posX + info.hitRight) * k, (posY + info.hitBottom) * k);
            // The region was switched off at the start of the update, so a window that lost input
            // stays untouchable without further work.
            touch->SetRegionFlag(HitKey(), 1, 0);
        }
        // Runs after the children, so MoveCursor compares positions from this frame; focus given
        // here shows in the child's counters from its next update.
        CursorInput();
    }
    return 0;
}

void CZumoWindowBase::Rect(float* l, float* t, float* r, float* b) const {
    *l = rect[0], *t = rect[1], *r = rect[2], *b = rect[3];
}

void CZumoWindowBase::PlainRect(float* l, float* t, float* r, float* b) const {
    *l = plainRect[0], *t = plainRect[1], *r = plainRect[2], *b = plainRect[3];
}

// The frame check makes repeated calls within one update count once. Focus set to 2 thus runs out
// unless it is renewed, as CursorInput does while a child is selected.
void CZumoWindowBase::TickChildTimers(int deep) {
    if (!IsOpen() || frameCount == lastTickFrame) return;
    lastTickFrame = frameCount;
    for (int i = 0; i < childCount; ++i) {
        CZumoWindowBase* c = children[i];
        if (!c) continue;
        if (c->focusTimer > 0) --c->focusTimer;
        if (c->focusTimer == 0) c->SetFocus(0, 0);
        if (deep) c->TickChildTimers(1);
    }
}

// Focus is a timer that callers must keep refreshing. Gaining it while it fades mirrors the
// counter, so 7 becomes 3 and rises again at the same strength; switching it off mirrors the other
// way. A repeated on just refills the timer.
void CZumoWindowBase::SetFocus(int on, int instant) {
    if (instant) {
        focusCount = on ? 5 : 0;
        focusTimer = on ? 2 : 0;
        return;
    }
    if (CanInput() && on && focusTimer == 0) {
        if (focusCount > 0) focusCount = 10 - focusCount;
        focusTimer = 2;
        return;
    }
    if (on) {
        focusTimer = 2;
    } else if (focusTimer != 0) {
        focusCount = 10 - focusCount;
        focusTimer = 0;
    }
}

// Shared by open, active and selected; a call that does not change the flag does nothing unless
// instant. Reversing halfway keeps the strength: closing at 3 continues from 7.
void CZumoWindowBase::ChangeState(int32_t& flag, int32_t& counter, int on, int instant, bool isOpen) {
    if (instant) {
        flag = on ? 1 : 0;
        counter = on ? 5 : 0;
        return;
    }
    if (on && !flag) {
        if (counter >= 1) counter = 10 - counter;
        // Only a window opening from fully closed looks for a same-named one to replace. Flag 2
        // opts out, and instant opening never gets here.
        if (isOpen && counter == 0 && !(info.flags & 2)) HandOverSameNamedWindow(this);
        flag = 1;
    } else if (!on && flag) {
        flag = 0;
        counter = 10 - counter;
    }
}

void CZumoWindowBase::SetActive(int on, int instant, int deep) {
    ChangeState(active, activeCount, on, instant, false);
    if (deep)
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetActive(on, instant, deep);
}

void CZumoWindowBase::SetOpen(int on, int instant, int deep) {
    ChangeState(open, openCount, on, instant, true);
    if (deep)
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetOpen(on, instant, deep);
}

// Writes the input counter, which Update then steps by CanInput and not by the selected flag
// alone.
void CZumoWindowBase::SetSelected(int on, int instant, int deep) {
    ChangeState(selected, inputCount, on, instant, false);
    if (deep)
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetSelected(on, instant, deep);
}

// Only a mark: UpdateAllMenuWindows deletes the window once it is invisible. Opening it again does
// not clear the mark, so it is still deleted the next time it closes.
void CZumoWindowBase::MarkClosing() {
    closing = 1;
    for (int i = 0; i < childCount; ++i)
        if (children[i]) children[i]->MarkClosing();
}

void CZumoWindowBase::SetUserValue(int v) { userValue = v; }
void CZumoWindowBase::RequestClose() { closeRequested = 1; }
void CZumoWindowBase::SetTexture(int slot) { texture = slot; }

// Keeps the existing children that fit and fills new slots with null. Windows in dropped slots are
// not deleted. If allocation fails the window ends up with no children.
void CZumoWindowBase::SetChildCount(int n) {
    CZumoWindowBase** next = nullptr;
    if (n >= 1) {
        next = static_cast<CZumoWindowBase**>(CoreMallocBack(static_cast<uint32_t>(n) * sizeof(CZumoWindowBase*)));
        if (!next) n = 0;
    }
    if (next) {
        const int keep = std::min(childCount, n);
        for (int i = 0; i < n; ++i) next[i] = i < keep ? children[i] : nullptr;
    }
    if (children) CoreFree(children);
    children = next;
    childCount = next ? n : 0;
}

void CZumoWindowBase::SetChild(int i, CZumoWindowBase* child) {
    if (i < 0 || i >= childCount) return;
    children[i] = child;
    if (child) child->parent = this;
}

int CZumoWindowBase::GetChildCount() const { return childCount; }
CZumoWindowBase* CZumoWindowBase::GetChild(int i) const { return i >= 0 && i < childCount ? children[i] : nullptr; }

// All direct children are checked before any subtree, so a nearer match wins over a deeper one
// with the same id.
CZumoWindowBase* CZumoWindowBase::FindChildById(int id) const {
    for (int i = 0; i < childCount; ++i)
        if (children[i] && children[i]->info.elementId == id) return children[i];
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            if (CZumoWindowBase* w = children[i]->FindChildById(id)) return w;
    return nullptr;
}

CZumoWindowBase* CZumoWindowBase::FindChildByName(const char* name, uint32_t hash) const {
    if (!name) return nullptr;
    // A hash of 0 means not yet computed; the result is passed down so that the name is hashed
    // once.
    if (!hash) hash = MenuNameHash(name);
    for (int i = 0; i < childCount; ++i)
        if (const CZumoWindowBase* c = children[i];
            c && c->info.nameHash == hash && std::strncmp(c->info.name, name, sizeof c->info.name) == 0)
            return children[i];
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            if (CZumoWindowBase* w = children[i]->FindChildByName(name, hash)) return w;
    return nullptr;
}

// Requires focus as well as selectable, so it finds the focused element and not simply the first
// one that could be selected.
CZumoWindowBase* CZumoWindowBase::FirstSelectable() const {
    for (int i = 0; i < childCount; ++i) {
        CZumoWindowBase* c = children[i];
        if (!c) continue;
        if (c->IsFocused() && c->info.selectable > 0) return c;
        if (CZumoWindowBase* w = c->FirstSelectable()) return w;
    }
    return nullptr;
}

int CZumoWindowBase::CountSelectable() const {
    int n = 0;
    for (int i = 0; i < childCount; ++i) {
        const CZumoWindowBase* c = children[i];
        if (!c) continue;
        if (c->CanInput() && c->info.selectable > 0) ++n;
        n += c->CountSelectable();
    }
    return n;
}

// Must use the same walk and the same test as CountSelectable, so that indices 0 to count - 1 each
// name one window. The counter is shared through the recursion; callers pass null to start from 0.
CZumoWindowBase* CZumoWindowBase::SelectableAt(int n, int* counter) const {
    int own = 0;
    if (!counter) counter = &own;
    for (int i = 0; i < childCount; ++i) {
        CZumoWindowBase* c = children[i];
        if (!c) continue;
        if (c->CanInput() && c->info.selectable > 0 && (*counter)++ == n) return c;
        if (CZumoWindowBase* w = c->SelectableAt(n, counter)) return w;
    }
    return nullptr;
}

// The whole tree is searched even after a hit, and a match found in a child replaces this window's
// own.
CZumoWindowBase* CZumoWindowBase::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* result = nullptr;
    if (CanInput() && info.elementId > 0 && hitRegistered &&
        key - info.hitSerial * kMenuHitSerialStride == info.elementId + kMenuHitKeyBase)
        result = this;
    for (int i = 0; i < childCount; ++i)
        if (children[i])
            if (CZumoWindowBase* w = children[i]->HitTest(key, gesture, phase, value)) result = w;
    return result;
}

void CZumoWindowBase::Close() {
    SetOpen(0, 0, 1);
    MarkClosing();
}

int CZumoWindowBase::IsAutoUpdated() const { return 1; }

// In pointer mode the selection only follows the focus. Otherwise one direction is handled per
// frame, tested in the order right, left, up, down.
void CZumoWindowBase::CursorInput() {
    if (!hasCursor || !IsActive()) return;
    if (MenuPointerMode()) {
        if (CZumoWindowBase* w = FirstSelectable()) selectedChild = w;
        return;
    }
    if (MenuPressedWithStick(kBtnRight))
        MoveCursor(1.0f, 0.0f);
    else if (MenuPressedWithStick(kBtnLeft))
        MoveCursor(-1.0f, 0.0f);
    else if (MenuPressedWithStick(kBtnUp))
        MoveCursor(0.0f, -1.0f);
    else if (MenuPressedWithStick(kBtnDown))
        MoveCursor(0.0f, 1.0f);
    else if (!selectedChild)
        MoveCursor(0.707107f, 0.707107f);
    if (selectedChild) {
        cursorShown = 1;
        selectedChild->SetFocus(1, 0);
    }
}

// Scores each candidate by distance along the move times (sideways distance * 0.1 + 10), lowest
// wins. Moving right from 0,0, an element at 100,0 scores 1000 and one at 60,50 scores 60 * 15 =
// 900, so the nearer one wins although it is off the line.
void CZumoWindowBase::MoveCursor(float dx, float dy) {
    const int n = CountSelectable();
    const float ex = dy, ey = -dx;
    auto anchor = [](const CZumoWindowBase* w, float* ax, float* ay) {
        *ax = w->offsetX + w->info.x + w->info.shiftX + w->info.cursorX;
        *ay = w->offsetY + w->info.y + w->info.shiftY + w->info.cursorY;
    };
    CZumoWindowBase* const current = selectedChild;
    float px, py, qx, qy, k1, k2;
    if (current) {
        anchor(current, &px, &py);
        // The second origin lies far behind the current element, so everything counts as ahead and
        // the cursor wraps. With buttons at x 0, 100 and 200, moving right from 200 finds nothing
        // ahead, and from here 0 scores lowest.
        qx = px - kFarAway * dx, qy = py - kFarAway * dy;
        k1 = 0.1f, k2 = 0.0001f;
    } else {
        px = qx = -kFarAway * dx, py = qy = -kFarAway * dy;
        // The tiny factor makes sideways distance almost irrelevant for the first pick.
        k1 = k2 = 1e-6f;
    }
    CZumoWindowBase *best1 = nullptr, *best2 = nullptr;
    float score1 = 1e8f, score2 = 1e8f;
    for (int i = 0; i < n; ++i) {
        CZumoWindowBase* w = SelectableAt(i, nullptr);
        if (!w || w == current || !w->CanInput()) continue;
        float ax, ay;
        anchor(w, &ax, &ay);
        const float along1 = dx * (ax - px) + dy * (ay - py), across1 = std::fabs(ex * (ax - px) + ey * (ay - py));
        const float along2 = dx * (ax - qx) + dy * (ay - qy), across2 = std::fabs(ex * (ax - qx) + ey * (ay - qy));
        const float s1 = std::fabs(along1) * (across1 * k1 + 10.0f), s2 = std::fabs(along2) * (across2 * k2 + 10.0f);
        // The strict comparison keeps the earlier element in tree order when scores tie.
        if (along1 > 0 && s1 < score1) score1 = s1, best1 = w;
        if (along2 > 0 && s2 < score2) score2 = s2, best2 = w;
    }
    // A real neighbour is preferred, then the wrapped one; with no other candidate the cursor
    // stays.
    selectedChild = best1 ? best1 : best2 ? best2 : current;
    // The first selection is silent; the sound is for moves away from an existing one.
    if (current && selectedChild != current) MenuPlaySE(2);
}

// An unknown name clears the selection, and CursorInput then chooses a starting element again.
void CZumoWindowBase::SelectByName(const char* name) {
    if (hasCursor) selectedChild = FindChildByName(name, 0);
}

int CZumoWindowBase::ClearSelection() {
    if (hasCursor) {
        selectedChild = nullptr;
        cursorShown = 0;
    }
    return 0;
}

CZumoWindowBase* CZumoWindowBase::GetSelected() const { return selectedChild; }
int CZumoWindowBase::GetTexture() const { return texture; }

// Active is set at once so that only the opening effect plays. Input effects follow when the
// window is fully open, and Setup runs last, with all three states already set.
void OpenMenuTree(CZumoWindowBase* w) {
    if (!w) return;
    w->SetActive(1, 1, 1);
    w->SetOpen(1, 0, 1);
    w->SetSelected(1, 0, 1);
    w->Setup();
}

// Both rectangles and alphas are read before anything is written, so each window starts from the
// other's old place. Unlike TakeOverFrom, neither window is closed.
void CrossTakeOver(CZumoWindowBase* a, CZumoWindowBase* b) {
    if (!a || !b) return;
    auto source = [](const CZumoWindowBase* w, float r[4]) {
        r[0] = w->info.x + w->offsetX + w->info.shiftX;
        r[1] = w->info.y + w->offsetY + w->info.shiftY;
        r[2] = r[0] + w->info.width;
        r[3] = r[1] + w->info.height;
    };
    float ra[4], rb[4];
    source(a, ra);
    source(b, rb);
    const float alphaA = a->alpha, alphaB = b->alpha;
    a->takeOverCount = b->takeOverCount = 0;
    std::memcpy(a->takeOverRect, rb, sizeof rb);
    std::memcpy(b->takeOverRect, ra, sizeof ra);
    a->takeOverAlpha = alphaB;
    b->takeOverAlpha = alphaA;
}
