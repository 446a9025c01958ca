// Pad state and logical buttons: presses, auto-repeat timing, the stick as
// directions, swallowing input, and every logical button from the pad and
// from the keyboard through the default maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/pad.h"
#include "app/padstate.h"
#include "core/config.h"
#include "fake_input.h"

using inputtest::FakeInput;

namespace {

const int kNoAxes[4] = {0, 0, 0, 0};

// Pressed values of a button held for `steps` steps.
std::vector<int> HoldFor(uint32_t bit, int steps, bool viaStick = false) {
    PadState s;
    std::vector<int> out;
    for (int i = 0; i < steps; ++i) {
        const int axes[4] = {viaStick ? 127 : 0, 0, 0, 0};
        s.Step(viaStick ? 0 : bit, axes, 0);
        out.push_back(viaStick ? s.stickPressed[0] : s.pressed[PadState::BitIndex(bit)]);
    }
    return out;
}

TEST(PadState, AutoRepeatPulsesOnSteps14_17_20) {
    for (uint32_t bit : {0x8u, 0x1u, 0x10000u, 0x400u, 0x800u}) {
        const std::vector<int> p = HoldFor(bit, 20);
        for (int step = 1; step <= 20; ++step) {
            const int expect = step == 1 ? 1 : (step == 14 || step == 17 || step == 20) ? 3 : 0;
            EXPECT_EQ(p[step - 1], expect) << "bit " << bit << " step " << step;
        }
    }
    // The stick's combined direction repeats on the same steps.
    const std::vector<int> s = HoldFor(0, 20, true);
    for (int step = 1; step <= 20; ++step)
        EXPECT_EQ(s[step - 1], step == 1 ? 1 : (step == 14 || step == 17 || step == 20) ? 3 : 0) << step;
    // 0x40 does not repeat.
    const std::vector<int> n = HoldFor(0x40, 20);
    for (int step = 2; step <= 20; ++step) EXPECT_EQ(n[step - 1], 0) << step;
}

TEST(PadState, StickToDirections) {
    struct Case {
        int x, y;
        int right, left, up, down;
    } cases[] = {
        {100, -70, 1, 0, 1, 0},  // 70/100 = 0.7 > 0.65
        {100, -60, 1, 0, 0, 0},
        {64, 64, 0, 0, 0, 0},    // the threshold is above 64
        {80, 80, 1, 0, 0, 1},    // |x| not above |y|: down first, then right
        {-128, 0, 0, 1, 0, 0},
        {0, 127, 0, 0, 0, 1},
        {-70, -100, 0, 1, 1, 0},
        {65, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PadState s;
        const int axes[4] = {c.x, c.y, 0, 0};
        s.Step(0, axes, 0);
        EXPECT_EQ(s.stickHeld[0], c.right) << c.x << "," << c.y;
        EXPECT_EQ(s.stickHeld[1], c.left) << c.x << "," << c.y;
        EXPECT_EQ(s.stickHeld[2], c.up) << c.x << "," << c.y;
        EXPECT_EQ(s.stickHeld[3], c.down) << c.x << "," << c.y;
        EXPECT_EQ(s.stickPressed[0], c.right);
    }
    // A held pad direction overrides the stick.
    PadState s;
    const int axes[4] = {127, 0, 0, 0};
    s.Step(0x400, axes, 0);
    EXPECT_EQ(s.stickHeld[0], 0);
    EXPECT_EQ(s.stickHeld[1], 1);
    EXPECT_EQ(s.stickPressed[1], 1);
}

TEST(PadState, SummaryAndIdleCountdown) {
    PadState s;
    s.Step(0x400 | 0x2 | 0x8 | 0x20 | 0x10, kNoAxes, 0);
    EXPECT_EQ(s.summary, 8 | 0x10 | 0x40 | 0x2000 | 0x1000);
    EXPECT_EQ(s.idleCountdown, 0);
    for (int i = 2; i <= 14; ++i) s.Step(0x8, kNoAxes, 0);
    EXPECT_EQ(s.pressed[PadState::BitIndex(0x8)], 3);
    EXPECT_EQ(s.summary & 0x40, 0);  // a repeat pulse is not a first press
    EXPECT_EQ(s.idleCountdown, 5);
    s.Step(0x1000, kNoAxes, 0);
    EXPECT_EQ(s.idleCountdown, 4);
    EXPECT_EQ(s.summary, 1);
}

TEST(PadState, ResetRepeatSwallowsAHeldButton) {
    PadState s;
    uint32_t raw = 0;
    s.Step(0x8, kNoAxes, 0);
    s.ResetRepeat(&raw);
    for (int i = 0; i < 30; ++i) {
        s.Step(0x8, kNoAxes, 0);
        EXPECT_NE(s.pressed[PadState::BitIndex(0x8)], 1) << i;  // repeat pulses only
    }
    s.Step(0, kNoAxes, 0);
    s.Step(0x8, kNoAxes, 0);
    EXPECT_EQ(s.pressed[PadState::BitIndex(0x8)], 1);
}

// Unlike ResetRepeat, a taken button gives no repeat pulse either: it reads
// up until released; a button pressed after the take is not affected.
TEST(PadState, TakenButtonsReadUpUntilReleased) {
    PadState s;
    s.Step(0x8 | 0x400, kNoAxes, 0);
    s.TakeHeld();
    const int taken = PadState::BitIndex(0x8), dir = PadState::BitIndex(0x400), later = PadState::BitIndex(0x1);
    for (int i = 0; i < 30; ++i) {
        s.Step(0x8 | 0x400 | (i >= 5 ? 0x1u : 0u), kNoAxes, 0);
        EXPECT_EQ(s.pressed[taken], 0) << i;
        EXPECT_EQ(s.held[taken], 0) << i;
        EXPECT_EQ(s.stickHeld[1], 0) << i;
        EXPECT_EQ(s.pressed[dir], 0) << i;
        EXPECT_EQ(s.held[later], i >= 5 ? 1 : 0) << i;
        if (i == 5) {
            EXPECT_EQ(s.pressed[later], 1);
        }
    }
    s.Step(0x400, kNoAxes, 0);
    EXPECT_EQ(s.pressed[taken], 0);
    s.Step(0x8 | 0x400, kNoAxes, 0);
    EXPECT_EQ(s.pressed[taken], 1);
    EXPECT_EQ(s.held[dir], 0) << "still held since the take";
}

// Presses made while nothing can take them wait in their order and come
// out one a step once something can, the stick's directions with them; a
// press made then goes after the waiting ones. A held button's repeat
// pulses are no presses and do not wait.
TEST(PressQueue, KeptPressesComeOutInOrderOneAStep) {
    using Gate = PressQueue::Gate;
    PadState s;
    PressQueue q;
    const int down[4] = {0, 127, 0, 0};
    const int x = PadState::BitIndex(0x8), b = PadState::BitIndex(0x20), c = PadState::BitIndex(0x2);
    struct StepIn {
        uint32_t mask;
        const int* axes;
        Gate gate;
    };
    // Step by step: B, the stick down, X while the menu opens; then C as it can read.
    const StepIn in[] = {{0x20, kNoAxes, Gate::Keep}, {0, down, Gate::Keep},   {0, kNoAxes, Gate::Keep},
                         {0x8, kNoAxes, Gate::Keep},  {0, kNoAxes, Gate::Take}, {0x2, kNoAxes, Gate::Take},
                         {0, kNoAxes, Gate::Take},    {0, kNoAxes, Gate::Take}, {0, kNoAxes, Gate::Take}};
    std::vector<std::string> seen;
    for (const StepIn& step : in) {
        s.Step(step.mask, step.axes, 0);
        q.Apply(s, step.gate);
        std::string now;
        if (s.pressed[b]) now += "B";
        if (s.stickPressed[3]) now += "v";
        if (s.pressed[x]) now += "X";
        if (s.pressed[c]) now += "C";
        seen.push_back(now);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"", "", "", "", "B", "v", "X", "C", ""}));
    EXPECT_EQ(q.Waiting(), 0);
    // The summary follows what is delivered: C's bit shows on its own step only.
    s.Step(0x2, kNoAxes, 0);
    q.Apply(s, Gate::Keep);
    EXPECT_EQ(s.summary & 0x10, 0);
    s.Step(0, kNoAxes, 0);
    q.Apply(s, Gate::Take);
    EXPECT_EQ(s.summary & 0x10, 0x10);

