// The sample green's chests and doors played through fieldrun: the attack
// button investigates what the leader stands at.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/sample_set.h"
#include "fixtures/sample_cmds.h"

namespace {

namespace fs = std::filesystem;

int RunObjectsCommand(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One run: the gold chest, the locked chest refused, the key door refused,
// the key chest, the locked chest opened, the manual door opened and shut,
// the key door opened with the key, then the herb bush struck. Each message
// holds the field until it closes (the ring's takes a press some 140 frames
// on), so the next touch waits for it.
TEST(FieldRunObjects, ChestsGiveGoldAndItemsAndDoorsOpenWithTheAttackButton) {
    using F = fixtures::SampleSceneFlags;
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_objects_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string args =
        " --frames 600 --place '30:-3,-8.5,0,180;54:-4,-4.5,0,180;78:-8,3,0,270;132:3.5,-3.5,0,180;156:-4,-4.5,0,180;"
        "310:16,-19.2,0,180;420:-8,3,0,270;510:-5,-7.7,0,0' --press 36:0,60:0,84-120:9,138:0,162:0,304:0,322:0,352:0,"
        "400:0,426-480:9,528:0,558:0 --sketch-at 16:chest.png";
    ASSERT_EQ(RunObjectsCommand(dir, "'" + tools + "/fieldrun' sample" + args, dir / "out.txt"), 0);
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const auto at = [&](const std::string& s, size_t from = 0) { return text.find(s, from); };
    constexpr auto npos = std::string::npos;

    // Harvest point: the start box's "Hagitori2" gives a material.
    const size_t scene = at("event: start smp01:scene");
    ASSERT_NE(scene, npos) << text;
    // (the harvest table's draw: the herb or the ore)
    EXPECT_TRUE(at("item 6: 0 -> 1", scene) != npos || at("item 7: 0 -> 1", scene) != npos) << text;
    // Gold chest: 663 x 3 is 150 gold, on the 500 a new game starts with.
    const size_t gold = at("gold: 500 -> 650");
    ASSERT_NE(gold, npos) << text;
    EXPECT_LT(at("talk: target chest_gold, label TBOX"), gold);
    EXPECT_NE(at("message: 获得了#3C『150 金』#0C。", gold), npos);
    EXPECT_NE(at("chest.png"), npos) << text;
    EXPECT_TRUE(fs::exists(dir / "chest.png"));
    // Locked chest and key door without the key: refused.
    const size_t refused = at("message: #4C上了锁。", gold);
    const size_t doorRefused = at("message: #4C上了锁。", refused + 1);
    const size_t key = at("item " + std::to_string(fixtures::kSampleChestKey) + ": 0 -> 1");
    ASSERT_NE(refused, npos) << text;
    ASSERT_NE(doorRefused, npos) << text;
    ASSERT_NE(key, npos) << text;
    EXPECT_LT(doorRefused, key);
    EXPECT_EQ(at("item 5: 0 -> 1"), at("item 5: 0 -> 1", key)) << "the locked chest opens only with the key";
    EXPECT_NE(at("item 5: 0 -> 1", key), npos) << text;
    EXPECT_NE(at("flag " + std::to_string(F::kLockedChest) + ":", key), npos);
    // The manual door opens on investigation and shuts on the next, running its label.
    const size_t open = at("door door1: state 1 -> 3");
    ASSERT_NE(open, npos) << text;
    EXPECT_LT(at("talk: target door1, label DOOR"), open);
    const size_t shut = at("door door1: state 3 -> ", open);
    ASSERT_NE(shut, npos) << text;
    EXPECT_NE(at("event: start smp01:door", open), npos);
    // The key door, run into with the key, opens and says the key was used.
    // Whether its opening state (4) outlives a frame depends on which worker
    // steps the door and the leader.
    const size_t keyDoor = at("door keydoor: state 1 -> ", shut);
    ASSERT_NE(keyDoor, npos) << text;
    const size_t opened = text.compare(keyDoor + 25, 1, "3") == 0 ? keyDoor : at("door keydoor: state 4 -> 3", keyDoor);
    EXPECT_NE(opened, npos) << text.substr(keyDoor);
    const size_t used = at("message: 使用了#2C「", keyDoor);
    ASSERT_NE(used, npos) << text;
    const size_t nameAt = used + std::string("message: 使用了#2C「").size();
    const size_t nameEnd = at("」#4C。", used);
    ASSERT_LT(nameEnd, at("\n", used)) << text.substr(used, 80);
    ASSERT_LT(nameAt, nameEnd) << text.substr(used, 80);
    // The name is the key's, as its chest gave it.
    EXPECT_NE(at(text.substr(nameAt, nameEnd - nameAt) + "』#0C。", key), npos) << text.substr(used, 80);
    // The herb bush struck: a use leaves its flag word (row 0 keeps the uses
    // in flag 3300) and the dropped herb is picked up beside it.
    const size_t struck = at("flag 3300: ", keyDoor);
    ASSERT_NE(struck, npos) << text;
    const size_t herb = at("item 6: ", struck);
    ASSERT_NE(herb, npos) << text.substr(keyDoor);
    const char* counts = text.c_str() + herb + 8;
    const char* arrow = std::strstr(counts, " -> ");
    ASSERT_NE(arrow, nullptr);
    EXPECT_GT(std::atoi(arrow + 4), std::atoi(counts)) << text.substr(herb, 20);
    EXPECT_EQ(at("ALERT"), npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
