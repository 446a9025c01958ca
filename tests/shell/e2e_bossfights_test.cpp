// Every boss of the sample fought to its fall, as a player reaches it: the
// memory menu's boss challenge (its list holds all twenty-one) takes the
// new game's party from the green into the boss's arena, where the leader
// fights every boss with the same presses a player makes: a walk up toward
// the boss, T to lock on, then over and over a few steps on with the stick,
// a step (which turns to the monster the leader has in its sights) and a
// blow. The game's trace prints each blow that costs the boss or the
// leader HP: the boss strikes the leader back and falls within a hundred
// blows. Serial runs, one a boss, drawing only the frames the menu reads
// back; they play in the optimised suite.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "gameshots.h"

namespace {

struct BossFight {
    const char* key;    // its placement name in the trace
    const char* title;  // the name the lock-on panel shows after T
    int row;            // its row in the memory menu's boss list (0 the Cave Guardian, 1..15 the hall of
                        // gates' in their gates' order, then the orb keeper, the ring warden, the
                        // summoner, the duel master and the rooted giant)
    const char* map;    // its arena
    int frames;         // the run's length: the fall comes well within it
};

const BossFight kFights[] = {
    {"b000", "Cave Guardian", 0, "smp03", 900},
    {"b002", "Furnace Walker", 1, "smp10", 1050},
    {"b053", "Sky Raptor", 2, "smp11", 2000},
    {"b004", "Core Bearer", 3, "smp12", 900},
    {"b0042", "Still Duellist", 4, "smp13", 1000},
    {"b005", "Pack Leader", 5, "smp14", 750},
    {"b001", "Tide Serpent", 6, "smp15", 950},
    {"b003", "Arm Colossus", 7, "smp16", 1050},
    {"b0032", "Rail Stalker", 8, "smp17", 950},
    {"b0033", "Twin-Arm Core", 9, "smp18", 1450},
    {"b050", "Sinking Oak", 10, "smp19", 700},
    {"b052", "Maw Beast", 11, "smp20", 850},
    {"b054", "Pit Brute", 12, "smp21", 1400},
    {"b056", "Ember Warden", 13, "smp22", 1050},
    {"b057", "Frost Warden", 14, "smp23", 1450},
    {"b901", "Duel Phantom", 15, "smp24", 1250},
    {"b006", "Orb Keeper", 16, "smp05", 2050},
    {"b055", "Ring Warden", 17, "smp06", 1150},
    // The summoner takes no blows until its signal minions have fallen:
    // T locks the first of them.
    {"b007", "Signal Imp", 18, "smp07", 1950},
    {"b008", "Duel Master", 19, "smp08", 1750},
    {"b900", "Rooted Giant", 20, "smp04", 750},
};

// Presses: the title, the green's camp (numpad 8), down to the memory
// button, its boss page (logical 5), down the list to the boss, decide and
// yes; in the arena (arrival some 283 + 6n frames in) a walk up (10), the
// lock-on (16), then every 20 frames six frames of walking on, a step (3)
// and a blow (0), to the last frame.
std::string Presses(int n, int frames, std::vector<int>* blows) {
    std::string p = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5";
    for (int i = 0; i < n; ++i) p += "," + std::to_string(210 + 6 * i) + ":11";
    p += "," + std::to_string(225 + 6 * n) + ":12," + std::to_string(245 + 6 * n) + ":12";
    const int start = 283 + 6 * n;
    auto at = [](int frame, int button) { return "," + std::to_string(frame) + ":" + std::to_string(button); };
    auto walk = [](int from, int to) { return "," + std::to_string(from) + "-" + std::to_string(to) + ":10"; };
    p += walk(start, start + 60) + at(start + 61, 16);
    for (int t = start + 62; t < frames; t += 20) {
        p += walk(t, t + 6) + at(t + 8, 3) + at(t + 14, 0);
        blows->push_back(t + 14);
    }
    return p;
}

class BossFightRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (gameshots::kSanitized) GTEST_SKIP() << "the fights play in the optimised suite";
        dir = gameshots::MakeSampleFolder("bossfight_e2e");
    }
    void TearDown() override {
        if (!dir.empty()) gameshots::RemoveFolder(dir);
    }
    std::string dir;
};

TEST_P(BossFightRun, OnePatternLocksOnFellsTheBossAndTakesItsBlows) {
    const BossFight& f = kFights[GetParam()];
    SCOPED_TRACE(f.key);
    std::vector<int> blows;
    const std::string presses = Presses(f.row, f.frames, &blows);
    const std::string log = dir + "/run.log";
    ASSERT_EQ(gameshots::RunGame(dir, "--serial --trace --frames " + std::to_string(f.frames) +
                                          " --flag 526=1 --flag 548=1 --press " + presses,
                                 log),
              0);
    const std::string text = gameshots::ReadText(log);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    const std::string map = std::string("change map map/") + f.map + "/" + f.map + ".arg";
    const size_t arena = text.find(map);
    ASSERT_NE(arena, std::string::npos) << text;
    // T locks on to the boss (the monster it faces), not to one beside it.
    EXPECT_NE(text.find(std::string("lock-on: panel \"") + f.title + "\"", arena), std::string::npos) << text;
    // Up to its fall ("frame F: hit: boss KEY struck by D from WHO, HP 0/M"):
    // the blows it dealt the leader.
    const std::string struck = std::string("hit: boss ") + f.key + " struck by ";
    const std::string from = std::string(" from ") + f.key + ",";
    std::istringstream lines(text.substr(arena));
    std::string line;
    int hitsBack = 0, fall = -1;
    while (fall < 0 && std::getline(lines, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        if (line.find(struck) != std::string::npos && line.find(", HP 0/") != std::string::npos)
            fall = std::atoi(line.c_str() + 6);
        else if (line.find("hit: the leader ") != std::string::npos && line.find(from) != std::string::npos)
            ++hitsBack;
    }
    ASSERT_GT(fall, 0) << "the boss falls within " << f.frames << " frames\n" << text;
    EXPECT_GE(hitsBack, 1) << "the boss strikes the leader\n" << text;
    // The leader's blows (attack presses) until it fell: within a hundred.
    const long pressed = std::count_if(blows.begin(), blows.end(), [fall](int b) { return b <= fall; });
    EXPECT_LE(pressed, 100) << text;
}

INSTANTIATE_TEST_SUITE_P(Bosses, BossFightRun, ::testing::Range(0, static_cast<int>(std::size(kFights))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kFights[info.param].key); });

}  // namespace
