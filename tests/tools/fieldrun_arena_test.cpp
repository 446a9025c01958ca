// The arena boss played through fieldrun: the trip flags take the party on
// to the arena, where the charging boss fights the leader and its plans are
// printed as they change: more than one kind of plan within the fight, and
// blows that land.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

#include "fixtures/sample_maps.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

// fieldrun on a fresh sample set in its own folder with the arguments; its output.
// Each run is serial: the fights are checked draw for draw, not as the
// workers happen to interleave them.
std::string RunFieldRun(const std::string& tag, const std::string& args) {
    const fs::path dir = fs::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    EXPECT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/fieldrun' sample --serial " + args + " > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return text;
}

std::string Flag(int n) { return " --flag " + std::to_string(n) + "=1"; }

// The value printed after key in a line ("..., camera 3, ..."), or -1.
int ValueAfter(const std::string& line, const std::string& key) {
    const size_t p = line.find(key);
    return p == std::string::npos ? -1 : std::atoi(line.c_str() + p + key.size());
}

// The lines of one monster from the start of the map scene on.
std::vector<std::string> MonsterLines(const std::string& text, const std::string& scene, const std::string& name) {
    std::vector<std::string> lines;
    const size_t from = text.find("map: scene " + scene);
    if (from == std::string::npos) return lines;
    const std::string key = "monster " + name + ":";
    for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1))
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    return lines;
}

TEST(FieldRunArena, TheBossPlansItsFightAndItsPlansArePrinted) {
    const std::string text =
        RunFieldRun("fieldrun_arena", "--frames 700 --flag 1222=1" + Flag(fixtures::SampleArena::kTripFlag));
    const size_t arena = text.find("map: scene smp03");
    ASSERT_NE(arena, std::string::npos) << text;
    std::set<int> plans;
    bool fighting = false;
    for (size_t at = text.find("monster b000:", arena); at != std::string::npos; at = text.find("monster b000:", at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        fighting = fighting || line.find("alert 5") != std::string::npos;
        const size_t p = line.find("boss plan ");
        if (p != std::string::npos) plans.insert(std::stoi(line.substr(p + 10)));
    }
    EXPECT_TRUE(fighting) << text.substr(arena);
    plans.erase(12);  // nothing chosen
    EXPECT_GE(plans.size(), 2u) << text.substr(arena);
    // It plans round its arena's fixed centre, and its strikes reach the
    // leader standing at the arrival (it once only turned away from an edge).
    int leastLeaderHp = 1 << 30, leaderMax = 0;
    for (size_t at = text.find("party HP: ", arena); at != std::string::npos; at = text.find("party HP: ", at + 1)) {
        int hp = 0, max = 0;
        if (std::sscanf(text.c_str() + at, "party HP: %*s %d/%d", &hp, &max) == 2)
            leastLeaderHp = std::min(leastLeaderHp, hp), leaderMax = max;
    }
    EXPECT_GT(leaderMax, 0) << text.substr(arena);
    EXPECT_LT(leastLeaderHp, leaderMax) << text.substr(arena);
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
}

// Felled in play (kept at 1 percent of its HP, struck until it falls), the
// Cave Guardian's defeat label opens the memory menu's boss challenge to the player:
// the camp's memory button (flag 526) and the boss page (flag 548).
TEST(FieldRunArena, TheBeastsFallOpensTheMemoryMenusBossChallenge) {
    std::string strikes;
    for (int f = 300; f <= 880; f += 8) strikes += (strikes.empty() ? "" : ",") + std::to_string(f) + ":0";
    const std::string text = RunFieldRun("fieldrun_beast_falls", "--frames 900 --boss-hp 1 --press " + strikes +
                                                                     " --flag 1222=1" +
                                                                     Flag(fixtures::SampleArena::kTripFlag));
    const size_t fall = text.find("event: start memory:BTL_END");
    ASSERT_NE(fall, std::string::npos) << text;
    for (const char* flag : {"flag 526: 0 -> 1", "flag 548: 0 -> 1"}) {
        EXPECT_EQ(text.find(flag), text.find(flag, fall)) << flag << ": not before the fall";
        EXPECT_NE(text.find(flag, fall), std::string::npos) << flag << "\n" << text.substr(fall);
    }
}

// The planner bosses behind the arena, the party taken on from smp03 by
// their flags. The rooted giant kept below half its HP plans its scatter
// attack first: its motion's signals rain the scatter volumes and ask for
// its three scatter framings after the fight's camera. The orb keeper binds
// the orbs it starts to its orb parts, and below half its HP changes its
// phase with the phase camera's four kinds.
TEST(FieldRunArena, ThePlannerBossesPrintTheirPlansCamerasScatterAndOrbs) {
    using A = fixtures::SampleArena;
    const std::string trip = "--flag 1222=1" + Flag(A::kTripFlag);
    {
        const std::string text = RunFieldRun("fieldrun_b900", "--frames 600 --boss-hp 45 " + trip + Flag(A::kGiantFlag));
        const std::vector<std::string> lines = MonsterLines(text, "smp04", "b900");
        ASSERT_FALSE(lines.empty()) << text;
        std::set<int> plans, cameras;
        int scatter = 0;
        for (const std::string& line : lines) {
            plans.insert(ValueAfter(line, "boss plan "));
            cameras.insert(ValueAfter(line, ", camera "));
            scatter = std::max(scatter, ValueAfter(line, ", scatter "));
        }
        const size_t first = text.find("boss: b900 plan ");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.compare(first, 18, "boss: b900 plan 9 "), 0) << "the scatter attack first below half";
        EXPECT_GE(scatter, 3);
        EXPECT_GE(plans.size(), 4u);
        for (int mode : {1, 3, 4, 5}) EXPECT_EQ(cameras.count(mode), 1u) << mode;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    }
    {
        // The sample's wear flag: the giant loses the script's damage at
        // once, some steps after the arrival, and plans on at its new HP,
        // its plans printed.
        const std::string text =
            RunFieldRun("fieldrun_b900_worn", "--frames 600 " + trip + Flag(A::kGiantFlag) + Flag(A::kWearGiantFlag));
        const std::vector<std::string> lines = MonsterLines(text, "smp04", "b900");
        ASSERT_FALSE(lines.empty()) << text;
        const int full = ValueAfter(lines.front(), ", HP ");
        auto worn = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return ValueAfter(l, ", HP ") != full; });
        ASSERT_NE(worn, lines.end()) << text.substr(text.find("map: scene smp04"));
        EXPECT_EQ(full - ValueAfter(*worn, ", HP "), A::kWearGiantDamage) << *worn;
        const int percent = (full - A::kWearGiantDamage) * 100 / full;
        int plans = 0;
        for (size_t at = text.find(*worn); (at = text.find("boss: b900 plan ", at + 1)) != std::string::npos; ++plans)
            EXPECT_NEAR(ValueAfter(text.substr(at, text.find('\n', at) - at), " at HP "), percent, 1);
        EXPECT_GE(plans, 3) << text.substr(text.find(*worn));
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    }
    {
        const std::string text = RunFieldRun("fieldrun_b006", "--frames 900 " + trip + Flag(A::kKeeperFlag));
        int orbs = 0;
        for (const std::string& line : MonsterLines(text, "smp05", "b006")) orbs = std::max(orbs, ValueAfter(line, ", orbs "));
        EXPECT_GE(orbs, 4) << text.substr(text.find("map: scene smp05"));
        EXPECT_NE(text.find("boss: b006 orb 4 bound"), std::string::npos);
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    }
    {
        const std::string text = RunFieldRun("fieldrun_b006_phase", "--frames 500 --boss-hp 45 " + trip + Flag(A::kKeeperFlag));
        const size_t change = text.find("boss: b006 phase change 1 at HP 45%");
        ASSERT_NE(change, std::string::npos) << text;
        for (int kind = 0; kind <= 3; ++kind)
            EXPECT_NE(text.find("boss: b006 camera 4 variant 0 kind " + std::to_string(kind), change), std::string::npos) << kind;
        // Afterwards it plans its patterns again.
        EXPECT_NE(text.find("plan 2, camera 1", change), std::string::npos);
    }
}

