// The ring arena and the summoner's hall on the sample data set, played by
// the game program headless: the trip flags take the party from the green
// through the clearing to each. In the ring the party's attacks wear the
// ring boss's HP gauge down; in the hall the party fights the summoner
// through both phases; in the duelling ring the duellist chains its moves under
// its camera. Serial runs: each plays the same way every time.
#include <algorithm>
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
    // From the arrival (frame 229) the leader locks on and walks up to the
    // warden, then keeps at it: a step toward it and a blow, again and again.
    std::string press = "70:11,75:12,90:12,240:16,245-300:10";
    for (int t = 305; t < 890; t += 24) press += "," + std::to_string(t) + ":3," + std::to_string(t + 8) + ":0";
    ASSERT_EQ(Play("--frames 950 --trace " + Trip(fixtures::SampleBossArenas::kRingTripFlag) + " --press " + press +
                   " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp06/smp06.arg"), std::string::npos) << log;
    // The warden queues its own attacks: its near strike at the leader who
    // stays at its side (the first once its walk toward the rim has ended).
    EXPECT_NE(log.find("boss: b055 ANI_ATK1 1"), std::string::npos) << log;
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

// The summoner's hall through both phases. The leader walks up to the first
// of the signal minions guarding the hall's middle and strikes it down (the
// summoner takes no blows while they stand): a minion down costs the
// summoner a ninth of its HP and is announced. The minions wander off the
// leader's line after the companions' blows, so the rest are felled by the
// hall's flag some time later. With all three down the summoner turns to
// phase B: it draws its attacks from its list and summons ring minions.
TEST_F(BossArenaRun, TheSummonerFightsThroughBothPhases) {
    // Presses: the title, up into the hall to the first minion, blows every
    // eight frames, then short walks up, right and left, each followed by blows.
    std::string press = "70:11,75:12,90:12,211-262:10";
    const int walks[][2] = {{0, 0}, {0, 0}, {0, 0}, {10, 6}, {9, 5}, {10, 6}, {8, 10}, {10, 6}, {9, 5}};
    for (int t = 263, i = 0; t < 1070; t += 36, ++i) {
        const auto& w = walks[i % 9];
        if (w[1] > 0) press += "," + std::to_string(t) + "-" + std::to_string(t + w[1]) + ":" + std::to_string(w[0]);
        for (int f = t + w[1] + 4; f < t + 36; f += 8) press += "," + std::to_string(f) + ":0";
    }
    const std::string at = "236:" + dir + "/hall.png,640:" + dir + "/hall_fight.png,1090:" + dir + "/hall_phaseb.png";
    ASSERT_EQ(Play("--frames 1100 --trace " + Trip(fixtures::SampleBossArenas::kSummonTripFlag) + " --flag " +
                   std::to_string(fixtures::SampleBossArenas::kFellSignalsFlag) + "=1 --press " + press +
                   " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp07/smp07.arg"), std::string::npos) << log;
    // A minion's defeat starts no event (its arrangement line names none).
    EXPECT_EQ(log.find("event: start --------"), std::string::npos) << log;
    // The frame of a trace line ("frame 283: boss: b007 phase B"), -1 without.
    auto frameOf = [&log](const std::string& line) {
        const size_t at = log.find(": " + line);
        if (at == std::string::npos) return -1;
        const size_t start = log.rfind("frame ", at);
        return start == std::string::npos ? -1 : std::atoi(log.c_str() + start + 6);
    };
    // The first minion falls to the party's blows, before the flag's fells
    // the rest (420 steps after the arrival, about frame 650).
    const int first = frameOf("boss: b007 minion 1 down");
    ASSERT_GT(first, 0) << log;
    EXPECT_LT(first, 600) << log;
    EXPECT_EQ(Traced(log, "boss: b007 minion "), (std::set<int>{0, 1, 2})) << log;
    // Phase B after the third loss: its attacks from the list, and a ring
    // minion summoned near the leader.
    const int phaseB = frameOf("boss: b007 phase B\n");
    ASSERT_GT(phaseB, std::max({first, frameOf("boss: b007 minion 0 down"), frameOf("boss: b007 minion 2 down")}))
        << log;
    EXPECT_GT(frameOf("boss: b007 phase B attack "), phaseB) << log;
    EXPECT_GE(Traced(log, "boss: b007 phase B attack ").size(), 3u) << "the list's attacks";
    EXPECT_GT(frameOf("boss: b007 summons r"), phaseB) << log;
    // On arrival: the three minions and the summoner in a file up the hall,
    // dark purple bodies one behind the other.
    ASSERT_TRUE(Shot("hall.png"));
    auto body = [](int r, int g, int b) { return r > 45 && b > 45 && g < 40 && r < 140 && b < 140; };
    int bands = 0;
    for (float y = 20; y < 200; y += 10) bands += Count(400, y, 560, y + 10, body) > 3;
    EXPECT_GE(bands, 4) << "bodies up the hall";
    gameshots::Keep(dir + "/hall.png", "bossarena_hall.png");
    // Fighting, and fighting in phase B: its gauge along the top.
    auto gauge = [](int r, int g, int b) { return r > 180 && g > 90 && b < 90; };
    ASSERT_TRUE(Shot("hall_fight.png"));
    EXPECT_GT(Share(30, 20, 540, 35, gauge), 0.5);
    gameshots::Keep(dir + "/hall_fight.png", "bossarena_hall_fight.png");
    ASSERT_TRUE(Shot("hall_phaseb.png"));
    EXPECT_GT(Share(30, 20, 540, 35, gauge), 0.3);
    gameshots::Keep(dir + "/hall_phaseb.png", "bossarena_hall_phaseb.png");
}

