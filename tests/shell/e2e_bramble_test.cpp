// The rooted giant's square on the sample data set, played by the game
// program headless: the trip flags take the party from the green through the
// clearing and the arena on to the square, where the leader walks east off
// the way in onto the bramble patch. The map's damage floor hurts it while it
// stands there, once every 20 steps (the patch's "#S20"), by the patch's 5.
// One logic step a frame, so a loaded machine does not move the frames.
#include <string>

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

// Lines of the log that hold text.
int Count(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST_F(BrambleRun, TheBramblePatchHurtsTheLeaderStandingInIt) {
    // Down the title, then east for 40 frames once in the square, and stand.
    const std::string args = "--serial --no-sound --trace --frames 460 --flag 1222=1 --flag " +
                             std::to_string(A::kTripFlag) + "=1 --flag " + std::to_string(A::kGiantFlag) +
                             "=1 --press 70:11,75:12,90:12,275-315:9 --png-at 450:" + dir + "/bramble.png";
    ASSERT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
    const std::string log = gameshots::ReadText(dir + "/run.log");
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // From about frame 300 on it stands in the patch: a hit every 20 steps.
    const int hurts = Count(log, "floor: DM_bramble#S20 hurts the leader by 5");
    EXPECT_GE(hurts, 4) << log;
    EXPECT_LE(hurts, 9) << log;
    EXPECT_EQ(Count(log, "floor: "), hurts) << "no other floor and no other amount";
    gameshots::Keep(dir + "/bramble.png", "bramble_floor.png");
}

}  // namespace
