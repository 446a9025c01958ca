// The ring arena and the summoner's hall on the sample data set, played by
// the game program headless: the trip flags take the party from the green
// through the clearing to each. In the ring the party's attacks wear the
// ring boss's HP gauge down; in the hall the party fells the summoner's
// signal minions; in the duelling ring the duellist chains its moves under
// its camera. Serial runs: each plays the same way every time.
#include <cstdlib>
#include <set>
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

class BossArenaRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("bossarena_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    static std::string Trip(int flag) { return "--flag 1222=1 --flag " + std::to_string(flag) + "=1"; }
    // Attack presses every ten frames from first to last.
    static std::string Attacks(int first, int last) {
        std::string s;
        for (int f = first; f <= last; f += 10) s += "," + std::to_string(f) + ":0";
        return s;
    }
    // The values the boss's trace lines give after key ("boss: b008 plan 3").
    static std::set<int> Traced(const std::string& log, const std::string& key) {
        std::set<int> values;
        for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
            values.insert(std::atoi(log.c_str() + at + key.size()));
        return values;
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

// The summoner's hall. The leader walks up the file of signal minions
// guarding the hall's middle and strikes (the summoner takes no blows while
// they stand): a minion down costs the summoner a ninth of its HP and is
// announced. (The turn to phase B, once all three are down, is seen in the
// unit tests and the summoner's actorsim scene: in the game the leader's
// later blows do not reliably land.)
TEST_F(BossArenaRun, TheSummonersSignalMinionsFallToTheParty) {
    // Presses: the title, up into the hall, then short walks up the file of
    // minions, each followed by blows every eight frames.
    std::string press = "70:11,75:12,90:12,211-246:10";
    for (int t = 247; t < 680; t += 36) {
        press += "," + std::to_string(t) + "-" + std::to_string(t + 6) + ":10";
        for (int f = t + 10; f < t + 36; f += 8) press += "," + std::to_string(f) + ":0";
    }
    const std::string at = "236:" + dir + "/hall.png,690:" + dir + "/hall_fight.png";
    ASSERT_EQ(Play("--frames 700 --trace " + Trip(fixtures::SampleBossArenas::kSummonTripFlag) + " --press " + press +
                   " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp07/smp07.arg"), std::string::npos) << log;
    // A minion's defeat starts no event (its arrangement line names none).
    EXPECT_EQ(log.find("event: start --------"), std::string::npos) << log;
    EXPECT_NE(log.find("boss: b007 minion "), std::string::npos) << "a signal minion down\n" << log;
    // On arrival: the three minions and the summoner in a file up the hall,
    // dark purple bodies one behind the other.
    ASSERT_TRUE(Shot("hall.png"));
    auto body = [](int r, int g, int b) { return r > 45 && b > 45 && g < 40 && r < 140 && b < 140; };
    int bands = 0;
    for (float y = 20; y < 200; y += 10) bands += Count(400, y, 560, y + 10, body) > 3;
    EXPECT_GE(bands, 4) << "bodies up the hall";
    gameshots::Keep(dir + "/hall.png", "bossarena_hall.png");
    // Fighting: its gauge along the top.
    ASSERT_TRUE(Shot("hall_fight.png"));
    auto gauge = [](int r, int g, int b) { return r > 180 && g > 90 && b < 90; };
    EXPECT_GT(Share(30, 20, 540, 35, gauge), 0.5);
    gameshots::Keep(dir + "/hall_fight.png", "bossarena_hall_fight.png");
}

// The duelling ring: the duelling boss takes the fight's camera (near and
// far framings), chains its moves from its transition tables (several plan
// states) and loses HP to the party's blows.
TEST_F(BossArenaRun, TheDuellistChainsItsMovesUnderItsCamera) {
    const std::string at = "300:" + dir + "/duel.png,690:" + dir + "/duel_late.png";
    ASSERT_EQ(Play("--frames 700 --trace " + Trip(fixtures::SampleDuelArena::kDuelTripFlag) +
                   " --press 70:11,75:12,90:12,211-271:10" + Attacks(277, 690) + " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("change map map/smp08/smp08.arg"), std::string::npos) << log;
    EXPECT_NE(log.find("boss: b008 camera 1"), std::string::npos) << log;
    EXPECT_GE(Traced(log, "boss: b008 camera ").size(), 2u) << "its framings change";
    EXPECT_GE(Traced(log, "boss: b008 plan ").size(), 3u) << "moves chained";
    const std::set<int> percent = Traced(log, " at HP ");
    ASSERT_FALSE(percent.empty()) << log;
    EXPECT_LT(*percent.begin(), 100) << "the blows hurt it";
    // Its HP gauge along the top.
    ASSERT_TRUE(Shot("duel.png"));
    EXPECT_GT(Share(30, 20, 540, 35, [](int r, int g, int b) { return r > 180 && g > 90 && b < 90; }), 0.5);
    gameshots::Keep(dir + "/duel.png", "bossarena_duel.png");
    ASSERT_TRUE(Shot("duel_late.png"));
    gameshots::Keep(dir + "/duel_late.png", "bossarena_duel_late.png");
}

}  // namespace
