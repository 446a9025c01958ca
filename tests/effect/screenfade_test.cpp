// The screen fade's levels, opacities and colours by mode, fades started in
// the middle of others, holding modes, clearing and the cross-fade.
#include <gtest/gtest.h>

#include "effect/screenfade.h"
#include "gfx/kernel.h"

namespace {

// Drawn opacity, -1 when nothing is drawn.
int Alpha(const ScreenFade& f) {
    uint8_t c[4];
    return f.Layer(c) ? c[3] : -1;
}

TEST(ScreenFade, FadeOutRisesStepByStepAndStaysCovered) {
    ScreenFade f;
    EXPECT_EQ(f.FadeOut(0, 30), 0);
    EXPECT_EQ(f.mode, 2);
    EXPECT_EQ(Alpha(f), -1);  // level 0 draws nothing
    const int expected[] = {8, 17, 25, 34, 42};
    for (int k = 1; k <= 40; ++k) {
        EXPECT_EQ(f.IsActive(), 3) << k;
        EXPECT_EQ(f.Step(), 31);  // rising modes answer the length
        if (k <= 5) {
            EXPECT_EQ(Alpha(f), expected[k - 1]) << k;
        }
        if (k >= 30) {
            EXPECT_EQ(Alpha(f), 255) << k;
        }
        if (k == 31) break;
    }
    EXPECT_EQ(f.level, 31);
    EXPECT_EQ(f.IsActive(), 0);
    EXPECT_EQ(f.IsShown(), 3);
    f.Step();
    EXPECT_EQ(f.level, 31);  // no further than the length
    EXPECT_EQ(Alpha(f), 255);
}

TEST(ScreenFade, ZeroFramesCoverOrUncoverAtOnce) {
    ScreenFade f;
    EXPECT_EQ(f.FadeOut(0, 0), 2);
    EXPECT_EQ(f.level, 2);
    EXPECT_EQ(f.length, 2);
    EXPECT_EQ(Alpha(f), 255);
    EXPECT_EQ(f.IsActive(), 0);
    f.FadeIn(0, 0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(Alpha(f), -1);
    EXPECT_EQ(f.IsShown(), 0);
}

TEST(ScreenFade, FadeInAfterAFadeOutStartsCoveredAndEnds) {
    ScreenFade f;
    f.FadeOut(0, 0);
    f.FadeIn(0, 30);
    EXPECT_EQ(f.level, 30);
    EXPECT_EQ(Alpha(f), 255);
    EXPECT_EQ(f.IsActive(), 1);
    for (int k = 1; k <= 30; ++k) EXPECT_EQ(f.Step(), 0);  // falling modes answer the mode
    EXPECT_EQ(f.level, 0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(Alpha(f), -1);
    EXPECT_EQ(f.IsActive(), 0);
}

// Every mode from idle over 10 steps: opacity after the first step and after
// the last, and the colour of the layer.
TEST(ScreenFade, ModesTable) {
    struct Case {
        bool out;  // FadeOut(mode - 2) or FadeIn(mode)
        int mode;
        int first, last;  // opacity after 1 and after 10 steps (-1 none)
        bool coloured;
    };
    const Case cases[] = {
        {false, 0, 229, -1, false}, {false, 1, 229, -1, true},  {true, 2, 25, 255, false},
        {true, 3, 25, 255, true},   {false, 5, 114, -1, false}, {false, 6, 241, 127, false},
        {true, 7, 12, 127, false},  {true, 8, 139, 254, false}, {false, 9, 114, -1, true},
        {false, 10, 241, 127, true}, {true, 11, 12, 127, true}, {true, 12, 139, 254, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScreenFade f;
        f.colour[0] = 10, f.colour[1] = 20, f.colour[2] = 30;  // as "SetFadeColor" writes them
        if (c.out) {
            f.FadeOut(c.mode - 2, 10);
        } else {
            f.FadeIn(c.mode, 10);
        }
        EXPECT_EQ(f.mode, c.mode);
        f.Step();
        uint8_t rgba[4];
        ASSERT_TRUE(f.Layer(rgba));
        EXPECT_EQ(rgba[3], c.first);
        EXPECT_EQ(rgba[0], c.coloured ? 10 : 0);
        EXPECT_EQ(rgba[2], c.coloured ? 30 : 0);
        for (int k = 2; k <= 10; ++k) f.Step();
        EXPECT_EQ(Alpha(f), c.last);
        EXPECT_EQ(f.IsActive(), !c.out ? 0 : c.mode <= 3 ? c.mode + 1 : 5);
    }
}

TEST(ScreenFade, HoldingModesKeepTheDimLayer) {
    ScreenFade f;
    f.FadeIn(6, 60);
    for (int k = 0; k < 80; ++k) f.Step();
    EXPECT_EQ(f.level, 0);
    EXPECT_EQ(f.length, 61);
    EXPECT_EQ(Alpha(f), 127);
    EXPECT_EQ(f.IsActive(), 0);
    EXPECT_EQ(f.IsShown(), 5);
    ScreenFade g;
    g.FadeIn(10, 60);
    for (int k = 0; k < 60; ++k) g.Step();
    EXPECT_EQ(Alpha(g), 127);  // still drawn in the fade colour...
    EXPECT_EQ(g.IsShown(), 0);  // ...but not counted as covering
    // Clearing removes the held layer too.
    f.Clear();
    EXPECT_EQ(Alpha(f), -1);
    EXPECT_EQ(f.IsShown(), 0);
    EXPECT_EQ(f.IsActive(), 0);
}

// A fade-out continues from the opacity on screen; a fade-in started during
// a fade-out starts from the complement of its position.
TEST(ScreenFade, FadesStartedMidway) {
    for (int steps : {5, 15, 25}) {
        SCOPED_TRACE(steps);
        ScreenFade f;
        f.FadeOut(0, 0);
        f.FadeIn(0, 30);
        for (int k = 0; k < steps; ++k) f.Step();
        const int before = Alpha(f);
        f.FadeOut(0, 30);
        EXPECT_NEAR(Alpha(f), before, 9);  // within one step
        EXPECT_EQ(f.IsActive(), 3);
        for (int k = 0; k < steps / 2; ++k) f.Step();
        const int middle = Alpha(f);
        EXPECT_GT(middle, before);
        f.FadeIn(0, 30);
        EXPECT_NEAR(Alpha(f), 255 - middle, 9);
    }
}

TEST(ScreenFade, ClearStopsAnyFade) {
    ScreenFade f;
    f.FadeOut(1, 20);
    for (int k = 0; k < 5; ++k) f.Step();
    f.Clear();
    EXPECT_EQ(f.IsActive(), 0);
    EXPECT_EQ(Alpha(f), -1);
}

TEST(ScreenFade, CrossFadeFreezesThePictureAndDrawsNothing) {
    C3DKV2 kernel;
    ScreenFade f;
    f.Init(nullptr);
    f.kernel = &kernel;
    EXPECT_EQ(f.colour[0], 255);
    f.StartCrossFade(20);
    EXPECT_EQ(kernel.freezeCount, 20);
    EXPECT_EQ(f.mode, 4);
    EXPECT_EQ(f.level, 20);
    EXPECT_EQ(f.IsActive(), 5);
    EXPECT_EQ(f.IsShown(), 0);
    EXPECT_EQ(Alpha(f), -1);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(f.Step(), 4);
    EXPECT_EQ(f.IsActive(), 0);
    EXPECT_EQ(f.length, 0);
}

}  // namespace
