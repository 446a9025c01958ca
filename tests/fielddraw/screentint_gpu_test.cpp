// The scene image and zap passes through the real device (headless,
// software GL): the scene texture's used part fills the window in the
// overlay colour, and the zap pass lays the enlarged flash image over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/game.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

namespace {

constexpr int kW = 160, kH = 90;

int Make32(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t c = argb[i];
        rgb[i * 3] = uint8_t(c), rgb[i * 3 + 1] = uint8_t(c >> 8), rgb[i * 3 + 2] = uint8_t(c >> 16);
        alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(c >> 24);
    }
    return TexMgr().CreateTexture32(name, uint32_t(w), uint32_t(h), rgb.data(), alpha.data(), 0, nullptr);
}

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

class ScenePassGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        kernel = fixtures::MakeWindowedKernel(kW, kH);
        if (!kernel) GTEST_SKIP() << "no device";
        TexMgr().Init(kernel);
        InitGamePools();
        game.kernel = kernel;
        SetCurrentGame(&game);
        gm = std::make_unique<GameMain>();
        gm->owner = &game;
        // Grey where the picture was rendered, red beyond it.
        std::vector<uint32_t> scene(256 * 128, 0xFFFF0000u);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) scene[size_t(y) * 256 + x] = 0xFF808080u;
        sceneSlot = Make32("scene", 256, 128, scene);
        flashSlot = Make32("flash", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
        ASSERT_GE(sceneSlot, 0);
        ASSERT_GE(flashSlot, 0);
    }
    void TearDown() override {
        if (!kernel) return;
        gm.reset();
        SetCurrentGame(nullptr);
        ReleaseGamePools();
        TexMgr().ReleaseAll();
        kernel->renderCommandList.WaitAndRelease(0);
        TexMgr().Init(nullptr);
        delete kernel;
    }
    // One frame on black with the pass; zapped: the zap pass's answer.
    std::vector<uint32_t> Frame(bool zap, int* zapped = nullptr) {
        kernel->renderCommandList.WaitAndRelease(0);
        EXPECT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        kernel->settings.fogEnabled = 0;
        kernel->SetDrawState(21, 0x000000);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->UnbindTextures();
        if (zap) {
            const int r = gm->DrawZapScene(sceneSlot);
            if (zapped) *zapped = r;
        } else {
            gm->DrawSceneImage(sceneSlot);
        }
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        EXPECT_EQ(kernel->EndFrame(), 1);
        std::vector<uint32_t> px;
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
        EXPECT_EQ(px.size(), size_t(kW) * kH);
        return px;
    }
    // Every pixel but the outermost ring holds (r, g, b) within 4.
    static int Mismatches(const std::vector<uint32_t>& px, int r, int g, int b) {
        int bad = 0;
        for (int y = 1; y + 1 < kH; ++y)
            for (int x = 1; x + 1 < kW; ++x) {
                const uint32_t c = px[size_t(y) * kW + x];
                if (std::abs(Channel(c, 16) - r) > 4 || std::abs(Channel(c, 8) - g) > 4 || std::abs(Channel(c, 0) - b) > 4) {
                    if (++bad <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << c;
                }
            }
        return bad;
    }

    C3DKV2* kernel = nullptr;
    CGame game;
    std::unique_ptr<GameMain> gm;
    int sceneSlot = -1, flashSlot = -1;
};

TEST_F(ScenePassGpu, PlainPassZapPassAndIdleZap) {
    int zapped = -1;
    EXPECT_EQ(Mismatches(Frame(true, &zapped), 0, 0, 0), 0) << "no layer runs: the zap pass draws nothing";
    EXPECT_EQ(zapped, 0);

    // The overlay colour (bytes B, G, R, A) halves the red of the scene.
    gm->screenFx.OverlayColor[kColR] = 0x7F;
    EXPECT_EQ(Mismatches(Frame(false), 64, 128, 128), 0);

    // Layer 2 with its flash at the start: strength 0.75, drawn at alpha
    // 0.375 over the whole (enlarged) window.
    gm->screenFx.OverlayColor[kColR] = 0xFF;
    gm->StartZapLayer2(1.0f, 10, flashSlot);
    EXPECT_EQ(Mismatches(Frame(true, &zapped), 176, 176, 176), 0);
    EXPECT_EQ(zapped, 1);
}

}  // namespace
