// Pixel format descriptors from flag words, the validator, and block-compressed
// pixels decoded from hand-made blocks whose colours are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/pixelformat.h"

namespace {

TEST(PixelFormat, FlagWordsAndLegacyCodes) {
    struct Case {
        uint32_t flags;
        int base, compression, layout, bits, mipmap, alpha;
    } cases[] = {
        {0x108801, 0, 0, 0, 0, 0, -1},
        {0x210401, 1, 1, 1, 0, 0, -1},
        {0x400401, 2, -1, 1, 0, 0, -1},
        {0x108802, 4, 0, 0, 2, 0, -1},
        {0x8 | 0x2, 4, -1, -1, 1, 0, -1},
        {0x10 | 0x30000 | 0x4000 | 0x8000000 | 0x10000000, 5, 2, 4, 5, 1, 1},
        {0x3000000 | 0x2000 | 0x20000000, 6, -1, 0, 6, 0, 0},  // BC: layout bit 0x2000 means linear
        {0x4000000 | 0x1000, 8, -1, 2, 6, 0, -1},
        {0, -1, -1, -1, -1, 0, -1},
    };
    for (const Case& c : cases) {
        PixelFormat f;
        f.SetFromFlags(c.flags);
        EXPECT_EQ(f.baseFormat, c.base) << std::hex << c.flags;
        EXPECT_EQ(f.compression, c.compression) << std::hex << c.flags;
        EXPECT_EQ(f.pixelFormat, c.layout) << std::hex << c.flags;
        if (c.base >= 0) {
            EXPECT_EQ(f.pixelBitFormat, c.bits) << std::hex << c.flags;
        }
        EXPECT_EQ(f.mipmap, c.mipmap) << std::hex << c.flags;
        EXPECT_EQ(f.useAlpha, c.alpha) << std::hex << c.flags;
    }
    EXPECT_EQ(PixelFormat::LegacyCodeToFlags(1005), 0x210401u);
    EXPECT_EQ(PixelFormat::LegacyCodeToFlags(5), 0u);
    EXPECT_EQ(PixelFormat::LegacyCodeToFlags(0x40000011), 0x40000011u);
    EXPECT_EQ(PixelFormat::LegacyCodeToFlags(-2), 0xFFFFFFFEu);
    PixelFormat f;
    f.SetFromLegacyCode(1001);
    EXPECT_TRUE(f.Is16Bit());
    EXPECT_EQ(f.GetColourFlag(), 0x2u);
    EXPECT_EQ(f.GetLayoutFlag(), 0x800u);
    EXPECT_EQ(f.GetBitsPerPixel(), 16);
    f.SetFromFlags(0x2000000);
    EXPECT_EQ(f.GetBcType(), 2);
    EXPECT_EQ(f.GetBitsPerPixel(), 8);
}

TEST(PixelFormat, ValidateMessagesAndFix) {
    PixelFormat f;
    char text[512];
    int errors = 0, warnings = 0;
    EXPECT_EQ(f.Validate(text, sizeof text, &errors, &warnings, false), 1);
    EXPECT_STREQ(text, "error: Base format type is invalid.\n");
    f.SetFromFlags(0x18);  // 16-bit via 0x8 with a 32-bit bit also set
    f.pixelFormat = 1;
    f.itpRevision = 7;
    EXPECT_EQ(f.Validate(text, sizeof text, &errors, &warnings, true), 1);
    EXPECT_EQ(warnings, 1);
    EXPECT_STREQ(text,
                 "warning: Pixel format type is not match for 16bit color.\n"
                 "error: Itp revision type is undefined value.\n");
    EXPECT_EQ(f.pixelFormat, 0);  // fixed
    PixelFormat ok;
    ok.SetFromFlags(0x108801);
    ok.Validate(text, 8, &errors, &warnings, false);
    EXPECT_STREQ(text, "No erro");  // cut to the buffer
}

std::vector<uint8_t> Bc1(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

TEST(BcBlocks, ColourModesByHand) {
    uint32_t px[16];
    // Pure red (0xF800) over pure blue (0x001F): four-colour mode; indices 0,1,2,3 along row 0.
    DecodeBcBlock(1, Bc1(0xF800, 0x001F, 0b11100100).data(), px);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF0000FFu);
    EXPECT_EQ(px[2], 0xFFAA0055u);  // 170 x 255 / 255, 85 x 255 / 255
    EXPECT_EQ(px[3], 0xFF5500AAu);
    EXPECT_EQ(px[4], 0xFFFF0000u);  // row 1 uses index 0
    // c0 = c1: three-colour mode; index 3 is transparent with c0's colour mix (w = 255).
    DecodeBcBlock(1, Bc1(0x07E0, 0x07E0, 0b11100100).data(), px);
    EXPECT_EQ(px[2], 0xFF00FF00u);
    EXPECT_EQ(px[3], 0x0000FF00u);
    // 5-bit channel expansion: 0x0841 = r1 g2 b1 -> 8, 8, 8.
    DecodeBcBlock(1, Bc1(0x0841, 0x0000, 0).data(), px);
    EXPECT_EQ(px[0], 0xFF080808u);
}

TEST(BcBlocks, AlphaOfBc2AndBc3) {
    std::vector<uint8_t> b2(16, 0);
    b2[0] = 0xF0;  // pixel 0 alpha 0, pixel 1 alpha 15
    const auto colour = Bc1(0xFFFF, 0x0000, 0);
    std::memcpy(b2.data() + 8, colour.data(), 8);
    uint32_t px[16];
    DecodeBcBlock(2, b2.data(), px);
    EXPECT_EQ(px[0], 0x00FFFFFFu);
    EXPECT_EQ(px[1], 0xFFFFFFFFu);
    std::vector<uint8_t> b3(16, 0);
    b3[0] = 200;
    b3[1] = 60;
    b3[2] = 0b10001000 | 0b000;  // pixel 0 index 0, pixel 1 index 1, pixel 2 index 2 (bits 6..8)
    b3[2] = uint8_t(0 | 1 << 3 | (2 & 3) << 6);
    b3[3] = uint8_t(2 >> 2);
    std::memcpy(b3.data() + 8, colour.data(), 8);
    DecodeBcBlock(3, b3.data(), px);
    EXPECT_EQ(px[0] >> 24, 200u);
    EXPECT_EQ(px[1] >> 24, 60u);
    EXPECT_EQ(px[2] >> 24, (6u * 200 + 60) / 7);
    b3[0] = 50;  // a0 <= a1: six-step table with 0 and 255
    b3[1] = 100;
    b3[2] = uint8_t(6 | 7 << 3);
    b3[3] = 0;
    DecodeBcBlock(3, b3.data(), px);
    EXPECT_EQ(px[0] >> 24, 0u);
    EXPECT_EQ(px[1] >> 24, 255u);
}

TEST(BcBlocks, PictureEdgesFlipAndShortData) {
    // 6 x 6: 2 x 2 blocks, each a flat colour; only 6 columns and rows kept.
    std::vector<uint8_t> data;
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint16_t c : colours) {
        const auto b = Bc1(c, 0, 0);
        data.insert(data.end(), b.begin(), b.end());
    }
    ASSERT_EQ(BcDataBytes(1, 6, 6), data.size());
    std::vector<uint32_t> out(36 + 1, 0xDEADBEEF);
    EXPECT_TRUE(DecodeBcBlocks(out.data(), data.data(), uint32_t(data.size()), 1, 6, 6, false));
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[5], 0xFF00FF00u);
    EXPECT_EQ(out[35], 0xFFFFFFFFu);
    EXPECT_EQ(out[36], 0xDEADBEEFu);  // nothing past the picture
    EXPECT_TRUE(DecodeBcBlocks(out.data(), data.data(), uint32_t(data.size()), 1, 6, 6, true));
    EXPECT_EQ(out[0], 0xFF0000FFu);  // bottom-left block's colour now on top
    // Short data decodes what is there and reports it.
    EXPECT_FALSE(DecodeBcBlocks(out.data(), data.data(), 12, 1, 6, 6, false));
    EXPECT_EQ(out[35], 0u);
    EXPECT_FALSE(DecodeBcBlocks(out.data(), data.data(), 32, 9, 6, 6, false));
}

