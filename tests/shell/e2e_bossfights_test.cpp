// Every boss of the sample fought to its fall, as a player reaches it: the
// memory menu's boss challenge (its list holds all twenty-one) takes the
// new game's party from the green into the boss's arena, where the leader
// fights every boss with the same presses a player makes: a walk up toward
// the boss, T to lock on, then over and over a few steps on with the stick,
// a step (which turns to the monster the leader has in its sights) and a
// blow. Players keep a rhythm of their own: rounds of 20, 30 or 40 frames
// with walks of 6, 10 or 15. The game's trace prints each blow that costs
// the boss or the leader HP: the boss strikes the leader back and falls
// within a hundred blows. Its fall ends the challenge: its defeat event
// takes the party back to where the menu was opened, with the memory menu
// open again, while the player's keys go on as they came through the fight
// for three seconds more; the menu back by itself takes none of them (it
// stays open and starts no second challenge). Serial runs, one a case,
// drawing only the frames the menu reads back and ended three seconds after
// the menu's return; they play in the optimised suite. Each boss plays one of the three rhythms in turn down
// the list, the sky raptor (whose flights carry it far from a leader's
// walks) all three; the survey of every boss at every rhythm is the
// developer's, not the suite's (it would triple the suite's time).
#include <algorithm>
#include <cstdlib>
#include <cstring>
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
};

const BossFight kFights[] = {
    {"b000", "Cave Guardian", 0, "smp03"},
    {"b002", "Furnace Walker", 1, "smp10"},
    {"b053", "Sky Raptor", 2, "smp11"},
    {"b004", "Core Bearer", 3, "smp12"},
    {"b0042", "Still Duellist", 4, "smp13"},
    {"b005", "Pack Leader", 5, "smp14"},
    {"b001", "Tide Serpent", 6, "smp15"},
    {"b003", "Arm Colossus", 7, "smp16"},
    {"b0032", "Rail Stalker", 8, "smp17"},
    {"b0033", "Twin-Arm Core", 9, "smp18"},
    {"b050", "Sinking Oak", 10, "smp19"},
    {"b052", "Maw Beast", 11, "smp20"},
    {"b054", "Pit Brute", 12, "smp21"},
    {"b056", "Ember Warden", 13, "smp22"},
    {"b057", "Frost Warden", 14, "smp23"},
    {"b901", "Duel Phantom", 15, "smp24"},
    {"b006", "Orb Keeper", 16, "smp05"},
    {"b055", "Ring Warden", 17, "smp06"},
    // The summoner takes no blows until its signal minions have fallen:
    // T locks the first of them.
    {"b007", "Signal Imp", 18, "smp07"},
    {"b008", "Duel Master", 19, "smp08"},
    {"b900", "Rooted Giant", 20, "smp04"},
};
constexpr int kRaptor = 2, kGiant = 20;

// A player's rhythm: a round of so many frames, the walk of its first
// frames, the step 2 frames after the walk and the blow 6 after the step.
struct Rhythm {
    int round, walk;
};
const Rhythm kRhythms[] = {{20, 6}, {30, 10}, {40, 15}};

struct FightCase {
    int fight, rhythm;
};
void PrintTo(const FightCase& c, std::ostream* os) {
    *os << kFights[c.fight].key << " in rounds of " << kRhythms[c.rhythm].round << ", walks of " << kRhythms[c.rhythm].walk;
}

// Boss i at rhythm i mod 3, and the raptor at the two others too; with
// ENGINE_BOSS_SURVEY=1 in the environment, every boss at every rhythm.
std::vector<FightCase> FightCases() {
    const char* survey = std::getenv("ENGINE_BOSS_SURVEY");
    const bool all = survey && std::strcmp(survey, "1") == 0;
    std::vector<FightCase> cases;
    for (int i = 0; i < static_cast<int>(std::size(kFights)); ++i) {
        cases.push_back({i, i % 3});
        if (i == kRaptor || all)
            for (int r = 1; r < 3; ++r) cases.push_back({i, (i + r) % 3});
    }
    return cases;
}

