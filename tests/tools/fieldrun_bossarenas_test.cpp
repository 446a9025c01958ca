// The ring arena and the summoner's hall played through fieldrun: the trip
// flags take the party from the clearing to each, where the boss fights the
// leader and its plans are printed as they change. The runs are serial, with
// fixed seeds, so that the plans they print do not hang on the threads.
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

class FieldRunBossArenas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("fieldrun_bossarenas_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        made = sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // fieldrun's output after the party reached the map, with the trip flag set.
    static std::string Run(int flag, int frames, const std::string& map, const std::string& extra = "") {
        const std::string out = "out" + std::to_string(flag) + ".txt";
        const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                                std::string(TOOLS_DIR) + "/fieldrun' sample --serial --frames " + std::to_string(frames) +
                                " --flag 1222=1 --flag " + std::to_string(flag) + "=1 " + extra + " > " + out + " 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream log(dir / out);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        const size_t at = text.find("map: scene " + map);
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? std::string() : text.substr(at);
    }
    // The plans printed for a monster and whether it fought.
    static std::set<int> Plans(const std::string& text, const std::string& name, bool* fighting) {
        std::set<int> plans;
        *fighting = false;
        const std::string head = "monster " + name + ":";
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            *fighting = *fighting || line.find("alert 5") != std::string::npos;
            const size_t p = line.find("boss plan ");
            if (p != std::string::npos) plans.insert(std::stoi(line.substr(p + 10)));
        }
        plans.erase(0);  // nothing chosen yet
        return plans;
    }
    static inline fs::path dir;
    static inline bool made = false;
};

TEST_F(FieldRunBossArenas, TheRingBossPlansItsCombos) {
    ASSERT_TRUE(made);
    const std::string text = Run(fixtures::SampleBossArenas::kRingTripFlag, 900, "smp06");
    bool fighting = false;
    const std::set<int> plans = Plans(text, "b055", &fighting);
    EXPECT_TRUE(fighting) << text;
    EXPECT_GE(plans.size(), 2u) << text;
}

TEST_F(FieldRunBossArenas, TheSummonerPlansInPhaseAWithItsSignalMinions) {
    ASSERT_TRUE(made);
    // The leader put before the summoner once the party is in the hall.
    const std::string text = Run(fixtures::SampleBossArenas::kSummonTripFlag, 900, "smp07", "--place '200:0,-1,0,180'");
    bool fighting = false;
    const std::set<int> plans = Plans(text, "b007", &fighting);
    EXPECT_TRUE(fighting) << text;
    EXPECT_GE(plans.size(), 2u) << text;
    EXPECT_NE(text.find(", phase A, minions down 0"), std::string::npos) << text;
}

}  // namespace
