// Glyph cells from the installed CJK font (the set-up installs one): Latin 'A'
// and 'g' and the CJK characters U+6C38 and U+4E2D.
#include <gtest/gtest.h>

#include "image/glyph_renderer.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font.h"

namespace {

int Coverage(const GlyphCell& g) {
    int n = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) n += GlyphRenderer::CellPixel(g.cell, x, y) != 0;
    return n;
}

TEST(GlyphRenderer, CellsFromTheSystemFont) {
    ASSERT_FALSE(plat::FindCjkFontFile().empty()) << "no CJK font installed";
    GlyphRenderer r;
    ASSERT_TRUE(r.Init("no/such/user.ft", 16));
    for (uint16_t code : {uint16_t('A'), uint16_t('g'), uint16_t(0x6C38), uint16_t(0x4E2D)}) {
        GlyphCell g{};
        ASSERT_TRUE(r.GetGlyph(code, &g));
        EXPECT_GT(Coverage(g), 20) << code;
        EXPECT_GT(g.metrics.width, 0);
        EXPECT_LE(g.metrics.width, 32);
        EXPECT_GE(g.metrics.top, 0);
        EXPECT_LT(g.metrics.top, 32);
    }
    GlyphCell a{}, b{}, full{};
    r.GetGlyph(0x6C38, &a);
    r.GetGlyph(0x6C38, &b);
    EXPECT_EQ(a.cell, b.cell);
    EXPECT_EQ(r.RasterisedCount(), 4u);  // the second request made nothing
    r.GetGlyph(0x4E2D, &full);           // 中: wider than tall strokes reach full coverage
    bool sawFull = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) sawFull = sawFull || GlyphRenderer::CellPixel(full.cell, x, y) == 3;
    EXPECT_TRUE(sawFull);
}

// Cells are handed out as glyphs are first made, in blocks of cells: many
// glyphs later, every cell is where it was, unchanged, and its own.
TEST(GlyphRenderer, CellsStayPutAcrossManyGlyphs) {
    ASSERT_FALSE(plat::FindCjkFontFile().empty()) << "no CJK font installed";
    GlyphRenderer r;
    ASSERT_TRUE(r.Init("no/such/user.ft", 16));
    constexpr int kGlyphs = 700;
    std::vector<const uint8_t*> cells;
    std::vector<std::vector<uint8_t>> copies;
    for (int i = 0; i < kGlyphs; ++i) {
        GlyphCell g{};
        r.GetGlyph(uint16_t(0x4E00 + i), &g);
        cells.push_back(g.cell);
        copies.emplace_back(g.cell, g.cell + GlyphRenderer::kCellBytes);
    }
    EXPECT_EQ(r.RasterisedCount(), uint32_t(kGlyphs));
    std::vector<const uint8_t*> sorted = cells;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (int i = 0; i < kGlyphs; i += 97) {
        GlyphCell g{};
        r.GetGlyph(uint16_t(0x4E00 + i), &g);
        EXPECT_EQ(g.cell, cells[size_t(i)]);
        EXPECT_TRUE(std::equal(copies[size_t(i)].begin(), copies[size_t(i)].end(), g.cell)) << i;
    }
    EXPECT_EQ(r.RasterisedCount(), uint32_t(kGlyphs));
}

// The font opened ahead on its own thread gives the cells a plain Init
// gives, whether the Init asks for the path it was opened for or another.
TEST(GlyphRenderer, ThreadsFontOpenedAheadGivesTheSameCells) {
    ASSERT_FALSE(plat::FindCjkFontFile().empty()) << "no CJK font installed";
    GlyphRenderer plain;
    ASSERT_TRUE(plain.Init("no/such/user.ft", 16));
    for (const char* asked : {"no/such/user.ft", "another/user.ft"}) {
        GlyphRenderer ahead;
        ahead.InitAsync("no/such/user.ft");
        ahead.Release();  // a release meanwhile keeps the face for the Init
        ASSERT_TRUE(ahead.Init(asked, 16)) << asked;
        for (uint16_t code : {uint16_t('A'), uint16_t('g'), uint16_t(0x6C38), uint16_t(0x4E2D)}) {
            GlyphCell a{}, b{};
            plain.GetGlyph(code, &a);
            ahead.GetGlyph(code, &b);
            EXPECT_TRUE(std::equal(a.cell, a.cell + GlyphRenderer::kCellBytes, b.cell)) << asked << " " << code;
            EXPECT_EQ(std::memcmp(&a.metrics, &b.metrics, sizeof a.metrics), 0) << asked << " " << code;
        }
    }
    GlyphRenderer unused;
    unused.InitAsync("no/such/user.ft");  // never taken: joined when destroyed
}

TEST(GlyphRenderer, ABadUserFontFallsBackAndNoFontGivesEmptyCells) {
    const std::string bad = ::testing::TempDir() + "user.ft";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a font", f);
    std::fclose(f);
    GlyphRenderer r;
    EXPECT_TRUE(r.Init(bad, 16));  // the system font takes over
    GlyphCell g{};
    r.GetGlyph('A', &g);
    EXPECT_GT(Coverage(g), 0);
    r.Release();
    ASSERT_TRUE(r.GetGlyph('A', &g));  // without a font every cell is empty, never a crash
    EXPECT_EQ(Coverage(g), 0);
}

}  // namespace
