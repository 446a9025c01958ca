// A mouse click in the running shell: the frame loop turns the tap into a
// touch ring, advances it every step and draws it over the mode's picture,
// and the deferred-release run removes it when it has faded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/fake_input.h"
#include "app/global.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "effect/fieldlists.h"
#include "effect/ripple.h"
#include "fixtures/effect_pictures.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/png_reader.h"

namespace {

struct Seen {
    inputtest::FakeInput* input = nullptr;
    int frames = 0, pressLast = 4;
    int maxRings = 0, lastKind = -2, lastAge = 0;
    float x = 0, y = 0;
};
Seen* g_seen = nullptr;

int Update(CGame&, int, int) { return 1; }
int Post(CGame&, int, int) {
    Seen& s = *g_seen;
    ++s.frames;
    // Pressed from frame 3 to pressLast, released after: a tap at touch (120, 90)
    // when that is at most 200 ms of the game's clock.
    s.input->pointer.left = s.frames >= 3 && s.frames <= s.pressLast;
    s.maxRings = std::max(s.maxRings, g_ripples.count);
    if (g_ripples.count > 0) {
        s.lastKind = g_ripples.items[0]->kind;
        s.lastAge = g_ripples.items[0]->age;
        s.x = g_ripples.items[0]->position.x;
        s.y = g_ripples.items[0]->position.y;
    }
    return 1;
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The shell on a data set that holds nothing but the ring, one logic step a
// frame (the game clock moves by the frame's paced time, so that a press
// lasts as long whatever the machine's load), for the frames given; the
// last picture is written to shot.png under root.
void RunShell(const std::filesystem::path& root, int frames, Seen& seen) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    FileSystemInit();
    plat::AlertSink quiet;  // the data set holds nothing but the ring
    inputtest::FakeInput input;
    input.pointer = plat::PointerState{240, 180, false, false, 960, 544};
    seen.input = &input;
    g_seen = &seen;
    g_config.WindowWidth = 960;
    g_config.WindowHeight = 544;
    std::filesystem::remove_all(root);
    WriteFile(root / "system/ripple1.itp", fixtures::EffectPictureItp(fixtures::RingPicture()));
    ShellOptions options;
    options.dataRoot = root.string();
    options.frames = frames;
    options.noSound = true;
    options.oneStep = true;
    options.screenshot = (root / "shot.png").string();
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    ASSERT_NE(block, nullptr);
    g_global = new (block) CGlobal;
    ASSERT_EQ(g_global->Init(options), 1);
    g_global->game->SetFrameCallbacks(Update, Post, nullptr, nullptr);
    EXPECT_EQ(g_global->Run(), 0);
    g_global->~CGlobal();
    CoreFree(block);
    g_global = nullptr;
    FileSystemEnd();
    seen.input = nullptr;
}

class ShellRipple : public ::testing::TestWithParam<int> {};

// Run for few frames the ring is on screen (read back from the last picture);
// run long enough and it is gone from the list.
TEST_P(ShellRipple, ClickMakesARingThatFadesAway) {
    const int frames = GetParam();
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("effect_shell_ripple_" + std::to_string(frames));
    Seen seen;
    RunShell(root, frames, seen);

    EXPECT_EQ(seen.maxRings, 1);
    EXPECT_FLOAT_EQ(seen.x, 120);
    EXPECT_FLOAT_EQ(seen.y, 90);
    if (frames < 12) {
        EXPECT_EQ(seen.lastKind, 7);
        EXPECT_GE(seen.lastAge, 2);
        std::ifstream in(root / "shot.png", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(plat::DecodePngMemory(bytes.data(), bytes.size(), &w, &h, &px));
        ASSERT_EQ(w, 960u);
        // Somewhere on the ring's circle around the tap (240, 180 in pixels) the picture is blue.
        int blue = 0;
        for (int dx = -60; dx <= 60; ++dx) {
            const uint32_t c = px[size_t(180) * w + size_t(240 + dx)];
            if ((c & 0xFF) > 120 && ((c >> 16) & 0xFF) < (c & 0xFF)) ++blue;
        }
        EXPECT_GT(blue, 2);
        EXPECT_EQ(px[size_t(180) * w + 240] & 0xFFFFFF, 0u);  // hollow middle
    } else {
        EXPECT_EQ(g_ripples.count, 0);  // finished and purged
    }
    std::filesystem::remove_all(root);
}

// Held from frame 3 to the frame given, seven frames (over 200 ms of the
// game's clock at 30 frames a second), the press is no tap: no ring, however
// fast the machine ran them. (Run with the shell's other cases, after the
// drawing tests: the shell leaves the drawing globals set.)
class ShellRippleHeld : public ::testing::TestWithParam<int> {};

TEST_P(ShellRippleHeld, PressHeldPastTheTapWindowMakesNoRing) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "effect_shell_ripple_held";
    Seen seen;
    seen.pressLast = GetParam();
    RunShell(root, 16, seen);
    EXPECT_EQ(seen.maxRings, 0);
    std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(LastFrame, ShellRippleHeld, ::testing::Values(9));

INSTANTIATE_TEST_SUITE_P(Frames, ShellRipple, ::testing::Values(8, 40));

}  // namespace
