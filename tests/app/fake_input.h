/*
 * Lets a test decide what the input devices and the clock report. Each constructor installs its
 * object through a global setter and each destructor sets null instead of the earlier one, so keep
 * one of each alive at a time. Tests change the public fields between calls, and the next poll or
 * read sees them.
 */
#pragma once
// An input source whose raw records the tests fill directly, installed for
// the life of the object.
#include <cstring>

#include "platform/clock.h"
#include "platform/input.h"

namespace inputtest {

class FakeInput : public plat::InputSource {
public:
    FakeInput() { plat::SetInputSource(this); }
    ~FakeInput() override { plat::SetInputSource(nullptr); }

    bool Start() override { return startOk; }
    bool OpenJoystick(bool rumbleOnly) override {
        ++opens;
        // A refused open still counts in opens and leaves the open flag as it was.
        if (!attached || (rumbleOnly && !canRumble)) return false;
        open = true;
        return true;
    }
    bool HasJoystick() const override { return open; }
    void CloseJoystick() override { open = false; }
    plat::JoyResult PollJoystick() override {
        // Unplugged outranks busy: with both set the answer is Gone.
        if (!attached) return plat::JoyResult::Gone;
        return busy ? plat::JoyResult::NotAcquired : plat::JoyResult::Ok;
    }
    plat::JoyResult AcquireJoystick() override {
        ++acquires;
        if (!attached) return plat::JoyResult::Gone;
        return busy ? plat::JoyResult::Busy : plat::JoyResult::Ok;
    }
    bool ReadJoystick(plat::JoystickState* out) override {
        // Clearing attached leaves open true until CloseJoystick, so both are checked.
        if (!open || !attached) return false;
        *out = joy;
        return true;
    }
    bool JoystickCanRumble() override { return canRumble; }
    bool Rumble(uint16_t strength, uint32_t ms) override {
        rumbleStrength = strength;
        rumbleMs = ms;
        return true;
    }
    bool ReadKeyboard(uint8_t k[256]) override {
        std::memcpy(k, keys, 256);
        return true;
    }
    bool ReadMouse(plat::MouseState* out) override {
        *out = mouse;
        // The wheel is a movement, so it is handed out once: 240, then 0. Buttons persist.
        mouse.dz = 0;
        return true;
    }
    bool ReadPointer(plat::PointerState* out) override {
        *out = pointer;
        return true;
    }

    void Key(int scanCode, bool down) { keys[scanCode] = down ? 0x80 : 0; }
    void ClearKeys() { std::memset(keys, 0, sizeof keys); }

    bool startOk = true;
    bool attached = false;
    bool open = false;
    bool busy = false;
    bool canRumble = false;
    int opens = 0, acquires = 0;
    // Rumble takes an unsigned strength, so -1 means it was never called.
    int rumbleStrength = -1;
    uint32_t rumbleMs = 0;
    plat::JoystickState joy;
    uint8_t keys[256] = {};
    plat::MouseState mouse;
    plat::PointerState pointer{0, 0, false, false, 960, 544};
};

// A millisecond clock the test moves by hand.
class FakeClock {
public:
    explicit FakeClock(uint32_t start = 10000) : now(start) {
        // The callback holds this object's address, so a copy's now would not drive the clock.
        plat::SetClock([this] { return now; });
    }
    ~FakeClock() { plat::SetClock(nullptr); }
    void Advance(uint32_t ms) { now += ms; }
    uint32_t now;
};

}  // namespace inputtest
