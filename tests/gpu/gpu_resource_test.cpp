// Textures in every format, render targets, buffers, shaders through
// declarations, read-backs and the lost-device cycle.
#include <cstring>
#include <iterator>

#include "gpu_test_fixture.h"

using namespace plat::gpu;
using gputest::ColorNear;
using gputest::kHeight;
using gputest::kWidth;

namespace {

using GpuResources = gputest::GpuTest;

// One 16-bit format with four hand-picked texels and the ARGB value each must read back as. The
// vectors hold 2x2 texels in row order, so index 2 is the first texel of the second row.
struct FormatCase {
    const char* name;
    Format format;
    std::vector<uint16_t> texels;  // 2x2, rows top first
    std::vector<uint32_t> expected;
};

// Each format is uploaded as raw 16-bit words, drawn texel for pixel and read back, so both the
// channel layout and the widening to 8 bits are checked.
TEST_F(GpuResources, SixteenBitFormatsSampleToTheirColours) {
    // Widening scales to the full 8-bit range: 0x8410 in R5G6B5 is red 16, green 32, blue 16, and
    // 16*255/31 gives 0x84 while 32*255/63 gives 0x82. In A4R4G4B4 each nibble is doubled, so
    // 0x7777 becomes 0x77777777. The X1 rows leave the top bit clear and must still come out
    // opaque; the A1 rows must turn that bit into alpha 0 or 255.
    const FormatCase cases[] = {
        {"R5G6B5", FMT_R5G6B5, {0xF800, 0x07E0, 0x001F, 0x8410}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284}},
        {"A1R5G5B5", FMT_A1R5G5B5, {0xFC00, 0x03E0, 0x801F, 0x0000}, {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0x00000000}},
        {"X1R5G5B5", FMT_X1R5G5B5, {0x7C00, 0x03E0, 0x001F, 0x7FFF}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"A4R4G4B4", FMT_A4R4G4B4, {0xF800, 0x80F0, 0x000F, 0x7777}, {0xFF880000, 0x8800FF00, 0x000000FF, 0x77777777}},
    };
    for (const FormatCase& c : cases) {
        Texture* t = MakeTexture(2, 2, c.format, c.texels.data());
        ASSERT_NE(t, nullptr) << c.name;
        TextureOnly(t);
        ClearAll();
        // Pixel centres lie at whole coordinates here, as in Direct3D 9. A quad from -0.5 to 1.5
        // covers pixels 0 and 1, and pixel 0 samples u = 0.5/2 = 0.25, the exact centre of texel
        // 0. Without the half-pixel shift the samples would fall on texel edges.
        DrawQuad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF);
        auto px = Pixels();
        // The read-back is one array of kWidth pixels per row, top row first, so the second texel
        // row starts at kWidth.
        const uint32_t got[4] = {px[0], px[1], px[kWidth], px[kWidth + 1]};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColorNear(got[i], c.expected[i])) << c.name << " texel " << i;
        // Unbound before the release, so the device is not left pointing at a texture this test
        // has finished with.
        dev->SetTexture(0, nullptr);
        t->Release();
    }
    // 32-bit without alpha reads as opaque.
    const uint32_t x8 = 0x00123456u;
    // The unused top byte is 0 in the source, so an expected alpha of 0xFF can't come from merely
    // copying the word.
    Texture* t = MakeTexture(1, 1, FMT_X8R8G8B8, &x8);
    TextureOnly(t);
    DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), 0xFF123456u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

// One compressed 4x4 block and the decoded colours of its top row. The block's size depends on the
// format: 8 bytes for DXT1, 16 for DXT3 and DXT5.
struct BlockCase {
    const char* name;
    Format format;
    std::vector<uint8_t> block;
    uint32_t expected[4];  // texels 0..3 of the top row
};

// Shared by the sampling test and the decoder test, so both paths are held to the same colours.
// Indices are read from the low bits up: 0xE4 is 11 10 01 00, which gives texels 0 to 3 the
// indices 0, 1, 2, 3. In the BC3 block the alpha bits 0x0E88 split into the 3-bit indices 0, 1, 2,
// 7; index 2 is 6*255/7 = 218 and index 7 is 255/7 = 36.
const BlockCase kBlocks[] = {
    // red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue
    {"BC1 four colours", FMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
    // c0 <= c1: index 2 is the average, index 3 transparent black
    {"BC1 three colours", FMT_DXT1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}, {0xFF0000FF, 0xFFFF0000, 0xFF80007F, 0x00000000}},
    // explicit alpha F, 8, 0, 4 over green
    {"BC2", FMT_DXT3, {0x8F, 0x40, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0}, {0xFF00FF00, 0x8800FF00, 0x0000FF00, 0x4400FF00}},
    // interpolated alpha 255, 0, 218, 36 over white
    {"BC3", FMT_DXT5, {0xFF, 0x00, 0x88, 0x0E, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0xFFFFFFFF, 0x00FFFFFF, 0xDAFFFFFF, 0x24FFFFFF}},
};

// Uploads each block as a whole 4x4 texture and compares the four pixels of the top row, where the
// table puts its four different indices.
TEST_F(GpuResources, BlockCompressedTexturesSampleToTheirColours) {
    for (const BlockCase& c : kBlocks) {
        Texture* t = MakeTexture(4, 4, c.format, c.block.data());
        ASSERT_NE(t, nullptr) << c.name;
        TextureOnly(t);
        ClearAll();
        DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        auto px = Pixels();
        // A tolerance of 2 per comparison leaves room for the rounding of interpolated colours,
        // which differs between GL implementations; the decoder test below allows 1.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColorNear(px[i], c.expected[i], 2)) << c.name << " texel " << i;
        dev->SetTexture(0, nullptr);
        t->Release();
    }
}

// The decoder used when the GL cannot take the blocks as they are.
TEST(GpuBlockDecode, MatchesDirect3DBlockLayout) {
    for (const BlockCase& c : kBlocks) {
        uint32_t out[16];
        // DecodeBlock fills all 16 texels of the block in ARGB; the first four are the top row. No
        // device is needed, hence TEST and not TEST_F.
        DecodeBlock(c.format, c.block.data(), out);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColorNear(out[i], c.expected[i], 1)) << c.name << " texel " << i;
    }
}

