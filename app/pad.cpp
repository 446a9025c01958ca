/*
 * Turns joystick, keyboard and mouse into a button mask and stick values. SetupMaps or
 * LoadKeyConfigFile fills padMap and keyMap, Init opens the devices and polls them on later calls,
 * and Read combines the results through TestPadInput and TestKeyInput. A map entry of 0 selects a
 * built-in default where the input has one. BeginStep freezes one keyboard snapshot that the reads
 * share until EndStep, and spreads quick presses over several steps so that they show as separate
 * edges. SetupMaps resets the whole object, devices included, so it belongs before Init.
 */
#include "app/pad.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/safefile.h"
#include "menu/savemenu.h"

namespace {

// Virtual-key code -> scan code of the key tests.
struct VkScanTable {
    // An entry left at 0 means that the key has no scan code and never reads as down.
    uint8_t scan[256] = {};
    VkScanTable() {
        scan[8] = 0x0E;
        scan[13] = 0x1C;
        scan[27] = 0x01;
        scan[32] = 0x39;
        // The navigation keys use the keypad key's code plus 0x80: Page Up is 0xC9 where keypad 9
        // is 0x49.
        scan[33] = 0xC9;
        scan[34] = 0xD1;
        scan[35] = 0xCF;
        scan[36] = 0xC7;
        scan[37] = 0xCB;
        scan[38] = 0xC8;
        scan[39] = 0xCD;
        scan[40] = 0xD0;
        scan[45] = 0xD2;
        scan[46] = 0xD3;
        scan[48] = 0x0B;
        // Digits 1 to 9 run in order, so key 49 gets 0x02 and key 57 gets 0x0A; 0 follows 9 in
        // scan codes and is set apart above.
        for (int d = 1; d <= 9; ++d) scan[48 + d] = static_cast<uint8_t>(0x01 + d);
        static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        for (int i = 0; i < 26; ++i) scan[65 + i] = letters[i];
        static constexpr uint8_t numpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        for (int i = 0; i < 10; ++i) scan[96 + i] = numpad[i];
        scan[106] = 0x37;
        scan[107] = 0x4E;
        scan[109] = 0x4A;
        scan[110] = 0x53;
        scan[111] = 0xB5;
        // F1 to F10 are consecutive, 0x3B to 0x44. F11 and F12 do not continue the run and are set
        // one by one.
        for (int i = 0; i < 10; ++i) scan[112 + i] = static_cast<uint8_t>(0x3B + i);
        scan[122] = 0x57;
        scan[123] = 0x58;
        scan[162] = 0x1D;  // either Control key, see TestKeyInput
        scan[163] = 0x9D;
        scan[186] = 0x27;
        scan[188] = 0x33;
        scan[189] = 0x0C;
        scan[190] = 0x34;
        scan[191] = 0x35;
        scan[192] = 0x29;
        scan[219] = 0x1A;
        scan[220] = 0x2B;
        scan[221] = 0x1B;
        scan[222] = 0x28;
        scan[246] = 0x91;
    }
};

const VkScanTable& VkScan() {
    static const VkScanTable t;
    return t;
}

// Scan codes tested for a key-map entry of 0, by pad input (0 = never).
constexpr uint8_t kDefaultKeyScan[15] = {0x3B, 0xCB, 0xC8, 0x1E, 0x2E, 0x3C, 0xCD, 0xD0,
                                         0x30, 0x1F, 0x3D, 0x3E, 0x3F, 0x40, 0x3F};

// Joystick tests for a pad-map entry of 0, by pad input: a button number, or
// one of the axis and hat tests below (-1 = never).
enum DefaultTest { kXLow = 100, kXHigh, kYLow, kYHigh, kHatLeft, kHatUp, kHatRight, kHatDown };
// Indexed by pad input: input 0 tests button 4, input 1 the low X axis. The axis and hat tests
// start at 100 so that they cannot be taken for button numbers.
constexpr int kDefaultPadTest[29] = {4,  kXLow, kYLow, 2,  3,  5,  kXHigh, kYHigh, 1,  0,
                                     6,  7,     8,     9,  10, -1, -1,     -1,     -1, -1,
                                     -1, -1,    -1,    -1, -1, kHatLeft, kHatUp, kHatRight, kHatDown};

bool Down(uint8_t b) { return b != 0; }

}  // namespace

