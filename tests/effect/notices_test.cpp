// HUD notices: two level-ups shown one after the other, duplicates kept out,
// a banner held while pushed and fading out when not, two banners of a row
// taking turns, and the panels waiting while the field is covered.
#include <gtest/gtest.h>

#include "app/atode.h"
#include "effect/fieldlists.h"
#include "effect/notices.h"
#include "libmisc/libcpu.h"

namespace {

class Notices : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        InitFieldEffectLists();
        atode.Init(nullptr);
        atode.SetTaskHandler(Remove);
        SetGlobalAtode(&atode);
        for (int i = 0; i < 8; ++i) UpdateNotices(false);  // full visibility
    }
    void TearDown() override {
        ClearNotices();
        SetGlobalAtode(nullptr);
        atode.Release();
        ReleaseFieldEffectLists();
    }
    // The field's handler of kind 30.
    static void Remove(int32_t kind, uintptr_t data) {
        if (kind == kAtodeHudNotice) RemoveHudNoticeRecord(reinterpret_cast<HudNotice*>(data));
    }
    void Step(bool held = false) {
        UpdateNotices(held);
        atode.Calc(0, 1);
    }
    static HudNotice& At(int i) { return *g_hudNotices.items[i]; }
    Atode atode;
};

TEST_F(Notices, TwoLevelUpsOneAfterTheOther) {
    ASSERT_EQ(QueueNotice(0, 0, -1, 0), 1);
    ASSERT_EQ(QueueNotice(0, 1, -1, 0), 1);
    int firstGone = 0, secondGone = 0;
    for (int step = 1; step <= 200 && !secondGone; ++step) {
        Step();
        if (g_hudNotices.Count() == 1 && !firstGone) {
            firstGone = step;
            EXPECT_EQ(At(0).member, 1);
            EXPECT_EQ(At(0).timer, 0);  // it waited its turn
        }
        if (g_hudNotices.Count() == 0) secondGone = step;
    }
    EXPECT_EQ(firstGone, 78);
    EXPECT_EQ(secondGone, 156);
}

TEST_F(Notices, DuplicatesAndTheLimit) {
    EXPECT_EQ(QueueNotice(1, 2, 5, 1), 1);
    Step();
    EXPECT_EQ(QueueNotice(1, 2, 5, 1), 0);  // the same within two steps
    EXPECT_EQ(QueueNotice(1, 2, 5, 2), 1);  // another detail
    Step();
    EXPECT_EQ(QueueNotice(1, 2, 5, 1), 1);  // the first is two steps old
    EXPECT_EQ(QueueTextNotice(2, "a"), 1);
    EXPECT_EQ(QueueTextNotice(2, "a"), 0);
    for (const char* t : {"x", "y", "z", "v"}) EXPECT_EQ(QueueTextNotice(3, t), 1);
    EXPECT_EQ(g_hudNotices.Count(), kQueuedNotices);
    EXPECT_EQ(QueueTextNotice(4, "w"), 0);
    EXPECT_EQ(QueueNotice(0, 0, -1, 0), 0);
}

TEST_F(Notices, ABannerStaysWhilePushedAndFadesWhenNot) {
    for (int step = 0; step < 150; ++step) {
        QueueTextNotice(3, "hint");
        Step();
        if (step >= 10) {
            EXPECT_FLOAT_EQ(At(0).alpha, 1.0f) << step;
        }
    }
    float last = 1.0f;
    int steps = 0;
    while (g_hudNotices.Count() > 0 && steps < 30) {
        Step();
        ++steps;
        if (g_hudNotices.Count() > 0) {
            EXPECT_LE(At(0).alpha, last);
            last = At(0).alpha;
        }
    }
    EXPECT_EQ(steps, 9);  // from timer 8 (the last push's) to 17
}

// Two texts of the upper row: each shown for 60 steps from its start while
// the other waits, with a cross-fade.
TEST_F(Notices, TwoBannersOfARowTakeTurns) {
    int turns = 0, showing = -1;
    for (int step = 0; step < 400; ++step) {
        QueueTextNotice(3, "first");
        QueueTextNotice(3, "second");
        Step();
        ASSERT_EQ(g_hudNotices.Count(), 2);
        const int full = At(0).alpha >= 0.999f ? 0 : At(1).alpha >= 0.999f ? 1 : -1;
        EXPECT_FALSE(At(0).alpha >= 0.999f && At(1).alpha >= 0.999f) << step;
        if (full >= 0 && full != showing) {
            showing = full;
            ++turns;
        }
    }
    EXPECT_GE(turns, 5);
    EXPECT_LE(turns, 7);
}

TEST_F(Notices, CoveredFieldHoldsThePanelsButNotTheBanners) {
    QueueNotice(0, 0, -1, 0);
    QueueTextNotice(4, "hint");
    for (int i = 0; i < 10; ++i) {
        QueueTextNotice(4, "hint");
        Step(true);
    }
    EXPECT_EQ(NoticeVisibility(), 0);
    EXPECT_EQ(At(0).timer, 6);  // it went on while the level fell from 7
    Step(true);
    EXPECT_EQ(At(0).timer, 6);  // and waits at level 0
    EXPECT_GT(At(1).alpha, 0.0f);
    Step(false);
    EXPECT_EQ(At(0).timer, 7);
}

}  // namespace
