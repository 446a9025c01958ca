// The planner bosses behind the arena, played by the game program headless:
// the trip flags take the party from the green through the clearing and the
// arena on to the rooted giant's square or the orb keeper's hall, where the
// leader walks up and strikes. The trace tells the boss's camera framings
// and the giant's scatter volumes or the keeper's orbs; the pictures show
// the boss, its HP gauge going down under the blows and the violet orbs.
// One logic step a frame, so a loaded machine does not move the frames.
#include <cstring>
#include <set>
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using A = fixtures::SampleArena;

class PlannerRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("planner_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    // more: further options, each followed by a space.
    std::string Play(int flag, int frames, const std::string& press, const std::string& shots,
                     const std::string& more = "") {
        std::string at;
        for (const char* c = shots.c_str(); *c;) {
            const char* comma = std::strchr(c, ',');
            const std::string pair(c, comma ? size_t(comma - c) : std::strlen(c));
            const size_t colon = pair.find(':');
            at += (at.empty() ? "" : ",") + pair.substr(0, colon + 1) + dir + "/" + pair.substr(colon + 1);
            c = comma ? comma + 1 : c + pair.size();
        }
        const std::string args = "--no-sound --trace --frames " + std::to_string(frames) + " --flag 1222=1 --flag " +
                                 std::to_string(A::kTripFlag) + "=1 --flag " + std::to_string(flag) +
                                 "=1 " + more + "--press 70:11,75:12,90:12," + press + " --png-at " + at;
        EXPECT_EQ(gameshots::RunGame(dir, args, dir + "/run.log"), 0);
        return gameshots::ReadText(dir + "/run.log");
    }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    // The share of the HP gauge's bar along the top that is still lit.
    double Gauge() const {
        return Share(60, 20, 520, 30, [](int r, int g, int b) { return r > 200 && g < 170 && b < 80; });
    }
    // The values the boss's trace lines give after key ("boss: b900 camera 3").
    static std::set<int> Traced(const std::string& log, const std::string& key) {
        std::set<int> values;
        for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
            values.insert(std::atoi(log.c_str() + at + key.size()));
        return values;
    }

    std::string dir;
};

// Presses: down the title (as every case), up toward the boss for 55
// frames once in its arena, then a blow every ten frames.
std::string WalkUpAndStrike(int last) {
    std::string p = "275-330:10";
    for (int f = 335; f < last; f += 10) p += "," + std::to_string(f) + ":0";
    return p;
}

// Presses: up toward the boss as in WalkUpAndStrike, then a few steps on
// and a blow every sixty frames: a boss struck without a pause has no time
// to plan.
std::string StepUpAndStrike(int last) {
    std::string p = "275-330:10";
    for (int f = 335; f < last; f += 60)
        p += "," + std::to_string(f) + "-" + std::to_string(f + 3) + ":10," + std::to_string(f + 6) + ":0";
    return p;
}

// The rooted giant takes the fight's camera, plans its attacks and loses HP
// to the leader's blows; it stands in the picture, its HP gauge along the top.
// The blows alone bring it below half, where its first plan is the scatter
// attack and its volumes rain. A serial run: the same every time.
TEST_F(PlannerRun, TheRootedGiantTakesItsCameraAndFeelsTheBlows) {
    const std::string log = Play(A::kGiantFlag, 700, StepUpAndStrike(700), "300:giant.png,430:giant_fight.png", "--serial ");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    EXPECT_NE(log.find("boss: b900 camera 1"), std::string::npos) << log;
    EXPECT_GE(Traced(log, "boss: b900 plan ").size(), 2u) << "more than one kind of plan";
    const std::set<int> percent = Traced(log, " at HP ");
    ASSERT_FALSE(percent.empty()) << log;
    EXPECT_LT(*percent.begin(), 50) << "the blows take it below half";
    size_t at = log.find("boss: b900 plan ");
    for (; at != std::string::npos; at = log.find("boss: b900 plan ", at + 1)) {
        const size_t hp = log.find(" at HP ", at);
        if (hp != std::string::npos && std::atoi(log.c_str() + hp + 7) < 50) break;
    }
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(at, 18, "boss: b900 plan 9 "), 0) << log.substr(at);
    EXPECT_NE(log.find("boss: b900 scatter ", at), std::string::npos) << log.substr(at);
    ASSERT_TRUE(Shot("giant.png"));
    EXPECT_GT(Gauge(), 0.5);
    // Its bark trunk in the middle of the picture.
    EXPECT_GT(Count(380, 80, 580, 320, [](int r, int g, int b) { return r > 75 && r < 135 && g > 45 && g < 95 && b < 45 && r > g + 15; }),
              300);
    gameshots::Keep(dir + "/giant.png", "arena_giant.png");
    ASSERT_TRUE(Shot("giant_fight.png"));
    gameshots::Keep(dir + "/giant_fight.png", "arena_giant_fight.png");
}

