// The weather overlay: its fade, scroll and wavy strip (no owner: no
// textures, steps driven with the camera values given).
#include <gtest/gtest.h>

#include <cmath>

#include "field/weather.h"

namespace {

const Vector4 kEye{0.0f, 0.0f, 0.0f, 1.0f};

void Steps(WeatherOverlay& w, int steps, float scale = 1.0f, uint32_t tick = 0) {
    for (int i = 0; i < steps; ++i) w.Update(scale, kEye, 0.0f, 0.0f, tick);
}

TEST(WeatherOverlay, FadesAtTheFieldTimeScale) {
    for (const float scale : {1.0f, 0.5f}) {
        WeatherOverlay w;
        w.Set(0, 60, 0, 0.0f, 0.0f, 0, 0, 0);
        const int full = static_cast<int>(60 / scale);
        Steps(w, full - 1, scale);
        EXPECT_LT(w.ratio, 1.0f) << scale;
        Steps(w, 1, scale);
        EXPECT_FLOAT_EQ(w.ratio, 1.0f) << scale;
    }
}

TEST(WeatherOverlay, SetAndStopKeepTheFadePosition) {
    WeatherOverlay w;
    w.Set(1, 60, 0, 0.0f, 0.0f, 0, 0, 0);
    Steps(w, 30);
    w.Set(1, 120, 0, 0.0f, 0.0f, 0, 0, 0);
    EXPECT_FLOAT_EQ(w.level, 60.0f);
    EXPECT_FLOAT_EQ(w.length, 120.0f);
    Steps(w, 60);
    EXPECT_FLOAT_EQ(w.ratio, 1.0f);

    // Stop 30 while shown: 30 steps down, then idle.
    w.Stop(30);
    Steps(w, 29);
    EXPECT_GT(w.ratio, 0.0f);
    Steps(w, 1);
    EXPECT_FLOAT_EQ(w.ratio, 0.0f);
    Steps(w, 1);
    EXPECT_FLOAT_EQ(w.level, 0.0f);

    // Stop 0 hides it on the next update.
    w.Set(2, 10, 1, 0.0f, 0.0f, 0, 0, 0);
    Steps(w, 10);
    w.Stop(0);
    Steps(w, 1);
    EXPECT_FLOAT_EQ(w.ratio, 0.0f);
    EXPECT_FLOAT_EQ(w.length, 0.0f);

    // Stop halfway through a fade-in keeps the share shown.
    w.Set(0, 40, 0, 0.0f, 0.0f, 0, 0, 0);
    Steps(w, 20);
    w.Stop(10);
    EXPECT_FLOAT_EQ(w.level, 5.0f);
}

TEST(WeatherOverlay, KindThreeFadesButDrawsNothing) {
    WeatherOverlay w;
    w.Set(3, 10, 0, 0.0f, 0.0f, 0, 0, 0);
    Steps(w, 10);
    EXPECT_FLOAT_EQ(w.ratio, 1.0f);
    w.Draw();  // no texture and no kind: returns before any draw
}

TEST(WeatherOverlay, StripWithoutWaveAndItsEdges) {
    WeatherOverlay w;
    w.Set(0, 2, 0, 0.0f, 0.0f, 0, 0, 0);
    Steps(w, 1, 1.0f, 12345);
    // Half the fade: alpha 127; nine columns.
    EXPECT_EQ(w.vertexCount, 9 * 8 - 10);
    // Band 0: columns 0 and 1; edges 76 and 56 from the top, solid 160 lower.
    const WeatherVertex* v = w.vertices;
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 76.0f);
    EXPECT_EQ(v[0].a, 0);
    EXPECT_FLOAT_EQ(v[1].x, 64.0f);
    EXPECT_FLOAT_EQ(v[1].y, 56.0f);
    EXPECT_FLOAT_EQ(v[2].y, 236.0f);
    EXPECT_EQ(v[2].a, 127);
    EXPECT_FLOAT_EQ(v[4].y, 272.0f);
    EXPECT_EQ(v[4].a, 127);
    EXPECT_FLOAT_EQ(v[4].u, 0.0f);
    EXPECT_FLOAT_EQ(v[4].v, 272.0f / 256.0f);
    // The join repeats the last vertex and the next band's first.
    EXPECT_FLOAT_EQ(v[6].x, v[5].x);
    EXPECT_FLOAT_EQ(v[6].y, v[5].y);
    EXPECT_FLOAT_EQ(v[7].y, 56.0f);
    EXPECT_FLOAT_EQ(v[8].y, 56.0f);
    EXPECT_FLOAT_EQ(v[9].y, 36.0f);
    // Hanging from the top: edges measured up from the bottom.
    WeatherOverlay top;
    top.Set(0, 1, 1, 0.0f, 0.0f, 0, 0, 0);
    Steps(top, 1);
    EXPECT_FLOAT_EQ(top.vertices[0].y, 196.0f);
    EXPECT_FLOAT_EQ(top.vertices[2].y, 36.0f);
    EXPECT_FLOAT_EQ(top.vertices[4].y, 0.0f);
}

