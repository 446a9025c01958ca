// HUD notices: two level-ups shown one after the other, duplicates kept out,
// a banner held while pushed and fading out when not, two banners of a row
// taking turns, and the panels waiting while the field is covered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "app/atode.h"
#include "app/game.h"
#include "effect/fieldlists.h"
#include "effect/noticedraw.h"
#include "effect/notices.h"
#include "field/gamemain.h"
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

// The field's own step: the panels give way while the field holds the
// screen (its state word, or the field flags 0x601), and come back after.
TEST_F(Notices, TheFieldsStateWordAndFlagsHoldThePanels) {
    CGame game;
    GameMain field;
    game.gameMain = &field;
    SetCurrentGame(&game);
    struct Case {
        int32_t stateWord;
        uint32_t fieldFlags;
        int visibility;  // after eight steps
    };
    const Case cases[] = {{0, 0, 7}, {4, 0, 0}, {2, 0, 0}, {0, 0x1, 0}, {0, 0x200, 0}, {0, 0x400, 0}, {0, 0x8, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stateWord << " " << std::hex << c.fieldFlags);
        for (int i = 0; i < 8; ++i) UpdateNotices();  // from a clear field: level 7
        field.stateWord = c.stateWord;
        game.fieldFlags = c.fieldFlags;
        for (int i = 0; i < 8; ++i) UpdateNotices();
        EXPECT_EQ(NoticeVisibility(), c.visibility);
        field.stateWord = 0;
        game.fieldFlags = 0;
    }
    SetCurrentGame(nullptr);
}

}  // namespace

// The panels' look by timer: (type, timer, visibility) for a text 100 wide
// in two lines (the level-up panel 138 x 35 with its face).
TEST(NoticeLayout, PanelsOpenHoldAndCloseWhereTheyBelong) {
    struct Case {
        int type, timer, visibility;
        bool shown;
        float left, top, width, height, frameAlpha, textAlpha, flash;
    };
    const float e2 = std::pow(0.5f, 0.75f);
    const Case cases[] = {
        {0, 0, 7, false, 0, 0, 0, 0, 0, 0, 0},                                // not started
        {0, 2, 7, true, 240 - 69 * e2, 229, 138 * e2, 4, 0.5f, 0, 0},         // widening
        {0, 7, 7, true, 171, 232 - (4 + 31 * e2) * 0.75f, 138, 4 + 31 * e2, 1, 0.25f, 0},  // opening
        {0, 15, 7, true, 171, 205.75f, 138, 35, 1, 1, 1},                      // full, the face flashes
        {2, 40, 7, true, 178, 205.75f, 124, 35, 1, 1, 0},                      // own text: no face room
        {0, 40, 0, false, 0, 0, 0, 0, 0, 0, 0},                                // the field is covered
        {0, 40, 3, true, 171, 205.75f, 138, 35, 3 / 7.0f, 3 / 7.0f, 0},       // fading with the field
        {0, 78, 7, false, 0, 0, 0, 0, 0, 0, 0},                                // over
        {1, 5, 7, true, 419, 140, 130, 35, 1, 1, 0},                           // sliding in
        {1, 15, 7, true, 358, 140, 130, 35, 1, 1, 1},                          // in, flashing
        {1, 85, 7, true, 419, 140, 130, 35, 1, 1, 0},                          // sliding out
        {1, 90, 7, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HudNotice n{};
        n.type = c.type;
        n.timer = c.timer;
        const NoticeLook k = LayoutNotice(n, c.visibility, 100, 2);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " timer " << c.timer << " level " << c.visibility);
        ASSERT_EQ(k.shown, c.shown);
        if (!c.shown) continue;
        EXPECT_NEAR(k.left, c.left, 1e-3f);
        EXPECT_NEAR(k.top, c.top, 1e-3f);
        EXPECT_NEAR(k.width, c.width, 1e-3f);
        EXPECT_NEAR(k.height, c.height, 1e-3f);
        EXPECT_NEAR(k.frameAlpha, c.frameAlpha, 1e-5f);
        EXPECT_NEAR(k.textAlpha, c.textAlpha, 1e-5f);
        EXPECT_NEAR(k.flash, c.flash, 1e-5f);
        EXPECT_EQ(k.face, c.type != 2);
    }
    // The level-up face and text sit left in the panel, below its middle.
    HudNotice n{};
    n.type = 0;
    n.timer = 30;
    const NoticeLook k = LayoutNotice(n, 7, 100, 2);
    EXPECT_FLOAT_EQ(k.faceX, 183.0f);
    EXPECT_FLOAT_EQ(k.faceY, 219.5f);
    EXPECT_FLOAT_EQ(k.textX, 197.0f);
    EXPECT_FLOAT_EQ(k.textY, 220.5f);
}

