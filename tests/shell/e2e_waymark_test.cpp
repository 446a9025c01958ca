// smp04's waymark, played by the game program headless: the trip flags take
// the party on to the rooted giant's square, where the leader walks west
// from the arrival into the waymark's box. Twenty steps later the map's
// script reads how fast the leader is going: a leader still walking says
// "No time!", one who stopped in the box reads the waymark's long line.
// One logic step a frame, so a loaded machine does not move the frames.
#include <string>

#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

using A = fixtures::SampleArena;

class WaymarkRun : public ::testing::Test, protected gameshots::Picture {
protected:
    static void SetUpTestSuite() { dir_ = new std::string(gameshots::MakeSampleFolder("waymark_e2e")); }
    static void TearDownTestSuite() {
        gameshots::RemoveFolder(*dir_);
        delete dir_;
    }
    static std::string* dir_;
};
std::string* WaymarkRun::dir_ = nullptr;

TEST_F(WaymarkRun, TheLeadersWalkDecidesTheWaymarksLine) {
    const std::string trip = "--serial --trace --frames 415 --flag 1222=1 --flag " + std::to_string(A::kTripFlag) +
                             "=1 --flag " + std::to_string(A::kGiantFlag) + "=1 --press 70:11,75:12,90:12,";
    // The box is entered about frame 300; the script reads the walk 20 steps on.
    struct Case {
        const char* tag;
        const char* walk;
        bool readsTheWaymark;
    } const cases[] = {{"walking", "275-340:8", false}, {"stopped", "275-300:8", true}};
    for (const Case& c : cases) {
        const std::string dir = *dir_, shot = dir + "/" + c.tag + ".png", log = dir + "/" + c.tag + ".log";
        ASSERT_EQ(gameshots::RunGame(dir, trip + c.walk + " --png-at 410:" + shot, log), 0) << c.tag;
        const std::string text = gameshots::ReadText(log);
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        EXPECT_NE(text.find("event: start smp04:waymark"), std::string::npos) << c.tag << "\n" << text;
        // The message's line runs on past "No time!" only when the waymark is read.
        ASSERT_TRUE(Read(shot));
        const int further = Count(400, 385, 900, 420, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
        std::printf("%s: %d text pixels past the short line\n", c.tag, further);
        if (c.readsTheWaymark)
            EXPECT_GT(further, 500) << c.tag;
        else
            EXPECT_LT(further, 50) << c.tag;
        gameshots::Keep(shot, std::string("giant_waymark_") + c.tag + ".png");
    }
}

}  // namespace
