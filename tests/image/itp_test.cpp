// ITP files and legacy images decoded from writer-made fixtures, and the
// damaged files that must be refused.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "core/lz.h"
#include "image/imagestream.h"
#include "image/itp.h"
#include "image/palette.h"
#include "image_test_util.h"
#include "platform/alert.h"

using namespace imagetest;
using fixtures::ItpDesc;

namespace {

// Returns the reader's own result, 1 for a decoded picture and 0 for a refused one.
int Decode(const Bytes& file, DecodedImage* img, const ItpReadOptions& options = {}) {
    ImageStream s(file.data(), file.size());
    return DecodeItp(s, options, img);
}

// The shifted term keeps the pattern from repeating every 256 bytes: with seed 0, byte 0 is 0 and
// byte 256 is 8. It repeats after 8192 bytes.
Bytes Texels(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed * 7 + (i >> 5));
    return b;
}

// Gives a test a directory for palette files; the tests without it decode from memory.
class ItpTest : public filetest::FileLayerTest {};

}  // namespace

// Indexed pictures in every base format, layout and compression.
TEST(Itp, IndexedBasesAndLayouts) {
    struct Case {
        const char* what;
        int base, layout, compression, mode, ccpiRevision;
        uint32_t w, h;
    };
    // The tiled sizes hold whole tiles: 32 x 16 is four tiles of 16 x 8, and 64 x 32 is two of 32
    // x 32.
    const Case cases[] = {
        {"raw linear", 0, 0, 0, 1, 6, 8, 4},          {"raw packed", 0, 0, 1, 1, 6, 64, 32},
        {"raw 16x8 tiles", 0, 1, 0, 1, 6, 32, 16},    {"raw 32x32 tiles packed", 0, 2, 1, 1, 6, 64, 32},
        {"raw layout 4", 0, 4, 0, 1, 6, 32, 32},      {"palette blocks mode 0", 1, 0, 0, 0, 6, 32, 16},
        {"palette blocks mode 1 packed", 1, 0, 1, 1, 6, 16, 16},
        {"palette blocks runs", 1, 0, 0, 2, 6, 64, 32}, {"CCPI rev 6", 2, 0, 0, 1, 6, 64, 32},
        {"CCPI rev 7 packed", 2, 0, 1, 1, 7, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entry 5 is fully transparent and later ones have alpha below 255, so the alpha plane has
        // varied values to compare.
        const auto pal = Palette(30, 5);
        ItpDesc s;
        s.width = c.w;
        s.height = c.h;
        s.base = c.base;
        s.layout = c.layout;
        s.compression = c.compression;
        s.paletteBlockMode = c.mode;
        s.ccpiRevision = c.ccpiRevision;
        s.palette = pal;
        // Local indices in a palette block are four bits wide, so base 1 pictures keep to 12
        // different values. The other bases may use all 30 palette entries.
        const Bytes px = Indices(c.w, c.h, c.base == 1 ? 12 : 30);
        // The picture is given in row order for each layout, and the decoded indices must come
        // back in that same order.
        s.levels = {px};
        DecodedImage img;
        ASSERT_EQ(Decode(fixtures::WriteItp(s), &img), 1);
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_TRUE(img.indexed);
        EXPECT_EQ(img.paletteCount, 30);
        EXPECT_EQ(img.indices, px);
        EXPECT_EQ(img.kind, 0);
        EXPECT_EQ(img.format.pixelFormat, 0);
        ExpectIndexedPlanes(img, px, pal, true);
    }
}

// Colour formats: every 16-bit variant and 32-bit, linear and tiled.
TEST(Itp, ColourFormats) {
    struct Case {
        int base, bitFormat, layout, compression;
    };
    const Case cases[] = {{4, 1, 0, 0}, {4, 2, 1, 0}, {4, 3, 2, 1}, {5, 5, 0, 1}, {5, 5, 2, 0}, {5, 5, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " bits " << c.bitFormat << " layout " << c.layout);
        // Base 4 stores two bytes per texel and base 5 four, so the raw level is 2048 or 4096
        // bytes.
        const uint32_t w = 32, h = 32, bpp = c.base == 4 ? 2 : 4;
        ItpDesc s;
        s.width = w;
        s.height = h;
        s.base = c.base;
        s.bitFormat = c.bitFormat;
        s.layout = c.layout;
        s.compression = c.compression;
        const Bytes texels = Texels(size_t(w) * h * bpp, 3);
        s.levels = {texels};
        DecodedImage img;
        ASSERT_EQ(Decode(fixtures::WriteItp(s), &img), 1);
        ASSERT_EQ(img.rgb.size(), size_t(w) * h * 3);
        // An alpha plane is expected even for the 16-bit formats without alpha, where it is filled
        // with 255.
        ASSERT_FALSE(img.alpha.empty());
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint8_t b, g, r, a;
            if (bpp == 4) {
                b = texels[i * 4], g = texels[i * 4 + 1], r = texels[i * 4 + 2], a = texels[i * 4 + 3];
            } else {
                const uint32_t v = ReadU16LE(&texels[i * 2]);
                // Repeating the high bits in the low ones spreads a field over 0 to 255. Four bits
                // 0xA become 0xAA; five bits 17 become 136 + 4 = 140, and 31 becomes 255.
                auto x4 = [](uint32_t q) { return uint8_t(q << 4 | q); };
                auto x5 = [](uint32_t q) { return uint8_t(q << 3 | q >> 2); };
                // Format 1 has four bits per channel with alpha on top: 0x1234 gives blue 0x44,
                // green 0x33, red 0x22, alpha 0x11. Format 2 is 5-5-5 with the top bit ignored,
                // and format 3 is 5-6-5.
                if (c.bitFormat == 1) b = x4(v & 15), g = x4(v >> 4 & 15), r = x4(v >> 8 & 15), a = x4(v >> 12);
                else if (c.bitFormat == 2) b = x5(v & 31), g = x5(v >> 5 & 31), r = x5(v >> 10 & 31), a = 255;
                else b = x5(v & 31), g = uint8_t((v >> 5 & 63) << 2 | (v >> 5 & 63) >> 4), r = x5(v >> 11), a = 255;
            }
            // Blue comes first in the rgb plane, then green and red.
            ASSERT_EQ(img.rgb[i * 3], b) << i;
            ASSERT_EQ(img.rgb[i * 3 + 1], g) << i;
            ASSERT_EQ(img.rgb[i * 3 + 2], r) << i;
            // Alpha takes three bytes per texel as well, so its index steps by three; the first of
            // them is compared.
            ASSERT_EQ(img.alpha[i * 3], a) << i;
        }
    }
}

