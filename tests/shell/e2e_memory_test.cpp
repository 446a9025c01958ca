// The request board and the memory menu on the sample data set, played by
// the game program headless. The green's sign is a request board: it lists
// the region's quest and shows it. The camp's memory button (shown by flag
// 526) opens the memory menu with the unlocked scene "Departure" (flag 600);
// deciding it asks, yes plays the scene's event over the faded screen, and
// when its line is read the field comes back from the memory with the
// memory menu open again. The boss page's challenge, from the menu opened on
// the clearing, takes the party to the arena under the battle clock; the
// Cave Guardian's fall records the time, which the boss page shows once the field
// is back where the challenge began. The boss page lists every boss of the
// sample, and a hall boss chosen there is fought in its own arena; back on
// the boss page from the scene page it shows the boss under its cursor, and
// the challenge's system menu stands over its camp with one panel. A
// challenge left for the memories leaves no clock behind (the minimap comes
// back); the memory menu that comes back by itself after a fall takes none
// of the fight's presses; and presses typed ahead through the system menu,
// its question and the way back all reach the menus they were made for.
#include <cstdlib>
#include <string>

#include "gameshots.h"

namespace {

class MemoryRun : public ::testing::Test, protected gameshots::Picture {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("memory_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args) { return gameshots::RunGame(dir, "--serial " + args, dir + "/run.log"); }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    bool Shot(const std::string& name) { return Read(dir + "/" + name); }
    void Keep(const std::string& name, const std::string& as) const { gameshots::Keep(dir + "/" + name, as); }

    std::string dir;
};

TEST_F(MemoryRun, TheMemoryMenuReplaysTheSceneAndComesBack) {
    // Camp at 120; down to the items, down again to the memory button, decide;
    // decide the scene, yes; read the line.
    const std::string at = "185:" + dir + "/menu.png,205:" + dir + "/ask.png,290:" + dir + "/scene.png,330:" + dir +
                           "/back.png";
    // Nine of the 36 scene pictures collected (flags 1301..1309): 25 percent.
    std::string collected;
    for (int f = 1301; f <= 1309; ++f) collected += " --flag " + std::to_string(f) + "=1";
    ASSERT_EQ(Play("--frames 340 --trace --flag 526=1 --flag 600=1" + collected +
                   " --press 70:11,75:12,90:12,120:6,130:11,134:11,"
                   "138:11,146:11,156:12,190:12,210:12,300:12 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    EXPECT_NE(log.find("restore 300"), std::string::npos) << log;
    const uint32_t white = 0xFFFFFFu;
    // A row's label, light on its plate.
    auto light = [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; };
    ASSERT_TRUE(Shot("menu.png"));
    EXPECT_GT(Share(56, 135, 184, 154, light), 0.08) << "the scene's row";
    EXPECT_GT(Near(88, 467, 199, 485, white, 40), 0.04) << "its description";
    // "25" in the menu sheet's digits left of the "%".
    EXPECT_GT(Near(848, 373, 868, 413, white, 30), 0.15) << "the percentage's 2";
    EXPECT_GT(Near(872, 373, 893, 413, white, 30), 0.15) << "the percentage's 5";
    Keep("menu.png", "green_memory_menu.png");
    ASSERT_TRUE(Shot("ask.png"));
    EXPECT_GT(Near(334, 120, 622, 172, white, 40), 0.04) << "the question";
    ASSERT_TRUE(Shot("scene.png"));
    EXPECT_GT(Near(100, 50, 860, 300, white, 20), 0.9) << "the faded screen";
    EXPECT_GT(Near(88, 390, 536, 412, white, 40), 0.06) << "the scene's line";
    Keep("scene.png", "green_memory_scene.png");
    ASSERT_TRUE(Shot("back.png"));
    EXPECT_GT(Share(56, 135, 184, 154, light), 0.08) << "the memory menu again";
}

TEST_F(MemoryRun, TheBossChallengeRecordsItsBestTime) {
    // Flag 1222 takes the still party on to the clearing (arrival at 197):
    // the challenge starts from wherever the menu is opened. Flag 548 opens
    // the boss page, 1262 fells the Cave Guardian 90 steps after the arrival. Camp
    // at 230, memory button; the boss tab at 285, decide at 300, yes at 320:
    // to the arena, and back to the clearing and the menu.
    const std::string at = "400:" + dir + "/arena.png,610:" + dir + "/best.png";
    ASSERT_EQ(Play("--frames 620 --trace --flag 1222=1 --flag 526=1 --flag 548=1 --flag 1262=1 --press 70:11,75:12,"
                   "90:12,230:6,240:11,244:11,248:11,256:11,266:12,285:5,300:12,320:12 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t clearing = log.find("change map map/smp02/smp02.arg");
    ASSERT_NE(clearing, std::string::npos) << log;
    const size_t arena = log.find("change map map/smp03/smp03.arg", clearing);
    ASSERT_NE(arena, std::string::npos) << log;
    const size_t record = log.find("time attack: battle 1 in ", arena);
    ASSERT_NE(record, std::string::npos) << log;
    EXPECT_NE(log.find(", a new best", record), std::string::npos) << log;
    const size_t restore = log.find("restore 300", record);
    ASSERT_NE(restore, std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp02/smp02.arg", restore), std::string::npos) << "back on the clearing";
    const uint32_t white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("arena.png"));
    EXPECT_GT(Near(825, 52, 941, 79, white, 40), 0.02) << "the battle clock";
    Keep("arena.png", "arena_challenge.png");
    ASSERT_TRUE(Shot("best.png"));
    // Under the Cave Guardian's picture its time (a few seconds, pulsing between
    // green and white as a new best) in place of the empty record's wider
    // "999:59:99".
    auto lit = [](int r, int g, int b) { return g > 200 && r > 100 && b > 100; };
    EXPECT_GT(Share(509, 334, 579, 348, lit), 0.04) << "the best time";
    EXPECT_LT(Share(582, 334, 590, 348, lit), 0.01) << "no empty record";
    // The pictures keep inside the menu's border (its foot at 520): the next
    // boss's picture and its time, 180 further down, do not show.
    EXPECT_LT(Near(456, 380, 632, 516, 0xE0D0A0u, 40), 0.005) << "no next picture's rim";
    EXPECT_LT(Near(500, 505, 590, 530, white, 40), 0.005) << "no next picture's time";
    Keep("best.png", "green_memory_best_time.png");
}

TEST_F(MemoryRun, TheBossListHoldsEveryBossAndTakesTheChosenOneToItsArena) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the long runs play in the optimised suite";
    // The memory menu from the green's camp (flag 548 opens its boss page):
    // twenty presses down take the cursor from the first boss to the
    // twenty-first, the list's last (the Cave Guardian, the hall of gates'
    // fifteen and the five other arenas'); five up, to the hall's fifteenth,
    // the Duel Phantom, decided at 425 and yes at 445.
    std::string press = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5";
    for (int f = 210; f < 330; f += 6) press += "," + std::to_string(f) + ":11";
    for (int f = 380; f < 410; f += 6) press += "," + std::to_string(f) + ":10";
    press += ",425:12,445:12";
    const std::string at = "200:" + dir + "/first.png,370:" + dir + "/last.png,565:" + dir + "/phantom.png";
    ASSERT_EQ(Play("--frames 570 --trace --flag 526=1 --flag 548=1 --press " + press + " --png-at " + at), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t arena = log.find("change map map/smp24/smp24.arg");
    ASSERT_NE(arena, std::string::npos) << log;
    EXPECT_NE(log.find("boss: b901", arena), std::string::npos) << "the phantom fights";
    const uint32_t cursor = 0xFFE040u, white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("first.png"));
    EXPECT_GT(Near(17, 122, 22, 163, cursor, 40), 0.5) << "the cursor on the first row";
    EXPECT_GT(Near(520, 262, 566, 305, 0xC06040u, 30), 0.5) << "the Cave Guardian's picture on the wall";
    // The cursor's lowest slot is the seventh row in view: a list of
    // twenty-one rows scrolls there for its last (a shorter one would have
    // wrapped to the top).
    ASSERT_TRUE(Shot("last.png"));
    EXPECT_LT(Near(17, 122, 22, 163, cursor, 40), 0.1) << "the first row left behind";
    EXPECT_GT(Near(17, 407, 22, 446, cursor, 40), 0.5) << "the cursor on the seventh row in view";
    EXPECT_GT(Share(56, 416, 225, 442, [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; }), 0.05)
        << "the last boss's name, light on its plate";
    Keep("last.png", "green_memory_boss_list.png");
    ASSERT_TRUE(Shot("phantom.png"));
    EXPECT_GT(Near(825, 52, 941, 79, white, 40), 0.02) << "the battle clock";
    Keep("phantom.png", "duel_phantom_challenge.png");
}

TEST_F(MemoryRun, BackOnTheBossPageItsCursorsBossIsShownAndTheChallengesSystemMenuHasOnePanel) {
    if (gameshots::kSanitized) GTEST_SKIP() << "the long runs play in the optimised suite";
    // The boss page (190), five down to the Pack Leader, the scene page
    // (260) and the boss page again (290): the list keeps its cursor, and
    // the menu follows the list's current row, so the wall shows that row's
    // boss and the line under the list its description. Then the challenge
    // (decide 330, yes 350); in the arena the camp (460) and its System
    // button (right, down, decide).
    const std::string press = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5,210:11,216:11,"
                              "222:11,228:11,234:11,260:4,290:5,330:12,350:12,460:6,480:9,484:11,488:12";
    const std::string at = "320:" + dir + "/again.png,515:" + dir + "/system.png";
    ASSERT_EQ(Play("--frames 520 --trace --flag 526=1 --flag 548=1 --press " + press + " --png-at " + at), 0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ASSERT_NE(log.find("change map map/smp14/smp14.arg"), std::string::npos) << "the Pack Leader's arena\n" << log;
    ASSERT_TRUE(Shot("again.png"));
    const uint32_t cursor = 0xFFE040u, white = 0xFFFFFFu;
    EXPECT_GT(Near(17, 358, 22, 398, cursor, 40), 0.5) << "the cursor on the sixth row";
    // The wall's picture at its place (as the Cave Guardian's on entering the
    // page at its first row): the Pack Leader's pink figure, not the Cave
    // Guardian's brown.
    EXPECT_GT(Near(520, 262, 566, 305, 0xC05080u, 30), 0.5) << "the Pack Leader's picture";
    EXPECT_LT(Near(520, 262, 566, 305, 0xC06040u, 30), 0.05) << "no Cave Guardian";
    EXPECT_GT(Near(88, 466, 200, 486, white, 40), 0.05) << "the boss's description under the list";
    Keep("again.png", "memory_boss_page_again.png");
    // The challenge's system menu over its camp (a memory scene runs, so its
    // back panel shows): the back panel stands where the camp's does, one
    // panel on the left (40..440), and nothing of a second one beyond it.
    ASSERT_TRUE(Shot("system.png"));
    auto glass = [](int r, int, int b) { return b > 30 && b > r + 15; };
    EXPECT_GT(Share(60, 150, 420, 420, glass), 0.9) << "the panel on the left";
    EXPECT_LT(Share(450, 150, 570, 420, glass), 0.05) << "no second, wider panel";
    Keep("system.png", "challenge_system_menu.png");
}

// The Cave Guardian's challenge (under its battle clock) left through the
// camp's System, "Memories" and yes: back on the green the memory menu
// opens; cancel closes it and then the camp, and the minimap's ring is
// drawn in the top right again (the clock the challenge started once kept
// it away for good).
TEST_F(MemoryRun, TheMinimapComesBackAfterAChallengeLeftForTheMemories) {
    // The challenge as in the boss fights (arrival at 262); in the arena the
    // camp at 350, right and down to System, decided; four down to
    // "Memories", decided, yes; cancel twice once the menu is back.
    ASSERT_EQ(Play("--frames 620 --trace --flag 526=1 --flag 548=1 --press 70:11,75:12,90:12,120:6,130:11,134:11,"
                   "138:11,146:11,156:12,190:5,225:12,245:12,350:6,362:9,366:11,378:12,400:11,404:11,408:11,412:11,"
                   "420:12,440:12,520:13,540:13 --png-at 610:" + dir + "/green.png"),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t arena = log.find("change map map/smp03/smp03.arg");
    ASSERT_NE(arena, std::string::npos) << log;
    const size_t back = log.find("restore 300", arena);
    ASSERT_NE(back, std::string::npos) << log;
    EXPECT_NE(log.find("change map map/smp01/smp01.arg", back), std::string::npos) << log;
    EXPECT_NE(log.find("memory menu: closed, back to the camp", back), std::string::npos) << log;
    ASSERT_TRUE(Shot("green.png"));
    EXPECT_GT(Near(797, 79, 803, 87, 0xE8C060u, 40), 0.5) << "the minimap's ring";
    EXPECT_GT(Near(158, 511, 330, 516, 0x40E060u, 40), 0.5) << "the HP bar";
}

// The Cave Guardian falls (flag 1262 fells it 90 steps after the arrival)
// while the fight's presses go on: C every other frame, X among them. The
// memory menu that comes back by itself, out of its fade, takes none of
// them; a C once it stands plain closes it, back to the camp.
TEST_F(MemoryRun, TheMenuBackFromAFallTakesNoPressOfTheFight) {
    std::string press = "70:11,75:12,90:12,120:6,130:11,134:11,138:11,146:11,156:12,190:5,225:12,245:12,372:0,420:13";
    for (int f = 346; f <= 378; f += 2) press += "," + std::to_string(f) + ":3";
    ASSERT_EQ(Play("--frames 440 --trace --flag 526=1 --flag 548=1 --flag 1262=1 --press " + press), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t fall = log.find("event: start memory:BTL_END");
    ASSERT_NE(fall, std::string::npos) << log;
    const size_t back = log.find("restore 300", fall);
    ASSERT_NE(back, std::string::npos) << log;
    const int at = std::atoi(log.c_str() + log.rfind("frame ", back) + 6);
    // The presses go on as the party is taken back, and for the 20 frames after
    // it: well within the way back's fade (30 frames).
    EXPECT_GT(at, 346) << log;
    EXPECT_LT(at, 360) << log;
    const size_t closed = log.find("memory menu: closed, back to the camp", back);
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_EQ(std::atoi(log.c_str() + log.rfind("frame ", closed) + 6), 420) << "closed by the C it could read\n" << log;
}

// Keys typed ahead as a quick player types them, two frames apart, with no
// wait for any window: in the rooted giant's arena numpad 8 (the system
// menu), four S down to "Memories", X, X for yes, then B for the memory
// menu's other page. The system menu opens, its question opens and closes,
// the party is taken back and the memory menu opens while the keys come:
// each reaches the window it was made for once that window can read it, so
// the way back is chosen and B turns the page. (On a loaded machine the
// windows open in as many steps, but more keys come in each.)
TEST_F(MemoryRun, KeysTypedAheadReachTheMenusTheyWereFor) {
    std::string keys = "70:S,75:X,90:X,120:Num8,130:S,134:S,138:S,146:S,156:X,190:B";
    for (int f = 210; f <= 324; f += 6) keys += "," + std::to_string(f) + ":S";
    keys += ",345:X,365:X,450:Num8,452:S,454:S,456:S,458:S,460:X,462:X,464:B";
    ASSERT_EQ(Play("--frames 520 --trace --flag 526=1 --flag 548=1 --keys " + keys), 0) << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t arena = log.find("change map map/smp04/smp04.arg");
    ASSERT_NE(arena, std::string::npos) << log;
    ASSERT_NE(log.find("step: open SYSTEMMENU", arena), std::string::npos) << log;
    const size_t back = log.find("restore 300", arena);
    ASSERT_NE(back, std::string::npos) << "four downs, Memories and yes\n" << log;
    const size_t opened = log.find("memory menu: page bosses", back);
    ASSERT_NE(opened, std::string::npos) << log;
    EXPECT_NE(log.find("memory menu: page scenes", opened), std::string::npos) << "B turned the page\n" << log;
}

// Keys typed faster than a loaded machine's frames come: the key after a
// decision falls in the decision's frame, and the frames take one and two
// logic steps in turn, as a loaded machine's do. The key is for the window
// the decision opens, and reaches it: X on the camp's memory button with B
// in its frame turns the memory menu's page; X on the camp's System button
// with S in its frame moves the system menu's cursor to "Load", which the
// next X takes.
TEST_F(MemoryRun, TheKeyTypedInADecisionsFrameReachesTheWindowItOpens) {
    struct Case {
        const char* what;
        const char* flags;
        std::string keys;
        const char* before;  // the decision's window
        const char* expect;  // what the key typed with it did
    };
    const Case cases[] = {
        {"B for the memory menu", "--flag 526=1 --flag 548=1 --frame-steps 1,2",
         "70:S,75:X,90:X,120:Num8,130:S,134:S,138:S,146:S,156:X,156:B", "memory menu: page scenes",
         "memory menu: page bosses"},
        {"S for the system menu", "--frame-steps 2,1", "70:S,75:X,90:X,120:Num8,130:D,134:S,146:X,146:S,170:X",
         "step: open CAMPMENU", "slot screen: open to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Play("--frames 200 --trace --skip-unwritten " + std::string(c.flags) + " --keys " + c.keys), 0)
            << RunLog();
        const std::string log = RunLog();
        EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
        const size_t before = log.find(c.before);
        ASSERT_NE(before, std::string::npos) << log;
        EXPECT_NE(log.find(c.expect, before), std::string::npos) << log;
    }
}

TEST_F(MemoryRun, TheSignsRequestBoardListsItsQuest) {
    // The leader walks east off the start, then north to the sign; confirm
    // reads it (frame 180); cancel closes the board.
    const std::string at = "230:" + dir + "/board.png,275:" + dir + "/closed.png";
    ASSERT_EQ(Play("--frames 280 --trace --press 70:11,75:12,90:12,111-135:9,136-175:10,180:12,240:13 --png-at " + at),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_NE(log.find("frame 180: event: start smp01:sign"), std::string::npos) << log;
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const uint32_t titleYellow = 0xFFE8A0u, white = 0xFFFFFFu;
    ASSERT_TRUE(Shot("board.png"));
    EXPECT_GT(Near(56, 134, 217, 154, white, 40), 0.05) << "the quest's row";
    EXPECT_GT(Near(290, 98, 446, 120, titleYellow, 40), 0.05) << "its title";
    EXPECT_GT(Near(290, 250, 560, 266, white, 40), 0.03) << "its brief";
    Keep("board.png", "green_request_board.png");
    ASSERT_TRUE(Shot("closed.png"));
    EXPECT_LT(Near(290, 98, 446, 120, titleYellow, 40), 0.01) << "the board closed";
}

}  // namespace
