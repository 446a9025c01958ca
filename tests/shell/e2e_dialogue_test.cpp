// The elder's talk on the sample green, played by the game headless; the pictures of each stage show the
// talk window with its face and name tab, the select list, the yes/no question, the portraits in their
// comic panels (a press over them asks for no second talk) and the area banner, the place's name in
// letters; the green's other villagers answer too, each with a face of its own, the weaver a line at a time.
#include <algorithm>
#include <cstdint>
#include <string>

#include "gameshots.h"

namespace {

using gameshots::Picture;

// Within a logical rectangle, the columns holding lit pixels: how much of the
// rows between the highest and the lowest lit pixel each fills, on average.
// Letters leave most of a column unlit; solid bars fill theirs.
template <class Test>
double LitColumnFill(const Picture& p, float x0, float y0, float x1, float y1, Test lit, int* columns) {
    const float sx = float(p.width) / 960.0f, sy = float(p.height) / 544.0f;
    const int left = int(x0 * sx), right = std::min(int(x1 * sx), int(p.width));
    const int top = int(y0 * sy), bottom = std::min(int(y1 * sy), int(p.height));
    auto at = [&](int x, int y) {
        const uint32_t c = p.pixels[size_t(y) * p.width + size_t(x)];
        return lit(int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255));
    };
    int high = bottom, low = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (at(x, y)) high = std::min(high, y), low = std::max(low, y);
    *columns = 0;
    double fill = 0;
    for (int x = left; x < right && low >= high; ++x) {
        int n = 0;
        for (int y = high; y <= low; ++y) n += at(x, y);
        if (n) ++*columns, fill += double(n) / (low - high + 1);
    }
    return *columns ? fill / *columns : 0.0;
}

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
    // the first row of the list, answer yes; press again twice over the
    // comic panels, where no window is open.
    const std::string presses =
        "70:11,75:12,90:12,111-145:8,146-240:10,245:12,290:12,340:12,405:12,430:12,475:12,495:12,540:12,570:12";
    const int frames[] = {287, 425, 490, 535, 675};
    std::string at;
    for (int f : frames) at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + *dir_ + "/talk" + std::to_string(f) + ".png";
    const std::string log = *dir_ + "/talk.log";
    ASSERT_EQ(gameshots::RunGame(*dir_, "--serial --frames 700 --trace --press " + presses + " --png-at " + at, log), 0);
    const std::string text = gameshots::ReadText(log);
    const std::string started = "event: start smp01:talk";
    const size_t first = text.find("frame 245: " + started);
    EXPECT_NE(first, std::string::npos) << text;
    // The talk holds the field to its end: the presses over the panels ask for nothing.
    EXPECT_EQ(text.find(started, first + 11 + started.size()), std::string::npos) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;

    // The talk window: the elder's face (skin) beside the dark glass of the
    // window; the field's ground is green and has neither. The name's tab
    // ends where the first line begins: under the tab's top, along that
    // line, the window's glass and the line's letters, none of the tab's blue.
    Picture talk;
    ASSERT_TRUE(talk.Read(*dir_ + "/talk287.png"));
    EXPECT_GT(talk.Near(80, 402, 150, 428, 232, 200, 168, 24), 0.5);
    EXPECT_GT(talk.Share(500, 440, 900, 520, [](int r, int g, int b) { return r < 70 && g < 80 && b < 100; }), 0.5);
    EXPECT_GT(talk.Near(300, 352, 480, 364, 0x283850u, 14), 0.5) << "the tab over the window's top";
    EXPECT_LT(talk.Near(290, 392, 500, 404, 0x283850u, 14), 0.02) << "no tab along the first line";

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

    // The banner at the top left: the place's name in bright letters, a
    // long word's columns each lit for a part of the name's height only (a
    // row of solid bars for letters lights its columns whole).
    Picture banner;
    ASSERT_TRUE(banner.Read(*dir_ + "/talk675.png"));
    auto bright = [](int r, int g, int b) { return r > 220 && g > 220 && b > 180; };
    int columns = 0;
    const double fill = LitColumnFill(banner, 20, 60, 500, 150, bright, &columns);
    EXPECT_GT(columns, 200) << "a name across the banner";
    EXPECT_LT(fill, 0.55) << "letters, not bars";
    gameshots::Keep(*dir_ + "/talk675.png", "green_banner.png");
}

TEST_F(DialogueRun, TheGreensOtherVillagersAnswerInTheirOwnWords) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the long runs play in the optimised suite";
    // New game, then a walk as a player takes it: west and north to the
    // weaver by the west wall; north, east and north again to the farmer by
    // the east one. Confirm beside each starts the talk, whose line types
    // out beside the speaker's own face (its coat under the chin, no other's,
    // the elder's least of all); the weaver's second page waits for a press.
    struct Case {
        const char* who;
        const char* walk;
        int confirm;
        uint32_t coat;
    };
    const Case cases[] = {
        {"weaver", "111-180:8,184-230:10,234-254:8,256-260:10", 269, 0x7A3CA8u},
        {"farmer", "111-140:8,144-244:10,249-326:9,329-349:10,352-360:9", 369, 0xE8E0CCu},
    };
    const uint32_t elderCoat = 0x506040u;
    const float line[4] = {290, 392, 700, 414}, second[4] = {290, 424, 700, 446};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string shot = *dir_ + "/" + c.who + ".png", next = *dir_ + "/" + c.who + "_next.png";
        const std::string log = *dir_ + "/" + c.who + ".log";
        const bool weaver = std::string(c.who) == "weaver";
        // The weaver's first line read (confirm 71 frames on), her second typed out.
        const std::string press = "70:11,75:12,90:12," + std::string(c.walk) + "," + std::to_string(c.confirm) + ":12" +
                                  (weaver ? "," + std::to_string(c.confirm + 71) + ":12" : "");
        std::string at = std::to_string(c.confirm + 61) + ":" + shot;
        if (weaver) at += "," + std::to_string(c.confirm + 151) + ":" + next;
        ASSERT_EQ(gameshots::RunGame(*dir_, "--serial --frames " + std::to_string(c.confirm + (weaver ? 155 : 70)) +
                                               " --trace --press " + press + " --png-at " + at,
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
        EXPECT_GT(talk.Near(line[0], line[1], line[2], line[3], 255, 255, 255, 40), 0.04) << "its line";
        EXPECT_GT(talk.Near(0, 470, 300, 530, c.coat, 16), 0.15) << "the speaker's own face";
        EXPECT_LT(talk.Near(0, 470, 300, 530, elderCoat, 16), 0.01) << "not the elder's";
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_LT(talk.Near(0, 470, 300, 530, other.coat, 16), 0.01) << other.who << "'s face";
            }
        }
        gameshots::Keep(shot, std::string("green_talk_") + c.who + ".png");
        if (!weaver) continue;
        // Her first page is one line; the second, after the press, two.
        EXPECT_LT(talk.Near(second[0], second[1], second[2], second[3], 255, 255, 255, 40), 0.005) << "one line";
        Picture page;
        ASSERT_TRUE(page.Read(next));
        EXPECT_GT(page.Near(line[0], line[1], line[2], line[3], 255, 255, 255, 40), 0.04) << "the second page";
        EXPECT_GT(page.Near(second[0], second[1], second[2], second[3], 255, 255, 255, 40), 0.04) << "its second line";
    }
}

}  // namespace
