// The sample's HUD pictures as the field's draws read them: the number sheet's
// glyph cells and the window skin's two nine-piece panels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/sample_pictures.h"

namespace {

bool Ink(uint32_t texel) { return (texel >> 24) >= 0x80 && ((texel >> 16) & 0xFF) >= 0x80; }

// Every glyph a number style draws has ink in its cell, no texel at all
// past the style's advance (the next quad covers that part), and a shape of
// its own (a glyph one cell off would repeat or leave a neighbour's).
TEST(SamplePictures, NumberSheetGlyphsFitTheirCells) {
    struct Row {
        const char* styles;
        int cellWidth, advance, x0, y, cells;  // cells: digits, then the style's signs, "/" or ":"
    };
    const Row rows[] = {{"0 and 4", 16, 10, 0, 16, 12}, {"1 and 5", 8, 8, 80, 0, 13}, {"2 and 6", 16, 12, 0, 240, 13}};
    const fixtures::SamplePicture sheet = fixtures::NumberSheetPicture();
    ASSERT_EQ(sheet.width, 256);
    ASSERT_EQ(sheet.height, 256);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.styles);
        std::vector<std::vector<bool>> shapes;
        for (int c = 0; c < r.cells; ++c) {
            SCOPED_TRACE(c);
            const int x = r.x0 + r.cellWidth * c;
            std::vector<bool> shape;
            int ink = 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < r.cellWidth; ++i) {
                    const uint32_t t = sheet.At(x + i, r.y + j);
                    if (i >= r.advance) {
                        EXPECT_EQ(t >> 24, 0u) << i << ", " << j;
                    }
                    shape.push_back(Ink(t));
                    ink += Ink(t);
                }
            EXPECT_GT(ink, 4);
            for (size_t k = 0; k < shapes.size(); ++k) EXPECT_NE(shapes[k], shape) << "same as cell " << k;
            shapes.push_back(shape);
        }
    }
}

// A zero is a ring with nothing inside it: at a texel or two a dot, with an
// edge round every dot, a stroke inside the ring read as two digits drawn
// over each other (the reserve members' "30" and "420/ 420" on the buy
// screen). The glyphs' dots: column c from x + 1 + floor(c x sx), row r from
// y + 1 + r x sy (the sheet's own measures per style).
TEST(SamplePictures, NumberSheetZerosAreRingsWithNothingInside) {
    struct Zero {
        int x, y;
        float sx;
        int sy;
    };
    const Zero zeros[] = {{0, 16, 1.6f, 2}, {80, 0, 1.0f, 2}, {0, 240, 2.0f, 2}};
    const fixtures::SamplePicture sheet = fixtures::NumberSheetPicture();
    for (const Zero& z : zeros) {
        SCOPED_TRACE(z.y);
        auto column = [&](int c) { return z.x + 1 + int(float(c) * z.sx); };
        int ring = 0;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                for (int x = column(c); x < column(c + 1); ++x)
                    for (int y = z.y + 1 + r * z.sy; y < z.y + 1 + (r + 1) * z.sy; ++y) {
                        const bool inside = r >= 1 && r <= 5 && c >= 1 && c <= 3;
                        if (inside) EXPECT_FALSE(Ink(sheet.At(x, y))) << "dot " << r << ", " << c;
                        else ring += Ink(sheet.At(x, y));
                    }
        EXPECT_GT(ring, 10) << "the ring";
    }
}

// Each panel fills its region: the rim at the middle of every side, the glass
// in the middle, clear outer corners (rounded), and nothing outside the two
// regions the frame draw cuts.
TEST(SamplePictures, WindowSkinPanelsFillTheirRegions) {
    struct Panel {
        int x, y, size;
    };
    const Panel panels[] = {{0, 0, 96}, {96, 16, 48}};
    const fixtures::SamplePicture skin = fixtures::WindowSkinPicture();
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.x);
        const int mid = p.size / 2, last = p.size - 2;
        for (auto [i, j] : {std::pair{mid, 1}, {mid, last}, {1, mid}, {last, mid}, {mid, mid}})
            EXPECT_GT(skin.At(p.x + i, p.y + j) >> 24, 0x80u) << i << ", " << j;
        EXPECT_EQ(skin.At(p.x, p.y) >> 24, 0u);
        EXPECT_EQ(skin.At(p.x + p.size - 1, p.y + p.size - 1) >> 24, 0u);
        // The rim is lighter than the glass.
        EXPECT_GT(skin.At(p.x + mid, p.y + 1) & 0xFF00, skin.At(p.x + mid, p.y + mid) & 0xFF00);
    }
    int stray = 0;
    for (int y = 0; y < skin.height; ++y)
        for (int x = 0; x < skin.width; ++x) {
            bool inside = false;
            for (const Panel& p : panels) inside |= x >= p.x && x < p.x + p.size && y >= p.y && y < p.y + p.size;
            stray += !inside && (skin.At(x, y) >> 24) != 0;
        }
    EXPECT_EQ(stray, 0);
}

}  // namespace
