// The sample puzzles end to end: makesample writes them, puzzleplay plays
// each to its end by scripted touch and pad input and draws the screen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

int RunPuzzleTool(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 300 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(PuzzlePlayTool, EverySamplePuzzlePlaysToItsEnd) {
    const fs::path dir = fs::temp_directory_path() / ("puzzleplay_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    struct Case {
        int id;
        const char* result;  // a line the tool must print
        const char* picture;
    } const cases[] = {
        {1, "puzzle 1 solved", "puzzle1_03_solved.png"},
        {2, "puzzle 2 solved", "puzzle2_05_solved.png"},
        {3, "puzzle 3 solved", "puzzle3_03_solved.png"},
        {4, "dial 2 flag 722 = 8", "puzzle4_01_set.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const fs::path out = dir / ("out" + std::to_string(c.id) + ".txt");
        const int status =
            RunPuzzleTool(dir, "'" + tools + "/puzzleplay' sample " + std::to_string(c.id) + " --out shots", out);
        const std::string text = ReadAll(out);
        EXPECT_EQ(status, 0) << text;
        EXPECT_NE(text.find(c.result), std::string::npos) << text;
        EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
        EXPECT_TRUE(fs::exists(dir / "shots" / c.picture)) << text;
    }
    // An id the table does not have.
    const int status = RunPuzzleTool(dir, "'" + tools + "/puzzleplay' sample 99", dir / "none.txt");
    EXPECT_NE(status, 0);
    EXPECT_NE(ReadAll(dir / "none.txt").find("no puzzle 99"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
