// The duelling boss end to end: makesample writes its scene, actorsim plays
// it headless and writes pictures, and the summary shows the boss as the
// current boss chaining more than one kind of move under its own camera.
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

TEST(DuelScene, TheDuellistChainsItsMovesUnderItsCamera) {
    const fs::path dir = fs::temp_directory_path() / ("duel_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/actorsim' --data sample --event sample/duel.evt --out duel --every 300 --workers 1"
                            " > duel.txt 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream log(dir / "duel.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_TRUE(fs::exists(dir / "duel_600.png"));
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    // "event boss NAME current C plans N kinds K... preset F"
    const std::string head = "event boss CHR_B008 current ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream line(text.substr(at + head.size()));
    int current = 0, plans = 0, distinct = 0, preset = -1;
    std::string word;
    line >> current >> word >> plans;
    for (std::string w; line >> w && w != "preset";)
        if (w != "kinds") ++distinct;
    line >> preset;
    EXPECT_EQ(current, 1);
    EXPECT_GE(plans, 3) << text;
    EXPECT_GE(distinct, 2) << text;  // attacks and steps by range and rolls
    EXPECT_GE(preset, 0);
    EXPECT_LT(preset, 10);  // its camera from the start
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
