// End to end through the real SDL layer, headless: a virtual pad made with
// SDL's own virtual-joystick call, pushed keyboard and mouse events, pumped
// from SDL's queue, read by CPad, the pad state and the touch panels. (No
// window: creating one loads the GL driver, whose allocations outlive the
// process's leak check; the input layer sees events as they are queued,
// whoever pumps them.)
#include <gtest/gtest.h>

#include "app/pad.h"
#include "app/padstate.h"
#include "app/touchpanels.h"
#include "core/config.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace {

using namespace plat;

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetInputSource(nullptr);
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        ASSERT_TRUE(SdlInput().Start());
        DrainEvents();
        ReleaseEverything();
    }
    void TearDown() override {
        DetachVirtualPad();
        ReleaseEverything();
        pad.Release();
    }
    // Leaves no key or button down for the next test (the SDL source is process-wide).
    void ReleaseEverything() {
        for (int code : {scan::X, scan::C, scan::Return, scan::Space, scan::Left, scan::Right, scan::Prior, scan::Next})
            PushKeyEvent(code, false);
        for (int b = 0; b < 3; ++b) PushMouseButton(b, false, 0, 0);
        DrainEvents();
        MouseState drained;
        SdlInput().ReadMouse(&drained);
        uint8_t keys[256];
        SdlInput().ReadKeyboardLatched(keys);  // no tap left over for the next test
    }
    void Pump() { DrainEvents(); }
    // The pad on the default keys, its state read once with nothing down.
    void StartPad(PadState& state, ButtonMap& map) {
        pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
        ASSERT_EQ(pad.Init(), 1);
        map.SetDefaults(&state);
        uint32_t raw = 0;
        state.Update(nullptr, pad, &raw);
    }

    CPad pad;
};

TEST_F(SdlInputTest, KeyboardMouseAndVirtualPadReachThePad) {
    ASSERT_TRUE(AttachVirtualPad());
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    ASSERT_EQ(pad.Init(), 1);
    ASSERT_EQ(pad.joystick, 1) << "the virtual pad was not found";

    // East face button (pad button 1: Attack), left stick fully right, d-pad up.
    SetVirtualPadButton(1, true);
    SetVirtualPadButton(11, true);
    SetVirtualPadAxis(0, 32767);
    // C (Step) on the keyboard, the right mouse button and two wheel notches.
    PushKeyEvent(scan::C, true);
    PushMouseButton(1, true, 100, 100);
    PushMouseWheel(2);
    Pump();
    pad.Init();
    const uint32_t mask = static_cast<uint32_t>(pad.Read(0));
    EXPECT_EQ(mask & 0x8u, 0x8u);          // Attack from the pad
    EXPECT_EQ(mask & 0x2u, 0x2u);          // Step from the key
    EXPECT_EQ(mask & 0x1000u, 0x1000u);    // up from the d-pad
    EXPECT_EQ(mask & 0x40000u, 0x40000u);  // right mouse button
    EXPECT_EQ(mask & (0x1u | 0x4u | 0x400u | 0x800u | 0x2000u), 0u);
    EXPECT_EQ(pad.Read(1), 127);
    EXPECT_EQ(pad.Read(2), 0);
    EXPECT_EQ(pad.Read(7), 240);

    // Through the pad state and the logical buttons.
    PadState state;
    ButtonMap map;
    map.SetDefaults(&state);
    uint32_t raw = 0;
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(raw, mask);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 1);
    EXPECT_EQ(map.IsPressed(kBtnStep, 1), 1);
    EXPECT_EQ(map.IsHeldWithStick(kBtnRight), 0);  // the d-pad's up wins over the stick
    EXPECT_EQ(map.IsHeld(kBtnUp, 1), 1);

    // Releases come through as well.
    SetVirtualPadButton(1, false);
    SetVirtualPadButton(11, false);
    SetVirtualPadAxis(0, -32768);
    PushKeyEvent(scan::C, false);
    PushMouseButton(1, false, 100, 100);
    Pump();
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(state.axis[0], -128);
    EXPECT_EQ(state.axis[5], 0);
    EXPECT_EQ(map.IsHeldWithStick(kBtnLeft), 1);
}

