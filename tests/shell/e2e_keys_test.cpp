// The game program played with real key events, as a player's keyboard
// sends them: each press goes down and up within one frame (or two presses
// of one key come within a frame), through SDL's event queue, the key
// latches, the pad and the game's own loop. Every press acts once, whichever
// window is up and however soon after another one opened or closed.
#include <filesystem>
#include <string>

#include "gameshots.h"
#include "platform/ini.h"

namespace {

namespace fs = std::filesystem;

// The sample's keys: S down, D right, A left, X confirm (circle), C cancel,
// numpad 8 the camp menu. To the system menu: "New game", the difficulty,
// the camp, the cursor to the system button and its decide.
const std::string kToSystemMenuByKeys = "70:S,75:X,90:X,120:Num8,130:D,134:S,138:X";

class KeyRun : public ::testing::Test {
protected:
    void SetUp() override { dir = gameshots::MakeSampleFolder("keys_e2e"); }
    void TearDown() override { gameshots::RemoveFolder(dir); }
    int Play(const std::string& args, bool sound = false) {
        return gameshots::RunGame(dir, (sound ? "" : "--no-sound ") + args, dir + "/run.log");
    }
    std::string RunLog() const { return gameshots::ReadText(dir + "/run.log"); }
    std::string dir;
};

// The system menu, the slot screen and its question each open on the press
// before: each tap is taken by the window that is up when it comes, the slot
// screen's own pad included.
TEST_F(KeyRun, TappedKeysSaveThroughTheSlotScreen) {
    ASSERT_EQ(Play("--frames 230 --keys " + kToSystemMenuByKeys + ",150:X,175:X,185:X"), 0) << RunLog();
    EXPECT_TRUE(fs::exists(dir + "/data/savedata/vitasave/slot0001/SAVEDATA.DAT")) << RunLog();
}

// Options: two presses of right within one frame move the BGM slider two
// steps; the menu is closed and opened again and one press of left moves it
// back one. The sample starts at 7.
TEST_F(KeyRun, EveryPressMovesTheSliderAcrossAClosedAndReopenedWindow) {
    const std::string options = kToSystemMenuByKeys + ",150:S,152:S,154:S,158:X";
    ASSERT_EQ(Play("--frames 260 --keys " + options + ",175:D,175:D,190:C,215:X,235:A,250:C", true), 0) << RunLog();
    const std::string ini = dir + "/data/config.ini";
    EXPECT_EQ(plat::IniGetInt("Sound", "BgmVolume", -1, ini.c_str()), 8);
}

}  // namespace
