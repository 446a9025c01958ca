#pragma once
// One headless kernel (480 x 272 window) with the texture manager over it,
// for the tests that draw a frame and read the picture back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

namespace effecttest {

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A texture from 0xAARRGGBB texels.
    int Make32(const char* name, int w, int h, const std::vector<uint32_t>& argb);
    // Opens a frame cleared to rgb with the 2D states of the frame loop.
    void BeginFrame(uint32_t rgb);
    // Ends it and reads the window picture back (windowWidth x windowHeight).
    std::vector<uint32_t> EndFrame();
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const {
        return px[size_t(y) * size_t(kernel->windowWidth) + size_t(x)];
    }

public:
    static C3DKV2* kernel;
};

}  // namespace effecttest