// A key that goes down and up between two steps is seen once: pressed for
// one step, a stick key pushing its stick for that step, then up again. A key
// held over steps is pressed once and then held.
TEST_F(SdlInputTest, ATapShorterThanAStepCountsOnce) {
    PadState state;
    ButtonMap map;
    StartPad(state, map);
    uint32_t raw = 0;

    PushKeyEvent(scan::X, true);
    PushKeyEvent(scan::X, false);
    Pump();
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 1);
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 0);
    EXPECT_EQ(map.IsHeld(kBtnAttack, 1), 0);

    PushKeyEvent(scan::Return, true);  // the left stick's left key
    PushKeyEvent(scan::Return, false);
    Pump();
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(state.axis[0], -128);
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(state.axis[0], 0);

    PushKeyEvent(scan::X, true);
    Pump();
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 1);
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 0);
    EXPECT_EQ(map.IsHeld(kBtnAttack, 1), 1);
}

// Keys of several kinds typed between two steps (one long frame) go down
// one a step in the order they were typed, whichever comes first in the
// key tables, as a menu chain reads them: the first is the decision, the
// next is for the window it opens. A key held down shows held from its turn.
TEST_F(SdlInputTest, KeysTypedBetweenTwoStepsComeOneAStepInTheirOrder) {
    PadState state;
    ButtonMap map;
    StartPad(state, map);
    uint32_t raw = 0;
    struct Step {
        int attack, cancel, left;  // pressed, pressed, stick pushed left
    };
    auto step = [&] {
        state.Update(nullptr, pad, &raw);
        return Step{map.IsPressed(kBtnAttack, 1), map.IsPressed(kBtnStep, 1), state.axis[0] == -128 ? 1 : 0};
    };
    auto same = [](Step a, Step b) { return a.attack == b.attack && a.cancel == b.cancel && a.left == b.left; };

    // Return (the stick's left), X, C: three steps, one press each.
    for (int code : {scan::Return, scan::X, scan::C}) {
        PushKeyEvent(code, true);
        PushKeyEvent(code, false);
    }
    Pump();
    const Step taps[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const Step& want : taps) EXPECT_TRUE(same(step(), want));

    // The other way round: C, then X held.
    PushKeyEvent(scan::C, true);
    PushKeyEvent(scan::C, false);
    PushKeyEvent(scan::X, true);
    Pump();
    EXPECT_TRUE(same(step(), Step{0, 1, 0}));
    EXPECT_EQ(map.IsHeld(kBtnAttack, 1), 0) << "X before its turn";
    EXPECT_TRUE(same(step(), Step{1, 0, 0}));
    EXPECT_TRUE(same(step(), Step{0, 0, 0}));
    EXPECT_EQ(map.IsHeld(kBtnAttack, 1), 1);
    PushKeyEvent(scan::X, false);
    Pump();
}

// The game's pad and the slot screen's read the one keyboard: each sees
// every tap once. Two taps within one step are two presses, and a key held
// down, let go and pressed again between two steps is a new press.
TEST_F(SdlInputTest, EveryReaderSeesEveryPressAndNoPressMergesWithAnother) {
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    ASSERT_EQ(pad.Init(), 1);
    CPad other;
    other.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    ASSERT_EQ(other.Init(), 1);
    PadState state, otherState;
    ButtonMap map, otherMap;
    map.SetDefaults(&state);
    otherMap.SetDefaults(&otherState);
    uint32_t raw = 0;
    auto attack = [&](PadState& s, CPad& p, ButtonMap& m) {
        s.Update(nullptr, p, &raw);
        return m.IsPressed(kBtnAttack, 1);
    };
    attack(state, pad, map);
    attack(otherState, other, otherMap);

    PushKeyEvent(scan::X, true);
    PushKeyEvent(scan::X, false);
    Pump();
    EXPECT_EQ(attack(state, pad, map), 1);
    EXPECT_EQ(attack(otherState, other, otherMap), 1) << "the second reader lost the tap";
    EXPECT_EQ(attack(state, pad, map), 0);
    EXPECT_EQ(attack(otherState, other, otherMap), 0);

    // Two taps before one step: pressed, lifted, pressed, then nothing.
    for (int i = 0; i < 2; ++i) {
        PushKeyEvent(scan::X, true);
        PushKeyEvent(scan::X, false);
    }
    Pump();
    int presses = 0;
    for (int step = 0; step < 5; ++step) presses += attack(state, pad, map) == 1;
    EXPECT_EQ(presses, 2);

    // Held, then let go and pressed again between two steps.
    PushKeyEvent(scan::X, true);
    Pump();
    EXPECT_EQ(attack(state, pad, map), 1);
    EXPECT_EQ(attack(state, pad, map), 0);
    PushKeyEvent(scan::X, false);
    PushKeyEvent(scan::X, true);
    Pump();
    presses = 0;
    for (int step = 0; step < 3; ++step) presses += attack(state, pad, map) == 1;
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(map.IsHeld(kBtnAttack, 1), 1);
    other.Release();
}