// Draws into a texture, reads it back directly, then draws it to the back buffer. The red band
// sits off centre in both directions, so an image flipped or mirrored on either path moves it and
// fails. The second half reuses the target to check depth testing with and without a depth
// surface.
TEST_F(GpuResources, RenderToTextureThenDrawItUpright) {
    Texture* rtTex = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &rtTex), OK);
    Surface* rtSurf = nullptr;
    ASSERT_EQ(rtTex->GetSurfaceLevel(0, &rtSurf), OK);
    Surface* back = nullptr;
    // Kept so the original target can be bound again later; the reference must be given back
    // before the test ends.
    ASSERT_EQ(dev->GetRenderTarget(0, &back), OK);

    ASSERT_EQ(dev->SetRenderTarget(0, rtSurf), OK);
    // Binding a target must also set the viewport to that target's size, 16x16 here, without a
    // SetViewport call.
    Viewport vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.width, 16u);
    EXPECT_EQ(vp.height, 16u);
    ClearAll(0xFF0000FFu);
    DiffuseOnly();
    DrawQuad(0, 0, 8, 4, 0xFFFF0000u);  // red band at the top left
    std::vector<uint32_t> inside;
    ASSERT_EQ(dev->ReadRenderTarget(rtSurf, &inside), OK);
    ASSERT_EQ(inside.size(), 256u);
    // The index is row * 16 + column. Row 1 lies inside the band, which covers rows 0 to 3, and
    // row 8 lies below it.
    EXPECT_EQ(inside[1 * 16 + 2], 0xFFFF0000u);
    EXPECT_EQ(inside[8 * 16 + 2], 0xFF0000FFu);

    ASSERT_EQ(dev->SetRenderTarget(0, back), OK);
    ClearAll();
    TextureOnly(rtTex);
    // Texel for pixel again: 16 texels over 16 pixels, shifted by half a pixel.
    DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    // Were the texture drawn upside down, the band would land in rows 12 to 15 and this pixel
    // would be blue. The pixel at (12, 1) does the same for left and right.
    EXPECT_EQ(Pixel(2, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(2, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(12, 1), 0xFF0000FFu);

    // The target with a depth surface of its own, then with none.
    Surface* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(16, 16, FMT_D16, &depth), OK);
    // The device's own depth surface, saved so it can be bound again once the 16x16 one has been
    // tried.
    Surface* autoDepth = nullptr;
    ASSERT_EQ(dev->GetDepthStencilSurface(&autoDepth), OK);
    ASSERT_EQ(dev->SetRenderTarget(0, rtSurf), OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), OK);
    // rtTex is still bound from the draw above and is now the render target. Drawing into a
    // texture that is also being sampled is undefined in GL, so it is unbound first.
    dev->SetTexture(0, nullptr);
    DiffuseOnly();
    // Depth is cleared to 0.5, between the two quads: the white one at 0.7 must fail the test and
    // the green one at 0.2 must pass.
    dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFFu, 0.7f);  // behind the cleared depth
    DrawQuad(0, 0, 8, 16, 0xFF00FF00u, 0.2f);
    ASSERT_EQ(dev->ReadRenderTarget(rtSurf, &inside), OK);
    EXPECT_EQ(inside[4 * 16 + 2], 0xFF00FF00u);
    // Column 12 is covered by the white quad alone, so black here shows that the quad was
    // rejected.
    EXPECT_EQ(inside[4 * 16 + 12], 0xFF000000u);
    ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), OK);
    // With no depth surface bound there is nothing to clear, and the call is refused instead of
    // ignored.
    EXPECT_EQ(dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), ERR_INVALIDCALL);
    // The same quad that was rejected before must now be drawn.
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFFu, 0.7f);  // no depth surface: no depth test
    ASSERT_EQ(dev->ReadRenderTarget(rtSurf, &inside), OK);
    EXPECT_EQ(inside[4 * 16 + 12], 0xFFFFFFFFu);
    dev->SetRenderTarget(0, back);
    dev->SetDepthStencilSurface(autoDepth);
    autoDepth->Release();
    depth->Release();

    back->Release();
    rtSurf->Release();
    // The count returned is what remains. Zero shows that neither the surface from GetSurfaceLevel
    // nor the device's texture and target bindings still hold the texture, which is why all of
    // them are undone first.
    EXPECT_EQ(rtTex->Release(), 0u);
}

// Copies the back buffer into system memory, once in the same layout and once narrowed to 5-6-5,
// and checks one pixel inside and one outside a cleared rectangle.
TEST_F(GpuResources, RenderTargetDataIntoSystemMemory) {
    ClearAll(0xFF203040u);
    // Right and bottom are exclusive, so pixels 0 to 3 are cleared in each direction and (9, 9)
    // keeps the first colour.
    Rect r{0, 0, 4, 4};
    dev->Clear(1, &r, CLEAR_TARGET, 0xFFFF8000u, 1.0f, 0);
    Surface* back = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(0, &back), OK);
    for (Format f : {FMT_A8R8G8B8, FMT_R5G6B5}) {
        Surface* sys = nullptr;
        ASSERT_EQ(dev->CreateOffscreenPlainSurface(kWidth, kHeight, f, POOL_SYSTEMMEM, &sys), OK);
        ASSERT_EQ(dev->GetRenderTargetData(back, sys), OK);
        LockedRect lr;
        ASSERT_EQ(sys->LockRect(&lr, nullptr, LOCK_READONLY), OK);
        const auto* row0 = static_cast<const uint8_t*>(lr.bits);
        // The pitch is counted in bytes and may be larger than the row, so rows are stepped on a
        // byte pointer and texels are copied out with memcpy.
        const auto* row9 = row0 + 9 * lr.pitch;
        if (f == FMT_A8R8G8B8) {
            uint32_t a, b;
            std::memcpy(&a, row0, 4);
            std::memcpy(&b, row9 + 9 * 4, 4);
            EXPECT_EQ(a, 0xFFFF8000u);
            EXPECT_EQ(b, 0xFF203040u);
        } else {
            uint16_t a, b;
            std::memcpy(&a, row0, 2);
            std::memcpy(&b, row9 + 9 * 2, 2);
            // Green 0x80 becomes 128/4 = 32 of 63. In the other colour 0x20, 0x30 and 0x40 become
            // 4, 12 and 8. Rounding and truncating agree for these values, so the test does not
            // depend on which one is used.
            EXPECT_EQ(a, (31 << 11) | (32 << 5) | 0);
            EXPECT_EQ(b, (4 << 11) | (12 << 5) | 8);
        }
        sys->UnlockRect();
        sys->Release();
    }
    // The destination must have the size of the source; nothing is scaled or cropped.
    Surface* small = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, FMT_A8R8G8B8, POOL_SYSTEMMEM, &small), OK);
    EXPECT_EQ(dev->GetRenderTargetData(back, small), ERR_INVALIDCALL);
    small->Release();
    back->Release();
}