// BC data in row and Z order decodes like the device's block decoder, as an
// opaque texture of kind 10 to 12.
TEST(Itp, BlockCompressedThroughTheReader) {
    for (int base : {6, 7, 8})
        for (int layout : {0, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "base " << base << " layout " << layout);
            // The picture is taller than wide, so in Z order its blocks all lie within the level.
            // It has 8 x 16 = 128 blocks, or 1024 bytes for base 6 and 2048 for the others.
            const uint32_t w = 32, h = 64, blockBytes = base == 6 ? 8 : 16;
            ItpDesc s;
            s.width = w;
            s.height = h;
            s.base = base;
            s.bitFormat = 6;
            s.layout = layout;
            // Blocks are passed in row order for each layout, which is also the order the
            // reference decoder below reads them in.
            const Bytes blocks = Texels(size_t(w / 4) * (h / 4) * blockBytes, base);
            s.levels = {blocks};
            DecodedImage img;
            ASSERT_EQ(Decode(fixtures::WriteItp(s), &img), 1);
            // Bases 6, 7 and 8 give kinds 10, 11 and 12.
            EXPECT_EQ(img.kind, base + 4);
            // The 16-byte block formats get no alpha plane either.
            EXPECT_TRUE(img.alpha.empty());
            // Once expanded, the picture reports the 32-bit base format in place of its block
            // format.
            EXPECT_EQ(img.format.baseFormat, 5);
            std::vector<uint32_t> expect(size_t(w) * h);
            // The block decoder numbers its formats from 1, so bases 6 to 8 become 1 to 3.
            DecodeBcPicture(expect.data(), blocks.data(), base - 5, w, h);
            for (size_t i = 0; i < expect.size(); ++i) {
                // The lowest byte of a decoded word comes first in the plane: 0xFF112233 is
                // expected as 0x33 first and 0x11 third.
                ASSERT_EQ(img.rgb[i * 3], uint8_t(expect[i])) << i;
                ASSERT_EQ(img.rgb[i * 3 + 2], uint8_t(expect[i] >> 16)) << i;
            }
        }
}

