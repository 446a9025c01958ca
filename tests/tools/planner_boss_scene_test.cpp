// The planner bosses end to end: makesample writes their status rows and
// scenes, actorsim plays each headless below half HP, and the boss is seen
// to be the current boss, to hold the preset camera and to pass through its
// plan states (the rooted giant's scatter attack first, the orb keeper's
// phase change with its camera); a picture of each fight is written.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

struct PlannerRun {
    std::string text;
    bool ran = false;
};

PlannerRun RunScene(const fs::path& dir, const std::string& scene, const std::string& out) {
    const std::string tools = TOOLS_DIR;
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/actorsim' --data sample --event sample/" + scene + " --out " + out +
                            " --every 200 --workers 1 > " + out + ".txt 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream log(dir / (out + ".txt"));
    PlannerRun r;
    r.text.assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// "event planner NAME current C states S... cameras C... preset F ..."
std::string PlannerLine(const std::string& text) {
    const size_t at = text.find("event planner ");
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(PlannerBossScene, GiantScattersAndOrbKeeperChangesPhase) {
    const fs::path dir = fs::temp_directory_path() / ("planner_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample"));

    const PlannerRun giant = RunScene(dir, "giant.evt", "giant");
    ASSERT_TRUE(giant.ran) << giant.text;
    EXPECT_TRUE(fs::exists(dir / "giant_200.png"));
    const std::string g = PlannerLine(giant.text);
    ASSERT_NE(g.find("event planner CHR_B900 current 1 "), std::string::npos) << giant.text;
    // Below half HP the first decision is the scatter attack.
    EXPECT_NE(giant.text.find("boss state 2 camera 1 step"), std::string::npos);
    const size_t firstDecision = giant.text.find("boss state 2 ");
    const size_t nextLine = giant.text.find("boss state ", firstDecision + 1);
    EXPECT_EQ(giant.text.compare(nextLine, 13, "boss state 9 "), 0) << giant.text;
    const size_t preset = g.find(" preset ");
    ASSERT_NE(preset, std::string::npos);
    EXPECT_GE(std::atoi(g.c_str() + preset + 8), 0);  // its camera setup took the preset

    const PlannerRun orbs = RunScene(dir, "orbs.evt", "orbs");
    ASSERT_TRUE(orbs.ran) << orbs.text;
    EXPECT_TRUE(fs::exists(dir / "orbs_200.png"));
    const std::string o = PlannerLine(orbs.text);
    ASSERT_NE(o.find("event planner CHR_B006 current 1 "), std::string::npos) << orbs.text;
    EXPECT_NE(o.find(" 11 "), std::string::npos) << o;            // the phase change ran
    EXPECT_NE(o.find("phase-changes 1 "), std::string::npos) << o;  // once, at half HP
    EXPECT_NE(orbs.text.find("boss state 11 camera 4 "), std::string::npos) << orbs.text;
    // Afterwards it plans its patterns again (states 13..23).
    bool pattern = false;
    for (int s = 13; s <= 23; ++s) pattern |= o.find(" " + std::to_string(s) + " ") != std::string::npos;
    EXPECT_TRUE(pattern) << o;
    fs::remove_all(dir);
}

// The number after KEY in a line ("... pairs 11 ...").
int Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + " ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size() + 2);
}

// The raptor, in its own motion set, at half its HP and against the
// leader as the party's first member, fights the whole scene: it keeps
// planning to the end (it once flew off to the probe depth below the map and
// planned no more), draws its pairs by distance, dives and hovers, reaches
// for the leader, seizes, carries and slams it, rains twice as the leader's
// blows bring it down and never a third time, and frames each move with its
// camera setup.
constexpr const char* kNearPairs =
    " 10,10  10,14  14,10  14,11  14,14  14,17  15,10  15,11  15,14  15,17  8,10  9,10  8,15  9,15  10,11  10,17  "
    "6,10  6,14  6,15  7,11 ";
constexpr const char* kMiddlePairs = " 10,11  10,17  6,10  6,14  6,15  7,11  11,10  11,17  11,11 ";
constexpr const char* kFarPairs = " 11,11  6,6 ";