// Fills a system-memory texture, copies it to a default-pool one and draws that. UpdateTexture
// works in this direction alone and needs matching sizes.
TEST_F(GpuResources, SystemTextureCopiedByUpdateTexture) {
    Texture* sys = nullptr;
    Texture* vid = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &sys), OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &vid), OK);
    LockedRect lr;
    // A sub-rectangle lock writes where it says.
    Rect r{1, 2, 3, 3};
    ASSERT_EQ(sys->LockRect(0, &lr, &r, 0), OK);
    static_cast<uint32_t*>(lr.bits)[0] = 0xFF00FF00u;
    static_cast<uint32_t*>(lr.bits)[1] = 0xFFFF00FFu;
    ASSERT_EQ(sys->UnlockRect(0), OK);
    EXPECT_EQ(dev->SetTexture(0, sys), ERR_INVALIDCALL);  // system memory is not drawn from
    ASSERT_EQ(dev->UpdateTexture(sys, vid), OK);
    TextureOnly(vid);
    ClearAll();
    DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(1, 2), 0xFF00FF00u);
    EXPECT_EQ(Pixel(2, 2), 0xFFFF00FFu);
    // ClearAll leaves opaque black, 0xFF000000, so a plain 0 shows that the untouched texel itself
    // was drawn and not the background.
    EXPECT_EQ(Pixel(0, 0), 0u);
    dev->SetTexture(0, nullptr);
    Texture* other = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &other), OK);
    // 4x4 into 8x8: the sizes differ.
    EXPECT_EQ(dev->UpdateTexture(sys, other), ERR_INVALIDCALL);
    // The wrong direction: the source must be the system-memory texture.
    EXPECT_EQ(dev->UpdateTexture(vid, sys), ERR_INVALIDCALL);
    other->Release();
    sys->Release();
    vid->Release();
}

// A texture refilled from system memory again and again (the minimap's way)
// takes only what changed: every update must still show exactly the source.
TEST_F(GpuResources, RepeatedUpdatesShowEveryChange) {
    Texture* sys = nullptr;
    Texture* vid = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &sys), OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &vid), OK);
    // The expected picture, kept beside the texture. Each step changes one entry here, and the
    // whole drawn image is compared with it.
    uint32_t texels[16] = {};
    // Changes one texel but locks and rewrites the whole level, so the locked rectangle gives no
    // hint of what changed; the update has to find that from the contents.
    auto put = [&](int x, int y, uint32_t argb) {
        texels[y * 4 + x] = argb;
        LockedRect lr;
        ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), OK);
        for (int row = 0; row < 4; ++row)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + row * lr.pitch, texels + row * 4, 16);
        ASSERT_EQ(sys->UnlockRect(0), OK);
    };
    struct Step {
        int x, y;
        uint32_t argb;
    };
    // Corners, a texel set back to what it was, the same texels again (no change), a middle one.
    const Step steps[] = {{0, 0, 0xFFFF0000u}, {3, 3, 0xFF00FF00u}, {0, 0, 0u},          {3, 0, 0xFF0000FFu},
                          {0, 3, 0xFFFFFF00u}, {0, 3, 0xFFFFFF00u}, {2, 1, 0xFF808080u}, {3, 3, 0u}};
    for (const Step& st : steps) {
        put(st.x, st.y, st.argb);
        ASSERT_EQ(dev->UpdateTexture(sys, vid), OK);
        TextureOnly(vid);
        ClearAll();
        DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        // All 16 texels are compared, not just the changed one, so a texel lost or left stale from
        // an earlier step is caught too.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel(x, y), texels[y * 4 + x]) << "after texel " << st.x << "," << st.y << " at " << x << "," << y;
        dev->SetTexture(0, nullptr);
    }
    // Texels written straight into the device copy: the next update still restores the source whole.
    LockedRect lr;
    // Runs only if the default-pool texture can be locked at all.
    if (vid->LockRect(0, &lr, nullptr, 0) == OK) {
        for (int row = 0; row < 4; ++row) std::memset(static_cast<uint8_t*>(lr.bits) + row * lr.pitch, 0x7F, 16);
        vid->UnlockRect(0);
        // The source has not changed since the last update. Comparing it with what was last sent
        // would find nothing to copy and leave the 0x7F bytes in place, so the write into the
        // device copy has to count as a change.
        ASSERT_EQ(dev->UpdateTexture(sys, vid), OK);
        TextureOnly(vid);
        ClearAll();
        DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, y), texels[y * 4 + x]) << x << "," << y;
        dev->SetTexture(0, nullptr);
    }
    sys->Release();
    vid->Release();
}

