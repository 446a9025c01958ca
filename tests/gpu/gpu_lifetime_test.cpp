#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_test_fixture.h"

namespace {

using namespace plat::gpu;

// A program that ends while its device still has a frame in flight (new
// programs to compile, a Present queued) ends cleanly: the device thread is
// stopped before the GL driver's own exit handlers run.
// Destroying a device with work still queued runs that work, then joins the
// device thread; the other device of the process keeps drawing.
TEST(GpuLifetimeThreads, DestroyingABusyDeviceDrainsAndJoinsIt) {
    auto& shared = gputest::Shared();  // keeps the GL driver loaded throughout
    ASSERT_TRUE(shared.device) << shared.error;
    for (int round = 0; round < 2; ++round) {
        plat::Window window;
        std::string error;
        ASSERT_TRUE(window.Create("second", 32, 32, false, false, &error)) << error;
        auto dev = Device::Create(window, gputest::TestParams(), &error);
        ASSERT_TRUE(dev) << error;
        const uint32_t texel = 0xFF336699u;
        Texture* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
        LockedRect lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
        std::memcpy(lr.bits, &texel, 4);
        t->UnlockRect(0);
        dev->SetTexture(0, t);
        dev->SetFVF(kFvfTmpVtex);
        const gputest::TVertex v[3] = {{0, 0, 0.5f, 1, ~0u, 0, 0, 0}, {32, 0, 0.5f, 1, ~0u, 0, 1, 0},
                                       {0, 32, 0.5f, 1, ~0u, 0, 0, 1}};
        for (int i = 0; i < 200; ++i) dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof v[0]);
        dev->Present();
        t->Release();  // still bound: freed with the device
        dev.reset();
    }
    Device* dev = shared.device.get();
    dev->RestoreDefaultStates();
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    Surface* rt = nullptr;
    std::vector<uint32_t> px;
    ASSERT_EQ(dev->GetRenderTarget(0, &rt), OK);
    EXPECT_EQ(dev->ReadRenderTarget(rt, &px), OK);
    rt->Release();
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px[0], 0xFF204060u);
}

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
