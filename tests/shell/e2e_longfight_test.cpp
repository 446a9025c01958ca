// Long fights against the duel master, reached on foot from the clearing:
// the field's lists and pools that fill with a fight (effect and sound
// continues, effects, trails, popups, sounds) must give their room back, so
// no fight of any length raises an alert. A blow restarts the boss's hurt for
// every part it strikes: bursts of blows once started more ember continues
// than their list holds ("tarin EffectContinue"). Serial runs that draw no
// frame; they play in the optimised suite.
#include <cstdlib>
#include <sstream>
#include <string>

#include "fixtures/sample_cmds.h"
#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using gameshots::FrameOf;

class LongFightRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (gameshots::kSanitized) GTEST_SKIP() << "the long fights play in the optimised suite";
        dir = gameshots::MakeSampleFolder("longfight_e2e");
    }
    void TearDown() override {
        if (!dir.empty()) gameshots::RemoveFolder(dir);
    }
    // The title's new game; the flags take the party on foot into the duelling
    // ring (arrival at frame 229); a walk up to the boss and T.
    std::string Play(int frames, const std::string& more) {
        const std::string args = "--serial --trace --frames " + std::to_string(frames) + " --flag " +
                                 std::to_string(fixtures::SampleSceneFlags::kTrip) + "=1 --flag " +
                                 std::to_string(fixtures::SampleDuelArena::kDuelTripFlag) +
                                 "=1 --press 70:11,75:12,90:12,260-290:10,291:16" + more;
        EXPECT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
        return gameshots::ReadText(dir + "/run.log");
    }
    std::string dir;
};

// Bursts of blows: rounds of 16 frames, a walk on, a step and four blows 3
// frames apart, until the boss falls.
TEST_F(LongFightRun, BurstsOfBlowsFellTheDuelMasterWithoutAnAlert) {
    std::string press;
    for (int t = 300; t < 2600; t += 16) {
        press += "," + std::to_string(t) + "-" + std::to_string(t + 6) + ":10," + std::to_string(t + 8) + ":3";
        for (int k = 1; k <= 4; ++k) press += "," + std::to_string(t + 8 + 3 * k) + ":0";
    }
    const std::string log = Play(2600, press);
    ASSERT_NE(log.find("change map map/smp08/smp08.arg"), std::string::npos) << log;
    EXPECT_NE(log.find("hit: boss b008 struck by "), std::string::npos) << log;
    EXPECT_NE(log.find(", HP 0/"), std::string::npos) << "the boss falls\n" << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
}

// Twelve thousand frames (well over six minutes) with a leader who guards:
// the boss never falls, fights on to the end (its blows still land on the
// leader in the last thousand frames) and nothing raises an alert.
TEST_F(LongFightRun, AGuardedFightOfSixMinutesRaisesNoAlert) {
    const int frames = 12000;
    const std::string log = Play(frames, " --keys 300-" + std::to_string(frames) + ":Z");
    const size_t ring = log.find("change map map/smp08/smp08.arg");
    ASSERT_NE(ring, std::string::npos) << log;
    EXPECT_EQ(log.find("change map", ring + 1), std::string::npos) << "the party stays in the ring";
    const size_t alert = log.find("ALERT");
    EXPECT_EQ(alert, std::string::npos) << log.substr(alert == std::string::npos || alert < 3000 ? 0 : alert - 3000, 4000);
    std::istringstream lines(log.substr(ring));
    std::string line;
    int lateBlows = 0;
    bool fell = false;
    while (std::getline(lines, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        fell |= line.find("hit: boss b008 ") != std::string::npos && line.find(", HP 0/") != std::string::npos;
        if (FrameOf(line) > frames - 1000 && line.find("hit: the leader ") != std::string::npos &&
            line.find(" from b008,") != std::string::npos)
            ++lateBlows;
    }
    EXPECT_FALSE(fell);
    EXPECT_GE(lateBlows, 3) << "the boss fights on";
}

}  // namespace