// Rows longer than one compared segment: changes at either end, across a
// segment's edge and (3-byte texels) inside a texel cut by that edge.
TEST_F(GpuResources, RepeatedUpdatesOfWideRowsShowEveryChange) {
    struct Case {
        Format format;
        uint32_t bytes;
    };
    for (const Case c : {Case{FMT_A8R8G8B8, 4}, Case{FMT_R8G8B8, 3}}) {
        SCOPED_TRACE(c.bytes);
        // 128 texels make rows of 512 bytes at 4 bytes each and 384 at 3 bytes, so both are longer
        // than 256 bytes.
        constexpr int kW = 128, kH = 2;
        Texture* sys = nullptr;
        Texture* vid = nullptr;
        ASSERT_EQ(dev->CreateTexture(kW, kH, 1, 0, c.format, POOL_SYSTEMMEM, &sys), OK);
        ASSERT_EQ(dev->CreateTexture(kW, kH, 1, 0, c.format, POOL_DEFAULT, &vid), OK);
        std::vector<uint32_t> texels(kW * kH, 0xFF000000u);
        // Alpha is forced to 0xFF in the expected texels. The 3-byte format has no alpha and reads
        // as opaque, so one expected image serves both formats. Copying the low c.bytes of the
        // little-endian word writes blue, green, red and, for 4 bytes, alpha.
        auto put = [&](int x, int y, uint32_t rgb) {
            texels[y * kW + x] = 0xFF000000u | rgb;
            LockedRect lr;
            ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), OK);
            for (int row = 0; row < kH; ++row)
                for (int col = 0; col < kW; ++col)
                    std::memcpy(static_cast<uint8_t*>(lr.bits) + row * lr.pitch + col * c.bytes, &texels[row * kW + col],
                                c.bytes);
            ASSERT_EQ(sys->UnlockRect(0), OK);
        };
        // Texel 85 of a 3-byte row straddles bytes 255-257 (blue before the
        // edge, green and red after it); 63 and 64 meet at a 4-byte row's edge.
        struct Step {
            int x, y;
            uint32_t rgb;
        };
        // Texel 85 is changed twice on purpose: 0x000011 alters only its blue byte, before the
        // edge, and 0x223311 then alters only green and red, after it. Texels 84 and 86 are its
        // neighbours, ending and starting next to the cut texel.
        const Step steps[] = {{0, 0, 0x102030u}, {kW - 1, 1, 0x405060u}, {63, 0, 0x708090u}, {64, 1, 0xA0B0C0u},
                              {85, 0, 0x000011u}, {85, 0, 0x223311u}, {86, 1, 0x0D0E0Fu}, {84, 0, 0x203040u}};
        for (const Step& st : steps) {
            put(st.x, st.y, st.rgb);
            ASSERT_EQ(dev->UpdateTexture(sys, vid), OK);
            // The two halves of each row side by side, 64 pixels each, point sampled.
            TextureOnly(vid);
            ClearAll();
            ASSERT_EQ(dev->SetFVF(kFvfTmpVtex), OK);
            // A row of 128 texels does not fit the 64-pixel width, so it is drawn in two strips.
            // Half 0 shows u from 0 to 0.5 in pixel rows 0 and 1, half 1 shows u from 0.5 to 1 in
            // rows 2 and 3.
            for (int half = 0; half < 2; ++half) {
                const float u0 = half * 0.5f, u1 = u0 + 0.5f, y0 = -0.5f + half * 2.0f, y1 = y0 + 2.0f;
                const gputest::TVertex v[4] = {{-0.5f, y0, 0.5f, 1, 0xFFFFFFFFu, 0, u0, 0},
                                      {63.5f, y0, 0.5f, 1, 0xFFFFFFFFu, 0, u1, 0},
                                      {-0.5f, y1, 0.5f, 1, 0xFFFFFFFFu, 0, u0, 1},
                                      {63.5f, y1, 0.5f, 1, 0xFFFFFFFFu, 0, u1, 1}};
                ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof(gputest::TVertex)), OK);
            }
            const std::vector<uint32_t> px = Pixels();
            ASSERT_EQ(px.size(), static_cast<size_t>(kWidth * kHeight));
            // Undoes the split: texel (85, 0) is in the second half, so it is looked up at pixel
            // row 0 + 1*2 = 2, column 85 - 64 = 21.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    EXPECT_EQ(px[(y + (x / 64) * 2) * kWidth + x % 64], texels[y * kW + x])
                        << "after texel " << st.x << " at " << x << "," << y;
            dev->SetTexture(0, nullptr);
        }
        sys->Release();
        vid->Release();
    }
}

// Checks the length of a full mip chain and that the sampler's mip filter decides which level is
// drawn.
TEST_F(GpuResources, MipLevelsHaveTheirSizesAndFilter) {
    Texture* t = nullptr;
    // A level count of 0 asks for the whole chain: 8x4, 4x2, 2x1, 1x1. The height stops at 1 while
    // the width goes on halving, which makes four levels.
    ASSERT_EQ(dev->CreateTexture(8, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    ASSERT_EQ(t->GetLevelCount(), 4u);
    SurfaceDesc d;
    ASSERT_EQ(t->GetLevelDesc(3, &d), OK);
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    // Level 0 red, level 1 green: a minified draw with a mip filter picks level 1.
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
    // Levels 2 and 3 are left unfilled; the draws below use levels 0 and 1. Size and pitch are
    // asked for again at each level because both change.
    for (uint32_t lv = 0; lv < 2; ++lv) {
        LockedRect lr;
        ASSERT_EQ(t->GetLevelDesc(lv, &d), OK);
        ASSERT_EQ(t->LockRect(lv, &lr, nullptr, 0), OK);
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = colours[lv];
        ASSERT_EQ(t->UnlockRect(lv), OK);
    }
    TextureOnly(t);
    dev->SetSamplerState(0, SAMP_MIPFILTER, TEXF_POINT);
    ClearAll();
    // Two texels per pixel in each direction give a level of detail of log2(2) = 1.
    DrawQuad(-0.5f, -0.5f, 3.5f, 1.5f, 0xFFFFFFFF);  // 8x4 texels onto 4x2 pixels
    EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);
    dev->SetSamplerState(0, SAMP_MIPFILTER, TEXF_NONE);
    // No clear is needed: the pixel is green from the draw before, so red can only come from this
    // one, with level 0 chosen.
    DrawQuad(-0.5f, -0.5f, 3.5f, 1.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Draws a quad through managed vertex and index buffers, then tries ranges that run just past the
// buffers and one that just fits.
TEST_F(GpuResources, IndexedDrawFromBuffers) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(gputest::TVertex), USAGE_WRITEONLY, kFvfTmpVtex, POOL_MANAGED, &vb), OK);
    ASSERT_EQ(dev->CreateIndexBuffer(6 * 2, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib), OK);
    void* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &p, LOCK_DISCARD), OK);
    auto* v = static_cast<gputest::TVertex*>(p);
    // Vertices 4..7 hold the quad; base vertex 4 reaches them.
    const gputest::TVertex quad[4] = {{4, 4, 0.5f, 1, 0xFF00FFFF, 0, 0, 0}, {12, 4, 0.5f, 1, 0xFF00FFFF, 0, 0, 0},
                                      {4, 12, 0.5f, 1, 0xFF00FFFF, 0, 0, 0}, {12, 12, 0.5f, 1, 0xFF00FFFF, 0, 0, 0}};
    std::memcpy(v + 4, quad, sizeof quad);
    ASSERT_EQ(vb->Unlock(), OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), OK);
    const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(ib->Unlock(), OK);
    DiffuseOnly();
    ClearAll();
    dev->SetFVF(kFvfTmpVtex);
    dev->SetStreamSource(0, vb, 0, sizeof(gputest::TVertex));
    dev->SetIndices(ib);
    // Base vertex 4 is added to each index, so indices 0 to 3 reach vertices 4 to 7. The 4 after
    // the minimum index is the number of vertices used, and the last two arguments are the first
    // index and the triangle count.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 4, 0, 4, 0, 2), OK);
    EXPECT_EQ(Pixel(8, 8), 0xFF00FFFFu);
    EXPECT_EQ(Pixel(2, 2), 0xFF000000u);
    // Out of range: refused, nothing read past the buffers.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 5, 0, 4, 0, 2), ERR_INVALIDCALL);
    // Two triangles from index 3 need indices 3 to 8, but the buffer holds six.
    EXPECT_EQ(dev->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 3, 2), ERR_INVALIDCALL);
    // One triangle from vertex 6 needs vertex 8.
    EXPECT_EQ(dev->DrawPrimitive(PT_TRIANGLELIST, 6, 1), ERR_INVALIDCALL);
    // The limit from the other side: a strip of two triangles uses 2 + 2 = 4 vertices, 4 to 7,
    // which ends exactly at the end of the buffer.
    EXPECT_EQ(dev->DrawPrimitive(PT_TRIANGLESTRIP, 4, 2), OK);
    EXPECT_EQ(vb->Lock(4, 1000, &p, 0), ERR_INVALIDCALL);
    // The refused lock must not leave the buffer locked, so there is nothing to unlock.
    EXPECT_EQ(vb->Unlock(), ERR_INVALIDCALL);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    // With no stream bound there are no vertices to read, whatever the range.
    EXPECT_EQ(dev->DrawPrimitive(PT_TRIANGLELIST, 0, 1), ERR_INVALIDCALL);
    vb->Release();
    ib->Release();
}

