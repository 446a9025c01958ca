// The system menu on the sample data set, played by the game program
// headless: from the camp's system button a save to the first slot (the
// slot screen, the files, the thumbnail), the load of it back into the
// field, its delete; the sound options written to the settings file; a key
// swap in the key configuration; the return to the title with presses during
// its fade. One logic step a frame.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gameshots.h"
#include "platform/ini.h"

namespace {

namespace fs = std::filesystem;

// Frames of the way in: the story's first lines, the camp (menu button), the
// cursor to the system button and its decide; the system menu is open and
// taking input from frame 148.
const std::string kToSystemMenu = "70:11,75:12,90:12,120:6,130:9,134:11,138:12";

class SystemRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("system_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args, bool sound = false) {
        return gameshots::RunGame(dir, (sound ? "" : "--no-sound ") + args, dir + "/run.log");
    }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }
    std::string Slot(const char* file) const { return dir + "/data/savedata/vitasave/slot0001/" + file; }
    std::string Pictures(std::initializer_list<std::pair<int, const char*>> at) const {
        std::string s;
        for (const auto& [frame, name] : at) s += (s.empty() ? "" : ",") + std::to_string(frame) + ":" + dir + "/" + name;
        return s;
    }
    // The logical rectangle of a picture compared with the expected picture
    // of that name in the source tree. The menus' panels are translucent: the
    // rectangles hold the panels only.
    void ExpectPanelMatches(const std::string& picture, float x0, float y0, float x1, float y1, const std::string& name) {
        EXPECT_TRUE(gameshots::MatchesExpected(dir + "/" + picture, name, 24, 250, {x0, y0, x1, y1}));
    }
    // Share of a rectangle that is neither the dark panel nor black: something drawn on it.
    double Lit(float x0, float y0, float x1, float y1) const {
        return Share(x0, y0, x1, y1, [](int r, int g, int b) { return r + g + b > 200; });
    }

    std::string dir;
};

