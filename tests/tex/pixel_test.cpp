// Pixel access: read/write round trips, palettes, translucency, the frame guard.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tex_fixture.h"

using textest::TexDevice;
using namespace plat::gpu;

namespace {

// The tests change textures through the manager's calls and then check the result with Texel,
// which locks the texture directly and so does not depend on the calls under test. PaletteTexture
// supplies a small picture whose colours are easy to predict.
class TexPixels : public TexDevice {
protected:
    // Texel (x, y) of a slot's system texture as stored.
    uint32_t Texel(int slot, int x, int y) {
        TexEntry* e = m->Entry(slot);
        LockedRect lr;
        EXPECT_EQ(e->texture->LockRect(0, &lr, nullptr, LOCK_READONLY), OK);
        const uint32_t bpp = BytesPerPixelOf(e->SurfaceFormat());
        // Starts at zero because a 16-bit format fills only the low two bytes, and the upper half
        // must compare as 0.
        uint32_t v = 0;
        std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + size_t(lr.pitch) * y + size_t(x) * bpp, bpp);
        e->texture->UnlockRect(0);
        return v;
    }
    int PaletteTexture(const char* name) {
        uint8_t idx[16];
        // Texel x of each row uses colour x, so a test can look at colour 2 by reading (2, 0).
        for (int i = 0; i < 16; ++i) idx[i] = uint8_t(i % 4);
        uint8_t pal[1024];
        for (int i = 0; i < 256; ++i) {
            // The red byte is the index times 8, modulo 256: colour 2 has 16, and colour 32 wraps
            // to 0.
            pal[i * 4] = uint8_t(i * 8);
            pal[i * 4 + 1] = 0;
            pal[i * 4 + 2] = 0;
            pal[i * 4 + 3] = 0xFF;
        }
        return m->CreatePaletteTexture(name, 4, 4, idx, pal, 0);
    }
};

TEST_F(TexPixels, SixFiveSixRoundTripLeavesTheTextureUnchanged) {
    std::vector<uint8_t> rgb(8 * 8 * 3);
    // Varied bytes make swapped channels or shifted rows visible. The first pixel is 0, 37, 74,
    // which packs to red 9, green 9, blue 0.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
    const int s = m->CreateTexture("p565", 8, 8, rgb.data(), nullptr, 0);
    ASSERT_GE(s, 0);
    std::vector<uint32_t> before;
    for (int i = 0; i < 64; ++i) before.push_back(Texel(s, i % 8, i / 8));
    // Blue, green, red bytes -> 5:6:5.
    EXPECT_EQ(before[0], uint32_t((rgb[2] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[0] >> 3)));
    PixelRecord r;
    ASSERT_EQ(m->ReadPixels(s, &r), 1);
    EXPECT_EQ(r.bitsPerPixel, 16);
    EXPECT_EQ(r.formatFlag, 4);
    EXPECT_EQ(r.layoutFlag, 2048);
    uint16_t first;
    std::memcpy(&first, r.pixels, 2);
    EXPECT_EQ(first, before[0]);
    ASSERT_EQ(m->WritePixels(s, &r), 1);
    EXPECT_EQ(r.pixels, nullptr);  // the buffer went back
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Texel(s, i % 8, i / 8), before[i]) << i;
}

// A capture texture is read back whole, or not at all when asked for
// another size.
TEST_F(TexPixels, CaptureTextureIsReadOnlyAtItsOwnSize) {
    constexpr int kW = 32, kH = 16;
    std::vector<uint16_t> pixels(kW * kH);
    // Scatters the values, 0 then 40503 and so on, so a wrong row length cannot produce the same
    // picture.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 2654435761u >> 16);
    const int s = kernel->CreateCaptureTexture(pixels.data(), "capsize", kW, kH);
    ASSERT_GE(s, 0);
    // Holds 2048 texels, more than any size asked for below, so an unwanted write lands inside the
    // buffer and is noticed.
    std::vector<uint16_t> out(64 * 32, 0xABCD);
    EXPECT_EQ(kernel->ReadTexturePixels16(s, out.data(), kW, kH), 1);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
    EXPECT_EQ(out[kW * kH], 0xABCD);
    // Each side is tried too small and too large. 16 x 32 has the same 512 texels as the texture,
    // so comparing the total alone would not be enough.
    const struct {
        int w, h;
    } others[] = {{16, 16}, {64, 16}, {32, 8}, {32, 32}, {16, 32}};
    for (const auto& o : others) {
        std::fill(out.begin(), out.end(), uint16_t(0xABCD));
        EXPECT_EQ(kernel->ReadTexturePixels16(s, out.data(), o.w, o.h), 0) << o.w << "x" << o.h;
        EXPECT_EQ(std::count(out.begin(), out.end(), uint16_t(0xABCD)), std::ptrdiff_t(out.size()))
            << o.w << "x" << o.h << ": the destination was written";
    }
    kernel->ReleaseCaptureTexture(s);
    EXPECT_FALSE(m->IsUsed(s));
}

