// The day clock: hours of the ticks, setting an hour, the clock step and its
// wrap, the sky of the hour, the day phases with fog and node sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "field/dayclock.h"
#include "field/gameservices.h"
#include "model/draw.h"
#include "model/obj.h"

using namespace actortest;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

class DayClockTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        SetCurrentGameMain(&field);
        field.camera = &cam;
        field.mapScene = &scene;
        game.gameMain = &field;
        game.fieldFlags = 0;
        scene.dayColors[0] = Vector4(1.0f, 0.5f, 0.5f, 1.0f);
        scene.dayColors[1] = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        scene.dayColors[2] = Vector4(1.0f, 0.6f, 0.2f, 1.0f);
        scene.dayColors[3] = Vector4(0.2f, 0.2f, 0.6f, 1.0f);
        field.sceneLightColor = Vector4(0.5f, 0.4f, 0.3f, 1.0f);
    }
    void TearDown() override {
        field.mapScene = nullptr;
        game.gameMain = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    GameCamera cam;
    MapScene scene;
    GameMain field;  // the real clock, not the recording one
};

// Elevation above the ground plane and azimuth of a light direction.
float Elevation(const Vector4& d) { return std::asin(-d.z); }
float Azimuth(const Vector4& d) { return std::atan2(d.x, d.y); }

TEST_F(DayClockTest, HourOfTicksFollowsTheFlagThroughItsCache) {
    const struct {
        int32_t ticks;
        float hour;
    } cases[] = {{-7200, 0.0f}, {0, 8.0f}, {14399, 23.99889f}, {450, 8.5f}, {-7200, 0.0f}};
    for (const auto& c : cases) {
        field.SetFlag(514, c.ticks);
        EXPECT_NEAR(field.GetClockHour(), c.hour, 1e-4f) << c.ticks;
        EXPECT_NEAR(field.GetClockHour(), c.hour, 1e-4f) << "cached " << c.ticks;
    }
}

TEST_F(DayClockTest, SetClockHourWrapsOnceEitherWay) {
    const struct {
        float hour;
        int32_t ticks;
    } cases[] = {{30.0f, -1800}, {48.0f, 14400}, {-3.0f, 11700}, {12.5f, 4050}, {0.0f, -7200}, {24.0f, -7200}};
    for (const auto& c : cases) {
        EXPECT_EQ(field.SetClockHour(c.hour), c.ticks) << c.hour;
        EXPECT_EQ(field.GetFlag(514), c.ticks) << c.hour;
        EXPECT_EQ(field.GetFlag(536), c.ticks) << c.hour;
    }
    // 48 o'clock is left for the clock step to wrap.
    field.SetClockHour(48.0f);
    field.SetFlag(537, 1);
    field.AdvanceClock(1);
    EXPECT_EQ(field.GetFlag(514), -7200);
}

TEST_F(DayClockTest, ClockStepRunsOnlyWhereItMay) {
    const struct {
        int32_t start;
        int runs;         // flag 537
        int advance;
        uint32_t fieldFlags;
        int32_t after;
    } cases[] = {
        {0, 1, 1, 0, 1},
        {14399, 1, 1, 0, -7200},  // the wrap
        {100, 0, 1, 0, 100},      // a still clock on a map without flag 537
        {100, 1, 0, 0, 100},      // the light step of a map change
        {100, 1, 1, 0x001, 100},  // an event holds the field
    };
    for (const auto& c : cases) {
        field.SetFlag(514, c.start);
        field.SetFlag(536, 0);
        field.SetFlag(537, c.runs);
        game.fieldFlags = c.fieldFlags;
        field.AdvanceClock(c.advance);
        EXPECT_EQ(field.GetFlag(514), c.after) << c.start << " " << c.runs << " " << c.advance;
        EXPECT_EQ(field.GetFlag(536), c.after != c.start ? c.after : 0) << "kept with every move";
    }
}

