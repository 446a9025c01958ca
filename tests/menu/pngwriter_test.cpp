// The save picture's PNG encoder: its output decoded back by libpng pixel for
// pixel, the chunk layout, the stream inside IDAT, and short output buffers.
#include "menu/pngwriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/png_reader.h"

namespace {

std::vector<uint8_t> Picture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t s = seed;
    for (size_t i = 0; i < rgb.size(); ++i) {
        s = s * 1103515245u + 12345u;
        // Smooth areas with noise in them, so both short and long matches occur.
        rgb[i] = uint8_t((i / 3 % size_t(w)) * 2 + ((s >> 16) & 7));
    }
    return rgb;
}

uint32_t BE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void ExpectDecodesTo(const std::vector<uint8_t>& png, const std::vector<uint8_t>& rgb, int w, int h) {
    uint32_t dw = 0, dh = 0;
    std::vector<uint32_t> argb;
    ASSERT_TRUE(plat::DecodePngMemory(png.data(), png.size(), &dw, &dh, &argb));
    ASSERT_EQ(dw, uint32_t(w));
    ASSERT_EQ(dh, uint32_t(h));
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t want = 0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        ASSERT_EQ(argb[i], want) << "pixel " << i;
    }
}

TEST(PngWriter, DecodesBackPixelExact) {
    // Sizes from one pixel to pictures whose stream spans many output blocks.
    const struct { int w, h; } cases[] = {{1, 1}, {7, 3}, {160, 90}, {333, 211}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::vector<uint8_t> rgb = Picture(c.w, c.h, uint32_t(c.w * 31 + c.h));
        std::vector<uint8_t> out(rgb.size() * 2 + 1024);
        PngWriter writer;
        const int n = writer.Encode(rgb.data(), c.w, c.h, out.data(), int(out.size()));
        ASSERT_GT(n, 0);
        out.resize(size_t(n));
        ExpectDecodesTo(out, rgb, c.w, c.h);
    }
}

TEST(PngWriter, OnePixelChunkLayout) {
    const uint8_t px[3] = {0x12, 0x34, 0x56};
    uint8_t out[256];
    PngWriter writer;
    const int n = writer.Encode(px, 1, 1, out, sizeof out);
    ASSERT_GT(n, 8 + 25 + 12 + 12);
    EXPECT_EQ(std::memcmp(out, "\x89PNG\r\n\x1A\n", 8), 0);
    EXPECT_EQ(BE(out + 8), 13u);
    EXPECT_EQ(std::memcmp(out + 12, "IHDR", 4), 0);
    EXPECT_EQ(BE(out + 16), 1u);
    EXPECT_EQ(BE(out + 20), 1u);
    EXPECT_EQ(std::memcmp(out + 24, "\x08\x02\x00\x00\x00", 5), 0);
    // One IDAT holding the zlib stream of the filter byte and the pixel.
    const uint8_t* idat = out + 33;
    const uint32_t len = BE(idat);
    EXPECT_EQ(std::memcmp(idat + 4, "IDAT", 4), 0);
    uint8_t raw[16];
    uLongf rawLen = sizeof raw;
    ASSERT_EQ(uncompress(raw, &rawLen, idat + 8, len), Z_OK);
    ASSERT_EQ(rawLen, 4u);
    EXPECT_EQ(std::memcmp(raw, "\x00\x12\x34\x56", 4), 0);
    EXPECT_EQ(BE(idat + 8 + len), uint32_t(crc32(crc32(0, idat + 4, 4), idat + 8, len)));
    // IEND closes the file with its fixed CRC.
    ASSERT_EQ(n, int(33 + 12 + len + 12));
    EXPECT_EQ(std::memcmp(out + n - 12, "\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12), 0);
}

TEST(PngWriter, ShortBuffersGiveZero) {
    const std::vector<uint8_t> rgb = Picture(160, 90, 7);
    std::vector<uint8_t> big(100000);
    PngWriter writer;
    const int need = writer.Encode(rgb.data(), 160, 90, big.data(), int(big.size()));
    ASSERT_GT(need, 0);
    for (int capacity : {0, 1, 7, 8, 32, 33, 40, need / 2, need - 13, need - 1}) {
        std::vector<uint8_t> out(size_t(need) + 16, 0xEE);
        PngWriter w2;
        EXPECT_EQ(w2.Encode(rgb.data(), 160, 90, out.data(), capacity), 0) << capacity;
        // Nothing beyond the capacity is ever touched; 7 or less touches nothing.
        for (size_t i = size_t(capacity); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << capacity << " at " << i;
        if (capacity <= 7) {
            for (int i = 0; i < capacity; ++i) EXPECT_EQ(out[size_t(i)], 0xEE);
        }
    }
    std::vector<uint8_t> exact(static_cast<size_t>(need));
    EXPECT_EQ(writer.Encode(rgb.data(), 160, 90, exact.data(), need), need);
    EXPECT_EQ(writer.Encode(nullptr, 160, 90, exact.data(), need), 0);
    EXPECT_EQ(writer.Encode(rgb.data(), 0, 90, exact.data(), need), 0);
}

TEST(PngWriter, FileFromReadyRowsAndTheSmallParts) {
    // Two rows of 2 pixels, each row with its filter byte 0.
    const uint8_t rows[] = {0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
    uint8_t buf[512];
    uint8_t* p = buf;
    int left = sizeof buf;
    PngWriter w;
    ASSERT_EQ(PngWriter::WriteSignature(&p, &left), 1);
    ASSERT_EQ(w.WriteIHDR(&p, &left, 2, 2), 1);
    ASSERT_EQ(w.WriteIDATRaw(rows, sizeof rows, &p, &left), 1);
    ASSERT_EQ(w.WriteIEND(&p, &left), 1);
    EXPECT_EQ(left, int(sizeof buf) - int(p - buf));
    const std::vector<uint8_t> png(buf, p);
    ExpectDecodesTo(png, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 2);
    // A chunk that does not fit leaves the pointer and the count alone.
    uint8_t* q = buf;
    int small = 11;
    EXPECT_EQ(w.WriteIEND(&q, &small), 0);
    EXPECT_EQ(q, buf);
    EXPECT_EQ(small, 11);
    EXPECT_EQ(PngWriter::SwapU32(0x11223344u), 0x44332211u);
}

}  // namespace
