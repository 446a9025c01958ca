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

// Coverage written straight from the rasteriser's spans is what the face's
// rendered bitmap holds, pixel for pixel, in a window larger than any glyph
// and in a cell that cuts glyphs off: ASCII fitted to 16 columns, every
// third ideograph and codes the font lacks.
TEST(FontFace, SpansIntoAWindowGiveTheRenderedBitmap) {
    const plat::FontChoice font = plat::FindCjkFont();
    ASSERT_FALSE(font.path.empty()) << "no CJK font installed";
    plat::FontFace face;
    ASSERT_TRUE(face.Open(font.path, 32, nullptr, font.index));
    const int ascender = face.Ascender();
    std::vector<uint32_t> codes;
    for (uint32_t c = 32; c <= 127; ++c) codes.push_back(c);
    for (uint32_t c = 0x4E00; c <= 0x9FFF; c += 3) codes.push_back(c);
    for (uint32_t c : {0xE000u, 0xFFFFu, 0x1u, 0x3000u, 0xFF01u}) codes.push_back(c);
    struct Frame {
        int x, top, width, rows;
    };
    const Frame frames[] = {{-24, ascender + 24, 80, 80}, {0, ascender, 32, 32}, {5, ascender - 7, 11, 13}};
    int inked = 0;
    for (uint32_t code : codes) {
        const int fit = code >= 32 && code <= 127 ? GlyphRenderer::kHalfWidth : 0;
        plat::GlyphBitmap bm;
        ASSERT_TRUE(face.Render(code, &bm, nullptr, fit)) << code;
        inked += !bm.coverage.empty();
        for (const Frame& f : frames) {
            std::vector<uint8_t> window(size_t(f.width * f.rows), 0), expected(window.size(), 0);
            for (int r = 0; r < bm.rows; ++r)
                for (int c = 0; c < bm.width; ++c) {
                    const int row = f.top - bm.top + r, col = bm.left + c - f.x;
                    if (row >= 0 && row < f.rows && col >= 0 && col < f.width)
                        expected[size_t(row * f.width + col)] = bm.coverage[size_t(r * bm.width + c)];
                }
            plat::GlyphView view;
            ASSERT_TRUE(face.RenderInto(code, &view, window.data(), f.width, f.x, f.top, f.width, f.rows, nullptr, fit));
            EXPECT_EQ(view.left, bm.left) << code;
            EXPECT_EQ(view.top, bm.top) << code;
            EXPECT_EQ(view.width, bm.width) << code;
            EXPECT_EQ(view.rows, bm.rows) << code;
            EXPECT_EQ(view.advance, bm.advance) << code;
            ASSERT_EQ(window, expected) << code << " in a window of " << f.width << " x " << f.rows;
        }
    }
    EXPECT_GT(inked, 6000);
}

// The glyph workers make the cells the drawing thread alone makes, byte for
// byte, whichever thread renders which glyph: lines of 18 over ASCII, every
// seventh ideograph, codes the font lacks and a code repeated within a line.
TEST(GlyphRenderer, ThreadsWorkersMakeTheCellsOneThreadMakes) {
    ASSERT_FALSE(plat::FindCjkFontFile().empty()) << "no CJK font installed";
    GlyphRenderer one, many;
    one.SetWorkerCount(0);
    many.SetWorkerCount(GlyphRenderer::kMaxWorkers);
    ASSERT_TRUE(one.Init("no/such/user.ft", 16));
    ASSERT_TRUE(many.Init("no/such/user.ft", 16));
    EXPECT_EQ(one.WorkerCount(), 0);
    ASSERT_EQ(many.WorkerCount(), GlyphRenderer::kMaxWorkers);
    ASSERT_EQ(many.WaitForWorkers(), GlyphRenderer::kMaxWorkers);

    std::vector<uint16_t> codes;
    for (int c = 32; c <= 127; ++c) codes.push_back(uint16_t(c));
    for (int c = 0x4E00; c <= 0x9FFF; c += 7) codes.push_back(uint16_t(c));
    for (uint16_t c : {uint16_t(0xE000), uint16_t(0xFFFF), uint16_t(0x0001), uint16_t(0x4E00)}) codes.push_back(c);
    const uint16_t again = codes[200];
    codes.insert(codes.begin() + 205, again);  // lines of 18: the same line
    constexpr size_t kLine = 18;
    for (size_t i = 0; i < codes.size(); i += kLine) many.MakeGlyphs(codes.data() + i, std::min(kLine, codes.size() - i));
    const uint32_t made = many.RasterisedCount();
    for (uint16_t code : codes) {
        GlyphCell a{}, b{};
        one.GetGlyph(code, &a);
        many.GetGlyph(code, &b);
        ASSERT_TRUE(std::equal(a.cell, a.cell + GlyphRenderer::kCellBytes, b.cell)) << code;
        ASSERT_EQ(std::memcmp(&a.metrics, &b.metrics, sizeof a.metrics), 0) << code;
    }
    EXPECT_EQ(many.RasterisedCount(), made);  // every cell was made with its line
    EXPECT_EQ(many.RasterisedCount(), one.RasterisedCount());
    EXPECT_GT(made, 3000u);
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
