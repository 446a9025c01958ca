// The arena boss end to end: makesample writes its status row and scene,
// actorsim plays it headless, and the boss is seen to be the current boss,
// to hold the preset camera and to plan its attacks; a picture is written.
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

TEST(BossScene, ArenaBossPlansAndHoldsTheCamera) {
    const fs::path dir = fs::temp_directory_path() / ("boss_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    ASSERT_TRUE(fs::exists(dir / "sample/arena.evt"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/actorsim' --data sample --event sample/arena.evt --out boss --every 200 " +
                            "--workers 1 > out.txt 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(fs::exists(dir / "boss_200.png"));
    // "event boss NAME current C plans N kinds K... preset F"
    const size_t at = text.find("event boss CHR_B000 current ");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream line(text.substr(at + 28));
    int current = 0, plans = 0;
    std::string word;
    line >> current >> word >> plans;
    EXPECT_EQ(current, 1);  // the boss made itself the current boss
    EXPECT_GE(plans, 1);
    const size_t preset = text.find(" preset ", at);
    ASSERT_NE(preset, std::string::npos);
    const int presetStep = std::atoi(text.c_str() + preset + 8);
    EXPECT_GE(presetStep, 0);  // its camera took the preset
    EXPECT_LT(presetStep, 10);
    EXPECT_NE(text.find("boss plan "), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
