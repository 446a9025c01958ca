// Texture loading: the probe order, raw and PNG pictures, the plane memory
// rule and halving.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/scoped.h"
#include "core/filesystem.h"
#include "image/imagedata.h"
#include "image/texload.h"
#include "image_test_util.h"
#include "platform/alert.h"
#include "platform/png_writer.h"

using namespace imagetest;

namespace {

// Covers texture loading from file to captured planes. Each fixture test writes its pictures into
// the test directory, loads them, and checks what the recording target or the plane reader
// received. A successful load returns the position of its entry in target.created, so the numbers
// 0, 1, 2 run on within a test; a refused load returns -1. Halving and palette expansion are also
// tested directly on memory, with no file behind them.
class TexLoadTest : public filetest::FileLayerTest {
protected:
    // Root 1 is the test directory, which is how a load of "elsewhere/pic.png" still finds pic.png
    // there. The other fields keep their defaults until a test changes one, as the halving test
    // does.
    TextureLoadOptions Options() {
        TextureLoadOptions o;
        o.root1 = dir.c_str();
        return o;
    }
    RecordingTarget target;
};

// Three bytes per texel, also for alpha planes. The seed shifts the whole pattern (seed 1 starts
// 1, 4, 7 and seed 2 starts 2, 5, 8), so two planes mixed up would differ at every byte.
Bytes Plane(uint32_t w, uint32_t h, uint32_t seed) {
    Bytes b(size_t(w) * h * 3);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 3 + seed);
    return b;
}

}  // namespace

TEST_F(TexLoadTest, ProbeOrderFindsItpThenIti) {
    const Bytes rgb = Plane(8, 4, 1), alpha = Plane(8, 4, 2);
    ASSERT_TRUE(fixtures::WriteBytes(Path("wall.iti"), fixtures::WriteIti(889, 8, 4, rgb, alpha, Bytes(3), Bytes(5))));
    // Asked for as .itp: the ITP is missing, the raw file beside it is read.
    EXPECT_EQ(LoadTexture(Path("Wall.itp").c_str(), target, Options()), 0);
    ASSERT_EQ(target.created.size(), 1u);
    // The texture is named by the lower-cased base name without its extension, although the
    // request said "Wall.itp".
    EXPECT_EQ(target.created[0].name, "wall");
    EXPECT_EQ(target.created[0].rgb, rgb);
    EXPECT_EQ(target.created[0].alpha, alpha);
    EXPECT_FALSE(target.created[0].hasImage);
    // Once the ITP exists it wins.
    fixtures::ItpDesc s;
    s.width = s.height = 16;
    s.base = 0;
    s.palette = Palette(4);
    s.levels = {Indices(16, 16, 4)};
    ASSERT_TRUE(fixtures::WriteBytes(Path("wall.itp"), fixtures::WriteItp(s)));
    // wall.iti still lies beside the new file, so an entry with an indexed image proves that the
    // ITP was chosen.
    EXPECT_EQ(LoadTexture(Path("wall.itp").c_str(), target, Options()), 1);
    EXPECT_TRUE(target.created[1].hasImage);
    EXPECT_EQ(target.created[1].image.indices, s.levels[0]);
    // Raw forms: no alpha for 888, alpha for any other non-zero code.
    ASSERT_TRUE(fixtures::WriteBytes(Path("a.iti"), fixtures::WriteIti(888, 8, 4, rgb, {}, Bytes(2))));
    EXPECT_EQ(LoadTexture(Path("a.iti").c_str(), target, Options()), 2);
    EXPECT_TRUE(target.created[2].alpha.empty());
    // Neither none.itp nor none.iti exists, so the probe runs out.
    EXPECT_EQ(LoadTexture(Path("none.itp").c_str(), target, Options()), -1);
}

