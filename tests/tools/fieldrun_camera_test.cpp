// The camera along the sample maps' walls, played through fieldrun: the
// leader walks along each of a map's four walls, and no frame may have a
// wall between the leader and the camera's eye (fieldrun's --eye-walls
// lines); in the boss arenas the bosses' cameras take part.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/sample_maps.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

class FieldRunCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("fieldrun_camera_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        made = sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "sample");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Run(const std::string& name, const std::string& args) {
        const std::string out = name + ".txt";
        const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                                std::string(TOOLS_DIR) + "/fieldrun' sample --serial --eye-walls " + args + " > " + out +
                                " 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream log(dir / out);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return text;
    }
    static inline fs::path dir;
    static inline bool made = false;
};

TEST_F(FieldRunCamera, NoFrameHasAWallBetweenTheLeaderAndTheEyeAlongEveryWall) {
    ASSERT_TRUE(made);
    using L = fixtures::SampleMapLayout;
    using A = fixtures::SampleBossArenas;
    struct Map {
        const char* name;
        std::string flags;
        float half;
    };
    const Map maps[] = {
        {"smp01", "", L::kHalfA},
        {"smp02", "--flag 1222=1", L::kHalfB},
        {"smp06", "--flag 1222=1 --flag " + std::to_string(A::kRingTripFlag) + "=1", A::kRingHalf},
        {"smp07", "--flag 1222=1 --flag " + std::to_string(A::kSummonTripFlag) + "=1", A::kSummonHalf},
        {"smp08", "--flag 1222=1 --flag " + std::to_string(fixtures::SampleDuelArena::kDuelTripFlag) + "=1",
         fixtures::SampleDuelArena::kHalf},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.name);
        // From each corner, 2.5 from both walls once the party has reached
        // the map: pushed against one wall, then along it toward the middle,
        // stopping 4 short of it (the ways out are there); and again for the
        // other wall. A push lasts long enough to reach the wall at a walk
        // (about 0.12 a step). The buttons move the leader as the camera
        // looks, which is as the map looks where no camera box turned it.
        const float in = m.half - 2.5f;
        const int along = static_cast<int>((in - 4.0f) / 0.12f);
        std::string places, press;
        int f = 200;
        auto hold = [&](int button, int frames) {
            press += (press.empty() ? "" : ",") + std::to_string(f) + "-" + std::to_string(f + frames - 1) + ":" +
                     std::to_string(button);
            f += frames;
        };
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
                for (bool northSouth : {true, false}) {
                    places += (places.empty() ? "" : ";") + std::to_string(f) + ":" + std::to_string(sx * in) + "," +
                              std::to_string(sy * in) + ",0,0";
                    f += 20;
                    // 8 left, 9 right, 10 up, 11 down.
                    if (northSouth)
                        hold(sy < 0 ? 11 : 10, 60), hold(sx < 0 ? 9 : 8, along);
                    else
                        hold(sx < 0 ? 8 : 9, 60), hold(sy < 0 ? 10 : 11, along);
                    f += 10;
                }
        const std::string text =
            Run(m.name, m.flags + " --frames " + std::to_string(f + 20) + " --place '" + places + "' --press " + press);
        const size_t at = text.find("leader placed at");
        ASSERT_NE(text.find(std::string("map: scene ") + m.name), std::string::npos) << text;
        ASSERT_NE(at, std::string::npos) << text;
        // The leader went along all four walls (within 1.5 of each) and
        // stayed on the floor inside them: the low walls still stop it.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t p = text.find("  leader at (", at); p != std::string::npos; p = text.find("  leader at (", p + 1)) {
            float x = 0, y = 0, z = 0;
            if (std::sscanf(text.c_str() + p, "  leader at (%f, %f, %f", &x, &y, &z) != 3) continue;
            lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y), lo[2] = std::min(lo[2], z);
            hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y), hi[2] = std::max(hi[2], z);
        }
        EXPECT_GT(lo[2], -0.5f);
        EXPECT_LT(hi[2], 0.9f);
        for (int c = 0; c < 2; ++c) {
            EXPECT_LT(lo[c], -m.half + 1.5f) << c;
            EXPECT_GT(hi[c], m.half - 1.5f) << c;
        }
        const size_t behind = text.find("camera: eye behind a wall", at);
        EXPECT_EQ(behind, std::string::npos) << text.substr(text.rfind("frame ", behind), 400);
    }
}

}  // namespace