// A level holds the picture's own number of blocks. In Z order a picture
// wider than tall spends stored positions below its last block row, so its
// right-hand blocks lie past the level: they come out as zero blocks, and
// nothing past the level is read.
TEST(Itp, WideZOrderPicturesReadOnlyTheirOwnLevel) {
    // 16 x 8 texels: 4 x 2 blocks at stored positions 0, 2, 8, 10 (row 0)
    // and 1, 3, 9, 11 (row 1); the level holds positions 0..7.
    const uint32_t w = 16, h = 8;
    // The highest stored position is 11, so the full Z range needs 12 blocks, or 96 bytes, while
    // the level has 8 blocks, or 64 bytes.
    ASSERT_EQ(BcZOrderBytes(1, w, h), 12u * 8);
    Bytes level(BcDataBytes(1, w, h));
    for (int s = 0; s < 8; ++s) {
        // A BC1 block uses four colours when its first colour is the larger, and halving a
        // non-zero value keeps that true. The largest, 8 x 0x1234 = 0x91A0, still fits 16 bits.
        const uint16_t c0 = uint16_t(0x1234 * (s + 1)), c1 = uint16_t(c0 >> 1);  // four-colour blocks
        // The index bits stay zero, so each block is one flat colour of its own and a single texel
        // tells which block was read.
        WriteU16LE(&level[size_t(s) * 8], c0);
        WriteU16LE(&level[size_t(s) * 8 + 2], c1);
    }
    // The file is put together chunk by chunk because this level is already in stored order, while
    // the writer takes blocks in row order.
    Bytes file;
    AppendU32LE(file, kItpMagic);
    fixtures::AppendChunk(file, kTagIHDR, fixtures::IhdrBody(w, h, 6, 3, 6, 0));
    // Eight bytes stand ahead of the level data in an IDAT body.
    Bytes idat(8, 0);
    idat.insert(idat.end(), level.begin(), level.end());
    fixtures::AppendChunk(file, kTagIDAT, idat);
    fixtures::AppendChunk(file, kTagIEND, {});
    DecodedImage img;
    ASSERT_EQ(Decode(file, &img), 1);
    // Row 0 sits at positions 0, 2, 8 and 10; the last two are beyond the eight stored blocks, and
    // so are 9 and 11 in row 1.
    const int stored[2][4] = {{0, 2, -1, -1}, {1, 3, -1, -1}};  // -1: past the level
    const uint8_t zero[8] = {};
    for (uint32_t by = 0; by < 2; ++by)
        for (uint32_t bx = 0; bx < 4; ++bx) {
            const int s = stored[by][bx];
            uint32_t block[16];
            DecodeBcBlock(1, s >= 0 ? &level[size_t(s) * 8] : zero, block);
            // The top-left texel is enough for a flat block. Alpha is forced to 255 because the
            // picture is opaque, so a zero block must read as 0xFF000000.
            EXPECT_EQ(img.ArgbAt(bx * 4, by * 4), block[0] | 0xFF000000u) << bx << "," << by;
        }
}

TEST(Itp, MipLevelsShareOneBufferAndExtraIdatIsIgnored) {
    ItpDesc s;
    s.width = 32;
    s.height = 16;
    s.base = 0;
    s.palette = Palette(4);
    // Counts levels beyond the first, so three of the four supplied levels belong to the picture.
    s.extraLevels = 2;
    // Each level has its own seed as well as its own size, so levels joined in the wrong order
    // would not match.
    s.levels = {Indices(32, 16, 4), Indices(16, 8, 4, 1), Indices(8, 4, 4, 2), Indices(4, 2, 4, 3)};
    DecodedImage img;
    ASSERT_EQ(Decode(fixtures::WriteItp(s), &img), 1);
    EXPECT_EQ(img.extraLevels, 2);
    // The levels follow each other without gaps: 512 + 128 + 32 = 672 bytes.
    Bytes expect = s.levels[0];
    expect.insert(expect.end(), s.levels[1].begin(), s.levels[1].end());
    expect.insert(expect.end(), s.levels[2].begin(), s.levels[2].end());
    EXPECT_EQ(img.levels, expect);  // the level-3 IDAT was skipped
    // The index plane holds level 0 alone, not the joined mip buffer.
    EXPECT_EQ(img.indices, s.levels[0]);
}

TEST(Itp, ChunkSizesAndAlphaRules) {
    ItpDesc s;
    s.width = 16;
    s.height = 16;
    s.base = 0;
    // Entry 2 has alpha 0, so an alpha plane would have something to show if the flag below were
    // ignored.
    s.palette = Palette(4, 2);
    s.useAlpha = 0;
    s.levels = {Indices(16, 16, 4)};
    Bytes file = fixtures::WriteItp(s);
    // A longer IHDR and an unknown chunk are passed over by their sizes.
    Bytes longer;
    AppendU32LE(longer, kItpMagic);
    Bytes ihdr = fixtures::IhdrBody(16, 16, 0, 0, 0, 0);
    // The normal header body is 32 bytes. Eight filler bytes follow it, and a reader that assumed
    // 32 would take them for the next chunk's tag and size.
    ihdr.resize(40, 0xEE);
    fixtures::AppendChunk(longer, kTagIHDR, ihdr);
    fixtures::AppendChunk(longer, 0x58585858, Bytes(13, 0xAB));
    // Skips the 4-byte magic, the 8-byte chunk header and the 32-byte IHDR body, so copying starts
    // at byte 44 with the chunk after IHDR.
    longer.insert(longer.end(), file.begin() + 4 + 8 + 32, file.end());
    DecodedImage img;
    ASSERT_EQ(Decode(longer, &img), 1);
    EXPECT_TRUE(img.alpha.empty());  // IALP 0: opaque though a palette alpha is 0
    ExpectIndexedPlanes(img, s.levels[0], s.palette, false);
    EXPECT_EQ(img.format.useAlpha, 0);
}

