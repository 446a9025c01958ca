#pragma once
// Pad state: per logic step, what went down, what is held, auto-repeat pulses
// for menus and the directions the left stick points. ButtonMap resolves the
// logical buttons game code asks for into the physical buttons they are on.
#include <cstdint>

class CPad;

// Logical buttons.
enum LogicalButton {
    kBtnAttack = 0,
    kBtnGuard = 1,
    kBtnChange = 2,
    kBtnStep = 3,
    kBtnExtra = 4,
    kBtnSkill = 5,
    kBtnMenu = 6,
    kBtnMap = 7,
    kBtnLeft = 8,
    kBtnRight = 9,
    kBtnUp = 10,
    kBtnDown = 11,
    kBtnConfirm = 12,
    kBtnCancel = 13,
    kBtnItemMenu = 14,
    kBtnFreeView = 15,
    kBtnTargetLock = 16,
    kBtnCameraReset = 17,
    kBtnMenu2 = 18,
    kLogicalButtonCount = 19
};

class PadState {
public:
    // Index of a mask bit in `pressed` (and `held` for all but 0x40000), -1 if none.
    static int BitIndex(uint32_t bit);
    static constexpr uint32_t kBitOrder[18] = {0x400, 0x2000, 0x1000, 0x800, 0x1,    0x8,    0x4,    0x2,    0x200,
                                               0x100, 0x10000, 0x10, 0x20, 0x40, 0x80, 0x4000, 0x8000, 0x40000};

    void Update(void* kernel, CPad& pad, uint32_t* rawMaskOut);
    // The buttons the game reads of a step's mask (Update's and the scripted
    // presses'): none while the slot screen reads them; the buttons held when
    // it gives them back were its own and stay taken until released.
    uint32_t PastSlotScreen(uint32_t newMask);
    void SetButtonBits(uint32_t newMask);
    void UpdateButtons(uint32_t newMask);
    void SetAxis(int value, int index);
    void Clear(uint32_t* rawMaskOut);
    void ResetRepeat(uint32_t* rawMaskOut);
    void RestartRepeat(uint32_t* rawMaskOut);
    // The buttons held now were taken by the screen that acted on them: they
    // read neither held nor pressed (nor repeat) until they are released,
    // so the next screen sees only presses made for it.
    void TakeHeld();

    // Anything down now: a button (one a screen took too) or a direction.
    bool AnyDown() const;

    // One step after the pad was read: the pressed/held bits, the repeats,
    // the summary and the combined directions (what Update does after its reads).

    void Step(uint32_t newMask, const int axes[4], int wheel);
    // The summary bits of the pressed buttons.
    void UpdateSummary();

    uint32_t mask = 0;
    uint32_t taken = 0;  // held buttons a screen took, until released
    bool slotScreenRead = false;  // the slot screen read the keys at the last update
    uint8_t pressed[18] = {};
    uint8_t held[17] = {};
    int axis[6] = {};
    int padRepeat[4] = {};     // left, right, up, down
    int buttonRepeat[9] = {};  // 0x8, 0x1, 0x4, 0x2, 0x200, 0x100, 0x10000, 0x10, 0x20
    int stickRepeat[4] = {};   // right, left, up, down
    int stickPressed[4] = {};
    int stickHeld[4] = {};
    int summary = 0;
    int idleCountdown = 0;
};

// Presses made while nothing could take them (a window still opening, a
// box closing, the way from one menu to the next) wait here in their order
// for the next screen that can, one a step: a quick press is never lost to
// an opening however long it lasts on a loaded machine.
class PressQueue {
public:
    enum class Gate {
        Take,  // the step's reader takes input: a waiting press comes first
        Keep,  // nothing takes input now: the step's new presses wait
        Drop   // the step's presses are for nothing that is open now: gone
    };
    // Applies the gate to the presses of the step the pad state has just read.
    void Apply(PadState& pad, Gate gate);
    void Clear() { count_ = 0; }
    int Waiting() const { return count_; }

    static constexpr int kSize = 32;

private:
    struct Entry {
        uint32_t buttons = 0;  // mask bits that went down
        uint8_t sticks = 0;    // combined directions (right, left, up, down) that went down
    };
    Entry ring_[kSize];
    int first_ = 0, count_ = 0;
};

class ButtonMap {
public:
    void SetDefaults(PadState* padState);
    int Resolve(int logical) const;
    int IsPressed(int button, int flag) const;
    int IsHeld(int button, int flag) const;
    int IsPressedWithStick(int logical) const;
    int IsHeldWithStick(int logical) const;
    int IsConfirmPressed() const { return IsPressed(slots[17], 0); }
    int IsCancelPressed() const { return IsPressed(slots[18], 0); }
    int IsConfirmHeld() const { return IsHeld(slots[17], 0); }
    int IsCancelHeld() const { return IsHeld(slots[18], 0); }
    int GetStickX() const { return Scale(padState->axis[0]); }
    int GetStickY() const { return Scale(padState->axis[1]); }
    int GetStick2X() const { return Scale(padState->axis[2]); }
    int GetStick2Y() const { return Scale(padState->axis[3]); }
    int GetMoveX() const;
    int GetMoveY() const;
    int GetDigitalX() const;
    int GetDigitalY() const;
    int GetDigital2X() const;
    int GetDigital2Y() const;
    int GetPadX() const;
    int GetPadY() const;
    bool IsAnyHeld(int groups) const;
    uint32_t GetButtonBit(int button, int flag) const;
    int GetAssignedAction(int physical) const;

    // Assigns a logical button to a physical one.
    void SetButton(int logical, int physical);
    int GetButton(int logical) const;
    void SetAttackButton(int p) { SetButton(kBtnAttack, p); }
    void SetGuardButton(int p) { SetButton(kBtnGuard, p); }
    void SetChangeButton(int p) { SetButton(kBtnChange, p); }
    void SetStepButton(int p) { SetButton(kBtnStep, p); }
    void SetExtraButton(int p) { SetButton(kBtnExtra, p); }
    void SetSkillButton(int p) { SetButton(kBtnSkill, p); }
    void SetMenuButton(int p) { SetButton(kBtnMenu, p); }
    void SetMapButton(int p) { SetButton(kBtnMap, p); }
    void SetConfirmButton(int p) { SetButton(kBtnConfirm, p); }
    void SetCancelButton(int p) { SetButton(kBtnCancel, p); }
    int GetAttackButton() const { return GetButton(kBtnAttack); }
    int GetGuardButton() const { return GetButton(kBtnGuard); }
    int GetChangeButton() const { return GetButton(kBtnChange); }
    int GetStepButton() const { return GetButton(kBtnStep); }
    int GetExtraButton() const { return GetButton(kBtnExtra); }
    int GetSkillButton() const { return GetButton(kBtnSkill); }
    int GetMenuButton() const { return GetButton(kBtnMenu); }
    int GetMapButton() const { return GetButton(kBtnMap); }

    // Physical button of each logical one, in the order Attack, Guard, Step,
    // Change, Skill, Extra, 15, 14, 17, 16, 18, Menu, Map, Up, Down, Left,
    // Right, Confirm, Cancel.
    int slots[19] = {};
    int deadZone = 0;
    int spare = 0;
    int reverse[19] = {};
    PadState* padState = nullptr;

private:
    int Scale(int a) const;
    int PressedOfPhysical(int physical) const;
    int HeldOfPhysical(int physical) const;
};

// Mask bit of a physical button 0..18 (0 for 12, 13 and out of range).
uint32_t PhysicalButtonBit(int physical);
