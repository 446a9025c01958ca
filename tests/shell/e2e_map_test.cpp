// The map screen on the sample data set, played by the game program headless:
// the camp's map button opens it (the field map's script) with the relief of
// the explored blocks around the party; confirm sets the navigation target;
// with the warp layer open and the stones unlocked, deciding the stone under
// the cursor and answering yes warps the party. Examining the green's warp
// stone opens the map on its warp layer. One logic step a frame.
#include <string>

#include "gameshots.h"

namespace {

class MapRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("map_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }

    std::string dir;
};

// Title, new game, the camp at 120, its cursor right, down, down to the map
// button, confirm at 160.
constexpr const char* kOpenMap = "70:11,75:12,90:12,120:6,130:9,140:11,150:11,160:12";

TEST_F(MapRun, TheCampsMapButtonShowsTheExploredReliefAndSetsATarget) {
    const std::string at = "200:" + dir + "/map.png,222:" + dir + "/mark.png,235:" + dir + "/target.png";
    ASSERT_EQ(Play(std::string("--frames 240 --press ") + kOpenMap + ",210:12 --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    auto greenish = [](int r, int g, int b) { return g > r + 10 && g > b + 40; };
    ASSERT_TRUE(Shot("map.png"));
    // The explored blocks around the party under the cursor, in the picture's greens.
    EXPECT_GT(Share(450, 250, 530, 315, greenish), 0.1) << "the relief";
    // Far from the party the map stays dark: nothing explored there.
    EXPECT_LT(Share(100, 300, 300, 420, greenish), 0.01) << "unexplored ground";
    // The crosshair's white lines through the cursor.
    EXPECT_GT(Near(100, 266, 400, 274, 0xFFFFFFu, 30), 0.08) << "the crosshair";
    // The tab row (at x 32) lays its two tabs out 82 apart from 500 - 82 x 2:
    // "Map" lit at 368..448, "Warp" (not yet opened, shown unlit) beside it
    // from 450, not under it.
    auto lit = [](int r, int g, int b) { return b > 180 && g > 140 && r > 90 && b > r + 30; };
    auto plate = [](int r, int, int b) { return b > 50 && b > r + 20; };
    EXPECT_GT(Share(372, 72, 444, 100, lit), 0.5) << "the Map tab";
    EXPECT_LT(Share(456, 72, 524, 100, lit), 0.05) << "the Warp tab unlit";
    EXPECT_GT(Share(456, 72, 524, 100, plate), 0.5) << "the Warp tab's plate";
    Keep("map.png", "green_map_screen.png");
    // Up and right of the cursor the green's entrance mark turns (edge on at
    // frame 200, a quarter turn later face on) under its group's badge.
    auto gold = [](int r, int g, int b) { return r > 200 && g > 150 && b < 120; };
    auto badge = [](int r, int g, int b) { return b > r + 30 && b > g + 40 && r > 70; };
    EXPECT_LT(Count(505, 246, 545, 268, gold), 5) << "the mark edge on";
    ASSERT_TRUE(Shot("mark.png"));
    EXPECT_GT(Count(505, 246, 545, 268, gold), 40) << "the turning mark";
    // The badge sits by the markers the green's objects add with its shift.
    EXPECT_GT(Share(507, 230, 517, 240, badge), 0.5) << "the group's badge";
    Keep("mark.png", "green_map_mark.png");
    ASSERT_TRUE(Shot("target.png"));
    EXPECT_GT(Share(450, 250, 530, 315, greenish), 0.1) << "the relief with the target";
}

TEST_F(MapRun, TheStoneUnderTheCursorWarpsTheParty) {
    // Flag 527 opens the warp layer to the map, 401 unlocks stones 0..2;
    // the layer tab at 210, decide at 220 and yes at 240.
    ASSERT_EQ(Play(std::string("--frames 420 --trace --flag 527=1 --flag 401=7 --press ") + kOpenMap +
                   ",210:5,220:12,240:12 --png-at 218:" + dir + "/warp.png"),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // The warp's map change to the stone's arrangement, after the first arrival.
    const size_t first = log.find("change map map/smp01/smp01.arg (new)");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp01/smp01.arg (same)", first), std::string::npos) << log;
    ASSERT_TRUE(Shot("warp.png"));
    auto greenish = [](int r, int g, int b) { return g > r + 10 && g > b + 40; };
    EXPECT_GT(Share(440, 250, 540, 320, greenish), 0.02) << "the relief, dimmed in the warp layer";
    Keep("warp.png", "green_map_warp_layer.png");
}

TEST_F(MapRun, ExaminingTheWarpStoneOpensTheWarpScreen) {
    // The leader walks east, then north up to the stone (east of the start,
    // short of the pond); confirm examines it.
    ASSERT_EQ(Play("--frames 260 --trace --press 70:11,75:12,90:12,111-160:9,161-185:10,210:12 --png-at 250:" + dir +
                   "/stone.png"),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("frame 210: event: start smp01:warp"), std::string::npos) << log;
    const uint32_t white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("stone.png"));
    // The warp layer's tab lit (the row's second, from 450), the stone's name over the cursor.
    auto lit = [](int r, int g, int b) { return b > 180 && g > 140 && r > 90 && b > r + 30; };
    EXPECT_GT(Share(454, 68, 526, 100, lit), 0.3) << "the warp tab";
    EXPECT_LT(Share(372, 72, 444, 100, lit), 0.05) << "the map tab unlit beside it";
    EXPECT_GT(Near(424, 218, 574, 238, white, 40), 0.05) << "the stone's name";
    // The crosshair's white lines through the cursor.
    EXPECT_GT(Near(100, 266, 400, 274, white, 30), 0.08) << "the crosshair";
    Keep("stone.png", "green_warp_stone_screen.png");
}

// The map screen's buttons at its foot end in their rims: "Set target" on
// its plate and "Close" in its gold frame, whose right ends once stood cut
// off (their pictures were cells cut to the buttons' sizes out of wider ones).
TEST_F(MapRun, TheMapScreensButtonsEndInTheirRims) {
    ASSERT_EQ(Play(std::string("--frames 205 --press ") + kOpenMap + " --png-at 200:" + dir + "/buttons.png"), 0)
        << RunLog();
    ASSERT_TRUE(Shot("buttons.png"));
    auto rim = [](int r, int g, int b) { return r > 180 && g > 150 && r > b + 30; };
    EXPECT_GT(Share(924, 488, 932, 506, rim), 0.06) << "the right side of Close's frame";
    EXPECT_GT(Share(795, 492, 801, 506, rim), 0.06) << "the right rim of Set target's plate";
    Keep("buttons.png", "map_screen_buttons.png");
}

}  // namespace