TEST(Itp, SizesOutsideTheLimitsAreRefused) {
    struct Case {
        uint32_t w, h;
        int base, layout;
    };
    // In order: 24 is not a power of two, 16 x 16 is less than one 32 x 32 tile, and 8 is narrower
    // than a 16 x 8 tile or palette block. A 2 x 2 picture is smaller than one 4 x 4 block. For
    // 4096 x 4 the width decides, since 8 x 4 raw linear is accepted.
    const Case cases[] = {{24, 32, 0, 0}, {16, 16, 0, 2}, {8, 8, 0, 1}, {8, 16, 1, 0}, {2, 2, 6, 0}, {4096, 4, 0, 0}};
    for (const Case& c : cases) {
        ItpDesc s;
        s.width = c.w;
        s.height = c.h;
        s.base = c.base;
        s.layout = c.layout;
        s.palette = Palette(2);
        s.levels = {Bytes(size_t(c.w) * c.h, 0)};
        DecodedImage img;
        EXPECT_EQ(Decode(fixtures::WriteItp(s), &img), 0) << c.w << "x" << c.h << " layout " << c.layout;
    }
}

TEST(Itp, UnsupportedConversionAlertsAndUsesTheDataAsItIs) {
    // The sink must exist before the decode for the alert to be counted.
    plat::AlertSink alerts;
    ItpDesc s;
    s.width = 32;
    s.height = 32;
    s.base = 5;
    s.bitFormat = 5;
    // Layout 3 works for block data, but a 32-bit picture has no conversion from it. The decode
    // still returns 1.
    s.layout = 3;
    s.levels = {Texels(32 * 32 * 4, 1)};
    DecodedImage img;
    ASSERT_EQ(Decode(fixtures::WriteItp(s), &img), 1);
    EXPECT_EQ(alerts.CountOf("not supported conversion!!\n"), 1u);
    // Byte 3 of the plane is the blue of texel 1, and byte 4 of the level is the blue of the
    // second stored texel. Their equality shows that nothing was reordered.
    EXPECT_EQ(img.rgb[3], s.levels[0][4]);
}

