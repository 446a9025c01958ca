#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_fixture.h"

namespace {

using namespace plat::gpu;

// A program that ends while its device still has a frame in flight (new
// programs to compile, a Present queued) ends cleanly: the device thread is
// stopped before the GL driver's own exit handlers run.
[[noreturn]] void DrawPresentAndExit() {
    auto& s = gputest::Shared();
    if (!s.device) std::exit(3);
    Device* dev = s.device.get();
    const gputest::TVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
                                   {60, 0, 0.5f, 1, 0xFF00FF00u, 0, 1, 0},
                                   {0, 60, 0.5f, 1, 0xFF0000FFu, 0, 0, 1}};
    dev->SetFVF(kFvfTmpVtex);
    for (uint32_t op : {TOP_SELECTARG2, TOP_MODULATE, TOP_ADD, TOP_SUBTRACT, TOP_ADDSIGNED}) {
        dev->SetTextureStageState(0, TSS_COLOROP, op);
        dev->SetRenderState(RS_FOGENABLE, op & 1);
        dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof v[0]);
    }
    dev->Present();
    std::exit(0);
}

TEST(GpuLifetimeDeathTest, ExitWithADeviceAliveEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawPresentAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
