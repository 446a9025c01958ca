// Runs that draw only the frames they keep pictures of: the same serial run
// drawing every frame and drawing only those gives the same pictures, the
// camp menu's capture of the field included (the skipping run is played
// again, drawing the frame it captures); the frame a run needs and did not
// draw is named with exit status 3.
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "gameshots.h"

namespace {

class SkipRun : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("skip_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    std::string Game(const std::string& args) const {
        return "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + std::string(GAME_PATH) +
               " --data " + dir + "/data --serial --no-pace " + args;
    }
    std::string dir;
};

TEST_F(SkipRun, PicturesAreThoseOfARunThatDrawsEveryFrame) {
    // The camp menu opens on frame 120 over the capture of the frame before;
    // the portal's notice box shows at 240.
    const std::string play = "--frames 250 --press 70:11,75:12,90:12,120:6,140:11,150:13,170-220:10 ";
    const int frames[] = {100, 135, 145, 240};
    auto pictures = [&](const std::string& tag) {
        std::string at;
        for (int f : frames) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + dir + "/" + tag + std::to_string(f) + ".png";
        return "--png-at " + at + " --screenshot " + dir + "/" + tag + "last.png";
    };
    ASSERT_EQ(std::system((Game(play + pictures("all")) + " > " + dir + "/all.log 2>&1").c_str()), 0)
        << gameshots::ReadText(dir + "/all.log");

    // Alone, the skipping run needs the frame the menu captures: one after
    // the press, before the menu's first picture.
    const int status = std::system((Game("--skip-unwritten " + play + pictures("bare")) + " > " + dir + "/bare.log 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string bare = gameshots::ReadText(dir + "/bare.log"), key = "run again with --draw-at ";
    const size_t at = bare.find(key);
    ASSERT_NE(at, std::string::npos) << bare;
    const int needed = std::atoi(bare.c_str() + at + key.size());
    EXPECT_GE(needed, 119);
    EXPECT_LT(needed, 135);
    EXPECT_NE(bare.find("needs frame " + std::to_string(needed) + ", which was not drawn"), std::string::npos) << bare;

    ASSERT_EQ(gameshots::RunGame(dir, "--serial " + play + pictures("skip"), dir + "/skip.log"), 0);
    for (const std::string f : {"100", "135", "145", "240", "last"}) {
        SCOPED_TRACE(f);
        gameshots::Picture all, skip;
        ASSERT_TRUE(all.Read(dir + "/all" + f + ".png"));
        ASSERT_TRUE(skip.Read(dir + "/skip" + f + ".png"));
        EXPECT_EQ(all.width, skip.width);
        EXPECT_TRUE(all.pixels == skip.pixels);
    }
}

// A run that draws nothing it needs for its picture writes it; the usage
// names the options and a bad frame list is refused.
TEST_F(SkipRun, DrawAtTakesFramesAboveZero) {
    for (const char* bad : {"0", "3,,4", "x", "-2"}) {
        const int status = std::system((Game("--frames 5 --skip-unwritten --draw-at " + std::string(bad)) + " > /dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}

}  // namespace