int PadScanCodeOfVirtualKey(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    return VkScan().scan[vk];
}

CPad::CPad() = default;

// A code from padMap picks the test, and 0 goes to the default table. Codes 1 to 10 are buttons 0
// to 9, 13 to 16 the Y and X directions, 25 to 28 the hat.
int CPad::TestPadInput(int input, const plat::JoystickState& js) const {
    if (input < 0 || input >= 64) return 0;
    // Axes are compared in 256 steps around 128. A deadZone of 16 gives limits of 112 and 144, so
    // the input is on from 111 down or from 145 up.
    const int low = 128 - deadZone, high = 128 + deadZone;
    auto isLow = [&](int32_t axis) { return axis / 256 < low; };
    auto isHigh = [&](int32_t axis) { return axis / 256 > high; };
    const uint32_t hat = js.pov[0];
    auto hatLeft = [&] { return hat > 19000 && hat < 35000; };
    // Up wraps around 0, hence two ranges. The sectors overlap so that a diagonal sets two
    // directions: 4500 is both up and right. The 36000 limit keeps larger values, such as
    // 0xFFFFFFFF for a centred hat, from reading as up.
    auto hatUp = [&] { return hat < 8000 || (hat > 28000 && hat <= 36000); };
    auto hatRight = [&] { return hat > 1000 && hat < 17000; };
    auto hatDown = [&] { return hat > 10000 && hat < 26000; };

    int code = padMap[input];
    if (code == 0) {
        if (input >= 29) return 0;
        const int t = kDefaultPadTest[input];
        switch (t) {
            case -1: return 0;
            case kXLow: return isLow(js.x);
            case kXHigh: return isHigh(js.x);
            case kYLow: return isLow(js.y);
            case kYHigh: return isHigh(js.y);
            case kHatLeft: return hatLeft();
            case kHatUp: return hatUp();
            case kHatRight: return hatRight();
            case kHatDown: return hatDown();
            default: return Down(js.buttons[t]);
        }
    }
    // Axis codes whose axis is not present fall through to the next test.
    for (;;) {
        switch (code) {
            case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
                return Down(js.buttons[code - 1]);
            case 13: return isLow(js.y);
            case 14: return isHigh(js.y);
            case 15: return isLow(js.x);
            case 16: return isHigh(js.x);
            case 17:
                // With axisMask 0, code 17 goes on to 19, 21, 23 and finally 25, the hat's left.
                // The chain always ends at a test that returns.
                if (axisMask & 1) return isLow(js.z);
                code = 19;
                continue;
            case 18:
                if (axisMask & 1) return isHigh(js.z);
                code = 19;
                continue;
            case 19:
                if (axisMask & 2) return isLow(js.rz);
                code = 21;
                continue;
            case 30:
                if (axisMask & 2) return isHigh(js.rz);
                code = 21;
                continue;
            case 21:
                if (axisMask & 4) return isLow(js.rx);
                code = 23;
                continue;
            case 22:
                if (axisMask & 4) return isHigh(js.rx);
                code = 23;
                continue;
            case 23:
                if (axisMask & 8) return isLow(js.ry);
                code = 25;
                continue;
            case 24:
                if (axisMask & 8) return isHigh(js.ry);
                code = 25;
                continue;
            case 25: return hatLeft();
            case 26: return hatUp();
            case 27: return hatRight();
            case 28: return hatDown();
            default: return 0;  // 11, 12, 20, 29, above 30, negative
        }
    }
}

// The key state is indexed by scan code, not by virtual key, and bit 0x80 means down. Only the
// first 15 inputs have a default key for an entry of 0.
int CPad::TestKeyInput(int input, const uint8_t* keys) const {
    if (input < 0 || input >= 64) return 0;
    const int vk = keyMap[input];
    if (vk == 0) {
        if (input >= 15) return 0;
        return (keys[kDefaultKeyScan[input]] & 0x80) != 0;
    }
    // Left Control accepts either Control key; right Control only its own.
    if (vk == 162) return ((keys[0x1D] | keys[0x9D]) & 0x80) != 0;
    const int sc = PadScanCodeOfVirtualKey(vk);
    if (sc == 0) return 0;
    return (keys[sc] & 0x80) != 0;
}