// Presses: the title, the green's camp (numpad 8), down to the memory
// button, its boss page (logical 5), down the list to the boss, decide and
// yes; in the arena (arrival some 283 + 6n frames in) a walk up (10) and the
// lock-on (16). Then, for a rhythm, every round a walk on (10), a step (3)
// and a blow (0), the blows' frames in blows, for a hundred rounds, and
// the same keys on for the seconds after a last fall.
int FightStart(int row) { return 283 + 6 * row + 62; }
constexpr int kRounds = 100, kFrames = 60, kAfterReturn = 3 * kFrames;
std::string ChallengePresses(int row) {
    std::string p = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5";
    for (int i = 0; i < row; ++i) p += "," + std::to_string(210 + 6 * i) + ":11";
    p += "," + std::to_string(225 + 6 * row) + ":12," + std::to_string(245 + 6 * row) + ":12";
    const int start = FightStart(row) - 62;
    return p + "," + std::to_string(start) + "-" + std::to_string(start + 60) + ":10," + std::to_string(start + 61) + ":16";
}
// The rounds from frame t on, those whose blow comes after last left out.
std::string Rounds(int t, const Rhythm& r, int rounds, std::vector<int>* blows, int last = 1 << 30) {
    std::string p;
    for (int n = 0; n < rounds && t + r.walk + 8 <= last; ++n, t += r.round) {
        p += "," + std::to_string(t) + "-" + std::to_string(t + r.walk) + ":10," + std::to_string(t + r.walk + 2) + ":3," +
             std::to_string(t + r.walk + 8) + ":0";
        blows->push_back(t + r.walk + 8);
    }
    return p;
}
std::string Presses(int row, const Rhythm& r, std::vector<int>* blows) {
    return ChallengePresses(row) + Rounds(FightStart(row), r, kRounds + (kAfterReturn + kFrames) / r.round + 1, blows);
}

using gameshots::FrameOf;

