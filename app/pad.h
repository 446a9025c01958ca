#pragma once
// The pad device: game pad, keyboard and mouse reduced to one button mask and
// a few analog values per logic step. Two tables translate the pad inputs into
// joystick tests (padMap) and keys (keyMap).
#include <cstdint>

#include "platform/input.h"

// Force effect parameters (kept for the rumble a pad may offer).
struct PadEffect {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t duration = 0;  // microseconds
    uint32_t samplePeriod = 0;
    uint32_t gain = 0;
    uint32_t triggerButton = 0;
    uint32_t triggerRepeat = 0;
    uint32_t axisCount = 0;
    int32_t direction[2] = {};
    uint32_t startDelay = 0;
};

struct PadPeriodic {
    uint32_t magnitude = 0;
    int32_t offset = 0;
    uint32_t phase = 0;
    uint32_t period = 0;  // microseconds
};

class CPad {
public:
    CPad();

    // Creates the devices on the first effective call; afterwards polls the
    // mouse and re-acquires the keyboard and joystick. 0 when the input
    // services cannot be brought up (tried again on the next call).
    int Init(void* kernel = nullptr);
    // 0 button mask, 1..4 sticks (-128..127), 7 wheel movement, other 0.
    int Read(int mode);
    // Between these the reads share one keyboard snapshot, in which a key
    // pressed since the last snapshot reads down even if already released:
    // every press counts once in one step, however short. A key that was
    // down in the last snapshot and was pressed again since reads up in this
    // one and down in the next, so that the second press is an edge too.
    // Presses of several keys since the last snapshot go down one a step,
    // in the order they were typed (InputSource::KeyDownOrder).
    void BeginStep();
    void EndStep() { stepKeysTaken_ = false; }
    // Forgets the presses made so far: a reader that has not been read for a
    // while (a screen that was closed) starts from what is held now.
    void ForgetPresses();
    int TestPadInput(int input, const plat::JoystickState& joystickState) const;
    int TestKeyInput(int input, const uint8_t* keyState) const;
    void SetVibration(float weakness, int durationMs);
    void Release();
    // 29 pad codes then 39 key codes; missing bytes count as 0.
    bool LoadKeyConfigFile(const char* path);

    // Maps as the shell's input set-up makes them from the "Keyboard" (15)
    // and "GamePad" (11) setting bytes; clears the object first.
    void SetupMaps(const uint8_t keyboard[15], const uint8_t gamePad[11]);

    // Joystick re-acquire attempts per step while another program holds it.
    static constexpr int kAcquireTries = 4;

    int joystickFound = 0;
    int deadZone = 64;
    int useForceFeedback = 0;
    int padMap[64] = {};
    int keyMap[64] = {};
    int mouseButtons[4] = {};
    int wheelDelta = 0;
    plat::InputSource* directInput = nullptr;
    int joystick = 0, keyboard = 0, mouse = 0;  // devices present
    int effectGuid = 0;
    int effectFound = 0;
    int initialised = 0;
    int created = 0;
    int forceAxisCount = 0;
    PadEffect effect;
    PadPeriodic periodic;
    int wheelTotal = 0;
    int forceDevice = 0;
    int axisMask = 0;
    int effectObject = 0;

private:
    int AnalogValue(int v) const;
    bool ReadJoystickState(plat::JoystickState* out, bool* readable);
    bool OpenJoystick();
    void SetUpForceEffect();

    bool joystickAcquired_ = false;  // the joystick answered this step
    bool stepKeysTaken_ = false;
    uint8_t stepKeys_[256] = {};
    uint32_t seenPresses_[256] = {};  // key presses this reader has shown (InputSource::ReadKeyboardCounts)
    static constexpr uint32_t kMaxPendingPresses = 4;
};

// Scan code that a virtual-key code of keyMap tests (0 = none). Left Control
// (162) also accepts right Control's 0x9D; right Control (163) only its own.
int PadScanCodeOfVirtualKey(int vk);
