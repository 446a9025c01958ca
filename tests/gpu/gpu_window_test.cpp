#include <gtest/gtest.h>

#include "gpu_test_fixture.h"
#include "platform/window.h"

namespace {

// Uses the shared window: destroying a GL window leaves driver allocations behind.
TEST(GpuWindow, ClientSizeAndEvents) {
    plat::Window& w = gputest::Shared().window;
    ASSERT_TRUE(w.IsOpen()) << gputest::Shared().error;
    int cw = 0, ch = 0;
    w.GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, gputest::kWidth);
    EXPECT_EQ(ch, gputest::kHeight);
    w.SetClientSize(96, 80);
    w.GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 96);
    EXPECT_EQ(ch, 80);
    w.SetClientSize(gputest::kWidth, gputest::kHeight);
    int events = 0;
    EXPECT_TRUE(w.PumpEvents([&](const plat::WindowEvent&) { ++events; }));
    EXPECT_FALSE(w.QuitRequested());

    plat::Window bad;
    std::string err;
    EXPECT_FALSE(bad.Create("bad", 0, 10, false, false, &err));
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_FALSE(err.empty());
}

}  // namespace
