// Weather particles: the interval floor and the buffer size, reading and
// changing the block, stopping at once and over time, the 512 cap, and the
// shape of rain and snow quads seen from a level camera.
#include <gtest/gtest.h>

#include <cmath>

#include "effect/fieldlists.h"
#include "effect/weather.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

namespace {

class WeatherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        plat::SeedRand(11);
        InitFieldEffectLists();
    }
    void TearDown() override {
        ClearWeather();
        ReleaseFieldEffectLists();
    }
    static WeatherParams Block(float interval, float size, float stretch, float spinRange = 0, float spinSpeed = 0) {
        WeatherParams p{};
        p.v[0] = interval, p.v[1] = size, p.v[2] = stretch;
        p.v[19] = spinRange, p.v[20] = spinSpeed;
        return p;
    }
    void Step(float step = 1.0f) {
        UpdateWeather(Vector4(0, 0, 0, 1), step, Vector4(0, -10, 0, 1), Vector4(0, 0, 0, 1));
        PurgeWeatherParticles();
        BuildWeatherVertices();
    }
};

TEST_F(WeatherTest, IntervalFloorAndBufferSize) {
    SetWeather(1, Block(0.1f, 0.02f, 75.0f));
    EXPECT_FLOAT_EQ(Weather().current.v[0], 0.3f);
    EXPECT_EQ(Weather().capacity, 300);  // trunc(15 / 0.3f) = 49
    SetWeather(2, Block(2.0f, 0.1f, 1.0f));
    EXPECT_EQ(Weather().capacity, 45 * 6 + 6);
    // A change may not bring the interval under the floor either: the spawn
    // loop runs interval by interval.
    ChangeWeatherParams(0, Block(0.0001f, 0.1f, 1.0f));
    EXPECT_FLOAT_EQ(Weather().current.v[0], 0.3f);
    Step(3.0f);
    EXPECT_LE(g_weatherParticles.Count(), 10);
    // Kinds other than 0 to 3 are refused; 0 stops.
    SetWeather(5, Block(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Weather().kind, 2);
    SetWeather(0, Block(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Weather().kind, 0);
    EXPECT_EQ(Weather().vertices, nullptr);
}

TEST_F(WeatherTest, GetThenChangeLeavesTheWeatherAsItIs) {
    WeatherParams in = Block(1.0f, 0.1f, 1.0f, 90.0f, 12.0f);
    in.v[3] = 0.5f, in.v[13] = -0.01f;
    SetWeather(2, in);
    const WeatherParams before = Weather().current;
    WeatherParams cur, target;
    EXPECT_EQ(GetWeatherParams(&cur, &target), 0);
    EXPECT_NEAR(cur.v[19], 90.0f, 1e-3f);  // degrees, as given
    ChangeWeatherParams(0, target);
    for (int i = 0; i < 22; ++i) EXPECT_FLOAT_EQ(Weather().current.v[i], before.v[i]) << i;
    // A transition answers its target and the steps it has left.
    WeatherParams faster = target;
    faster.v[1] = 0.3f;
    ChangeWeatherParams(20, faster);
    Step();
    Step();
    EXPECT_EQ(GetWeatherParams(&cur, &target), 18);
    EXPECT_FLOAT_EQ(target.v[1], 0.3f);
    EXPECT_NEAR(cur.v[1], 0.1f + 0.2f * 2.0f / 20.0f, 1e-5f);
}

TEST_F(WeatherTest, StopAtOnceOrOverTime) {
    SetWeather(2, Block(0.3f, 0.1f, 1.0f));
    for (int i = 0; i < 10; ++i) Step();
    ASSERT_GT(g_weatherParticles.Count(), 0);
    StopWeather(0);
    EXPECT_EQ(g_weatherParticles.Count(), 0);
    EXPECT_EQ(Weather().kind, 0);

    SetWeather(2, Block(0.3f, 0.1f, 1.0f));
    for (int i = 0; i < 10; ++i) Step();
    StopWeather(60);
    for (int i = 0; i < 60; ++i) Step();
    EXPECT_EQ(Weather().kind, 2);
    EXPECT_GT(g_weatherParticles.Count(), 0);
    EXPECT_NEAR(Weather().current.v[0], 0.3f * 60.0f, 0.01f);  // far fewer new ones at the end
    Step();
    EXPECT_EQ(Weather().kind, 0);
    EXPECT_EQ(g_weatherParticles.Count(), 0);
}

TEST_F(WeatherTest, NoMoreThan512Particles) {
    SetWeather(3, Block(0.3f, 0.1f, 1.0f));
    UpdateWeather(Vector4(0, 0, 0, 1), 1000.0f, Vector4(0, -10, 0, 1), Vector4(0, 0, 0, 1));
    EXPECT_EQ(g_weatherParticles.Count(), kWeatherParticles);
    EXPECT_EQ(Weather().capacity, 6 * kWeatherParticles);
    UpdateWeather(Vector4(0, 0, 0, 1), 0.3f, Vector4(0, -10, 0, 1), Vector4(0, 0, 0, 1));
    EXPECT_EQ(g_weatherParticles.Count(), kWeatherParticles);
}

float Dist(const PrimVertex3D& a, const PrimVertex3D& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(WeatherTest, QuadsFaceALevelCamera) {
    SetWeather(1, Block(0.3f, 0.02f, 75.0f));
    Step();
    ASSERT_GT(g_weatherParticles.Count(), 0);
    const CPSystem& rain = *g_weatherParticles.items[0];
    const float wide = Dist(rain.vertices[0], rain.vertices[1]), tall = Dist(rain.vertices[0], rain.vertices[2]);
    EXPECT_NEAR(wide, 0.04f, 1e-5f);
    EXPECT_NEAR(tall / wide, 75.0f, 0.01f);
    EXPECT_NEAR(rain.vertices[0].y, rain.vertices[3].y, 1e-4f);  // in the plane facing the camera
    EXPECT_EQ(Weather().written, 6 * g_weatherParticles.Count());

    SetWeather(2, Block(0.3f, 0.1f, 1.0f, 90.0f, 0.0f));
    for (int i = 0; i < 3; ++i) Step();
    ASSERT_GT(g_weatherParticles.Count(), 1);
    for (int i = 0; i < g_weatherParticles.Count(); ++i) {
        const CPSystem& snow = *g_weatherParticles.items[i];
        EXPECT_NEAR(Dist(snow.vertices[0], snow.vertices[1]), Dist(snow.vertices[0], snow.vertices[2]), 1e-4f);
    }
    // Turned by their spin: not every edge stays level.
    const CPSystem& a = *g_weatherParticles.items[0];
    const CPSystem& b = *g_weatherParticles.items[1];
    EXPECT_NE(a.vertices[1].z - a.vertices[0].z, b.vertices[1].z - b.vertices[0].z);
}

}  // namespace
