// Two overlapping comic panels, each with a portrait larger than itself,
// drawn on the real device and read back: each portrait shows only inside
// its own panel (the fill's depth is the mask), the later panel covers the
// earlier, and the ground outside both stays clear.
#include <gtest/gtest.h>

#include <vector>

#include "field/ui/portraits.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/sample_pictures.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menucanvas.h"

namespace {

class PanelsDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
};

TEST_F(PanelsDevice, PortraitsShowOnlyInsideTheirPanels) {
    C3DKV2* kernel = fixtures::MakeWindowedKernel(960, 544);
    ASSERT_NE(kernel, nullptr);
    CTexMgr& m = TexMgr();
    m.Init(kernel);
    const fixtures::SamplePicture red(64, 64, 0xFFFF0000u), blue(64, 64, 0xFF0000FFu);
    const int redTex = fixtures::MakeTexture32("red", red.width, red.height, red.argb);
    const int blueTex = fixtures::MakeTexture32("blue", blue.width, blue.height, blue.argb);
    ASSERT_GE(redTex, 0);

    EventPortraits table;
    table.Init();
    CKomaWindow panels;
    panels.Init(&table);
    // Panel 1 at (100..400, 100..300), panel 2 at (300..600, 200..400): they
    // overlap in (300..400, 200..300). Green fills, no frame band.
    const float x1[4] = {100, 400, 400, 100}, y1[4] = {100, 100, 300, 300};
    const float x2[4] = {300, 600, 600, 300}, y2[4] = {200, 200, 400, 400};
    panels.Create(1, x1, y1, 0, 0, 0, 0, 1);
    panels.Create(2, x2, y2, 0, 0, 0, 0, 1);
    for (int n : {1, 2}) {
        panels.SetInfo(n, 0, 0);
        panels.SetBackColor(n, 0, 0, 0, 0, 255, 0);
    }
    panels.Update();
    // Each portrait covers (50..650, 50..450), far beyond its panel.
    table.Create(0, 50, 50, 0, 0, 64, 64, 0xFFFFFFFFu, 0);
    table.Create(1, 50, 50, 0, 0, 64, 64, 0xFFFFFFFFu, 0);
    table.slots[0].scaleX = table.slots[1].scaleX = 600.0f / 64.0f;
    table.slots[0].scaleY = table.slots[1].scaleY = 400.0f / 64.0f;
    table.slots[0].picture = redTex;
    table.slots[1].picture = blueTex;
    table.SetPanel(0, 1);
    table.SetPanel(1, 2);

    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    kernel->SetDrawState(35, 0x000000);
    kernel->SetDrawState(21, 0);  // clear colour (black) and depth
    {
        DeviceMenuCanvas canvas(kernel, nullptr);
        panels.DrawWith(canvas, kernel);
    }
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    ASSERT_EQ(kernel->EndFrame(), 1);
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
    ASSERT_EQ(px.size(), 960u * 544u);
    const int stride = 960;
    m.ReleaseAll();
    m.Init(nullptr);
    delete kernel;

    auto at = [&](int x, int y) { return px[size_t(y) * size_t(stride) + size_t(x)] & 0xFFFFFFu; };
    struct Case {
        const char* where;
        int x, y;
        uint32_t rgb;
    };
    const Case cases[] = {
        {"panel 1 alone", 200, 150, 0xFF0000u},
        {"panel 2 alone", 500, 350, 0x0000FFu},
        {"the overlap: panel 2 on top", 350, 250, 0x0000FFu},
        {"portraits outside their panels", 80, 420, 0x000000u},
        {"portrait 1 outside panel 1, by panel 2's side", 620, 120, 0x000000u},
    };
    for (const Case& c : cases) {
        const uint32_t p = at(c.x, c.y);
        auto near = [](uint32_t a, uint32_t b) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > 40) return false;
            return true;
        };
        EXPECT_TRUE(near(p, c.rgb)) << c.where << ": " << std::hex << p;
    }
}

}  // namespace