bool CPad::ReadJoystickState(plat::JoystickState* out, bool* readable) {
    *out = plat::JoystickState{};
    // Zero would mean fully left and up, so the axes are put at 0x8000, the centre (128 * 256).
    out->x = out->y = out->z = out->rx = out->ry = out->rz = 0x8000;
    *readable = false;
    if (!directInput || !joystick) return false;
    *readable = true;
    // A joystick that is present but does not answer still counts as readable and gives a centred
    // state, so Read keeps using its analog branch and returns 0 there.
    if (!joystickAcquired_ || !directInput->ReadJoystick(out)) {
        *out = plat::JoystickState{};
        out->x = out->y = out->z = out->rx = out->ry = out->rz = 0x8000;
    }
    return true;
}

// Maps 0..65535 to -128..127 with the dead zone as 0: with deadZone 16, 36000 is 12 steps off
// centre and gives 0. The clamp matters after RadialDeadZone, which turns 65535 into 65537; that
// would come out as 128.
int CPad::AnalogValue(int v) const {
    if (std::abs(v / 256 - 128) < deadZone) v = 32768;
    int r = (v - 32768) / 256;
    if (r < -128) r = -128;
    if (r > 127) r = 127;
    return r;
}

namespace {

// Radial dead zone of one stick.
void RadialDeadZone(int32_t* ax, int32_t* ay) {
    float dx = static_cast<float>(*ax - 32767), dy = static_cast<float>(*ay - 32767);
    // Inside the circle both axes go to the exact centre, so a small drift on either one is not
    // seen.
    if (std::sqrt(dx * dx + dy * dy) < 16383.0f) {
        *ax = *ay = 32767;
        return;
    }
    // Outside the circle each axis loses 16383 on its own and is then doubled, so the remaining
    // travel fills the range. An offset of (20000, 10000) leaves 3617 on x, giving 40001, while y
    // falls back to the centre.
    auto shrink = [](float c) {
        if (c > 0) return c > 16383.0f ? c - 16383.0f : 0.0f;
        return c < -16383.0f ? c + 16383.0f : 0.0f;
    };
    dx = shrink(dx);
    dy = shrink(dy);
    *ax = static_cast<int32_t>(dx * 2 + 32767);
    *ay = static_cast<int32_t>(dy * 2 + 32767);
}

}  // namespace

// Builds the snapshot in two passes: the first finds the key whose unshown press is oldest, the
// second decides what each key shows. seenPresses_ trails the device's press counts, and the
// difference is what is still to be shown. A key tapped twice between two steps reads down, up,
// down over the next three.
void CPad::BeginStep() {
    uint8_t now[256];
    uint32_t downs[256];
    // Filled in advance so that without a device the copy back below leaves the counts as they
    // were.
    std::memcpy(downs, seenPresses_, sizeof downs);
    if (!directInput || !keyboard || !directInput->ReadKeyboardCounts(now, downs)) {
        std::memset(stepKeys_, 0, sizeof stepKeys_);
        std::memcpy(seenPresses_, downs, sizeof downs);
        // Set even on failure, so that Read uses the blank snapshot instead of asking the device
        // again.
        stepKeysTaken_ = true;
        return;
    }
    // Keys that went down since the last step and can show it now (not down
    // in the last step): the one typed first goes down in this step, the
    // others in the steps after, one a step, so that presses typed faster
    // than the steps come (a loaded machine's long frames) still reach their
    // readers in the order they were typed, as a menu chain needs: X then B
    // is the decision, then the next window's page. Downs of unknown order
    // all show at once.
    int first = -1;
    uint32_t firstOrder = 0;
    uint32_t order[256] = {};
    for (int k = 0; k < 256; ++k) {
        // A reader left unread for long keeps only the last press.
        if (downs[k] - seenPresses_[k] > kMaxPendingPresses) seenPresses_[k] = downs[k] - 1;
        // A key shown down in the last step must lift first, so it does not compete for this
        // step's turn.
        if (downs[k] == seenPresses_[k] || (stepKeys_[k] & 0x80)) continue;
        // An order of 0 means unknown; such a key is not a candidate here and is shown at once in
        // the second pass.
        order[k] = directInput->KeyDownOrder(k, seenPresses_[k]);
        if (order[k] && (first < 0 || order[k] < firstOrder)) first = k, firstOrder = order[k];
    }
    for (int k = 0; k < 256; ++k) {
        // Without unshown presses a key simply shows whether it is held now.
        uint8_t v = now[k] & 0x80;
        if (downs[k] != seenPresses_[k]) {
            if (stepKeys_[k] & 0x80) {
                // Down in the last step and pressed again since: this
                // step shows it lifted, the next one the new press.
                v = 0;
            } else if (k == first || !order[k]) {
                v = 0x80;
                // One press is used up per showing; further ones stay pending for later steps.
                ++seenPresses_[k];
            } else {
                v = 0;  // typed after the one shown now: its turn comes
            }
        }
        stepKeys_[k] = v;
    }
    stepKeysTaken_ = true;
}

