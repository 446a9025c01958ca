// The animated window kit: the factory's classes and refusals, the steps of
// the animations, the flags that act when they end, the removal three
// updates later and the three drawing layers.
#include <string>

#include "fixtures/menu_canvas.h"
#include "menu/aniwin.h"
#include "menu_support.h"

namespace menutest {
namespace {

class AniWin : public MenuTest {
protected:
    void SetUp() override {
        // The base fixture comes first and the window pool second; TearDown undoes them in
        // reverse.
        MenuTest::SetUp();
        InitAniWinPool();
    }
    void TearDown() override {
        ReleaseAniWinPool();
        MenuTest::TearDown();
    }
    int32_t frame = 5;
};

TEST_F(AniWin, FactorySetsPickTheClassesAndRefuseSecondTypesAndA33rdWindow) {
    struct Case {
        int type, set;
        const char* name;
    };
    const Case cases[] = {{0, 0, "CCAniWin"},      {2, 0, "CCAWS_Cursor"},  {22, 0, "CCAWS_Status"},
                          {16, 0, "CCAniWin"},     {39, 0, "CCAniWin"},     {37, 0, "CCAWS_Files"},
                          {1, 1, "CCAWS_Cursor"},  {5, 1, "CCAWS_Status"},  {15, 1, "CCAWS_ShopItemList"},
                          {30, 1, "CCAniWin"},     {3, 2, "CCAniWin"}};
    for (const Case& c : cases) EXPECT_STREQ(AniWinClassName(c.type, c.set), c.name) << c.type << " " << c.set;
    EXPECT_EQ(AniWinClassName(1, 3), nullptr);
    EXPECT_EQ(CreateAniWin(1, 3, nullptr, &frame), 0) << "no set 3";
    ASSERT_EQ(CreateAniWin(1, 0, nullptr, &frame), 1);
    EXPECT_NE(dynamic_cast<CCAWS_Cursor*>(AniWinAt(0)), nullptr);
    // A type is unique across sets: type 1 came from set 0, and asking for it from set 1 is
    // refused.
    EXPECT_EQ(CreateAniWin(1, 1, nullptr, &frame), 0) << "the type exists";
    // Types 2 to 32 add 31 windows to the first one, which fills the pool of 32.
    for (int t = 2; t <= 32; ++t) ASSERT_EQ(CreateAniWin(t, 2, nullptr, &frame), 1) << t;
    alerts.Clear();
    EXPECT_EQ(CreateAniWin(100, 2, nullptr, &frame), 0) << "the 33rd";
    EXPECT_EQ(AniWinCount(), 32);
    // Windows are indexed in creation order, so type 7 is at 6; a type that does not exist gives
    // 32, one past the last index.
    EXPECT_EQ(AniWinIndexOf(7), 6);
    EXPECT_EQ(AniWinIndexOf(100), 32);
}

TEST_F(AniWin, MovesCloseAGrowingShareAndSnapNearTheTarget) {
    ASSERT_EQ(CreateAniWin(4, 2, nullptr, &frame), 1);
    SetAniWin(4, 1, 0, 0, 10, 10, 1.0f, -1, 0);
    // The two speeds act per axis: x gets 1.0 and jumps, y gets 0.1. From 0 to 50, y first gains
    // 0.1 * 50 = 5, then 0.2 * 45 = 9, which makes 14.
    MoveAniWin(4, 0, 0, 100, 50, 1.0f, 0.1f);
    EXPECT_EQ(GetAniWinX(4), 100) << "speed 1: at once";
    EXPECT_FALSE(IsAniWinMoving(4) && GetAniWinX(4) != 100);
    std::vector<int> ys;
    // The limit of 40 keeps a move that never settles from hanging the test; the final value is
    // checked afterwards.
    for (int i = 0; i < 40 && IsAniWinMoving(4); ++i) {
        UpdateAllAniWin();
        ys.push_back(GetAniWinY(4));
    }
    ASSERT_GE(ys.size(), 3u);
    EXPECT_EQ(ys[0], 5) << "a tenth of the way";
    EXPECT_EQ(ys[1], 14) << "then a fifth of what is left (truncated)";
    EXPECT_EQ(ys.back(), 50);
    EXPECT_FALSE(IsAniWinAnimating(4));
    FadeAniWin(4, 1.0f, 0.0f, 0.5f);
    // A fade from 1 to 0 answers to direction 2 and not to 1.
    EXPECT_TRUE(IsAniWinFading(4, 2));
    EXPECT_FALSE(IsAniWinFading(4, 1));
    EXPECT_TRUE(AnyAniWinAnimating());
}

TEST_F(AniWin, EndFlagsHideOrRemoveThreeUpdatesLater) {
    for (int t : {1, 2}) ASSERT_EQ(CreateAniWin(t + 40, 2, nullptr, &frame), 1);
    SetAniWinFlags(41, kAniWinRemoveWhenDone);
    SetAniWinFlags(42, kAniWinHideWhenDone);
    // Neither window is animating, so both flags act in this first update: 42 is hidden at once,
    // 41 is only queued for removal.
    UpdateAllAniWin();
    EXPECT_TRUE(GetAniWinFlags(42) & kAniWinHidden);
    EXPECT_TRUE(AniWinExists(41)) << "queued, not yet gone";
    UpdateAllAniWin();
    UpdateAllAniWin();
    EXPECT_TRUE(AniWinExists(41));
    // The fourth update in all and the third after queueing; this is the one that removes the
    // window.
    UpdateAllAniWin();
    EXPECT_FALSE(AniWinExists(41)) << "three updates after it was queued";
    EXPECT_EQ(AniWinCount(), 1);
    SetAniWinAlpha(41, 0.5f);  // a missing key: nothing
    EXPECT_EQ(GetAniWinAlpha(41), 0.0f);
}

TEST_F(AniWin, ThreeLayersDrawInOrderAndHiddenOnesNot) {
    fixtures::RecordingCanvas canvas;
    // Created in the reverse of the expected drawing order, and each window's x is its type, so
    // the recorded cells show which window was drawn when. Type 55 shows that hidden wins over a
    // layer flag.
    const struct {
        int type, flags;
    } windows[] = {{51, kAniWinTop}, {52, kAniWinUpper}, {53, 0}, {54, kAniWinHidden}, {55, kAniWinUpper | kAniWinHidden}};
    for (const auto& w : windows) {
        ASSERT_EQ(CreateAniWin(w.type, 2, nullptr, &frame), 1);
        SetAniWin(w.type, 1, w.type, 0, 40, 40, 1.0f, -1, 0);
        SetAniWinFlags(w.type, w.flags);
    }
    DrawAllAniWin(canvas);
    const auto cells = canvas.Of("cell");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].cell.x[0], 53.0f);
    EXPECT_EQ(cells[1].cell.x[0], 52.0f);
    EXPECT_EQ(cells[2].cell.x[0], 51.0f);
}

}  // namespace
}  // namespace menutest
