// The game over played as a player meets it: the party walks to the green's
// warp stone (its heal makes the checkpoint), then on into the trap that the
// flag arms, which fells every member. The game-over event opens its menu
// over the darkened field with "retry" chosen; confirm takes it, and the
// field comes back from the checkpoint with the party standing and its HP
// bar full again. Or the menu's "load" brings back a save from the slot
// screen, and the play goes on from it. One logic step a frame, serial.
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

class GameOverRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("gameover_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }

    std::string dir;
};

TEST_F(GameOverRun, TheFallenPartyRetriesFromTheWarpStone) {
    const std::string flag = " --flag " + std::to_string(fixtures::SampleGreen::kFellPartyFlag) + "=1";
    // East to the warp stone, north past it into the trap; confirm on the menu.
    const std::string press = "70:11,75:12,90:12,91-139:9,140-201:10,230:12";
    const std::string at = "215:" + dir + "/menu.png,320:" + dir + "/retried.png";
    ASSERT_EQ(Play("--frames 330 --trace" + flag + " --press " + press + " --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t checkpoint = log.find("step: checkpoint");
    ASSERT_NE(checkpoint, std::string::npos) << log;
    const size_t trap = log.find("event: start smp01:trap", checkpoint);
    ASSERT_NE(trap, std::string::npos) << log;
    const size_t over = log.find("event: start system:gameover", trap);
    ASSERT_NE(over, std::string::npos) << log;
    const size_t retry = log.find("field: restore 200", over);
    ASSERT_NE(retry, std::string::npos) << log;
    EXPECT_NE(log.find("field: change map map/smp01/smp01.arg", retry), std::string::npos) << log;
    const uint32_t chosen = 0x7088A4u, row = 0x203854u, hpBar = 0x67FF9Au;
    ASSERT_TRUE(Shot("menu.png"));
    // Three rows: the retry row lit, the load and title rows below it.
    EXPECT_GT(Near(180, 285, 790, 335, chosen, 24), 0.6) << "the retry row, chosen";
    EXPECT_GT(Near(180, 365, 790, 415, row, 24), 0.6) << "the load row";
    EXPECT_LT(Near(170, 505, 330, 515, hpBar, 40), 0.05) << "the leader is down";
    gameshots::Keep(dir + "/menu.png", "gameover_menu.png");
    ASSERT_TRUE(Shot("retried.png"));
    EXPECT_LT(Near(180, 285, 790, 335, chosen, 24), 0.1) << "the menu is gone";
    EXPECT_GT(Near(170, 505, 330, 515, hpBar, 40), 0.3) << "the leader's HP bar full again";
    gameshots::Keep(dir + "/retried.png", "gameover_retried.png");
}

TEST_F(GameOverRun, TheReturnToTitleQuestionStandsInItsFrame) {
    const std::string flag = " --flag " + std::to_string(fixtures::SampleGreen::kFellPartyFlag) + "=1";
    // Into the trap; on the game-over menu the stick's key S twice takes the
    // cursor to "return to title", confirm asks. The question's message
    // stands in the message frame over the field, as a menu's question does
    // (here no menu is open under it).
    ASSERT_EQ(Play("--frames 280 --trace" + flag + " --press 70:11,75:12,90:12,91-139:9,140-201:10,245:12" +
                   " --keys 220-223:S,230-233:S --png-at 275:" + dir + "/question.png"),
              0)
        << RunLog();
    ASSERT_TRUE(Shot("question.png"));
    // The frame's glass (92..252 high, 282..678 wide for the one line, by the
    // box's own measures) round the message, whose text stands at y 140..168.
    auto glass = [](int r, int, int b) { return b > 30 && b > r + 15; };
    EXPECT_GT(Share(320, 170, 640, 240, glass), 0.8) << "the message frame";
    EXPECT_GT(Near(340, 140, 620, 168, 0xFFFFFFu, 40), 0.02) << "the question";
    gameshots::Keep(dir + "/question.png", "gameover_title_question.png");
}

TEST_F(GameOverRun, TheFallenPartyLoadsItsSaveAndPlaysOn) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the long runs play in the optimised suite";
    const std::string flag = " --flag " + std::to_string(fixtures::SampleGreen::kFellPartyFlag) + "=1";
    // Saved to the first slot at the start (camp, system, save, yes; both
    // menus closed), the party walks into the trap. On the game-over menu
    // the stick's key S takes the cursor to "load" (the list reads the
    // keyboard itself), confirm opens the slot screen, the first slot and
    // yes load it; back at the start, the leader walks to the merchant and
    // talks to him.
    const std::string press =
        "70:11,75:12,90:12,120:6,130:9,134:11,138:12,150:12,175:12,185:12,205:13,220:13,"
        "240-288:9,289-350:10,415:12,450:12,465:12,482-551:8,556-571:11,581:12";
    const std::string at = "410:" + dir + "/load.png,560:" + dir + "/loaded.png,630:" + dir + "/shop.png";
    ASSERT_EQ(Play("--frames 640 --trace" + flag + " --press " + press + " --keys 400-403:S --png-at " + at), 0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t over = log.find("event: start system:gameover");
    ASSERT_NE(over, std::string::npos) << log;
    EXPECT_EQ(log.find("field: restore 200", over), std::string::npos) << "no retry: the load was chosen";
    const size_t load = log.find("field: restore ", over);
    ASSERT_NE(load, std::string::npos) << "the save restored\n" << log;
    EXPECT_NE(log.find("field: change map map/smp01/smp01.arg", load), std::string::npos) << log;
    EXPECT_NE(log.find("event: start smp01:shop", load), std::string::npos) << "the play goes on\n" << log;
    const uint32_t chosen = 0x7088A4u, row = 0x203854u, hpBar = 0x67FF9Au;
    ASSERT_TRUE(Shot("load.png"));
    EXPECT_GT(Near(180, 365, 790, 415, chosen, 24), 0.6) << "the load row, chosen";
    EXPECT_GT(Near(180, 285, 790, 335, row, 24), 0.6) << "the retry row";
    ASSERT_TRUE(Shot("loaded.png"));
    EXPECT_GT(Near(170, 505, 330, 515, hpBar, 40), 0.3) << "the leader's HP bar full again";
    gameshots::Keep(dir + "/shop.png", "gameover_loaded_shop.png");
}

}  // namespace