// Takes the device's counts as already shown, so nothing typed earlier appears in the next
// BeginStep. Init calls it when the keyboard is first taken up.
void CPad::ForgetPresses() {
    uint8_t now[256];
    if (!directInput || !keyboard || !directInput->ReadKeyboardCounts(now, seenPresses_)) return;
    // What is held now counts as shown: pressed again, it lifts first.
    for (int k = 0; k < 256; ++k) stepKeys_[k] = now[k] & 0x80;
}

int CPad::Read(int mode) {
    // While the save slot screen is active each mode reads 0, the mouse wheel included.
    if (SaveMenu_IsSlotScreenActive()) return 0;
    plat::JoystickState js;
    bool readable = false;
    ReadJoystickState(&js, &readable);
    if (readable) {
        // Applied to the shared state before any test, so it shapes the digital direction tests as
        // well as the analog values.
        RadialDeadZone(&js.x, &js.y);
        RadialDeadZone(&js.z, &js.rz);
    }
    uint8_t keys[256] = {};
    // Outside BeginStep and EndStep the keyboard is read live, where a press released before the
    // read is lost.
    if (stepKeysTaken_)
        std::memcpy(keys, stepKeys_, sizeof keys);
    else if (!directInput || !keyboard || !directInput->ReadKeyboard(keys))
        std::memset(keys, 0, sizeof keys);

    switch (mode) {
        case 0: {
            struct Bit {
                uint32_t bit;
                int pad, key;
            };
            // Pad and key inputs are listed apart because they differ for some bits: 0x40 is pad
            // input 12 but key input 10. A key of -1 marks a bit that only the pad can set.
            static constexpr Bit kBits[] = {
                {0x1, 3, 3},          {0x2, 9, 9},        {0x4, 4, 4},        {0x8, 8, 8},
                {0x10, 0, 0},         {0x20, 5, 5},       {0x40, 12, 10},     {0x80, 13, 11},
                {0x100, 11, 13},      {0x200, 10, 12},    {0x400, 25, -1},    {0x800, 28, -1},
                {0x1000, 26, -1},     {0x2000, 27, -1},   {0x4000, 14, 14},   {0x8000, 15, 15},
                {0x10000, 16, 16},
            };
            uint32_t mask = 0;
            for (const Bit& b : kBits) {
                if (TestPadInput(b.pad, js) || (b.key >= 0 && TestKeyInput(b.key, keys))) mask |= b.bit;
            }
            if (mouseButtons[1] > 0) mask |= 0x40000;
            return static_cast<int>(mask);
        }
        case 1:
        case 2: {
            // The first input drives the value to -128 and the second to 127. Keys win over the
            // stick, and with both keys down the positive one wins.
            const int neg = mode == 1 ? 1 : 2, pos = mode == 1 ? 6 : 7;
            const bool negKey = TestKeyInput(neg, keys), posKey = TestKeyInput(pos, keys);
            if (posKey) return 127;
            if (negKey) return -128;
            // In these modes codes 1 to 4 name a stick axis, although TestPadInput takes the same
            // codes as buttons. The analog value is used only if both directions are mapped that
            // way; otherwise the inputs act as plain switches.
            auto isAxisCode = [&](int c) { return mode == 1 ? (c == 3 || c == 4) : (c == 1 || c == 2); };
            if (readable && isAxisCode(padMap[neg]) && isAxisCode(padMap[pos])) return AnalogValue(mode == 1 ? js.x : js.y);
            if (TestPadInput(pos, js)) return 127;
            if (TestPadInput(neg, js)) return -128;
            return 0;
        }
        case 3:
            // 37 and 38 are input numbers looked up in keyMap, not virtual keys; SetupMaps gives
            // them the left and right arrows.
            if (TestKeyInput(37, keys)) return -128;
            if (TestKeyInput(38, keys)) return 127;
            return readable ? AnalogValue(js.z) : 0;
        case 4:
            if (TestKeyInput(35, keys)) return -128;
            if (TestKeyInput(36, keys)) return 127;
            return readable ? AnalogValue(js.rz) : 0;
        case 7: return wheelDelta;
        default: return 0;
    }
}

