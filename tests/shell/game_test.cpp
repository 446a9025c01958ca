// The game object's services, the title's state machine driven by injected
// input through to the field and back, frame steps, screenshot
// parameters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/game.h"
#include "app/global.h"
#include "app/screenshot.h"
#include "app/title.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "libmisc/libcpu.h"
#include "menu/savemenu.h"
#include "menu/saveutil.h"
#include "platform/alert.h"

namespace {

class GameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        game.Init(nullptr);
        game.sound.playSe = [this](int id, int) { se.push_back(id); };
        // No save utility: the real one would open its process-wide slot
        // screen, which keeps the pad of every later test silent.
        game.saveUtil.setSlotList = nullptr;
        game.saveUtil.setRoot = nullptr;
        game.saveUtil.startLoad = nullptr;
        game.saveUtil.startSave = nullptr;
        game.saveUtil.startDelete = nullptr;
    }
    void TearDown() override {
        game.Release();
        EXPECT_FALSE(SaveMenu_IsSlotScreenActive());
        EXPECT_EQ(SaveUtil_Mode(), 0);
    }
    // One logic step of the current mode with the logical button held down
    // for this step only (-1: none).
    int Step(int button = -1) {
        const int axes[4] = {0, 0, 0, 0};
        game.padState->Step(button >= 0 ? game.buttonMap.GetButtonBit(button, 1) : 0, axes, 0);
        return game.callbacks.update ? game.callbacks.update(game, 1, 1) : 0;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) Step();
    }
    void EndOfFrame() {
        if (game.callbacks.post) game.callbacks.post(game, 1, 0);
    }
    CGame game;
    std::vector<int> se;
};

TEST_F(GameTest, BootHandsOverToTheTitleWhenNoMovie) {
    EXPECT_EQ(game.callbacks.update, &UpdateBoot);
    for (int i = 0; i < 4 && game.title == nullptr; ++i) {
        Step();
        EndOfFrame();
    }
    ASSERT_NE(game.title, nullptr);
    EXPECT_EQ(game.callbacks.update, &UpdateTitleScreen);
    EXPECT_EQ(game.callbacks.post, &StartGameMain);
    EXPECT_EQ(game.callbacks.overlay, nullptr);
    EXPECT_EQ(game.mode, kTitleMenu);
    EXPECT_EQ(game.title->cursor, 1);
    EXPECT_EQ(game.title->fade, 10);
}

TEST_F(GameTest, TitleNewGameReachesTheFieldAndComesBack) {
    EnterTitle(game);
    Step(kBtnConfirm);  // the first frames ignore confirm
    EXPECT_EQ(game.mode, kTitleMenu);
    Steps(6);
    EXPECT_EQ(game.title->fade, 3);
    Step(kBtnDown);  // load -> new game
    EXPECT_EQ(game.title->cursor, 0);
    Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleDifficultyShow);
    Steps(5);
    EXPECT_EQ(game.mode, kTitleDifficulty);
    Step(kBtnDown);
    Step();
    Step(kBtnDown);
    Step();
    EXPECT_EQ(game.title->difficulty, 3);
    Step(kBtnDown);  // wraps
    EXPECT_EQ(game.title->difficulty, 0);
    Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleFadeOut);
    EndOfFrame();
    EXPECT_EQ(game.gameMain, nullptr);
    Steps(11);
    EXPECT_EQ(game.mode, kTitleStartField);
    EndOfFrame();
    ASSERT_NE(game.gameMain, nullptr);
    EXPECT_EQ(game.title, nullptr);
    EXPECT_EQ(game.mode, 0);
    EXPECT_EQ(game.callbacks.update, &UpdateField);
    EXPECT_EQ(game.gameMain->GetFlag(404), 4);  // the first choice: the easiest
    EXPECT_EQ(se, (std::vector<int>{2, 0, 2, 2, 2, 0}));

    // The exit request returns to the title once the field's fade is over.
    Step();
    EndOfFrame();
    EXPECT_NE(game.gameMain, nullptr);
    game.gameMain->exitRequest = 1;
    game.screenFade.Clear();
    EndOfFrame();
    EXPECT_EQ(game.gameMain, nullptr);
    ASSERT_NE(game.title, nullptr);
    EXPECT_EQ(game.callbacks.update, &UpdateTitleScreen);
    EXPECT_EQ(game.titleReturns, 1);

    // Back from play, X mashed on through the return and a key held decide
    // and move nothing: the menu waits for half a second with nothing down.
    for (int i = 0; i < 20; ++i) {
        Step(kBtnConfirm);
        Step();
    }
    Step(kBtnDown);
    EXPECT_EQ(game.mode, kTitleMenu);
    EXPECT_EQ(game.title->cursor, 1);
    Steps(29);
    Step(kBtnConfirm);  // one step short of the quiet
    EXPECT_EQ(game.mode, kTitleMenu);
    Steps(30);
    Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleLoadOpen);
}

