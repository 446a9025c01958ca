// Mouse clicks on the title's drawn items, through the whole input path: SDL
// mouse events, the emulated touch panels, the game-side touch input and its
// regions, the handler and the title's update.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/game.h"
#include "app/global.h"
#include "app/title.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/input.h"

namespace {

// The picture fills a 1280 x 720 client area, as in the default window.
constexpr int kClientWidth = 1280, kClientHeight = 720;

class TitleClick : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
    // A fresh title on the SDL input source, six steps in: the menu has slid
    // in and takes decisions.
    void Start() {
        plat::SetClock([this] { return now; });
        plat::SetInputSource(nullptr);
        ASSERT_TRUE(plat::SdlInput().Start());
        TouchPanels::SetPictureRect(0, 0, kClientWidth, kClientHeight);
        plat::PushMouseButton(0, false, 0, 0);
        plat::PushMouseButton(1, false, 0, 0);
        plat::DrainEvents();

        global = std::make_unique<CGlobal>();
        game = std::make_unique<CGame>();
        game->Init(global.get());
        game->sound.playSe = [this](int id, int) { se.push_back(id); };
        SetupTouchPanels(global->panels);
        global->touch.Init(&global->panels);
        // The shell's handler while no field runs.
        global->touch.SetHandler([this](int id, int, int kind, int state, int) { TitleTouch(*game, id, kind, state); });
        EnterTitle(*game);
        Steps(6);
        se.clear();
    }
    void Stop() {
        plat::PushMouseButton(0, false, 0, 0);
        plat::DrainEvents();
        if (game) game->Release();
        game.reset();
        global.reset();
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        plat::SetClock(nullptr);
    }
    // One logic step as the frame loop runs it: input, touch, the mode's update.
    void Step() {
        now += 33;
        plat::DrainEvents();
        const int axes[4] = {0, 0, 0, 0};
        global->padState.Step(0, axes, 0);
        global->touch.Update(global->padState);
        game->callbacks.update(*game, 1, 1);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) Step();
    }
    // A point in the title's units (half the logical screen) in client pixels.
    static int ClientX(float x) { return static_cast<int>(x * kTitleToScreen * kClientWidth / 960); }
    static int ClientY(float y) { return static_cast<int>(y * kTitleToScreen * kClientHeight / 544); }
    // Presses the left button at one point, holds it for `steps` steps while
    // moving to a second point, and releases it there; with -1 steps it goes
    // down and up between two steps.
    void Press(float x0, float y0, float x1, float y1, int steps) {
        plat::PushMouseMotion(ClientX(x0), ClientY(y0));
        plat::PushMouseButton(0, true, ClientX(x0), ClientY(y0));
        if (steps < 0) {
            plat::PushMouseButton(0, false, ClientX(x0), ClientY(y0));
            Steps(2);
            return;
        }
        Step();
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            plat::PushMouseMotion(ClientX(x0 + (x1 - x0) * t), ClientY(y0 + (y1 - y0) * t));
            Step();
        }
        plat::PushMouseButton(0, false, ClientX(x1), ClientY(y1));
        Step();
    }
    // The centre of the visible part of an item's label where the title draws it now.
    static void LabelCentre(const TitleItemRects& r, float* x, float* y) {
        *x = (r.label[0] + std::min(r.label[2], 480.0f)) / 2;
        *y = (r.label[1] + r.label[3]) / 2;
    }
    void MenuItem(int item, float* x, float* y) const {
        LabelCentre(TitleMenuItem(item, item == game->title->cursor, game->title->slide), x, y);
    }

    uint32_t now = 1000;
    std::unique_ptr<CGlobal> global;
    std::unique_ptr<CGame> game;
    std::vector<int> se;
};

TEST_F(TitleClick, ClicksOnTheMenuMoveTheCursorAndConfirm) {
    struct Case {
        const char* what;
        int from, to;   // menu items pressed and released on (-1: empty screen)
        int holdSteps;  // steps the button stays down
        int cursor;     // afterwards
        int16_t mode;
    };
    const Case cases[] = {
        {"quick click on new game", 0, 0, 1, 0, kTitleDifficultyShow},
        {"quick click on load", 1, 1, 1, 1, kTitleLoadOpen},
        {"click shorter than a step", 0, 0, -1, 0, kTitleDifficultyShow},
        {"slow click on new game", 0, 0, 12, 0, kTitleDifficultyShow},
        {"pressed on load, lifted on new game", 1, 0, 6, 0, kTitleDifficultyShow},
        {"click beside the menu", -1, -1, 1, 1, kTitleMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stop();
        Start();
        ASSERT_EQ(game->title->cursor, 1);
        float x0 = 120, y0 = 100, x1 = 120, y1 = 100;
        if (c.from >= 0) MenuItem(c.from, &x0, &y0);
        if (c.to >= 0) MenuItem(c.to, &x1, &y1);
        Press(x0, y0, x1, y1, c.holdSteps);
        EXPECT_EQ(game->title->cursor, c.cursor);
        EXPECT_EQ(game->mode, c.mode);
        if (c.mode != kTitleMenu) {
            ASSERT_FALSE(se.empty());
            EXPECT_EQ(se.back(), 0);  // the decision sound
        }
    }
}

TEST_F(TitleClick, DifficultyListTakesClicksOnceShown) {
    float x, y;
    MenuItem(0, &x, &y);
    Press(x, y, x, y, 1);
    ASSERT_EQ(game->mode, kTitleDifficultyShow);
    Steps(5);
    ASSERT_EQ(game->mode, kTitleDifficulty);
    ASSERT_EQ(game->title->difficulty, 1);
    LabelCentre(TitleDifficultyItem(2, false, game->title->slide), &x, &y);
    Press(x, y, x, y, 1);
    EXPECT_EQ(game->title->difficulty, 2);
    EXPECT_EQ(game->mode, kTitleFadeOut);
}

}  // namespace
