// Every program of tools/ on bad input: --help answers with the usage and
// 0; an unknown option and a missing input (or an output it cannot write)
// end non-zero with a message on standard error that names what is wrong.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/sample_set.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;  // exit code, or 128 + signal
    std::string out, err;
};

class ToolBadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("tools_bad_input_" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        // A plain file: nothing can be made below it, not even by root.
        std::ofstream(*dir_ / "plain") << "x";
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    static Result Run(const std::string& tool, const std::string& args) {
        const fs::path out = *dir_ / "out.txt", err = *dir_ / "err.txt";
        const std::string cmd = "cd '" + dir_->string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                                "timeout 600 '" + std::string(TOOLS_DIR) + "/" + tool + "' " + args + " > '" +
                                out.string() + "' 2> '" + err.string() + "' < /dev/null";
        Result r;
        const int status = std::system(cmd.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    static fs::path* dir_;
};
fs::path* ToolBadInput::dir_ = nullptr;

// A missing input of each tool, or (for the tools that only write) an output
// below a plain file. Empty: the tool reads and writes no file.
struct Tool {
    const char* name;
    const char* missing;  // arguments; "@" stands for the missing path
    const char* named;    // what the message must name
    bool namesOption = true;  // the bad option is named, not only the usage shown
};

const Tool kTools[] = {
    {"actorsim", "--frames 1 --out @/a", "plain/a_001.png"},
    {"actorview", "--out @/a.png", "plain/a.png"},
    {"efxview", "@/fx.ite 100", "plain/fx.ite"},
    {"fadedemo", "--fade @/f.png", "plain/f.png"},
    {"fieldrun", "@/data", "plain/data"},
    {"fontview", "--metrics @/pspfont.dat", "pspfont.dat"},
    {"fuzz_seeds", "@/seeds", "plain/seeds"},
    {"gametables", "@/data", "plain/data"},
    {"gpudemo", "--frames 1 @/g.png", "plain/g.png"},
    {"imageview", "@/picture.itp", "plain/picture.itp"},
    {"itepack", "@/fx.ite pack.ccl list.txt", "plain/fx.ite"},
    {"kerneldemo", "--frames 1 --out @/k.png", "plain/k.png"},
    {"loadingview", "--data @/data out.png", "plain/data"},
    {"mapinfo", "@/data m01", "plain/data"},
    {"makesample", "@/sample", "plain/sample"},
    {"menuview", "@/data MENUDEMO", "plain/data"},
    {"mtdtool", "list @/script.mtd", "plain/script.mtd"},
    {"modelinfo", "@/model.it3", "plain/model.it3"},
    {"packmaker", "@/folder .", "plain/folder"},
    {"padview", "--frames 1 --out @/p.png", "plain/p.png"},
    {"puzzleplay", "@/data 1", "plain/data"},
    {"saveinfo", "@/image.bin", "plain/image.bin"},
    {"scpasm", "@/in.txt out.bin", "plain/in.txt"},
    {"scprun", "@/script.bin main", "plain/script.bin"},
    {"setupview", "@/data", "plain/data"},
    {"slotview", "--out @/slots", "plain/slots"},
    {"soundplay", "--out @/snd --seconds 1", "plain/snd"},
    {"texdemo", "--out @/t.png", "plain/t.png"},
    {"touchlistdemo", "--out @/list", "plain/list"},
    {"voicetable", "@/data", "plain/data/text/voice.tbb"},
    {"tonvault.dll", "", ""},
};

// The tool's name in a failing case's report.
void PrintTo(const Tool& t, std::ostream* os) { *os << t.name; }

std::string Substitute(std::string args, const std::string& path) {
    for (size_t at; (at = args.find('@')) != std::string::npos;) args.replace(at, 1, path);
    return args;
}

// Every program of tools/ has its row (NAME_PART.cpp beside NAME.cpp is a part of NAME).
TEST_F(ToolBadInput, EveryToolHasItsRow) {
    size_t programs = 0;
    for (const auto& entry : fs::directory_iterator(TOOLS_SOURCE_DIR)) {
        const std::string stem = entry.path().stem().string();
        const fs::path owner = fs::path(TOOLS_SOURCE_DIR) / (stem.substr(0, stem.find('_')) + ".cpp");
        if (entry.path().extension() == ".cpp" && (stem.find('_') == std::string::npos || !fs::exists(owner))) ++programs;
    }
    EXPECT_EQ(programs, std::size(kTools));
}

// One case a tool, so that the tools' runs go side by side.
class ToolBadInputEach : public ToolBadInput, public ::testing::WithParamInterface<Tool> {};

TEST_P(ToolBadInputEach, AnswersHelpBadOptionsAndMissingFiles) {
    const Tool& t = GetParam();
    const Result help = Run(t.name, "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("usage"), std::string::npos) << help.out;

    const Result bad = Run(t.name, "--no-such-option");
    EXPECT_NE(bad.status, 0);
    EXPECT_LT(bad.status, 128) << "killed by a signal: " << bad.err;
    if (t.namesOption) {
        EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
    } else {
        EXPECT_FALSE(bad.err.empty());
    }

    if (!*t.missing) return;
    const Result missing = Run(t.name, Substitute(t.missing, (*dir_ / "plain").string()));
    EXPECT_NE(missing.status, 0) << missing.out;
    EXPECT_LT(missing.status, 128) << "killed by a signal: " << missing.err;
    EXPECT_FALSE(missing.err.empty());
    EXPECT_EQ(missing.err.find("terminate called"), std::string::npos) << missing.err;
    if (*t.named) {
        EXPECT_NE(missing.err.find(t.named), std::string::npos) << missing.err;
    }
}

// Inputs of the wrong kind: a folder where a file is read, an empty folder
// where a data folder is played, a text file where a model is read, an output
// beside the working folder. Each ends with exit 1 and one line naming the
// path, never with an abort; no folder is made above the one asked for.
TEST_F(ToolBadInput, WrongKindsOfPathEndWithOneClearLine) {
    fs::create_directories(*dir_ / "empty");
    fs::create_directories(*dir_ / "folder");
    std::ofstream(*dir_ / "folder/a.txt") << "a";
    std::ofstream(*dir_ / "two.it3") << "ab";
    struct Case {
        const char* tool;
        const char* args;
        const char* named;
    };
    const Case cases[] = {
        {"saveinfo", "folder", "folder"},
        {"modelinfo", "folder", "folder"},
        {"modelinfo", "two.it3", "two.it3"},
        {"fieldrun", "empty", "empty"},
        {"setupview", "empty", "empty"},
        {"gametables", "empty", "empty"},
        {"efxview", "--data empty efx/common.ite 100940", "empty"},
        {"actorsim", "--data empty --frames 1", "empty"},
        {"slotview", "--out no/such/parents/slots", "no/such/parents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const Result r = Run(c.tool, c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(*dir_ / "no")) << "a folder above the output was made";
    // A bare output name is a file in the working folder.
    const Result sound = Run("soundplay", "--out snd --seconds 1");
    EXPECT_LT(sound.status, 128) << sound.err;
    // The pack maker makes its output folder, but only that one.
    const Result pack = Run("packmaker", "folder made");
    EXPECT_EQ(pack.status, 0) << pack.err;
    EXPECT_TRUE(fs::exists(*dir_ / "made/data.lst"));
    const Result deep = Run("packmaker", "folder none/made");
    EXPECT_EQ(deep.status, 1);
    EXPECT_NE(deep.err.find("none/made"), std::string::npos) << deep.err;
    EXPECT_FALSE(fs::exists(*dir_ / "none"));
}

// The README's example: a fresh sample set packs into a folder not yet made.
TEST_F(ToolBadInput, AFreshSamplePacksIntoANewFolder) {
    ASSERT_TRUE(sampleset::MakeSampleSet(std::string(TOOLS_DIR) + "/makesample", *dir_ / "sample"));
    const Result r = Run("packmaker", "sample pack");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(*dir_ / "pack/data.lst"));
    EXPECT_TRUE(fs::exists(*dir_ / "pack/data.psa"));
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolBadInputEach, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