TEST(DayClockPull, TimeShiftZonePullsTheClockFasterWhenNear) {
    const struct {
        int32_t ticks;
        float target, distance, moved;
        int32_t after;
    } cases[] = {
        {0, 12.0f, 10.0f, 0.0f, 1},         // standing: one tick while away from the hour
        {TicksOfHour(12.0f), 12.0f, 10.0f, 0.0f, TicksOfHour(12.0f)},  // standing at the hour
        {0, 12.0f, 5000.0f, 1.0f, 20},      // far: the steady pull
        {0, 12.0f, 10.0f, 1.0f, 180},       // near: 180 ticks at most
        {0, 12.0f, 10.0f, 2000.0f, 0},      // a long stride: the pull rounds to nothing
        {3590, 12.0f, 10.0f, 1.0f, 3600},   // passing the hour lands on it
        {TicksOfHour(23.0f), 1.0f, 10.0f, 1.0f, TicksOfHour(23.0f) + 90},  // two hours on, across midnight
    };
    for (const auto& c : cases)
        EXPECT_EQ(PulledClockTicks(c.ticks, c.target, c.distance, c.moved), c.after) << c.ticks << " " << c.moved;
}

TEST_F(DayClockTest, SunRisesToSixtyFiveDegreesAtNoonAndTheMoonTakesOverAtFive) {
    const float low = (15.0f + 50.0f * std::sin(3.14159265f / 8.0f)) * kDeg;
    const struct {
        float hour;
        float strength;
        float elevation;
        float azimuth;
    } cases[] = {
        {12.0f, 1.0f, 65.0f * kDeg, 0.0f},
        {6.0f, 1.0f, low, -52.5f * kDeg},
        {18.0f, 1.0f, low, 52.5f * kDeg},
        {5.0f, 0.0f, (15.0f + 50.0f * std::sin(3.14159265f * 11.0f / 12.0f)) * kDeg, 58.3333f * kDeg},  // moon
        {5.1f, 0.1f, 0.0f, 0.0f},  // still the sun: checked by strength only
        {0.0f, 0.5f, 65.0f * kDeg, 0.0f},  // the moon at its height
    };
    for (const auto& c : cases) {
        const SkyLight sky = SkyAtHour(c.hour, scene.dayColors);
        EXPECT_NEAR(sky.strength, c.strength, 1e-4f) << c.hour;
        if (c.elevation == 0.0f) continue;
        const Vector4 d = SunDirectionAt(sky.position);
        EXPECT_NEAR(Elevation(d), c.elevation, 1e-3f) << c.hour;
        EXPECT_NEAR(Azimuth(d), c.azimuth, 1e-3f) << c.hour;
    }
    // The sky colours between the groups.
    EXPECT_NEAR(SkyAtHour(7.0f, scene.dayColors).timeColor.y, 0.75f, 1e-5f);
    EXPECT_NEAR(SkyAtHour(17.0f, scene.dayColors).timeColor.z, 0.6f, 1e-5f);
    EXPECT_NEAR(SkyAtHour(21.0f, scene.dayColors).timeColor.z, 0.6f, 1e-5f);
}

TEST_F(DayClockTest, SkyStepSetsTheLightOfTheHourOrKeepsTheFixedOne) {
    field.SetClockHour(5.0f);
    field.AdvanceClock(0);
    EXPECT_FLOAT_EQ(field.lightColor.x, 1.0f) << "strength 0: white light";
    EXPECT_FLOAT_EQ(field.lightColor.z, 1.0f);
    field.SetClockHour(12.0f);
    field.AdvanceClock(0);
    EXPECT_NEAR(field.lightColor.y, 0.4f, 1e-6f) << "strength 1: the map's colour";
    EXPECT_NEAR(Elevation(field.sunDirection), 65.0f * kDeg, 1e-3f);
    EXPECT_NEAR(field.cachedHour, 12.0f, 1e-5f);

    field.SetFlag(515, 1);
    field.dayClock.workingDirection = Vector4(0.0f, 0.0f, -1.0f, 0.0f);
    field.AdvanceClock(0);
    EXPECT_FLOAT_EQ(field.sunDirection.z, -1.0f);
    EXPECT_FLOAT_EQ(field.lightColor.x, 0.5f);
    EXPECT_FLOAT_EQ(field.dayClock.timeColor.z, 1.0f);
}

