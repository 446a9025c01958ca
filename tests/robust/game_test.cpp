// The game program run headless on the sample data set, with the exit-time
// leak check of sanitizer builds left on: a pack cut in half is said and
// played, a close writes its files or says which it could not and fails,
// and a clean run exits 0 while a real leak is still reported.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/pack_writer.h"
#include "menu/saveutil.h"
#include "robust/sample_pack.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheck = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakCheck = true;
#else
constexpr bool kLeakCheck = false;
#endif
#else
constexpr bool kLeakCheck = false;
#endif

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command headless; its exit status, and its output in *out.
int RunHeadless(const std::string& command, const fs::path& log, std::string* out) {
    const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + command + " > " + log.string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    *out = ReadText(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GameRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("robust_game_" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, *dir_ / "sample"));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    // A fresh copy of the sample set to damage.
    fs::path Copy(const std::string& name) {
        const fs::path to = *dir_ / name;
        fs::remove_all(to);
        fs::copy(*dir_ / "sample", to, fs::copy_options::recursive);
        return to;
    }
    int Game(const fs::path& data, const std::string& args, std::string* out) {
        return RunHeadless(std::string(GAME_PATH) + " --data " + data.string() + " --no-sound --one-step " + args, data / "game.log", out);
    }
    static fs::path* dir_;
};
fs::path* GameRun::dir_ = nullptr;

TEST_F(GameRun, PackCutInHalfIsSaidOnceAndPlayed) {
    const fs::path data = Copy("cut");
    fs::resize_file(data / "data.psa", fs::file_size(data / "data.psa") / 2);
    std::string out;
    EXPECT_EQ(Game(data, "--frames 20", &out), 0) << out;
    const std::string said = "ALERT: pack cut short";
    const size_t at = out.find(said);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("data.psa", at), std::string::npos) << out;
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << out;
}

TEST_F(GameRun, CloseWritesItsFilesOrSaysWhichItCouldNotAndFails) {
    const fs::path data = Copy("close");
    std::string out;
    ASSERT_EQ(Game(data, "--close 5 --frames 2000", &out), 0) << out;
    EXPECT_EQ(fs::file_size(data / "windowinfo.ini"), 16u);
    EXPECT_EQ(fs::file_size(data / "savedata/_smemory.dat"), 65540u);
    EXPECT_EQ(out.find("cannot write"), std::string::npos) << out;

    // Files that cannot be replaced (a read-only disk): said, and the exit fails.
    for (const char* file : {"windowinfo.ini", "savedata/_smemory.dat"})
        fs::permissions(data / file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Game(data, "--close 5 --frames 2000", &out), 1) << out;
    for (const char* file : {"windowinfo.ini", "savedata/_smemory.dat"}) {
        EXPECT_NE(out.find("game: cannot write " + (data / file).string()), std::string::npos) << file << "\n" << out;
        EXPECT_NE(out.find("ALERT: cannot write the file at close\n" + (data / file).string()), std::string::npos)
            << file << "\n" << out;
    }
    // Without a close the game writes nothing and ends well.
    EXPECT_EQ(Game(data, "--frames 5", &out), 0) << out;
}

// The game played from a new game into the green, in a 200 x 150 window and
// with the leader's motion files empty: the window takes the size the
// settings give, the empty files are read (each named on one line, no
// alert), and the game walks on and ends well.
TEST_F(GameRun, SmallWindowAndEmptyLeaderMotionsPlay) {
    const fs::path data = Copy("small_window");
    ASSERT_TRUE(sampleset::SetWindowSize(data, 200, 150));
    std::vector<fixtures::PackFile> files = robust::ReadPackFiles(data);
    int emptied = 0;
    for (fixtures::PackFile& f : files)
        if (f.path == "chr/pc01/pc01_m0.it3" || f.path == "chr/pc01/pc01_m1.it3") {
            f.bytes.clear();
            ++emptied;
        }
    ASSERT_EQ(emptied, 2);
    std::string error;
    ASSERT_TRUE(fixtures::WritePack(data.string(), files, &error)) << error;
    std::string out;
    // A new game (the title's first item, then the difficulty), then a walk.
    EXPECT_EQ(Game(data, "--frames 220 --press 70:11,75:12,90:12,140-219:8", &out), 0) << out;
    EXPECT_EQ(out.find("ALERT"), std::string::npos) << out;
    for (const char* file : {"pc01_m0.it3", "pc01_m1.it3"})
        EXPECT_NE(out.find(std::string(file) + ": empty motion file"), std::string::npos) << file << "\n" << out;
}

// Nothing in the game reads or writes the system memory block, so the file
// the close writes holds 65,536 zero bytes and their hash, whatever the file
// held before (here a sound one of marks).
TEST_F(GameRun, CloseWritesTheSystemMemoryBlockAsItStands) {
    const fs::path data = Copy("smemory");
    std::vector<uint8_t> marks(size_t(kSystemMemorySize) + 4, 0);
    for (size_t i = 0; i < size_t(kSystemMemorySize); i += 7) marks[i] = uint8_t(i);
    WriteU32LE(marks.data() + kSystemMemorySize, SystemMemoryHash(marks.data(), kSystemMemorySize));
    fs::create_directories(data / "savedata");
    std::ofstream(data / "savedata/_smemory.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(marks.data()), std::streamsize(marks.size()));
    std::string out;
    ASSERT_EQ(Game(data, "--close 5 --frames 2000", &out), 0) << out;
    const std::string file = ReadText(data / "savedata/_smemory.dat");
    ASSERT_EQ(file.size(), size_t(kSystemMemorySize) + 4);
    std::vector<uint8_t> zeros(size_t(kSystemMemorySize) + 4, 0);
    WriteU32LE(zeros.data() + kSystemMemorySize, SystemMemoryHash(zeros.data(), kSystemMemorySize));
    EXPECT_TRUE(std::equal(zeros.begin(), zeros.end(), reinterpret_cast<const uint8_t*>(file.data())));
}

// The GL driver's blocks are not reported at exit; ours are.
TEST(LeakCheck, DriverBlocksPassAndOurLeaksAreReported) {
    if (!kLeakCheck) GTEST_SKIP() << "no leak check in this build";
    const fs::path log = fs::temp_directory_path() / ("robust_leak_" + std::to_string(::getpid()) + ".log");
    std::string out;
    EXPECT_EQ(RunHeadless(LEAK_HELPER_PATH, log, &out), 0) << out;
    EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
    EXPECT_NE(RunHeadless(std::string(LEAK_HELPER_PATH) + " --leak", log, &out), 0) << out;
    EXPECT_NE(out.find("LeakSanitizer"), std::string::npos) << out;
    EXPECT_NE(out.find("LeakOnPurpose"), std::string::npos) << out;
    fs::remove(log);
}

}  // namespace
