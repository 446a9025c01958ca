#pragma once
// One window and device per test program (making a context on llvmpipe is
// slow). Each test starts from the default states and the back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu_device.h"
#include "platform/window.h"

namespace gputest {

constexpr int kWidth = 64;
constexpr int kHeight = 64;

// The tests' presentation: alpha kept in the back buffer (programs' alpha is read back).
inline plat::gpu::PresentParams TestParams() {
    plat::gpu::PresentParams pp;
    pp.backBufferWidth = kWidth;
    pp.backBufferHeight = kHeight;
    pp.backBufferFormat = plat::gpu::FMT_A8R8G8B8;
    return pp;
}

struct SharedGpu {
    plat::Window window;
    std::unique_ptr<plat::gpu::Device> device;
    std::string error;
    SharedGpu() {
        if (!window.Create("gpu tests", kWidth, kHeight, false, false, &error)) return;
        device = plat::gpu::Device::Create(window, TestParams(), &error);
    }
    ~SharedGpu() {
        device.reset();
        window.Destroy();
    }
};

// Made on first use; its device is released by the test environment when the
// tests end (gpu_shared.cpp). A window and context per test would be slow on llvmpipe.
inline SharedGpu*& SharedSlot() {
    static SharedGpu* gpu = nullptr;
    return gpu;
}
inline SharedGpu& Shared() {
    if (!SharedSlot()) SharedSlot() = new SharedGpu;
    return *SharedSlot();
}
// The device goes (its thread drained and joined); the window stays, since
// destroying the last GL window unloads the GL driver under its own threads.
inline void ReleaseShared() {
    if (SharedSlot()) SharedSlot()->device.reset();
}

// Pre-transformed vertex of 2D drawing (the 32-byte layout).
struct TVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = Shared();
        ASSERT_TRUE(s.device) << s.error;
        dev = s.device.get();
        dev->RestoreDefaultStates();
    }
    void TearDown() override {
        if (dev) dev->RestoreDefaultStates();
    }

    // Quad from (x0, y0) to (x1, y1) in pixels, uv 0..1, as two triangles.
    static std::vector<TVertex> Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, float z = 0.5f,
                                     uint32_t specular = 0xFF000000u) {
        return {{x0, y0, z, 1, diffuse, specular, 0, 0}, {x1, y0, z, 1, diffuse, specular, 1, 0},
                {x0, y1, z, 1, diffuse, specular, 0, 1}, {x1, y0, z, 1, diffuse, specular, 1, 0},
                {x1, y1, z, 1, diffuse, specular, 1, 1}, {x0, y1, z, 1, diffuse, specular, 0, 1}};
    }
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t diffuse, float z = 0.5f,
                  uint32_t specular = 0xFF000000u) {
        auto v = Quad(x0, y0, x1, y1, diffuse, z, specular);
        ASSERT_EQ(dev->SetFVF(plat::gpu::kFvfTmpVtex), plat::gpu::OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(plat::gpu::PT_TRIANGLELIST, 2, v.data(), sizeof(TVertex)), plat::gpu::OK);
    }
    // The current render target as A8R8G8B8, rows top first.
    std::vector<uint32_t> Pixels() {
        plat::gpu::Surface* rt = nullptr;
        std::vector<uint32_t> px;
        if (dev->GetRenderTarget(0, &rt) == plat::gpu::OK) {
            EXPECT_EQ(dev->ReadRenderTarget(rt, &px), plat::gpu::OK);
            rt->Release();
        }
        return px;
    }
    uint32_t Pixel(int x, int y) {
        auto px = Pixels();
        return px.empty() ? 0 : px[static_cast<size_t>(y) * kWidth + x];
    }

    // A one-level texture filled with rows of texels (block rows for BC formats).
    plat::gpu::Texture* MakeTexture(uint32_t w, uint32_t h, plat::gpu::Format f, const void* texels,
                                    plat::gpu::Pool pool = plat::gpu::POOL_MANAGED) {
        using namespace plat::gpu;
        Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, f, pool, &t), OK);
        if (!t) return nullptr;
        LockedRect lr;
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
        const uint32_t row = RowPitchOf(f, w);
        const uint32_t rows = IsBlockFormat(f) ? (h + 3) / 4 : h;
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, static_cast<const uint8_t*>(texels) + y * row,
                        row);
        EXPECT_EQ(t->UnlockRect(0), OK);
        return t;
    }
    // Stage 0 shows the texture alone.
    void TextureOnly(plat::gpu::Texture* t) {
        using namespace plat::gpu;
        dev->SetTexture(0, t);
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    }
    // Stage 0 shows the vertex colour alone.
    void DiffuseOnly() {
        using namespace plat::gpu;
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    }
    void ClearAll(uint32_t argb = 0xFF000000u) {
        dev->Clear(0, nullptr, plat::gpu::CLEAR_TARGET | plat::gpu::CLEAR_ZBUFFER, argb, 1.0f, 0);
    }

    plat::gpu::Device* dev = nullptr;
};

// Channel-wise comparison with a tolerance (8-bit levels).
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 1) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance) {
            char buf[64];
            snprintf(buf, sizeof buf, "0x%08X vs expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace gputest
