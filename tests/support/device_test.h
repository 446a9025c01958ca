// A fixture for tests that draw through the real device (headless, software
// GL): a 160 x 90 window kernel with its texture manager, the game pools and
// a current game; a frame on black and its read-back; 32-bit textures made
// from ARGB words. Without a device the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/game.h"
#include "app/pools.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

namespace devicetest {

inline int Make32(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    return fixtures::MakeTexture32(name, w, h, argb);
}

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

class DeviceTest : public ::testing::Test {
public:
    static constexpr int kW = 160, kH = 90;  // 16:9, no letterbox

protected:
    // Subclasses call this first and return when IsSkipped().
    void SetUp() override {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        kernel = fixtures::MakeWindowedKernel(kW, kH);
        if (!kernel) GTEST_SKIP() << "no device";
        TexMgr().Init(kernel);
        InitGamePools();
        game.kernel = kernel;
        SetCurrentGame(&game);
    }
    // Subclasses release their own objects first.
    void TearDown() override {
        if (!kernel) return;
        SetCurrentGame(nullptr);
        ReleaseGamePools();
        TexMgr().ReleaseAll();
        kernel->renderCommandList.WaitAndRelease(0);
        TexMgr().Init(nullptr);
        delete kernel;
        kernel = nullptr;
    }
    // A frame begun on black without fog, blending or textures bound.
    void BeginFrame() {
        kernel->renderCommandList.WaitAndRelease(0);
        EXPECT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        kernel->settings.fogEnabled = 0;
        kernel->SetDrawState(21, 0x000000);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
    }
    // Ends the frame and reads the back buffer back (kW x kH ARGB words).
    std::vector<uint32_t> EndFrame() {
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        EXPECT_EQ(kernel->EndFrame(), 1);
        std::vector<uint32_t> px;
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
        EXPECT_EQ(px.size(), size_t(kW) * kH);
        return px;
    }

    C3DKV2* kernel = nullptr;
    CGame game;
};

}  // namespace devicetest
