// The minimap's three palette textures, uploaded in turn.
#include "tex_fixture.h"

#include "field/fieldrecords.h"

namespace {

using MinimapTextures = textest::TexDevice;

// Gives the first palette index of a slot, or 0xFF when it cannot be read, which differs from
// every mark the test writes.
uint8_t FirstIndex(CTexMgr& m, int slot) {
    PixelRecord r;
    if (!m.ReadPixels(slot, &r) || !r.pixels) return 0xFF;
    const uint8_t v = r.pixels[0];
    // An 8-bit read can return the slot's own index copy, which must not be freed here.
    if (r.pixels != nullptr && r.bitsPerPixel != 8) std::free(r.pixels);
    return v;
}

TEST_F(MinimapTextures, UploadsFillTheThreeTexturesInTurn) {
    MinimapImage mm;
    ASSERT_EQ(mm.Init(0), 1);
    for (int i = 0; i < 3; ++i) ASSERT_GE(mm.textures[i], 0) << i;
    EXPECT_EQ(m->FindByName("_mmptex2"), mm.textures[2]);
    uint8_t palette[1024];
    int count = 0;
    ASSERT_TRUE(m->GetPalette(mm.textures[0], palette, &count));
    EXPECT_EQ(palette[2], 0x1f) << "unexplored is dark blue";
    EXPECT_EQ(palette[3], 0xff);
    EXPECT_EQ(palette[4 + 3], 0x00) << "explored is transparent";
    // Four pictures: the fourth overwrites texture 0.
    for (int n = 0; n < 4; ++n) {
        // Marks each picture with its number, 1 to 4. The fourth lands on texture 0 again, so the
        // textures must end with 4, 2 and 3.
        mm.raster[0] = static_cast<uint8_t>(n + 1);
        mm.Upload();
        EXPECT_EQ(mm.current, n % 3) << n;
    }
    EXPECT_EQ(FirstIndex(*m, mm.textures[0]), 4);
    EXPECT_EQ(FirstIndex(*m, mm.textures[1]), 2);
    EXPECT_EQ(FirstIndex(*m, mm.textures[2]), 3);
    // Release has to give back the raster and the texture names.
    mm.Release();
    EXPECT_EQ(mm.raster, nullptr);
    EXPECT_LT(m->FindByName("_mmptex0"), 0);
}

}  // namespace
