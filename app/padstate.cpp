/*
 * Turns a raw button mask and stick axes into per-step input state and answers game code's queries
 * about it through a remappable button layer. A step runs from Update through PastSlotScreen to
 * Step, which derives press edges, auto-repeat pulses, summary bits and merged pad-or-stick
 * directions. In the pressed arrays 1 is a fresh press and 3 a repeat pulse, a difference later
 * code relies on. PressQueue::Apply may swap the step's presses for an older waiting one, so it
 * has to run after Step and before anything reads them. ButtonMap keeps only a pointer to the
 * PadState and reads its arrays live.
 */
#include "app/padstate.h"

#include <cstdlib>

#include "app/pad.h"
#include "menu/savemenu.h"

namespace {

// Indexed by physical button number. 12 and 13 have no bit, which leaves those numbers free to
// mean logical confirm and cancel in the ButtonMap queries.
constexpr uint32_t kPhysicalBit[19] = {0x8,   0x4,   0x1,    0x2,    0x10,   0x20,   0x200,
                                       0x100, 0x400, 0x2000, 0x1000, 0x800,  0,      0,
                                       0x40,  0x80,  0x4000, 0x8000, 0x10000};

// Logical button -> its slot in ButtonMap::slots.
constexpr int kSlotOfLogical[19] = {0, 1, 3, 2, 5, 4, 11, 12, 15, 16, 13, 14, 17, 18, 7, 6, 9, 8, 10};

// The nine repeating buttons, in the order of buttonRepeat.
constexpr uint32_t kRepeatBits[9] = {0x8, 0x1, 0x4, 0x2, 0x200, 0x100, 0x10000, 0x10, 0x20};
// Pad directions left, right, up, down.
constexpr uint32_t kDirBits[4] = {0x400, 0x2000, 0x1000, 0x800};

}  // namespace

uint32_t PhysicalButtonBit(int physical) {
    if (physical < 0 || physical > 18) return 0;
    return kPhysicalBit[physical];
}

// Callers here use the result as an index unchecked, so they must pass only bits listed in
// kBitOrder.
int PadState::BitIndex(uint32_t bit) {
    for (int i = 0; i < 18; ++i)
        if (kBitOrder[i] == bit) return i;
    return -1;
}

// An edge is a bit set in the new mask but not in the stored one, so mask may be replaced only
// after the loop.
void PadState::SetButtonBits(uint32_t newMask) {
    for (int i = 0; i < 18; ++i) {
        const uint32_t b = kBitOrder[i];
        pressed[i] = (newMask & b) && !(mask & b) ? 1 : 0;
        // held is one entry shorter than pressed: the last bit, 0x40000, reports presses only.
        if (i < 17) held[i] = (newMask & b) ? 1 : 0;
    }
    mask = newMask;
}

void PadState::UpdateButtons(uint32_t newMask) {
    // A released button leaves taken first, so its next press counts; one still down stays hidden
    // from everything below.
    taken &= newMask;
    SetButtonBits(newMask & ~taken);
    for (int i = 0; i < 9; ++i) {
        const int idx = BitIndex(kRepeatBits[i]);
        // Counts the steps held. The 14th step sends a pulse and drops the counter to 11, so
        // further pulses come on steps 17, 20 and so on.
        buttonRepeat[i] = held[idx] ? buttonRepeat[i] + 1 : 0;
        if (buttonRepeat[i] > 13) {
            pressed[idx] = 3;
            buttonRepeat[i] -= 3;
        }
    }
}

// Moves the current mask into taken, which UpdateButtons strips from new masks until release. The
// arrays are cleared at once so that readers later in the same step no longer see these buttons;
// the stick arrays are left alone.
void PadState::TakeHeld() {
    taken |= mask;
    for (int i = 0; i < 18; ++i) {
        if (!(mask & kBitOrder[i])) continue;
        pressed[i] = 0;
        if (i < 17) held[i] = 0;
    }
    mask = 0;
    for (int& c : buttonRepeat) c = 0;
    for (int& c : padRepeat) c = 0;
}