TEST_F(TexLoadTest, PngPadsToPowersOfTwoWithTransparentBlack) {
    std::vector<uint32_t> argb(100 * 60);
    // The shift by 8 leaves 24 bits of the product, so the varied colours never touch the alpha
    // byte, which stays 0x80.
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0x80000000u | ((uint32_t(i) * 2654435761u) >> 8);
    ASSERT_TRUE(plat::WritePng(Path("pic.png"), 100, 60, argb.data(), true));
    // The path itself is never opened: the base name plus ".png" in root 1 is.
    EXPECT_EQ(LoadTexture(Path("sub/PIC.png").c_str(), target, [&] {
                  TextureLoadOptions o = Options();
                  return o;
              }()),
              -1);
    EXPECT_EQ(LoadTextureFile("elsewhere/pic.png", target, Options()), 0);
    const Created& c = target.created.back();
    // 100 x 60 grows to the next powers of two, 128 x 64.
    ASSERT_EQ(c.width, 128u);
    ASSERT_EQ(c.height, 64u);
    // The first, a middle and the last row and column of the picture; the far corner would expose
    // a wrong row stride.
    for (uint32_t y : {0u, 37u, 59u})
        for (uint32_t x : {0u, 55u, 99u}) {
            // The plane is indexed by the padded width and the source by the picture width: pixel
            // (99, 59) is source element 5999 but starts at plane byte (59 * 128 + 99) * 3 =
            // 22953.
            const size_t i = (size_t(y) * 128 + x) * 3;
            const uint32_t p = argb[y * 100 + x];
            // Planes hold blue first, so byte 0 is the low byte of the ARGB value and byte 2 is
            // its red.
            ASSERT_EQ(c.rgb[i], uint8_t(p));
            ASSERT_EQ(c.rgb[i + 2], uint8_t(p >> 16));
            ASSERT_EQ(c.alpha[i], 0x80);
        }
    // Column 100 is the first one right of the picture, and row 60 below is the first one under
    // it.
    EXPECT_EQ(c.rgb[(size_t(10) * 128 + 100) * 3], 0);
    EXPECT_EQ(c.alpha[(size_t(10) * 128 + 100) * 3], 0);
    EXPECT_EQ(c.alpha[(size_t(60) * 128 + 5) * 3], 0);
}

// The padded size decides, not the picture size: 256 x 256 gives 65,536 texels and 200 x 100 pads
// to 256 x 128 = 32,768, and both share. One more column than 256 doubles the width and moves the
// picture to its own blocks.
TEST_F(TexLoadTest, PlanesUseTheSharedBufferOnlyForSmallPaddedPictures) {
    struct Case {
        uint32_t w, h;
        bool shared;
    };
    // 257 x 200 pads to 512 x 256 = 131,072 texels: own blocks.
    const Case cases[] = {{256, 256, true}, {200, 100, true}, {257, 200, false}};
    for (const Case& c : cases) {
        std::vector<uint32_t> argb(size_t(c.w) * c.h, 0xFF102030u);
        ASSERT_TRUE(plat::WritePng(Path("p.png"), c.w, c.h, argb.data(), true));
        ImagePlanes planes;
        ASSERT_EQ(ReadPngImage(Path("p.png").c_str(), &planes), 1);
        EXPECT_EQ(planes.shared, c.shared) << c.w << "x" << c.h;
        if (c.shared) {
            // The colour plane starts at the file layer's own buffer, so anything that later fills
            // that buffer overwrites these pixels.
            EXPECT_EQ(planes.rgb, FileSysPackInputBuffer());
        }
        EXPECT_EQ(planes.rgb[0], 0x30);
    }
}

// Limits are checked before any plane is made.
TEST_F(TexLoadTest, OversizedPicturesAreRefusedFirst) {
    // Only a head, with no plane data behind it. The colour plane alone would take 16384 * 16384 *
    // 3 = 805,306,368 bytes.
    Bytes head = fixtures::WriteIti(1, 16384, 16384, {}, {});
    ASSERT_TRUE(fixtures::WriteBytes(Path("huge.iti"), head));
    EXPECT_EQ(LoadTexture(Path("huge.iti").c_str(), target, Options()), -1);
    ASSERT_TRUE(fixtures::WriteBytes(Path("cut.iti"), fixtures::WriteIti(1, 8, 8, Plane(8, 8, 1), {})));
    EXPECT_EQ(LoadTexture(Path("cut.iti").c_str(), target, Options()), -1);  // alpha plane missing
    // 2,049 texels wide pads to 4,096, beyond the creation limit.
    std::vector<uint32_t> row(2049 * 2, 0xFFFFFFFFu);
    ASSERT_TRUE(plat::WritePng(Path("wide.png"), 2049, 2, row.data(), true));
    ImagePlanes planes;
    EXPECT_EQ(ReadPngImage(Path("wide.png").c_str(), &planes), 0);
    // A refused picture leaves the plane pointer null.
    EXPECT_EQ(planes.rgb, nullptr);
    ASSERT_TRUE(fixtures::WriteBytes(Path("bad.png"), Bytes(100, 0x89)));
    EXPECT_EQ(ReadPngImage(Path("bad.png").c_str(), &planes), 0);
    EXPECT_TRUE(target.created.empty());
}

