// The field's effects in the game program on the sample data set: with
// flag 1240 the green's arrival heals the leader, whose number rises green
// over the party, and a rain shower falls in long pale streaks. The same
// frames without the flag show neither. The pictures are kept beside the
// other field pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/png_reader.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

class EffectsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string((fs::temp_directory_path() / ("shell_fx_" + std::to_string(::getpid()))).string());
        fs::create_directories(*dir_);
        ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, *dir_ + "/data"));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    int Run(const std::string& args, const std::string& log) {
        const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                                std::string(GAME_PATH) + " --data " + *dir_ + "/data " + args + " > " + *dir_ + "/" +
                                log + " 2>&1";
        const int status = std::system(cmd.c_str());
        if (status != 0) {
            std::ifstream f(*dir_ + "/" + log);
            std::cerr << f.rdbuf();
        }
        return status;
    }
    std::string Shot(const std::string& name) const { return *dir_ + "/" + name; }
    bool Read(const std::string& name) {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(Shot(name).c_str(), "rb");
        if (!f) return false;
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        return plat::DecodePngMemory(bytes.data(), bytes.size(), &width, &height, &pixels);
    }
    // Pixels of a logical-screen rectangle (960 x 544 units) that pass the test.
    template <class F>
    int Count(float x0, float y0, float x1, float y1, F test) const {
        const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
        int n = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy); ++y)
            for (int x = int(x0 * sx); x < int(x1 * sx); ++x) {
                const uint32_t p = pixels[size_t(y) * width + size_t(x)];
                n += test(int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255));
            }
        return n;
    }
    static void Keep(const fs::path& picture, const std::string& name) {
        const fs::path keep = FIELD_PICTURES_DIR, part = keep / (name + "." + std::to_string(::getpid()));
        fs::create_directories(keep);
        std::error_code ec;
        fs::copy_file(picture, part, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(part, keep / name, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    static std::string* dir_;
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
};
std::string* EffectsRun::dir_ = nullptr;

// The popup's pure green digits against the darker grass.
bool PopupGreen(int r, int g, int b) { return g > 200 && r < 90 && b < 90; }

TEST_F(EffectsRun, HealingNumberAndRainOnTheGreen) {
    const std::string field = "--frames 141 --no-sound --one-step --press 70:11,75:12,90:12 ";
    for (const char* flag : {"", "--flag 1240=1 "}) {
        const std::string tag = *flag ? "wet" : "dry";
        ASSERT_EQ(Run(field + flag + "--png-at 112:" + Shot(tag + "_112.png") + ",140:" + Shot(tag + "_140.png"),
                      tag + ".log"),
                  0);
    }
    ASSERT_TRUE(Read("dry_112.png"));
    const int greenDry = Count(380, 200, 580, 300, PopupGreen);
    ASSERT_TRUE(Read("wet_112.png"));
    const int greenWet = Count(380, 200, 580, 300, PopupGreen);
    // Rain lightens the picture in streaks: texels whiter than in the dry run.
    ASSERT_TRUE(Read("dry_140.png"));
    const std::vector<uint32_t> dry = pixels;
    ASSERT_TRUE(Read("wet_140.png"));
    ASSERT_EQ(dry.size(), pixels.size());
    int streaks = 0;
    for (size_t i = 0; i < pixels.size() / 2; ++i) {
        bool whiter = true;
        for (int shift : {16, 8, 0})
            whiter &= int((pixels[i] >> shift) & 255) >= int((dry[i] >> shift) & 255) + 30;
        streaks += whiter;
    }
    std::printf("popup green %d against %d, rain streak texels %d\n", greenWet, greenDry, streaks);
    EXPECT_GT(greenWet, greenDry + 200);
    EXPECT_GT(streaks, 100);
    Keep(Shot("wet_112.png"), "green_heal_popup.png");
    Keep(Shot("wet_140.png"), "green_rain.png");
}

}  // namespace
