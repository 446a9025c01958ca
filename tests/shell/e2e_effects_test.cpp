// The field's effects in the game program on the sample data set: with
// flag 1240 the green's arrival heals the leader, whose number rises green
// over the party, and a rain shower falls in long pale streaks; with flag
// 1241 the two who set out grow a level on arrival and the HUD's notice
// says so; with flag 1242 the leader's skill grows a level in use and the
// skill notice says so. The same frames without the flags show none of it.
// The pictures are kept beside the other field pictures.
#include <cstdlib>
#include <string>
#include <vector>

#include "gameshots.h"

namespace {

class EffectsRun : public ::testing::Test, protected gameshots::Picture {
protected:
    static void SetUpTestSuite() { dir_ = new std::string(gameshots::MakeSampleFolder("shell_fx")); }
    static void TearDownTestSuite() {
        gameshots::RemoveFolder(*dir_);
        delete dir_;
    }
    int Run(const std::string& args, const std::string& log) { return gameshots::RunGame(*dir_, args, Shot(log)); }
    std::string Shot(const std::string& name) const { return *dir_ + "/" + name; }
    static std::string* dir_;
};
std::string* EffectsRun::dir_ = nullptr;

// The popup's pure green digits against the darker grass.
bool PopupGreen(int r, int g, int b) { return g > 200 && r < 90 && b < 90; }

TEST_F(EffectsRun, HealingNumberAndRainOnTheGreen) {
    const std::string field = "--serial --frames 141 --press 70:11,75:12,90:12 ";
    for (const char* flag : {"", "--flag 1240=1 "}) {
        const std::string tag = *flag ? "wet" : "dry";
        ASSERT_EQ(Run(field + flag + "--png-at 112:" + Shot(tag + "_112.png") + ",140:" + Shot(tag + "_140.png"),
                      tag + ".log"),
                  0);
    }
    ASSERT_TRUE(Read(Shot("dry_112.png")));
    const int greenDry = Count(380, 200, 580, 300, PopupGreen);
    ASSERT_TRUE(Read(Shot("wet_112.png")));
    const int greenWet = Count(380, 200, 580, 300, PopupGreen);
    // Rain lightens the picture in streaks: texels whiter than in the dry run.
    ASSERT_TRUE(Read(Shot("dry_140.png")));
    const std::vector<uint32_t> dry = pixels;
    ASSERT_TRUE(Read(Shot("wet_140.png")));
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
    gameshots::Keep(Shot("wet_112.png"), "green_heal_popup.png");
    gameshots::Keep(Shot("wet_140.png"), "green_rain.png");
}

// The level-up notice: "Aren LEVEL UP!" and the new level in bright text
// over the bottom of the field, where the plain arrival shows only grass.
TEST_F(EffectsRun, LevelUpNoticeOnTheGreen) {
    const std::string field = "--serial --frames 120 --press 70:11,75:12,90:12 ";
    for (const char* flag : {"", "--flag 1241=1 "}) {
        const std::string tag = *flag ? "grown" : "plain";
        ASSERT_EQ(Run(field + flag + "--png-at 115:" + Shot(tag + "_115.png"), tag + ".log"), 0);
    }
    auto bright = [](int r, int g, int b) { return r + g + b > 600; };
    auto green = [](int r, int g, int b) { return g > 200 && r < 200 && b < 150; };
    ASSERT_TRUE(Read(Shot("plain_115.png")));
    const int brightPlain = Count(400, 430, 600, 490, bright), greenPlain = Count(400, 430, 600, 490, green);
    ASSERT_TRUE(Read(Shot("grown_115.png")));
    const int brightGrown = Count(400, 430, 600, 490, bright), greenGrown = Count(400, 430, 600, 490, green);
    std::printf("notice text %d bright, %d green against %d, %d\n", brightGrown, greenGrown, brightPlain, greenPlain);
    EXPECT_GT(brightGrown, brightPlain + 150) << "the member's name and the new level";
    EXPECT_GT(greenGrown, greenPlain + 300) << "LEVEL UP!";
    gameshots::Keep(Shot("grown_115.png"), "green_level_up_notice.png");
}

// The skill notice: with flag 1242 the leader arrives one use short of
// Whirl's second level with the SP for it; Skill held with the third face
// button uses it, and "Aren SKILL UP!" over "Whirl Lv 2" slides in on the
// right, in green, where the plain arrival (whose shortcut is empty) shows
// grass.
TEST_F(EffectsRun, SkillLevelNoticeOnTheGreen) {
    const std::string field = "--serial --frames 145 --press 70:11,75:12,90:12,110-130:5,118:2 ";
    for (const char* flag : {"", "--flag 1242=1 "}) {
        const std::string tag = *flag ? "trained" : "untrained";
        ASSERT_EQ(Run(field + flag + "--png-at 140:" + Shot(tag + "_140.png"), tag + ".log"), 0);
    }
    auto green = [](int r, int g, int b) { return g > 200 && r < 200 && b < 150; };
    ASSERT_TRUE(Read(Shot("untrained_140.png")));
    const int greenPlain = Count(730, 300, 950, 365, green);
    ASSERT_TRUE(Read(Shot("trained_140.png")));
    const int greenTrained = Count(730, 300, 950, 365, green);
    std::printf("skill notice %d green against %d\n", greenTrained, greenPlain);
    EXPECT_GT(greenTrained, greenPlain + 300) << "SKILL UP! and the skill's name";
    gameshots::Keep(Shot("trained_140.png"), "green_skill_notice.png");
}

}  // namespace