class BossFightRun : public ::testing::TestWithParam<FightCase> {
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
    const BossFight& f = kFights[GetParam().fight];
    const Rhythm& r = kRhythms[GetParam().rhythm];
    SCOPED_TRACE(std::string(f.key) + " in rounds of " + std::to_string(r.round) + " walking " + std::to_string(r.walk));
    std::vector<int> blows;
    const std::string presses = Presses(f.row, r, &blows);
    // Its fall: "frame F: hit: boss KEY struck by D from WHO, HP 0/M". The
    // run may last until the hundredth blow has landed, and ends three
    // seconds after the memory menu is back.
    const std::string struck = std::string("hit: boss ") + f.key + " struck by ";
    auto falls = [&](const std::string& line) {
        return line.rfind("frame ", 0) == 0 && line.find(struck) != std::string::npos && line.find(", HP 0/") != std::string::npos;
    };
    bool fell = false;
    int back = -1;
    auto over = [&](const std::string& line) {
        if (line.rfind("frame ", 0) != 0) return false;
        if (!fell) return fell = falls(line), false;
        if (back < 0) {
            if (line.find("memory menu: page bosses") != std::string::npos) back = FrameOf(line);
            return false;
        }
        return FrameOf(line) >= back + kAfterReturn;
    };
    const std::string log = dir + "/run.log";
    ASSERT_EQ(gameshots::RunGameUntil(dir, "--serial --trace --frames " + std::to_string(blows.back() + 60) +
                                               " --flag 526=1 --flag 548=1 --press " + presses,
                                      log, over),
              0);
    const std::string text = gameshots::ReadText(log);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    const std::string map = std::string("change map map/") + f.map + "/" + f.map + ".arg";
    const size_t arena = text.find(map);
    ASSERT_NE(arena, std::string::npos) << text;
    // T locks on to the boss (the monster it faces), not to one beside it.
    EXPECT_NE(text.find(std::string("lock-on: panel \"") + f.title + "\"", arena), std::string::npos) << text;
    // Up to its fall, the blows it dealt the leader.
    const std::string from = std::string(" from ") + f.key + ",";
    std::istringstream lines(text.substr(arena));
    std::string line;
    int hitsBack = 0, fall = -1;
    while (fall < 0 && std::getline(lines, line)) {
        if (line.rfind("frame ", 0) != 0) continue;
        if (falls(line))
            fall = FrameOf(line);
        else if (line.find("hit: the leader ") != std::string::npos && line.find(from) != std::string::npos)
            ++hitsBack;
    }
    ASSERT_GT(fall, 0) << "the boss falls within a hundred blows\n" << text;
    EXPECT_GE(hitsBack, 1) << "the boss strikes the leader\n" << text;
    // The leader's blows (attack presses) until it fell: within a hundred.
    const long pressed = std::count_if(blows.begin(), blows.end(), [fall](int b) { return b <= fall; });
    EXPECT_LE(pressed, kRounds) << text;
    // The challenge ends at the fall: its defeat event, the way back, the
    // memory menu.
    const size_t end = text.find("BTL_END", arena);
    ASSERT_NE(end, std::string::npos) << "its defeat event\n" << text;
    EXPECT_EQ(FrameOf(text.substr(text.rfind("frame ", end))), fall) << text;
    const size_t restore = text.find("field: restore 300", end);
    ASSERT_NE(restore, std::string::npos) << "the way back\n" << text;
    const size_t menu = text.find("memory menu: page bosses", restore);
    ASSERT_NE(menu, std::string::npos) << "the memory menu back\n" << text;
    // Three seconds of the fight's keys on: the menu stays, nothing starts.
    ASSERT_GE(back, 0) << text;
    EXPECT_GE(FrameOf(text.substr(text.rfind("\nframe ") + 1)), back + kAfterReturn) << "played on\n" << text;
    const std::string after = text.substr(menu);
    for (const char* none : {"memory menu: closed", "event: start memory:BTL_", "event: start arenas:BTL_", "change map"})
        EXPECT_EQ(after.find(none), std::string::npos) << none << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Bosses, BossFightRun, ::testing::ValuesIn(FightCases()),
                         [](const ::testing::TestParamInfo<FightCase>& info) {
                             const Rhythm& r = kRhythms[info.param.rhythm];
                             return std::string(kFights[info.param.fight].key) + "_" + std::to_string(r.round) + "x" +
                                    std::to_string(r.walk);
                         });

// The sky raptor's grab, as a leader who walks up to it, locks on and stands
// meets it: its foot seizes a member (the leader, who stands nearest) and
// lifts it (the trace gives the height over its floor at which the hold
// ends), the slam follows where the member lands, and the raptor fights on
// after it (its next blow on the leader). The run ends at that blow.
class RaptorGrabBossFightRun : public BossFightRun {};

TEST_F(RaptorGrabBossFightRun, TheGrabLiftsItsMemberAndTheFightGoesOn) {
    const BossFight& f = kFights[kRaptor];
    const std::string log = dir + "/grab.log";
    int slamAt = -1;
    auto after = [&](const std::string& line) {
        if (line.rfind("frame ", 0) != 0) return false;
        if (slamAt < 0) {
            if (line.find("boss: b053 grab ") != std::string::npos && line.find(" slams") != std::string::npos)
                slamAt = FrameOf(line);
            return false;
        }
        // The slam's own blow lands the frame after it.
        return FrameOf(line) > slamAt + 1 && line.find("hit: the leader ") != std::string::npos &&
               line.find(" from b053,") != std::string::npos;
    };
    ASSERT_EQ(gameshots::RunGameUntil(dir, "--serial --trace --frames 2400 --flag 526=1 --flag 548=1 --press " +
                                               ChallengePresses(f.row),
                                      log, after),
              0);
    const std::string text = gameshots::ReadText(log);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    ASSERT_NE(text.find("boss: b053 grab 1 seized"), std::string::npos) << text;
    const size_t drop = text.find("boss: b053 grab 1 drops the member from ");
    ASSERT_NE(drop, std::string::npos) << text;
    // Lifted well off its floor (the carry climbs to 6, the leader hangs at the foot).
    EXPECT_GT(std::atof(text.c_str() + drop + std::strlen("boss: b053 grab 1 drops the member from ")), 3.0) << text;
    ASSERT_GT(slamAt, 0) << text;
    // The raptor strikes the leader again after the slam's own blow.
    std::istringstream lines(text);
    std::string line;
    bool again = false;
    while (!again && std::getline(lines, line)) again = line.rfind("frame ", 0) == 0 && after(line);
    EXPECT_TRUE(again) << text;
}