TEST(BcBlocks, ZOrderOfNonSquarePictures) {
    // 3 x 2 blocks (12 x 8): stored 0..3 go to (0,0), (0,1), (1,0), (1,1);
    // stored 4..7 fall below the picture and are passed over; 8 and 9 go to
    // (2,0) and (2,1).
    const uint32_t w = 12, h = 8;
    ASSERT_EQ(BcZOrderBytes(1, w, h), 10u * 8);
    std::vector<uint8_t> z(BcZOrderBytes(1, w, h), 0), linear(BcDataBytes(1, w, h));
    for (size_t s : {0, 1, 2, 3, 8, 9}) std::memset(z.data() + s * 8, int(s + 1), 8);
    UnswizzleBcBlocks(linear.data(), z.data(), z.size(), 1, w, h);
    const int expected[6] = {1, 3, 9, 2, 4, 10};  // linear order: row 0 then row 1
    for (int i = 0; i < 6; ++i) EXPECT_EQ(linear[size_t(i) * 8], expected[i]) << i;
    std::vector<uint8_t> back(z.size(), 0);
    SwizzleBcBlocks(back.data(), back.size(), linear.data(), 1, w, h);
    EXPECT_EQ(back, z);
    // Stored data that ends early: the blocks it does not reach are zero.
    std::vector<uint8_t> shortZ(z.begin(), z.begin() + 6 * 8);
    UnswizzleBcBlocks(linear.data(), shortZ.data(), shortZ.size(), 1, w, h);
    EXPECT_EQ(linear[2 * 8], 0);
    EXPECT_EQ(linear[5 * 8], 0);
    EXPECT_EQ(linear[4 * 8], 4);
    // A tall, thin picture (1 x 16 blocks) spreads its rows over 86 stored positions.
    ASSERT_EQ(BcZOrderBytes(3, 4, 64), 86u * 16);
    std::vector<uint8_t> tallZ(BcZOrderBytes(3, 4, 64), 0), tall(BcDataBytes(3, 4, 64));
    for (uint32_t row = 0; row < 16; ++row) {
        const uint32_t s = (row & 1) | (row & 2) << 1 | (row & 4) << 2 | (row & 8) << 3;
        std::memset(tallZ.data() + s * 16, int(row + 1), 16);
    }
    UnswizzleBcBlocks(tall.data(), tallZ.data(), tallZ.size(), 3, 4, 64);
    for (uint32_t row = 0; row < 16; ++row) EXPECT_EQ(tall[row * 16], row + 1) << row;
}

}  // namespace