namespace {

// Strong hits on a monster show their numbers in the caller's yellow: the
// leader's slashes strike the clearing's slime, which is weak to slashing,
// and the popups over it are yellow (red and green full, no blue), where
// the same frames without the blows show none. Plain numbers would be white.
TEST_F(EffectsRun, StrongHitsOnTheSlimeShowYellowNumbers) {
    const std::string field = "--serial --frames 275 --flag 1222=1 --press 70:11,75:12,90:12,200-214:8";
    std::string blows;
    for (int f = 215; f <= 270; f += 8) blows += "," + std::to_string(f) + ":0";
    ASSERT_EQ(Run(field + " --png-at 272:" + Shot("calm_272.png"), "calm.log"), 0);
    ASSERT_EQ(Run(field + blows + " --png-at 272:" + Shot("struck_272.png"), "struck.log"), 0);
    auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 60; };
    ASSERT_TRUE(Read(Shot("calm_272.png")));
    const int calm = Count(250, 150, 550, 300, yellow);
    ASSERT_TRUE(Read(Shot("struck_272.png")));
    const int struck = Count(250, 150, 550, 300, yellow);
    std::printf("yellow numbers %d against %d\n", struck, calm);
    EXPECT_GT(struck, calm + 500) << "the strong hits' digits over the slime";
    gameshots::Keep(Shot("struck_272.png"), "clearing_strong_hit_numbers.png");
}

// Weak hits on a monster show their numbers in the caller's pale blue
// (0.45, 0.45, 1.0): in the evening the leader walks north on the clearing
// and swings, the member beside it joins in and strikes a slime with blows
// that are not slashing, which the slime is not weak to, and the numbers
// over it are blue (red and green alike and well under blue). The same
// walk without the swings brings no blows and shows none.
TEST_F(EffectsRun, WeakHitsOnTheSlimeShowBlueNumbers) {
    const std::string field = "--serial --frames 806 --flag 1222=1 --press 70:11,75:12,90:12,700-730:10";
    std::string swings;
    for (int f = 765; f <= 797; f += 8) swings += "," + std::to_string(f) + ":0";
    ASSERT_EQ(Run(field + " --png-at 804:" + Shot("walk_804.png"), "walk.log"), 0);
    ASSERT_EQ(Run(field + swings + " --png-at 804:" + Shot("joined_804.png"), "joined.log"), 0);
    // Red and green equal and far below blue: the swing's pale ring has more
    // green than red, and white digits would have all three alike.
    auto blue = [](int r, int g, int b) { return b > 200 && b - r > 60 && std::abs(r - g) < 12; };
    ASSERT_TRUE(Read(Shot("walk_804.png")));
    const int walk = Count(380, 260, 540, 400, blue);
    ASSERT_TRUE(Read(Shot("joined_804.png")));
    const int joined = Count(380, 260, 540, 400, blue);
    std::printf("blue numbers %d against %d\n", joined, walk);
    EXPECT_GT(joined, walk + 40) << "the weak hits' digits over the slime";
    gameshots::Keep(Shot("joined_804.png"), "clearing_weak_hit_numbers.png");
}

}  // namespace
