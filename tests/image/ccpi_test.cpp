// CCPI blocks and the palette table.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "image/ccpi.h"
#include "image/imagedata.h"
#include "image/palette.h"
#include "image_test_util.h"
#include "platform/alert.h"

using namespace imagetest;
using fixtures::CcpiDesc;

namespace {
int DecodeCcpi(const Bytes& block, Bytes& out, uint8_t* pal, int layout, size_t capacity = 0) {
    CcpiInfo info;
    ReadCcpiHeaderInfo(block.data(), block.size(), &info);
    out.assign(capacity ? capacity : CcpiPixelBytes(info, layout) + 1, 0xEE);
    return LoadCcpi(pal, out.data(), out.size(), block.data(), block.size(), layout);
}
}  // namespace

TEST(Ccpi, RevisionsLayoutsAndEdges) {
    struct Case {
        int revision;
        uint32_t w, h;
        int ws, hs;
        int layout;
        const char* name;
    };
    const Case cases[] = {
        {6, 64, 32, 4, 3, 0, ""},    {7, 64, 32, 4, 3, 0, "pal"}, {6, 21, 13, 3, 2, 0, ""},
        {7, 3, 3, 2, 2, 0, ""},      {6, 64, 32, 5, 4, 1, ""},    {7, 32, 16, 4, 3, 1, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rev " << c.revision << " " << c.w << "x" << c.h << " layout " << c.layout);
        CcpiDesc s;
        s.width = c.w;
        s.height = c.h;
        s.revision = c.revision;
        s.widthShift = c.ws;
        s.heightShift = c.hs;
        s.palette = Palette(40);
        s.name = c.name;
        Bytes px = Indices(c.w, c.h, 40);
        // Mirrored cells give revision 7 something to find among its expansions.
        for (uint32_t y = 0; y + 1 < c.h; y += 4)
            for (uint32_t x = 0; x + 3 < c.w; x += 8) {
                px[y * c.w + x + 2] = px[y * c.w + x + 1];
                px[y * c.w + x + 3] = px[y * c.w + x];
            }
        const Bytes block = fixtures::EncodeCcpi(s, px);
        uint8_t pal[1024] = {};
        Bytes out;
        ASSERT_EQ(DecodeCcpi(block, out, pal, c.layout), 1);
        EXPECT_EQ(ReadU32LE(pal + 39 * 4), s.palette[39]);
        Bytes expect = px;
        if (c.layout == 1) ConvertLinearToTiled16x8(px.data(), expect.data(), c.w, c.h, 8);
        out.resize(expect.size());
        EXPECT_EQ(out, expect);
        const char* name = GetCcpiName(block.data(), block.size());
        EXPECT_STREQ(name ? name : "", c.name);
    }
}

TEST(Ccpi, CellsAndRuns) {
    // 3 x 3 picture, 4 x 4 blocks: one block of 2 x 2 cells; pattern 0 = {1, 2, 3, 4}.
    Bytes block = {'C', 'C', 'P', 'I', 6, 0, 0, 0, 2, 2, 3, 0, 3, 0, 0, 0, 1, 1, 2, 3, 4, 0, 255, 3};
    uint8_t pal[1024];
    Bytes out;
    ASSERT_EQ(DecodeCcpi(block, out, pal, 0), 1);
    // (2, 0): bytes 0 and 1 to (2, 0) and (2, 1); (2, 2): byte 0 only.
    const Bytes expect = {1, 2, 1, 3, 4, 2, 1, 2, 1};
    out.resize(9);
    EXPECT_EQ(out, expect);
    // Revision 7 with 70 base patterns has 255 patterns, not 280: code 254 works.
    Bytes r7 = {'C', 'C', 'P', 'I', 7, 0, 0, 0, 1, 1, 2, 0, 2, 0, 0, 0, 70};
    for (int i = 0; i < 70; ++i) r7.insert(r7.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3)});
    r7.push_back(254);  // 254 - 210 = 44: base 44 turned by 180 degrees
    ASSERT_EQ(DecodeCcpi(r7, out, pal, 0), 1);
    EXPECT_EQ(out[0], 47);
    EXPECT_EQ(out[3], 44);
    r7.back() = 255;  // 255 is never a pattern: the run takes the byte before it and needs its count
    EXPECT_EQ(DecodeCcpi(r7, out, pal, 0), 0);
}