// Legacy type words 999..1006 and flag words.
TEST(Itp, LegacyLayouts) {
    // Type 1000 stores no colour count, so its palette must have all 256 entries, 1024 bytes.
    const auto pal = Palette(256);
    const Bytes px = Indices(32, 16, 256);
    // Most legacy files open with three little-endian words, 12 bytes in all: type, width and
    // height.
    auto head = [](uint32_t code, uint32_t w, uint32_t h) {
        Bytes b;
        AppendU32LE(b, code);
        AppendU32LE(b, w);
        AppendU32LE(b, h);
        return b;
    };
    auto packed = [](const Bytes& data) {
        // The buffer is sized for the worst case plus four bytes, then cut to the length
        // LzWriteBlock returns, so the next part of the file follows directly.
        Bytes block(4 + LzCompressBound(uint32_t(data.size())));
        block.resize(LzWriteBlock(data.data(), uint32_t(data.size()), block.data()));
        return block;
    };
    // The first argument is taken by value, so calls can be nested on temporaries without changing
    // the caller's data.
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes tiled(px.size());
    // Type 1004 stores its indices in 16 x 8 tiles; at 8 bits per texel this picture is four tiles
    // of 128 bytes.
    ConvertLinearToTiled16x8(px.data(), tiled.data(), 32, 16, 8);
    const Bytes texels16 = Texels(32 * 16 * 2, 4);
    {  // 1000: 256 colours, no count, raw indices
        DecodedImage img;
        ASSERT_EQ(Decode(cat(cat(head(1000, 32, 16), fixtures::PaletteBytes(pal)), px), &img), 1);
        EXPECT_EQ(img.indices, px);
        // Numbered types report revision 1, while a flag word can report 2.
        EXPECT_EQ(img.format.itpRevision, 1);
        ExpectIndexedPlanes(img, px, pal, true);
    }
    {  // 1004: count, packed colours and packed tiled indices
        Bytes f = head(1004, 32, 16);
        // The colour count stands between the size words and the packed palette.
        AppendU32LE(f, 256);
        f = cat(cat(f, packed(fixtures::PaletteBytes(pal))), packed(tiled));
        DecodedImage img;
        ASSERT_EQ(Decode(f, &img), 1);
        EXPECT_EQ(img.indices, px);
    }
    {  // 1005: palette blocks, delta-coded packed colours
        const auto small = Palette(16, 3);
        std::vector<uint32_t> delta = small;
        // Each entry becomes its 32-bit difference from the one before, wrapping below zero, and
        // entry 0 stays whole. The reader's running sum restores them: stored 0x10, 1, 2 would
        // give 0x10, 0x11, 0x13.
        for (size_t i = delta.size(); i-- > 1;) delta[i] = small[i] - small[i - 1];
        // Sixteen values are as many as a four-bit local index can name.
        const Bytes small16 = Indices(32, 16, 16);
        Bytes t(small16.size());
        ConvertLinearToTiled16x8(small16.data(), t.data(), 32, 16, 8);
        // The blocks are cut from the tiled picture, so the reader has to expand the blocks first
        // and undo the tiles afterwards.
        const Bytes blocks = fixtures::EncodePaletteBlocks(t, 32, 16, 1);
        Bytes f = head(1005, 32, 16);
        AppendU32LE(f, 16);
        f = cat(f, packed(fixtures::PaletteBytes(delta)));
        // The unpacked size of the blocks is written ahead of their packed form.
        AppendU32LE(f, uint32_t(blocks.size()));
        f = cat(f, packed(blocks));
        DecodedImage img;
        ASSERT_EQ(Decode(f, &img), 1);
        EXPECT_EQ(img.indices, small16);
        ExpectIndexedPlanes(img, small16, small, true);
    }
    {  // 1006: a CCPI block
        fixtures::CcpiDesc c;
        c.width = 32;
        c.height = 16;
        c.palette = Palette(200);
        const Bytes pic = Indices(32, 16, 200);
        const Bytes block = fixtures::EncodeCcpi(c, pic);
        Bytes f;
        AppendU32LE(f, 1006);
        // Here the word after the type is the block's length, not a width; the picture's size
        // comes from the CCPI block.
        AppendU32LE(f, uint32_t(block.size()));
        DecodedImage img;
        ASSERT_EQ(Decode(cat(f, block), &img), 1);
        EXPECT_EQ(img.indices, pic);
        EXPECT_EQ(img.paletteCount, 200);
    }
    for (uint32_t code : {999u, 1001u, 1003u}) {  // 16-bit 5-5-5-1, plain, packed, packed tiles
        SCOPED_TRACE(code);
        Bytes data = texels16;
        // Tiling comes before packing, so the reader must unpack and then untile.
        if (code == 1003) ConvertLinearToTiled16x8(texels16.data(), data.data(), 32, 16, 16);
        if (code != 999) data = packed(data);
        DecodedImage img;
        ASSERT_EQ(Decode(cat(head(code, 32, 16), data), &img), 1);
        // Texel 37 is column 5 of row 1, so the row length has to be right as well. Its low five
        // bits are blue, the first byte in the plane.
        const uint32_t v = ReadU16LE(&texels16[2 * 37]);
        EXPECT_EQ(img.rgb[37 * 3], uint8_t((v & 31) << 3 | (v & 31) >> 2));
    }
    {  // a flag word: 32-bit, linear, revision 2
        DecodedImage img;
        const Bytes texels = Texels(32 * 32 * 4, 9);
        ASSERT_EQ(Decode(cat(head(0x40008810, 32, 32), texels), &img), 1);
        EXPECT_EQ(img.format.itpRevision, 2);
        // The fourth byte of a 32-bit texel is its alpha, here for texel 5.
        EXPECT_EQ(img.alpha[5 * 3], texels[5 * 4 + 3]);
    }
    DecodedImage img;
    EXPECT_EQ(Decode(head(998, 32, 16), &img), 0);
    // A numbered type is turned into a flag word, a value that is already a flag word comes back
    // unchanged, and 0 marks an unknown type such as the 998 refused above.
    EXPECT_EQ(MapLegacyImageType(1006), 0x400401u);
    EXPECT_EQ(MapLegacyImageType(0x40000123), 0x40000123u);
    EXPECT_EQ(MapLegacyImageType(998), 0u);
}