TEST_F(GameTest, TitleLoadWithoutSaveUtilityReturnsToTheMenu) {
    EnterTitle(game);
    Steps(7);
    Step(kBtnConfirm);  // cursor on load
    EXPECT_EQ(game.mode, kTitleLoadOpen);
    Steps(10);
    EXPECT_EQ(game.mode, kTitleMenu);
    EXPECT_EQ(game.title->cursor, 1);
}

TEST_F(GameTest, ClearedSaveCarriesIntoNewGameAndCancelFreesIt) {
    EnterTitle(game);
    game.saveImage = static_cast<uint8_t*>(CoreMalloc(kSaveImageSize));
    std::memset(game.saveImage, 0, kSaveImageSize);
    game.saveImage[1650] = 1;
    game.mode = kTitleLoadWait;
    game.loadRestore = 1;
    Step();
    EXPECT_EQ(game.mode, kTitleDifficultyShow);
    EXPECT_EQ(game.loadRestore, 0);
    ASSERT_NE(game.carryOver, nullptr);
    EXPECT_EQ(game.carryOver[1650], 1);
    Steps(5);
    Step(kBtnCancel);
    EXPECT_EQ(game.mode, kTitleDifficultyBack);
    EXPECT_EQ(game.carryOver, nullptr);
    Steps(5);
    EXPECT_EQ(game.mode, kTitleMenu);

    // An ordinary save restores: fade out, then the field.
    game.saveImage[1650] = 0;
    game.mode = kTitleLoadWait;
    game.loadRestore = 1;
    Step();
    EXPECT_EQ(game.mode, kTitleFadeOut);
    EXPECT_EQ(game.loadRestore, 100);
}

TEST_F(GameTest, ConfirmIsTakenFromTheSixthFrame) {
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(frame);
        game.mode = kTitleMenu;
        EnterTitle(game);
        Steps(frame - 1);
        Step(kBtnConfirm);
        EXPECT_EQ(game.mode, frame < 6 ? kTitleMenu : kTitleLoadOpen);
        game.title->~CTitle();
        CoreFree(game.title);
        game.title = nullptr;
    }
}

// A press belongs to the screen that takes it: confirm held on, past the
// title menu's decision, never decides the difficulty list that follows
// (its repeats once passed both menus, as a tap within a step once did);
// released and pressed again, it does. The same for cancel going back.
TEST_F(GameTest, APressTakenByOneMenuIsNotSeenByTheNext) {
    EnterTitle(game);
    game.title->cursor = 0;
    Steps(6);
    for (int i = 0; i < 40; ++i) Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleDifficulty);
    Step();
    EXPECT_EQ(game.mode, kTitleDifficulty);
    for (int i = 0; i < 40; ++i) Step(kBtnCancel);
    EXPECT_EQ(game.mode, kTitleMenu) << "cancel, then held on the menu";
    EXPECT_EQ(game.title->cursor, 0);
    Step();
    Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleDifficultyShow);
    Steps(5);
    Step(kBtnConfirm);
    EXPECT_EQ(game.mode, kTitleFadeOut);
}

TEST_F(GameTest, TouchRegionsMoveTheCursorsAndDecide) {
    EnterTitle(game);
    TitleTouch(game, 6001, kTouchTap, 1);  // too early: the flash runs out unused
    EXPECT_EQ(game.title->cursor, 0);
    Steps(7);
    EXPECT_EQ(game.mode, kTitleMenu);
    EXPECT_EQ(game.title->decideFlash, 0);
    // A press on an item moves the cursor; lifting it there decides.
    TitleTouch(game, 6002, kTouchDrag, 1);
    EXPECT_EQ(game.title->cursor, 1);
    EXPECT_EQ(game.title->decideFlash, 0);
    TitleTouch(game, 6001, kTouchDrag, 2);
    EXPECT_EQ(game.title->cursor, 0);
    TitleTouch(game, 6001, kTouchDrag, 3);
    EXPECT_EQ(game.title->decideFlash, 1);
    Step();
    EXPECT_EQ(game.mode, kTitleDifficultyShow);
    Steps(5);
    // A tap picks and decides at once.
    TitleTouch(game, 6005, kTouchTap, 1);
    EXPECT_EQ(game.title->difficulty, 2);
    Step();
    EXPECT_EQ(game.mode, kTitleFadeOut);
    EXPECT_EQ(se, (std::vector<int>{2, 2, 2, 0, 2, 0}));
}

