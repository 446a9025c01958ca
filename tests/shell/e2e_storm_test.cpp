// The clearing's storm in the game program on the sample data set: with flag
// 1252 the arrival's box starts the storm event, which sets grey fog and a
// flatter light, brings rain, thickens and stops it, lets snow fall, rolls
// and shakes the camera, loads and lets go the event pack "storm" and ends
// with the herbs' item message over its jingle. The same frames without the
// flag show none of it; the rain's streaks, the fog and the message are measured.
// The pictures are kept beside the other field pictures.
#include <cstdio>
#include <string>
#include <vector>

#include "gameshots.h"

namespace {

class StormRun : public ::testing::Test, protected gameshots::Picture {
protected:
    static void SetUpTestSuite() { dir_ = new std::string(gameshots::MakeSampleFolder("shell_storm")); }
    static void TearDownTestSuite() {
        gameshots::RemoveFolder(*dir_);
        delete dir_;
    }
    int Run(const std::string& args, const std::string& log) { return gameshots::RunGame(*dir_, args, Shot(log)); }
    std::string Shot(const std::string& name) const { return *dir_ + "/" + name; }
    // Texels at least 30 whiter in every channel than the same texel of other,
    // in the logical rectangle.
    int Whiter(const std::vector<uint32_t>& other, float x0, float y0, float x1, float y1) const {
        const float sx = float(width) / 960.0f, sy = float(height) / 544.0f;
        int n = 0;
        for (int y = int(y0 * sy); y < int(y1 * sy) && y < int(height); ++y)
            for (int x = int(x0 * sx); x < int(x1 * sx) && x < int(width); ++x) {
                const size_t i = size_t(y) * width + size_t(x);
                bool whiter = true;
                for (int shift : {16, 8, 0}) whiter &= int((pixels[i] >> shift) & 255) >= int((other[i] >> shift) & 255) + 30;
                n += whiter;
            }
        return n;
    }
    static std::string* dir_;
};
std::string* StormRun::dir_ = nullptr;

// The talk window's deep blue fill.
bool WindowBlue(int r, int g, int b) { return r < 50 && g < 60 && b > 30 && b < 110 && b > r + 10; }

TEST_F(StormRun, RainSnowRollAndTheItemMessageOnTheClearing) {
    // The party arrives on the clearing at frame 197 (one step a frame).
    const std::string walk = "--serial --frames 351 --trace --flag 1222=1 --press 70:11,75:12,90:12 ";
    for (const char* flag : {"", "--flag 1252=1 "}) {
        const std::string tag = *flag ? "storm" : "calm";
        ASSERT_EQ(Run(walk + flag + "--png-at 215:" + Shot(tag + "_215.png") + ",350:" + Shot(tag + "_350.png"),
                      tag + ".log"),
                  0);
    }
    const std::string log = gameshots::ReadText(Shot("storm.log"));
    EXPECT_NE(log.find("event: start smp02:storm"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;  // the pack loads and goes quietly
    EXPECT_EQ(gameshots::ReadText(Shot("calm.log")).find("smp02:storm"), std::string::npos);

    // Rain: pale streaks over the clearing.
    ASSERT_TRUE(Read(Shot("calm_215.png")));
    const std::vector<uint32_t> calmRain = pixels;
    ASSERT_TRUE(Read(Shot("storm_215.png")));
    ASSERT_EQ(calmRain.size(), pixels.size());
    const int streaks = Whiter(calmRain, 0, 0, 960, 544);
    // Later: the item message in the talk window (the few snowflakes over the
    // wide clearing are left to the picture).
    gameshots::Picture calm;
    ASSERT_TRUE(calm.Read(Shot("calm_350.png")));
    const double windowCalm = calm.Share(80, 400, 880, 520, WindowBlue);
    ASSERT_TRUE(Read(Shot("storm_350.png")));
    const double windowStorm = Share(80, 400, 880, 520, WindowBlue);
    // The fog: the clearing's ground beyond the party grey (0x8890A0) from
    // a few units off; the calm evening's fog starts far beyond the picture.
    const double fogStorm = Near(240, 120, 900, 300, 0x8890A0u, 32);
    const double fogCalm = calm.Near(240, 120, 900, 300, 0x8890A0u, 32);
    std::printf("rain streak texels %d, window %.2f against %.2f, fog %.2f against %.2f\n", streaks, windowStorm,
                windowCalm, fogStorm, fogCalm);
    EXPECT_GT(streaks, 100);
    EXPECT_GT(windowStorm, 0.5);
    EXPECT_LT(windowCalm, 0.1);
    EXPECT_GT(fogStorm, 0.6);
    EXPECT_LT(fogCalm, 0.05);
    gameshots::Keep(Shot("storm_215.png"), "clearing_storm_rain.png");
    gameshots::Keep(Shot("storm_350.png"), "clearing_storm_item.png");
}

}  // namespace