void ExpectRaptorFight(const std::string& text, const std::string& line, const fs::path& picture) {
    int pairs = 0, lastPair = -1;
    for (size_t at = text.find("boss pair "); at != std::string::npos; at = text.find("boss pair ", at + 1)) {
        int first = 0, second = 0, step = 0;
        float distance = 0.0f;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "boss pair %d %d distance %f step %d", &first, &second, &distance, &step), 4);
        // Each pair comes from the table of its squared distance (or is the
        // escape and summon that 64 hits on part 0 force).
        const std::string pair = " " + std::to_string(first) + "," + std::to_string(second) + " ";
        const char* table = distance < 50.0f ? kNearPairs : distance < 200.0f ? kMiddlePairs : kFarPairs;
        EXPECT_TRUE(std::string(table).find(pair) != std::string::npos || pair == " 7,16 ")
            << pair << "at squared distance " << distance;
        ++pairs, lastPair = step;
    }
    EXPECT_GE(pairs, 5) << text;
    EXPECT_GT(lastPair, 400) << text;
    EXPECT_EQ(Field(line, "pairs"), pairs) << line;
    const size_t lastState = text.rfind("boss state ");
    ASSERT_NE(lastState, std::string::npos);
    EXPECT_GT(std::atoi(text.c_str() + text.find(" step ", lastState) + 6), 700) << text;
    EXPECT_NE(text.find("boss dive 1 step "), std::string::npos) << text;
    EXPECT_NE(text.find("boss hover 1 step "), std::string::npos) << text;
    EXPECT_GE(std::atof(line.c_str() + line.find(" highest ") + 9), 11.9) << line;  // the dive climbs to 12
    EXPECT_NE(text.find("boss grab sub-state 2 step "), std::string::npos) << text;  // the reach
    EXPECT_GE(Field(line, "carries"), 1) << line;                                      // the seizure
    EXPECT_NE(text.find("boss slam 1 step "), std::string::npos) << text;
    EXPECT_EQ(Field(line, "slams"), Field(line, "carries")) << line;
    EXPECT_EQ(Field(line, "rains"), 2) << line;
    EXPECT_NE(text.find("boss air rain 2 step "), std::string::npos) << text;
    for (const char* camera : {" 2 ", " 3 ", " 4 ", " 5 "})
        EXPECT_NE(line.substr(line.find(" cameras "), line.find(" preset ") - line.find(" cameras ")).find(camera),
                  std::string::npos)
            << camera << line;
    // The fight's picture is kept beside the tools for a person to look at.
    const fs::path keep = fs::path(TOOLS_DIR) / "boss-pictures";
    std::error_code ec;
    fs::create_directories(keep, ec);
    EXPECT_TRUE(fs::exists(picture));
    fs::copy_file(picture, keep / "raptor.png", fs::copy_options::overwrite_existing, ec);
}

// The other planner bosses, a scene each: every one becomes the current
// boss, takes the preset camera, leaves its opening wait for a decision and
// is drawn.
TEST(PlannerBossScene, RosterBossesPlanAndHoldTheCamera) {
    const fs::path dir = fs::temp_directory_path() / ("planner_roster_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample"));
    const char* roster[5][2] = {{"furnace", "CHR_B002"}, {"cores", "CHR_B004"}, {"duellist", "CHR_B0042"},
                                {"pack", "CHR_B005"},    {"raptor", "CHR_B053"}};
    for (const auto& r : roster) {
        SCOPED_TRACE(r[1]);
        const PlannerRun run = RunScene(dir, std::string(r[0]) + ".evt", r[0]);
        ASSERT_TRUE(run.ran) << run.text;
        EXPECT_TRUE(fs::exists(dir / (std::string(r[0]) + "_200.png")));
        const std::string line = PlannerLine(run.text);
        EXPECT_NE(line.find(std::string("event planner ") + r[1] + " current 1 states 1  3  2 "), std::string::npos)
            << run.text;
        const size_t preset = line.find(" preset ");
        ASSERT_NE(preset, std::string::npos);
        EXPECT_GE(std::atoi(line.c_str() + preset + 8), 0);
        // The furnace walker, in its own motion set, leaps: its leap motion's
        // launch signal reaches its plan, which pushes it off and decides again.
        if (std::string(r[0]) == "furnace") {
            EXPECT_NE(run.text.find("boss leap 1 step "), std::string::npos) << run.text;
            EXPECT_EQ(line.find(" leaps 0 "), std::string::npos) << line;
        }
        // The raptor's picture at 600 shows it in the air over the leader.
        if (std::string(r[0]) == "raptor") ExpectRaptorFight(run.text, line, dir / "raptor_600.png");
    }
    fs::remove_all(dir);
}

}  // namespace
