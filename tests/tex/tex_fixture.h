/*
 * Keeps a single kernel in a static pointer across the test suites, while the texture manager is
 * initialised before each test and emptied after it. A drawing test calls BeginTargetFrame,
 * records its drawing, calls EndTargetFrame and then reads the pixels with ReadTarget. Failure
 * hooks and the coordinate mode live on the shared kernel, so they are reset between tests.
 */
#pragma once
// One headless kernel with a real device for the texture tests, and the
// process's texture manager initialised over it (fresh for every test).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace textest {

class TexDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        // This runs once for each derived suite, and later suites reuse the first one's kernel.
        if (kernel) return;
        kernel = fixtures::MakeWindowedKernel(480, 272);
    }
    void SetUp() override {
        ASSERT_NE(kernel, nullptr);
        kernel->Device()->SetCreateFailureHook(nullptr);
        kernel->unscaledCoords = 0;
        m = &TexMgr();
        m->Init(kernel);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at its null check, and m may then be unset.
        if (!kernel) return;
        // A hook may capture the test's locals by reference, and those are gone by now, so hooks
        // are removed before any further device work.
        kernel->Device()->SetCreateFailureHook(nullptr);
        kernel->Device()->SetLockFailureHook(nullptr);
        m->ReleaseAll();
        kernel->unscaledCoords = 0;
    }

    // A kind-0 texture from ARGB texels through the loaders' hand-over (32-bit).
    int Make32(const char* name, int w, int h, const std::vector<uint32_t>& argb, bool withAlpha = true) {
        // Both planes take three bytes a texel, blue first: 0xFF102030 gives 30 20 10 in rgb and
        // FF FF FF in alpha. argb must hold at least w * h texels.
        std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint32_t c = argb[i];
            rgb[i * 3] = uint8_t(c);
            rgb[i * 3 + 1] = uint8_t(c >> 8);
            rgb[i * 3 + 2] = uint8_t(c >> 16);
            alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(c >> 24);
        }
        return m->CreateTexture32(name, uint32_t(w), uint32_t(h), rgb.data(), withAlpha ? alpha.data() : nullptr, 0,
                                  nullptr);
    }

    // Opens a frame recording list 0 into target rt with point sampling and
    // plain alpha blending, cleared to clear.
    void BeginTargetFrame(RenderTarget* rt, uint32_t clear) {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        UseRenderTarget(kernel, rt);
        // EndTargetFrame does not set this back; TearDown does.
        kernel->unscaledCoords = 1;
        kernel->SetDrawState(35, int(clear & 0xFFFFFF));
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(3, 0);
        kernel->SetDrawState(1, 1);
        kernel->SetDrawState(0, 0);
        kernel->SetDrawState(34, 1);
    }
    void EndTargetFrame() {
        // The target is switched back while the list is still open, before state 29 hands it to
        // the render thread.
        UseRenderTarget(kernel, nullptr);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        ASSERT_EQ(kernel->EndFrame(), 1);
    }
    std::vector<uint32_t> ReadTarget(RenderTarget* rt) {
        std::vector<uint32_t> px;
        TexEntry* e = m->Entry(rt->slot);
        // ASSERT cannot be used in a function that returns a value, so after a failure the caller
        // still receives px, possibly empty.
        EXPECT_NE(e->surface, nullptr);
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(e->surface, &px), plat::gpu::OK);
        return px;
    }

public:
    // Public because the test environment that deletes the kernel at the end is not derived from
    // this class.
    static C3DKV2* kernel;

protected:
    CTexMgr* m = nullptr;
};

}  // namespace textest
