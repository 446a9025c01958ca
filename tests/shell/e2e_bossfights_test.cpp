// Every boss of the sample fought to its fall, as a player reaches it: the
// memory menu's boss challenge (its list holds all twenty-one) takes the
// new game's party from the green into the boss's arena, where the leader
// locks on and fights with scripted presses: a step toward the boss it
// faces and a blow, or short walks up and a blow, or both. The game's trace
// prints each blow that costs the boss or the leader HP: the boss strikes
// the leader back and falls to a few dozen to a hundred blows. Serial runs,
// one a boss, drawing only the frames the menu reads back; they play in
// the optimised suite.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "gameshots.h"

namespace {

// How the leader fights once in the arena.
enum class Style {
    Step,  // a step toward the boss it faces, then a blow (every 16 frames)
    Walk,  // a few steps up, then a blow (every 12 frames)
    Mixed  // a few steps up, a step toward the boss, a blow (every 20 frames)
};

struct BossFight {
    const char* key;  // its placement name in the trace
    int row;          // its row in the memory menu's boss list (0 the Cave Guardian, 1..15 the hall of
                      // gates' in their gates' order, then the orb keeper, the ring warden, the
                      // summoner, the duel master and the rooted giant)
    const char* map;  // its arena
    int frames;       // the run's length: the fall comes well within it
    Style style;
};

const BossFight kFights[] = {
    {"b000", 0, "smp03", 800, Style::Mixed},   {"b001", 6, "smp15", 1050, Style::Step},
    {"b053", 2, "smp11", 1150, Style::Step},   {"b056", 13, "smp22", 1000, Style::Step},
    {"b057", 14, "smp23", 1050, Style::Step},
    {"b002", 1, "smp10", 1000, Style::Walk},   {"b004", 3, "smp12", 1900, Style::Mixed},
    {"b0042", 4, "smp13", 1300, Style::Step},  {"b005", 5, "smp14", 1250, Style::Step},
    {"b003", 7, "smp16", 1700, Style::Mixed},  {"b050", 10, "smp19", 850, Style::Walk},
    {"b052", 11, "smp20", 1550, Style::Mixed}, {"b054", 12, "smp21", 1600, Style::Mixed},
    {"b901", 15, "smp24", 1450, Style::Walk},  {"b006", 16, "smp05", 1450, Style::Mixed},
    {"b007", 18, "smp07", 1450, Style::Step},  {"b008", 19, "smp08", 1450, Style::Step},
    {"b900", 20, "smp04", 1250, Style::Step},  {"b0032", 8, "smp17", 740, Style::Walk},
    {"b0033", 9, "smp18", 840, Style::Walk},   {"b055", 17, "smp06", 1050, Style::Mixed},
};

// Presses: the title, the green's camp (numpad 8), down to the memory
// button, its boss page (logical 5), down the list to the boss, decide and
// yes; in the arena (arrival some 263 + 6n frames in) lock-on, a walk up,
// then the fight's presses to the last frame.
std::string Presses(int n, const BossFight& f, std::vector<int>* blows) {
    std::string p = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5";
    for (int i = 0; i < n; ++i) p += "," + std::to_string(210 + 6 * i) + ":11";
    p += "," + std::to_string(225 + 6 * n) + ":12," + std::to_string(245 + 6 * n) + ":12";
    const int start = 283 + 6 * n;
    p += "," + std::to_string(start - 10) + ":16," + std::to_string(start) + "-" + std::to_string(start + 60) + ":10";
    auto at = [](int frame, int button) { return "," + std::to_string(frame) + ":" + std::to_string(button); };
    auto walk = [](int from, int to) { return "," + std::to_string(from) + "-" + std::to_string(to) + ":10"; };
    for (int t = start + 62; t < f.frames;) {
        switch (f.style) {
        case Style::Step: p += at(t, 3) + at(t + 8, 0), blows->push_back(t + 8), t += 16; break;
        case Style::Walk: p += walk(t, t + 6) + at(t + 9, 0), blows->push_back(t + 9), t += 12; break;
        case Style::Mixed: p += walk(t, t + 6) + at(t + 8, 3) + at(t + 14, 0), blows->push_back(t + 14), t += 20; break;
        }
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

TEST_P(BossFightRun, TheBossStrikesBackAndFalls) {
    const BossFight& f = kFights[GetParam()];
    SCOPED_TRACE(f.key);
    std::vector<int> blows;
    const std::string presses = Presses(f.row, f, &blows);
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
    // The leader's blows (attack presses) until it fell: a dozen to a hundred.
    const long pressed = std::count_if(blows.begin(), blows.end(), [fall](int b) { return b <= fall; });
    EXPECT_GE(pressed, 12) << text;
    EXPECT_LE(pressed, 100) << text;
}

INSTANTIATE_TEST_SUITE_P(Bosses, BossFightRun, ::testing::Range(0, static_cast<int>(std::size(kFights))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kFights[info.param].key); });

}  // namespace