TEST_F(SystemRun, SavesToASlotLoadsItBackAndDeletesIt) {
    // Save: decide on "Save", the slot screen, decide on the first slot and on its question.
    ASSERT_EQ(Play("--frames 230 --press " + kToSystemMenu + ",150:12,175:12,185:12 --png-at " +
                   Pictures({{148, "system.png"}, {172, "slots.png"}, {225, "saved.png"}})),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    ASSERT_TRUE(Shot("system.png"));
    // The menu's panel on the right, its caption strip along the bottom.
    EXPECT_GT(Near(640, 100, 900, 440, 0x182838u, 40), 0.2) << "the system panel";
    ExpectPanelMatches("system.png", 621, 39, 902, 458, "system_menu.png");
    Keep("system.png", "system_menu.png");
    ASSERT_TRUE(Shot("slots.png"));
    Keep("slots.png", "system_slot_screen_save.png");
    EXPECT_EQ(fs::file_size(Slot("SAVEDATA.DAT")), 819200u);
    EXPECT_GT(fs::file_size(Slot("info.txt")), 0u);
    // The title line (from byte 128, in the game's code page) names the map
    // the party stands on: the green's name in the map-name table, in corner brackets.
    const std::string info = gameshots::ReadText(Slot("info.txt"));
    EXPECT_EQ(info.compare(128, 17, "\xA1\xB8Village Green\xA1\xB9"), 0) << info.substr(128, 32);
    // The thumbnail is the field as it stood, not the empty-slot picture.
    Picture icon;
    ASSERT_TRUE(icon.Read(Slot("icon0.png")));
    EXPECT_EQ(icon.width, 160u);
    EXPECT_GT(icon.Share(0, 0, 960, 300, [](int r, int g, int b) { return g > r && g > b && g > 40; }), 0.2)
        << "the field's greens in the thumbnail";
    gameshots::Keep(Slot("icon0.png"), "system_save_thumbnail.png");
    // The menu's background is the field again once the save is done.
    ASSERT_TRUE(Shot("saved.png"));
    EXPECT_LT(Near(600, 200, 640, 400, 0x000000u, 8), 0.5) << "the captured field behind the menu";

    // Load: "Load", the slot screen with the new save (its picture, title and date), decide twice.
    ASSERT_EQ(Play("--frames 330 --trace --press " + kToSystemMenu + ",150:11,154:12,180:12,190:12 --png-at " +
                   Pictures({{176, "loadslots.png"}, {325, "loaded.png"}})),
              0)
        << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    EXPECT_NE(RunLog().find("restore 100"), std::string::npos) << RunLog();
    ASSERT_TRUE(Shot("loadslots.png"));
    // The first row's picture (160 x 90 at (150, 67)) shows the thumbnail's greens.
    EXPECT_GT(Share(150, 70, 305, 150, [](int r, int g, int b) { return g > r && g > b && g > 40; }), 0.2)
        << "the saved thumbnail in the row";
    Keep("loadslots.png", "system_slot_screen_load.png");
    ASSERT_TRUE(Shot("loaded.png"));
    // Back in the field: no menu panel on the right.
    EXPECT_LT(Near(640, 100, 900, 440, 0x182838u, 20), 0.2) << "the menu closed after the load";
    Keep("loaded.png", "system_loaded.png");

    // Delete: "Delete", the slot screen, decide twice; the slot folder goes.
    ASSERT_EQ(Play("--frames 230 --press " + kToSystemMenu + ",150:11,152:11,156:12,180:12,190:12"), 0) << RunLog();
    EXPECT_EQ(RunLog().find("ALERT"), std::string::npos) << RunLog();
    EXPECT_FALSE(fs::exists(Slot("")));
}

TEST_F(SystemRun, SoundLevelsReachTheSettingsFileAndKeysSwap) {
    // Options: BGM up twice, SE up once, then cancel.
    ASSERT_EQ(Play("--frames 240 --press " + kToSystemMenu + ",150:11,152:11,154:11,158:12,190:9,194:9,198:11,202:9,220:13 --png-at " +
                       Pictures({{215, "sound.png"}}),
                   true),
              0)
        << RunLog();
    const std::string ini = dir + "/data/config.ini";
    // The sample sets 7: the first slider row is BGM.
    EXPECT_EQ(plat::IniGetInt("Sound", "BgmVolume", -1, ini.c_str()), 9);
    EXPECT_EQ(plat::IniGetInt("Sound", "SeVolume", -1, ini.c_str()), 8);
    EXPECT_EQ(plat::IniGetInt("Sound", "VoiceVolume", -1, ini.c_str()), 7);
    EXPECT_NE(gameshots::ReadText(ini).find("[Control]"), std::string::npos) << "other keys kept";
    ASSERT_TRUE(Shot("sound.png"));
    Keep("sound.png", "system_sound_options.png");

    // Keys: the attack row, then L in the key menu: attack on L, extra on circle.
    ASSERT_EQ(Play("--frames 240 --press " + kToSystemMenu + ",150:11,152:11,154:11,156:11,160:12,190:12,215:11,218:12 --png-at " +
                   Pictures({{185, "keyconfig.png"}, {210, "keymenu.png"}, {235, "swapped.png"}})),
              0)
        << RunLog();
    // Each of the six rows names its action on its label: along the label's
    // middle line the letters make several separate strokes of white.
    ASSERT_TRUE(Shot("keyconfig.png"));
    for (int row = 0; row < 6; ++row) {
        const float x0 = (row < 3 ? 100.0f : 500.0f) + 18.0f, y = 116.0f + 92.0f * float(row % 3) + 23.0f + 15.0f;
        int strokes = 0;
        bool inStroke = false;
        for (float x = x0; x < x0 + 220.0f; x += 1.0f) {
            const bool white = Count(x, y - 1.0f, x + 1.0f, y + 2.0f, [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; }) > 0;
            strokes += white && !inStroke;
            inStroke = white;
        }
        EXPECT_GE(strokes, 4) << "row " << row << ": no action name on its label";
    }
    Keep("keyconfig.png", "system_key_configuration.png");
    ASSERT_TRUE(Shot("keymenu.png"));
    // The key menu: the row's own button (circle) and the skill's (R) greyed.
    ExpectPanelMatches("keymenu.png", 150, 79, 812, 438, "key_menu.png");
    Keep("keymenu.png", "system_key_menu.png");
    ASSERT_TRUE(Shot("swapped.png"));
    // The attack row (top left) now shows the L glyph's disc on the right of its red label.
    EXPECT_GT(Near(120, 130, 340, 160, 0xC04030u, 40), 0.5) << "the attack label";
    Keep("swapped.png", "system_keys_swapped.png");
}

// The system menu's "Title", yes: the question closes over its 10 steps,
// then the screen fades out over 10 more, and the field ends in the frame
// after (21 frames after the yes). Nothing pressed meanwhile reaches the
// menu: a second X (on every step of the fade, a press being a step down
// and one up, so two rows cover them), the yes held on until it repeats,
// and the same after the slot screen was opened and cancelled. Each row
// comes from a new game: the field ends once; on the title, once nothing has
// been down for half a second, the next X opens the load list, cancel leaves
// it, and the next row's new game starts. One run plays the rows in turn;
// the program ends cleanly.
TEST_F(SystemRun, TheTitleButtonEndsTheFieldOnceWhateverIsPressedDuringItsFade) {
    struct Row {
        const char* what;
        bool slotsFirst;
        std::vector<std::pair<int, int>> extra;  // presses of X after the yes: first and last frame, from the yes
    };
    const Row rows[] = {
        {"X on the odd steps of the fade", false, {{11, 11}, {13, 13}, {15, 15}, {17, 17}, {19, 19}, {21, 21}}},
        {"X on the even steps of the fade", false, {{12, 12}, {14, 14}, {16, 16}, {18, 18}, {20, 20}}},
        {"the yes held 14 steps", false, {{1, 14}}},
        {"the slot screen cancelled, then a second X", true, {{15, 15}}},
    };
    std::string press, drawAt, pictures;
    auto at = [&](int frame, int button) {
        press += (press.empty() ? "" : ",") + std::to_string(frame) + ":" + std::to_string(button);
    };
    std::vector<int> inits, ends;
    int init = 102;  // the first new game: down to it on the title, decide, decide
    press = "70:11,75:12,90:12";
    int last = 0;
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        inits.push_back(init);
        // The camp (its capture of the field drawn), its system button.
        at(init + 18, 6);
        drawAt += (drawAt.empty() ? "" : ",") + std::to_string(init + 18);
        at(init + 28, 9);
        at(init + 32, 11);
        at(init + 36, 12);
        int question = init + 68;
        if (row.slotsFirst) {
            // "Load", decide: the slot screen; cancel; up three rows to "Title".
            at(init + 48, 11);
            at(init + 52, 12);
            at(init + 83, 13);
            for (int k = 0; k < 3; ++k) at(init + 108 + 4 * k, 10);
            question = init + 128;
        } else {
            // Up twice from "Save" (past "Close") to "Title".
            at(init + 48, 10);
            at(init + 52, 10);
        }
        at(question, 12);
        const int yes = question + 20;
        at(yes, 12);
        for (const auto& [first, end] : row.extra)
            press += "," + std::to_string(yes + first) + (end > first ? "-" + std::to_string(yes + end) : "") + ":12";
        const int title = yes + 21;
        ends.push_back(title);
        // On the title, half a second after the last press: X opens the
        // load list, cancel closes it.
        at(title + 40, 12);
        pictures += (pictures.empty() ? "" : ",") + std::to_string(title + 61) + ":" + dir + "/list" +
                    std::to_string(r) + ".png";
        at(title + 70, 13);
        last = title + 75;
        // The next new game.
        if (r + 1 < std::size(rows)) {
            at(title + 90, 11);
            at(title + 95, 12);
            at(title + 105, 12);
            init = title + 117;
        }
    }
    ASSERT_EQ(Play("--serial --trace --frames " + std::to_string(last) + " --draw-at " + drawAt + " --press " + press +
                   " --png-at " + pictures),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    auto framesOf = [&](const std::string& line) {
        std::vector<int> frames;
        for (size_t at = log.find(": " + line); at != std::string::npos; at = log.find(": " + line, at + 1)) {
            const size_t start = log.rfind("frame ", at);
            frames.push_back(start == std::string::npos ? -1 : std::atoi(log.c_str() + start + 6));
        }
        return frames;
    };
    EXPECT_EQ(framesOf("field: init: new game"), inits) << log;
    EXPECT_EQ(framesOf("field: shutdown"), ends) << log;
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].what);
        ASSERT_TRUE(Shot("list" + std::to_string(r) + ".png"));
        // The slot screen's rows over the title: the empty slots' dark plates.
        EXPECT_GT(Near(160, 75, 300, 500, 0x202830u, 12), 0.5) << "the title's load list";
    }
}

