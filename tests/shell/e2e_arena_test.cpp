// The arena boss on the sample data set, played by the game program headless:
// with the trip flags the party is taken from the green to the clearing and
// on through its arena way, where the charging boss holds the fight. Its HP
// gauge runs along the top, between two pictures it has come at the party
// with the lunges of its first strikes, and the lock-on finds it. One logic step a frame, so a loaded
// machine does not move the pictures' frames.
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

class ArenaRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("arena_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }

    // The boss's purple body: the centre of its pixels above the party, in
    // logical units, and how many there are.
    int BossAt(float* x, float* y) const {
        const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
        double sumX = 0, sumY = 0;
        int n = 0;
        for (uint32_t py = uint32_t(60 * sy); py < uint32_t(280 * sy) && py < height; ++py)
            for (uint32_t px = uint32_t(300 * sx); px < uint32_t(660 * sx) && px < width; ++px) {
                const uint32_t p = pixels[size_t(py) * width + px];
                const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
                if (r > 80 && b > 80 && g < 60) sumX += px / sx, sumY += py / sy, ++n;
            }
        *x = n ? float(sumX / n) : 0.0f, *y = n ? float(sumY / n) : 0.0f;
        return n;
    }

    std::string dir;
};

// The boss closes on a party that stands off with short lunges, so the
// second picture follows its second strike. After it the lock-on button
// (16) locks on to the boss: the panel names it as the player reads it (its
// figure's bounds once stayed where a fresh model node starts, far off, and
// the search never found it).
TEST_F(ArenaRun, TheClearingsWayLeadsToTheChargingBoss) {
    const std::string at = "320:" + dir + "/arena.png,500:" + dir + "/charge.png";
    const std::string trip = "--flag 1222=1 --flag " + std::to_string(fixtures::SampleArena::kTripFlag) + "=1";
    ASSERT_EQ(Play("--frames 510 --trace " + trip + " --press 70:11,75:12,90:12,504:16 --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp02/smp02.arg"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp03/smp03.arg"), std::string::npos) << log;
    EXPECT_NE(log.find("frame 504: lock-on: panel \"Cave Guardian\""), std::string::npos) << log;
    auto gauge = [](int r, int g, int b) { return r > 200 && g > 90 && g < 170 && b < 80; };
    ASSERT_TRUE(Shot("arena.png"));
    // The boss's HP gauge along the top of the screen.
    EXPECT_GT(Share(60, 20, 520, 30, gauge), 0.5);
    float x0, y0, x1, y1;
    ASSERT_GT(BossAt(&x0, &y0), 40) << "the boss ahead of the party";
    gameshots::Keep(dir + "/arena.png", "arena_boss.png");
    ASSERT_TRUE(Shot("charge.png"));
    ASSERT_GT(BossAt(&x1, &y1), 40);
    // It has come down the screen toward the party.
    EXPECT_GT(y1, y0 + 10.0f);
    gameshots::Keep(dir + "/charge.png", "arena_boss_charge.png");
}

// The leader walks up to the boss and strikes in bursts of four presses
// every hundred frames (the blows no longer push the heavy boss out of
// reach, and a boss that is struck without a pause has no time to plan):
// once its blows have taken a fifth of the boss's HP, the boss follows its
// single attacks with its heavy charge. The fight runs in the optimised
// suite only.
TEST_F(ArenaRun, BlowsThatTakeAFifthOfItsHPBringTheCharge) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the fight runs in the optimised suite";
    std::string press = "70:11,75:12,90:12,300-340:10";
    for (int f = 345; f < 760; f += 100)
        for (int k = 0; k < 4; ++k) press += "," + std::to_string(f + 10 * k) + ":0";
    const std::string trip = "--flag 1222=1 --flag " + std::to_string(fixtures::SampleArena::kTripFlag) + "=1";
    ASSERT_EQ(Play("--frames 760 --trace " + trip + " --press " + press + " --png-at 740:" + dir + "/charged.png"), 0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t attack = log.find("boss: b000 attack "), charge = log.find("boss: b000 charge 0");
    ASSERT_NE(attack, std::string::npos) << log;
    ASSERT_NE(charge, std::string::npos) << log;
    EXPECT_LT(attack, charge) << log;
    ASSERT_TRUE(Shot("charged.png"));
    // Its HP gauge along the top, the share its HP lost shown in red.
    EXPECT_GT(Share(60, 20, 520, 30, [](int r, int g, int b) { return r > 180 && b < 90 && g < 170; }), 0.5);
    EXPECT_GT(Share(60, 20, 520, 30, [](int r, int g, int b) { return r > 180 && g < 80 && b < 80; }), 0.05);
    gameshots::Keep(dir + "/charged.png", "arena_boss_charged.png");
}

}  // namespace
