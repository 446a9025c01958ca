// Emotion icons and prompt marks; balloons and drop labels; arrangement map
// marks; time-shift zones; the minipops' bounds; the seam's skill look-up.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/gametables.h"
#include "hud_support.h"
#include "libmisc/libcpu.h"

using namespace hudtest;

namespace {

class OverlayTest : public FieldUiTest {
protected:
    void SetUp() override {
        FieldUiTest::SetUp();
        sema.Init("EmoSema");
        gm.emotions.sema = &sema;
        gm.emotions.Init();
        game.sound.playSe = [this](int id, int) {
            std::lock_guard<std::mutex> g(m);
            sounds.push_back(id);
        };
        atode.Init(&frame);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
    }
    void TearDown() override {
        WorldPopups::RemoveAllBalloons();
        Release();
        SetGlobalAtode(nullptr);
        atode.Release();
        gm.emotions.sema = nullptr;
        game.sound.playSe = nullptr;
        FieldUiTest::TearDown();
    }
    void Release() {
        for (int i = 0; i < 5; ++i) ++frame, atode.Calc(0, 0);
    }
    std::vector<int> Sounds() {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> r;
        r.swap(sounds);
        return r;
    }

    CSema sema;
    uint32_t frame = 10;
    Atode atode;
    std::mutex m;
    std::vector<int> sounds;
};

TEST_F(OverlayTest, EmotionIconsAreAddedOnceAndSoundByTheirFirstFrame) {
    auto* a = new CCharMgr;
    EmotionMgr::Add(a, 0, 1.0f, 40, 43, 5, 2, 0, 1.0f, 0, 0);
    EmotionMgr::Add(a, 0, 1.0f, 40, 43, 5, 2, 0, 1.0f, 0, 0);
    EXPECT_EQ(gm.emotions.LiveIcons(), 1);
    EXPECT_EQ(Sounds(), std::vector<int>{29});
    // A new cycle limit restarts the count of the same icon.
    gm.emotions.entries[0].cyclesDone = 1;
    EmotionMgr::Add(a, 0, 1.0f, 40, 43, 5, 3, 0, 1.0f, 0, 0);
    EXPECT_EQ(gm.emotions.entries[0].cyclesDone, 0);
    EXPECT_EQ(gm.emotions.entries[0].cycleLimit, 3);
    const struct {
        int first, sound;
    } cases[] = {{25, -1}, {37, -1}, {30, 28}, {0, 28}, {45, 29}, {11, 29}, {60, 27}, {5, 27}};
    for (const auto& c : cases) EXPECT_EQ(EmotionMgr::SoundOf(c.first), c.sound) << c.first;
    // 544 at most: the 545th owner gets none.
    gm.emotions.Clear();
    for (int i = 0; i < EmotionMgr::kEntries + 1; ++i)
        gm.emotions.AddIcon(reinterpret_cast<CCharMgr*>(uintptr_t(0x1000 + 16 * i)), 0, 0, 1, 1, 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(gm.emotions.LiveIcons(), EmotionMgr::kEntries);
}

TEST_F(OverlayTest, AnIconFadesInAnimatesItsCyclesAndFadesOut) {
    EmotionMgr::Entry e;
    e.first = 10, e.last = 11, e.cycleLength = 10, e.cycleLimit = 2, e.state = EmotionMgr::kFadingIn, e.start = 100;
    EXPECT_EQ(e.Step(102), 10);
    EXPECT_EQ(e.alpha, 133);
    e.Step(104);  // 4 frames: fully in
    EXPECT_EQ(e.state, EmotionMgr::kAnimating);
    EXPECT_EQ(e.Step(109), 11);  // the second half of the cycle shows the second frame
    e.Step(114);
    e.Step(124);
    EXPECT_EQ(e.state, EmotionMgr::kFadingOut);
    e.Step(128);
    EXPECT_EQ(e.state, EmotionMgr::kFree);
    // A limit of 0 animates until stopped.
    e = EmotionMgr::Entry{};
    e.first = 1, e.last = 2, e.cycleLength = 2, e.state = EmotionMgr::kAnimating;
    for (int t = 0; t < 100; ++t) e.Step(t);
    EXPECT_EQ(e.state, EmotionMgr::kAnimating);
}

TEST_F(OverlayTest, StopRemoveAndThePromptMarks) {
    auto* leader = new CCharMgr;
    auto* chest = new CCharMgr;
    game.stepCounter = 50;
    EmotionMgr::Add(leader, 0, 1.0f, 40, 40, 5, 0, 0, 1.0f, 1, 0);
    EmotionMgr::SetPromptMarks(leader, chest, 60, 61, 5, 0, 1.0f, 0);
    EXPECT_EQ(Sounds(), std::vector<int>{27});
    EmotionMgr::SetPromptMarks(leader, chest, 60, 61, 5, 0, 1.0f, 0);  // refreshed: no new sound
    EXPECT_TRUE(Sounds().empty());
    // The icon gives way while the mark over the same character fades in.
    EmotionMgr& em = gm.emotions;
    em.entries[0].alpha = 255;
    em.marks[0].alpha = 51;
    EXPECT_EQ(em.ShownAlpha(em.entries[0]), 204);
    EmotionMgr::RemoveByOwner(nullptr);  // key 0: nothing
    EXPECT_EQ(em.LiveIcons(), 1);
    EmotionMgr::Stop(0);  // every icon and both marks fade
    EXPECT_EQ(em.entries[0].state, EmotionMgr::kFadingOut);
    EXPECT_EQ(em.marks[0].state, EmotionMgr::kFadingOut);
    EXPECT_EQ(em.marks[1].state, EmotionMgr::kFadingOut);
    EmotionMgr::RemoveByOwner(leader);
    EXPECT_EQ(em.LiveIcons(), 0);
    EXPECT_EQ(em.markTarget[0], nullptr);
    EXPECT_EQ(em.markTarget[1], chest);
}

TEST_F(OverlayTest, BalloonsRefreshExpireAndLeaveThroughTheirTask) {
    auto* talker = new CCharMgr;
    Named(talker, "talker");
    // A second speech balloon for the same character replaces the first.
    ASSERT_EQ(WorldPopups::MakeBalloon(0, talker, "Hello", nullptr, nullptr, 90), 1);
    ASSERT_EQ(WorldPopups::MakeBalloon(0, talker, "Again", nullptr, nullptr, 90), 1);
    ASSERT_EQ(WorldPopups::BalloonCount(), 1);
    EXPECT_STREQ(WorldPopups::BalloonAt(0)->text, "Again");
    EXPECT_EQ(WorldPopups::MakeBalloon(0, nullptr, "nobody", nullptr, nullptr, 90), 0);
    // Two bars in a row: the first expires while the second comes in.
    WorldPopups::MakeBalloon(1, talker, "Skill A", nullptr, "12", 60);
    WorldPopups::MakeBalloon(1, talker, "Skill B", nullptr, nullptr, 60);
    ASSERT_EQ(WorldPopups::BalloonCount(), 3);
    CBattlePopup* a = WorldPopups::BalloonAt(1);
    EXPECT_EQ(a->age, 60.0f);
    EXPECT_EQ(a->code, 12);
    EXPECT_EQ(WorldPopups::BalloonAt(2)->code, -1);
    // Drop labels rise a unit a step and are never merged; a rare one says so.
    WorldPopups::MakeBalloon(4, talker, "#3IHerb", nullptr, nullptr, 15);
    WorldPopups::MakeBalloon(4, talker, "#3IHerb", "1", nullptr, 15);
    ASSERT_EQ(WorldPopups::BalloonCount(), 5);
    EXPECT_STREQ(WorldPopups::BalloonAt(4)->second, "1");
    for (int i = 0; i < 3; ++i) WorldPopups::UpdateBalloons();
    EXPECT_EQ(WorldPopups::BalloonAt(3)->height, -3);
    // The expired bar fades out over ten steps and leaves three frames later.
    for (int i = 0; i < 10; ++i) WorldPopups::UpdateBalloons();
    EXPECT_EQ(WorldPopups::BalloonAt(1)->removing, 1);
    Release();
    EXPECT_EQ(WorldPopups::BalloonCount(), 4);
    // By code: the bar of code 12 is gone, so nothing else changes.
    WorldPopups::ExpireByCode(-1, talker);
    for (int i = 0; i < WorldPopups::BalloonCount(); ++i)
        EXPECT_EQ(WorldPopups::BalloonAt(i)->age, static_cast<float>(WorldPopups::BalloonAt(i)->lifetime));
}

TEST_F(OverlayTest, ArrangementMarksBecomeOneMarkerWhenTheLeaderComes) {
    auto* leader = Member(0, 0, 1, 10, 10);
    game.leader = leader;
    leader->worldMatrix.SetTranslation(Vector4(0, -30, 0, 0));
    AddArgMark(1, 7, 0, 0, 0, 5, -1);
    EXPECT_EQ(g_argMark.count, 1);
    PollArgMarks();
    EXPECT_EQ(g_argMark.count, 1);  // out of reach
    leader->worldMatrix.SetTranslation(Vector4(0, 3, 0, 0));
    PollArgMarks();
    EXPECT_EQ(g_argMark.count, 0);
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(1, 1), 1);
    // Where the map already holds that marker the mark is never queued.
    AddArgMark(1, 7, 0, 0, 0, 5, -1);
    EXPECT_EQ(g_argMark.count, 0);
    // Outside the minimap: nothing.
    AddArgMark(1, 8, 5000, 0, 0, 5, -1);
    EXPECT_EQ(g_argMark.count, 0);
    AddArgMark(1, 9, 100, 100, 0, 5, -1);
    RemoveArgMark(9);
    EXPECT_EQ(g_argMark.count, 0);
}

TEST_F(OverlayTest, TimeShiftZonesByHourDistanceAndOrder) {
    AddTimeShiftZone(1, 0, 0, 10, 0, 20, 4);  // passes midnight
    const struct {
        float hour, y;
        int found;
    } cases[] = {{22.5f, 10, 1}, {2.0f, 10, 1}, {4.0f, 10, 0}, {12.0f, 10, 0}, {22.5f, 60, 0}, {22.5f, 59.9f, 1}};
    for (const auto& c : cases) {
        UpdateTimeShiftZones(c.hour, Vector4(5, c.y, 0, 0));
        EXPECT_EQ(CurrentTimeShift().active, c.found) << c.hour << " " << c.y;
        if (c.found) {
            EXPECT_FLOAT_EQ(CurrentTimeShift().hour, 4.0f);
        }
    }
    // Equal from and to: every hour. Ties keep the zone added first.
    AddTimeShiftZone(2, 0, 0, 10, 0, 9, 9);
    UpdateTimeShiftZones(12.0f, Vector4(5, 10, 0, 0));
    EXPECT_FLOAT_EQ(CurrentTimeShift().hour, 9.0f);
    UpdateTimeShiftZones(23.0f, Vector4(5, 10, 0, 0));
    EXPECT_FLOAT_EQ(CurrentTimeShift().hour, 4.0f);
    SetTimeShiftZoneActive(1, 0);
    UpdateTimeShiftZones(23.0f, Vector4(5, 10, 0, 0));
    EXPECT_FLOAT_EQ(CurrentTimeShift().hour, 9.0f);
    ClearTimeShiftZones();
    UpdateTimeShiftZones(23.0f, Vector4(5, 10, 0, 0));
    EXPECT_EQ(CurrentTimeShift().active, 0);
}

TEST(MinipopBounds, TheSmallLayoutTestsTheOffsetViewport) {
    // Layout 1 projects into (406, 2)-(478, 74): those points show there.
    EXPECT_TRUE(WorldPopups::MinipopInBounds(1, 440, 40));
    EXPECT_FALSE(WorldPopups::MinipopInBounds(1, 40, 40));
    EXPECT_FALSE(WorldPopups::MinipopInBounds(1, 477, 40));
    EXPECT_TRUE(WorldPopups::MinipopInBounds(2, 477, 269));
    EXPECT_FALSE(WorldPopups::MinipopInBounds(2, 478, 100));
}

TEST_F(OverlayTest, SkillEntriesComeFromTheFieldsTable) {
    SkillRecord r{};
    r.id = 40;
    game.tables.skills = {r};
    EXPECT_EQ(FindSkillEntry(nullptr, 40), &game.tables.skills[0]);
    EXPECT_EQ(FindSkillEntry(nullptr, 41), nullptr);
}

}  // namespace