// The clearing's far corners with the leader put beside them: the hive's
// own condition passes and runs its wait hook (command 79), calling a wave
// of its drones; the blobs gather
// and merge into the mound, which comes out of its parking as they go in.
TEST(FieldRunArena, TheHiveCallsAndTheBlobsMerge) {
    const std::string hive = RunFieldRun("fieldrun_hive", "--frames 700 --flag 1222=1 --place '150:-11,11,0,135'");
    const size_t call = hive.find("monster hive: alert 5, cue 0, command 79");
    ASSERT_NE(call, std::string::npos) << hive;
    // Its call lasts past its thirtieth frame: a drone of the wave comes out
    // of its parking over the hive.
    bool came = false;
    for (const char* drone : {"drone1", "drone2", "drone3"})
        for (const std::string& line : MonsterLines(hive, "smp02", drone))
            came |= line.find(", parked") == std::string::npos && hive.find(line, call) != std::string::npos;
    EXPECT_TRUE(came) << hive.substr(call);
    const std::string blobs = RunFieldRun("fieldrun_blobs", "--frames 700 --flag 1222=1 --place '150:10,10,0,225'");
    const size_t merged = blobs.find("command 79, HP");
    ASSERT_NE(merged, std::string::npos) << blobs;
    for (const char* blob : {"blob1", "blob2", "blob3"}) {
        const std::vector<std::string> lines = MonsterLines(blobs, "smp02", blob);
        ASSERT_FALSE(lines.empty()) << blob;
        EXPECT_NE(lines.back().find(", parked"), std::string::npos) << blob << " merged: " << lines.back();
    }
    const std::vector<std::string> mound = MonsterLines(blobs, "smp02", "mound");
    ASSERT_FALSE(mound.empty());
    EXPECT_NE(mound.front().find(", parked"), std::string::npos);
    EXPECT_EQ(mound.back().find(", parked"), std::string::npos) << mound.back();
    EXPECT_EQ(blobs.find("ALERT"), std::string::npos) << blobs;
}

}  // namespace
