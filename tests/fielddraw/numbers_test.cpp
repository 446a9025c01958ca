// Number sprites, window frames and the overlay's small alpha rules: where
// each quad lands on the screen and which sheet cell it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "field/fielddraw.h"
#include "field/numbers.h"

namespace {

// The sheet cell index of each quad (from its first corner's u) and its x.
struct Drawn {
    std::vector<int> cells;
    std::vector<float> xs;
};

Drawn Decode(int style, const std::vector<TexVertex2D>& q) {
    const NumberStyle* s = GetNumberStyle(style);
    Drawn d;
    for (size_t i = 0; i + 1 < q.size(); i += 2) {
        d.cells.push_back(static_cast<int>((q[i].u - s->sheetX) / s->cellWidth));
        d.xs.push_back(q[i].x);
    }
    return d;
}

TEST(NumberSprites, RightAlignsPadsAndSignsByStyle) {
    struct Case {
        int style, value, width;
        std::vector<int> cells;
        float firstX;  // x given is 100
    };
    const Case cases[] = {
        {0, 1234, 2, {1, 2, 3, 4}, 100 - 2 * 10},  // longer than its width: moves left
        {0, 7, 3, {7}, 100 + 2 * 10},              // no padding: two advances right
        {4, 7, 3, {0, 0, 7}, 100},                 // padded with zeros
        {0, -5, 2, {10, 5}, 100},                  // minus cell of the wide style
        {1, -5, 2, {11, 5}, 100},                  // and of the narrow one
        {6, 42, 4, {0, 0, 4, 2}, 100},
    };
    for (const Case& c : cases) {
        const Drawn d = Decode(c.style, BuildNumberQuads(c.style, 100, 50, c.value, c.width, 1.0f, 0xFFFFFFFFu));
        EXPECT_EQ(d.cells, c.cells) << "style " << c.style << " value " << c.value;
        ASSERT_FALSE(d.xs.empty());
        EXPECT_FLOAT_EQ(d.xs[0], c.firstX) << "style " << c.style << " value " << c.value;
        const float advance = GetNumberStyle(c.style)->advance;
        for (size_t i = 1; i < d.xs.size(); ++i) EXPECT_FLOAT_EQ(d.xs[i] - d.xs[i - 1], advance);
    }
    for (int style : {3, 7, -1}) EXPECT_TRUE(BuildNumberQuads(style, 0, 0, 12, 2, 1, 0xFFFFFFFFu).empty());
}

TEST(NumberSprites, QuadCornersCarryTheCellAndTheScaledAlpha) {
    const std::vector<TexVertex2D> q = BuildNumberQuads(2, 10, 20, 3, 1, 0.5f, 0x80402010u);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].u, 48);  // digit 3 of the 16-wide cells
    EXPECT_FLOAT_EQ(q[0].v, 240);
    EXPECT_FLOAT_EQ(q[1].u, 64);
    EXPECT_FLOAT_EQ(q[1].v, 256);
    EXPECT_FLOAT_EQ(q[1].x, 26);
    EXPECT_FLOAT_EQ(q[1].y, 36);
    for (const TexVertex2D& v : q) {
        EXPECT_EQ(v.a, 64);  // trunc(128 x 0.5)
        EXPECT_EQ(v.r, 0x40);
        EXPECT_EQ(v.g, 0x20);
        EXPECT_EQ(v.b, 0x10);
    }
}