bool PadState::AnyDown() const {
    if (mask | taken) return true;
    for (int d = 0; d < 4; ++d)
        if (stickHeld[d]) return true;
    return false;
}

void PadState::SetAxis(int value, int index) {
    if (index >= 0 && index < 6) axis[index] = value;
}

void PadState::Update(void* kernel, CPad& pad, uint32_t* rawMaskOut) {
    pad.Init(kernel);
    pad.BeginStep();
    const uint32_t newMask = static_cast<uint32_t>(pad.Read(0));
    // The caller gets the mask as read, before the slot screen and taken filters.
    if (rawMaskOut) *rawMaskOut = newMask;
    const int axes[4] = {pad.Read(1), pad.Read(2), pad.Read(3), pad.Read(4)};
    const int wheel = pad.Read(7);
    pad.EndStep();
    Step(PastSlotScreen(newMask), axes, wheel);
}

// On the first step after the slot screen closes slotScreenRead is still true, so whatever is down
// goes into taken. The flag must therefore be updated after the test.
uint32_t PadState::PastSlotScreen(uint32_t newMask) {
    const bool slotScreen = SaveMenu_IsSlotScreenActive();
    if (slotScreen) newMask = 0;
    else if (slotScreenRead) taken |= newMask;
    slotScreenRead = slotScreen;
    return newMask;
}

// Order matters: the button bits come first, direction pulses are then added to pressed, and only
// after that is the summary built, so that it includes them.
void PadState::Step(uint32_t newMask, const int axes[4], int wheel) {
    UpdateButtons(newMask);
    for (int i = 0; i < 4; ++i) axis[i] = axes[i];
    axis[5] = wheel;

    bool anyDir = false;
    for (int d = 0; d < 4; ++d) {
        const int idx = BitIndex(kDirBits[d]);
        padRepeat[d] = held[idx] ? padRepeat[d] + 1 : 0;
        if (held[idx]) anyDir = true;
        if (padRepeat[d] >= 14) {
            pressed[idx] = 3;
            padRepeat[d] -= 3;
        }
    }

    UpdateSummary();

    // Rests at 5 with no pad direction held, then runs 4, 3, 2, 1, 0 and stays at 0 while one is.
    idleCountdown = anyDir ? (idleCountdown > 0 ? idleCountdown - 1 : 0) : 5;

    // Combined directions (right, left, up, down): the pad's when any is
    // held, else the left stick's.
    if (anyDir) {
        static constexpr int kFromPad[4] = {1, 0, 2, 3};  // pad order is left, right, up, down
        for (int d = 0; d < 4; ++d) {
            const int idx = BitIndex(kDirBits[kFromPad[d]]);
            stickHeld[d] = held[idx];
            stickPressed[d] = pressed[idx];
            // Copying the count keeps stickRepeat above 0, so a stick already pointing the same
            // way when the pad is let go is not a new press.
            stickRepeat[d] = padRepeat[kFromPad[d]];
        }
        return;
    }
    const int x = axis[0], y = axis[1];
    int on[4] = {0, 0, 0, 0};
    const int ax = std::abs(x), ay = std::abs(y);
    // One axis must pass 64, which also keeps the divisor from being 0. The smaller one joins as a
    // diagonal above 0.65 of the larger: x = 100, y = 70 gives right and down, x = 100, y = 60
    // only right.
    if (ax > 64 || ay > 64) {
        if (ax > ay) {
            on[x > 0 ? 0 : 1] = 1;
            if (static_cast<float>(ay) / static_cast<float>(ax) > 0.65f) on[y > 0 ? 3 : 2] = 1;
        } else {
            on[y > 0 ? 3 : 2] = 1;
            if (static_cast<float>(ax) / static_cast<float>(ay) > 0.65f) on[x > 0 ? 0 : 1] = 1;
        }
    }
    for (int d = 0; d < 4; ++d) {
        stickHeld[d] = on[d];
        // Tested before the counter moves: 0 still means the direction was off in the last step.
        stickPressed[d] = on[d] && stickRepeat[d] == 0 ? 1 : 0;
        stickRepeat[d] = on[d] ? stickRepeat[d] + 1 : 0;
        if (stickRepeat[d] >= 14) {
            stickPressed[d] = 3;
            stickRepeat[d] -= 3;
        }
    }
}

