// The game program run headless on the sample data set for a fixed number of
// frames: the title screenshot, the hand-over to the field and back, and a
// clean exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "gameshots.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace fs = std::filesystem;

class GameRun : public ::testing::Test, protected gameshots::Picture {
protected:
    static void SetUpTestSuite() { dir_ = new std::string(gameshots::MakeSampleFolder("shell_e2e")); }
    static void TearDownTestSuite() {
        gameshots::RemoveFolder(*dir_);
        delete dir_;
    }
    // Runs the game; returns its exit status and reads the screenshot.
    int Run(const std::string& args, const std::string& shot) {
        const std::string png = *dir_ + "/" + shot;
        const int status = gameshots::RunGame(*dir_, "--screenshot " + png + " " + args, png + ".log");
        EXPECT_TRUE(Read(png));
        return status;
    }
    // What the game printed during the run that wrote the screenshot.
    std::string Log(const std::string& shot) const { return gameshots::ReadText(*dir_ + "/" + shot + ".log"); }
    bool ReadPng(const std::string& path) { return Read(path); }
    static void Keep(const fs::path& picture, const std::string& name) { gameshots::Keep(picture, name); }
    // Share of a logical-screen rectangle's pixels near a colour.
    double Share(float x0, float y0, float x1, float y1, int r, int g, int b, int tolerance = 40) const {
        return Near(x0, y0, x1, y1, r, g, b, tolerance);
    }
    // Text of a menu label in a logical-screen rectangle: the share of its
    // pixels that are white ink (a selected label) and grey-blue ink (the
    // others). The bar behind the labels is a darker blue and never reaches
    // either.
    void Ink(float x0, float y0, float x1, float y1, double* white, double* grey) const {
        auto isWhite = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
        *white = Picture::Share(x0, y0, x1, y1, isWhite);
        *grey = Picture::Share(x0, y0, x1, y1, [&](int r, int g, int b) {
            return !isWhite(r, g, b) && r > 90 && r < 170 && b > r && b - r < 60;
        });
    }
    // The labels of a menu as the title draws them, in its half-screen units:
    // item i's label spans (x, base - 32) .. (x + 128, base), 8 units further
    // right unless selected, its text on the left of it. Exactly the selected
    // one shows white text, the others grey text.
    void ExpectMenu(const char* name, int items, float x, float base0, float step, int selected) const {
        for (int i = 0; i < items; ++i) {
            SCOPED_TRACE(std::string(name) + " item " + std::to_string(i));
            const float left = x + (i == selected ? 0 : 8), base = base0 + step * i;
            double white, grey;
            Ink(2 * (left + 2), 2 * (base - 30), 2 * (left + 70), 2 * (base - 2), &white, &grey);
            if (i == selected) {
                EXPECT_GT(white, 0.01);  // letters, not a filled box
                EXPECT_LT(white, 0.5);
            } else {
                EXPECT_LT(white, 0.01);
                EXPECT_GT(grey, 0.01);
                EXPECT_LT(grey, 0.5);
            }
        }
    }
    static std::string* dir_;
};
std::string* GameRun::dir_ = nullptr;

TEST_F(GameRun, LogoThenTitleWithItsMenu) {
    // Frame 30: the logo movie, centred.
    ASSERT_EQ(Run("--frames 30", "logo.png"), 0);
    ASSERT_EQ(width, unsigned(sampleset::kTestWindowWidth));  // the window the set asks for
    double bright, blue;
    Area(440, 260, 520, 290, &bright, &blue);
    EXPECT_GT(bright, 40);  // the name in the middle of the movie
    Area(0, 0, 200, 100, &bright, &blue);
    EXPECT_LT(bright, 5);

    // Frame 100: the title picture, its menu at the lower right; the
    // difficulty list waits off the right edge.
    ASSERT_EQ(Run("--frames 100", "title.png"), 0);
    ExpectMenu("menu", 2, 358, 206, 48, 1);  // the load item selected
    Area(0, 0, 960, 60, &bright, &blue);  // the sky of the title picture
    EXPECT_GT(blue, 60);
    const double sky = bright;
    Area(60, 90, 480, 190, &bright, &blue);  // the game's name over it
    EXPECT_GT(bright, sky + 20);
    Area(0, 460, 500, 544, &bright, &blue);  // the ground: green
    EXPECT_GT(bright, 15);
    // The music and effects go to the sound server on the dummy audio driver.
    std::ifstream log(*dir_ + "/title.png.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sound connected"), std::string::npos) << text;
}