// Named palettes come from "<root1>/<name>.iro" through the shared table.
TEST_F(ItpTest, NamedPalettesLoadFromIroFiles) {
    PaletteTable table;
    const auto pal = Palette(16);
    ASSERT_TRUE(fixtures::WriteBytes(Path("skin01.iro"), fixtures::WriteIro(pal, 16)));
    ItpReadOptions options;
    // The options hold a pointer to the table and one into the fixture's directory string, so both
    // must outlive the decodes.
    options.palettes = {&table, dir.c_str()};
    ItpDesc s;
    s.width = 16;
    s.height = 16;
    s.base = 0;
    // A name takes the place of inline colours, and the reader adds the directory and extension to
    // find the file.
    s.paletteName = "skin01";
    s.levels = {Indices(16, 16, 16)};
    DecodedImage img;
    ASSERT_EQ(Decode(fixtures::WriteItp(s), &img, options), 1);
    EXPECT_EQ(img.paletteCount, 16);
    EXPECT_EQ(img.paletteIndex, table.Find("skin01"));
    // Decoding one image leaves one reference on the shared palette.
    EXPECT_EQ(table.References(img.paletteIndex), 1);
    // The table keeps the colours with red and blue exchanged, and so they come out.
    EXPECT_EQ(img.palette[0 * 4 + 0], uint8_t(pal[0] >> 16));
    // The low byte of the palette word ends up third in the entry, and bits 16 to 23 come first.
    EXPECT_EQ(img.palette[1 * 4 + 2], uint8_t(pal[1]));
    // A missing palette file: alert, index -1, count 0.
    plat::AlertSink alerts;
    // A palette that can't be loaded doesn't fail the picture: the decode still returns 1.
    s.paletteName = "nothere";
    ASSERT_EQ(Decode(fixtures::WriteItp(s), &img, options), 1);
    EXPECT_EQ(img.paletteIndex, -1);
    EXPECT_EQ(img.paletteCount, 0);
    EXPECT_EQ(alerts.Count(), 1u);
}

// One damaged file per fault: each is refused cleanly.
TEST(Itp, DamagedFilesAreRefused) {
    const auto pal = Palette(4);
    ItpDesc good;
    good.width = 16;
    good.height = 16;
    good.base = 0;
    good.palette = pal;
    good.levels = {Indices(16, 16, 4)};
    const Bytes base = fixtures::WriteItp(good);
    // These are offsets of chunk bodies: 4 for the magic plus 8 for a chunk header puts IHDR at
    // 12, and its 32 bytes plus the next header put IPAL at 52.
    const size_t ihdrAt = 4 + 8, ipalAt = ihdrAt + 32 + 8;
    std::vector<std::pair<const char*, Bytes>> damaged;
    {
        Bytes f = base;  // IHDR of 65536 x 65536: refused at the header, before any buffer
        // Width is at offset 4 of the IHDR body and height at 8.
        WriteU32LE(&f[ihdrAt + 4], 65536);
        WriteU32LE(&f[ihdrAt + 8], 65536);
        damaged.push_back({"huge IHDR", f});
    }
    {
        Bytes f = base;  // IPAL claiming 300 colours
        // The 16-bit word at offset 6 of the IPAL body is the colour count.
        WriteU16LE(&f[ipalAt + 6], 300);
        damaged.push_back({"IPAL count above 256", f});
    }
    {
        Bytes f = base;  // IPAL with a negative count
        // As a signed 16-bit number 0x8000 is -32768, which a check for values above 256 alone
        // would let through.
        WriteU16LE(&f[ipalAt + 6], 0x8000);
        damaged.push_back({"IPAL negative count", f});
    }
    {
        Bytes f = base;  // named IPAL whose name length is far beyond the file
        // A 1 in this byte selects a named palette, and the word at offset 6 then means the name's
        // length instead of a colour count.
        f[ipalAt + 4] = 1;
        WriteU16LE(&f[ipalAt + 6], 30000);
        damaged.push_back({"palette name too long", f});
    }
    {
        // The last 8 bytes are the empty IEND chunk, so cutting 40 also takes 32 bytes of level
        // data.
        Bytes f(base.begin(), base.end() - 40);  // IDAT cut short
        damaged.push_back({"short IDAT", f});
    }
    {
        Bytes f;  // IDAT before any IHDR
        AppendU32LE(f, kItpMagic);
        Bytes body(8, 0);
        // The body has the right size for a 16 x 16 level, 8 bytes plus 256, so the missing header
        // is what gets it refused.
        body.resize(8 + 256, 1);
        fixtures::AppendChunk(f, kTagIDAT, body);
        damaged.push_back({"IDAT without IHDR", f});
    }
    {
        ItpDesc s = good;  // packed data whose last block unpacks past the level
        s.compression = 1;
        s.levels = {Indices(16, 16, 4)};
        // 356 bytes are packed for a level that has room for 256.
        s.levels[0].resize(16 * 16 + 100, 1);
        damaged.push_back({"packed level overruns", fixtures::WriteItp(s)});
    }
    {
        Bytes f;  // legacy 1000 with 100000 x 100000
        AppendU32LE(f, 1000);
        // The product is 10,000,000,000 texels, already more than 32 bits can hold at one byte
        // each.
        AppendU32LE(f, 100000);
        AppendU32LE(f, 100000);
        damaged.push_back({"legacy size", f});
    }
    {
        Bytes f;  // legacy 1001: w x h x 2 wraps 32 bits
        AppendU32LE(f, 1001);
        // 0x80000000 x 2 x 2 is 2 to the power 33, which is 0 in 32 bits, so a size worked out in
        // 32 bits would look like an empty picture.
        AppendU32LE(f, 0x80000000u);
        AppendU32LE(f, 2);
        damaged.push_back({"legacy size overflow", f});
    }
    {
        Bytes f;  // legacy named palette with an unbounded name length
        AppendU32LE(f, 1004);
        // A zero where the width would stand marks a named palette, and the next word is the
        // name's length.
        AppendU32LE(f, 0);
        AppendU32LE(f, 0x7FFFFFFF);
        damaged.push_back({"legacy name length", f});
    }
    {
        Bytes f;  // legacy colour count above 256
        AppendU32LE(f, 1004);
        AppendU32LE(f, 32);
        AppendU32LE(f, 16);
        AppendU32LE(f, 5000);
        damaged.push_back({"legacy colour count", f});
    }
    {
        ItpDesc s;  // palette blocks naming a local index beyond the block's palette
        s.width = 16;
        s.height = 16;
        s.base = 1;
        s.palette = pal;
        s.levels = {Indices(16, 16, 4)};
        // The last 8 bytes are the IEND chunk, so the 100 bytes before it are block data. The byte
        // 15 has 15 in its low four bits, while a four-colour palette gives a block at most four
        // entries.
        Bytes f = fixtures::WriteItp(s);
        // Mode-1 data ends the IDAT: local indices of 15 in 4-entry blocks.
        for (size_t i = f.size() - 8 - 100; i < f.size() - 8; ++i) f[i] = 15;
        damaged.push_back({"palette block local index", f});
    }
    plat::AlertSink alerts;
    for (const auto& [what, bytes] : damaged) {
        DecodedImage img;
        EXPECT_EQ(Decode(bytes, &img), 0) << what;
        // A refusal must not leave a partly filled picture behind.
        EXPECT_TRUE(img.rgb.empty()) << what;
    }
}