// Repeat pulses count as well as edges, except for 0x8, which needs a fresh press. Call it again
// after changing pressed, as Apply does.
void PadState::UpdateSummary() {
    auto p = [&](uint32_t bit) { return pressed[BitIndex(bit)]; };
    summary = 0;
    if (p(0x400)) summary |= 8;
    if (p(0x2000)) summary |= 4;
    if (p(0x1000)) summary |= 1;
    if (p(0x800)) summary |= 2;
    if (p(0x2)) summary |= 0x10;
    if (p(0x8) == 1) summary |= 0x40;
    if (p(0x20)) summary |= 0x2000;
    if (p(0x10)) summary |= 0x1000;
}

// With Take and an empty queue the pad state passes through untouched, repeat pulses included.
// Otherwise all presses are wiped and at most one stored entry is put back as edges; held is not
// altered.
void PressQueue::Apply(PadState& pad, Gate gate) {
    // The step's own presses: edges only, an auto-repeat pulse (3) is no press.
    Entry now;
    for (int i = 0; i < 18; ++i)
        if (pad.pressed[i] == 1) now.buttons |= PadState::kBitOrder[i];
    for (int d = 0; d < 4; ++d)
        if (pad.stickPressed[d] == 1) now.sticks = static_cast<uint8_t>(now.sticks | (1u << d));
    const bool any = now.buttons || now.sticks;
    if (gate == Gate::Take && count_ == 0) return;
    if (gate == Gate::Drop) count_ = 0;
    if (gate != Gate::Drop && any) {
        if (count_ == kSize) first_ = (first_ + 1) % kSize, --count_;  // the oldest goes first
        // The tail wraps: with first_ 30 and count_ 4 the entry lands in slot 34 % 32 = 2.
        ring_[(first_ + count_) % kSize] = now;
        ++count_;
    }
    // Nothing reaches the reader but the press whose turn it is.
    for (int i = 0; i < 18; ++i) pad.pressed[i] = 0;
    for (int& s : pad.stickPressed) s = 0;
    if (gate == Gate::Take && count_ > 0) {
        const Entry e = ring_[first_];
        first_ = (first_ + 1) % kSize;
        --count_;
        for (int i = 0; i < 18; ++i)
            if (e.buttons & PadState::kBitOrder[i]) pad.pressed[i] = 1;
        for (int d = 0; d < 4; ++d)
            if (e.sticks & (1u << d)) pad.stickPressed[d] = 1;
    }
    pad.UpdateSummary();
}

void PadState::Clear(uint32_t* rawMaskOut) {
    *this = PadState();
    if (rawMaskOut) *rawMaskOut = 0;
}

// Counters go to 1, not 0, so a stick still pushed is not taken for a new press; an input that
// stays down pulses 13 steps later. mask is kept, so held buttons raise no new edge either.
void PadState::ResetRepeat(uint32_t* rawMaskOut) {
    summary = 0;
    if (rawMaskOut) *rawMaskOut = 0;
    for (int d = 0; d < 4; ++d) {
        stickPressed[d] = stickHeld[d] = 0;
        padRepeat[d] = stickRepeat[d] = 1;
    }
    for (int& c : buttonRepeat) c = 1;
    for (int i = 0; i < 15; ++i) pressed[i] = held[i] = 0;
    axis[0] = axis[1] = 0;
}

