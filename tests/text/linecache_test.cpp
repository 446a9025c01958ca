// The bitmap font's metrics file and line cache, with real glyph cells from
// the installed CJK font: 'A'..'J', digits and U+4E2D.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixtures/file_layer.h"
#include "fixtures/font_writer.h"
#include "fixtures/soft_font_sink.h"
#include "image/font_mgr.h"
#include "image/glyph_renderer.h"

namespace {

class LineCache : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        filetest::FileLayerTest::SetUp();
        const uint32_t a[16] = {0, 14, 16, 0}, b[16] = {2, 3, 0};
        Write("pspfont.dat", fixtures::WritePspFont(a, b, std::vector<uint32_t>(256, 0x10000000u), {7, 7, 7}));
        ASSERT_TRUE(GlyphRenderer::Instance().IsReady() || GlyphRenderer::Instance().Init("", 16));
        ASSERT_EQ(font.Load(&sink, Path("pspfont.dat").c_str()), 1);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int Draw(const std::string& text, int x = 0, float scale = 1.0f) {
        return font.DrawText(x, 0, text.c_str(), 0, 0, 256, 256, 0xFFFFFFFFu, 0, 1.0f, scale, scale, 0);
    }
    // Pages given back are recorded; a test marks the pages a list still draws from.
    struct Sink : fixtures::SoftFontSink {
        using SoftFontSink::SoftFontSink;
        void ReleasePage(int, const char* name) override { released.push_back(name); }
        bool PageInFlight(int slot) const override { return inFlight.count(slot) != 0; }
        std::vector<std::string> released;
        std::set<int> inFlight;
    };
    Sink sink{960, 544};
    CFontMgr_V font;
};

TEST_F(LineCache, LoadMakesPagesAndReadsHeaders) {
    ASSERT_TRUE(font.IsLoaded());
    ASSERT_EQ(sink.textures.size(), size_t(CFontMgr_V::kPages));
    EXPECT_EQ(sink.textures[71].name, "font(71)");
    EXPECT_EQ(sink.textures[0].height, 1024);
    // The three-byte extra table was padded: the plane's last texel reads as 0.
    EXPECT_EQ(sink.textures[0].argb[0], 0x07070707u);
    EXPECT_EQ(sink.textures[0].argb.back(), 0u);
    EXPECT_EQ(font.ascentOffset, 14 - 2 - 1);
    EXPECT_EQ(font.lineOffset, 16 - 3 + 11 - 1);
}

TEST_F(LineCache, WidthsFollowTheCharacterClass) {
    int w = 0, h = 0;
    EXPECT_FLOAT_EQ(font.GetTextWidth(" ", 1, &w, &h, 1), 8);
    EXPECT_FLOAT_EQ(font.GetTextWidth("\xD6\xD0", 1, nullptr, nullptr, 1), 16);  // 中 in code page 936
    EXPECT_EQ(h, 16);
    font.SetFixedPitch(20);
    EXPECT_FLOAT_EQ(font.GetTextWidth("a\xD6\xD0", 1, nullptr, nullptr, 1), 10 + 20);
}

TEST_F(LineCache, LinesAreRasterisedOnceAndDrawnTurned) {
    EXPECT_EQ(Draw("ABCDEFGHIJ"), 80);  // 10 x 16 rows, half a unit a row
    const int page = font.PageOf("ABCDEFGHIJ");
    ASSERT_GE(page, 0);
    EXPECT_EQ(font.PageRows(page), 160);
    const uint32_t before = font.Rasterised();
    EXPECT_EQ(Draw("ABCDEFGHIJ"), 80);
    EXPECT_EQ(font.Rasterised(), before);
    // Glyph 'A' lies in the first 16 rows of the page and something of it is opaque.
    int opaque = 0;
    for (int i = 0; i < 16 * 32; ++i) opaque += (font.LineBuffer()[i] >> 12) == 15;
    EXPECT_GT(opaque, 10);
    // The drawn quad put white text onto the black canvas within 80 x 15.2 units.
    int lit = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool on = (sink.canvas[size_t(y) * 960 + size_t(x)] & 0xFF) > 128;
            lit += on;
            outside += on && (x >= 80 || y >= 16);
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(outside, 0);
}

// Each glyph's cell lies turned on the page, Latin in 16 rows and CJK in 32,
// coverage 0..3 as the alpha levels; the row after the line is blank.
TEST_F(LineCache, PageHoldsEachCellTurned) {
    Draw("A\xD6\xD0g");  // A, 中, g
    const int page = font.PageOf("A\xD6\xD0g");
    ASSERT_GE(page, 0);
    ASSERT_EQ(font.PageRows(page), 16 + 32 + 16);
    static const uint16_t kLevels[4] = {0x0FFF, 0x5FFF, 0xAFFF, 0xFFFF};
    const uint16_t* buffer = font.LineBuffer();
    int row = 0, mismatches = 0;
    for (uint16_t code : {uint16_t('A'), uint16_t(0x4E2D), uint16_t('g')}) {
        GlyphCell cell{};
        GlyphRenderer::Instance().GetGlyph(code, &cell);
        const int height = code < 128 ? 16 : 32;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < 32; ++i)
                mismatches += buffer[(row + j) * 32 + i] != kLevels[GlyphRenderer::CellPixel(cell.cell, j, i)];
        row += height;
    }
    EXPECT_EQ(mismatches, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(buffer[row * 32 + i], 0) << i;
}