TEST_F(GameRun, SilentRunShowsTheSameTitle) {
    ASSERT_EQ(Run("--frames 100 --no-sound", "silent.png"), 0);
    ExpectMenu("menu", 2, 358, 206, 48, 1);
}

TEST_F(GameRun, CursorMovesToTheOtherItem) {
    ASSERT_EQ(Run("--frames 76 --press 70:11", "cursor.png"), 0);
    ExpectMenu("menu", 2, 358, 206, 48, 0);
}

TEST_F(GameRun, NewGameReachesTheFieldAndReturnsToTheTitle) {
    // Down to "new game", confirm, confirm the difficulty: the field. Its
    // start-up event enters the first sample map; every file the map reads
    // is there (a missing one raises an alert, which headless goes to the log).
    ASSERT_EQ(Run("--frames 200 --trace --press 70:11,75:12,90:12", "field.png"), 0);
    EXPECT_EQ(Log("field.png").find("ALERT"), std::string::npos) << Log("field.png");
    EXPECT_NE(Log("field.png").find("change map map/smp01/smp01.arg"), std::string::npos) << Log("field.png");
    double bright, blue;
    Area(0, 300, 960, 544, &bright, &blue);
    // The field is drawn: the map and the party, not a black screen.
    EXPECT_GT(bright, 20);
    // An exit request after 20 field frames: the fade, then the title again.
    ASSERT_EQ(Run("--frames 260 --press 70:11,75:12,90:12 --field-return 20", "back.png"), 0);
    Area(0, 0, 960, 100, &bright, &blue);
    EXPECT_GT(blue, 60);
}

// The weather overlay over the field: the cloud band adds light below its
// wavy edge and leaves the top of the screen as it was.
TEST_F(GameRun, WeatherOverlayLightsTheLowerScreen) {
    const std::string field = "--frames 200 --no-sound --press 70:11,75:12,90:12";
    ASSERT_EQ(Run(field, "plain.png"), 0);
    double plainTop, plainBottom, blue;
    Area(0, 0, 960, 60, &plainTop, &blue);
    Area(0, 460, 960, 544, &plainBottom, &blue);
    ASSERT_EQ(Run(field + " --weather 2", "cloud.png"), 0);
    EXPECT_EQ(Log("cloud.png").find("ALERT"), std::string::npos) << Log("cloud.png");
    double top, bottom;
    Area(0, 0, 960, 60, &top, &blue);
    Area(0, 460, 960, 544, &bottom, &blue);
    EXPECT_GT(bottom, plainBottom + 20) << plainBottom;
    EXPECT_NEAR(top, plainTop, 15);
}

