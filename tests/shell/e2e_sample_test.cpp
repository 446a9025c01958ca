// The sample as a player meets it, played by the game program headless with
// real presses: the lock-on panel's name and weak line, the green's
// villagers and request board, the toggle grid's goal, the camp's cursor
// going down its column to the memory button, and a save's place name.
#include <cstdio>
#include <string>

#include "fixtures/sample_puzzle.h"
#include "gameshots.h"

namespace {

class SampleRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("sample_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }
    // Share of a rectangle's pixels that are white ink.
    double White(float x0, float y0, float x1, float y1) const {
        return Share(x0, y0, x1, y1, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    }

    std::string dir;
};

// The clearing's brook box, north of the arrival, where the slimes' fights
// carry the leader: walking into it starts its own event. A field too many
// in its arrangement line once made its label "0", which no script holds
// ("event: start 0 (not found)").
TEST_F(SampleRun, TheClearingsBrookBoxStartsItsEvent) {
    ASSERT_EQ(Play("--frames 400 --trace --flag 1222=1 --press 70:11,75:12,90:12,200-345:10"), 0) << RunLog();
    const std::string log = RunLog();
    const size_t clearing = log.find("change map map/smp02/smp02.arg");
    ASSERT_NE(clearing, std::string::npos) << log;
    EXPECT_NE(log.find("event: start smp02:stream", clearing), std::string::npos) << log;
    EXPECT_EQ(log.find("(not found)"), std::string::npos) << log;
}

// The boss page of the memory menu (flag 548 opens it): the line under the
// list names the boss under the cursor in full, as it names the Sky Raptor
// two rows down (the Cave Guardian's once read "Guardian" alone). The line
// is set smaller than the list's plates, so the two are compared by the
// width of the line's ink to that of the name on the chosen plate.
TEST_F(SampleRun, TheBossPageCaptionNamesTheChosenBossInFull) {
    const std::string at = "200:" + dir + "/guardian.png,235:" + dir + "/raptor.png";
    ASSERT_EQ(Play("--frames 240 --flag 526=1 --flag 548=1 --press 70:11,75:12,90:12,120:6,130:11,134:11,138:11,"
                   "146:11,156:12,190:5,210:11,216:11 --png-at " + at),
              0)
        << RunLog();
    // The width of the light ink in a band: from its first column to its last.
    auto width = [this](float x0, float x1, float y0, float y1) {
        int first = -1, last = -1;
        for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
            if (Share(x, y0, x + 1, y1, [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; }) > 0.0) {
                if (first < 0) first = x;
                last = x;
            }
        return first < 0 ? 0 : last - first + 1;
    };
    // The plates' names (rows 48 logical units apart from 124), the line at 466.
    auto ratio = [&](int row) {
        const float top = 124.0f + 47.5f * row;
        const int name = width(50, 280, top + 6, top + 28), line = width(60, 500, 466, 486);
        EXPECT_GT(name, 60) << row;
        return name > 0 ? static_cast<double>(line) / name : 0.0;
    };
    ASSERT_TRUE(Shot("guardian.png"));
    const double guardian = ratio(0);
    ASSERT_TRUE(Shot("raptor.png"));
    const double raptor = ratio(2);
    EXPECT_GT(raptor, 0.5);
    EXPECT_NEAR(guardian, raptor, 0.08);
}

// In the ring warden's arena the lock-on button (16) locks on to the boss:
// the panel names it as the player reads it (the status table's name, not
// its type name) in pale yellow, and its weak line reads "Weak" and, a space
// further on, "nothing" (the two once ran together).
TEST_F(SampleRun, TheLockOnPanelNamesTheBossAndSpacesItsWeakLine) {
    const std::string at = "295:" + dir + "/lock.png";
    ASSERT_EQ(Play("--frames 300 --trace --flag 1222=1 --flag 1236=1 --press 70:11,75:12,90:12,290:16 --png-at " + at), 0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("lock-on: panel \"Ring Warden\" LV 8, Weak nothing"), std::string::npos) << log;
    ASSERT_TRUE(Shot("lock.png"));
    EXPECT_GT(Near(36, 60, 140, 76, 255, 255, 127), 0.04) << "the name";
    // "Weak" from x 28 (its last letter ends by 81), "nothing" after a space.
    EXPECT_GT(White(28, 90, 81, 114), 0.04) << "Weak";
    EXPECT_LT(White(82, 90, 95, 114), 0.005) << "the space";
    EXPECT_GT(White(96, 90, 176, 114), 0.04) << "nothing";
    Keep("lock.png", "ring_lock_on_panel.png");
}

// At the start on the green: the smith (south-west, in the corner of the
// view) wears his own figure, dark-legged under his leather apron, not the
// elder's brown robe and pale smock (north-west, by the far wall); the
// request board north of the start shows its pinned requests.
TEST_F(SampleRun, TheGreensVillagersWearTheirOwnFiguresAndTheBoardStands) {
    const std::string at = "135:" + dir + "/start.png";
    ASSERT_EQ(Play("--frames 140 --press 70:11,75:12,90:12 --png-at " + at), 0) << RunLog();
    ASSERT_TRUE(Shot("start.png"));
    EXPECT_GT(Near(315, 60, 345, 115, 184, 168, 120, 24), 0.1) << "the elder's smock";
    EXPECT_LT(Near(315, 60, 345, 115, 56, 56, 72, 16), 0.02) << "the elder has no dark legs";
    EXPECT_GT(Near(55, 360, 110, 420, 56, 56, 72, 16), 0.15) << "the smith's dark legs";
    EXPECT_LT(Near(35, 300, 105, 360, 184, 168, 120, 24), 0.02) << "the smith wears no smock";
    EXPECT_GT(Near(545, 125, 630, 170, 248, 216, 168, 24), 0.1) << "the board's pinned requests";
    Keep("start.png", "green_villagers.png");
}

// The clearing's puzzle stone opens the toggle grid; its board shows the
// goal beside the grid: the middle row and column lit, the corners dark.
TEST_F(SampleRun, TheToggleGridsBoardShowsItsGoal) {
    const std::string at = "295:" + dir + "/puzzle.png";
    ASSERT_EQ(Play("--frames 300 --trace --flag 1222=1 --press 70:11,75:12,90:12,200-260:9 --png-at " + at), 0)
        << RunLog();
    ASSERT_NE(RunLog().find("puzzle: puzzle 2 open"), std::string::npos) << RunLog();
    ASSERT_TRUE(Shot("puzzle.png"));
    using G = fixtures::SampleToggleGoal;
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const bool corner = k % 3 != 1 && k / 3 != 1;
        const float x = float(G::kX + G::kStep * (k % 3) + 4), y = float(G::kY + G::kStep * (k / 3) + 4);
        const uint32_t want = corner ? G::kDark : G::kLit;
        EXPECT_GT(Near(x, y, x + G::kCell - 8, y + G::kCell - 8, want & 0xFFFFFFu, 30), 0.8);
    }
    Keep("puzzle.png", "clearing_puzzle_goal.png");
}

// The camp with the memory button shown (flag 526): down three times from
// Equip to Items, right to Diary, down once more: the cursor stands on
// Memory (below Diary in its column), and deciding opens the memory menu
// with its unlocked scene (flag 600).
TEST_F(SampleRun, DownFromDiaryTheCampsCursorReachesMemory) {
    const std::string at = "152:" + dir + "/camp.png,195:" + dir + "/memory.png";
    ASSERT_EQ(Play("--frames 200 --flag 526=1 --flag 600=1 --press "
                   "70:11,75:12,90:12,120:6,130:11,134:11,138:11,142:9,146:11,156:12 --png-at " + at),
              0)
        << RunLog();
    ASSERT_TRUE(Shot("camp.png"));
    const uint32_t cursor = 0xF8E848u;
    EXPECT_GT(Near(590, 404, 600, 452, cursor, 24), 0.4) << "the cursor's bracket at Memory";
    EXPECT_LT(Near(66, 350, 80, 412, cursor, 24), 0.05) << "none at Items";
    Keep("camp.png", "green_camp_memory_cursor.png");
    ASSERT_TRUE(Shot("memory.png"));
    EXPECT_GT(Share(56, 135, 184, 154, [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; }), 0.08)
        << "the memory menu's scene row, its label light on its plate";
}

// A save made on the clearing names the place in its slot's title line as
// the README does: "Forest Clearing", in corner brackets.
TEST_F(SampleRun, ASaveNamesThePlaceItWasMadeIn) {
    // Camp on the clearing, right to Close, down to System, decide; Save;
    // the first slot and yes.
    ASSERT_EQ(Play("--frames 340 --flag 1222=1 --press 70:11,75:12,90:12,230:6,240:9,244:11,248:12,260:12,285:12,295:12"),
              0)
        << RunLog();
    const std::string info = gameshots::ReadText(dir + "/data/savedata/vitasave/slot0001/info.txt");
    ASSERT_GT(info.size(), 160u) << RunLog();
    EXPECT_EQ(info.compare(128, 19, "\xA1\xB8" "Forest Clearing\xA1\xB9"), 0) << info.substr(128, 40);
}

}  // namespace