TEST_F(LineCache, OldestPageIsEvictedButNeverOneDrawnThisFrame) {
    for (int i = 0; i < CFontMgr_V::kPages; ++i) {
        sink.frame = uint32_t(i);
        Draw("line " + std::to_string(i));
    }
    sink.frame = 100;
    const int firstPage = font.PageOf("line 0");
    Draw("line 72");
    EXPECT_EQ(font.PageOf("line 0"), -1);
    EXPECT_EQ(font.PageOf("line 72"), firstPage);

    // 80 distinct lines in one frame: all are drawn, the frame grows 8 pages,
    // and no page drawn earlier in the frame is rasterised over.
    sink.frame = 200;
    std::vector<int> uploads;
    for (const auto& t : sink.textures) uploads.push_back(t.uploads);
    int drawn = 0;
    for (int i = 0; i < 80; ++i) drawn += Draw("frame line " + std::to_string(i)) > 0;
    EXPECT_EQ(drawn, 80);
    ASSERT_EQ(font.PageCount(), CFontMgr_V::kPages + 8);
    EXPECT_EQ(sink.textures[size_t(font.PageSlot(CFontMgr_V::kPages + 7))].name, "font(79)");
    for (size_t k = 0; k < sink.textures.size(); ++k)
        EXPECT_LE(sink.textures[k].uploads - (k < uploads.size() ? uploads[k] : 0), 1) << k;
    for (int i = 0; i < 80; ++i) EXPECT_GE(font.PageOf(("frame line " + std::to_string(i)).c_str()), 0) << i;

    // The next frame draws them all again from the cache; a frame later still,
    // the grown pages that went undrawn are given back.
    sink.frame = 201;
    const uint32_t rasterised = font.Rasterised();
    for (int i = 0; i < 80; ++i) Draw("frame line " + std::to_string(i));
    EXPECT_EQ(font.Rasterised(), rasterised);
    EXPECT_TRUE(sink.released.empty());
    sink.frame = 203;
    Draw("frame line 0");
    EXPECT_EQ(font.PageCount(), CFontMgr_V::kPages);
    EXPECT_EQ(sink.released.size(), 8u);
    EXPECT_EQ(sink.released.front(), "font(72)");
}

TEST_F(LineCache, PagesAListStillDrawsAreNotReused) {
    // Drawn in an earlier frame whose list the render thread has not released yet.
    sink.frame = 1;
    for (int i = 0; i < CFontMgr_V::kPages; ++i) Draw("old " + std::to_string(i));
    sink.frame = 2;
    for (int i = 0; i < CFontMgr_V::kPages; ++i) sink.inFlight.insert(font.PageSlot(i));
    Draw("new");
    EXPECT_EQ(font.PageOf("new"), CFontMgr_V::kPages);
    EXPECT_GE(font.PageOf("old 0"), 0);
    // Released: the oldest page takes the next line.
    sink.inFlight.clear();
    Draw("newer");
    EXPECT_EQ(font.PageOf("old 0"), -1);
    EXPECT_EQ(font.PageOf("newer"), 0);
    // Release gives every grown page back.
    font.Release();
    EXPECT_EQ(sink.released, std::vector<std::string>{"font(72)"});
}

TEST_F(LineCache, LongLinesAreSplitAtSixtyTwoBytes) {
    const std::string text(100, 'x');
    EXPECT_EQ(Draw(text), 62 * 8 + 38 * 8);
    EXPECT_GE(font.PageOf(std::string(62, 'x').c_str()), 0);
    EXPECT_GE(font.PageOf(std::string(38, 'x').c_str()), 0);
}

TEST_F(LineCache, WithoutTheFileNothingIsDrawn) {
    CFontMgr_V bare;
    fixtures::SoftFontSink other(64, 64);
    bare.Load(&other, Path("missing.dat").c_str());
    EXPECT_FALSE(bare.IsLoaded());
    EXPECT_EQ(bare.DrawText(0, 0, "abc", 0, 0, 0, 0, ~0u, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(bare.Print(0, 0, "abc", 0, 0, 0, 0, ~0u, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(bare.PrintShadow(0, 0, nullptr, 0, 0, 0, 0, ~0u, 0, 1, 1, 1, 0), 0);
    EXPECT_FLOAT_EQ(bare.GetTextWidth("abc", 1, nullptr, nullptr, 1), 0);
    PspFontFile f;
    const uint32_t h[16] = {};
    auto bytes = fixtures::WritePspFont(h, h, {1, 2, 3}, {1, 2});
    EXPECT_TRUE(f.Parse(bytes.data(), bytes.size()));
    EXPECT_FALSE(f.Parse(bytes.data(), bytes.size() - 1));  // extra table cut
    bytes[192] = 0xFF;                                       // width count beyond the file
    EXPECT_FALSE(f.Parse(bytes.data(), bytes.size()));
}

TEST_F(LineCache, OutlinedTextUsesTheEdgeAlphas) {
    struct Rec : CFontMgr_V {
        std::vector<float> alphas;
        int Print(int, int, const char*, int, int, int, int, uint32_t, float, float alpha, float, float, int) override {
            alphas.push_back(alpha);
            return 0;
        }
    } rec;
    rec.PrintOutlined(0, 0, "a", 0, 0, 256, 256, ~0u, 0, 0.5f, 1, 1, 0, false);
    ASSERT_EQ(rec.alphas.size(), 13u);
    EXPECT_FLOAT_EQ(rec.alphas[0], 0.05f);
    EXPECT_NEAR(rec.alphas[8], 0.2375f, 1e-6);
    EXPECT_FLOAT_EQ(rec.alphas[12], 0.5f);
}

}  // namespace