// Into the field and across the map change: asked by the trip flag, the
// green's start-up script takes the party through the north exit on the
// first visit, and on the
// clearing, whose clock runs from half past five, the leader walks up and
// right under held buttons toward the stream, then opens the map
// view (button 15) and closes it again. The pictures of those moments are
// kept in the build tree (field-pictures/) for a person to look at.
TEST_F(GameRun, FieldPicturesAcrossTheMapChange) {
    // Made in this run's folder, then moved into place whole: the program's
    // whole run and the single case may run at once.
    const fs::path made = fs::path(*dir_) / "field-pictures";
    fs::create_directories(made);
    struct Shot {
        int frame;
        const char* name;
    };
    const Shot shots[] = {{110, "green_arrival.png"}, {180, "green_leaving.png"}, {240, "clearing_walk.png"},
                          {300, "clearing_box.png"}, {345, "clearing_map_view.png"}, {420, "clearing_later.png"}};
    std::string at;
    for (const Shot& s : shots) {
        at += (at.empty() ? "" : ",") + std::to_string(s.frame) + ":" + (made / s.name).string();
    }
    ASSERT_EQ(Run("--frames 420 --no-sound --trace --flag 1222=1 --press 70:11,75:12,90:12,215-275:9,215-275:10,330:15,380:15 --png-at " + at,
                  "field_last.png"),
              0);
    const std::string log = Log("field_last.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // The trace's frame of a line, or -1.
    auto frameOf = [&log](const std::string& text) {
        const size_t at = log.find(text);
        if (at == std::string::npos) return -1;
        const size_t line = log.rfind("frame ", at);
        return line == std::string::npos ? -1 : std::atoi(log.c_str() + line + 6);
    };
    const int first = frameOf("change map map/smp01/smp01.arg (new)");
    const int walk = frameOf("entry walk: map change to map/smp02/smp02.arg");
    const int second = frameOf("change map map/smp02/smp02.arg (new)");
    ASSERT_GT(first, 0) << log;
    ASSERT_GT(second, 0) << log;
    EXPECT_LE(first, shots[0].frame);
    EXPECT_LT(first, walk);
    EXPECT_LT(walk, second);
    EXPECT_LT(second, 215);  // before the walk
    // Every picture asked for, from the real device at the window's size.
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(log.find("frame " + std::to_string(s.frame) + " written to"), std::string::npos);
        ASSERT_TRUE(ReadPng((made / s.name).string()));
        EXPECT_EQ(width, unsigned(sampleset::kTestWindowWidth));
        EXPECT_EQ(height, unsigned(sampleset::kTestWindowHeight));
        // The field is lit on both maps.
        if (std::string(s.name) != "clearing_map_view.png") {
            double bright, blue;
            Area(0, 300, 960, 544, &bright, &blue);
            EXPECT_GT(bright, 20);
        } else {
            // The top-down view: over its dark blue, the map's plate drawn at
            // 0.6 (a pale earth) where the party has explored, round the
            // leader's mark in the middle; the rest of the map stays dark.
            auto plate = [](int r, int g, int b) { return r > 80 && g > 70 && r > b + 15; };
            EXPECT_GT(Picture::Share(330, 172, 630, 372, plate), 0.1);
            EXPECT_LT(Picture::Share(0, 0, 960, 544, plate), 0.2);
        }
        Keep(made / s.name, s.name);
    }
}

