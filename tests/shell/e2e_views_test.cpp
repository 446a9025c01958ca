// The green as a player walks it, played by the game program headless: the
// view keeps the party in sight past the stones along the green and in its
// north-west corner, whose camera box looks into the corner from the
// south-east. Serial runs: each plays the same way every time.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "gameshots.h"

namespace {

class ViewRun : public ::testing::Test, protected gameshots::Picture {
protected:
    // One sample folder for the cases: neither writes into it.
    static void SetUpTestSuite() { dir = gameshots::MakeSampleFolder("views_e2e"); }
    static void TearDownTestSuite() { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    // Pictures of frames first, first + step, ... up to last, as "FRAME.png".
    std::string Frames(int first, int last, int step) const {
        std::string at;
        for (int f = first; f <= last; f += step) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + dir + "/" +
                                                         std::to_string(f) + ".png";
        return at;
    }
    static inline std::string dir;
};

// The title, then new game.
constexpr const char* kNewGame = "70:11,75:12,90:12";

// From the start the leader walks west to the stone stump at (-8, -2) and
// north past it, the follow view behind the party: as the leader walks on
// beyond the stump, its blue shirt stays in the middle of the picture (a
// stone the walls' full height hid it there whole).
TEST_F(ViewRun, TheStonesOnTheGreenHideNoOneWalkingPastThem) {
    ASSERT_EQ(Play(std::string("--frames 285 --press ") + kNewGame + ",110-179:8,180-325:10 --png-at " +
                   Frames(255, 280, 5)),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    auto shirt = [](int r, int g, int b) { return std::abs(r - 140) < 25 && std::abs(g - 158) < 25 && std::abs(b - 189) < 25; };
    for (int f = 255; f <= 280; f += 5) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(Shot(std::to_string(f) + ".png"));
        EXPECT_GT(Count(384, 163, 576, 381, shirt), 8);
    }
    gameshots::Keep(dir + "/265.png", "views_past_the_stone.png");
}

// Up the green's west side into its north-west corner, then east, south and
// west again within the corner's camera box: its view follows the leader
// from the south-east, over the key door and the lamp that stand south-east
// of the corner, so no door frame fills the bottom of the picture (the
// grey of its slate; the box's old view put its eye by the door).
TEST_F(ViewRun, TheNorthWestCornersViewKeepsTheDoorOutOfThePicture) {
    ASSERT_EQ(Play(std::string("--frames 535 --press ") + kNewGame +
                   ",110-215:8,216-400:10,401-440:9,441-480:11,481-540:8 --png-at " + Frames(470, 530, 10)),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    auto slate = [](int r, int g, int b) { return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 60 && r < 200; };
    for (int f = 470; f <= 530; f += 10) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(Shot(std::to_string(f) + ".png"));
        EXPECT_LT(Share(0, 363, 960, 544, slate), 0.06);
    }
    gameshots::Keep(dir + "/520.png", "views_north_west_corner.png");
}

// The top-down view (free view, button 15) with its height gauge on the
// right: between its "High" and "Low" the cursor is a plain white bar, no
// cut-off label (the top halves of two digits once stood there).
TEST_F(ViewRun, TheTopDownViewsHeightCursorIsABar) {
    ASSERT_EQ(Play(std::string("--frames 185 --press ") + kNewGame + ",130:15 --png-at 180:" + dir + "/gauge.png"), 0)
        << RunLog();
    ASSERT_TRUE(Shot("gauge.png"));
    // The gauge's column (HUD units 458..474 of 480, twice over here) below
    // "High" and above "Low": the cursor's white ink and the box round it.
    auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    int top = -1, bottom = -1, left = 960, right = -1;
    for (int y = 56; y < 490; ++y)
        for (int x = 900; x < 960; ++x)
            if (Count(x, y, x + 1, y + 1, white) > 0) {
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x), right = std::max(right, x);
            }
    ASSERT_GE(top, 0) << "the cursor";
    EXPECT_LE(bottom - top, 10) << "one bar, no label";
    EXPECT_GE(right - left, 26);
    EXPECT_GT(Share(left, top, right + 1, bottom + 1, white), 0.8) << "solid";
    gameshots::Keep(dir + "/gauge.png", "views_height_gauge.png");
}

}  // namespace