TEST(Ccpi, DamagedBlocks) {
    plat::AlertSink alerts;
    CcpiDesc s;
    s.width = 16;
    s.height = 8;
    s.palette = Palette(4);
    const Bytes good = fixtures::EncodeCcpi(s, Indices(16, 8, 4));
    uint8_t pal[1024];
    Bytes out;
    {
        Bytes b = good;  // a 16-bit colour count into a 256-colour palette: only 256 are taken
        CcpiDesc big = s;
        big.palette = Palette(300);
        b = fixtures::EncodeCcpi(big, Indices(16, 8, 4));
        std::vector<uint8_t> guard(1024 + 64, 0x5A);
        out.assign(16 * 8, 0);
        EXPECT_EQ(LoadCcpi(guard.data(), out.data(), out.size(), b.data(), b.size(), 0), 1);
        EXPECT_EQ(guard[1024], 0x5A);
        EXPECT_EQ(out, Indices(16, 8, 4));
    }
    {
        Bytes b = good;  // a run longer than the block
        b.insert(b.end(), {0, 255, 200});
        const size_t codes = 16 + 16 + 1;
        Bytes r(b.begin(), b.begin() + long(codes));
        r[codes - 1] = 1;  // one base pattern
        r.insert(r.end(), {0, 0, 0, 0, 0, 255, 200});
        EXPECT_EQ(DecodeCcpi(r, out, pal, 0, 16 * 8), 0);
        r.resize(r.size() - 3);
        r.push_back(9);  // code 9 of a book of 1
        EXPECT_EQ(DecodeCcpi(r, out, pal, 0, 16 * 8), 0);
    }
    {
        Bytes b = good;  // a name that never ends
        b[14] = 0x00;
        b[15] = 0x02;
        b.resize(16);
        b.insert(b.end(), 100, 'x');
        EXPECT_EQ(DecodeCcpi(b, out, pal, 0, 16 * 8), 0);
        EXPECT_EQ(GetCcpiName(b.data(), b.size()), nullptr);
    }
    EXPECT_EQ(DecodeCcpi(Bytes(good.begin(), good.end() - 3), out, pal, 0), 0);  // cut short
    EXPECT_EQ(DecodeCcpi(good, out, pal, 0, 16 * 8 - 1), 0);                     // output too small
    Bytes tiledOdd = good;
    WriteU16LE(&tiledOdd[10], 10);
    EXPECT_EQ(DecodeCcpi(tiledOdd, out, pal, 1, 4096), 0);  // tiles need whole 16-byte rows
    EXPECT_EQ(alerts.Count(), 0u);
    Bytes rev = good;
    rev[4] = 5;
    EXPECT_EQ(DecodeCcpi(rev, out, pal, 0), 0);
    EXPECT_EQ(alerts.CountOf("unknown ccpi revision\n"), 1u);
}

class PaletteTableTest : public filetest::FileLayerTest {};

TEST_F(PaletteTableTest, SharingReleaseAndLimits) {
    PaletteTable table;
    ASSERT_TRUE(fixtures::WriteBytes(Path("longpalettename.iro"), fixtures::WriteIro(Palette(8), 8)));
    const int a = LoadPalette(table, Path("longpalettename.iro").c_str());
    ASSERT_GE(a, 0);
    EXPECT_STREQ(table.Name(a), "longpalet");
    EXPECT_EQ(LoadPalette(table, Path("LONGPALETTENAME.iro").c_str()), a);
    EXPECT_EQ(table.References(a), 2);
    EXPECT_EQ(table.Release(a, 0), a);
    EXPECT_EQ(table.GetColorCount(a), 8);
    uint8_t colours[1024];
    EXPECT_EQ(table.GetColors(colours, a), 8);
    EXPECT_EQ(colours[4 + 0], uint8_t(Palette(8)[1] >> 16));  // stored B, G, R, A
    EXPECT_EQ(table.Release(a, 0), 0);
    EXPECT_EQ(table.GetColorCount(a), 0);
    // A count above 256 is held to the file's 256 colours.
    ASSERT_TRUE(fixtures::WriteBytes(Path("big.iro"), fixtures::WriteIro(Palette(256), 70000)));
    const int big = LoadPalette(table, Path("big.iro").c_str());
    EXPECT_EQ(table.GetColorCount(big), 256);
    // Permanent entries survive releases; levels release by level.
    EXPECT_TRUE(table.SetPermanent(big));
    EXPECT_EQ(table.Release(big, 1), big);
    table.ReleaseAllLoaded();
    EXPECT_EQ(table.GetColorCount(big), 256);
    plat::AlertSink alerts;
    EXPECT_EQ(LoadPalette(table, Path("missing.iro").c_str()), -1);
    ASSERT_TRUE(fixtures::WriteBytes(Path("short.iro"), Bytes(100, 1)));
    EXPECT_EQ(LoadPalette(table, Path("short.iro").c_str()), -1);
    EXPECT_EQ(alerts.Count(), 2u);
    EXPECT_EQ(alerts.Messages()[0], "Palette \"" + Path("missing.iro") + "\" cannot load\n");
    // Full table.
    Bytes mem = fixtures::WriteIro(Palette(2), 2);  // one entry is taken by the permanent palette
    for (int i = 0; i < PaletteTable::kEntries - 1; ++i) table.Add(("p" + std::to_string(i)).c_str(), mem.data(), mem.size());
    EXPECT_EQ(table.Add("onemore", mem.data(), mem.size()), -1);
    EXPECT_EQ(alerts.CountOf("palette aki nashi 2\n"), 1u);
    table.Clear();
    EXPECT_EQ(table.Find("p1"), -1);
}