// Fixed-function 3D: row-vector matrices as given, and Direct3D's clip depth
// 0..w (a point at z < 0 is clipped, z = 0.1 lands at depth 0.1).
TEST_F(GpuResources, TransformedVerticesUseDirect3DClipSpace) {
    struct V {
        float x, y, z;
        uint32_t c;
    };
    // The corners (-1, 1), (3, 1) and (-1, -3) make one triangle that covers the whole clip
    // square, so with no transform set any pixel can be probed.
    auto tri = [&](float z, uint32_t c) {
        const V v[3] = {{-1, 1, z, c}, {3, 1, z, c}, {-1, -3, z, c}};
        dev->SetFVF(FVF_XYZ | FVF_DIFFUSE);
        dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(V));
    };
    DiffuseOnly();
    // Culling is off so that a missing triangle can only mean clipping or the depth test.
    dev->SetRenderState(RS_CULLMODE, CULL_NONE);
    ClearAll();
    // OpenGL's own clip range of -w..w would keep this triangle; with 0..w it must vanish and
    // leave the background.
    tri(-0.1f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(30, 30), 0xFF000000u);
    tri(0.1f, 0xFFFF0000u);
    EXPECT_EQ(Pixel(30, 30), 0xFFFF0000u);
    dev->SetRenderState(RS_ZFUNC, CMP_LESS);
    // This quad at 0.15 must fail and the next at 0.05 must pass, which places the stored depth
    // between them. Under OpenGL's usual mapping z = 0.1 would be stored as (0.1 + 1)/2 = 0.55,
    // and the 0.15 quad would wrongly show.
    DrawQuad(0, 0, 64, 64, 0xFF00FF00u, 0.15f);
    EXPECT_EQ(Pixel(30, 30), 0xFFFF0000u);
    DrawQuad(0, 0, 64, 64, 0xFF00FF00u, 0.05f);
    EXPECT_EQ(Pixel(30, 30), 0xFF00FF00u);

    // World translation in the fourth row moves a small triangle to the right half.
    dev->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    Matrix world;
    // Element 12 starts the fourth row, which holds the translation for row vectors. Corner x = -1
    // becomes -1*0.25 + 0.5 = 0.25.
    world.m[12] = 0.5f;
    world.m[0] = world.m[5] = 0.25f;
    dev->SetTransform(TS_WORLD, &world);
    ClearAll();
    tri(0.5f, 0xFFFFFFFFu);
    // Corner (-1, 1) lands at clip (0.25, 0.25): pixel (40, 24).
    EXPECT_EQ(Pixel(44, 28), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(36, 28), 0xFF000000u);
    EXPECT_EQ(Pixel(44, 20), 0xFF000000u);
}

// The seven-float4 declaration with a vertex program that reads v0 and v2
// and a constant.
TEST_F(GpuResources, DeclarationVertexDrawnThroughAShader) {
    // Seven elements and the terminator. Element i starts at byte 16*i, so a vertex takes 112
    // bytes and v2 starts at byte 32.
    VertexElement decl[8];
    for (int i = 0; i < 7; ++i) {
        decl[i].offset = static_cast<uint16_t>(16 * i);
        decl[i].type = DECLTYPE_FLOAT4;
        decl[i].usage = DECLUSAGE_POSITION;
        decl[i].usageIndex = static_cast<uint8_t>(i);
    }
    // Marks the end of the list; the count passed to the device includes it.
    decl[7].type = DECLTYPE_UNUSED;
    VertexDeclaration* vd = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(decl, 8, &vd), OK);
    TranslatedProgram vp;
    vp.kind = ProgramKind::Vertex;
    // A fragment with VsMain and its declarations but no main, so it is not a complete GLSL shader
    // by itself. Its inputs take locations 0 and 2, matching the element numbers, and the five
    // elements between and after them go unread.
    vp.glsl =
        "layout(location = 0) in vec4 v0;\nlayout(location = 2) in vec4 v2;\n"
        "uniform vec4 uVsC[96];\nout vec4 vD0, vD1, vT0, vT1, vT2, vT3;\nout float vFog;\n"
        "vec4 VsMain() { vD0 = v2 * uVsC[4]; vD1 = vec4(0.0); vT0 = vT1 = vT2 = vT3 = vec4(0.0); vFog = 1.0;\n"
        "  return v0; }\n";
    Shader* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vp, &vs), OK);
    // 28 floats are the seven float4 elements. Floats 0 to 3 are v0 and floats 8 to 11 are v2.
    float verts[3][28] = {};
    const float pos[3][2] = {{-1, 1}, {3, 1}, {-1, -3}};
    for (int i = 0; i < 3; ++i) {
        verts[i][0] = pos[i][0];
        verts[i][1] = pos[i][1];
        verts[i][2] = 0.5f;
        verts[i][3] = 1;
        verts[i][8] = 1;  // v2 = white
        verts[i][9] = 1;
        verts[i][10] = 1;
        verts[i][11] = 1;
    }
    // Goes into constant register 4. White from v2 times (0, 1, 0, 1) gives opaque green, so the
    // expected pixel needs both the right attribute and the right register.
    const float half[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    dev->SetVertexShaderConstantF(4, half, 1);
    dev->SetVertexDeclaration(vd);
    dev->SetVertexShader(vs);
    DiffuseOnly();
    ClearAll();
    ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, verts, 112), OK);
    EXPECT_EQ(Pixel(30, 30), 0xFF00FF00u);
    // Both are unbound before their last references go.
    dev->SetVertexShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    vs->Release();
    vd->Release();

    // A program that does not compile is refused at creation.
    TranslatedProgram bad = vp;
    bad.glsl = "vec4 VsMain() { return undefined_name; }\n";
    Shader* none = nullptr;
    EXPECT_EQ(dev->CreateVertexShader(bad, &none), ERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    // The program itself compiled above, so its kind alone makes this call fail.
    EXPECT_EQ(dev->CreatePixelShader(vp, &none), ERR_INVALIDCALL);  // wrong kind
}