// A reader that opens after presses were made starts from what is held.
TEST_F(SdlInputTest, AReaderForgetsThePressesMadeBeforeItOpens) {
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    ASSERT_EQ(pad.Init(), 1);
    PadState state;
    ButtonMap map;
    map.SetDefaults(&state);
    uint32_t raw = 0;
    state.Update(nullptr, pad, &raw);
    PushKeyEvent(scan::X, true);
    PushKeyEvent(scan::X, false);
    Pump();
    pad.ForgetPresses();
    state.Update(nullptr, pad, &raw);
    EXPECT_EQ(map.IsPressed(kBtnAttack, 1), 0);
}

TEST_F(SdlInputTest, PadUnpluggedAndPluggedInAgain) {
    ASSERT_TRUE(AttachVirtualPad());
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    pad.Init();
    ASSERT_EQ(pad.joystick, 1);
    DetachVirtualPad();
    Pump();
    pad.Init();
    EXPECT_EQ(pad.joystick, 0);
    EXPECT_EQ(pad.Read(0), 0);
    ASSERT_TRUE(AttachVirtualPad());
    SetVirtualPadButton(0, true);  // south: pad button 2, Step
    Pump();
    pad.Init();
    EXPECT_EQ(pad.joystick, 1);
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x2u, 0x2u);
}

TEST_F(SdlInputTest, ControllerAxesAndDpadInTheJoystickRecord) {
    ASSERT_TRUE(AttachVirtualPad());
    InputSource& sdl = SdlInput();
    ASSERT_TRUE(sdl.OpenJoystick(false));
    struct AxisCase {
        int16_t value;
        int32_t expect;
    } axes[] = {{-32768, 0}, {-16384, 16384}, {0, 32767}, {16384, 49151}, {32767, 65535}};
    for (const AxisCase& a : axes) {
        SetVirtualPadAxis(0, a.value);  // left x
        SetVirtualPadAxis(3, a.value);  // right y
        SetVirtualPadAxis(4, a.value);  // left trigger
        ASSERT_EQ(sdl.PollJoystick(), JoyResult::Ok);
        JoystickState js;
        ASSERT_TRUE(sdl.ReadJoystick(&js));
        EXPECT_EQ(js.x, a.expect) << a.value;
        EXPECT_EQ(js.rz, a.expect) << a.value;
        EXPECT_EQ(js.y, 32767);
        EXPECT_GE(js.rx, 32767);  // a trigger rests on the centre
    }
    struct HatCase {
        bool up, down, left, right;
        uint32_t angle;
    } hats[] = {{false, false, false, false, 0xFFFF}, {true, false, false, false, 0},
                {true, false, false, true, 4500},     {false, false, false, true, 9000},
                {false, true, false, true, 13500},    {false, true, false, false, 18000},
                {false, true, true, false, 22500},    {false, false, true, false, 27000},
                {true, false, true, false, 31500}};
    for (const HatCase& h : hats) {
        SetVirtualPadButton(11, h.up);
        SetVirtualPadButton(12, h.down);
        SetVirtualPadButton(13, h.left);
        SetVirtualPadButton(14, h.right);
        sdl.PollJoystick();
        JoystickState js;
        ASSERT_TRUE(sdl.ReadJoystick(&js));
        EXPECT_EQ(js.pov[0], h.angle);
    }
    sdl.CloseJoystick();
}

TEST_F(SdlInputTest, PlainJoystickAxesButtonsAndHat) {
    ASSERT_TRUE(AttachVirtualJoystick());
    InputSource& sdl = SdlInput();
    ASSERT_TRUE(sdl.OpenJoystick(false));
    // Six axes read as X, Y, Z, Rx, Ry, Rz; buttons keep their numbers.
    const int16_t values[6] = {-32768, 32767, 0, 16384, -16384, 32767};
    for (int a = 0; a < 6; ++a) SetVirtualPadAxis(a, values[a]);
    SetVirtualPadButton(13, true);
    SetVirtualJoystickHat(2 | 4);  // right + down
    ASSERT_EQ(sdl.PollJoystick(), JoyResult::Ok);
    JoystickState js;
    ASSERT_TRUE(sdl.ReadJoystick(&js));
    EXPECT_EQ(js.x, 0);
    EXPECT_EQ(js.y, 65535);
    EXPECT_EQ(js.z, 32767);
    EXPECT_EQ(js.rx, 49151);
    EXPECT_EQ(js.ry, 16384);
    EXPECT_EQ(js.rz, 65535);
    EXPECT_EQ(js.buttons[13], 0x80);
    EXPECT_EQ(js.buttons[12], 0);
    EXPECT_EQ(js.pov[0], 13500u);
    sdl.CloseJoystick();
}

