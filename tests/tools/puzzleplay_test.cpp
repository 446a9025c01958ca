// The sample puzzles end to end: makesample writes them, puzzleplay plays
// each to its end by scripted touch and pad input and draws the screen.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

int RunPuzzleTool(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct PuzzleCase {
    int id;
    const char* result;  // a line the tool must print
    const char* picture;
};

const PuzzleCase kPuzzles[] = {
    {1, "puzzle 1 solved", "puzzle1_03_solved.png"},
    {2, "puzzle 2 solved", "puzzle2_05_solved.png"},
    {3, "puzzle 3 solved", "puzzle3_03_solved.png"},
    {4, "dial 2 flag 722 = 8", "puzzle4_01_set.png"},
};

void PrintTo(const PuzzleCase& c, std::ostream* os) { *os << "puzzle " << c.id; }

// A folder of the case's own holding the sample set.
fs::path SampleFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// One case a puzzle, so that the plays go side by side.
class PuzzlePlayTool : public ::testing::TestWithParam<PuzzleCase> {};

TEST_P(PuzzlePlayTool, SamplePuzzlePlaysToItsEnd) {
    const PuzzleCase& c = GetParam();
    const fs::path dir = SampleFolder("puzzleplay_" + std::to_string(c.id));
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const fs::path out = dir / ("out" + std::to_string(c.id) + ".txt");
    const int status = RunPuzzleTool(dir, "'" + tools + "/puzzleplay' sample " + std::to_string(c.id) + " --out shots", out);
    const std::string text = ReadAll(out);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find(c.result), std::string::npos) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(dir / "shots" / c.picture)) << text;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Puzzles, PuzzlePlayTool, ::testing::ValuesIn(kPuzzles),
                         [](const ::testing::TestParamInfo<PuzzleCase>& info) { return std::to_string(info.param.id); });

// An id the table does not have.
TEST(PuzzlePlayToolIds, AnIdTheTableDoesNotHaveIsRefused) {
    const fs::path dir = SampleFolder("puzzleplay_none");
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const int status = RunPuzzleTool(dir, "'" + tools + "/puzzleplay' sample 99", dir / "none.txt");
    EXPECT_NE(status, 0);
    EXPECT_NE(ReadAll(dir / "none.txt").find("no puzzle 99"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