// Walks the device through lost, not reset and working again. Managed textures must survive with
// their contents, while a living default-pool resource must block the Reset.
TEST_F(GpuResources, LostDeviceResetKeepsManagedAndNeedsDefaultReleased) {
    const uint32_t texel = 0xFF3366CCu;
    Texture* managed = MakeTexture(1, 1, FMT_A8R8G8B8, &texel, POOL_MANAGED);
    Texture* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), OK);

    // The reported state moves from ERR_DEVICELOST to ERR_DEVICENOTRESET, the point from which a
    // Reset may be tried.
    dev->SimulateDeviceLost(1);
    EXPECT_EQ(dev->TestCooperativeLevel(), ERR_DEVICELOST);
    EXPECT_EQ(dev->Present(), ERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), ERR_DEVICENOTRESET);
    const PresentParams pp = gputest::TestParams();
    EXPECT_EQ(dev->Reset(pp), ERR_INVALIDCALL);  // the default-pool target is still alive
    // A refused Reset changes nothing about the state; the caller can release what is left and try
    // again.
    EXPECT_EQ(dev->TestCooperativeLevel(), ERR_DEVICENOTRESET);
    target->Release();
    ASSERT_EQ(dev->Reset(pp), OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), OK);

    // The caller recreates its default-pool resources; managed ones still draw.
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), OK);
    TextureOnly(managed);
    ClearAll();
    DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    // The managed texture was not refilled by the test, so its texel must have been restored by
    // the device.
    EXPECT_EQ(Pixel(0, 0), texel);
    uint32_t v = 0;
    // Render states are back at their defaults after a Reset, with the depth test on.
    dev->GetRenderState(RS_ZENABLE, &v);
    EXPECT_EQ(v, 1u);
    dev->SetTexture(0, nullptr);
    target->Release();
    managed->Release();
    EXPECT_EQ(dev->Present(), OK);
}

// The caller's references to the device's own targets block a Reset, as
// Direct3D does; the device's bindings do not.
TEST_F(GpuResources, ResetRefusedWhileTheOwnTargetsAreHeld) {
    const PresentParams pp = gputest::TestParams();
    // Takes one reference at a time: the back buffer, the depth surface, then the current render
    // target. Each must be enough to block the Reset.
    for (int which = 0; which < 3; ++which) {
        Surface* held = nullptr;
        const Result got = which == 0   ? dev->GetBackBuffer(&held)
                           : which == 1 ? dev->GetDepthStencilSurface(&held)
                                        : dev->GetRenderTarget(0, &held);
        ASSERT_EQ(got, OK);
        EXPECT_EQ(dev->Reset(pp), ERR_INVALIDCALL) << which;
        // A refused Reset puts even a device that was working into the not-reset state, and only
        // the successful Reset below brings it back.
        EXPECT_EQ(dev->TestCooperativeLevel(), ERR_DEVICENOTRESET);
        held->Release();
        EXPECT_EQ(dev->Reset(pp), OK) << which;
        EXPECT_EQ(dev->TestCooperativeLevel(), OK);
    }
}

// The back buffer has the format asked for: 5-6-5 precision, and no alpha
// channel without A8R8G8B8.
TEST_F(GpuResources, BackBufferInTheFormatAskedFor) {
    // In 5-6-5 the value 0x80 is stored as 16 or 32 and widens to 0x84 or 0x82. The two 32-bit
    // rows use the same clear colour, so they differ only in whether alpha 0x10 is kept or reads
    // as 0xFF.
    struct Case {
        Format format;
        uint32_t clear, expected;
    } cases[] = {
        {FMT_R5G6B5, 0x00808080u, 0xFF848284u},
        {FMT_X8R8G8B8, 0x10203040u, 0xFF203040u},
        {FMT_A8R8G8B8, 0x10203040u, 0x10203040u},
    };
    for (const auto& c : cases) {
        PresentParams pp = gputest::TestParams();
        pp.backBufferFormat = c.format;
        ASSERT_EQ(dev->Reset(pp), OK);
        Surface* bb = nullptr;
        ASSERT_EQ(dev->GetBackBuffer(&bb), OK);
        SurfaceDesc desc;
        bb->GetDesc(&desc);
        EXPECT_EQ(desc.format, c.format);
        // Released before the next round, since a held back buffer would make the next Reset fail.
        bb->Release();
        ClearAll(c.clear);
        EXPECT_EQ(Pixel(5, 5), c.expected) << c.format;
    }
    PresentParams bad = gputest::TestParams();
    // A block-compressed format can't be a back buffer.
    bad.backBufferFormat = FMT_DXT1;
    EXPECT_EQ(dev->Reset(bad), ERR_INVALIDCALL);
    // The refused Reset leaves the device waiting for a good one, so the test ends by giving it
    // the usual parameters.
    ASSERT_EQ(dev->Reset(gputest::TestParams()), OK);
}