// A fight in the clearing (the party taken there from the green): a slime
// that notices the party chases it and, the first time in its life the
// leader is within 4, charges its death attack under the orange sight (the
// charge, then the attack, show in the trace). The first picture taken
// while it charges shows the sight's orange where the one before it had
// none; it is kept beside the others. A serial run: the same every time.
TEST_F(GameRun, TheSlimeChargesUnderTheOrangeSight) {
    std::string at;
    std::vector<int> frames;
    for (int f = 180; f <= 520; f += 10) {
        frames.push_back(f);
        at += (at.empty() ? "" : ",") + std::to_string(f) + ":" + *dir_ + "/charge_" + std::to_string(f) + ".png";
    }
    ASSERT_EQ(Run("--serial --frames 520 --trace --flag 1222=1 --press 70:11,75:12,90:12 --png-at " + at,
                  "charge_last.png"),
              0);
    const std::string log = Log("charge_last.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t charge = log.find(" charges death attack 1");
    const size_t fires = charge == std::string::npos ? charge : log.find(" fires death attack 1", charge);
    ASSERT_NE(charge, std::string::npos) << log;
    ASSERT_NE(fires, std::string::npos) << log;
    const int chargeFrame = std::atoi(log.c_str() + log.rfind("frame ", charge) + 6);
    // Orange to pale yellow as the sight's glow pulses; not the grass, the
    // walls or the skin. Counted over the field only: the minimap's ring,
    // the HP figures and the button ring of the HUD are orange too (layout
    // units: the HUD starts right of 740 and below 465), and so is the
    // clearing's glow by the far stump (above 100).
    auto sightPixels = [this](int frame) {
        if (!ReadPng(*dir_ + "/charge_" + std::to_string(frame) + ".png")) return -1;
        return Count(0, 100, 740, 465, [](int r, int g, int b) { return r > 220 && g > 120 && b < 140 && g - b > 60; });
    };
    // The plainest of the pictures taken 10 to 60 frames before the charge
    // (the trace line may come a step or two after the sight) against the
    // fullest of those taken 10 to 60 frames into it (the sight grows in and
    // pulses). Yellow trims of hats and chests make a few hundred such
    // pixels; the sight makes thousands, and so do the gold stars of the
    // balloons that pop up for a few frames as the slimes notice the leader,
    // which is why one picture before the charge is not enough.
    int before = -1, most = -1, mostFrame = -1;
    for (int f : frames) {
        if (f <= chargeFrame - 10 && f >= chargeFrame - 60)
            if (const int n = sightPixels(f); before < 0 || n < before) before = n;
        if (f >= chargeFrame + 10 && f <= chargeFrame + 60)
            if (const int n = sightPixels(f); n > most) most = n, mostFrame = f;
    }
    ASSERT_GE(before, 0) << "charged at frame " << chargeFrame;
    EXPECT_LT(before, 1000) << "charged at frame " << chargeFrame;
    EXPECT_GT(most, before + 1500) << "charged at frame " << chargeFrame << ", picture of frame " << mostFrame;
    if (mostFrame > 0) Keep(*dir_ + "/charge_" + std::to_string(mostFrame) + ".png", "clearing_charge.png");
}

// On foot through both exits: the leader walks north out of the green (the
// pressure plate on the way shows its portal notice, which a confirm
// closes), the map changes to the clearing with the party at its south
// entry, then walks south out of the clearing back to the green's north
// entry. Each arrival is lit (an exit once left the picture black while the
// party fell), and nothing raises an alert.
TEST_F(GameRun, WalkingThroughBothExitsChangesTheMap) {
    const std::string back = *dir_ + "/walk_back.png";
    ASSERT_EQ(Run("--frames 560 --no-sound --trace --press 70:11,75:12,90:12,110-400:10,175:12,430-540:11 --png-at 420:" +
                      *dir_ + "/walk_there.png",
                  "walk_back.png"),
              0);
    const std::string log = Log("walk_back.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("event: start smp01:plate"), std::string::npos) << log;
    // The frame and the leader's place of the map change that follows `from`.
    struct Arrival {
        int frame = -1;
        float x = 0, y = 0;
    };
    auto arrival = [&log](const std::string& map, size_t from, size_t* at) {
        Arrival a;
        *at = log.find("entry walk: map change to map/" + map, from);
        if (*at == std::string::npos) return a;
        const size_t line = log.find("arrival ", *at);
        if (line == std::string::npos) return a;
        const size_t frame = log.rfind("frame ", line);
        a.frame = std::atoi(log.c_str() + frame + 6);
        const size_t open = log.find('(', line);
        if (std::sscanf(log.c_str() + open, "(%f, %f", &a.x, &a.y) != 2) a.frame = -1;
        return a;
    };
    size_t at = 0;
    const Arrival there = arrival("smp02/smp02.arg", 0, &at);
    ASSERT_GT(there.frame, 0) << log;
    EXPECT_LT(there.frame, 410);
    EXPECT_LT(std::abs(there.x), 2.5f);  // just inside the clearing's south gap
    EXPECT_GT(there.y, -15.0f);
    EXPECT_LT(there.y, -5.0f);
    const Arrival home = arrival("smp01/smp01.arg", at, &at);
    ASSERT_GT(home.frame, 430) << log;
    EXPECT_LT(home.frame, 540);
    EXPECT_LT(std::abs(home.x), 2.5f);  // just inside the green's north gap
    EXPECT_GT(home.y, 10.0f);
    EXPECT_LT(home.y, 20.0f);
    for (const std::string& shot : {*dir_ + "/walk_there.png", back}) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(ReadPng(shot));
        double bright, blue;
        Area(0, 100, 960, 544, &bright, &blue);
        EXPECT_GT(bright, 30);
    }
}

// Ordinary play on the clearing with the sound server running: walking
// (north and west, clear of the puzzle stone, whose grid would hold the
// field), attacks, lock-on, the tactics switched both ways on the right
// stick (its voices once went through the sound-effect table and raised an
// alert on every switch) and the map view opened and closed. Nothing raises
// an alert.
TEST_F(GameRun, OrdinaryPlayRaisesNoAlert) {
    ASSERT_EQ(Run("--frames 700 --trace --flag 1222=1 --press 70:11,75:12,90:12,230-280:10,285:16,295-305:0,320:0,340:0,"
                  "360-365:22,380-385:21,400-405:22,420:16,430-480:8,440:0,460:0,490-495:21,500-530:11,570:15,600:15,"
                  "610-640:9,650:0,660-665:22",
                  "ordinary_play.png"),
              0);
    const std::string log = Log("ordinary_play.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp02/smp02.arg"), std::string::npos) << log;
    EXPECT_EQ(log.find("puzzle: "), std::string::npos) << log;
    const size_t evade = log.find("tactics: evade first");
    ASSERT_NE(evade, std::string::npos) << log;
    EXPECT_NE(log.find("tactics: attack first", evade), std::string::npos) << log;
}

