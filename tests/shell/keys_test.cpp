// The keys the title answers to: the default keyboard map and the sample
// data's map (W A S D for the left stick, so that the arrow keys drive only
// the right stick; item menu, change and free view on Q, E and F).
#include <gtest/gtest.h>

#include "../app/fake_input.h"
#include "app/pad.h"
#include "app/padstate.h"
#include "core/config.h"

namespace {

// The "Keyboard" setting makesample writes.
const uint8_t kSampleKeyboard[15] = {0x58, 0x43, 0x45, 0x5A, 0x51, 0x46, 0x42, 0x56,
                                     0x57, 0x53, 0x41, 0x44, 0x68, 0x62, 0x69};

struct Pressed {
    int confirm, cancel, up, down;
    bool operator==(const Pressed& o) const {
        return confirm == o.confirm && cancel == o.cancel && up == o.up && down == o.down;
    }
};

Pressed PressOne(const uint8_t keyboard[15], int scan) {
    inputtest::FakeInput input;
    CPad pad;
    pad.SetupMaps(keyboard, kConfigDefaultGamePad);
    pad.Init();
    PadState state;
    ButtonMap map;
    map.SetDefaults(&state);
    uint32_t raw = 0;
    state.Update(nullptr, pad, &raw);
    input.Key(scan, true);
    state.Update(nullptr, pad, &raw);
    return {map.IsConfirmPressed() ? 1 : 0, map.IsCancelPressed() ? 1 : 0, map.IsPressedWithStick(kBtnUp) ? 1 : 0,
            map.IsPressedWithStick(kBtnDown) ? 1 : 0};
}

TEST(TitleKeys, ConfirmCancelAndCursor) {
    struct Case {
        const char* key;
        const uint8_t* map;
        int scan;
        Pressed expect;
    };
    const Case cases[] = {
        {"X", kSampleKeyboard, 0x2D, {1, 0, 0, 0}},         {"C", kSampleKeyboard, 0x2E, {0, 1, 0, 0}},
        {"W", kSampleKeyboard, 0x11, {0, 0, 1, 0}},         {"S", kSampleKeyboard, 0x1F, {0, 0, 0, 1}},
        // The arrows are the right stick's alone: walking never switches tactics.
        {"Up", kSampleKeyboard, 0xC8, {0, 0, 0, 0}},        {"Down", kSampleKeyboard, 0xD0, {0, 0, 0, 0}},
        {"Z", kSampleKeyboard, 0x2C, {0, 0, 0, 0}},         {"X default", kConfigDefaultKeyboard, 0x2D, {1, 0, 0, 0}},
        {"Num4 default", kConfigDefaultKeyboard, 0x4B, {0, 0, 1, 0}},
        {"Num6 default", kConfigDefaultKeyboard, 0x4D, {0, 0, 0, 1}},
        {"Up default", kConfigDefaultKeyboard, 0xC8, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_TRUE(PressOne(c.map, c.scan) == c.expect) << c.key;
}

}  // namespace
