// One character drawn headless through the real device: its model with the
// tint of Draw and its blob shadow, read back and held against a reference
// picture worked out from the same matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/pools.h"
#include "fixtures/character_model.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "support/device_test.h"

namespace {

using devicetest::Channel;
using devicetest::Make32;

constexpr int kW = devicetest::DeviceTest::kW, kH = devicetest::DeviceTest::kH;
constexpr float kScale = 0.25f;  // the projection: world x, y to clip space

// Pixel column and row of a world point under the test's matrices.
float PixelX(float x) { return (x * kScale * 0.5f + 0.5f) * kW; }
float PixelY(float y) { return (0.5f - y * kScale * 0.5f) * kH; }

class CharacterDrawGpu : public devicetest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SetCurrentGameMain(&gm);
        gm.camera->view.Identity();
        gm.camera->proj = MatrixScaling(kScale, kScale, kScale);
        gm.camera->viewTarget = Vector4();
    }
    void TearDown() override {
        if (kernel) {
            DeleteAllArranges();
            SetCurrentGameMain(nullptr);
        }
        DeviceTest::TearDown();
    }
    std::vector<uint32_t> Frame(CCharMgr* c, float shadowScale = 1.0f) {
        BeginFrame();
        kernel->clipMatrix.Identity();
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(3, 0);
        kernel->SetDrawState(0, 0);
        kernel->UnbindTextures();
        c->PreCalc(0);
        c->Draw(nullptr, nullptr, 0);
        c->DrawShadow(nullptr, &gm.camera->view, &gm.camera->proj, shadowScale);
        c->ClearDrawFlags();
        return EndFrame();
    }

    GameMain gm;
};

TEST_F(CharacterDrawGpu, ModelTintAndShadowMatchTheReference) {
    Make32("chrwhite", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    // The shadow blob: an opaque white lower-left quarter, nothing elsewhere.
    std::vector<uint32_t> sheet(64 * 64, 0x00000000u);
    for (int y = 48; y < 64; ++y)
        for (int x = 0; x < 16; ++x) sheet[size_t(y) * 64 + x] = 0xFFFFFFFFu;
    game.shadowTexture = Make32("shadow", 64, 64, sheet);
    ASSERT_GE(game.shadowTexture, 0);

    CObj* source = fixtures::ReadIt3Memory(fixtures::CharacterModelIt3("chrwhite"), "chr.it3");
    ASSERT_NE(source, nullptr);
    auto* c = new CCharMgr;
    c->kind = 4;
    c->SetupModelFrames(source);
    ASSERT_NE(c->modelRoot, nullptr);
    c->Position() = Vector4(-1.0f, 0.0f, 0.0f);
    c->groundPoint = Vector4(1.0f, 0.0f, 0.0f);  // the shadow beside the figure, on the ground

    const std::vector<uint32_t> plain = Frame(c);
    const int mx = int(PixelX(-1.0f)), my = int(PixelY(0.0f));
    const uint32_t body = plain[size_t(my) * kW + mx];
    for (int s : {0, 8, 16}) ASSERT_GT(Channel(body, s), 40) << "the figure is drawn lit";

    // Reference picture: black, the shadow square in grey 153 (alpha 0.6 of
    // white over black), the figure seen from above (its body and the nose
    // of its head) in the colour of its top faces.
    const float r = 0.65f;  // shadow size on the ground
    int bad = 0, checked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            auto inside = [&](float x0, float y0, float x1, float y1, float margin) {
                return cx > PixelX(x0) + margin && cx < PixelX(x1) - margin && cy > PixelY(y1) + margin &&
                       cy < PixelY(y0) - margin;
            };
            auto near = [&](float x0, float y0, float x1, float y1) {
                return inside(x0, y0, x1, y1, -1.5f) && !inside(x0, y0, x1, y1, 1.5f);
            };
            // Edges of the shapes are left to the rasteriser.
            if (near(1 - r, -r, 1 + r, r) || near(-1.3f, -0.2f, -0.7f, 0.2f) || near(-1.06f, -0.32f, -0.94f, -0.2f))
                continue;
            int expect[3];
            if (inside(1 - r, -r, 1 + r, r, 0)) {
                expect[0] = expect[1] = expect[2] = 153;
            } else if (inside(-1.3f, -0.2f, -0.7f, 0.2f, 0) || inside(-1.06f, -0.32f, -0.94f, -0.2f, 0)) {
                expect[0] = Channel(body, 16), expect[1] = Channel(body, 8), expect[2] = Channel(body, 0);
            } else {
                expect[0] = expect[1] = expect[2] = 0;
            }
            const uint32_t got = plain[size_t(y) * kW + x];
            ++checked;
            const bool ok = std::abs(Channel(got, 16) - expect[0]) <= 4 && std::abs(Channel(got, 8) - expect[1]) <= 4 &&
                            std::abs(Channel(got, 0) - expect[2]) <= 4;
            if (!ok && ++bad <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " got " << std::hex << got;
        }
    EXPECT_GT(checked, kW * kH / 2);
    EXPECT_EQ(bad, 0);

    // The tint of Draw multiplies the figure's colour; the shadow takes the alpha scale.
    c->tintBase = Vector4(0.5f, 1.0f, 0.25f, 1.0f);
    const std::vector<uint32_t> tinted = Frame(c, 0.5f);
    const uint32_t t = tinted[size_t(my) * kW + mx];
    EXPECT_NEAR(Channel(t, 16), Channel(body, 16) * 0.5f, 6);
    EXPECT_NEAR(Channel(t, 8), Channel(body, 8) * 1.0f, 6);
    EXPECT_NEAR(Channel(t, 0), Channel(body, 0) * 0.25f, 6);
    const uint32_t shade = tinted[size_t(PixelY(0.0f)) * kW + int(PixelX(1.0f))];
    EXPECT_NEAR(Channel(shade, 8), 77, 4) << "alpha byte 153 x 0.5";
    DeleteObj(source);
}

}  // namespace