// The rooted giant challenged again at once, three times in one run of the
// game: each time the memory menu is back after a fall, a press as soon as
// the menu takes one (half a second after the last of the fight's keys)
// decides the giant and yes takes the party to its square, where X opens
// the chest by the arrival, so that its item box stands open while the
// walk up and T come; then the suite's rounds. Each fight is alike: the
// giant takes the leader's blows and falls, and the memory menu comes back.
// (Each run plays the challenges before it again, which --serial makes the
// same, and adds the next once the last fall's frame is known.)
class GiantAgainBossFightRun : public BossFightRun {};

TEST_F(GiantAgainBossFightRun, ChallengedAgainAtOnceWithABoxOpenItTakesBlowsAndFalls) {
    const BossFight& f = kFights[kGiant];
    const Rhythm& r = kRhythms[1];
    const std::string struck = std::string("hit: boss ") + f.key + " struck by ";
    const std::string arena = std::string("change map map/") + f.map + "/" + f.map + ".arg";
    std::string presses = ChallengePresses(f.row);
    int start = FightStart(f.row);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE("challenge " + std::to_string(n));
        std::vector<int> blows;
        int falls = 0;
        auto fallen = [&](const std::string& line) {
            return line.rfind("frame ", 0) == 0 && line.find(struck) != std::string::npos &&
                   line.find(", HP 0/") != std::string::npos && ++falls == n;
        };
        const std::string tail = Rounds(start, r, kRounds, &blows);
        const std::string log = dir + "/giant" + std::to_string(n) + ".log";
        ASSERT_EQ(gameshots::RunGameUntil(dir, "--serial --trace --frames " + std::to_string(blows.back() + 60) +
                                                   " --flag 526=1 --flag 548=1 --press " + presses + tail,
                                          log, fallen),
                  0);
        const std::string text = gameshots::ReadText(log);
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        // This challenge's arrival, and (after the first) the box open there.
        size_t at = 0;
        for (int k = 0; k < n && at != std::string::npos; ++k) at = text.find(arena, at ? at + 1 : 0);
        ASSERT_NE(at, std::string::npos) << text;
        const size_t hit = text.find(struck, at);
        ASSERT_NE(hit, std::string::npos) << "it takes the leader's blows\n" << text;
        if (n > 1) {
            const size_t box = text.find("chest: chest_giant: ", at);
            EXPECT_LT(box, hit) << "the item box open at the arrival\n" << text;
        }
        const size_t fall = text.find(", HP 0/", hit);
        ASSERT_NE(fall, std::string::npos) << "it falls\n" << text;
        const int frame = FrameOf(text.substr(text.rfind("frame ", fall)));
        const long pressed = std::count_if(blows.begin(), blows.end(), [frame](int b) { return b <= frame; });
        EXPECT_LE(pressed, kRounds) << text;
        // The rounds up to the fall, then the next challenge at once: decide
        // once the menu takes a press, yes, X on the chest by the arrival,
        // the walk up and T.
        std::vector<int> kept;
        presses += Rounds(start, r, kRounds, &kept, frame);
        const int decide = frame + 45, yes = decide + 20;
        presses += "," + std::to_string(decide) + ":12," + std::to_string(yes) + ":12," + std::to_string(yes + 55) +
                   ":0," + std::to_string(yes + 58) + "-" + std::to_string(yes + 118) + ":10," +
                   std::to_string(yes + 119) + ":16";
        start = yes + 122;
    }
}

}  // namespace
