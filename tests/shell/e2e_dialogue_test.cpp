// The elder's talk on the sample green, played by the game headless; the pictures of each stage show the
// talk window with its face, the select list, the yes/no question, the portraits in their comic
// panels and the area banner; the green's other villagers answer too.
#include <string>

#include "gameshots.h"

namespace {

using gameshots::Picture;

class DialogueRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new std::string(gameshots::MakeSampleFolder("shell_dialogue")); }
    static void TearDownTestSuite() {
        gameshots::RemoveFolder(*dir_);
        delete dir_;
    }
    static std::string* dir_;
};
std::string* DialogueRun::dir_ = nullptr;

TEST_F(DialogueRun, TheEldersTalkShowsFaceListPanelsAndBanner) {
    // New game: the leader walks west off the start, then north to the
    // elder, and confirm starts his talk (frame 245); read each page, take
    // the first row of the list, answer yes.
    const std::string presses =
        "70:11,75:12,90:12,111-145:8,146-240:10,245:12,290:12,340:12,405:12,430:12,475:12,495:12";
    const int frames[] = {287, 425, 490, 535, 675};
    std::string at;
    for (int f : frames) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + *dir_ + "/talk" + std::to_string(f) + ".png";
    const std::string log = *dir_ + "/talk.log";
    ASSERT_EQ(gameshots::RunGame(*dir_, "--serial --frames 700 --trace --press " + presses + " --png-at " + at, log), 0);
    const std::string text = gameshots::ReadText(log);
    EXPECT_NE(text.find("frame 245: event: start smp01:talk"), std::string::npos) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;

    // The talk window: the elder's face (skin) beside the dark glass of the
    // window; the field's ground is green and has neither.
    Picture talk;
    ASSERT_TRUE(talk.Read(*dir_ + "/talk287.png"));
    EXPECT_GT(talk.Near(80, 402, 150, 428, 232, 200, 168, 24), 0.5);
    EXPECT_GT(talk.Share(500, 440, 900, 520, [](int r, int g, int b) { return r < 70 && g < 80 && b < 100; }), 0.5);

    // The select list: three blue row plates over the green.
    Picture list;
    ASSERT_TRUE(list.Read(*dir_ + "/talk425.png"));
    EXPECT_GT(list.Share(200, 170, 760, 300, [](int r, int g, int b) { return b > g + 10 && b > r + 20; }), 0.3);

    // The yes/no question over the dimmed field: its dark glass box.
    Picture ask;
    ASSERT_TRUE(ask.Read(*dir_ + "/talk490.png"));
    EXPECT_GT(ask.Share(300, 120, 650, 230, [](int r, int g, int b) { return r < 60 && g < 70 && b > r; }), 0.5);

    // The panels: each portrait's ground inside its panel.
    Picture panels;
    ASSERT_TRUE(panels.Read(*dir_ + "/talk535.png"));
    EXPECT_GT(panels.Near(130, 70, 370, 90, 0xF0, 0xE8, 0xD0, 20), 0.6);
    EXPECT_GT(panels.Near(590, 100, 820, 120, 0xD0, 0xE0, 0xF0, 20), 0.6);

    // The banner: its bright title bars at the top left.
    Picture banner;
    ASSERT_TRUE(banner.Read(*dir_ + "/talk675.png"));
    EXPECT_GT(banner.Share(40, 80, 380, 110, [](int r, int g, int b) { return r > 220 && g > 220 && b > 180; }), 0.4);
}

TEST_F(DialogueRun, TheGreensOtherVillagersAnswerInTheirOwnWords) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the long runs play in the optimised suite";
    // New game, then a walk as a player takes it: west and north to the
    // weaver by the west wall; north, east and north again to the farmer by
    // the east one. Confirm beside each starts the talk, whose line types out.
    struct Case {
        const char* who;
        const char* walk;
        int confirm;
    };
    const Case cases[] = {
        {"weaver", "111-180:8,184-230:10,234-254:8,256-260:10", 269},
        {"farmer", "111-140:8,144-244:10,249-326:9,329-349:10,352-360:9", 369},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string shot = *dir_ + "/" + c.who + ".png", log = *dir_ + "/" + c.who + ".log";
        const std::string press = "70:11,75:12,90:12," + std::string(c.walk) + "," + std::to_string(c.confirm) + ":12";
        ASSERT_EQ(gameshots::RunGame(*dir_, "--serial --frames " + std::to_string(c.confirm + 70) + " --trace --press " +
                                               press + " --png-at " + std::to_string(c.confirm + 61) + ":" + shot,
                                     log),
                  0);
        const std::string text = gameshots::ReadText(log);
        EXPECT_NE(text.find("frame " + std::to_string(c.confirm) + ": event: start smp01:" + c.who), std::string::npos)
            << text;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        Picture talk;
        ASSERT_TRUE(talk.Read(shot));
        EXPECT_GT(talk.Share(500, 440, 900, 520, [](int r, int g, int b) { return r < 70 && g < 80 && b < 100; }), 0.5)
            << "the talk window";
        EXPECT_GT(talk.Near(290, 392, 700, 414, 255, 255, 255, 40), 0.04) << "its line";
        gameshots::Keep(shot, std::string("green_talk_") + c.who + ".png");
    }
}

}  // namespace
