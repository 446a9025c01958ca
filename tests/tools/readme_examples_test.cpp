// Every example command of the README, run as it is written there: the
// game's runs through scripts/run-game.sh and the tools' lines under build/.
// The script's own work before it plays (installing, building, making the
// sample) is the set-up that CI's README stage runs; here its last step runs
// the game the same way, on a copy of the sample set. Each example must end
// with exit 0, raise no alert and write every picture it names. Commands
// with placeholders (DIR, FILE, ...), the set-up, the build and the
// benchmarks are not examples to run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_set.h"
#include "support/undrawn_frames.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool HasPlaceholder(const std::string& command) {
    for (const std::string& w : Words(command))
        for (const char* p : {"DIR", "FILE", "N", "PREFIX", "OUT", "F:FILE", "WxH", "FILE.png"})
            if (w == p || w.find(std::string(p) + "/") == 0) return true;
    return false;
}

// The commands of the README's sh blocks (continued lines joined, comments
// dropped) and its inline commands that start with build/.
std::vector<std::string> ReadmeCommands() {
    const std::string text = ReadText(fs::path(TOOLS_SOURCE_DIR) / ".." / "README.md");
    std::vector<std::string> out;
    std::istringstream in(text);
    bool block = false;
    std::string pending, prose;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            block = line == "```sh";
            continue;
        }
        if (block) {
            if (const size_t hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
            const bool continued = !line.empty() && line.back() == '\\';
            if (continued) line.pop_back();
            pending += line + " ";
            if (!continued) {
                if (!Words(pending).empty()) out.push_back(pending);
                pending.clear();
            }
            continue;
        }
        prose += line + " ";
    }
    // Inline commands may run over a line's end.
    static const std::regex inlineCommand("`(build/[a-z_]+ [^`]*)`");
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), inlineCommand); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    std::vector<std::string> kept;
    for (const std::string& c : out) {
        const std::vector<std::string> w = Words(c);
        bool skip = HasPlaceholder(c);
        for (const std::string& word : w)
            skip |= word == "cmake" || word.find("bench") != std::string::npos || word == "scripts/run-tests.sh";
        // The bare run of the game (a window to play in) is the set-up.
        skip |= w.size() >= 2 && w.back() == "scripts/run-game.sh";
        if (!skip) kept.push_back(c);
    }
    return kept;
}

class ReadmeExample : public ::testing::TestWithParam<std::string> {};

TEST(ReadmeExamples, TheReadmeHasExamplesOfTheGameAndTheTools) {
    int game = 0, tools = 0;
    for (const std::string& c : ReadmeCommands()) (c.find("run-game.sh") != std::string::npos ? game : tools) += 1;
    EXPECT_GE(game, 10);
    EXPECT_GE(tools, 3);
}

TEST_P(ReadmeExample, RunsAsWritten) {
    const fs::path dir = fs::temp_directory_path() / ("readme_" + std::to_string(::getpid()));
    fs::create_directories(dir / "build");
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", dir / "build/sample"));
    const std::string bin = TOOLS_DIR;
    std::string command = GetParam();
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = command.find(from, at)) != std::string::npos; at += to.size()) command.replace(at, from.size(), to);
    };
    // The script plays build/sample with build/game once it has built them.
    replaceAll("bash scripts/run-game.sh", "build/game --data build/sample");
    replaceAll("/tmp/", (dir / "tmp").string() + "/");
    fs::create_directories(dir / "tmp");
    // The programs of build/ are the ones this build made.
    for (const auto& entry : fs::directory_iterator(bin))
        if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
            fs::create_symlink(entry.path(), dir / "build" / entry.path().filename());
    const std::string log = (dir / "log.txt").string();
    // A game run that keeps pictures draws only their frames, as the
    // end-to-end cases do (the same pictures, a fraction of the shading);
    // a timing run draws every frame.
    const std::string game = "build/game --data build/sample";
    const bool skipping = command.find(game) != std::string::npos && command.find("--frame-times") == std::string::npos &&
                          command.find(".png") != std::string::npos;
    const fs::path data = dir / "build/sample", before = dir / "sample.before";
    const int status = undrawn::Run(data, before, log, skipping, [&](const std::string& extra) {
        std::string run = command;
        if (!extra.empty()) run.insert(run.find(game) + game.size(), " " + extra);
        const std::string shell = "cd '" + dir.string() + "' && ASAN_OPTIONS=detect_leaks=0 timeout 600 bash -c '" + run +
                                  "' > '" + log + "' 2>&1 < /dev/null";
        return std::system(shell.c_str());
    });
    const std::string output = ReadText(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    EXPECT_EQ(output.find("ALERT"), std::string::npos) << command << "\n" << output;
    // Every picture the example names is written.
    static const std::regex picture("([A-Za-z0-9_./-]+\\.png)");
    for (auto it = std::sregex_iterator(command.begin(), command.end(), picture); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str();
        if (const size_t colon = name.rfind(':'); colon != std::string::npos) name = name.substr(colon + 1);
        EXPECT_TRUE(fs::exists(fs::path(name).is_absolute() ? fs::path(name) : dir / name)) << name << " of " << command;
    }
    // The save example writes the first slot, as the README says.
    if (command.find("slot_screen.png") != std::string::npos) {
        EXPECT_TRUE(fs::exists(dir / "build/sample/savedata/vitasave/slot0001/SAVEDATA.DAT")) << command;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = "Example" + std::to_string(info.index);
    for (const std::string& w : Words(info.param)) {
        if (w.rfind("build/", 0) == 0 && w != "build/game" && w != "build/sample") {
            for (char c : w.substr(6))
                if (std::isalnum(static_cast<unsigned char>(c))) name += c;
            break;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, ::testing::ValuesIn(ReadmeCommands()), CaseName);

}  // namespace
