// The sample event end to end: makesample writes the sample set, actorsim
// plays its event headless, and what it reports of the scene is checked: the
// cut to the map camera, the NPC's scripted walk, nod and look, and the
// monster spawned by name closing in on the leader and being struck; and the
// sample party's scene: trail, warp, fight, heals, items, camera and script.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

int RunTool(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The "event KEY word value word value ..." lines (or those of another
// first word): the words after the key in order, by key.
std::map<std::string, std::vector<std::string>> EventLines(const fs::path& out, const std::string& lead = "event") {
    std::map<std::string, std::vector<std::string>> lines;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream words(line);
        std::string first, key, w;
        if (!(words >> first >> key) || first != lead) continue;
        while (words >> w) lines[key].push_back(w);
    }
    return lines;
}

// The number after a word of a line (NaN when missing).
double After(const std::vector<std::string>& words, const std::string& word, int skip = 0) {
    for (size_t i = 0; i + 1 + skip < words.size(); ++i)
        if (words[i] == word) return std::atof(words[i + 1 + skip].c_str());
    return std::nan("");
}

TEST(EventScene, SampleEventPlaysHeadless) {
    const fs::path dir = fs::temp_directory_path() / ("event_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    ASSERT_TRUE(fs::exists(dir / "sample/actorsim.evt"));
    // One worker: the fight's outcome depends less on how the passes interleave.
    const int status = RunTool(dir,
                               "'" + tools +
                                   "/actorsim' --data sample --event sample/actorsim.evt --out ev --every 200 --workers 1",
                               dir / "out.txt");
    auto ev = EventLines(dir / "out.txt");
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    EXPECT_TRUE(fs::exists(dir / "ev_200.png"));

    // The script cut to the map camera: its node, the eye where the node stands.
    const auto& cam = ev["camera"];
    ASSERT_FALSE(cam.empty()) << text;
    EXPECT_EQ(cam[0], "evcam");
    EXPECT_NEAR(After(cam, "eye"), 6.0, 1e-3);
    EXPECT_NEAR(After(cam, "eye", 1), -14.0, 1e-3);
    EXPECT_NEAR(After(cam, "eye", 2), 7.0, 1e-3);

    // MoveToEx3 "npc", 0, 6, 0 with radius 0.5 from where it stood facing 0:
    // it walks six units along +y, beside the fight but never in it, and
    // arrives within the radius; then the nod, then the look at the leader.
    const auto& npc = ev["npc"];
    ASSERT_FALSE(npc.empty()) << text;
    const double x0 = After(npc, "from"), y0 = After(npc, "from", 1);
    ASSERT_GE(After(npc, "arrived"), 0.0) << text;
    const double dx = After(npc, "at") - x0, dy = After(npc, "at", 1) - (y0 + 6.0);
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), 0.55) << text;
    EXPECT_NEAR(After(npc, "ended", 1), x0, 0.1) << text;  // "ended at X Y": on its line
    EXPECT_NEAR(After(npc, "ended", 2), y0 + 6.0, 0.6) << text;
    EXPECT_GE(After(npc, "nodded"), After(npc, "arrived"));
    EXPECT_GT(After(npc, "looked"), After(npc, "nodded"));

    // The monster noticed the leader, came closer and was struck.
    const auto& mon = ev["monster"];
    ASSERT_FALSE(mon.empty()) << text;
    EXPECT_EQ(mon[0], "CHR_SLIME");
    EXPECT_GE(After(mon, "noticed"), 0.0) << text;
    EXPECT_GE(After(mon, "pursued"), After(mon, "noticed"));
    EXPECT_LT(After(mon, "nearest"), After(mon, "distance") - 3.0) << text;
    EXPECT_GT(After(mon, "struck"), After(mon, "pursued")) << text;
    EXPECT_LT(After(mon, "to"), After(mon, "hp")) << text;

    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The party scene on a number of workers.
void CheckPartyScene(int workers) {
    const fs::path dir =
        fs::temp_directory_path() / ("party_scene_" + std::to_string(::getpid()) + "_" + std::to_string(workers));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    ASSERT_TRUE(fs::exists(dir / "sample/actorsim.pty"));
    const int status = RunTool(dir,
                               "'" + tools + "/actorsim' --data sample --party sample/actorsim.pty --out pt --every 300 --workers " +
                                   std::to_string(workers),
                               dir / "out.txt");
    auto ev = EventLines(dir / "out.txt", "party");
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    EXPECT_TRUE(fs::exists(dir / "pt_900.png"));

    // Three members of the sample party table, never at a NaN position.
    const auto& members = ev["members"];
    ASSERT_GE(members.size(), 6u) << text;
    EXPECT_EQ(members[0], "3");
    EXPECT_EQ(After(members, "types"), 1.0);
    EXPECT_EQ(After(members, "types", 1), 2.0);
    EXPECT_EQ(After(members, "types", 2), 7.0);
    EXPECT_EQ(After(members, "finite"), 1.0) << text;

    // Round the corner the near companion went by it on the trail and keeps close.
    const auto& corner = ev["corner"];
    ASSERT_FALSE(corner.empty()) << text;
    ASSERT_GE(std::atof(corner[0].c_str()), 0.0) << text;  // the step it reached the corner
    EXPECT_LT(After(corner, "passed"), 4.0) << text;  // its nearest approach to the corner (a cut misses it by 5)
    EXPECT_GT(After(corner, "distances"), 0.0) << text;
    EXPECT_LT(After(corner, "distances"), 6.0) << text;

    // The member left beyond the wall was warped back beside the leader, after
    // spending its time out of reach (never on the first steps).
    const auto& warp = ev["warp"];
    ASSERT_FALSE(warp.empty()) << text;
    EXPECT_GE(std::atof(warp[0].c_str()), 55.0) << text;  // the step of the warp
    EXPECT_GT(After(warp, "before"), 20.0) << text;
    EXPECT_LT(After(warp, "after"), 5.0) << text;

    // The fight: struck, and defeated after the leader began it. The
    // pursuing monster may meet the companions, and take their blows,
    // before the leader's walk ends: the steps of that vary from run to run.
    const auto& mon = ev["monster"];
    ASSERT_FALSE(mon.empty()) << text;
    EXPECT_EQ(mon[0], "CHR_SLIME");
    EXPECT_GE(After(mon, "fight"), 0.0) << text;
    EXPECT_GE(After(mon, "first"), 0.0) << text;
    EXPECT_GE(After(mon, "defeated"), After(mon, "fight")) << text;
    EXPECT_GE(After(mon, "defeated"), After(mon, "first")) << text;
    EXPECT_LT(After(mon, "to"), 1.0) << text;
    // The companions joined in: they swung at it and their swings landed.
    EXPECT_GE(After(mon, "companion-swings") + After(mon, "companion-swings", 1), 1.0) << text;
    EXPECT_GE(After(mon, "companion-hits") + After(mon, "companion-hits", 1), 1.0) << text;

    // The fight's start lowered the leader's HP (the healer's cause), and the
    // healer's swing mended it.
    const auto& heals = ev["heals"];
    EXPECT_LT(After(heals, "low"), After(heals, "hp")) << text;
    ASSERT_FALSE(heals.empty()) << text;
    EXPECT_GE(std::atof(heals[0].c_str()), 1.0) << text;
    EXPECT_GT(After(heals, "to"), After(heals, "low")) << text;

    // The defeat's items were spawned and collected, each once.
    const auto& items = ev["items"];
    EXPECT_GE(After(items, "spawned"), 1.0) << text;
    EXPECT_GE(After(items, "collected"), 1.0) << text;
    EXPECT_EQ(After(items, "collected") + After(items, "lying"), After(items, "spawned")) << text;

    // The camera followed; the script ran to its end and moved the leader.
    EXPECT_GT(After(ev["camera"], "travel"), 5.0) << text;
    const auto& script = ev["script"];
    EXPECT_GE(After(script, "start"), 0.0) << text;
    EXPECT_GT(After(script, "end"), After(script, "start")) << text;
    // It walked the leader (wherever the fight left it) to the MoveTo's spot (4, 6).
    EXPECT_GT(After(script, "travel"), 1.0) << text;
    EXPECT_NEAR(After(script, "to"), 4.0, 1.0) << text;
    EXPECT_NEAR(After(script, "to", 1), 6.0, 1.0) << text;

    // The leader's looks: after-images of its swings and its add-on part.
    const auto& looks = ev["looks"];
    EXPECT_GT(After(looks, "after-images"), 0.0) << text;
    EXPECT_EQ(After(looks, "addon"), 1.0) << text;

    std::error_code ec;
    fs::remove_all(dir, ec);
}

// On one worker and on three: the outcome may not hang on how the actor
// passes interleave. Each its own case, so that the two runs go side by side.
class EventPartyScene : public ::testing::TestWithParam<int> {};

TEST_P(EventPartyScene, SamplePartyWalksFightsAndFollowsTheScript) { CheckPartyScene(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Workers, EventPartyScene, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Two runs of the party scene on one worker go step for step the same way,
// the walk, the fight and the script after it (the start once drew from a
// generator seeded by the clock, and the monsters' periodic tests once took
// their step from the character's address).
TEST(EventPartyRepeat, TheSceneRepeatsStepForStepOnOneWorker) {
    const fs::path dir = fs::temp_directory_path() / ("party_repeat_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    std::vector<std::string> tracks[2];
    for (int run = 0; run < 2; ++run) {
        const std::string track = "track" + std::to_string(run) + ".txt";
        ASSERT_EQ(RunTool(dir,
                          "'" + tools + "/actorsim' --data sample --party sample/actorsim.pty --out pr --every 1200 "
                          "--workers 1 --track " + track,
                          dir / "out.txt"),
                  0);
        std::ifstream in(dir / track);
        for (std::string line; std::getline(in, line);) tracks[run].push_back(line);
    }
    ASSERT_GE(tracks[0].size(), 600u);  // past the fight
    ASSERT_EQ(tracks[0].size(), tracks[1].size());
    for (size_t i = 0; i < tracks[0].size(); ++i) ASSERT_EQ(tracks[0][i], tracks[1][i]) << "step " << i;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
