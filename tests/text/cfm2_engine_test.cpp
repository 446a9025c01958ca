// The cfm2 engine's line cells: names, rendering once, chunks, and cells the
// current frame still needs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixtures/file_layer.h"
#include "fixtures/font_writer.h"
#include "fixtures/soft_font_sink.h"
#include "image/font_cfm2.h"

namespace {

class Cfm2Engine : public filetest::FileLayerTest {
protected:
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void LoadFont(int cells) {
        Write("font.itf", fixtures::MakeBoxItf(24, 500, 12, 16));
        Write("sjisutf8.dat", fixtures::WriteSjisUtf8Dic());
        Write("utf8sjis.dat", fixtures::WriteUtf8SjisDic());
        ASSERT_TRUE(font.Load(&sink, cells, Path("font.itf").c_str(), Path("sjisutf8.dat").c_str(), Path("utf8sjis.dat").c_str()));
    }
    void TearDown() override {
        font.Release(true);
        filetest::FileLayerTest::TearDown();
    }
    fixtures::SoftFontSink sink{960, 544};
    FontCfm2 font;
};

TEST_F(Cfm2Engine, CellsAreNamedAndLinesRenderedOnce) {
    LoadFont(3);
    ASSERT_EQ(sink.textures.size(), 3u);
    EXPECT_EQ(sink.textures[2].name.substr(0, 2), "*f");
    EXPECT_EQ(sink.textures[2].name.substr(5), "002");  // instance, then cell
    EXPECT_EQ(sink.textures[0].height, 32);  // the cell size rounded up to a power of two
    EXPECT_EQ(font.FixedSize(), 0);
    EXPECT_EQ(font.DrawText(0, 0, "ABC", 0xFFFFFF, 0, 1, 24, 1, 0), 48);
    EXPECT_EQ(font.DrawText(0, 30, "ABC", 0xFFFFFF, 0, 1, 24, 1, 0), 48);
    EXPECT_EQ(font.Renders(), 1u);
    // The same text in UTF-8 and in S-JIS gives the same codes, so the same cell.
    font.DrawText(0, 60, "\xE3\x81\x82", 0xFFFFFF, 0, 1, 24, 1, 0);
    font.DrawText(0, 90, "\x82\xA0", 0xFFFFFF, 0, 1, 24, 1, 0);
    EXPECT_EQ(font.Renders(), 2u);
    EXPECT_NE(sink.canvas[size_t(12) * 960 + 2], 0xFF000000u);  // something was drawn
}

TEST_F(Cfm2Engine, LongLinesGoInChunksAndTheFrameKeepsItsCells) {
    LoadFont(2);
    const std::string line(40, 'A');  // 31 glyphs, then 9
    const int quads = sink.quads;
    font.DrawText(0, 0, line.c_str(), 0xFFFFFF, 0, 1, 24, 1, 0);
    EXPECT_EQ(sink.quads - quads, 2);
    EXPECT_EQ(font.CountReusableCells(), 0);
    // Both cells are drawn in this frame: a new line waits for the next frame.
    EXPECT_EQ(font.DrawText(0, 40, "XYZ", 0xFFFFFF, 0, 1, 24, 1, 0), 0);
    ++sink.frame;
    EXPECT_EQ(font.CountReusableCells(), 2);
    EXPECT_EQ(font.DrawText(0, 40, "XYZ", 0xFFFFFF, 0, 1, 24, 1, 0), 48);
}

TEST_F(Cfm2Engine, FixedSpacingAndMissingFiles) {
    LoadFont(1);
    font.SetSizePercent(50);
    EXPECT_EQ(font.FixedSize(), 12);
    font.SetSizePercent(-5);
    EXPECT_EQ(font.FixedSize(), 0);
    font.SetSizePercent(1);
    EXPECT_EQ(font.FixedSize(), 1);
    FontCfm2 none;
    EXPECT_FALSE(none.Load(&sink, 4, Path("nothing.itf").c_str(), nullptr, nullptr));
    EXPECT_EQ(none.FixedSize(), 16);
    EXPECT_EQ(none.DrawText(0, 0, "A", 0, 0, 1, 24, 1, 0), 0);
    EXPECT_EQ(none.MeasureText("A", 24, nullptr, nullptr, nullptr, 1), 0);
}

}  // namespace
