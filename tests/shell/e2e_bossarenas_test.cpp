// The ring arena and the summoner's hall on the sample data set, played by
// the game program headless: the trip flags take the party from the green
// through the clearing to each. In the ring the party's attacks wear the
// ring boss's HP gauge down; in the hall the summoner stands with its three
// signal minions and fights under its gauge. One logic step a frame.
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

class BossArenaRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("bossarena_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--no-sound " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    static std::string Trip(int flag) { return "--flag 1222=1 --flag " + std::to_string(flag) + "=1"; }
    // Attack presses every ten frames from first to last.
    static std::string Attacks(int first, int last) {
        std::string s;
        for (int f = first; f <= last; f += 10) s += "," + std::to_string(f) + ":0";
        return s;
    }
    std::string dir;
};

TEST_F(BossArenaRun, TheRingBossIsWornDownByThePartysAttacks) {
    const std::string at = "300:" + dir + "/ring.png,890:" + dir + "/ring_late.png";
    ASSERT_EQ(Play("--frames 900 --trace " + Trip(fixtures::SampleBossArenas::kRingTripFlag) +
                   " --press 70:11,75:12,90:12" + Attacks(200, 890) + " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp06/smp06.arg"), std::string::npos) << log;
    // The boss's red HP gauge along the top: shorter once the party has struck it.
    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };
    ASSERT_TRUE(Shot("ring.png"));
    const int before = Count(30, 20, 800, 35, red);
    EXPECT_GT(before, 1000);
    gameshots::Keep(dir + "/ring.png", "bossarena_ring.png");
    ASSERT_TRUE(Shot("ring_late.png"));
    const int after = Count(30, 20, 800, 35, red);
    EXPECT_LT(after, before - 50) << before << " " << after;
    gameshots::Keep(dir + "/ring_late.png", "bossarena_ring_late.png");
}

TEST_F(BossArenaRun, TheSummonerStandsWithItsSignalMinions) {
    const std::string at = "236:" + dir + "/hall.png,690:" + dir + "/hall_fight.png";
    ASSERT_EQ(Play("--frames 700 --trace " + Trip(fixtures::SampleBossArenas::kSummonTripFlag) +
                   " --press 70:11,75:12,90:12,240-330:10 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp07/smp07.arg"), std::string::npos) << log;
    // On arrival: the summoner and its three minions ahead, four dark purple
    // bodies across the far floor.
    ASSERT_TRUE(Shot("hall.png"));
    auto body = [](int r, int g, int b) { return r > 45 && b > 45 && g < 40 && r < 140 && b < 140; };
    int columns = 0;
    for (float x = 300; x < 640; x += 20) columns += Count(x, 20, x + 20, 100, body) > 3;
    EXPECT_GE(columns, 4) << "bodies across the hall";
    gameshots::Keep(dir + "/hall.png", "bossarena_hall.png");
    // Fighting: its gauge along the top.
    ASSERT_TRUE(Shot("hall_fight.png"));
    auto gauge = [](int r, int g, int b) { return r > 180 && g > 160 && b < 90; };
    EXPECT_GT(Share(30, 20, 540, 35, gauge), 0.5);
    gameshots::Keep(dir + "/hall_fight.png", "bossarena_hall_fight.png");
}

}  // namespace
