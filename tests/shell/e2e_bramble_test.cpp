// The rooted giant's square on the sample data set, played by the game
// program headless: the trip flags take the party from the green through the
// clearing and the arena on to the square, where the leader walks east off
// the way in onto the bramble patch. The map's damage floor hurts it while it
// stands there, once every 20 steps (the patch's "#S20"), by 1 HP.
// One logic step a frame, so a loaded machine does not move the frames.
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using A = fixtures::SampleArena;

class BrambleRun : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("bramble_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    std::string dir;
};

// The frames of the log's lines that hold text ("frame N: ...").
std::vector<int> FramesOf(const std::string& log, const std::string& text) {
    std::vector<int> frames;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const size_t line = log.rfind("frame ", at);
        if (line != std::string::npos) frames.push_back(std::atoi(log.c_str() + line + 6));
    }
    return frames;
}

TEST_F(BrambleRun, TheBramblePatchHurtsTheLeaderStandingInIt) {
    // Down the title, then east for 40 frames once in the square.
    const std::string args = "--serial --no-sound --trace --frames 350 --flag 1222=1 --flag " +
                             std::to_string(A::kTripFlag) + "=1 --flag " + std::to_string(A::kGiantFlag) +
                             "=1 --press 70:11,75:12,90:12,275-315:9 --png-at 345:" + dir + "/bramble.png";
    ASSERT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
    const std::string log = gameshots::ReadText(dir + "/run.log");
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // Standing in the patch from about frame 300: 1 HP, then 20 steps' wait.
    const std::vector<int> hurts = FramesOf(log, "floor: DM_bramble#S20 hurts the leader by 1");
    ASSERT_GE(hurts.size(), 2u) << log;
    for (size_t i = 1; i < hurts.size(); ++i) EXPECT_EQ(hurts[i] - hurts[i - 1], 20) << log;
    EXPECT_EQ(FramesOf(log, "floor: ").size(), hurts.size()) << "no other floor and no other amount";
    gameshots::Keep(dir + "/bramble.png", "bramble_floor.png");
}

}  // namespace