    // Held through the wait: its auto-repeat pulses are not kept.
    PadState r;
    PressQueue rq;
    r.Step(0x400, kNoAxes, 0);
    rq.Apply(r, Gate::Take);
    for (int i = 0; i < 30; ++i) {
        r.Step(0x400, kNoAxes, 0);
        rq.Apply(r, Gate::Keep);
        EXPECT_EQ(r.pressed[PadState::BitIndex(0x400)], 0) << i;
        EXPECT_EQ(r.held[PadState::BitIndex(0x400)], 1) << "held stays what the pad reads";
    }
    EXPECT_EQ(rq.Waiting(), 0);
}

// Dropping forgets the waiting presses and the step's own; a full queue
// gives up its oldest press for the newest.
TEST(PressQueue, DropForgetsAndAFullQueueLosesItsOldest) {
    using Gate = PressQueue::Gate;
    PadState s;
    PressQueue q;
    const int x = PadState::BitIndex(0x8), c = PadState::BitIndex(0x2);
    for (uint32_t mask : {0x8u, 0u, 0x2u}) {
        s.Step(mask, kNoAxes, 0);
        q.Apply(s, Gate::Keep);
    }
    EXPECT_EQ(q.Waiting(), 2);
    s.Step(0, kNoAxes, 0);
    s.Step(0x8, kNoAxes, 0);
    q.Apply(s, Gate::Drop);
    EXPECT_EQ(s.pressed[x], 0);
    EXPECT_EQ(q.Waiting(), 0);
    s.Step(0, kNoAxes, 0);
    q.Apply(s, Gate::Take);
    EXPECT_EQ(s.pressed[x] + s.pressed[c], 0);

    // One more press than the queue holds: X first, then C over and over.
    PadState f;
    PressQueue fq;
    for (int i = 0; i <= PressQueue::kSize; ++i) {
        f.Step(i == 0 ? 0x8 : 0x2, kNoAxes, 0);
        fq.Apply(f, Gate::Keep);
        f.Step(0, kNoAxes, 0);
        fq.Apply(f, Gate::Keep);
    }
    EXPECT_EQ(fq.Waiting(), PressQueue::kSize);
    f.Step(0, kNoAxes, 0);
    fq.Apply(f, Gate::Take);
    EXPECT_EQ(f.pressed[x], 0) << "the oldest went";
    EXPECT_EQ(f.pressed[c], 1);
}