// The desktop's mode is asked for without a device, then compared with what the windowed device
// reports. The vertex processing switch only has to return what was set.
TEST_F(GpuResources, DisplayModeAndVertexProcessing) {
    DisplayMode desk, mode;
    ASSERT_EQ(Device::GetAdapterDisplayMode(&desk), OK);
    EXPECT_GT(desk.width, 0u);
    EXPECT_GT(desk.height, 0u);
    EXPECT_TRUE(desk.format == FMT_X8R8G8B8 || desk.format == FMT_R5G6B5);
    ASSERT_EQ(dev->GetDisplayMode(&mode), OK);  // windowed: the desktop's
    EXPECT_EQ(mode.width, desk.width);
    EXPECT_EQ(mode.format, desk.format);
    EXPECT_EQ(Device::GetAdapterDisplayMode(nullptr), ERR_INVALIDCALL);

    EXPECT_EQ(dev->SetSoftwareVertexProcessing(true), OK);
    EXPECT_TRUE(dev->GetSoftwareVertexProcessing());
    EXPECT_EQ(dev->SetSoftwareVertexProcessing(false), OK);
    EXPECT_FALSE(dev->GetSoftwareVertexProcessing());
}

// Dirty rectangles are checked against the 8x4 level and accepted for a system-memory texture but
// not for a default-pool one.
TEST_F(GpuResources, DirtyRectsAreChecked) {
    Texture* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 4, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &t), OK);
    // Right and bottom are exclusive: the first rectangle reaches the edges exactly, the second is
    // one column too wide, and the third has left equal to right and so covers nothing.
    const Rect inside{1, 1, 8, 4}, outside{0, 0, 9, 4}, empty{2, 2, 2, 3};
    EXPECT_EQ(t->AddDirtyRect(nullptr), OK);
    EXPECT_EQ(t->AddDirtyRect(&inside), OK);
    EXPECT_EQ(t->AddDirtyRect(&outside), ERR_INVALIDCALL);
    EXPECT_EQ(t->AddDirtyRect(&empty), ERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(dev->CreateTexture(8, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &t), OK);
    EXPECT_EQ(t->AddDirtyRect(nullptr), ERR_INVALIDCALL);
    t->Release();
}

// The hook makes each kind of creation fail with the code it returns, and
// sees the format and usage asked for.
TEST_F(GpuResources, CreationFailureHookForcesEachKindToFail) {
    struct Seen {
        CreateKind kind;
        Format format;
        uint32_t usage;
    };
    std::vector<Seen> seen;
    Texture* t0 = nullptr;
    CreateKind failing = CreateKind::Texture;
    Result code = ERR_OUTOFVIDEOMEMORY;
    // The hook captures failing and code by reference, so the loop below can change what fails,
    // and how, without installing it again.
    dev->SetCreateFailureHook([&](CreateKind kind, Format format, uint32_t usage) {
        seen.push_back({kind, format, usage});
        return kind == failing ? code : OK;
    });
    // Each creation, made once with its kind failing and once with it passing.
    auto create = [&](CreateKind kind) -> Result {
        Texture* t = nullptr;
        Surface* s = nullptr;
        VertexBuffer* vb = nullptr;
        IndexBuffer* ib = nullptr;
        Result r = ERR_FAIL;
        switch (kind) {
            case CreateKind::Texture: r = dev->CreateTexture(4, 4, 1, 0, FMT_DXT1, POOL_MANAGED, &t); break;
            case CreateKind::RenderTargetTexture:
                r = dev->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_R5G6B5, POOL_DEFAULT, &t);
                break;
            case CreateKind::Surface: r = dev->CreateRenderTarget(4, 4, FMT_A8R8G8B8, &s); break;
            case CreateKind::DepthSurface: r = dev->CreateDepthStencilSurface(4, 4, FMT_D16, &s); break;
            case CreateKind::VertexBuffer: r = dev->CreateVertexBuffer(64, USAGE_WRITEONLY, 0, POOL_MANAGED, &vb); break;
            case CreateKind::IndexBuffer:
                r = dev->CreateIndexBuffer(64, USAGE_DYNAMIC, FMT_INDEX32, POOL_DEFAULT, &ib);
                break;
        }
        // The out pointer must be set exactly when the call succeeds; a failed creation must not
        // hand out an object.
        EXPECT_EQ(Failed(r), !t && !s && !vb && !ib);
        if (t) t->Release();
        if (s) s->Release();
        if (vb) vb->Release();
        if (ib) ib->Release();
        return r;
    };
    const CreateKind kinds[] = {CreateKind::Texture,      CreateKind::RenderTargetTexture, CreateKind::Surface,
                                CreateKind::DepthSurface, CreateKind::VertexBuffer,        CreateKind::IndexBuffer};
    const Result codes[] = {ERR_INVALIDCALL, ERR_OUTOFVIDEOMEMORY, ERR_OUTOFMEMORY, ERR_NOTAVAILABLE};
    // Six kinds share four codes, so the fifth and sixth kinds take codes 0 and 1 again. This
    // shows that the hook's own code is returned, not a fixed one.
    for (size_t i = 0; i < std::size(kinds); ++i) {
        failing = kinds[i];
        code = codes[i % std::size(codes)];
        EXPECT_EQ(create(kinds[i]), code) << static_cast<int>(kinds[i]);
        // The next kind, wrapping round at the end, is set to fail instead. The hook is still
        // active, so success shows that the creation was reported under its own kind.
        failing = kinds[(i + 1) % std::size(kinds)];
        EXPECT_EQ(create(kinds[i]), OK) << static_cast<int>(kinds[i]);
    }
    // Each kind was created twice, so entries 0 and 1 are the plain texture and entries 2 and 3
    // the render target texture. The check guards the indexing below.
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0].format, FMT_DXT1);
    EXPECT_EQ(seen[2].kind, CreateKind::RenderTargetTexture);
    EXPECT_EQ(seen[2].format, FMT_R5G6B5);
    EXPECT_EQ(seen[2].usage, static_cast<uint32_t>(USAGE_RENDERTARGET));
    EXPECT_EQ(seen.back().kind, CreateKind::IndexBuffer);
    EXPECT_EQ(seen.back().format, FMT_INDEX32);
    EXPECT_EQ(seen.back().usage, static_cast<uint32_t>(USAGE_DYNAMIC));
    // System-memory resources and a Reset (the device's own targets) never ask it;
    // without the hook everything goes through again.
    dev->SetCreateFailureHook([](CreateKind, Format, uint32_t) { return ERR_OUTOFVIDEOMEMORY; });
    EXPECT_EQ(dev->Reset(gputest::TestParams()), OK);
    Texture* sys = nullptr;
    VertexBuffer* sysVb = nullptr;
    Surface* plain = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_R5G6B5, POOL_SYSTEMMEM, &sys), OK);
    EXPECT_EQ(dev->CreateVertexBuffer(256, 0, 0, POOL_SYSTEMMEM, &sysVb), OK);
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(4, 4, FMT_A8R8G8B8, POOL_SYSTEMMEM, &plain), OK);
    // The counterpart: the same texture in the default pool does ask and is refused.
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, FMT_R5G6B5, POOL_DEFAULT, &t0), ERR_OUTOFVIDEOMEMORY);
    if (sys) sys->Release();
    if (sysVb) sysVb->Release();
    if (plain) plain->Release();
    dev->SetCreateFailureHook(nullptr);
    for (CreateKind k : kinds) EXPECT_EQ(create(k), OK);
}