TEST_F(GameTest, TitleRegionsCoverTheDrawnItemsInTouchUnits) {
    // Registered in the touch input's units: every label as drawn (selected
    // or not) lies inside its item's region and no other.
    auto global = std::make_unique<CGlobal>();
    CGame g;
    g.Init(global.get());
    global->touch.Init(&global->panels);
    EnterTitle(g);
    struct Item {
        int id;
        TitleItemRects (*rects)(int, bool, int);
        int index, slide;
    };
    const Item items[] = {{6001, TitleMenuItem, 0, 0},       {6002, TitleMenuItem, 1, 0},
                          {6003, TitleDifficultyItem, 0, 5}, {6004, TitleDifficultyItem, 1, 5},
                          {6005, TitleDifficultyItem, 2, 5}, {6006, TitleDifficultyItem, 3, 5}};
    for (const Item& item : items) {
        const TouchRegion* r = global->touch.FindRegion(item.id);
        ASSERT_NE(r, nullptr) << item.id;
        EXPECT_EQ(r->gestures & (kTouchTap | kTouchDrag), kTouchTap | kTouchDrag) << item.id;
        for (bool selected : {true, false}) {
            const TitleItemRects d = item.rects(item.index, selected, item.slide);
            // Title units are touch units; a label's visible part ends at the screen's edge (480).
            const float x = (d.label[0] + std::min(d.label[2], 480.0f)) / 2, y = (d.label[1] + d.label[3]) / 2;
            for (const Item& other : items) {
                if ((other.id <= 6002) != (item.id <= 6002)) continue;  // the other menu is never shown with it
                const float* g4 = global->touch.FindRegion(other.id)->geometry;
                const bool inside = g4[0] <= x && x <= g4[2] && g4[1] <= y && y <= g4[3];
                EXPECT_EQ(inside, other.id == item.id) << item.id << " in " << other.id << " selected " << selected;
            }
        }
    }
    g.Release();
}

TEST_F(GameTest, MenuItemsSitWhereTheTitleDrawsThem) {
    const TitleItemRects sel = TitleMenuItem(1, true, 0);
    EXPECT_FLOAT_EQ(sel.bar[0], 358);
    EXPECT_FLOAT_EQ(sel.bar[1], 254 - 38);
    EXPECT_FLOAT_EQ(sel.label[3], 254);
    EXPECT_FLOAT_EQ(sel.labelUv[1], 0.375f);
    const TitleItemRects other = TitleMenuItem(0, false, 0);
    EXPECT_FLOAT_EQ(other.bar[0], 366);
    EXPECT_FLOAT_EQ(other.labelUv[0], 0.5f);
    const TitleItemRects diff = TitleDifficultyItem(3, false, 5);
    EXPECT_FLOAT_EQ(diff.bar[0], 366);
    EXPECT_FLOAT_EQ(diff.label[3], 128 + 126);
    EXPECT_FLOAT_EQ(TitleDifficultyItem(0, true, 0).bar[0], 486);
}

TEST_F(GameTest, EventLabelRingRefusesWhenFull) {
    int owner = 0;
    for (int i = 0; i < CGame::kLabelRing - 1; ++i) ASSERT_EQ(game.RunEventByLabel("EV_A", &owner), 1);
    EXPECT_EQ(game.RunEventByLabel("EV_LOST", &owner), 0);
    EventLabel e;
    ASSERT_TRUE(game.TakeEventLabel(&e));
    EXPECT_STREQ(e.label, "EV_A");
    EXPECT_EQ(e.owner, &owner);
    EXPECT_EQ(game.RunEventByLabel("EV_B", nullptr), 1);  // room again, after the wrap
    int taken = 0;
    while (game.TakeEventLabel(&e)) ++taken;
    EXPECT_EQ(taken, CGame::kLabelRing - 1);
    EXPECT_STREQ(e.label, "EV_B");
    EXPECT_EQ(game.RunEventByLabel("TBOX", &owner), 0);
    game.eventRunState = 1;
    EXPECT_EQ(game.RunEventByLabel("EV_C", nullptr), 0);
}

