// The ring arena's boss and the summoner end to end: makesample writes their
// scenes, actorsim plays them headless and writes pictures, and the summary
// shows the ring boss planning attacks and walks under its own camera, and
// the summoner losing its three signal minions, changing phase and
// summoning a ring minion.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

struct SceneRun {
    bool ok = false;
    std::string text;
};

SceneRun PlayScene(const fs::path& dir, const std::string& scene, const std::string& out) {
    const std::string tools = TOOLS_DIR;
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/actorsim' --data sample --event sample/" + scene + " --out " + out +
                            " --every 300 --workers 1 > " + out + ".txt 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream log(dir / (out + ".txt"));
    SceneRun r;
    r.text.assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The words after a line's prefix.
std::istringstream After(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    return std::istringstream(at == std::string::npos ? std::string() : text.substr(at + prefix.size()));
}

TEST(SummonerScene, RingBossAndSummonerThroughBothPhases) {
    const fs::path dir = fs::temp_directory_path() / ("summoner_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample"));

    const SceneRun ring = PlayScene(dir, "ring.evt", "ring");
    ASSERT_TRUE(ring.ok) << ring.text;
    EXPECT_TRUE(fs::exists(dir / "ring_600.png"));
    // "event boss NAME current C plans N kinds K... preset F"
    std::istringstream line = After(ring.text, "event boss CHR_B055 current ");
    int current = 0, plans = 0;
    std::string word;
    line >> current >> word >> plans;
    EXPECT_EQ(current, 1);
    EXPECT_GE(plans, 3);
    // Moves and attacks by the rolls: at least two kinds of combo.
    int distinct = 0;
    for (std::string w; line >> w && w != "preset";)
        if (w != "kinds") ++distinct;
    EXPECT_GE(distinct, 2) << ring.text;
    const size_t preset = ring.text.find(" preset ", ring.text.find("event boss CHR_B055"));
    ASSERT_NE(preset, std::string::npos);
    EXPECT_LT(std::atoi(ring.text.c_str() + preset + 8), 10);  // its camera from the start

    const SceneRun summon = PlayScene(dir, "summon.evt", "summon");
    ASSERT_TRUE(summon.ok) << summon.text;
    EXPECT_TRUE(fs::exists(dir / "summon_900.png"));
    // "event summoner downed D phase-b F summons S most M hp H"
    std::istringstream s = After(summon.text, "event summoner downed ");
    int downed = 0, phaseB = -1, summons = 0;
    s >> downed >> word >> phaseB >> word >> summons;
    EXPECT_EQ(downed, 3) << summon.text;
    EXPECT_GT(phaseB, 350);  // after the last signal minion fell
    EXPECT_GE(summons, 1);
    // Phase A's basic attacks before the change, the list's attacks after.
    const size_t change = summon.text.find("boss phase B step");
    ASSERT_NE(change, std::string::npos);
    const std::string before = summon.text.substr(0, change), after = summon.text.substr(change);
    bool basic = false;
    for (const char* code : {"3 ", "4 ", "5 "}) basic = basic || before.find(std::string("boss combo ") + code) != std::string::npos;
    EXPECT_TRUE(basic) << before;
    for (const char* code : {"6 ", "7 ", "8 "})
        EXPECT_NE(after.find(std::string("boss combo ") + code), std::string::npos) << code;
    fs::remove_all(dir);
}

}  // namespace