// Locks of device buffers can be made to fail; a refused lock leaves the
// buffer unlocked, and buffers in system memory never ask.
TEST_F(GpuResources, LockFailureHookRefusesDeviceBufferLocks) {
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    VertexBuffer* sysVb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, USAGE_WRITEONLY, 0, POOL_DEFAULT, &vb), OK);
    ASSERT_EQ(dev->CreateIndexBuffer(64, USAGE_WRITEONLY, FMT_INDEX16, POOL_DEFAULT, &ib), OK);
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, POOL_SYSTEMMEM, &sysVb), OK);
    // Records each question, so the test can tell a lock that was allowed from one that never
    // asked.
    std::vector<CreateKind> asked;
    dev->SetLockFailureHook([&](CreateKind kind) {
        asked.push_back(kind);
        return kind == CreateKind::IndexBuffer ? ERR_INVALIDCALL : OK;
    });
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), OK);
    EXPECT_EQ(vb->Unlock(), OK);
    EXPECT_EQ(ib->Lock(0, 0, &p, 0), ERR_INVALIDCALL);
    EXPECT_EQ(ib->Unlock(), ERR_INVALIDCALL);  // nothing was locked
    EXPECT_EQ(sysVb->Lock(0, 0, &p, 0), OK);
    EXPECT_EQ(sysVb->Unlock(), OK);
    // Exactly two questions: the system-memory buffer asked nothing, and neither did any of the
    // unlocks.
    EXPECT_EQ(asked, (std::vector<CreateKind>{CreateKind::VertexBuffer, CreateKind::IndexBuffer}));
    dev->SetLockFailureHook(nullptr);
    // The same buffer locks normally once the hook is gone, so the refusal left nothing behind.
    EXPECT_EQ(ib->Lock(0, 0, &p, 0), OK);
    EXPECT_EQ(ib->Unlock(), OK);
    vb->Release();
    ib->Release();
    sysVb->Release();
}

// A sweep of invalid arguments and calls out of order. Each must return an error and leave the
// object or device usable, which the valid calls mixed in between confirm.
TEST_F(GpuResources, BadCallsAreRefused) {
    Texture* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, static_cast<Format>(999), POOL_MANAGED, &t), ERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(0, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), ERR_INVALIDCALL);
    // A render target must be in the default pool, and by the next call it must not be in a
    // compressed format.
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_MANAGED, &t), ERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_DXT1, POOL_DEFAULT, &t), ERR_INVALIDCALL);
    // Still null after four refused creations.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(dev->CreateDepthStencilSurface(4, 4, FMT_A8R8G8B8, nullptr), ERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateIndexBuffer(12, 0, FMT_A8R8G8B8, POOL_MANAGED, nullptr), ERR_INVALIDCALL);

    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    LockedRect lr;
    Rect outside{4, 4, 9, 8};
    Rect empty{4, 4, 4, 8};
    Rect negative{-1, 0, 2, 2};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), ERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &lr, &empty, 0), ERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &lr, &negative, 0), ERR_INVALIDCALL);
    // The texture has one level, so level 1 does not exist.
    EXPECT_EQ(t->LockRect(1, &lr, nullptr, 0), ERR_INVALIDCALL);
    // None of the four refused locks may count as a lock.
    EXPECT_EQ(t->UnlockRect(0), ERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL);  // already locked
    EXPECT_EQ(t->UnlockRect(0), OK);
    Surface* s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), OK);
    // The same surface is tried in both roles: a plain colour texture can be neither a render
    // target nor a depth surface.
    EXPECT_EQ(dev->SetRenderTarget(0, s), ERR_INVALIDCALL);  // not a render target
    EXPECT_EQ(dev->SetDepthStencilSurface(s), ERR_INVALIDCALL);
    s->Release();
    t->Release();

    Texture* bc = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_DXT5, POOL_MANAGED, &bc), OK);
    // The left edge at 2 cuts through a 4x4 block; locks of compressed textures must follow block
    // edges.
    Rect unaligned{2, 0, 8, 4};
    EXPECT_EQ(bc->LockRect(0, &lr, &unaligned, 0), ERR_INVALIDCALL);
    Rect aligned{4, 4, 8, 8};
    ASSERT_EQ(bc->LockRect(0, &lr, &aligned, 0), OK);
    // The pitch is that of a full row of blocks, not of the locked part: 8 texels are two blocks
    // of 16 bytes, although the lock covers one.
    EXPECT_EQ(lr.pitch, 32);
    bc->UnlockRect(0);
    bc->Release();

    Texture* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &rt), OK);
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL);
    rt->Release();

    gputest::TVertex v[3] = {};
    EXPECT_EQ(dev->SetFVF(0x006), ERR_INVALIDCALL);  // blend weights are not supported
    EXPECT_EQ(dev->DrawPrimitiveUP(7, 1, v, sizeof v[0]), ERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 0, v, sizeof v[0]), ERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, nullptr, sizeof v[0]), ERR_INVALIDCALL);
    // The draw declares 3 vertices, so index 5 points past them and has to be caught before
    // anything is read.
    const uint16_t idx[3] = {0, 1, 5};
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 0, 3, 1, idx, FMT_INDEX16, v, sizeof v[0]), ERR_INVALIDCALL);
    // One pixel wider than the target.
    Viewport big{0, 0, kWidth + 1, kHeight, 0, 1};
    EXPECT_EQ(dev->SetViewport(&big), ERR_INVALIDCALL);
    EXPECT_EQ(dev->Clear(0, nullptr, 0x80, 0, 1.0f, 0), ERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), ERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), OK);
    // Scenes do not nest. The refused call leaves the open scene as it was, so the EndScene after
    // it still succeeds.
    EXPECT_EQ(dev->BeginScene(), ERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), OK);
}

}  // namespace