// With force feedback wanted, a force device is tried first and a plain one second. directInput
// must be set before the call.
bool CPad::OpenJoystick() {
    if (useForceFeedback && directInput->OpenJoystick(true)) {
        joystick = 1;
        forceDevice = 1;
        return true;
    }
    if (directInput->OpenJoystick(false)) {
        joystick = 1;
        joystickFound = 1;
        return true;
    }
    return false;
}

void CPad::SetUpForceEffect() {
    forceAxisCount = 2;
    effect = PadEffect{};
    effect.size = 56;
    effect.flags = 0x10 | 0x2;  // Cartesian, object offsets
    effect.duration = 1000000;
    effect.gain = 10000;
    effect.triggerButton = 0xFFFFFFFF;
    effect.triggerRepeat = 0;
    effect.axisCount = static_cast<uint32_t>(forceAxisCount);
    effect.direction[0] = 0;
    effect.direction[1] = 1;
    periodic = PadPeriodic{10000, 0, 0, 50000};
    // The effect fields only act as flags here; effectObject is what SetVibration checks before it
    // rumbles.
    if (directInput->JoystickCanRumble()) {
        effectGuid = 1;
        effectFound = 1;
        effectObject = 1;
    } else {
        // A force pad without an effect is given up, as a failed set-up is.
        directInput->CloseJoystick();
        joystick = 0;
        forceDevice = 0;
    }
}

// Meant to be called again and again: the two set-up blocks run once, the polling below on each
// call. It should come before Read in a step, as it decides whether the joystick may be read.
// Having no joystick is not a failure.
int CPad::Init(void*) {
    if (!initialised && !created) {
        joystick = keyboard = mouse = 0;
        plat::InputSource& source = plat::CurrentInput();
        if (!source.Start()) return 0;
        directInput = &source;
        OpenJoystick();
        created = 1;
    }
    if (created && !initialised) {
        if (joystick && forceDevice) SetUpForceEffect();
        keyboard = 1;
        ForgetPresses();
        mouse = 1;
        wheelTotal = 0;
        initialised = 1;
    }

    plat::MouseState ms;
    if (mouse && directInput->ReadMouse(&ms)) {
        // wheelTotal adds up the movement over calls, while wheelDelta holds just the latest one,
        // which Read returns in mode 7.
        wheelTotal += static_cast<int16_t>(ms.dz);
        for (int i = 0; i < 4; ++i) mouseButtons[i] = ms.buttons[i];
        wheelDelta = ms.dz;
    }

    joystickAcquired_ = false;
    if (joystick) {
        plat::JoyResult r = directInput->PollJoystick();
        // Re-acquire a bounded number of times; a pad another program holds
        // reads as centred on this step and is tried again on the next.
        for (int tries = 0; r != plat::JoyResult::Ok && r != plat::JoyResult::Gone && tries < kAcquireTries; ++tries)
            r = directInput->AcquireJoystick();
        // A pad that is gone is closed and its flags cleared, which lets the hot-plug test below
        // look for another in the same call.
        if (r == plat::JoyResult::Gone) {
            directInput->CloseJoystick();
            joystick = 0;
            effectObject = effectFound = 0;
            forceDevice = 0;
        } else {
            joystickAcquired_ = r == plat::JoyResult::Ok;
        }
    }
    // Hot-plug: a pad that arrives (or comes back) later is taken up.
    if (!joystick && OpenJoystick()) {
        if (forceDevice) SetUpForceEffect();
        joystickAcquired_ = joystick && directInput->PollJoystick() == plat::JoyResult::Ok;
    }
    return 1;
}