// Lock-on on the clearing: once the spawn group's bats are out, the lock-on
// button (16) picks the one the leader faces and the HUD shows its panel:
// the window, its name in pale yellow (the name a player reads), the level,
// a green HP bar (full) and its weak attribute. The same frame without the press shows none of it.
// The picture is kept beside the others.
TEST_F(GameRun, LockOnShowsTheTargetPanel) {
    // The bats are out from six in the evening: the clearing's clock reaches
    // it 450 steps after the arrival (frame 197), and they come in some 40
    // steps later.
    const std::string field = "--frames 772 --no-sound --flag 1222=1 --press 70:11,75:12,90:12";
    // The panel in layout units: the bar across (36..236, 80..86), the
    // name's line above it from (36, 60).
    ASSERT_EQ(Run(field, "no_lock.png"), 0);
    const double plainBar = Share(40, 81, 232, 85, 0x40, 0xE0, 0x60);
    const double plainName = Share(36, 60, 140, 76, 255, 255, 127);
    ASSERT_EQ(Run("--trace " + field + ",760:16", "lock_on.png"), 0);
    const std::string log = Log("lock_on.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    // The panel names its target as the player reads it: a bat or a slime of
    // the spawn groups, not the group's type name.
    const size_t panel = log.find("lock-on: panel \"");
    ASSERT_NE(panel, std::string::npos) << log;
    const std::string named = log.substr(panel + 16, log.find('"', panel + 16) - panel - 16);
    EXPECT_TRUE(named == "Cave Bat" || named == "Slime") << named;
    EXPECT_GT(Share(40, 81, 232, 85, 0x40, 0xE0, 0x60), 0.8);  // full HP
    EXPECT_LT(plainBar, 0.05);
    EXPECT_GT(Share(36, 60, 140, 76, 255, 255, 127), 0.02);  // letters, not a filled box
    EXPECT_LT(plainName, 0.01);
    // "Weak" at (28, 90): its W fills its advance of 19 up to the "e" (no
    // gap as of a space inside the word); a space on (the advances of
    // "Weak " add up to 67) the icon of the weak attribute the trace names,
    // the HUD atlas's cell of that attack attribute: 24 red, 25 gold, 26 blue.
    EXPECT_GT(Share(40, 92, 46, 108, 255, 255, 255, 60), 0.06) << "the W's right half";
    const size_t weak = log.find(", Weak ", panel);
    ASSERT_NE(weak, std::string::npos) << log;
    const int code = std::atoi(log.c_str() + weak + 7);
    ASSERT_TRUE(code >= 24 && code <= 26) << log.substr(panel, 80);
    const uint32_t faces[3] = {0xFF5050u, 0xFFD040u, 0x50A0FFu};
    const uint32_t face = faces[code - 24];
    EXPECT_GT(Share(99, 90, 117, 108, int(face >> 16), int(face >> 8 & 255), int(face & 255)), 0.5)
        << "the icon of attribute " << code;
    double bright, blue;
    Area(0, 300, 960, 544, &bright, &blue);
    EXPECT_GT(bright, 20);
    Keep(fs::path(*dir_) / "lock_on.png", "clearing_lock_on.png");
}

// On the clearing the leader walks east onto the puzzle stone, which opens
// the toggle grid over the field: the board with its nine cells (only the
// centre one shown at the start) and the red close button in the corner.
// The picture is kept beside the others.
TEST_F(GameRun, ThePuzzleStoneOpensThePuzzleOnTheClearing) {
    ASSERT_EQ(Run("--frames 300 --no-sound --trace --flag 1222=1 --press 70:11,75:12,90:12,200-260:9", "puzzle.png"), 0);
    const std::string log = Log("puzzle.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("puzzle: puzzle 2 open"), std::string::npos) << log;
    EXPECT_GT(Share(14, 502, 42, 530, 0xB0, 0x20, 0x20), 0.4) << "the close button";
    // The clearing's evening moss lies within 40 of the backdrop.
    EXPECT_GT(Share(20, 20, 300, 120, 0x30, 0x28, 0x38, 20), 0.6) << "the board's backdrop over the field";
    EXPECT_GT(Share(440, 250, 520, 290, 0x60, 0xD0, 0xF0), 0.3) << "the centre cell";
    Keep(fs::path(*dir_) / "puzzle.png", "clearing_puzzle.png");
}

// North past the pressure plate (its notice confirmed) the party stands on
// the bare grass before the scene's gate: no prompt's mark stands there (the
// small red one is a prompt the leader cannot take: none lies on the green
// but the signpost's, which any leader may read).
TEST_F(GameRun, NoPromptMarkStandsOnTheGrassBeforeTheGate) {
    ASSERT_EQ(Run("--frames 291 --no-sound --press 70:11,75:12,90:12,110-220:10,255:12,265-290:10", "gate.png"), 0);
    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };
    EXPECT_LT(Picture::Share(380, 270, 580, 350, red), 0.005);
}

// The menu button on the green opens the camp menu over the captured field:
// its panel, the cursor frame on the first entry, then on the second after
// a press down; cancel closes it and the field plays on. Walking north onto
// the pressure plate runs its script, whose portal marker shows a notice
// box until it is confirmed. The pictures are kept beside the others.
TEST_F(GameRun, CampMenuAndThePortalNoticeBox) {
    struct Shot {
        int frame;
        const char* name;
    };
    const Shot shots[] = {{135, "green_camp_menu.png"}, {145, "green_camp_cursor.png"}, {165, "green_camp_closed.png"},
                          {240, "green_portal_notice.png"}, {285, "green_notice_closed.png"}};
    std::string at;
    for (const Shot& s : shots) at += (at.empty() ? "" : ",") + std::to_string(s.frame) + ":" + *dir_ + "/" + s.name;
    ASSERT_EQ(Run("--frames 290 --no-sound --trace --press 70:11,75:12,90:12,120:6,140:11,150:13,170-220:10,255:12 "
                  "--png-at " + at,
                  "menus_last.png"),
              0);
    const std::string log = Log("menus_last.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("step: open CAMPMENU"), std::string::npos) << log;
    EXPECT_EQ(log.find("smp02"), std::string::npos) << "the green keeps a party that walked";
    auto share = [this](float x0, float y0, float x1, float y1, int r, int g, int b, int tolerance) {
        return Share(x0, y0, x1, y1, r, g, b, tolerance);
    };
    auto read = [&](const Shot& s) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(log.find("frame " + std::to_string(s.frame) + " written to"), std::string::npos);
        EXPECT_TRUE(ReadPng(*dir_ + "/" + s.name));
    };
    // The cursor corners (yellow arms, a little outside while the entry pulses)
    // on entry 1 at (72, 128), then on entry 2 at (72, 204).
    const int kYellow[3] = {255, 224, 64};
    read(shots[0]);
    // A close tolerance: the dark green of the field lies within 40 of the glass.
    const double panel = share(60, 300, 420, 460, 0x14, 0x24, 0x38, 20);
    EXPECT_GT(panel, 0.2) << "the camp panel's glass";
    EXPECT_GT(share(60, 124, 80, 150, kYellow[0], kYellow[1], kYellow[2], 50), 0.15);
    EXPECT_LT(share(60, 200, 80, 226, kYellow[0], kYellow[1], kYellow[2], 50), 0.02);
    read(shots[1]);
    EXPECT_LT(share(60, 124, 80, 150, kYellow[0], kYellow[1], kYellow[2], 50), 0.02);
    EXPECT_GT(share(60, 200, 80, 226, kYellow[0], kYellow[1], kYellow[2], 50), 0.15);
    read(shots[2]);
    EXPECT_LT(share(60, 300, 420, 460, 0x14, 0x24, 0x38, 20), panel / 4) << "closed";
    double bright, blue;
    Area(0, 300, 960, 544, &bright, &blue);
    EXPECT_GT(bright, 20);
    // The notice: the dark message frame in the middle, white letters on it; gone once confirmed.
    read(shots[3]);
    // A notice sits lower than a question: its frame spans y 198..358 here.
    // Close tolerances again: the party's shadows on the grass lie within 40
    // of the frame, and the emotion icons over the party are white too.
    const double frame = share(280, 210, 680, 340, 0x10, 0x18, 0x28, 20);
    EXPECT_GT(frame, 0.3);
    EXPECT_GT(share(300, 240, 660, 275, 255, 255, 255, 60), 0.08);
    read(shots[4]);
    EXPECT_LT(share(280, 210, 680, 340, 0x10, 0x18, 0x28, 20), frame / 4);
    for (const Shot& s : shots) Keep(fs::path(*dir_) / s.name, s.name);
}

// The item button opens the item menu's window over the field (its class
// comes later, so it shows only its panel); cancel closes it and the field
// plays on, not paused and not black, without an alert.
TEST_F(GameRun, TheItemMenuReturnsToTheFieldOnCancel) {
    const std::string open = *dir_ + "/green_item_menu.png";
    ASSERT_EQ(Run("--frames 200 --no-sound --trace --press 70:11,75:12,90:12,120:14,150:13,175-199:10 --png-at 140:" +
                      open,
                  "item_menu_last.png"),
              0);
    const std::string log = Log("item_menu_last.png");
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("step: open ITEMMENUTOP"), std::string::npos) << log;
    // The last frame: the panel gone, the lit field behind it (a close
    // tolerance: the shadows on the grass lie within 40 of the panel).
    EXPECT_LT(Share(300, 200, 660, 340, 0x14, 0x24, 0x38, 20), 0.01);
    double bright, blue;
    Area(0, 300, 960, 544, &bright, &blue);
    EXPECT_GT(bright, 20);
    ASSERT_TRUE(ReadPng(open));
    EXPECT_GT(Share(300, 200, 660, 340, 0x14, 0x24, 0x38, 20), 0.2) << "the item window's panel";
}