TEST(PadState, RestartRepeatPulsesAfterThreeMoreSteps) {
    PadState s;
    uint32_t raw = 77;
    for (int i = 0; i < 20; ++i) s.Step(0x1, kNoAxes, 0);
    s.RestartRepeat(&raw);
    EXPECT_EQ(raw, 0u);
    EXPECT_EQ(s.held[PadState::BitIndex(0x1)], 1);
    std::vector<int> p;
    for (int i = 0; i < 4; ++i) {
        s.Step(0x1, kNoAxes, 0);
        p.push_back(s.pressed[PadState::BitIndex(0x1)]);
    }
    EXPECT_EQ(p, (std::vector<int>{0, 0, 3, 0}));
    s.Clear(&raw);
    EXPECT_EQ(s.mask, 0u);
}

TEST(ButtonMap, DefaultsSettersAndQueries) {
    PadState s;
    ButtonMap m;
    m.SetDefaults(&s);
    for (int l = 0; l < 19; ++l) {
        const int expect = l == kBtnConfirm ? 0 : l == kBtnCancel ? 3 : l;
        EXPECT_EQ(m.Resolve(l), expect) << l;
        EXPECT_EQ(m.GetAssignedAction(l), l);
    }
    EXPECT_EQ(m.Resolve(25), 25);

    // Swapping Attack and Guard moves the presses and the reverse table.
    m.SetAttackButton(1);
    m.SetGuardButton(0);
    EXPECT_EQ(m.GetAttackButton(), 1);
    EXPECT_EQ(m.GetAssignedAction(1), kBtnAttack);
    m.SetConfirmButton(5);
    EXPECT_EQ(m.GetAssignedAction(5), 5);  // confirm and cancel leave the reverse table alone
    s.Step(0x4, kNoAxes, 0);               // physical 1
    EXPECT_EQ(m.IsPressed(kBtnAttack, 1), 1);
    EXPECT_EQ(m.IsPressed(kBtnGuard, 1), 0);
    EXPECT_EQ(m.IsPressed(1, 0), 1);
    EXPECT_EQ(m.GetButtonBit(kBtnAttack, 1), 0x4u);
    EXPECT_EQ(m.GetButtonBit(18, 0), 0u);
    EXPECT_EQ(m.IsPressed(12, 0), 0);  // 12 resolves to the confirm button, physical 5
    EXPECT_EQ(m.IsPressed(40, 0), 0);

    // The right mouse button presses physical 3 but does not hold it.
    PadState r;
    ButtonMap rm;
    rm.SetDefaults(&r);
    r.Step(0x40000, kNoAxes, 0);
    EXPECT_EQ(rm.IsPressed(3, 0), 1);
    EXPECT_EQ(rm.IsHeld(3, 0), 0);
    EXPECT_EQ(rm.IsCancelPressed(), 1);
}

