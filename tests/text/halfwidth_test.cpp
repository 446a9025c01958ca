// Latin letters from the installed CJK font fit the 16 columns that the line
// cache gives every code of 32..127: wide letters such as 'm' keep their
// right stroke (it used to fall off, so "Normal" read "Nornal").
#include <gtest/gtest.h>

#include <cctype>

#include "image/glyph_renderer.h"
#include "platform/font.h"

namespace {

// Columns of a cell row holding any coverage, as runs ("stems").
int Runs(const uint8_t* cell, int row, int columns) {
    int runs = 0;
    bool in = false;
    for (int x = 0; x < columns; ++x) {
        const bool on = GlyphRenderer::CellPixel(cell, x, row) >= 2;
        runs += on && !in;
        in = on;
    }
    return runs;
}

TEST(GlyphRenderer, AsciiGlyphsFitTheirHalfWidthCell) {
    ASSERT_FALSE(plat::FindCjkFontFile().empty()) << "no CJK font installed";
    GlyphRenderer r;
    ASSERT_TRUE(r.Init("no/such/user.ft", 16));
    for (int code = 33; code <= 126; ++code) {
        GlyphCell g{};
        ASSERT_TRUE(r.GetGlyph(uint16_t(code), &g));
        int inside = 0, outside = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                (x < GlyphRenderer::kHalfWidth ? inside : outside) += GlyphRenderer::CellPixel(g.cell, x, y) != 0;
        if (std::isalnum(code)) {
            EXPECT_GT(inside, 0) << char(code);
        }
        EXPECT_EQ(outside, 0) << char(code);
        EXPECT_GE(g.metrics.left, 0) << char(code);
    }
    // Three stems of 'm' and two of 'n' across the middle of their ink.
    for (const auto& [code, stems] : {std::pair{'m', 3}, std::pair{'n', 2}, std::pair{'H', 2}}) {
        GlyphCell g{};
        r.GetGlyph(uint16_t(code), &g);
        const int row = g.metrics.top + g.metrics.height * 2 / 3;
        EXPECT_EQ(Runs(g.cell, row, GlyphRenderer::kHalfWidth), stems) << code;
    }
    // Full-width characters keep the whole cell.
    GlyphCell wide{};
    r.GetGlyph(0x4E2D, &wide);
    EXPECT_GT(wide.metrics.width, GlyphRenderer::kHalfWidth);
}

}  // namespace