TEST_F(DayClockTest, PhasesOfTheDay) {
    const struct {
        float hour;
        float w[4];
        int from, to;
        float fromWeight;
    } cases[] = {
        {2.0f, {0, 0, 0, 1}, 3, 3, 1.0f},   {20.0f, {0, 0, 0, 1}, 3, 3, 1.0f},
        {5.0f, {1, 0, 0, 0.5f}, 3, 0, 0.5f}, {7.0f, {0.5f, 1, 0, 0}, 0, 1, 0.5f},
        {12.0f, {0, 1, 0, 0}, 1, 1, 1.0f},  {16.25f, {0, 0.875f, 0.5f, 0}, 1, 2, 0.875f},
        {19.0f, {0, 0, 0.5f, 1}, 2, 3, 0.5f},
    };
    for (const auto& c : cases) {
        const DayPhases p = PhasesAtHour(c.hour);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.weights[k], c.w[k], 1e-5f) << c.hour << " " << k;
        EXPECT_EQ(p.from, c.from) << c.hour;
        EXPECT_EQ(p.to, c.to) << c.hour;
        EXPECT_NEAR(p.fromWeight, c.fromWeight, 1e-5f) << c.hour;
    }
}

TEST_F(DayClockTest, FogSetBlendsThePhasesAndFlagZeroLeavesTheFog) {
    for (int k = 0; k < 4; ++k) {
        scene.fogColors[k] = Vector4(0.1f * static_cast<float>(k + 1), 0.0f, 0.0f, 1.0f);
        scene.fogNears[k] = 10.0f * static_cast<float>(k + 1);
        scene.fogFars[k] = 100.0f * static_cast<float>(k + 1);
    }
    scene.fogColour[0] = 0.77f;
    scene.fogNear = 5.0f;
    field.SetClockHour(7.0f);
    scene.fogSet = 0;
    field.UpdateTimeOfDay();
    EXPECT_FLOAT_EQ(scene.fogColour[0], 0.77f);
    EXPECT_FLOAT_EQ(scene.fogNear, 5.0f);
    // 7 o'clock: morning weighs 0.5, cubed 0.125, against the day.
    scene.fogSet = 1;
    field.UpdateTimeOfDay();
    EXPECT_NEAR(scene.fogColour[0], 0.2f * 0.875f + 0.1f * 0.125f, 1e-6f);
    EXPECT_NEAR(scene.fogNear, 20.0f * 0.875f + 10.0f * 0.125f, 1e-4f);
    EXPECT_NEAR(scene.fogFar, 200.0f * 0.875f + 100.0f * 0.125f, 1e-3f);
    // The blend is what the model drawing fogs with: its colour, clear up to
    // near and whole at far.
    EXPECT_NEAR(ModelDraw().fogColor.x, scene.fogColour[0], 1e-6f);
    EXPECT_NEAR(ModelDraw().fogStart, scene.fogNear, 1e-4f);
    EXPECT_NEAR(ModelDraw().fogScale, 1.0f / (scene.fogFar - scene.fogNear), 1e-6f);
    field.SetClockHour(12.0f);
    field.UpdateTimeOfDay();
    EXPECT_FLOAT_EQ(scene.fogFar, 200.0f);
    EXPECT_NEAR(ModelDraw().fogScale, 1.0f / 180.0f, 1e-7f);
}

TEST_F(DayClockTest, NodeSetAlphaFollowsThePhasePair) {
    CObj nodes[4];
    CObj* list[4] = {&nodes[0], &nodes[1], &nodes[2], &nodes[3]};
    AllocMapNodeSet(scene.nodeSet, 4);
    for (int i = 0; i < 4; ++i) scene.nodeSet.nodes[i] = list[i];
    // Morning (0) and day (1) bytes: both, morning only, day only, neither.
    const uint8_t morning[4] = {1, 1, 0, 0}, day[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) scene.nodeSet.Bytes(0)[i] = morning[i], scene.nodeSet.Bytes(1)[i] = day[i];
    field.SetClockHour(7.5f);  // morning 0.25, day 1
    field.UpdateTimeOfDay();
    const float expected[4] = {1.0f, 0.25f * 0.25f * 0.25f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(nodes[i].m_colmul.w, expected[i], 1e-6f) << i;
    FreeMapNodeSet(scene.nodeSet);
}

// Characters read the hour on the pass workers while the main thread's
// clock step moves it: every hour read is one the clock really held.
TEST_F(DayClockTest, ThreadsReadTheHourWhileTheClockRuns) {
    field.SetFlag(537, 1);
    field.SetFlag(514, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; ++k)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const float h = field.GetClockHour();
                const float ticks = (h - 8.0f) * 900.0f;
                if (h < 8.0f || h > 9.2f || std::fabs(ticks - std::round(ticks)) > 0.01f) bad.fetch_add(1);
            }
        });
    for (int i = 0; i < 1000; ++i) field.AdvanceClock(1);
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(field.GetFlag(514), 1000);
}

}  // namespace