// The HUD over the shifted green: the leader's HP bar, the minimap's ring
// and, inside the disc, the ground the party has walked revealed while the
// rest stays dark. The picture is kept beside the others.
TEST_F(GameRun, TheHudShowsOverTheShiftedGreen) {
    ASSERT_EQ(Run("--frames 150 --no-sound --press 70:11,75:12,90:12", "hud.png"), 0);
    EXPECT_EQ(Log("hud.png").find("ALERT"), std::string::npos) << Log("hud.png");
    EXPECT_GT(Share(158, 511, 330, 516, 0x40, 0xE0, 0x60), 0.8);  // the HP bar, full
    EXPECT_GT(Share(797, 79, 803, 87, 0xE8, 0xC0, 0x60), 0.5);    // the ring's west side
    double near, nearBlue, east, eastBlue;
    Area(862, 88, 872, 96, &near, &nearBlue);   // beside the leader's mark: walked
    Area(926, 78, 936, 88, &east, &eastBlue);   // east of the path: not yet seen
    EXPECT_GT(near, east + 15) << near << " " << east;
    Keep(fs::path(*dir_) / "hud.png", "green_hud.png");
}

// An attack on the clearing: the attack button starts the leader's swing,
// whose effect draws its pale trail round the leader's head; without the
// press the same frame shows none. The picture is kept beside the others.
TEST_F(GameRun, AnAttackDrawsItsSwingTrail) {
    // The party is on the clearing from frame 197; the press at 238 swings
    // from frame 252 to 264.
    const std::string field = "--frames 256 --no-sound --flag 1222=1 --press 70:11,75:12,90:12";
    // Share of the pale-blue trail pixels round the leader's head (layout units).
    auto trail = [this] {
        return Picture::Share(430, 160, 530, 225, [](int r, int g, int b) { return r > 110 && g > 170 && b > 200; });
    };
    ASSERT_EQ(Run(field, "no_attack.png"), 0);
    EXPECT_LT(trail(), 0.01);
    ASSERT_EQ(Run(field + ",238-241:0", "attack.png"), 0);
    EXPECT_EQ(Log("attack.png").find("ALERT"), std::string::npos) << Log("attack.png");
    EXPECT_GT(trail(), 0.1);
    Keep(fs::path(*dir_) / "attack.png", "clearing_attack.png");
}

TEST_F(GameRun, BadArgumentsGiveTheUsage) {
    for (const char* args : {"--frames x", "--png-at 0:a.png", "--png-at 10", "--png-at 10:", "--png-at x:a.png",
                             "--keys 0:X", "--keys 10:Nokey", "--keys 10-5:X", "--keys 10"}) {
        SCOPED_TRACE(args);
        const int status = std::system((std::string(GAME_PATH) + " " + args + " > /dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    }
    EXPECT_EQ(std::system((std::string(GAME_PATH) + " --help > /dev/null").c_str()), 0);
}

}  // namespace