// Unlike ResetRepeat, this keeps the repeat running: counters above 11 drop to 11, three held
// steps short of a pulse, and lower ones carry on.
void PadState::RestartRepeat(uint32_t* rawMaskOut) {
    summary = 0;
    if (rawMaskOut) *rawMaskOut = 0;
    auto cap = [](int& c) {
        if (c > 11) c = 11;
    };
    for (int d = 0; d < 4; ++d) {
        stickPressed[d] = stickHeld[d] = 0;
        cap(padRepeat[d]);
        cap(stickRepeat[d]);
    }
    for (int& c : buttonRepeat) cap(c);
    for (int i = 0; i < 15; ++i) {
        pressed[i] = 0;
        // These ones, and the axis values below, last until the next Step rewrites them; until
        // then IsAnyHeld reports them as down.
        held[i] = 1;
    }
    axis[0] = axis[1] = 1;
}

// Puts logical n on physical n, then moves confirm to 0 and cancel to 3, shared with Attack and
// Step. reverse goes on naming Attack and Step for those two.
void ButtonMap::SetDefaults(PadState* state) {
    padState = state;
    deadZone = 0;
    spare = 0;
    for (int l = 0; l < 19; ++l) slots[kSlotOfLogical[l]] = l;
    slots[kSlotOfLogical[kBtnConfirm]] = 0;
    slots[kSlotOfLogical[kBtnCancel]] = 3;
    for (int p = 0; p < 19; ++p) reverse[p] = p;
}

// An out-of-range number comes back unchanged and later reads as not pressed, since it has no bit.
// Confirm and cancel live in slots 17 and 18, which the inline readers in the header index
// directly.
int ButtonMap::Resolve(int logical) const {
    if (logical < 0 || logical > 18) return logical;
    return slots[kSlotOfLogical[logical]];
}

void ButtonMap::SetButton(int logical, int physical) {
    if (logical < 0 || logical > 18) return;
    slots[kSlotOfLogical[logical]] = physical;
    // Confirm and cancel share buttons with other actions, so they may not claim the reverse entry
    // that GetAssignedAction returns.
    if (logical != kBtnConfirm && logical != kBtnCancel && physical >= 0 && physical < 19) reverse[physical] = logical;
}

int ButtonMap::GetButton(int logical) const { return Resolve(logical); }

int ButtonMap::GetAssignedAction(int physical) const {
    if (physical < 0 || physical > 18) return -1;
    return reverse[physical];
}

int ButtonMap::PressedOfPhysical(int physical) const {
    const uint32_t bit = PhysicalButtonBit(physical);
    if (!bit || !padState) return 0;
    int v = padState->pressed[PadState::BitIndex(bit)];
    // 0x40000 has no physical number of its own and counts as a press of button 3.
    if (physical == 3) v |= padState->pressed[PadState::BitIndex(0x40000)];
    return v;
}

int ButtonMap::HeldOfPhysical(int physical) const {
    const uint32_t bit = PhysicalButtonBit(physical);
    if (!bit || !padState) return 0;
    return padState->held[PadState::BitIndex(bit)];
}

int ButtonMap::IsPressed(int button, int flag) const {
    // With flag 0 the number is already physical, except for confirm and cancel, which are always
    // looked up.
    const int physical = flag || button == kBtnConfirm || button == kBtnCancel ? Resolve(button) : button;
    return PressedOfPhysical(physical);
}

int ButtonMap::IsHeld(int button, int flag) const {
    const int physical = flag || button == kBtnConfirm || button == kBtnCancel ? Resolve(button) : button;
    return HeldOfPhysical(physical);
}

namespace {
// Combined-direction index (right, left, up, down) of logical 8..11.
constexpr int kStickOfLogical[4] = {1, 0, 2, 3};
}  // namespace

// Directions bypass the slots and use the merged pad-or-stick arrays, so remapping them has no
// effect here.
int ButtonMap::IsPressedWithStick(int logical) const {
    if (logical >= kBtnLeft && logical <= kBtnDown) return padState->stickPressed[kStickOfLogical[logical - kBtnLeft]];
    return IsPressed(logical, 1);
}