TEST(ButtonMap, SticksAndDirections) {
    PadState s;
    ButtonMap m;
    m.SetDefaults(&s);
    s.axis[0] = 127;
    EXPECT_EQ(m.GetStickX(), 127);
    s.axis[0] = -128;
    EXPECT_EQ(m.GetStickX(), -128);
    m.deadZone = 20;
    s.axis[0] = 20;
    EXPECT_EQ(m.GetStickX(), 0);
    s.axis[0] = 73;  // (73 - 20) / 107 x 127 = 62.9
    EXPECT_EQ(m.GetStickX(), 62);
    s.axis[0] = -73;
    EXPECT_EQ(m.GetStickX(), -62);
    m.deadZone = 0;

    s.axis[0] = 0;
    s.Step(0x2000, kNoAxes, 0);  // pad right
    EXPECT_EQ(m.GetMoveX(), 127);
    EXPECT_EQ(m.GetDigitalX(), 127);
    EXPECT_EQ(m.GetPadX(), 127);
    EXPECT_EQ(m.IsHeldWithStick(kBtnRight), 1);
    const int up[4] = {0, -100, 0, 0};
    s.Step(0, up, 0);
    EXPECT_EQ(m.GetMoveY(), -100);
    EXPECT_EQ(m.GetDigitalY(), -127);
    EXPECT_EQ(m.IsPressedWithStick(kBtnUp), 1);
    EXPECT_EQ(m.IsPressed(kBtnUp, 1), 0);
    EXPECT_TRUE(m.IsAnyHeld(0x10));
    EXPECT_FALSE(m.IsAnyHeld(1 | 2 | 4 | 8));
    s.Step(0x100, kNoAxes, 0);
    EXPECT_TRUE(m.IsAnyHeld(4));
}

