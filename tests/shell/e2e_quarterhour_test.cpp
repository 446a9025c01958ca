// The first stretch of play as a player meets it, through key presses only:
// on the green the leader walks to the merchant and buys a potion, walks
// north over the plate (its notice closed) and out to the clearing, where
// the slimes come and the leader locks on and strikes until one falls and the party
// grows a level, then walks east over the herb it left; then the camp's
// system menu saves to the first slot and loads it back. The save written
// is read with saveinfo: the potion bought, its price paid, the herb picked
// up and a member a level up. One logic step a frame, serial.
#include <filesystem>
#include <regex>
#include <string>

#include "gameshots.h"

namespace {

namespace fs = std::filesystem;

class QuarterHourRun : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("quarter_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    std::string dir;
};

TEST_F(QuarterHourRun, BuyWalkFightLevelSaveAndLoadByKeys) {
    std::string press =
        "70:11,75:12,90:12,"                                                      // new game
        "111-180:8,185-200:11,210:12,255:12,285:12,310:12,335:12,360:13,380:13,400:13,"  // buy a potion
        "430-500:9,505-590:10,600:12,610-830:10";                                 // to the clearing
    // Strike, locked on: T (16) takes the nearest slime, the next T lets it
    // go and the one after takes the nearest again, so that the blows turn
    // to a slime wherever the slimes come from.
    for (int f = 840; f <= 1706; f += 8) press += "," + std::to_string(f) + ((f - 840) % 80 == 0 ? ":16" : ":0");
    press += ",1711-1731:9";  // to the herb the fallen slime left
    // Camp, system menu, save to the first slot; then load it.
    press += ",1766:6,1776:9,1780:11,1784:12,1796:12,1821:12,1831:12,1886:11,1890:12,1916:12,1926:12";
    const std::string log = dir + "/run.log";
    ASSERT_EQ(gameshots::RunGame(dir, "--serial --frames 1996 --trace --press " + press + " --png-at 1991:" + dir +
                                          "/loaded.png",
                                 log),
              0);
    const std::string text = gameshots::ReadText(log);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    const size_t shop = text.find("event: start smp01:shop");
    ASSERT_NE(shop, std::string::npos) << text;
    const size_t clearing = text.find("change map map/smp02/smp02.arg", shop);
    ASSERT_NE(clearing, std::string::npos) << text;
    EXPECT_NE(text.find(" charges death attack", clearing), std::string::npos) << "a fight";
    EXPECT_NE(text.find("field: restore 100", clearing), std::string::npos) << "the load";
    // The save as written.
    const std::string slot = dir + "/data/savedata/vitasave/slot0001/SAVEDATA.DAT";
    ASSERT_TRUE(fs::exists(slot));
    const std::string info = dir + "/saveinfo.txt";
    const std::string saveinfo = (fs::path(GAME_PATH).parent_path() / "saveinfo").string();
    ASSERT_EQ(std::system(("'" + saveinfo + "' '" + slot + "' > '" + info + "' 2>&1").c_str()), 0);
    const std::string saved = gameshots::ReadText(info);
    // The party set out at levels 5 and 4 with 500 gold, three potions (item
    // 0) and one herb (item 6); a potion costs 50. The coins the slime left
    // are experience when picked up, not gold.
    std::smatch m;
    int levels = 0;
    for (const int c : {0, 1}) {
        const std::regex line("character " + std::to_string(c) + ": state \\d, level (\\d+)");
        ASSERT_TRUE(std::regex_search(saved, m, line)) << saved;
        levels += std::stoi(m[1]);
    }
    EXPECT_GT(levels, 5 + 4) << "a member grew a level\n" << saved;
    EXPECT_NE(saved.find("gold                   450"), std::string::npos) << saved;
    ASSERT_TRUE(std::regex_search(saved, m, std::regex("items owned +0:(\\d+) .*\\b6:(\\d+)"))) << saved;
    EXPECT_EQ(std::stoi(m[1]), 4) << "the potion bought";
    // Every slime leaves a herb; how many fall to the strikes before the
    // walk depends on their fight, so at least the one walked over.
    EXPECT_GE(std::stoi(m[2]), 2) << "the herb the slime dropped, picked up";
    gameshots::Keep(dir + "/loaded.png", "quarter_hour_loaded.png");
}

}  // namespace