// The elder's first line says "Strike with #0B.": the attack button's
// glyph follows the key configuration, as the talk prompt's "#0B" does.
// Plain, the line shows the circle (a red disc); with attack swapped onto L
// in the key menu, the prompt and the line show L (a teal disc). The talk starts with the attack
// button, wherever it is.
// Keys typed ahead through the system menu's "Save" into the slot screen it
// opens, a frame apart, with no wait for any window: S to the next slot, X
// to choose it, X for yes; then, while the save is written and the system
// menu comes back, S to "Load" and X. Each reaches the window it was typed
// for once that window reads, in order, at one logic step a frame and at
// two (every frame as slow as on a loaded machine): the save is made and
// the slot screen opens again to load. The yes held down instead acts once.
TEST_F(SystemRun, KeysTypedAheadThroughTheSlotScreenReachTheirWindows) {
    struct Case {
        int steps;
        std::string keys;  // to the system menu, "Save" and the keys typed after it
        int frames;
        bool load;  // S and X typed after the yes
    };
    const std::string one = "70:S,75:X,90:X,120:Num8,130:D,134:S,138:X,160:X,161:S,162:X",
                      two = "55:S,58:X,66:X,80:Num8,84:D,86:S,88:X,100:X,101:S,102:X";
    const Case cases[] = {{1, one + ",163:X,165:S,166:X", 240, true},
                          {2, two + ",103:X,105:S,106:X", 160, true},
                          {2, two + ",103-125:X", 160, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(Play("--serial --trace --skip-unwritten --draw-at " + std::string(c.steps == 1 ? "120" : "80") +
                       " --frame-steps " + std::to_string(c.steps) + " --frames " + std::to_string(c.frames) +
                       " --keys " + c.keys),
                  0)
            << RunLog();
        const std::string log = RunLog();
        const size_t open = log.find("slot screen: open to save");
        ASSERT_NE(open, std::string::npos) << log;
        const size_t at = log.find("slot screen: slot ", open);
        ASSERT_NE(at, std::string::npos) << log;
        const int first = std::atoi(log.c_str() + at + 18);
        const size_t asks = log.find("slot screen: slot " + std::to_string(first + 1) + ", asks", at);
        ASSERT_NE(asks, std::string::npos) << "S moved to the next slot and X chose it\n" << log;
        const size_t chosen = log.find("slot screen: chosen", asks);
        ASSERT_NE(chosen, std::string::npos) << "X answered yes\n" << log;
        const size_t again = log.find("slot screen: open to ", chosen);
        if (c.load)
            EXPECT_EQ(log.find("slot screen: open to load", chosen), again) << "S and X reached the system menu\n" << log;
        else
            EXPECT_EQ(again, std::string::npos) << "the held yes acted once\n" << log;
        EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    }
}

// X held down on a decision, as a player holds it on a loaded machine until
// the window it opens shows: the frames take two logic steps each, so nine
// frames held are eighteen steps, past the start of the buttons'
// auto-repeat. The window the decision opens takes neither the held button
// nor its repeats: X held on the camp's System button opens the system menu
// and no more; X held on its "Save" opens the slot screen, which asks
// nothing until a key is pressed for it.
TEST_F(SystemRun, AKeyHeldOnADecisionActsOnlyOnIt) {
    struct Case {
        const char* what;
        std::string keys;
        const char* after;   // what the held key did
        const char* absent;  // what it must not do besides
    };
    const std::string camp = "70:S,75:X,90:X,120:Num8,130:D,134:S";
    const Case cases[] = {
        {"held on the camp's System", camp + ",146-154:X", "step: open CAMPMENU", "slot screen: open"},
        {"held on Save", camp + ",146:X,170-178:X", "slot screen: open to save", ", asks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Play("--serial --trace --skip-unwritten --frame-steps 2 --frames 220 --keys " + c.keys), 0) << RunLog();
        const std::string log = RunLog();
        EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
        const size_t after = log.find(c.after);
        ASSERT_NE(after, std::string::npos) << log;
        EXPECT_EQ(log.find(c.absent, after), std::string::npos) << log;
    }
}

TEST_F(SystemRun, ASwappedKeyShowsInTheEldersButtonGlyph) {
    // Both runs go through the key menu and walk the same way; only the
    // second swaps. The talk is asked for once the leader has come to rest,
    // and again (during the typing a press only completes the line). Serial
    // runs: the slimes wander the same way every time.
    const std::string keys = kToSystemMenu + ",150:11,152:11,154:11,156:11,160:12,190:12";
    const std::string back = ",240:13,250:13,260:13,270:13,296-330:8,331-455:10,465:0,477:0";
    auto talk = [&](const std::string& args) { return Play("--serial " + args); };
    ASSERT_EQ(talk("--frames 575 --trace --press " + keys + back + " --png-at " + Pictures({{570, "line.png"}})), 0)
        << RunLog();
    EXPECT_NE(RunLog().find("event: start smp01:talk"), std::string::npos) << RunLog();
    ASSERT_EQ(talk("--frames 575 --trace --press " + keys + ",215:11,218:12" + back + " --png-at " +
                   Pictures({{460, "prompt_l.png"}, {570, "line_l.png"}})),
              0)
        << RunLog();
    EXPECT_NE(RunLog().find("event: start smp01:talk"), std::string::npos) << RunLog();
    auto red = [](int r, int g, int b) { return r > 170 && g < 90 && b < 90; };
    auto teal = [](int r, int g, int b) { return r < 70 && g > 110 && b > 130 && b < 200; };
    struct Glyph {
        const char* picture;
        float x0, y0, x1, y1;
        bool swapped;
    } const glyphs[] = {
        {"line.png", 518, 382, 556, 416, false},
        {"prompt_l.png", 840, 226, 874, 258, true},
        {"line_l.png", 518, 382, 556, 416, true},
    };
    for (const Glyph& g : glyphs) {
        ASSERT_TRUE(Shot(g.picture)) << g.picture;
        const int circle = Count(g.x0, g.y0, g.x1, g.y1, red), l = Count(g.x0, g.y0, g.x1, g.y1, teal);
        EXPECT_GT(g.swapped ? l : circle, 40) << g.picture << ": the glyph's disc";
        EXPECT_LT(g.swapped ? circle : l, 5) << g.picture << ": not the other glyph";
    }
    Keep("line.png", "green_elder_circle_glyph.png");
    Keep("line_l.png", "green_elder_swapped_glyph.png");
}

}  // namespace