TEST(ImageData, IpalDeltaColoursAndClearedEntries) {
    Bytes data;
    AppendU32LE(data, 0x10);
    AppendU32LE(data, 0x01);
    AppendU32LE(data, 0x02);
    ImageStream s(data.data(), data.size());
    PixelFormat f;
    f.baseFormat = 1;
    f.compression = 0;
    // The bytes at offsets 6 and 7 are the colour count, 3, and the zero at offset 4 means the
    // colours are inline, not named.
    uint8_t payload[8] = {0, 0, 0, 0, 0, 0, 3, 0};
    uint8_t colours[1024];
    // The filler makes it visible whether the entries after the third are really cleared.
    std::memset(colours, 0xAA, sizeof(colours));
    int count = 0;
    // The result is the number of bytes taken from the stream: three colours of four bytes.
    EXPECT_EQ(ReadItpPalette(f, s, {}, nullptr, &count, colours, nullptr, payload), 12);
    EXPECT_EQ(count, 3);
    // The stored words add up: 0x10, then 0x10 + 1 = 0x11, then 0x11 + 2 = 0x13.
    EXPECT_EQ(ReadU32LE(colours), 0x10u);
    EXPECT_EQ(ReadU32LE(colours + 4), 0x11u);
    EXPECT_EQ(ReadU32LE(colours + 8), 0x13u);
    for (int i = 12; i < 1024; ++i) ASSERT_EQ(colours[i], 0) << i;
}

