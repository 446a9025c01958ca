// The pad device on raw records: dead zone and analog values, hat ranges,
// joystick and key tests, the maps made from the setting bytes, re-acquire
// and hot-plug, the wheel and the vibration.
#include <gtest/gtest.h>

#include <fstream>

#include "app/pad.h"
#include "core/config.h"
#include "fake_input.h"
#include "fixtures/file_layer.h"
#include "fixtures/keyconfig_writer.h"
#include "menu/savemenu.h"

using inputtest::FakeInput;

namespace {

constexpr uint32_t kLeft = 0x400, kDown = 0x800, kUp = 0x1000, kRight = 0x2000;

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
        fake.attached = true;
        ASSERT_EQ(pad.Init(), 1);
        ASSERT_EQ(pad.joystick, 1);
    }
    void TearDown() override {
        pad.Release();
        SaveMenu_SetSlotScreenActive(false);
    }
    FakeInput fake;
    CPad pad;
};

TEST_F(PadTest, RadialDeadZoneThenAnalogValue) {
    struct Case {
        int x, y;
        int expectX, expectY;
    } cases[] = {
        {32767 + 10000, 32767, 0, 0},              // inside the radial zone
        {32767 + 20000, 32767, 28, 0},             // 32767 + 2 x 3617 = 40001 -> 28
        {32767, 32767 - 20000, 0, -28},
        {65535, 32767, 127, 0},                    // reaches 65537, clamped
        {0, 32767, -128, 0},
        {32767 + 12000, 32767 + 12000, 0, 0},      // outside the circle, each component inside the band
        {32767 + 16383 + 2000, 32767, 0, 0},       // past the zone but within the analog dead zone 16
        {32767 + 16383 + 2200, 32767, 17, 0},
    };
    for (const Case& c : cases) {
        fake.joy = plat::JoystickState{};
        fake.joy.x = c.x;
        fake.joy.y = c.y;
        EXPECT_EQ(pad.Read(1), c.expectX) << c.x << "," << c.y;
        EXPECT_EQ(pad.Read(2), c.expectY) << c.x << "," << c.y;
    }
    // The right stick is Z and Rz.
    fake.joy = plat::JoystickState{};
    fake.joy.z = 32767 + 20000;
    fake.joy.rz = 32767 - 20000;
    EXPECT_EQ(pad.Read(3), 28);
    EXPECT_EQ(pad.Read(4), -28);
}

TEST_F(PadTest, HatRangesOverlapOnDiagonals) {
    struct Case {
        uint32_t angle;
        uint32_t bits;
    } cases[] = {
        {0, kUp},
        {4500, kUp | kRight},
        {9000, kRight},
        {13500, kRight | kDown},
        {18000, kDown},
        {22500, kDown | kLeft},
        {27000, kLeft},
        {31500, kLeft | kUp},
        {36000, kUp},
        {36001, 0},
        {0xFFFF, 0},
        {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        fake.joy = plat::JoystickState{};
        fake.joy.pov[0] = c.angle;
        EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & (kLeft | kDown | kUp | kRight), c.bits) << c.angle;
    }
}

TEST_F(PadTest, JoystickCodes) {
    plat::JoystickState js;
    js.buttons[10] = 0x80;
    js.pov[0] = 27000;  // left
    js.x = 0;           // low
    js.rz = 65535;
    pad.deadZone = 16;
    struct Case {
        int code;
        int axisMask;
        bool active;
    } cases[] = {
        {11, 0, false},  // never, even with button 10 down
        {12, 0, false}, {20, 0, false}, {29, 0, false}, {31, 0, false},
        {15, 0, true},   // X low
        {16, 0, false},
        {17, 0, true},   // without the axes every one of these tests the hat's left range
        {18, 0, true},   {19, 0, true},  {21, 0, true}, {22, 0, true}, {23, 0, true}, {24, 0, true}, {30, 0, true},
        {19, 2, false},  // Rz present: low is false
        {30, 2, true},
        {25, 0, true},   {26, 0, false}, {27, 0, false}, {28, 0, false},
    };
    for (const Case& c : cases) {
        pad.padMap[20] = c.code;
        pad.axisMask = c.axisMask;
        EXPECT_EQ(pad.TestPadInput(20, js) != 0, c.active) << "code " << c.code << " mask " << c.axisMask;
    }
    pad.axisMask = 0;
    // The default "GamePad" byte 10 (0x0A) becomes code 11: bit 0x10000 has no joystick button.
    fake.joy = js;
    EXPECT_EQ(pad.padMap[16], 11);
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x10000u, 0u);
    // Entries of 0 fall back to the input's own default: input 14 is button 10.
    EXPECT_NE(static_cast<uint32_t>(pad.Read(0)) & 0x4000u, 0u);
}