TEST(NoticeLayout, BannersSlideInToTheirRowsOverASoftEndedBand) {
    HudNotice n{};
    n.type = 4;  // the lower row
    n.timer = 5;
    n.phase = 0;
    EXPECT_FALSE(LayoutNotice(n, 0, 100, 1).shown);  // idle: nothing
    n.phase = 7;
    n.alpha = 1.0f;
    NoticeLook k = LayoutNotice(n, 0, 100, 1);  // banners ignore the field's cover
    ASSERT_TRUE(k.shown);
    EXPECT_FLOAT_EQ(k.left, 364.0f);
    EXPECT_FLOAT_EQ(k.top, 130.0f);  // below a row of 12 + 6
    EXPECT_FLOAT_EQ(k.height, 18.0f);
    EXPECT_FLOAT_EQ(k.textX, 370.0f);
    EXPECT_FLOAT_EQ(k.textY, 133.0f);
    EXPECT_EQ(k.bandOpacity, 175);
    n.alpha = 0.5f;  // a quarter of the way still to go
    k = LayoutNotice(n, 7, 100, 1);
    EXPECT_FLOAT_EQ(k.left, 480.0f - 87.0f);
    EXPECT_EQ(k.bandOpacity, 87);
    NoticeBandVertex band[8];
    NoticeBand(k, band);
    const float xs[8] = {393, 393, 399, 399, 499, 499, 505, 505};
    const uint8_t as[8] = {0, 0, 87, 87, 87, 87, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(band[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(band[i].y, i % 2 ? 148.0f : 130.0f) << i;
        EXPECT_EQ(band[i].alpha, as[i]) << i;
    }
}

// The panels' texts in GBK: the member's name and level from the field, the
// skill forms by their detail, the banners' own text.
TEST(NoticeText, LevelUpSkillAndOwnTexts) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    auto game = std::make_unique<CGame>();
    auto gm = std::make_unique<GameMain>();
    gm->owner = game.get();
    std::snprintf(game->tables.party[2].name, sizeof game->tables.party[2].name, "Ann");
    gm->storedStatus[2].level = 7;
    char out[384];
    HudNotice n{};
    n.member = 2;
    NoticeText(n, gm.get(), out, sizeof out);
    EXPECT_STREQ(out, "#1CAnn#0C #4CLEVEL UP!#0C\n\xc9\xfd\xbc\xb6\xb5\xbd #4CLV 7#0C\xa1\xa3");
    n.type = 1;
    n.skillSlot = 40;  // no such slot: no skill name
    n.detail = 1;
    NoticeText(n, gm.get(), out, sizeof out);
    EXPECT_STREQ(out, "\xa1\xa1 #1CAnn#0C #4CSKILL GET!#0C\n#4C#0C#4C\xc1\xec\xce\xf2\xc1\xcb\xa1\xa3#0C");
    n.detail = 3;
    NoticeText(n, gm.get(), out, sizeof out);
    EXPECT_STREQ(out, "\xa1\xa1 #1CAnn#0C #4CSKILL UP!#0C\n#4C#0C#4C\xb5\xc7\xb7\xe5\xd4\xec\xbc\xab\xa1\xa3#0C");
    n.type = 3;
    std::snprintf(n.text, sizeof n.text, "Talk");
    NoticeText(n, gm.get(), out, sizeof out);
    EXPECT_STREQ(out, "Talk");
}
