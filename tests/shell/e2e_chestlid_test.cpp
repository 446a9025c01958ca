// A chest opened in the game program headless, with its lid in sight: the
// trip flags take the party on to the rooted giant's square, where the
// leader steps east beside the way in and opens the chest south of it from
// its north side. The item's message window fills the middle of the screen
// and the chest stands below it, its lid thrown open. One logic step a
// frame, so a loaded machine does not move the pictures' frames.
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using A = fixtures::SampleArena;

class ChestLidRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("chestlid_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    std::string dir;
};

TEST_F(ChestLidRun, TheOpenLidShowsBelowTheItemsMessage) {
    const std::string args = "--serial --trace --frames 340 --flag 1222=1 --flag " + std::to_string(A::kTripFlag) +
                             "=1 --flag " + std::to_string(A::kGiantFlag) +
                             "=1 --press 70:11,75:12,90:12,275-285:9,286-288:11,295:12 --png-at 294:" + dir +
                             "/shut.png,335:" + dir + "/open.png";
    ASSERT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
    const std::string log = gameshots::ReadText(dir + "/run.log");
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // The window's dark glass over the middle of the screen.
    const uint32_t glass = 0x131D29u;
    // The body's brass bands run over its top: the shut lid hides them, the
    // open one shows them.
    auto brass = [](int r, int g, int b) { return r > 150 && g > 100 && b < 80 && r - b > 100; };
    ASSERT_TRUE(Read(dir + "/shut.png"));
    EXPECT_LT(Near(300, 190, 700, 300, glass, 20), 0.1) << "no message before the chest opens";
    const int shut = Count(495, 360, 630, 480, brass);
    ASSERT_TRUE(Read(dir + "/open.png"));
    EXPECT_GT(Near(300, 190, 700, 300, glass, 20), 0.5) << "the item's message";
    const int open = Count(495, 360, 630, 480, brass);
    std::printf("brass on the chest: %d shut, %d open\n", shut, open);
    EXPECT_GT(open, shut + 200) << "the open chest below the message";
    gameshots::Keep(dir + "/open.png", "giant_chest_open_message.png");
}

}  // namespace
