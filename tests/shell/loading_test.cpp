// The loading screen: the counter's cycle, the letters' fade and wave, the
// callback's refusals, and frames drawn through the device and read back.
#include "app/loading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/game.h"
#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/it3_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/it3stream.h"
#include "model/obj.h"
#include "platform/clock.h"

namespace {

TEST(LoadingScreen, CounterCycleAndFadeIn) {
    // From the start count of 64: hidden for 80 calls, fading in over 32, then cycling 176..239.
    int16_t c = 64;
    int hidden = 0;
    std::vector<int> alphas;
    for (int call = 1; call <= 300; ++call) {
        c = NextLoadingCount(c);
        NowLoadingLetters l;
        LayoutNowLoading(c, l);
        if (l.alpha[0] == 0) ++hidden;
        alphas.push_back(l.alpha[0]);
        EXPECT_GE(c, 65);
        EXPECT_LE(c, 239);
    }
    EXPECT_EQ(hidden, 80);
    EXPECT_EQ(alphas[80], 7);     // counter 145
    EXPECT_EQ(alphas[95], 127);   // 160
    EXPECT_EQ(alphas[110], 247);  // 175
    EXPECT_EQ(alphas[111], 255);  // 176
    const struct { int16_t from, to; } steps[] = {{64, 65}, {175, 176}, {238, 239}, {239, 176}, {300, 176}};
    for (const auto& s : steps) EXPECT_EQ(NextLoadingCount(s.from), s.to) << s.from;
}

TEST(LoadingScreen, WaveThroughTheLetters) {
    const struct {
        int counter, letter;
        int32_t y;
        float growth;
    } cases[] = {
        {184, 0, -6, 0.4f},                             // the crest: e = 1
        {184, 1, -5, 0.30296f},                         // n = -2: e = 0.75, g = 0.8059
        {177, 0, -1, 0.005104f},                        // n = -7: e = 1 / 8, g = 0.2102
        {176, 0, 0, -0.1f},                             // n = -8: outside the wave
        {184, 4, 0, -0.1f},       {208, 12, -6, 0.4f},  // the last letter's crest
        {215, 12, -1, 0.005104f}, {216, 12, 0, -0.1f},
    };
    for (const auto& c : cases) {
        NowLoadingLetters l;
        LayoutNowLoading(c.counter, l);
        EXPECT_EQ(l.y[c.letter], c.y) << c.counter << " " << c.letter;
        EXPECT_NEAR(l.growth[c.letter], c.growth, 1e-4f) << c.counter << " " << c.letter;
        EXPECT_EQ(l.x[c.letter], -2 * c.letter);
    }
}

TEST(LoadingScreen, CallbackRefusesWhileEndingOrLockedElsewhere) {
    C3DKV2 kernel;
    // No game: nothing to draw, but the callback ran.
    EXPECT_EQ(DrawNowLoading(nullptr, &kernel, 1), 1);
    {
        // Held on this thread (the lock is recursive): it runs.
        std::lock_guard<std::recursive_mutex> held(LoadingCallbackLock());
        EXPECT_EQ(DrawNowLoading(nullptr, &kernel, 1), 1);
    }
    std::atomic<int> phase{0};
    std::thread other([&] {
        std::lock_guard<std::recursive_mutex> held(LoadingCallbackLock());
        phase = 1;
        while (phase != 2) std::this_thread::yield();
    });
    while (phase != 1) std::this_thread::yield();
    EXPECT_EQ(DrawNowLoading(nullptr, &kernel, 1), 0);
    phase = 2;
    other.join();
    EXPECT_EQ(DrawNowLoading(nullptr, &kernel, 1), 1);
    kernel.endRequest = 1;
    EXPECT_EQ(DrawNowLoading(nullptr, &kernel, 1), 0);
}

TEST(LoadingScreen, ModelReadersReportEveryNodeThroughTheKernel) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    fixtures::It3Node root("root"), a("a"), b("b");
    root.children = {"a", "b"};
    const std::vector<uint8_t> bytes = fixtures::BuildIt3({root, a, b});
    C3DKV2 kernel;
    C3DKV2* const before = g_kernel;
    g_kernel = &kernel;
    int calls = 0;
    kernel.loadingCallback = [&] { return ++calls; };
    CObj* model = NewObj();
    It3MemoryStream stream(bytes.data(), bytes.size(), "three.it3");
    model->ReadIt3(stream, 0, 0, 0, 0, 0, 0);
    model->FreeChildNames();
    EXPECT_EQ(calls, 3);
    kernel.loadingCallback = nullptr;
    DeleteObj(model);
    g_kernel = before;
}

// A kernel with a window-sized device, a sheet of solid cells and the game's loading screen.
TEST(LoadingScreen, FramesShowTheTextOnceFadedIn) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    C3DKV2* kernel = fixtures::MakeWindowedKernel(960, 544);
    ASSERT_NE(kernel, nullptr);
    CTexMgr& m = TexMgr();
    m.Init(kernel);
    std::vector<uint8_t> white(512 * 128 * 3, 255);
    CGame game;
    game.Init(nullptr);
    game.kernel = kernel;
    game.asciiSheet = m.CreateTexture32("ascii", 512, 128, white.data(), white.data(), 0, nullptr);
    ASSERT_GE(game.asciiSheet, 0);

    // Letter 'g' (the tenth) at 340 + 118 - 18 in half units, shrunk by 1 on the left and 2 at the top.
    auto textPixel = [&] {
        std::vector<uint32_t> px;
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
        return px.empty() ? 0u : px[size_t(2 * 252) * 960 + 2 * 452] & 0xFFFFFFu;
    };
    auto drawFrames = [&](int frames) {
        for (int drawn = 0; drawn < frames;) {
            const int16_t before = game.loadingCounter;
            ASSERT_TRUE(kernel->loadingCallback);
            ASSERT_EQ(kernel->loadingCallback(), 1);
            if (game.loadingCounter != before)
                ++drawn;
            else
                plat::SleepMs(1);
        }
    };
    game.BeginLoading(64, 1);
    EXPECT_EQ(game.loadingCounter, 64);
    drawFrames(60);
    EXPECT_EQ(game.loadingCounter, 124);
    EXPECT_EQ(textPixel(), 0u);  // still hidden, the last picture faded to black
    drawFrames(60);
    EXPECT_EQ(game.loadingCounter, 184);
    const uint32_t c = textPixel();
    EXPECT_NEAR(int(c >> 16), 0xCF, 2);
    EXPECT_NEAR(int((c >> 8) & 0xFF), 0xCF, 2);
    EXPECT_NEAR(int(c & 0xFF), 0xFF, 2);
    game.SetLoadingCounter(70);
    EXPECT_EQ(game.loadingCounter, 70);
    game.EndLoading();
    EXPECT_FALSE(kernel->loadingCallback);

    game.kernel = nullptr;
    game.Release();
    m.ReleaseAll();
    m.Init(nullptr);
    delete kernel;
}

}  // namespace
