// The arena boss played through fieldrun: the trip flags take the party on
// to the arena, where the charging boss fights the leader and its plans are
// printed as they change: more than one kind of plan within the fight.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fixtures/sample_maps.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

TEST(FieldRunArena, TheBossPlansItsFightAndItsPlansArePrinted) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_arena_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 300 '" +
                            tools + "/fieldrun' sample --frames 500 --flag 1222=1 --flag " +
                            std::to_string(fixtures::SampleArena::kTripFlag) + "=1 > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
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
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