TEST_F(PadTest, KeyTestsByVirtualKey) {
    struct Case {
        int vk;
        int scan;
        bool active;
    } cases[] = {
        {8, 0x0E, true},   {13, 0x1C, true},  {27, 0x01, true},   {32, 0x39, true},  {33, 0xC9, true},
        {36, 0xC7, true},  {40, 0xD0, true},  {46, 0xD3, true},   {48, 0x0B, true},  {49, 0x02, true},
        {57, 0x0A, true},  {65, 0x1E, true},  {77, 0x32, true},   {90, 0x2C, true},  {96, 0x52, true},
        {97, 0x4F, true},  {105, 0x49, true}, {106, 0x37, true},  {111, 0xB5, true}, {112, 0x3B, true},
        {121, 0x44, true}, {122, 0x57, true}, {123, 0x58, true},  {162, 0x1D, true}, {162, 0x9D, true},
        {163, 0x9D, true}, {163, 0x2A, false},  // right Control is its own key, not left Shift
        {163, 0x1D, false},
        {186, 0x27, true}, {192, 0x29, true}, {222, 0x28, true},  {246, 0x91, true},
        {160, 0x2A, false},  // left Shift is not in the table
    };
    for (const Case& c : cases) {
        uint8_t keys[256] = {};
        keys[c.scan] = 0x80;
        pad.keyMap[20] = c.vk;
        EXPECT_EQ(pad.TestKeyInput(20, keys) != 0, c.active) << "vk " << c.vk << " scan " << c.scan;
    }
    // Entries of 0 test the input's own default key.
    uint8_t keys[256] = {};
    keys[0x3F] = 0x80;  // F5: inputs 12 and 14
    pad.keyMap[12] = pad.keyMap[14] = pad.keyMap[13] = 0;
    EXPECT_TRUE(pad.TestKeyInput(12, keys));
    EXPECT_TRUE(pad.TestKeyInput(14, keys));
    EXPECT_FALSE(pad.TestKeyInput(13, keys));
    pad.keyMap[20] = 0;
    EXPECT_FALSE(pad.TestKeyInput(20, keys));
}

TEST_F(PadTest, MapsFromTheSettingBytes) {
    // Keyboard: X C S Z A D B V, pad 4, pad 6, Enter, Space, pad 8, pad 2, pad 9.
    const int expectKey[17] = {'V', 0x0D, 0x64, 'S', 'Z', 'B', 0x20, 0x66, 'X', 'C', 'A', 'D', 0x68, 0x62, 'T', 0, 0x69};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(pad.keyMap[i], expectKey[i]) << i;
    EXPECT_EQ(pad.keyMap[35], 38);
    EXPECT_EQ(pad.keyMap[36], 40);
    EXPECT_EQ(pad.keyMap[37], 37);
    EXPECT_EQ(pad.keyMap[38], 39);
    for (int i = 17; i < 64; ++i)
        if (i < 35 || i > 38) {
            EXPECT_EQ(pad.keyMap[i], 0) << i;
        }
    // GamePad: 01 02 03 00 06 07 05 04 08 09 0A, each + 1; the left stick is analog.
    const int expectPad[17] = {6, 3, 1, 4, 1, 5, 4, 2, 2, 3, 10, 9, 7, 8, 0, 0, 11};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(pad.padMap[i], expectPad[i]) << i;
    for (int i = 17; i < 64; ++i) EXPECT_EQ(pad.padMap[i], 0) << i;
    EXPECT_EQ(pad.deadZone, 16);

    // Other bytes land in the same places.
    const uint8_t k[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8_t g[11] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    CPad other;
    other.SetupMaps(k, g);
    const int expectK[17] = {8, 11, 9, 3, 4, 7, 12, 10, 1, 2, 5, 6, 13, 14, 84, 0, 15};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(other.keyMap[i], expectK[i]) << i;
    EXPECT_EQ(other.padMap[0], 27);
    EXPECT_EQ(other.padMap[8], 21);
    EXPECT_EQ(other.padMap[16], 31);
}

TEST_F(PadTest, KeysWinOverTheStickInTheirOrder) {
    // Left stick X: Enter (negative) and Space (positive) both down -> 127.
    fake.Key(0x1C, true);
    fake.Key(0x39, true);
    EXPECT_EQ(pad.Read(1), 127);
    fake.Key(0x39, false);
    EXPECT_EQ(pad.Read(1), -128);
    fake.ClearKeys();
    // Right stick X: Left and Right arrows both down -> -128.
    fake.Key(0xCB, true);
    fake.Key(0xCD, true);
    EXPECT_EQ(pad.Read(3), -128);
    fake.Key(0xCB, false);
    EXPECT_EQ(pad.Read(3), 127);
    fake.ClearKeys();
    fake.Key(0xC8, true);  // Up: right stick Y negative
    EXPECT_EQ(pad.Read(4), -128);
}

TEST_F(PadTest, SlotScreenSilencesEveryMode) {
    fake.joy.buttons[1] = 0x80;
    fake.joy.x = 65535;
    fake.mouse.dz = 120;
    pad.Init();
    ASSERT_NE(pad.Read(0), 0);
    SaveMenu_SetSlotScreenActive(true);
    for (int mode : {0, 1, 2, 3, 4, 7}) EXPECT_EQ(pad.Read(mode), 0) << mode;
}

TEST_F(PadTest, MouseButtonsAndWheel) {
    fake.mouse.buttons[1] = 0x80;
    fake.mouse.dz = 240;
    pad.Init();
    EXPECT_EQ(pad.Read(7), 240);
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x40000u, 0x40000u);
    pad.Init();  // the wheel is a movement per poll
    EXPECT_EQ(pad.Read(7), 0);
    fake.mouse.dz = -120;
    pad.Init();
    EXPECT_EQ(pad.wheelTotal, 120);
}