// A picture no texture can take (a side above 2,048, a raw size of 0) or a
// PNG that does not decode is not loaded (-1), as a failed creation is, with
// no alert: one line names the file. A raw file that ends before its planes
// would be read past its end: that is damage, said once.
TEST_F(TexLoadTest, PicturesNoTextureTakesLoadNothingWithNoAlert) {
    // One picture breaks the limit in width and the other in height, so each side is checked on
    // its own.
    std::vector<uint32_t> wide(3000 * 2, 0xFF204060u), tall(3 * 2049, 0xFF204060u);
    ASSERT_TRUE(plat::WritePng(Path("wide.png"), 3000, 2, wide.data(), true));
    ASSERT_TRUE(plat::WritePng(Path("tall.png"), 3, 2049, tall.data(), true));
    ASSERT_TRUE(fixtures::WriteBytes(Path("bad.png"), Bytes(100, 0x89)));
    ASSERT_TRUE(fixtures::WriteBytes(Path("zero.iti"), fixtures::WriteIti(1, 0, 8, {}, {})));
    ASSERT_TRUE(fixtures::WriteBytes(Path("huge.iti"), fixtures::WriteIti(1, 4096, 4, {}, {})));
    ASSERT_TRUE(fixtures::WriteBytes(Path("cut.iti"), fixtures::WriteIti(1, 8, 8, Plane(8, 8, 1), {})));
    const struct {
        const char* name;
        const char* alert;  // "" none
    } cases[] = {{"wide.png", ""}, {"tall.png", ""}, {"bad.png", ""},
                 {"zero.iti", ""}, {"huge.iti", ""}, {"cut.iti", "damaged picture file\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so an alert or a logged line can only belong to the file named
        // in the trace.
        plat::AlertSink alerts;
        testsupport::Captured captured;
        EXPECT_EQ(LoadTexture(Path(c.name).c_str(), target, Options()), -1);
        const std::string err = captured.Take();
        if (c.alert[0]) {
            // Fatal on purpose: the next two lines index the first alert.
            ASSERT_EQ(alerts.Count(), 1u);
            EXPECT_EQ(alerts.Messages()[0], c.alert);
            EXPECT_EQ(alerts.Files()[0], Path(c.name));
        } else {
            // The streamed message is evaluated only when the check fails, which is when an alert
            // exists to be indexed.
            EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
            EXPECT_NE(err.find(Path(c.name) + ": "), std::string::npos) << err;
        }
    }
    EXPECT_TRUE(target.created.empty());
}

// A PNG cut inside its picture data loads; a pixel that cannot be read takes
// the colour of the one before it, so the rows not delivered repeat the last
// pixel read. No alert; one line names the file.
TEST_F(TexLoadTest, PngCutShortRepeatsTheLastPixelRead) {
    const uint32_t w = 64, h = 64;
    std::vector<uint32_t> argb(size_t(w) * h);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | ((uint32_t(i) * 2654435761u) >> 8);
    ASSERT_TRUE(plat::WritePng(Path("whole.png"), w, h, argb.data(), true));
    std::ifstream in(Path("whole.png"), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Keeps the first 60 percent, so the head with the picture size survives and the end is lost.
    // The checks on the row count below confirm that the cut fell inside the picture data.
    bytes.resize(bytes.size() * 6 / 10);
    ASSERT_TRUE(fixtures::WriteBytes(Path("cut.png"), bytes));
    plat::AlertSink alerts;
    testsupport::Captured captured;
    ASSERT_EQ(LoadTextureFile(Path("cut.png").c_str(), target, Options()), 0);
    const std::string err = captured.Take();
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_NE(err.find(Path("cut.png") + ": picture cut short"), std::string::npos) << err;
    const Created& c = target.created.back();
    ASSERT_EQ(c.width, w);
    // Rebuilds an ARGB value from both planes. The picture is already 64 x 64, so no padding
    // enters the stride.
    auto at = [&](uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * w + x) * 3;
        return uint32_t(c.alpha[i]) << 24 | uint32_t(c.rgb[i + 2]) << 16 | uint32_t(c.rgb[i + 1]) << 8 | c.rgb[i];
    };
    // Counts the leading rows whose first and last pixels both match. Testing the last pixel too
    // keeps a partly delivered row out of the count.
    uint32_t rows = 0;
    while (rows < h && at(0, rows) == argb[size_t(rows) * w] && at(w - 1, rows) == argb[size_t(rows) * w + w - 1]) ++rows;
    // With no whole row, the index of the last pixel below would wrap round to a huge value.
    ASSERT_GT(rows, 0u);
    ASSERT_LT(rows, h);
    // The end of the last whole row: with 38 good rows it is element 38 * 64 - 1 = 2431.
    const uint32_t last = argb[size_t(rows) * w - 1];
    for (uint32_t y = rows; y < h; ++y)
        for (uint32_t x = 0; x < w; x += 9) ASSERT_EQ(at(x, y), last) << x << "," << y;
}

TEST(HalvePlane, AveragesAndWeights) {
    // 4 x 2 plane; pixel values per channel.
    Bytes p(4 * 2 * 3);
    const int v[8] = {10, 20, 30, 41, 50, 60, 70, 81};
    for (int i = 0; i < 8; ++i) p[size_t(i) * 3] = p[size_t(i) * 3 + 1] = p[size_t(i) * 3 + 2] = uint8_t(v[i]);
    // Halving overwrites its input, so the weighted pass needs a copy taken before the first one.
    Bytes q = p;
    ASSERT_EQ(HalvePlane(p.data(), 4, 2, nullptr), 1);
    EXPECT_EQ(p[0], (10 + 20 + 50 + 60) / 4);
    // The sum is 222, and 222 / 4 = 55.5 is expected as 55: the plain average truncates.
    EXPECT_EQ(p[3], (30 + 41 + 70 + 81) / 4);
    // Weights for the upper left, upper right and the two lower pixels of each 2 x 2 block; here
    // the lower row counts for nothing.
    const int w[4] = {3, 1, 0, 0};
    ASSERT_EQ(HalvePlane(q.data(), 4, 2, w), 1);
    // The weighted average rounds to nearest instead: 50 / 4 = 12.5 becomes 13, where truncation
    // would give 12.
    EXPECT_EQ(q[0], int((10 * 3 + 20) / 4.0 + 0.5));
    EXPECT_EQ(q[3], int((30 * 3 + 41) / 4.0 + 0.5));
    EXPECT_EQ(HalvePlane(nullptr, 4, 2, nullptr), 0);
}

TEST_F(TexLoadTest, HalveFlagHalvesRawAndItpPictures) {
    ASSERT_TRUE(fixtures::WriteBytes(Path("h.iti"), fixtures::WriteIti(888, 8, 4, Plane(8, 4, 1), {}, {})));
    TextureLoadOptions o = Options();
    // The same options serve both loads: the raw 8 x 4 picture becomes 4 x 2 and the 16-wide ITP
    // becomes 8 wide.
    o.halve = true;
    ASSERT_EQ(LoadTexture(Path("h.iti").c_str(), target, o), 0);
    EXPECT_EQ(target.created[0].width, 4u);
    EXPECT_EQ(target.created[0].height, 2u);
    fixtures::ItpDesc s;
    s.width = s.height = 16;
    s.base = 0;
    s.palette = Palette(4);
    s.levels = {Indices(16, 16, 4)};
    ASSERT_TRUE(fixtures::WriteBytes(Path("h2.itp"), fixtures::WriteItp(s)));
    ASSERT_EQ(LoadTexture(Path("h2.itp").c_str(), target, o), 1);
    EXPECT_EQ(target.created[1].width, 8u);
}

TEST(PaletteTexture, ExpandsIndicesAndDropsAnOpaqueAlphaPlane) {
    const auto pal = fixtures::PaletteBytes(Palette(256));
    Bytes opaque = pal;
    // The fourth byte of each palette entry is its alpha. With all 256 at 0xFF the alpha plane
    // carries nothing, and it comes back empty.
    for (int i = 0; i < 256; ++i) opaque[size_t(i) * 4 + 3] = 0xFF;
    const Bytes px = Indices(32, 16, 256);
    Bytes tiled(px.size());
    ConvertLinearToTiled16x8(px.data(), tiled.data(), 32, 16, 8);
    std::vector<uint8_t> rgb, alpha, rgb2, alpha2;
    ASSERT_TRUE(ExpandPaletteTexture(px.data(), opaque.data(), 32, 16, 0, &rgb, &alpha));
    EXPECT_TRUE(alpha.empty());
    ASSERT_TRUE(ExpandPaletteTexture(tiled.data(), pal.data(), 32, 16, 1, &rgb2, &alpha2));
    // One picture was linear with an opaque palette and the other tiled with the original alpha.
    // Equal colours show that the tiling was undone and that alpha does not alter them.
    EXPECT_EQ(rgb, rgb2);
    ASSERT_EQ(alpha2.size(), rgb.size());
    // Texel 40 is column 8 of row 1. In 16 x 8 tiles its index sits at byte 24, so reading the
    // tiled data as linear would pick another entry.
    EXPECT_EQ(alpha2[40 * 3], pal[size_t(px[40]) * 4 + 3]);
    // Palette entries start with red, while planes end with it.
    EXPECT_EQ(rgb[40 * 3 + 2], pal[size_t(px[40]) * 4]);
    // 24 is not a multiple of the 16-byte tile width, so a tiled picture of that width is refused.
    EXPECT_FALSE(ExpandPaletteTexture(tiled.data(), pal.data(), 24, 16, 1, &rgb2, &alpha2));
    const uint8_t colour[4] = {0xFF, 0x80, 0x08, 0xFF};
    uint16_t out = 0;
    PaletteToRgb565(colour, 1, &out);
    // Each channel keeps its top bits: 0xFF >> 3 = 31, 0x80 >> 2 = 0x20 and 0x08 >> 3 = 1,
    // together 0xFC01.
    EXPECT_EQ(out, uint16_t(0xF800 | (0x20 << 5) | 0x01));
}
