/*
 * Encodes a small ARGB image to PNG in memory, decodes it with libpng's simplified read API and
 * compares the channels, then checks that a zero width, null pixels and an unwritable path are
 * reported as failures.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/png_writer.h"

namespace {

std::vector<uint8_t> DecodeRgba(const std::vector<uint8_t>& bytes, uint32_t* w, uint32_t* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    // A failed decode returns an empty vector and leaves w and h alone, so the caller's zeros stop
    // the test at its size checks before px is indexed.
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {};
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
    *w = img.width;
    *h = img.height;
    return px;
}

TEST(GpuPng, EncodesRowsTopFirstWithAndWithoutAlpha) {
    // The third pixel, blue with alpha 0, must come back as (0, 0, 255, 0): colour is kept even
    // where it is fully transparent.
    const uint32_t argb[6] = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u};
    for (bool alpha : {true, false}) {
        auto bytes = plat::EncodePng(3, 2, argb, alpha);
        ASSERT_FALSE(bytes.empty());
        uint32_t w = 0, h = 0;
        auto px = DecodeRgba(bytes, &w, &h);
        ASSERT_EQ(w, 3u);
        ASSERT_EQ(h, 2u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(px[i * 4 + 0], (argb[i] >> 16) & 0xFF) << i;
            EXPECT_EQ(px[i * 4 + 1], (argb[i] >> 8) & 0xFF) << i;
            EXPECT_EQ(px[i * 4 + 2], argb[i] & 0xFF) << i;
            EXPECT_EQ(px[i * 4 + 3], alpha ? argb[i] >> 24 : 0xFFu) << i;
        }
    }
}

TEST(GpuPng, RefusesEmptyImagesAndUnwritablePaths) {
    const uint32_t one = 0;
    EXPECT_TRUE(plat::EncodePng(0, 1, &one, true).empty());
    EXPECT_TRUE(plat::EncodePng(1, 1, nullptr, true).empty());
    std::string err;
    EXPECT_FALSE(plat::WritePng("/nonexistent-dir/x.png", 1, 1, &one, true, &err));
    EXPECT_FALSE(err.empty());
    const std::string path = ::testing::TempDir() + "gpu_png_test.png";
    EXPECT_TRUE(plat::WritePng(path, 1, 1, &one, true, &err)) << err;
    std::remove(path.c_str());
}

}  // namespace