TEST_F(PadTest, BusyPadIsRetriedBoundedlyAndReadsCentred) {
    fake.joy.buttons[1] = 0x80;
    pad.Init();
    ASSERT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x8u, 0x8u);
    fake.busy = true;  // another program holds the pad: every acquire answers busy
    for (int step = 0; step < 3; ++step) {
        fake.acquires = 0;
        EXPECT_EQ(pad.Init(), 1);
        EXPECT_LE(fake.acquires, CPad::kAcquireTries);
        EXPECT_EQ(pad.Read(0) & 0x8, 0);
        EXPECT_EQ(pad.joystick, 1);
    }
    fake.busy = false;
    pad.Init();
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x8u, 0x8u);
}

TEST_F(PadTest, UnpluggedPadIsTakenUpAgainWhenItReturns) {
    fake.joy.buttons[1] = 0x80;
    fake.attached = false;
    pad.Init();
    EXPECT_EQ(pad.joystick, 0);
    EXPECT_EQ(pad.Read(0) & 0x8, 0);
    EXPECT_EQ(pad.Read(1), 0);
    fake.attached = true;
    pad.Init();
    EXPECT_EQ(pad.joystick, 1);
    EXPECT_EQ(static_cast<uint32_t>(pad.Read(0)) & 0x8u, 0x8u);
}

TEST(PadDevice, NoInputServicesMeansZeroAndCentred) {
    FakeInput fake;
    fake.startOk = false;
    CPad pad;
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    EXPECT_EQ(pad.Init(), 0);
    EXPECT_EQ(pad.Read(0), 0);
    EXPECT_EQ(pad.Read(1), 0);
    fake.startOk = true;
    EXPECT_EQ(pad.Init(), 1);  // tried again on the next call
    EXPECT_EQ(pad.created, 1);
}

TEST(PadDevice, VibrationOnlyWithForceFeedbackAndAnEffect) {
    FakeInput fake;
    fake.attached = true;
    fake.canRumble = true;
    CPad pad;
    pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    pad.Init();
    pad.SetVibration(2.0f, 300);  // the shell leaves force feedback off
    EXPECT_EQ(fake.rumbleStrength, -1);
    pad.Release();

    CPad ff;
    ff.useForceFeedback = 1;
    ff.Init();
    ASSERT_EQ(ff.forceDevice, 1);
    ASSERT_EQ(ff.effectObject, 1);
    ff.SetVibration(2.7f, 300);  // n = 2: half strength
    EXPECT_EQ(ff.periodic.magnitude, 5000u);
    EXPECT_EQ(ff.effect.duration, 300000u);
    EXPECT_EQ(fake.rumbleStrength, 32767);
    EXPECT_EQ(fake.rumbleMs, 300u);
    ff.SetVibration(0.5f, 100);  // below 2 counts as 1
    EXPECT_EQ(ff.periodic.magnitude, 10000u);
    ff.Release();

    // A force pad without an effect is given up.
    fake.canRumble = false;
    CPad none;
    none.useForceFeedback = 1;
    none.Init();
    EXPECT_EQ(none.forceDevice, 0);
    EXPECT_EQ(none.joystick, 1);  // found again without the force filter
    EXPECT_EQ(none.effectObject, 0);
}

class PadFileTest : public filetest::FileLayerTest {};

TEST_F(PadFileTest, KeyConfigFileFillsBothTablesAndZeroesWhatIsMissing) {
    int padCodes[29], keyCodes[39];
    for (int i = 0; i < 29; ++i) padCodes[i] = i + 1;
    for (int i = 0; i < 39; ++i) keyCodes[i] = 30 + i;
    const std::vector<uint8_t> bytes = fixtures::WriteKeyConfig(padCodes, keyCodes, 40);
    {
        std::ofstream out(Path("keys.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CPad pad;
    for (int& v : pad.keyMap) v = 99;
    ASSERT_TRUE(pad.LoadKeyConfigFile(Path("keys.bin").c_str()));
    for (int i = 0; i < 29; ++i) EXPECT_EQ(pad.padMap[i], i + 1);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(pad.keyMap[i], 30 + i);
    for (int i = 11; i < 39; ++i) EXPECT_EQ(pad.keyMap[i], 0) << i;  // past the end of the file
    EXPECT_EQ(pad.keyMap[39], 99);
    EXPECT_FALSE(pad.LoadKeyConfigFile(Path("missing.bin").c_str()));
}

}  // namespace
