// The sample's new game headless: makesample writes the sample set, fieldrun
// plays the title's "New game" into the field, runs its frames and returns to
// the title through the exit request; "system:gamestart" runs on the way.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

int RunCommand(const fs::path& dir, const std::string& command, const fs::path& out) {
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 300 " +
                            command + " > '" + out.string() + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FieldRun, NewGameEntersTheFieldRunsGamestartAndReturns) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_EQ(RunCommand(dir, "'" + tools + "/makesample' sample", dir / "make.txt"), 0);
    const int status = RunCommand(dir, "'" + tools + "/fieldrun' sample --frames 4", dir / "out.txt");
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_EQ(status, 0) << text;
    const size_t init = text.find("init: new game, difficulty 0");  // the title's default choice
    const size_t queued = text.find("queue system:gamestart (loaded)");
    const size_t started = text.find("event: started");
    const size_t ended = text.find("event: ended");
    const size_t entered = text.find("field entered");
    const size_t exit = text.find("exit requested");
    const size_t back = text.find("back at the title");
    ASSERT_NE(init, std::string::npos) << text;
    ASSERT_NE(queued, std::string::npos) << text;
    ASSERT_NE(entered, std::string::npos) << text;
    ASSERT_NE(back, std::string::npos) << text;
    EXPECT_LT(init, queued);
    EXPECT_LT(queued, entered);
    // "system:gamestart" runs to its end in the field's first frames.
    ASSERT_NE(started, std::string::npos) << text;
    ASSERT_NE(ended, std::string::npos) << text;
    EXPECT_LT(queued, started);
    EXPECT_LT(started, ended);
    EXPECT_LT(ended, exit);
    EXPECT_LT(entered, exit);
    EXPECT_LT(exit, back);
    EXPECT_NE(text.find("field: shutdown"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