// The summoner's hall at a player's rhythm: rounds of 30 frames of a walk
// on, a step and a blow. The third minion's fall brings the phase camera,
// which looks up at the sky over the summoner for some two seconds; then
// the boss's camera looks past the leader at the hall again, blows or no
// blows during the phase change, so the floor and the summoner or its
// minions stay in the picture through phase B.
TEST_F(BossArenaRun, PhaseBKeepsTheSummonerAndTheFloorInThePicture) {
    std::string press = "70:11,75:12,90:12,260-290:10,291:16";
    for (int t = 300; t < 1300; t += 30)
        press += "," + std::to_string(t) + "-" + std::to_string(t + 10) + ":10," + std::to_string(t + 12) + ":3," +
                 std::to_string(t + 18) + ":0";
    const int shots[] = {760, 880, 1000, 1120, 1240};
    std::string at;
    for (int f : shots) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + dir + "/b" + std::to_string(f) + ".png";
    ASSERT_EQ(Play("--frames 1250 --trace " + Trip(fixtures::SampleBossArenas::kSummonTripFlag) + " --press " + press +
                   " --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t phaseB = log.find("boss: b007 phase B\n");
    ASSERT_NE(phaseB, std::string::npos) << log;
    ASSERT_LT(std::atoi(log.c_str() + log.rfind("frame ", phaseB) + 6), shots[0] - 90) << log;
    auto moss = [](int r, int g, int b) { return g > r + 10 && g > b + 10 && g > 60; };
    // The summoner's and the minions' dark figures (no black sky, no green shadow on the moss).
    auto figure = [](int r, int g, int b) { return r + g + b > 30 && r < 90 && b < 100 && g + 8 < r && g + 8 < b; };
    for (int f : shots) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(Shot("b" + std::to_string(f) + ".png"));
        EXPECT_GT(Share(40, 420, 720, 480, moss), 0.4) << "the hall's floor across the picture";
        EXPECT_GT(Count(0, 200, 960, 480, figure), 500) << "the summoner or its minions";
    }
    gameshots::Keep(dir + "/b1000.png", "bossarena_hall_phaseb_view.png");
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
