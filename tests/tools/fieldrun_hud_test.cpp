// The sample green's signpost played through fieldrun: standing in its
// press-action volume the leader is offered its prompt, and the attack
// button runs its event, whose line reaches the field log.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

TEST(FieldRunHud, TheSignpostOffersItsPromptAndItsEventLogsALine) {
    const fs::path dir = fs::temp_directory_path() / ("fieldrun_hud_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string tools = TOOLS_DIR;
    ASSERT_TRUE(sampleset::MakeSampleSet(tools + "/makesample", dir / "sample"));
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 900 '" +
                            tools + "/fieldrun' sample --frames 200 --place '10:-16,2.5,0,0' --press 160:0 > out.txt 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream log(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The prompt reads the volume's name, a name for a player to read.
    const size_t prompt = text.find("prompt: Signpost (kind 0, event smp01:signpost)");
    ASSERT_NE(prompt, std::string::npos) << text;
    const size_t event = text.find("event: start smp01:signpost", prompt);
    ASSERT_NE(event, std::string::npos) << text;
    EXPECT_NE(text.find("log: The signpost points north.", event), std::string::npos) << text;
    EXPECT_EQ(text.find("ALERT"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
