// Glyph codes, code conversion, the encoding probe and the cfm2 font file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/font_writer.h"
#include "image/font_cfm2.h"

namespace {

class Dictionaries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto a = fixtures::WriteUtf8SjisDic();
        const auto b = fixtures::WriteSjisUtf8Dic();
        ASSERT_TRUE(utf8ToSjis.Load(a.data(), a.size()));
        ASSERT_TRUE(sjisToUtf8.Load(b.data(), b.size()));
    }
    static Utf8ToSjisDic utf8ToSjis;
    static SjisToUtf8Dic sjisToUtf8;
};
Utf8ToSjisDic Dictionaries::utf8ToSjis;
SjisToUtf8Dic Dictionaries::sjisToUtf8;

std::vector<uint16_t> Codes(const uint16_t* c) {
    std::vector<uint16_t> v;
    while (*c != kGlyphEnd) v.push_back(*c++);
    return v;
}

TEST(GlyphCodes, SjisTable) {
    struct Case {
        const char* text;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"ABC", {33, 34, 35}},
        {"\x82\xA0", {441}},                  // 158 + 188 + 95
        {"\x81\x40", {158}},                  // the first double-byte character
        {"\xB1", {111}},                      // half-width katakana
        {"A\x82", {33}},                      // a lead byte at the end ends the text
        {"\x82\x7F" "A", {163, 163, 33}},     // 0x7F is no trail byte: two single bytes
        {"\x01\x80", {163, 163}},
    };
    for (const Case& c : cases) {
        uint16_t out[16];
        SjisToGlyphCodes(c.text, out, 16);
        EXPECT_EQ(Codes(out), c.codes) << c.text;
    }
}

TEST_F(Dictionaries, Utf8GlyphCodesAndConversions) {
    uint16_t out[16];
    Utf8ToGlyphCodes("\xEF\xBD\xB1", out, 16, &utf8ToSjis);  // half-width A
    EXPECT_EQ(Codes(out), std::vector<uint16_t>{111});
    Utf8ToGlyphCodes("\xE3\x81\x82", out, 16, &utf8ToSjis);  // hiragana A = S-JIS 82 A0
    EXPECT_EQ(Codes(out), std::vector<uint16_t>{441});
    Utf8ToGlyphCodes("\xF0\x9F\x98\x80" "A", out, 16, &utf8ToSjis);  // four-byte: skipped with its tail
    EXPECT_EQ(Codes(out), (std::vector<uint16_t>{163, 33}));
    Utf8ToGlyphCodes("A\xE3\x81", out, 16, &utf8ToSjis);  // cut by the end
    EXPECT_EQ(Codes(out), std::vector<uint16_t>{33});
    Utf8ToGlyphCodes("ABCDEF", out, 4, &utf8ToSjis);  // room for three and the terminator
    EXPECT_EQ(Codes(out), (std::vector<uint16_t>{33, 34, 35}));

    char sj[64];
    int used = 0;
    // "あ", a character S-JIS lacks (the Euro sign), half-width katakana and ASCII.
    EXPECT_EQ(ConvertUTF8toSJIS(sj, "\xE3\x81\x82\xE2\x82\xAC\xEF\xBD\xB1\xEF\xBE\x80z", 64, &utf8ToSjis, &used), 7);
    EXPECT_EQ(std::string(sj), "\x82\xA0\x81\x45\xB1\xC0z");
    EXPECT_EQ(used, 13);
    // A character that does not fit whole ends the conversion; the output stays terminated.
    EXPECT_EQ(ConvertUTF8toSJIS(sj, "a\xE3\x81\x82", 3, &utf8ToSjis, &used), 1);
    EXPECT_STREQ(sj, "a");
    EXPECT_EQ(used, 1);

    char u8[64];
    EXPECT_EQ(ConvertSJIStoUTF8(u8, "\x82\xA0\xB1\xC0z", 64, &sjisToUtf8, &used), 10);
    EXPECT_EQ(std::string(u8), "\xE3\x81\x82\xEF\xBD\xB1\xEF\xBE\x80z");
    // Round trip of a line of mixed text.
    const char* line = "\xE6\x97\xA5\xE6\x9C\xAC, \xE4\xB8\x96\xE7\x95\x8C";  // 日本, 世界
    ConvertUTF8toSJIS(sj, line, 64, &utf8ToSjis, nullptr);
    ConvertSJIStoUTF8(u8, sj, 64, &sjisToUtf8, nullptr);
    EXPECT_STREQ(u8, line);
}

TEST(Dictionary, DamagedFilesAreRefused) {
    Utf8ToSjisDic d;
    const uint8_t claimsTooMany[] = {9, 0, 0, 0, 0, 0x82, 0x81, 0xE3, 0x82, 0xA0, 0, 0};
    EXPECT_FALSE(d.Load(claimsTooMany, sizeof claimsTooMany));
    EXPECT_FALSE(d.Load(claimsTooMany, 3));
    SjisToUtf8Dic s;
    EXPECT_FALSE(s.Load(claimsTooMany, 4));
    ASSERT_TRUE(s.Load(claimsTooMany, 8));
    EXPECT_TRUE(s.Entry(5).empty());  // past the table
    // Entries that hold no single character are counted (the loader says so).
    struct Case {
        uint8_t entry[4];
        uint32_t bad;
    };
    const Case cases[] = {{{0, 0xFF, 0xFF, 0xFF}, 0},    {{'a', 0, 0, 0}, 0},          {{0xE3, 0x82, 0xA0, 0}, 0},
                          {{0xF0, 0x9F, 0x98, 0x80}, 0}, {{0xF0, 0xFF, 0xFF, 0x7F}, 1}, {{0xE3, 0x82, 0, 0}, 1},
                          {{'a', 'b', 0, 0}, 1},         {{0x82, 0, 0, 0}, 1}};
    for (const Case& c : cases) {
        const uint8_t file[8] = {0, 0, 0, 0, c.entry[0], c.entry[1], c.entry[2], c.entry[3]};
        ASSERT_TRUE(s.Load(file, sizeof file));
        EXPECT_EQ(s.BadEntryCount(), c.bad) << int(c.entry[0]) << " " << int(c.entry[1]);
    }
}