// The strength is divided by weakness: 1 gives magnitude 10000 and a rumble of 65535, 2 gives 5000
// and 32767. Values below 2 count as 1, which also keeps the division away from zero.
void CPad::SetVibration(float weakness, int durationMs) {
    if (!effectObject || !useForceFeedback || !directInput) return;
    int n = static_cast<int>(weakness);
    if (n < 2) n = 1;
    periodic.magnitude = static_cast<uint32_t>(10000 / n);
    effect.duration = static_cast<uint32_t>(durationMs) * 1000u;
    directInput->Rumble(static_cast<uint16_t>(periodic.magnitude * 65535u / 10000u),
                        static_cast<uint32_t>(durationMs < 0 ? 0 : durationMs));
}

// The input source is only borrowed, so its pointer is dropped and not deleted. Clearing both
// set-up flags makes the next Init start afresh.
void CPad::Release() {
    if (directInput && joystick) directInput->CloseJoystick();
    effectObject = 0;
    joystick = keyboard = mouse = 0;
    directInput = nullptr;
    initialised = 0;
    created = 0;
    joystickAcquired_ = false;
}

bool CPad::LoadKeyConfigFile(const char* path) {
    CSafeFile f;
    if (!f.Open(path, "rb")) return false;
    uint8_t bytes[68] = {};
    f.Read(bytes, 1, 68);
    f.Close();
    // 29 pad bytes and 39 key bytes make up the 68. Bytes a short file lacks are 0 and so select
    // the defaults; map entries beyond these counts keep their values.
    for (int i = 0; i < 29; ++i) padMap[i] = bytes[i];
    for (int i = 0; i < 39; ++i) keyMap[i] = bytes[29 + i];
    return true;
}

void CPad::SetupMaps(const uint8_t k[15], const uint8_t g[11]) {
    *this = CPad();
    joystickFound = 0;
    useForceFeedback = 0;
    deadZone = 16;
    // Indexed by input, with the setting byte as the value: input 0 takes k[7] and input 3 takes
    // k[2]. A -1 stores 0 instead of reading a byte.
    static constexpr int kKeyFrom[17] = {7, 10, 8, 2, 3, 6, 11, 9, 0, 1, 4, 5, 12, 13, -1, -1, 14};
    for (int i = 0; i < 17; ++i) keyMap[i] = kKeyFrom[i] >= 0 ? k[kKeyFrom[i]] : 0;
    keyMap[14] = 84;  // T
    keyMap[35] = 38;  // arrows drive the right stick
    keyMap[36] = 40;
    keyMap[37] = 37;
    keyMap[38] = 39;
    static constexpr struct {
        int input, byte;
    } kPadFrom[] = {{0, 6}, {3, 2}, {4, 3}, {5, 7}, {8, 0}, {9, 1}, {10, 9}, {11, 8}, {12, 4}, {13, 5}, {16, 10}};
    // Setting bytes count buttons from 0 while padMap codes count from 1, as 0 there means the
    // default: byte 9 is stored as 10 and tests button 9. Inputs not listed stay 0, so 25 to 28
    // keep their hat tests.
    for (const auto& p : kPadFrom) padMap[p.input] = g[p.byte] + 1;
    // The left stick reads analog.
    padMap[1] = 3;
    // Together with 3 and 4 for inputs 1 and 6, codes 1 and 2 here are the pairs that Read's modes
    // 1 and 2 accept as stick axes.
    padMap[2] = 1;
    padMap[6] = 4;
    padMap[7] = 2;
}