// Worn below half its HP by the sample's flag some steps after the arrival
// (sooner than the leader's blows take it there), the giant plans its scatter
// attack first: its motion asks for the three scatter framings and rains the
// scatter volumes around the leader, who stands short of the giant and
// strikes until the rain begins (a struck giant holds still a step and
// misses the framing its motion asks for then); columns of fire over rings
// on the ground, the gauge below half.
TEST_F(PlannerRun, TheWornGiantScattersItsVolumesAroundTheLeader) {
    constexpr int kFirst = 406, kLast = 446;
    std::string press = "275-295:10", shots;
    for (int f = 300; f < 400; f += 10) press += "," + std::to_string(f) + ":0";
    for (int f = kFirst; f <= kLast; f += 2) shots += (shots.empty() ? "" : ",") + std::to_string(f) + ":scatter" + std::to_string(f) + ".png";
    const std::string log = Play(A::kGiantFlag, kLast + 4, press, shots,
                                 "--serial --flag " + std::to_string(A::kWearGiantFlag) + "=1 ");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("change map map/smp04/smp04.arg"), std::string::npos) << log;
    // The first plan below half is the scatter attack (9).
    size_t at = log.find("boss: b900 plan ");
    for (; at != std::string::npos; at = log.find("boss: b900 plan ", at + 1)) {
        const size_t hp = log.find(" at HP ", at);
        if (hp != std::string::npos && std::atoi(log.c_str() + hp + 7) < 50) break;
    }
    ASSERT_NE(at, std::string::npos) << "never below half\n" << log;
    EXPECT_EQ(log.compare(at, 18, "boss: b900 plan 9 "), 0) << log.substr(at);
    // Its framings in turn, and its volumes placed.
    for (int mode : {3, 4, 5}) {
        at = log.find("boss: b900 camera " + std::to_string(mode), at);
        ASSERT_NE(at, std::string::npos) << "camera " << mode << "\n" << log;
    }
    const std::set<int> volumes = Traced(log, "boss: b900 scatter ");
    ASSERT_FALSE(volumes.empty()) << log;
    EXPECT_GE(*volumes.rbegin(), 3) << log;
    // The fire of the volumes in the field (above the bottom bar, left of the map).
    auto fire = [](int r, int g, int b) { return r > 200 && g > 80 && g < 210 && b < 120 && r > g + 40; };
    int most = 0, mostAt = 0;
    for (int f = kFirst; f <= kLast; f += 2) {
        ASSERT_TRUE(Shot("scatter" + std::to_string(f) + ".png")) << f;
        const int n = Count(0, 60, 735, 476, fire);
        if (n > most) most = n, mostAt = f;
    }
    // (Some of it lands round the leader, under the bottom bar.)
    EXPECT_GT(most, 200);
    ASSERT_TRUE(mostAt && Shot("scatter" + std::to_string(mostAt) + ".png"));
    EXPECT_LT(Gauge(), 0.2) << "the gauge's left half dark";
    gameshots::Keep(dir + "/scatter" + std::to_string(mostAt) + ".png", "arena_giant_scatter.png");
}

// The orb pictures are taken up to kOrbsLast; the fight goes on to
// kKeeperLast so that the planner's random draws include each plan checked.
constexpr int kOrbsLast = 560, kKeeperLast = 760;

// The orb keeper frames the fight with its camera presets, starts its orbs
// and binds them to its orb parts: the violet orbs hang in the picture. A
// serial run draws its plans the same way every time: it turns and steps
// (17), casts its orbs (18), which bind to orb parts 1 to 4 in turn, and
// closes in (16).
TEST_F(PlannerRun, TheOrbKeeperStartsItsOrbs) {
    std::string shots = "300:keeper.png";
    for (int f = 400; f <= kOrbsLast; f += 40) shots += "," + std::to_string(f) + ":orbs" + std::to_string(f) + ".png";
    const std::string log = Play(A::kKeeperFlag, kKeeperLast + 5, WalkUpAndStrike(kKeeperLast), shots, "--serial ");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("change map map/smp05/smp05.arg"), std::string::npos) << log;
    const std::set<int> cameras = Traced(log, "boss: b006 camera ");
    for (int preset : {1, 2, 3}) EXPECT_EQ(cameras.count(preset), 1u) << "camera preset " << preset;
    const std::set<int> plans = Traced(log, "boss: b006 plan ");
    for (int plan : {16, 17, 18}) EXPECT_EQ(plans.count(plan), 1u) << "plan " << plan << "\n" << log;
    // The orb cast (plan 18) binds its four orbs to orb parts 1 to 4, one after another.
    size_t at = log.find("boss: b006 plan 18 ");
    ASSERT_NE(at, std::string::npos) << log;
    for (int orb = 1; orb <= 4; ++orb) {
        at = log.find("boss: b006 orb " + std::to_string(orb) + " bound", at);
        ASSERT_NE(at, std::string::npos) << "orb part " << orb << "\n" << log;
    }
    ASSERT_TRUE(Shot("keeper.png"));
    // Its deep blue robe.
    EXPECT_GT(Count(0, 60, 960, 470, [](int r, int g, int b) { return b > 120 && r < 90 && g < 100; }), 1000);
    gameshots::Keep(dir + "/keeper.png", "arena_keeper.png");
    // The orbs: violet glows over the floor in the pictures of the fight.
    auto violet = [](int r, int g, int b) { return r > 170 && b > 170 && g < r - 15; };
    int most = 0, mostAt = 0;
    for (int f = 400; f <= kOrbsLast; f += 40) {
        ASSERT_TRUE(Shot("orbs" + std::to_string(f) + ".png"));
        const int n = Count(0, 60, 960, 470, violet);
        if (n > most) most = n, mostAt = f;
    }
    EXPECT_GT(most, 1500);
    if (mostAt) gameshots::Keep(dir + "/orbs" + std::to_string(mostAt) + ".png", "arena_keeper_orbs.png");
}

}  // namespace