TEST_F(TexPixels, ThirtyTwoBitWritesReachTheTexture) {
    const int s = Make32("w32", 4, 4, std::vector<uint32_t>(16, 0xFF112233u));
    uint8_t* p = m->LockPixels(s);
    ASSERT_NE(p, nullptr);
    const uint32_t v = 0x80AABBCCu;
    // Texel 5 of a picture 4 wide is (1, 1).
    std::memcpy(p + 4 * 5, &v, 4);
    ASSERT_EQ(m->UnlockPixels(s, p), 1);
    EXPECT_EQ(Texel(s, 1, 1), 0x80AABBCCu);
    EXPECT_EQ(Texel(s, 0, 0), 0xFF112233u);
}

TEST_F(TexPixels, TranslucencyOfLoadedPictures) {
    const int opaque = Make32("opaque", 4, 4, std::vector<uint32_t>(16, 0xFF808080u));
    std::vector<uint32_t> px(16, 0xFF808080u);
    // One texel with alpha 0xFE, just below full, is enough to make the whole picture translucent.
    px[7] = 0xFE808080u;
    const int see = Make32("see", 4, 4, px);
    EXPECT_EQ(m->Entry(opaque)->format.useAlpha, 0);
    EXPECT_EQ(m->Entry(see)->format.useAlpha, 1);
    EXPECT_EQ(m->HasTranslucency(opaque), 0);
    // A slot number that is not valid counts as translucent.
    EXPECT_EQ(m->HasTranslucency(-1), 1);
    const int pal = PaletteTexture("palt");
    EXPECT_EQ(m->HasTranslucency(pal), 0);  // every palette alpha is 0xFF
}

TEST_F(TexPixels, ApplyPaletteReadsOnlyTheColoursGiven) {
    const int s = PaletteTexture("recol");
    ASSERT_GE(s, 0);
    int count = 0;
    // Either output may be null: here only the count is wanted, further down only the colours.
    ASSERT_EQ(m->GetPalette(s, nullptr, &count), 1);
    EXPECT_EQ(count, 256);
    const uint32_t old2 = Texel(s, 2, 0);
    // Two colours on the heap, so a read past them is caught.
    auto* two = static_cast<uint8_t*>(std::malloc(8));
    const uint8_t colours[8] = {0, 0, 0xF8, 0xFF, 0, 0xFC, 0, 0xFF};  // blue, green
    std::memcpy(two, colours, 8);
    // Only colours 0 and 1 are replaced. Texels with index 2 or 3 and the rest of the stored
    // palette have to keep their old values.
    ASSERT_EQ(m->ApplyPalette(s, two, 2), 1);
    std::free(two);
    EXPECT_EQ(Texel(s, 0, 0), 0x001Fu);  // R5G6B5 blue
    EXPECT_EQ(Texel(s, 1, 0), 0x07E0u);  // green
    EXPECT_EQ(Texel(s, 2, 0), old2);     // beyond the colours given: unchanged
    uint8_t pal[1024];
    m->GetPalette(s, pal, nullptr);
    EXPECT_EQ(pal[2], 0xF8);
    EXPECT_EQ(pal[8], 16);  // colour 2 kept
    EXPECT_EQ(m->ApplyPalette(s, nullptr, 2), 0);
}

TEST_F(TexPixels, PaletteFrameUploadTakesNewIndices) {
    const int s = PaletteTexture("movie");
    uint8_t frame[4 * 4];
    std::memset(frame, 3, sizeof frame);
    uint8_t pal[1024] = {};
    for (int i = 0; i < 256; ++i) pal[i * 4 + 3] = 0xFF;
    pal[3 * 4] = 0xFF;  // index 3 red
    // Texel (0, 0) had index 0 before, so it turns red only if the new indices are taken. Texel
    // (3, 3) had index 3 already and would turn red from the palette alone.
    ASSERT_EQ(m->UploadPaletteFrame(s, frame, 4, 4, 4, pal, 256), 1);
    EXPECT_EQ(Texel(s, 0, 0), 0xF800u);
    EXPECT_EQ(Texel(s, 3, 3), 0xF800u);
    PixelRecord r;
    ASSERT_EQ(m->ReadPixels(s, &r), 1);
    EXPECT_EQ(r.pixels, m->Entry(s)->indexCopy);  // linear indices are the slot's own copy
    EXPECT_EQ(r.pixels[5], 3);
}

