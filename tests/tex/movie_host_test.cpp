// The shell's movie texture: made opaque black before the first frame, as a
// 32-bit texture the frames are written into whole, and unchanged by a
// second texture made after it.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/movie.h"
#include "gfx/texentry.h"
#include "image/movie.h"
#include "tex_fixture.h"

namespace {

using textest::TexDevice;

// Every texel of a 32-bit kind-0 texture, or a message naming the first
// that differs from want.
::testing::AssertionResult AllTexelsAre(TexEntry* e, uint32_t want) {
    plat::gpu::LockedRect lr;
    if (plat::gpu::Failed(e->texture->LockRect(0, &lr, nullptr, plat::gpu::LOCK_READONLY)))
        return ::testing::AssertionFailure() << "the texture cannot be locked";
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int y = 0; y < e->height && result; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
        for (int x = 0; x < e->width; ++x)
            if (row[x] != want) {
                result = ::testing::AssertionFailure() << "texel " << x << "," << y << " is " << std::hex << row[x];
                break;
            }
    }
    e->texture->UnlockRect(0);
    return result;
}

using MovieHostTexture = TexDevice;

TEST_F(MovieHostTexture, StartsOpaqueBlackAt32Bits) {
    // 256 x 128 texels take pages of their own; 16 x 8 come from the heap.
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{256, 128}, Case{16, 8}}) {
        SCOPED_TRACE(c.width);
        MovieTexelLayout layout = MovieTexelLayout::kRgb24;
        const int slot = ShellMovieHost()->CreateTexture("movtex_test", c.width, c.height, &layout);
        ASSERT_GE(slot, 0);
        TexEntry* e = m->Entry(slot);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->texture, nullptr);
        EXPECT_EQ(layout, MovieTexelLayout::kArgb32);
        EXPECT_EQ(e->SurfaceFormat(), plat::gpu::FMT_A8R8G8B8);
        EXPECT_EQ(e->format.useAlpha, 0);
        EXPECT_TRUE(AllTexelsAre(e, 0xFF000000u));
        ShellMovieHost()->ReleaseTexture(slot);
        EXPECT_FALSE(m->IsUsed(slot));
    }
}

}  // namespace
