// The hall of gates on the sample data set, played by the game program
// headless: from the clearing's arrival the leader walks north and west
// onto the gate stone, the hall's gate flag takes the party through one
// boss's gate, and the leader walks up to the boss and strikes. Each boss
// takes the fight (its HP gauge along the top); where the boss reports its
// characteristic move in the trace, the move comes. Serial runs: each plays
// the same way every time. The fights run once, in the optimised suite:
// under the sanitizers the game is too slow for a fight of this length.
#include <future>
#include <string>
#include <vector>

#include "fixtures/sample_arenas2.h"
#include "gameshots.h"

namespace {

using H = fixtures::SampleGateHall;

struct Fight {
    const char* key;
    int frames;
    const char* move;  // the trace line of its characteristic move ("" when it reports none)
    bool gauge = true;  // its HP gauge along the top (the rail stalker is never the current boss)
    const char* more = "";  // the trace line of a second move it shows
    char walk = 0;  // between its blows the leader presses on north ('n') or circles it ('c'); 's': no blows, it stands
};

// Presses: down the title; from the clearing's arrival (frame 197) north
// and then west onto the gate stone; in the arena (from frame 387) up
// toward the boss, then a blow every ten frames; or, pressing on, a few
// steps north before each blow, after a boss that backs away; or, circling,
// locked on to the boss, a few steps up and a step toward it before each
// blow, so that a boss walking off leaves the leader close behind it; or,
// locked on, standing where the walk up ends.
std::string Presses(int last, char walk) {
    std::string p = "70:11,75:12,90:12,205-283:10,284-365:8,400-480:10";
    if (walk == 's') return p + ",395:16";
    if (walk == 'c') {
        p += ",395:16";
        for (int f = 485; f < last; f += 20)
            p += "," + std::to_string(f) + "-" + std::to_string(f + 6) + ":10," + std::to_string(f + 8) + ":3," +
                 std::to_string(f + 14) + ":0";
        return p;
    }
    if (walk == 'n') {
        for (int f = 485; f < last; f += 12)
            p += "," + std::to_string(f) + "-" + std::to_string(f + 6) + ":10," + std::to_string(f + 9) + ":0";
        return p;
    }
    for (int f = 485; f < last; f += 10) p += "," + std::to_string(f) + ":0";
    return p;
}

class GateHallRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override {
        if (gameshots::kSanitized) GTEST_SKIP() << "the fights run in the optimised suite";
        dir = gameshots::MakeSampleFolder("gatehall_e2e");
    }
    void TearDown() override {
        if (!dir.empty()) gameshots::RemoveFolder(dir);
    }
    // Plays one fight; its log and last picture under the boss's key.
    int Play(const Fight& f, int gate) const {
        const std::string args = "--serial --no-sound --trace --frames " + std::to_string(f.frames) +
                                 " --flag 1222=1 --flag " + std::to_string(H::kGateFlag) + "=" + std::to_string(gate + 1) +
                                 " --press " + Presses(f.frames, f.walk) + " --png-at " + std::to_string(f.frames - 5) + ":" +
                                 dir + "/" + f.key + ".png";
        return gameshots::RunGame(dir, args, dir + "/" + f.key + ".log");
    }
    std::string dir;
};

