// Layouts of the helpers the game does not call: scroll bars, sliders and the
// 480 x 272 screen image kept in a 512 x 256 texture.
#include <gtest/gtest.h>

#include <vector>

#include "image/texmgr.h"

namespace {

TEST(TexHelpers, SliderKnobsByValue) {
    struct Case {
        float value, minimum, maximum, expected;
    } cases[] = {
        {5, 0, 10, 0.5f}, {0, 0, 10, 0}, {10, 0, 10, 1}, {-3, 0, 10, 0}, {12, 0, 10, 1},
        {7, 7, 7.0005f, 0.5f},  // range below 0.001
        {2, 4, 0, 0.5f},        // a reversed range counts from the minimum
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(PlaceSliderKnobs(c.value, c.minimum, c.maximum), c.expected) << c.value;
    SliderRecord r;
    r.x = 100;
    r.y = 50;
    r.length = 200;
    r.height = 10;
    r.knobWidth = 8;
    r.knobHeight = 16;
    const auto pieces = SliderPieces(r, 25, 75, 0, 100);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_FLOAT_EQ(pieces[0].x1, 300);
    EXPECT_FLOAT_EQ(pieces[1].x0, 100 + 50 - 4);
    EXPECT_FLOAT_EQ(pieces[2].x0, 100 + 150 - 4);
    EXPECT_FLOAT_EQ(pieces[2].y0, 55 - 8);
}

TEST(TexHelpers, ScrollBarTrackThumbAndArrows) {
    ScrollBarRecord r;
    InitScrollBarTrack(&r, 0, 10, 20, 100, 8, 4);
    const float end[4] = {0, 0, 0.25f, 0.25f}, track[4] = {0.25f, 0, 0.25f, 0.25f}, thumbEnd[4] = {0.5f, 0, 0.25f, 0.25f},
                thumb[4] = {0.75f, 0, 0.25f, 0.25f}, arrow[4] = {0, 0.5f, 0.25f, 0.25f};
    InitScrollBarPieces(&r, end, track, thumbEnd, thumb, arrow);
    InitScrollBarRange(&r, 0, 10, 10);  // everything visible: no arrows
    auto p = ScrollBarPieces(r);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_FLOAT_EQ(p[0].x0, 10);
    EXPECT_FLOAT_EQ(p[2].x1, 110);
    EXPECT_FLOAT_EQ(p[2].u0, 0.25f);  // the far end is mirrored
    EXPECT_FLOAT_EQ(p[3].x0, 14);      // thumb from the first position
    EXPECT_FLOAT_EQ(p[5].x1, 106);
    InitScrollBarRange(&r, 5, 10, 20);  // more on both sides
    p = ScrollBarPieces(r);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_FLOAT_EQ(p[3].x0, 14 + 92 * 0.25f);
    EXPECT_FLOAT_EQ(p[5].x1, 14 + 92 * 0.5f);
    EXPECT_FLOAT_EQ(p[6].x1, 10);  // arrow before the track
    EXPECT_FLOAT_EQ(p[7].x0, 110);
    InitScrollBarTrack(&r, 1, 10, 20, 100, 8, 4);  // vertical: along y
    EXPECT_FLOAT_EQ(ScrollBarPieces(r)[2].y1, 120);
}

TEST(TexHelpers, ScreenImageBottomRowsComeFromTheRightColumns) {
    const auto p = ScreenImagePieces(0, 0);
    ASSERT_EQ(p.size(), 16u);
    EXPECT_FLOAT_EQ(p[0].y1, 512);
    EXPECT_FLOAT_EQ(p[0].u1, 480.0f / 512);
    // Block k: 32 columns of the bottom 16 rows, stored at rows 16k.. of the right-hand columns.
    EXPECT_FLOAT_EQ(p[15].x0, 14 * 64);
    EXPECT_FLOAT_EQ(p[15].x1, 960);
    EXPECT_FLOAT_EQ(p[15].v0, 224.0f / 256);
    EXPECT_FLOAT_EQ(p[15].u0, 480.0f / 512);
    EXPECT_FLOAT_EQ(p[15].y1, 544);
}

}  // namespace