TEST(EncodingProbe, Table) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"\xE3\x81\x82", 3},      // both parses reach the end; UTF-8 saw a kana
        {"\xE3\x81\x82" "A", 2},  // only the S-JIS parse reaches the end
        {"ABC", 1},
        {"", 0},
        {"\x01\x02", 0},
        {"\xC3\xA9", 3},          // two-byte UTF-8
        {"\x82\xA0", 2},          // S-JIS lead 0x81..0x9F
        {"A\xB1" "B", 2},         // half-width katakana between ASCII
        {"\xE4\xBD\xA0\xE5\xA5\xBD", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectTextEncoding(c.text), c.expected) << c.text;
}

TEST(Cfm2Font, MeasureAndChunks) {
    Cfm2Font font;
    ASSERT_TRUE(font.Load(fixtures::MakeBoxItf(24, 500, 12, 16)));
    // A 40-glyph line of 16-pixel advances with cell size 24: 31 glyphs, then 9.
    std::vector<uint16_t> codes(40, 200);
    codes.push_back(kGlyphEnd);
    EXPECT_EQ(font.ChunkLength(codes.data()), 31);
    EXPECT_EQ(font.ChunkLength(codes.data() + 31), 9);
    const Cfm2Measure m = font.Measure(codes.data() + 31, 48, 1.0f);  // 9 x 16 at twice the cell size
    EXPECT_EQ(m.width, 288);
    EXPECT_EQ(m.height, 48);
    // Codes at or above the glyph count are skipped.
    const uint16_t beyond[] = {200, 600, 201, kGlyphEnd};
    EXPECT_EQ(font.Measure(beyond, 24, 1.0f).width, 32);
    font.fixedSize = 20;  // ASCII codes count half of it at least
    const uint16_t mixed[] = {33, 300, kGlyphEnd};
    EXPECT_EQ(font.Measure(mixed, 24, 1.0f).width, 12 + 20);
}

TEST(Cfm2Font, NegativeFirstBearingIsReportedApart) {
    fixtures::ItfGlyph g;
    g.width = 4;
    g.rows = 4;
    g.bearing = -2;
    g.advance = 10;
    g.coverage.assign(16, 15);
    Cfm2Font font;
    ASSERT_TRUE(font.Load(fixtures::WriteItf(16, {g, g})));
    const uint16_t two[] = {0, 1, kGlyphEnd};
    const Cfm2Measure m = font.Measure(two, 16, 1.0f);
    EXPECT_EQ(m.width, 10 + 8);
    EXPECT_EQ(m.bearing, -2);
    EXPECT_EQ(m.result, 16);
}

TEST(Cfm2Font, RenderIntoEachTexelSize) {
    fixtures::ItfGlyph g;
    g.width = 2;
    g.rows = 1;
    g.top = 1;
    g.advance = 3;
    g.coverage = {15, 4};
    Cfm2Font font;
    ASSERT_TRUE(font.Load(fixtures::WriteItf(4, {g})));
    const uint16_t codes[] = {0, 0, kGlyphEnd};
    for (int bpp : {1, 2, 4}) {
        std::vector<uint8_t> px(size_t(16 * 8 * bpp), 0x11);
        TexturePixels t{16, 8, bpp, 16 * bpp, px.data()};
        int h = 0, bearing = 0;
        EXPECT_EQ(font.RenderText(codes, t, &h, &bearing), 6) << bpp;
        EXPECT_EQ(h, 4);
        const uint8_t* row1 = px.data() + 16 * bpp;
        auto alpha = [&](int x) {
            if (bpp == 2) return int(row1[x * 2 + 1] >> 4);
            return int(row1[x * bpp + (bpp == 4 ? 3 : 0)]);
        };
        if (bpp == 2) {
            EXPECT_EQ(alpha(0), 15);
            EXPECT_EQ(alpha(1), 4);
            EXPECT_EQ(alpha(3), 15);
        } else {
            EXPECT_EQ(alpha(0), (0 + 15) | 0xF0);     // even value: (old + n) | 16n
            EXPECT_EQ(alpha(1), std::min(255, (0 + 64) | 4));  // odd value: (old + 16n) | n
        }
        EXPECT_EQ(alpha(2), 0);  // cleared between the glyphs
        EXPECT_EQ(px[size_t(7 * 16 * bpp)], 0x11) << "rows past the cell size + 1 are kept";
    }
}

TEST(Cfm2Font, DamagedFilesNeverReadOutside) {
    auto file = fixtures::MakeBoxItf(16, 3, 8, 8);
    Cfm2Font font;
    EXPECT_FALSE(font.Load(std::vector<uint8_t>(file.begin(), file.begin() + 20)));  // table cut
    auto bad = file;
    bad[16] = 0xFF;  // first glyph's offset far outside
    ASSERT_TRUE(font.Load(bad));
    Cfm2Glyph g;
    EXPECT_FALSE(font.Glyph(0, &g));
    EXPECT_TRUE(font.Glyph(1, &g));
    auto cut = file;
    cut.resize(cut.size() - 1);  // last record one byte short
    ASSERT_TRUE(font.Load(cut));
    EXPECT_FALSE(font.Glyph(2, &g));
}

}  // namespace
