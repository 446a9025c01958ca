// The ASCII font: timer texts, the glyph layout (advances, offsets, growth,
// alphas, skipped codes) and one drawn line read back from the device.
#include "field/ui/asciitext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/game.h"
#include "core/config.h"
#include "field/gamemain.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

namespace {

std::string Timer(int frames, int padded, int slash) {
    char b[16];
    std::memset(b, 'x', sizeof b);
    FormatTimerText(b, frames, padded, slash);
    EXPECT_LT(std::strlen(b), 11u);
    return b;
}

TEST(TimerText, ClockTexts) {
    const struct {
        int frames, padded, slash;
        const char* text;
    } cases[] = {
        {0, 0, 0, "0:00:00"},
        {29, 0, 0, "0:00:96"},
        {1800, 0, 0, "1:00:00"},
        {1799998, 0, 0, "999:59:93"},
        {1799999, 0, 0, "999:59:99"},
        {-5, 0, 1, "/-:--:--"},
        {-1, 1, 0, "  -:--:--"},
        {65, 1, 0, "  0:02:16"},
        {65, 1, 1, "/  0:02:16"},
        {31, 0, 0, "0:01:03"},
        {1799999 + 500, 1, 1, "/999:59:99"},
    };
    for (const auto& c : cases) EXPECT_EQ(Timer(c.frames, c.padded, c.slash), c.text) << c.frames;
}

TEST(AsciiLayout, AdvancesCellsAndScale) {
    PackedTexVertex2D v[8];
    int glyphs = 0;
    // "10" at 0.75: glyph boxes of 18, advances of 9 each.
    EXPECT_EQ(LayoutAsciiText(100, 50, 0.75f, 0x80102030u, "10", nullptr, nullptr, nullptr, nullptr, v, &glyphs), 18);
    ASSERT_EQ(glyphs, 2);
    EXPECT_EQ(v[0].x, 100);
    EXPECT_EQ(v[0].y, 50);
    EXPECT_EQ(v[1].x, 118);
    EXPECT_EQ(v[1].y, 68);
    EXPECT_EQ(v[2].x, 109);
    // '1' (code 49) is cell 17: column 17, row 0; '0' cell 16.
    EXPECT_FLOAT_EQ(v[0].u, 17 * 24.0f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 17 * 24 + 23.5f);
    EXPECT_FLOAT_EQ(v[1].v, 23.5f);
    EXPECT_FLOAT_EQ(v[2].u, 16 * 24.0f);
    // Colour bytes R, G, B and the colour's alpha.
    EXPECT_EQ(v[0].r, 0x10);
    EXPECT_EQ(v[0].g, 0x20);
    EXPECT_EQ(v[0].b, 0x30);
    EXPECT_EQ(v[0].a, 0x80);
    // 'N' (cell 46: column 4, row 2) starts one texel into its cell; '~' is on row 4.
    EXPECT_EQ(LayoutAsciiText(0, 0, 1.0f, 0xFFFFFFFFu, "N~", nullptr, nullptr, nullptr, nullptr, v, &glyphs), 17 + 17);
    EXPECT_FLOAT_EQ(v[0].u, 4 * 24 + 1.0f);
    EXPECT_FLOAT_EQ(v[0].v, 2 * 24.0f);
    EXPECT_FLOAT_EQ(v[1].u, 4 * 24 + 23.5f);
    EXPECT_FLOAT_EQ(v[2].u, 10 * 24.0f);  // '~' = cell 94: column 10, row 4
    EXPECT_FLOAT_EQ(v[2].v, 4 * 24.0f);
    EXPECT_EQ(GetAsciiTextWidth("NowLoading...", 1.0f), 17 + 11 + 17 + 15 + 11 + 11 + 14 + 8 + 14 + 12 + 8 + 8 + 8);
    EXPECT_EQ(GetAsciiTextWidth("10", 0.75f), 18);
}

TEST(AsciiLayout, OffsetsGrowthAlphasAndSkippedCodes) {
    // The second byte is outside the font: no glyph, no advance, but the arrays step past it.
    const char text[] = {'A', char(0xC8), 'i', '\n', 'm', 0};
    const int32_t xo[5] = {0x10003, 0, -2, 0, 0};  // low 16 bits: +3
    const int32_t yo[5] = {0, 0, -5, 0, 0};
    const float growth[5] = {0, 0, 0.5f, 0, -0.1f};
    const uint8_t alphas[5] = {255, 0, 128, 0, 51};
    PackedTexVertex2D v[10];
    int glyphs = 0;
    const int advance = LayoutAsciiText(10, 20, 1.0f, 0xC8FFFFFFu, text, xo, yo, growth, alphas, v, &glyphs);
    EXPECT_EQ(advance, 14 + 8 + 18);
    ASSERT_EQ(glyphs, 3);
    // 'A': offset +3, full alpha of the colour.
    EXPECT_EQ(v[0].x, 13);
    EXPECT_EQ(v[1].x, 37);
    EXPECT_EQ(v[0].a, 200);
    // 'i' at pen 24: offsets (-2, -5), growth 0.5 of w = 8 -> 4 each side, 12 up and down.
    EXPECT_EQ(v[2].x, 24 - 2 - 4);
    EXPECT_EQ(v[2].y, 20 - 5 - 12);
    EXPECT_EQ(v[3].x, 24 - 2 - 4 + 24 + 8);
    EXPECT_EQ(v[3].y, 20 - 5 - 12 + 24 + 24);
    EXPECT_EQ(v[2].a, 200 * 128 / 255);
    // 'm' at pen 32: growth -0.1 of w = 18 shrinks it (1 in, 2 down; the far corner 3 and 4 in).
    EXPECT_EQ(v[4].x, 32 + 1);
    EXPECT_EQ(v[4].y, 20 + 2);
    EXPECT_EQ(v[5].x, 32 + 1 + 24 - 3);
    EXPECT_EQ(v[5].y, 20 + 2 + 24 - 4);
    EXPECT_EQ(v[4].a, 200 * 51 / 255);
    EXPECT_EQ(LayoutAsciiText(0, 0, 1.0f, 0xFFFFFFFFu, "", nullptr, nullptr, nullptr, nullptr, v, &glyphs), 0);
    EXPECT_EQ(glyphs, 0);
    EXPECT_EQ(AsciiAdvance(31), 0);
    EXPECT_EQ(AsciiAdvance(128), 0);
    EXPECT_EQ(AsciiAdvance(127), 12);
}

// The field mode's forwarders draw with the game's sheet and answer the advance.
TEST(AsciiForwarders, GameMainDrawsTextAndTimersThroughTheGame) {
    GameMain gm;
    EXPECT_EQ(gm.DrawAsciiText(0, 0, 1.0f, 0xFFFFFFFFu, "10"), 24);  // no game: measured only
    CGame game;
    gm.owner = &game;
    EXPECT_EQ(gm.DrawAsciiText(0, 0, 0.75f, 0xFFFFFFFFu, "10"), 18);
    char text[16];
    FormatTimerText(text, 65, 1, 0);
    EXPECT_EQ(gm.DrawTimerText(0, 0, 1.0f, 0xFFFFFFFFu, 65, 1, 0), GetAsciiTextWidth(text, 1.0f));
}

// A sheet whose 'H' cell is opaque green and every other cell clear, drawn
// through the device into a target and read back.
TEST(AsciiDraw, GlyphsLandWhereTheLayoutPutsThem) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    C3DKV2* kernel = fixtures::MakeWindowedKernel(480, 272);
    ASSERT_NE(kernel, nullptr);
    CTexMgr& m = TexMgr();
    m.Init(kernel);
    const int w = 512, h = 128;
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0), alpha(size_t(w) * h * 3, 0);
    const int cell = 'H' - 32, cx = 24 * (cell % 21), cy = 24 * (cell / 21);
    for (int y = cy; y < cy + 24; ++y)
        for (int x = cx; x < cx + 24; ++x) {
            const size_t i = (size_t(y) * w + x) * 3;
            rgb[i + 1] = 255;
            alpha[i] = alpha[i + 1] = alpha[i + 2] = 255;
        }
    const int sheet = m.CreateTexture32("ascii", w, h, rgb.data(), alpha.data(), 0, nullptr);
    ASSERT_GE(sheet, 0);
    RenderTarget* rt = CreateRenderTarget(128, 128, 0, 0, 1);
    ASSERT_NE(rt, nullptr);

    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    UseRenderTarget(kernel, rt);
    kernel->unscaledCoords = 1;
    kernel->SetDrawState(35, 0);
    kernel->SetDrawState(7, 0);
    kernel->SetDrawState(5, 0);
    kernel->SetDrawState(6, 1);
    kernel->SetDrawState(3, 0);
    kernel->SetDrawState(1, 1);
    kernel->SetDrawState(0, 0, 0);
    kernel->SetDrawState(34, 1);
    // "iH": 'i' is clear on this sheet; 'H' follows at 10 + 8.
    EXPECT_EQ(DrawAsciiText(m, kernel, sheet, 10, 20, 1.0f, 0xFFFFFFFFu, "iH"), 8 + 17);
    UseRenderTarget(kernel, nullptr);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    ASSERT_EQ(kernel->EndFrame(), 1);
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(m.Entry(rt->slot)->surface, &px), plat::gpu::OK);
    const int tw = m.Entry(rt->slot)->width, th = int(px.size()) / tw;
    auto at = [&](int x, int y) { return px[size_t(y) * tw + x] & 0xFFFFFFu; };
    int minx = 999, maxx = -1, miny = 999, maxy = -1;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            if (at(x, y)) {
                EXPECT_EQ(at(x, y), 0x00FF00u) << x << " " << y;
                minx = std::min(minx, x), maxx = std::max(maxx, x);
                miny = std::min(miny, y), maxy = std::max(maxy, y);
            }
    EXPECT_EQ(minx, 18);  // after the clear 'i' (advance 8)
    EXPECT_EQ(maxx, 18 + 23);
    EXPECT_EQ(miny, 20);
    EXPECT_EQ(maxy, 20 + 23);
    const int middle = (miny + maxy) / 2;
    for (int x = 18; x <= 41; ++x) EXPECT_EQ(at(x, middle), 0x00FF00u) << x;  // the cell is drawn whole

    ReleaseRenderTarget(rt);
    m.ReleaseAll();
    m.Init(nullptr);
    delete kernel;
}

}  // namespace