TEST(NumberSprites, TextGlyphsDependOnTheStyle) {
    // A colon is a glyph only in the styles that have one; elsewhere it keeps
    // its gap as an invisible quad.
    struct Case {
        int style;
        const char* text;
        int visible;  // quads with any alpha
        float lastX;
    };
    const Case cases[] = {
        {0, "1:2", 2, 100 + 2 * 10},
        {2, "1:2", 3, 100 + 2 * 12},
        {1, "3/4", 3, 100 + 2 * 8},
        {5, "+9", 2, 100 + 8},
        {0, "3/4", 2, 100 + 2 * 10},
    };
    for (const Case& c : cases) {
        const std::vector<PackedTexVertex2D> q = BuildNumberTextQuads(c.style, 100, 0, c.text, 1.0f, 0xFFFFFFFFu);
        ASSERT_EQ(q.size(), 2 * std::string(c.text).size()) << c.text;
        int visible = 0;
        for (size_t i = 0; i < q.size(); i += 2) visible += q[i].a != 0;
        EXPECT_EQ(visible, c.visible) << "style " << c.style << " " << c.text;
        EXPECT_EQ(q[q.size() - 2].x, static_cast<int16_t>(c.lastX)) << "style " << c.style << " " << c.text;
    }
    const std::vector<PackedTexVertex2D> colon = BuildNumberTextQuads(2, 0, 0, ":", 1.0f, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(colon[0].u, 160);
    EXPECT_FLOAT_EQ(colon[0].v, 240);
    EXPECT_FLOAT_EQ(colon[1].u, 176);
}

TEST(WindowFrame, CornersGivenBackwardsMirrorTheSkin) {
    const SliceRecord plain = BuildWindowFrameCell(0, 16, 48, 256, 136);
    const SliceRecord mirrored = BuildWindowFrameCell(0, 256, 136, 16, 48);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(mirrored.x[i], plain.x[i]);
        EXPECT_FLOAT_EQ(mirrored.y[i], plain.y[i]);
        // The skin is read from the far side: every inner stop too.
        EXPECT_FLOAT_EQ(mirrored.u[i], plain.u[3 - i]);
        EXPECT_FLOAT_EQ(mirrored.v[i], plain.v[3 - i]);
    }
    EXPECT_FLOAT_EQ(plain.x[1], 16 + 32);
    EXPECT_FLOAT_EQ(plain.u[1], 32);
    // A small frame keeps half its extent as corner; style 1 its own region.
    const SliceRecord small = BuildWindowFrameCell(1, 0, 0, 21, 100);
    EXPECT_FLOAT_EQ(small.x[1], 10);
    EXPECT_FLOAT_EQ(small.x[2], 11);
    EXPECT_FLOAT_EQ(small.y[1], 16);
    EXPECT_FLOAT_EQ(small.u[0], 96);
    EXPECT_FLOAT_EQ(small.u[1], 106);
    EXPECT_FLOAT_EQ(small.v[3], 64);
}

TEST(DrawHelpers, ColourModulationAndParameterRecord) {
    uint32_t c = 0xFF808080u;
    ModulateColor(&c, 0x80404000u);
    EXPECT_EQ(c, 0x80202000u);
    DrawParams2D p;
    std::memset(&p, 0xAB, sizeof p);
    InitDrawParams(&p);
    EXPECT_FLOAT_EQ(p.scaleX, 1.0f);
    EXPECT_FLOAT_EQ(p.scaleY, 1.0f);
    EXPECT_EQ(p.rest[87], 0);
    EXPECT_FLOAT_EQ(CeilF(1.25f), 2.0f);
    EXPECT_FLOAT_EQ(CeilF(-1.25f), -1.0f);
}

TEST(OverlayAlphas, GameOverDarkensToBlackAndTheSliderFades) {
    struct Case {
        int phase, timer, strip;
    };
    const Case cases[] = {{1, 0, 0}, {1, 15, 175}, {4, 7, 81}, {5, 15, 175}, {5, 8, 212}, {5, 0, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(GameOverStripAlpha(c.phase, c.timer), c.strip) << "phase " << c.phase << " timer " << c.timer;
    EXPECT_FLOAT_EQ(GameOverPictureAlpha(0), 0.0f);
    EXPECT_FLOAT_EQ(GameOverPictureAlpha(15), 1.0f);
    EXPECT_FLOAT_EQ(ZoomSliderAlpha(2500), 1.0f);
    EXPECT_NEAR(ZoomSliderAlpha(2750), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(ZoomSliderAlpha(3000), 0.0f);
    EXPECT_FLOAT_EQ(PauseTextAlpha(0), 0.0f);
    EXPECT_NEAR(PauseTextAlpha(15), 1.0f, 1e-6);
}

// The count-down counts 30 steps a second: a minute of steps is "01:00:000".
TEST(OverlayTimers, CountDownShowsMinutesSecondsAndTheStepsLeft) {
    const std::pair<int, const char*> cases[] = {
        {1800, "01:00:000"}, {1799, "00:59:957"}, {31, "00:01:033"}, {0, "00:00:000"}, {-5, "00:00:000"},
        {180000, "99:00:000"},
    };
    for (const auto& [steps, text] : cases) {
        char out[32];
        FormatCountDown(out, sizeof out, steps);
        EXPECT_STREQ(out, text) << steps;
    }
}

}  // namespace