// Every logical button from the joystick and from the keyboard, through the
// default "Keyboard" and "GamePad" settings.
TEST(ButtonMap, EveryLogicalButtonFromPadAndKeyboard) {
    struct Case {
        int logical;
        int joyButton;  // -1 none
        int scanCode;   // 0 none
    } cases[] = {
        {kBtnAttack, 1, 0x2D},  {kBtnGuard, 0, 0x2C},     {kBtnChange, 3, 0x1F},   {kBtnStep, 2, 0x2E},
        {kBtnExtra, 5, 0x2F},   {kBtnSkill, 4, 0x30},     {kBtnMenu, 9, 0x48},     {kBtnMap, 8, 0x50},
        {kBtnConfirm, 1, 0x2D}, {kBtnCancel, 2, 0x2E},    {kBtnItemMenu, 6, 0x1E}, {kBtnFreeView, 7, 0x20},
        {kBtnTargetLock, 10, 0x14}, {kBtnCameraReset, -1, 0}, {kBtnMenu2, -1, 0x49},
    };
    FakeInput fake;
    fake.attached = true;
    for (const Case& c : cases) {
        for (int source = 0; source < 2; ++source) {
            CPad pad;
            pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
            PadState s;
            ButtonMap m;
            m.SetDefaults(&s);
            fake.joy = plat::JoystickState{};
            fake.ClearKeys();
            uint32_t raw = 0;
            s.Update(nullptr, pad, &raw);
            const bool has = source == 0 ? c.joyButton >= 0 : c.scanCode != 0;
            if (source == 0 && has) fake.joy.buttons[c.joyButton] = 0x80;
            if (source == 1 && has) fake.Key(c.scanCode, true);
            s.Update(nullptr, pad, &raw);
            EXPECT_EQ(m.IsPressed(c.logical, 1), has ? 1 : 0) << "logical " << c.logical << " source " << source;
            EXPECT_EQ(m.IsHeld(c.logical, 1), has ? 1 : 0) << "logical " << c.logical << " source " << source;
            // No other logical button goes down (confirm/cancel share Attack/Step).
            for (int other = 0; other < 19; ++other) {
                if (m.Resolve(other) == m.Resolve(c.logical) || other == kBtnLeft || other == kBtnRight ||
                    other == kBtnUp || other == kBtnDown)
                    continue;
                EXPECT_EQ(m.IsPressed(other, 1), 0) << "logical " << c.logical << " also pressed " << other;
            }
            pad.Release();
        }
    }

    // Directions: the hat on the pad, the left-stick keys on the keyboard
    // (Enter, Space, pad 4, pad 6 by default).
    struct Dir {
        int logical;
        uint32_t hat;
        int scanCode;
    } dirs[] = {{kBtnLeft, 27000, 0x1C}, {kBtnRight, 9000, 0x39}, {kBtnUp, 0, 0x4B}, {kBtnDown, 18000, 0x4D}};
    for (const Dir& d : dirs) {
        for (int source = 0; source < 2; ++source) {
            CPad pad;
            pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
            PadState s;
            ButtonMap m;
            m.SetDefaults(&s);
            fake.joy = plat::JoystickState{};
            fake.ClearKeys();
            if (source == 0) fake.joy.pov[0] = d.hat;
            else fake.Key(d.scanCode, true);
            uint32_t raw = 0;
            s.Update(nullptr, pad, &raw);
            EXPECT_EQ(m.IsPressedWithStick(d.logical), 1) << "direction " << d.logical << " source " << source;
            EXPECT_EQ(m.IsPressed(d.logical, 1), source == 0 ? 1 : 0) << d.logical;
            pad.Release();
        }
    }
    // The arrow keys drive the right stick.
    CPad pad;
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    PadState s;
    fake.joy = plat::JoystickState{};
    fake.ClearKeys();
    fake.Key(0xCD, true);
    uint32_t raw = 0;
    s.Update(nullptr, pad, &raw);
    EXPECT_EQ(s.axis[2], 127);
    EXPECT_EQ(s.axis[0], 0);
    pad.Release();
}

}  // namespace