// Every boss of the hall in its arena: the arena is entered through its
// gate, no alert is raised, the boss takes the fight and shows its own move:
// the furnace walker leaps and opens its lid, the raptor dives at the leader
// (its grab, which lifts a member, has a case of its own among the boss
// fights), the core bearer opens its cores and loses one to the leader's
// blows, the still duellist pushes the
// party back, the pack leader calls its minions and, in its second form
// below half HP, swings its arms, the tide serpent bites at
// the party its current holds before it, the arm colossus spins, the rail stalker drops its minions
// as the leader runs along its rail.
TEST_F(GateHallRun, EveryBossTakesTheFightInItsArena) {
    const std::vector<Fight> fights = {
        // The furnace walker leaps at a leader who presses on after it.
        {"b002", 680, "boss: b002 leap 1", true, "boss: b002 lid 1", 'n'},
        // The raptor, far up its wide floor, dives at the leader who walked
        // up toward it and stands there.
        {"b053", 720, "boss: b053 dive 1", true, "", 's'},
        // The core bearer opens its cores with its swings and the leader,
        // pressing after it, breaks one.
        {"b004", 700, "boss: b004 open 1", true, "boss: b004 break 1", 'n'},
        {"b0042", 600, "boss: b0042 push 1"},
        {"b005", 960, "boss: b005 summon 1", true, "boss: b005 arm 1"},
        {"b001", 530, "boss: b001 bite 1"},
        {"b003", 560, "boss: b003 spin 1"},
        // The rail stalker drops its minions as the leader runs on along its rail.
        {"b0032", 570, "boss: b0032 drop 1", false, "", 'n'},
        // The twin-arm core loses its arms to the leader pressing after it.
        {"b0033", 600, "boss: b0033 arm break 1", true, "", 'n'},
        // The sinking oak loses an arm once a ninth of its HP is gone, the maw
        // beast holds a member it swallowed, the pit brute leaps at the
        // leader, the wardens strike (the ember warden with its own fourth
        // attack, the frost warden at a leader who circles behind it) and the
        // phantom brings its fallen minions back.
        {"b050", 560, "boss: b050 arm break 1"},
        {"b052", 545, "boss: b052 hold 1", true, "", 'n'},
        {"b054", 560, "boss: b054 leap 1"},
        {"b056", 530, "boss: b056 ANI_ATK4 1"},
        {"b057", 960, "boss: b057 ANI_ATK1 1", true, "boss: b057 back attack 1", 'c'},
        {"b901", 530, "boss: b901 revive 1"},
    };
    const auto& bosses = fixtures::SampleArenaBosses();
    auto gateOf = [&](const char* key) {
        for (const auto& b : bosses)
            if (std::string(b.key) == key) return b.gate;
        return -1;
    };
    // Two games at a time: the machine's two cores.
    for (size_t i = 0; i < fights.size(); i += 2) {
        std::vector<std::future<int>> runs;
        for (size_t k = i; k < i + 2 && k < fights.size(); ++k)
            runs.push_back(std::async(std::launch::async, [&, k] { return Play(fights[k], gateOf(fights[k].key)); }));
        for (auto& r : runs) EXPECT_EQ(r.get(), 0);
    }
    for (const Fight& f : fights) {
        SCOPED_TRACE(f.key);
        const std::string log = gameshots::ReadText(dir + "/" + f.key + ".log");
        const int gate = gateOf(f.key);
        ASSERT_GE(gate, 0);
        EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
        EXPECT_NE(log.find("event: start arenas:hall"), std::string::npos) << "the gate stone" << log;
        const std::string map = "smp" + std::to_string(H::kFirstMap + gate);
        EXPECT_NE(log.find("change map map/" + map + "/" + map + ".arg"), std::string::npos) << log;
        for (const char* move : {f.move, f.more}) {
            if (*move) {
                EXPECT_NE(log.find(move), std::string::npos) << move << log;
            }
        }
        // The boss's HP gauge along the top: it is the fight's boss.
        ASSERT_TRUE(Read(dir + "/" + f.key + ".png"));
        const double gauge = Share(30, 20, 540, 35, [](int r, int g, int b) { return r > 180 && b < 90 && g < 170; });
        if (f.gauge)
            EXPECT_GT(gauge, 0.5);
        else
            EXPECT_LT(gauge, 0.1);
        gameshots::Keep(dir + "/" + f.key + ".png", std::string("gatehall_") + f.key + ".png");
    }
}

// The tide serpent's whole fight: the leader, in its wake at the pool's rim,
// locks on and strikes as the current carries the party before it; at half
// HP the serpent leaves through its map event, rises in its second form at
// its anchor with the party before it, and grabs the leader.
TEST_F(GateHallRun, TideSerpentReachesItsSecondFormAndGrabs) {
    const int frames = 1260;
    std::string presses = "70:11,75:12,90:12,205-283:10,284-365:8,400:16";
    for (int f = 420; f < frames; f += 10) presses += "," + std::to_string(f) + ":0";
    const std::string picture = dir + "/b001_grab.png";
    const std::string args = "--serial --no-sound --trace --frames " + std::to_string(frames) + " --flag 1222=1 --flag " +
                             std::to_string(H::kGateFlag) + "=6 --press " + presses + " --png-at " +
                             std::to_string(frames - 5) + ":" + picture;
    ASSERT_EQ(gameshots::RunGame(dir, args, dir + "/b001_grab.log"), 0);
    const std::string log = gameshots::ReadText(dir + "/b001_grab.log");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp15/smp15.arg"), std::string::npos) << log;
    const size_t event = log.find("event: start mp3312:ev_boss2ndstart");
    const size_t second = log.find("boss: b001 second form");
    const size_t grab = log.find("boss: b001 grab 1");
    ASSERT_NE(event, std::string::npos) << log;
    EXPECT_EQ(log.find("(not found)", event), std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(grab, std::string::npos) << log;
    EXPECT_LT(event, second);
    EXPECT_LT(second, grab);
    // Its HP gauge along the top: still the fight's boss.
    ASSERT_TRUE(Read(picture));
    EXPECT_GT(Share(30, 20, 540, 35, [](int r, int g, int b) { return r > 180 && b < 90 && g < 170; }), 0.5);
    gameshots::Keep(picture, "gatehall_b001_grab.png");
}

}  // namespace
