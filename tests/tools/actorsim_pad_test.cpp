// The pad scene end to end: makesample writes the sample set with its pad
// script, actorsim plays the leader through it and tracks the leader and the
// light and heavy monsters step by step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

struct Row {
    int step;
    float leader[3], light[3], heavy[3];
};

float Flat(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

class ActorsimPad : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("actorsim_pad_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int Run(const std::string& tool, const std::string& args) {
        const std::string cmd = "cd '" + dir_.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                                "timeout 900 '" + std::string(TOOLS_DIR) + "/" + tool + "' " + args + " > '" +
                                (dir_ / (tool + ".log")).string() + "' 2>&1 < /dev/null";
        return std::system(cmd.c_str());
    }
    fs::path dir_;
};

TEST_F(ActorsimPad, LeaderDropsOffTheLedgePushesTheLightMonsterAndStopsAtTheHeavyOne) {
    const fs::path sample = dir_ / "sample", track = dir_ / "track.txt";
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", sample));
    ASSERT_EQ(Run("actorsim", "--data '" + sample.string() + "' --pad '" + (sample / "actorsim.pad").string() +
                                  "' --track '" + track.string() + "' --out '" + (dir_ / "f").string() +
                                  "' --every 10000"),
              0)
        << std::ifstream(dir_ / "actorsim.log").rdbuf();

    std::vector<Row> rows;
    std::ifstream in(track);
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        Row r{};
        s >> r.step;
        for (float* v : {r.leader, r.light, r.heavy}) s >> v[0] >> v[1] >> v[2];
        ASSERT_FALSE(s.fail()) << line;
        rows.push_back(r);
    }
    ASSERT_GT(rows.size(), 100u);
    const Row &first = rows.front(), &last = rows.back();

    // Off the ledge (its top at 1.2) and down on the floor.
    EXPECT_GT(first.leader[2], 1.1f);
    EXPECT_LT(last.leader[2], 0.2f);
    EXPECT_GT(last.leader[0], -6.0f) << "past the ledge's edge";

    // The light one was pushed; the heavy one stood.
    EXPECT_GT(Flat(last.light, first.light), 0.1f);
    EXPECT_LT(Flat(last.heavy, first.heavy), 1e-3f);
    EXPECT_NEAR(last.heavy[2], first.heavy[2], 1e-3f);

    // The leader ran into the heavy one but never through it: two bodies
    // half a unit wide keep their centres that far apart, less at most one
    // step's overrun before the push takes effect.
    float nearest = 1e9f;
    for (const Row& r : rows) nearest = std::min(nearest, Flat(r.leader, r.heavy));
    EXPECT_LT(nearest, 0.6f) << "the leader never reached the heavy monster";
    EXPECT_GT(nearest, 0.35f);
}

}  // namespace