TEST(WeatherOverlay, WaveMovesWithTheTick) {
    struct Case {
        int period;
        uint32_t tick;
        float firstX, firstEdge;
        int count;
    };
    const Case cases[] = {
        {10, 0, 0.0f, 76.0f, 62},     // frame 0, offset 0
        {10, 25, -32.0f, 36.0f, 70},  // frame 2, offset -32: ten columns
        {10, 13, -19.0f, 56.0f, 62},  // frame 1, offset -19.2 -> -19
        {-10, 13, 19.0f, 56.0f, 62},  // the other way
    };
    for (const Case& c : cases) {
        WeatherOverlay w;
        w.Set(0, 1, 0, 0.0f, 0.0f, c.period, 0, 0);
        Steps(w, 1, 1.0f, c.tick);
        EXPECT_EQ(w.vertexCount, c.count) << c.tick;
        EXPECT_FLOAT_EQ(w.vertices[0].x, c.firstX) << c.tick;
        EXPECT_FLOAT_EQ(w.vertices[0].y, c.firstEdge) << c.tick;
    }
}

TEST(WeatherOverlay, ScrollsByItselfAndWithTheCamera) {
    WeatherOverlay w;
    w.Set(0, 1, 0, 0.25f, 0.5f, 0, 0, 0);
    Steps(w, 1);
    EXPECT_FLOAT_EQ(w.uScroll, 0.25f);
    EXPECT_FLOAT_EQ(w.vScroll, 0.5f);
    Steps(w, 3);
    EXPECT_FLOAT_EQ(w.uScroll, 0.0f) << "wrapped";
    // The eye moving 2 along x with yaw 0: camera u gains 0.2; up 4: camera v loses 0.5.
    w.Update(1.0f, Vector4{2.0f, 0.0f, 4.0f, 1.0f}, 0.0f, 0.0f, 0);
    EXPECT_NEAR(w.cameraU, 0.2f, 1e-6f);
    EXPECT_NEAR(w.cameraV, -0.5f, 1e-6f);
    // Turned a quarter about z, a move along y reads as along x.
    WeatherOverlay t;
    t.Update(1.0f, Vector4{0.0f, 3.0f, 0.0f, 1.0f}, 1.5707963f, 0.0f, 0);
    EXPECT_NEAR(t.cameraU, 0.3f, 1e-5f);
    // At the follow camera's pitch the eye sits above and behind the point it
    // looks at: gliding along the line of sight is no vertical scroll, and a
    // move straight up reads as the pitch's cosine of it.
    const float pitch = 0.40492f, c = std::cos(pitch), s = std::sin(pitch);
    WeatherOverlay g;
    g.Update(1.0f, Vector4{0.0f, 2.0f * c, -2.0f * s, 1.0f}, 0.0f, pitch, 0);
    EXPECT_NEAR(g.cameraV, 0.0f, 1e-6f);
    WeatherOverlay h;
    h.Update(1.0f, Vector4{0.0f, 0.0f, 4.0f, 1.0f}, 0.0f, pitch, 0);
    EXPECT_NEAR(h.cameraV, -0.5f * c, 1e-6f);
    // Frozen: the texture stands still whatever the camera does.
    WeatherOverlay f;
    f.Set(0, 1, 0, 0.25f, 0.5f, 0, 1, 1);
    f.Update(1.0f, Vector4{5.0f, 1.0f, 3.0f, 1.0f}, 0.7f, 0.3f, 0);
    EXPECT_FLOAT_EQ(f.vertices[4].u, 0.0f);
    EXPECT_FLOAT_EQ(f.vertices[4].v, 272.0f / 256.0f);
}

}  // namespace