TEST_F(SdlInputTest, TwoPadObjectsShareOnePad) {
    ASSERT_TRUE(AttachVirtualPad());
    CPad second;
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    second.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    SetVirtualPadButton(1, true);
    Pump();
    for (int step = 0; step < 3; ++step) {
        pad.Init();
        second.Init();
        EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x8u, 0x8u) << step;
        EXPECT_EQ(static_cast<uint32_t>(second.Read(0)) & 0x8u, 0x8u) << step;
    }
    second.Release();  // the other keeps reading
    pad.Init();
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x8u, 0x8u);
}

TEST_F(SdlInputTest, ScanCodeTableCoversEveryKeyTheMapsCanName) {
    // Every scan code the key tests can ask for has an SDL key, and back.
    for (int vk = 1; vk < 256; ++vk) {
        const int code = PadScanCodeOfVirtualKey(vk);
        if (!code || code == scan::At) continue;  // no such key on a PC keyboard
        const int sdl = SdlFromScanCode(code);
        EXPECT_NE(sdl, 0) << "vk " << vk;
        EXPECT_EQ(ScanCodeFromSdl(sdl), code) << "vk " << vk;
    }
    EXPECT_NE(SdlFromScanCode(scan::LShift), 0);
    EXPECT_NE(SdlFromScanCode(scan::RControl), SdlFromScanCode(scan::LControl));
    EXPECT_EQ(ScanCodeFromSdl(0), 0);
}

TEST_F(SdlInputTest, KeysAreClearedWhenTheWindowLosesFocusAndPageUpPinches) {
    PushKeyEvent(scan::Prior, true);
    Pump();
    EXPECT_TRUE(IsKeyDown(scan::Prior));
    EXPECT_FALSE(IsKeyDown(scan::Next));
    PushFocusEvent(false);
    Pump();
    EXPECT_FALSE(IsKeyDown(scan::Prior));
}

TEST_F(SdlInputTest, PressLatchSeesEveryPressOnceAndClearsOnRead) {
    WasKeyPressed(scan::Next);  // whatever earlier tests left
    WasKeyPressed(scan::Prior);

    // Pressed and released between two reads: still seen, once.
    PushKeyEvent(scan::Next, true);
    PushKeyEvent(scan::Next, false);
    Pump();
    EXPECT_FALSE(IsKeyDown(scan::Next));
    EXPECT_TRUE(WasKeyPressed(scan::Next));
    EXPECT_FALSE(WasKeyPressed(scan::Next));

    // Held across reads: only the read after the key-down sees it; the other key is untouched.
    PushKeyEvent(scan::Prior, true);
    Pump();
    EXPECT_FALSE(WasKeyPressed(scan::Next));
    EXPECT_TRUE(WasKeyPressed(scan::Prior));
    Pump();
    EXPECT_TRUE(IsKeyDown(scan::Prior));
    EXPECT_FALSE(WasKeyPressed(scan::Prior));

    EXPECT_FALSE(WasKeyPressed(0));
    EXPECT_FALSE(WasKeyPressed(256));
}

TEST_F(SdlInputTest, MouseDrivesTheFrontPanelInPicturePixels) {
    TouchPanels panels;
    SetupTouchPanels(panels);
    PushMouseMotion(480, 272);
    PushMouseButton(0, true, 480, 272);
    Pump();
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 1);
    TouchPointRecord rec;
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.kind, 1);
    EXPECT_EQ(rec.x, 480);
    EXPECT_EQ(rec.y, 272);
    PushMouseButton(0, false, 480, 272);
    Pump();
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 0);

    // A click that goes down and up between two updates touches for one.
    PushMouseButton(0, true, 480, 272);
    PushMouseButton(0, false, 480, 272);
    Pump();
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 1);
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 0);
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.kind, 4);

    // The click that activates the window (within 16 ms of SDL's time) does
    // not touch; a later one does. The events carry their times, so a loaded
    // machine's pauses between the pushes do not count.
    PushFocusEvent(true, 2000000000);
    PushMouseButton(0, true, 480, 272, 2000000010);
    Pump();
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 0);
    PushMouseButton(0, false, 480, 272, 2000000020);
    PushMouseButton(0, true, 480, 272, 2000000030);
    Pump();
    panels.Update();
    EXPECT_EQ(panels.IsTouching(0), 1);
}

}  // namespace
