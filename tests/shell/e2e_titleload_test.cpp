// Saves loaded from the title after the game came back to it, played as a
// player meets it: a save made in a boss arena (the duel master's ring) and
// one made on the green, each followed by the system menu's "Title", and on
// the title "Load", the slot and yes; then, the party felled by the green's
// trap, the game-over menu's "return to title" and the arena's save loaded
// once more. Each loaded field plays on. A field that ends must leave
// nothing behind that the next one trips over. One logic step a frame,
// serial runs, only the camp's capture drawn: short enough for the
// sanitizer suite, where such leftovers show, so the suite's name does not
// end in "Run" (tests/CMakeLists.txt leaves those to the optimised suite).
// The arenas the memory menu's challenge leads to allow no save.
#include <string>

#include "fixtures/sample_cmds.h"
#include "fixtures/sample_maps.h"
#include "gameshots.h"

namespace {

std::string PressAt(int frame, const char* button) { return std::to_string(frame) + ":" + button; }

// On the slot screen opened at `open`: the cursor moved `rows` rows (down,
// or up when negative) from where the screen puts it (the slot saved last,
// else the first), decide, yes. Presses, and the frame after the last.
std::string ChooseSlot(int open, int rows, int* after) {
    std::string p;
    const int n = rows < 0 ? -rows : rows;
    for (int k = 0; k < n; ++k) p += PressAt(open + 4 * k, rows < 0 ? "10" : "11") + ",";
    const int decide = open + 4 * n + 6;
    *after = decide + 20;
    return p + PressAt(decide, "12") + "," + PressAt(decide + 10, "12");
}

// In the field from `camp`: the camp, its system button, "Save" and a slot
// `rows` from the cursor's; five presses down to "Title", its decision and
// yes. The field ends some 200 frames later.
std::string SaveAndReturnToTitle(int camp, int rows) {
    int after = 0;
    std::string p = PressAt(camp, "6") + "," + PressAt(camp + 10, "9") + "," + PressAt(camp + 14, "11") + "," +
                    PressAt(camp + 18, "12") + "," + PressAt(camp + 30, "12") + "," +
                    ChooseSlot(camp + 55, rows, &after);
    for (int d = 0; d < 5; ++d) p += "," + PressAt(after + 35 + 4 * d, "11");
    return p + "," + PressAt(after + 57, "12") + "," + PressAt(after + 95, "12");
}

// On the title from `from` ("Load" is chosen first): confirm opens the slot
// screen, then the slot `rows` from the cursor's. The save is restored some
// 70 frames later.
std::string LoadFromTitle(int from, int rows) {
    int after = 0;
    return PressAt(from, "12") + "," + ChooseSlot(from + 40, rows, &after);
}

// From the field begun at `from`: into the green's trap (east to the warp
// stone, north past it); on the game-over menu the stick's key S, twice,
// takes the cursor to "return to title" (the list reads the keyboard
// itself), confirm and yes. Presses, keys, and the frame from which the
// title takes "Load".
struct Trap {
    std::string press, keys;
    int title;
};
Trap IntoTheTrapAndBackToTheTitle(int from) {
    const auto n = [from](int offset) { return std::to_string(from + offset); };
    return {n(0) + "-" + n(48) + ":9," + n(49) + "-" + n(110) + ":10," + n(159) + ":12," + n(209) + ":12",
            n(129) + "-" + n(132) + ":S," + n(144) + "-" + n(147) + ":S", from + 274};
}

class TitleLoad : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("titleload_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    // The camp's capture of the field, which the save's thumbnail is made
    // from, is drawn at once rather than found missing and played again.
    int Play(const std::string& args, int camp) {
        return gameshots::RunGame(dir, "--serial --trace --draw-at " + std::to_string(camp) + " " + args,
                                  dir + "/run.log");
    }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    // No texture release met a slot its owner no longer held: the field's end
    // lets every owner release before it purges the rest.
    static void ExpectNoStaleRelease(const std::string& log) {
        EXPECT_EQ(log.find("released while free"), std::string::npos) << log;
    }
    // After the field's end that follows `from`: no new game but the save's
    // restore into its map. Where the map change stands, npos when missing.
    static size_t ExpectLoaded(const std::string& log, size_t from, const std::string& map) {
        const size_t end = log.find("field: shutdown", from);
        EXPECT_NE(end, std::string::npos) << "the field ends\n" << log;
        if (end == std::string::npos) return end;
        const size_t restore = log.find("field: restore 100", end);
        EXPECT_NE(restore, std::string::npos) << "the save restored\n" << log;
        if (restore == std::string::npos) return restore;
        EXPECT_EQ(log.substr(end, restore - end).find("new game"), std::string::npos) << log;
        const size_t change = log.find("field: change map map/" + map + "/" + map + ".arg", restore);
        EXPECT_NE(change, std::string::npos) << "the save's map\n" << log;
        return change;
    }
    // The loaded field still there when the run ends at frame `last`.
    static void ExpectPlayedOn(const std::string& log, size_t from, int last) {
        EXPECT_NE(log.find("frame " + std::to_string(last) + ": field: shutdown", from), std::string::npos)
            << "the loaded field plays to the run's end\n"
            << log;
    }
    std::string dir;
};

TEST_F(TitleLoad, SavesLoadFromTheTitleAfterTheSystemMenusAndTheGameOversReturn) {
    using fixtures::SampleGreen;
    const std::string arena = "smp08", flag = " --flag ";
    // On to the clearing, whose arrival box takes the party into the duel
    // master's ring (from frame 229): saved there to the first slot, back
    // to the title, loaded from it at 485; the boss takes the fight again.
    ASSERT_EQ(Play("--frames 620" + flag + std::to_string(fixtures::SampleSceneFlags::kTrip) + "=1" + flag +
                       std::to_string(fixtures::SampleDuelArena::kDuelTripFlag) + "=1 --press 70:11,75:12,90:12," +
                       SaveAndReturnToTitle(245, 0) + "," + LoadFromTitle(485, 0),
                   245),
              0)
        << RunLog();
    std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ExpectNoStaleRelease(log);
    const size_t there = log.find("field: change map map/" + arena + "/" + arena + ".arg");
    ASSERT_NE(there, std::string::npos) << "the ring\n" << log;
    size_t loaded = ExpectLoaded(log, there, arena);
    ASSERT_NE(loaded, std::string::npos);
    EXPECT_NE(log.find("boss: b008 plan", loaded), std::string::npos) << "the boss fights on\n" << log;
    ExpectPlayedOn(log, loaded, 620);

    // A new game, the trap armed: saved on the green to the third slot,
    // back to the title and loaded at 370 (the screen's cursor is on the
    // slot saved last); from 450 into the trap, from the game-over menu back
    // to the title, and the ring's save (two rows up) loaded; it plays on.
    const Trap trap = IntoTheTrapAndBackToTheTitle(450);
    ASSERT_EQ(Play("--frames 850" + flag + std::to_string(SampleGreen::kFellPartyFlag) +
                       "=1 --press 70:11,75:12,90:12," + SaveAndReturnToTitle(120, 2) + "," + LoadFromTitle(370, 0) +
                       "," + trap.press + "," + LoadFromTitle(trap.title, -2) + " --keys " + trap.keys,
                   120),
              0)
        << RunLog();
    log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    ExpectNoStaleRelease(log);
    const size_t first = log.find("field: init: new game");
    ASSERT_NE(first, std::string::npos) << log;
    loaded = ExpectLoaded(log, first, "smp01");
    ASSERT_NE(loaded, std::string::npos);
    const size_t over = log.find("event: start system:gameover", loaded);
    ASSERT_NE(over, std::string::npos) << "the loaded field's trap\n" << log;
    loaded = ExpectLoaded(log, over, arena);
    ASSERT_NE(loaded, std::string::npos);
    ExpectPlayedOn(log, loaded, 850);
}

// X mashed on from the return's question through the way to the title and
// its first seconds decides nothing there: the title stands, the save is not
// loaded. Once nothing has been down for half a second, one X takes "Load".
TEST_F(TitleLoad, XMashedThroughTheReturnLeavesTheTitleStanding) {
    std::string mash;
    for (int f = 300; f <= 420; f += 4) mash += "," + PressAt(f, "12");
    ASSERT_EQ(Play("--frames 640 --press 70:11,75:12,90:12," + SaveAndReturnToTitle(120, 0) + mash + "," +
                       LoadFromTitle(470, 0),
                   120),
              0)
        << RunLog();
    const std::string log = RunLog();
    EXPECT_EQ(log.find("ALERT"), std::string::npos) << log;
    const size_t end = log.find("field: shutdown");
    ASSERT_NE(end, std::string::npos) << "the field ends\n" << log;
    const size_t held = log.find("title: no decision yet", end);
    ASSERT_NE(held, std::string::npos) << "the mashed X meets the title\n" << log;
    const size_t ready = log.find("title: menu takes presses", held);
    ASSERT_NE(ready, std::string::npos) << log;
    const size_t line = log.rfind("frame ", ready);
    EXPECT_GT(gameshots::FrameOf(log.substr(line)), 420) << "not before the mashing stops\n" << log;
    EXPECT_EQ(log.substr(end, ready - end).find("field: restore"), std::string::npos) << log;
    ExpectLoaded(log, end, "smp01");
}

}  // namespace