TEST_F(GameTest, WorkEntries) {
    FieldState f;
    f.money = 1234;
    GameFlagsClear();
    GameFlagWrite(404, 1);  // harder
    f.completionPerMille = 456;
    f.clockHour = 21.5f;
    f.activeSlots[0] = 0;
    f.activeSlots[1] = 2;
    f.activeSlots[2] = 4;
    f.slotStatus2[1] = 1;
    f.itemInUse = 735;
    game.field = &f;
    game.fieldFlags = 0x11;
    game.sound.currentBgm = [] { return 7; };
    struct Case {
        int n;
        int32_t value;
    };
    const Case cases[] = {{0, 1234}, {1, 7}, {3, 0}, {4, 0}, {10, 3}, {12, 456}, {13, -1}, {14, 1}, {16, 1},
                          {17, 456}, {18, 0}, {20, 1}, {22, 1}, {23, 0}, {28, 0}, {29, 1}, {30, 0}, {32, 1},
                          {33, 1}};
    for (const Case& c : cases) {
        int32_t v = -99;
        float fv = 0;
        bool isFloat = true;
        ASSERT_EQ(game.GetWorkValue(v, fv, isFloat, c.n), 1) << c.n;
        EXPECT_FALSE(isFloat) << c.n;
        EXPECT_EQ(v, c.value) << c.n;
    }
    int32_t v = -99;
    float fv = 0;
    bool isFloat = false;
    game.GetWorkValue(v, fv, isFloat, 15);
    EXPECT_TRUE(isFloat);
    GameFlagsClear();
    EXPECT_FLOAT_EQ(fv, 21.5f);
    v = -99;
    EXPECT_EQ(game.GetWorkValue(v, fv, isFloat, 34), 0);
    EXPECT_EQ(v, -99);
    // Random members come from slots 1..3 only; 26 never gives character 0.
    for (int i = 0; i < 20; ++i) {
        game.GetWorkValue(v, fv, isFloat, 24);
        EXPECT_TRUE(v == 3 || v == 5) << v;
    }
    f.itemState = 1;
    f.item735State = 1;
    game.GetWorkValue(v, fv, isFloat, 32);
    EXPECT_EQ(v, 2);
    game.GetWorkValue(v, fv, isFloat, 3);
    EXPECT_EQ(v, 735);
    game.field = nullptr;
    game.GetWorkValue(v, fv, isFloat, 24);
    EXPECT_EQ(v, 1);
    game.GetWorkValue(v, fv, isFloat, 0);
    EXPECT_EQ(v, 0);
}

TEST(FrameSteps, FromFrameTimesAndFastForward) {
    struct Case {
        float ms;
        uint32_t fadeCounter;
        int steps;
    };
    const Case cases[] = {{10, 0, 1}, {33.3f, 0, 1}, {40, 1, 1}, {45, 1, 2}, {45, 2, 1}, {60, 0, 2}, {200, 0, 2}};
    C3DKV2 kernel;
    for (const Case& c : cases) {
        kernel.frameTimeFactor = std::min(2.0f, std::max(0.5f, c.ms / 33.333f));
        kernel.fadeStepCounter = c.fadeCounter;
        EXPECT_EQ(kernel.GetFrameSteps(), c.steps) << c.ms;
    }
    struct FF {
        int n;
        uint32_t flags;
        int8_t counter;
        int steps;
        int8_t counterAfter;
    };
    const FF ff[] = {{2, 0x31, 90, 8, 90}, {2, 0x31, 45, 4, 45}, {1, 0x31, 44, 1, 44}, {2, 0x30, 90, 2, 0}};
    for (const FF& c : ff) {
        int8_t counter = c.counter;
        EXPECT_EQ(FastForwardSteps(c.n, c.flags, counter), c.steps);
        EXPECT_EQ(counter, c.counterAfter);
    }
}

TEST(ScreenShotCtrl, InitOnceAndSetters) {
    ScreenShotGuard() = 0;
    CScreenShotCtrl c;
    EXPECT_FALSE(c.SetOverlayImage("x.png", 4, 4));
    EXPECT_EQ(c.overlayWidth, 0);
    EXPECT_EQ(c.Init(), 0);
    plat::AlertSink alerts;
    EXPECT_EQ(c.Init(), -1);
    EXPECT_EQ(alerts.CountOf("CScreenShotCtrl has already initialized\n"), 1u);
    const std::string longPath(300, 'p');
    EXPECT_TRUE(c.SetOverlayImage(longPath.c_str(), 480, 480));
    char out[400];
    int w = 0, h = 0;
    c.GetOverlayImage(out, sizeof out, &w, &h);
    EXPECT_EQ(std::strlen(out), 259u);
    EXPECT_EQ(w, 480);
    EXPECT_TRUE(c.SetComment(nullptr));
    EXPECT_STREQ(c.GetComment(out, 3), "");
    EXPECT_EQ(c.GetPhotoTitle(nullptr, 5), nullptr);
    c.Term();
    EXPECT_FALSE(c.SetGameTitle("t"));
    EXPECT_EQ(c.Init(), 0);  // after termination the contents stay
    EXPECT_EQ(c.overlayWidth, 480);
    ScreenShotGuard() = 0;
}

}  // namespace