TEST_F(TexPixels, TextureBoundThisFrameIsNotRead) {
    const int s = Make32("bound", 4, 4, std::vector<uint32_t>(16, 0xFF000000u));
    kernel->renderCommandList.BeginRecording(0);
    // Binding during recording marks the slot as used by the current frame, and the lock below is
    // then refused with an alert.
    m->BindStage0(s);
    plat::AlertSink alerts;
    EXPECT_EQ(m->LockPixels(s), nullptr);
    EXPECT_EQ(alerts.CountOf("now drawing\n"), 1u);
    // The lock is tried again only after the recorded commands are flushed and the frame serial
    // has moved on.
    kernel->renderCommandList.Flush(0);
    ++kernel->frameSerial;
    uint8_t* p = m->LockPixels(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->LockPixels(s), nullptr);  // already locked
    m->UnlockPixels(s, p);
}

}  // namespace

namespace {

// Blending single texels of a 480 x 272 surface in each of the three formats:
// channel by channel, truncated, the bits outside the colour left alone, and
// nothing done off the surface.
TEST(TexPixelBlend, TexelsMoveTowardsTheColourByT) {
    // Colours are given in 8 bits and cut to the width of each field before blending. In 5-5-5-1
    // at t 0.25, red 255 becomes 31 and 10 + 21 * 0.25 = 15.25 is stored as 15, while blue 128
    // becomes 16 and 30 - 14 * 0.25 = 26.5 is stored as 26.
    struct Case {
        const char* name;
        int bytes;
        int (*blend)(void*, int, int, int, int, int, int, float);
        uint32_t old;
        int red, green, blue;
        float t;
        uint32_t want;
    } cases[] = {
        // 32-bit: blue 10, green 20, red 30, alpha 77.
        {"32 half", 4, BlendPixel32, 0x4D1E140Au, 255, 0, 128, 0.5f, 0x4D8E0A45u},
        {"32 none", 4, BlendPixel32, 0x4D1E140Au, 255, 0, 128, 0.0f, 0x4D1E140Au},
        {"32 all", 4, BlendPixel32, 0x4D1E140Au, 255, 0, 128, 1.0f, 0x4DFF0080u},
        // 5-5-5-1: red 10, green 20, blue 30, bit 15 set or clear.
        {"1555 quarter", 2, BlendPixel1555, 0x8000u | 10u << 10 | 20u << 5 | 30u, 255, 0, 128, 0.25f,
         0x8000u | 15u << 10 | 15u << 5 | 26u},
        {"1555 keeps a clear bit 15", 2, BlendPixel1555, 10u << 10 | 20u << 5 | 30u, 255, 0, 128, 1.0f,
         31u << 10 | 0u << 5 | 16u},
        // 5-6-5: red 10, green 40, blue 20.
        {"565 half", 2, BlendPixel565, 10u << 11 | 40u << 5 | 20u, 255, 0, 128, 0.5f, 20u << 11 | 20u << 5 | 18u},
        {"565 all", 2, BlendPixel565, 10u << 11 | 40u << 5 | 20u, 255, 255, 7, 1.0f, 31u << 11 | 63u << 5 | 0u},
    };
    constexpr int kW = 480, kH = 272;
    for (const Case& c : cases) {
        // The 8 spare bytes catch a blend that works out rows from the width instead of the pitch:
        // at y 45 it would be 360 bytes off.
        const int pitch = kW * c.bytes + 8;  // rows may be wider than the picture
        std::vector<uint8_t> surface(size_t(pitch) * kH, 0xA5);
        auto texel = [&](int x, int y) {
            uint32_t v = 0;
            std::memcpy(&v, &surface[size_t(y) * pitch + size_t(x) * c.bytes], size_t(c.bytes));
            return v;
        };
        // The first and last texels of the surface and one inside, so the limits themselves are
        // covered.
        const struct {
            int x, y;
        } spots[] = {{0, 0}, {123, 45}, {479, 271}};
        for (const auto& at : spots) {
            std::memcpy(&surface[size_t(at.y) * pitch + size_t(at.x) * c.bytes], &c.old, size_t(c.bytes));
            EXPECT_EQ(c.blend(surface.data(), at.x, at.y, pitch, c.red, c.green, c.blue, c.t), 1) << c.name;
            EXPECT_EQ(texel(at.x, at.y), c.want) << c.name << " at " << at.x << "," << at.y;
        }
        const std::vector<uint8_t> before = surface;
        // One step past each edge. At x 480 the address still falls in the spare bytes of the row,
        // so a stray write would not crash and only the comparison with the copy reveals it.
        for (const auto& off : {std::pair{-1, 0}, std::pair{480, 0}, std::pair{0, -1}, std::pair{0, 272}})
            EXPECT_EQ(c.blend(surface.data(), off.first, off.second, pitch, c.red, c.green, c.blue, c.t), 0) << c.name;
        EXPECT_EQ(surface, before) << c.name;
        // None of the wanted values contains the byte 0xA5, so exactly three texels' worth of fill
        // bytes must be gone.
        EXPECT_EQ(std::count(surface.begin(), surface.end(), uint8_t(0xA5)),
                  std::ptrdiff_t(surface.size()) - 3 * c.bytes)
            << c.name << ": only the three texels changed";
    }
}

}  // namespace
