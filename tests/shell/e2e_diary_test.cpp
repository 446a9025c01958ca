// The diary on the sample data set, played by the game program headless:
// from the camp's diary button, the story page with the unlocked lines, the
// quest under its region heading, the manual page read in the background and
// the record book; logical 5 steps through the tabs, skipping the monster
// book while no monster is defeated. With the green's slime felled at the
// arrival the monster book lists it with its picture and what its defeat
// taught. One logic step a frame.
#include <string>

#include "gameshots.h"

namespace {

// Expected frames: a channel may be off by this much, and so many pixels may
// differ (an edge the software rasteriser rounds otherwise).
constexpr int kTolerance = 24, kAllowed = 2000;

class DiaryRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("diary_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }

    std::string dir;
};

TEST_F(DiaryRun, TheCampsDiaryShowsStoryQuestManualAndRecords) {
    // Camp at 120; down three times to the item button, right to the diary, decide.
    const std::string at = "168:" + dir + "/story.png,178:" + dir + "/quest.png,210:" + dir + "/manual.png,235:" +
                           dir + "/record.png,275:" + dir + "/closed.png";
    ASSERT_EQ(Play("--frames 280 --trace --press 70:11,75:12,90:12,120:6,130:11,134:11,138:11,142:9,146:12,"
                   "170:5,180:5,190:5,215:5,245:13 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const uint32_t titleYellow = 0xFFE8A0u, white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("story.png"));
    EXPECT_GT(Near(290, 100, 560, 124, titleYellow, 40), 0.05) << "the story's title";
    EXPECT_GT(Near(296, 142, 560, 196, white, 40), 0.03) << "its two unlocked lines";
    EXPECT_LT(Near(296, 214, 560, 300, white, 40), 0.005) << "and nothing under them";
    Keep("story.png", "green_diary_story.png");
    // The whole frame against the one kept in the tree.
    EXPECT_TRUE(gameshots::MatchesExpected(dir + "/story.png", "diary_story.png", kTolerance, kAllowed));
    ASSERT_TRUE(Shot("quest.png"));
    EXPECT_GT(Near(290, 100, 480, 124, titleYellow, 40), 0.05) << "the quest's title";
    EXPECT_GT(Near(400, 140, 500, 200, titleYellow, 40), 0.03) << "its client and reward";
    ASSERT_TRUE(Shot("manual.png"));
    // The first topic's page: sky blue over the pane with dark bars.
    EXPECT_GT(Near(300, 110, 880, 450, 0x70B8E8u, 24), 0.6) << "the manual page";
    EXPECT_GT(Near(330, 150, 380, 420, 0x203040u, 24), 0.2) << "its bars";
    Keep("manual.png", "green_diary_manual.png");
    ASSERT_TRUE(Shot("record.png"));
    EXPECT_GT(Near(700, 120, 810, 300, titleYellow, 40), 0.02) << "the record values";
    Keep("record.png", "green_diary_record.png");
    // Cancel leaves the diary: the camp comes back.
    ASSERT_TRUE(Shot("closed.png"));
    EXPECT_LT(Near(300, 110, 880, 450, 0x70B8E8u, 24), 0.05);
}

TEST_F(DiaryRun, TheMonsterBookShowsTheFelledSlimeWithItsPicture) {
    // Flag 1263 fells the green's slime at the arrival: its defeat lists it
    // and opens the monster tab, the next after the quests.
    const std::string at = "178:" + dir + "/quest.png,215:" + dir + "/monster.png";
    ASSERT_EQ(Play("--frames 220 --trace --flag 1263=1 --press 70:11,75:12,90:12,120:6,130:11,134:11,138:11,142:9,"
                   "146:12,170:5,180:5 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const uint32_t titleYellow = 0xFFE8A0u, white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("quest.png"));
    EXPECT_GT(Near(290, 100, 480, 124, titleYellow, 40), 0.05) << "the quests first";
    ASSERT_TRUE(Shot("monster.png"));
    EXPECT_GT(Near(56, 180, 128, 203, white, 40), 0.1) << "the slime's row under its region";
    EXPECT_GT(Near(290, 98, 350, 120, titleYellow, 40), 0.1) << "its name over the page";
    // Its picture read in the background and faded in: the green body
    // with two eyes on the light ground of the picture frame.
    EXPECT_GT(Near(360, 240, 490, 340, 0x40C060u, 30), 0.6) << "the slime's picture";
    EXPECT_GT(Near(300, 145, 550, 390, 0xE8E0C8u, 30), 0.3) << "the picture's ground";
    // The defeat taught every stat: figures where "-----" stood (their
    // tops, above a dash's height).
    EXPECT_GT(Near(668, 168, 714, 174, white, 40), 0.04) << "the HP figure";
    EXPECT_GT(Near(580, 356, 730, 376, white, 40), 0.05) << "its drop's name";
    Keep("monster.png", "green_diary_monster.png");
}

}  // namespace

namespace {

// The camp's item button opens the item menu; two tab steps reach the
// inventory: group headers over rows of item cells, the caption of the
// selected item.
TEST_F(DiaryRun, TheItemMenusInventoryShowsGroupsOfCells) {
    const std::string at = "195:" + dir + "/inventory.png";
    ASSERT_EQ(Play("--frames 200 --trace --press 70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:12,165:5,172:5 "
                   "--png-at " + at),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    ASSERT_TRUE(Shot("inventory.png"));
    // Two group bars: gold names on the left of the grid.
    EXPECT_GT(Near(60, 100, 200, 130, 0xFFE8A0u, 40), 0.01) << "the first group's name";
    EXPECT_GT(Near(60, 260, 200, 290, 0xFFE8A0u, 40), 0.03) << "the key items' name";
    // The cells' frames, grey-blue, along the key items' first row.
    EXPECT_GT(Near(44, 290, 840, 300, 0x8090A0u, 30), 0.1) << "the key items' cells";
    Keep("inventory.png", "green_item_inventory.png");
    EXPECT_TRUE(gameshots::MatchesExpected(dir + "/inventory.png", "item_inventory.png", kTolerance, kAllowed));
}

}  // namespace
