// The scene image and zap passes through the real device (headless,
// software GL): the scene texture's used part fills the window in the
// overlay colour, and the zap pass lays the enlarged flash image over it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/game.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "support/device_test.h"

namespace {

using devicetest::Channel;
using devicetest::Make32;

class ScenePassGpu : public devicetest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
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
        gm.reset();
        DeviceTest::TearDown();
    }
    // One frame on black with the pass; zapped: the zap pass's answer.
    std::vector<uint32_t> Frame(bool zap, int* zapped = nullptr) {
        BeginFrame();
        kernel->UnbindTextures();
        if (zap) {
            const int r = gm->DrawZapScene(sceneSlot);
            if (zapped) *zapped = r;
        } else {
            gm->DrawSceneImage(sceneSlot);
        }
        return EndFrame();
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