int ButtonMap::IsHeldWithStick(int logical) const {
    if (logical >= kBtnLeft && logical <= kBtnDown) return padState->stickHeld[kStickOfLogical[logical - kBtnLeft]];
    return IsHeld(logical, 1);
}

// Stretches the travel beyond the dead zone to the full 127, so output starts near 0 at its edge.
// With deadZone 27, 77 gives 50 / 100 * 127, cut to 63, and -77 gives -63.
int ButtonMap::Scale(int a) const {
    const int d = deadZone;
    if (a > d) return static_cast<int>(static_cast<float>(a - d) / static_cast<float>(127 - d) * 127.0f);
    if (a < -d) return -static_cast<int>(static_cast<float>(-a - d) / static_cast<float>(127 - d) * 127.0f);
    return 0;
}

// A held direction button beats the stick and gives full deflection; right wins over left.
int ButtonMap::GetMoveX() const {
    if (IsHeld(kBtnRight, 1)) return 127;
    if (IsHeld(kBtnLeft, 1)) return -127;
    return GetStickX();
}

int ButtonMap::GetMoveY() const {
    if (IsHeld(kBtnUp, 1)) return -127;
    if (IsHeld(kBtnDown, 1)) return 127;
    return GetStickY();
}

int ButtonMap::GetDigitalX() const {
    const int a = padState->axis[0];
    if (a > deadZone) return 127;
    if (a < deadZone) return -127;
    if (IsHeld(kBtnRight, 1)) return 127;
    if (IsHeld(kBtnLeft, 1)) return -127;
    return 0;
}

int ButtonMap::GetDigitalY() const {
    const int a = padState->axis[1];
    if (a > deadZone) return 127;
    if (a < deadZone) return -127;
    if (IsHeld(kBtnDown, 1)) return 127;
    if (IsHeld(kBtnUp, 1)) return -127;
    return 0;
}

int ButtonMap::GetDigital2X() const {
    const int a = padState->axis[2];
    return a > deadZone ? 127 : a < deadZone ? -127 : 0;
}

int ButtonMap::GetDigital2Y() const {
    const int a = padState->axis[3];
    return a > deadZone ? 127 : a < deadZone ? -127 : 0;
}

int ButtonMap::GetPadX() const {
    if (padState->held[PadState::BitIndex(0x2000)]) return 127;
    if (padState->held[PadState::BitIndex(0x400)]) return -127;
    return 0;
}

// Up is positive here, the opposite sign to GetMoveY.
int ButtonMap::GetPadY() const {
    if (padState->held[PadState::BitIndex(0x1000)]) return 127;
    if (padState->held[PadState::BitIndex(0x800)]) return -127;
    return 0;
}

bool ButtonMap::IsAnyHeld(int groups) const {
    auto h = [&](uint32_t bit) { return padState->held[PadState::BitIndex(bit)] != 0; };
    if ((groups & 1) && (h(0x1) || h(0x2) || h(0x4) || h(0x8))) return true;
    if ((groups & 2) && (h(0x10) || h(0x20))) return true;
    if ((groups & 4) && (h(0x100) || h(0x200))) return true;
    if ((groups & 8) && (h(0x400) || h(0x800) || h(0x1000) || h(0x2000))) return true;
    // Raw axis values without the dead zone: the slightest deflection counts.
    if ((groups & 0x10) && (padState->axis[0] != 0 || padState->axis[1] != 0)) return true;
    return false;
}

uint32_t ButtonMap::GetButtonBit(int button, int flag) const {
    const int physical = flag || button == kBtnConfirm || button == kBtnCancel ? Resolve(button) : button;
    // Physical 18 yields 0 here although PhysicalButtonBit has a bit for it.
    if (physical == 18) return 0;
    return PhysicalButtonBit(physical);
}