TEST(ImageData, PaletteBlockModes) {
    uint8_t pal[1024] = {};
    for (int i = 0; i < 256; ++i) pal[i * 4 + 3] = 255;
    pal[7 * 4 + 3] = 0;  // the transparent index is the first with alpha 0
    // 16 x 16: 2 blocks, nibble byte 0x30: block 0 has 4 entries, block 1 none.
    Bytes d = {0x30, 10, 11, 12, 13, 0};
    // One block is 128 texels at four bits each, so 64 bytes. The high four bits come first: 0x21
    // selects entries 2 and 1, which are indices 12 and 11.
    for (int i = 0; i < 64; ++i) d.push_back(i == 0 ? 0x21 : 0x00);
    Bytes out(256, 0xEE);
    ASSERT_EQ(DecodePaletteBlocks(pal, d.data(), d.size(), out.data(), 16, 16), 1);
    EXPECT_EQ(out[0], 12);
    EXPECT_EQ(out[1], 11);
    EXPECT_EQ(out[2], 10);
    // The second block has no entries and no data in the stream, so its 128 texels take the
    // transparent index.
    for (int i = 128; i < 256; ++i) ASSERT_EQ(out[i], 7);
    // Sub-mode 1: list 2, 3, 255 for entry 0, 255 alone for the others.
    Bytes r = {0x30, 10, 11, 12, 13, 2, 1, 2, 3, 255};
    // The stream carries sixteen lists although this block has just four entries, so the unused
    // ones still need their end mark.
    for (int l = 1; l < 16; ++l) r.push_back(255);
    Bytes out2(256, 0xEE);
    ASSERT_EQ(DecodePaletteBlocks(pal, r.data(), r.size(), out2.data(), 16, 16), 1);
    // The pair 2, 3 skips two texels and then writes three, so texels 2 to 4 become 10. Skipped
    // texels keep what the buffer held before.
    EXPECT_EQ(out2[0], 0xEE);
    EXPECT_EQ(out2[1], 0xEE);
    EXPECT_EQ(out2[2], 10);
    EXPECT_EQ(out2[4], 10);
    EXPECT_EQ(out2[5], 0xEE);
    // Faults: a run past the block, an unknown sub-mode, a cut stream.
    Bytes longRun = r;
    // This is the skip of the first pair, and 200 is more than the 128 texels of a block.
    longRun[7] = 200;
    EXPECT_EQ(DecodePaletteBlocks(pal, longRun.data(), longRun.size(), out2.data(), 16, 16), 0);
    Bytes sub = r;
    sub[6] = 2;
    EXPECT_EQ(DecodePaletteBlocks(pal, sub.data(), sub.size(), out2.data(), 16, 16), 0);
    // Thirty bytes leave 24 of the 64 index bytes the first block needs.
    EXPECT_EQ(DecodePaletteBlocks(pal, d.data(), 30, out.data(), 16, 16), 0);
}

TEST(ImageData, TileConvertersAreExactInverses) {
    // 32-bit 16 x 8: the first 128 bytes of the stream are the first 4 texels of rows 0 to 7.
    Bytes stream(16 * 8 * 4);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = uint8_t(i);
    Bytes linear(stream.size());
    ASSERT_EQ(ConvertTiled16x8ToLinear(stream.data(), linear.data(), 16, 8, 32), 1);
    // A linear row is 64 bytes and each row takes 16 bytes from the start of the stream, so row 7
    // begins with stream byte 112.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(linear[row * 64], row * 16) << row;
    for (uint32_t bpp : {8u, 16u, 32u}) {
        const Bytes src = Texels(64 * 64 * bpp / 8, bpp);
        Bytes a(src.size()), b(src.size());
        ConvertLinearToTiled16x8(src.data(), a.data(), 64, 64, bpp);
        ConvertTiled16x8ToLinear(a.data(), b.data(), 64, 64, bpp);
        EXPECT_EQ(b, src);
        ConvertLinearToTiled32x32(src.data(), a.data(), 64, 64, bpp);
        ConvertTiled32x32ToLinear(a.data(), b.data(), 64, 64, bpp);
        EXPECT_EQ(b, src);
    }
    // A 16 x 8 picture can't fill one 32 x 32 tile, so the converter returns 0.
    EXPECT_EQ(ConvertTiled32x32ToLinear(stream.data(), linear.data(), 16, 8, 8), 0);
}

TEST(ImageData, CompressedChunksStopAtTheirBudget) {
    const Bytes data = Texels(300, 1);
    Bytes stream;
    for (size_t at : {0, 150}) {
        // Each half is packed on its own, so the stream is two blocks that unpack to 150 bytes
        // each.
        Bytes block(4 + LzCompressBound(150));
        block.resize(LzWriteBlock(data.data() + at, 150, block.data()));
        stream.insert(stream.end(), block.begin(), block.end());
    }
    Bytes out(300);
    ImageStream s(stream.data(), stream.size());
    EXPECT_EQ(ReadCompressedChunks(out.data(), 300, s), 300u);
    EXPECT_EQ(out, data);
    // A budget of 200: the second block would overrun and is refused.
    plat::AlertSink alerts;
    Bytes small(200, 0xEE);
    ImageStream s2(stream.data(), stream.size());
    // The first block fits in 200, but 150 + 150 does not. The result counts the bytes already
    // written, so a short count is how a caller notices.
    EXPECT_EQ(ReadCompressedChunks(small.data(), 200, s2), 150u);
    EXPECT_EQ(alerts.CountOf("解凍失敗"), 1u);
}
