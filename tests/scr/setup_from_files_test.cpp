// The game's set-up steps of the script engine over files on disk: sets from
// the punctuation files, definition files by #include, resident scripts
// loaded by name, and a script run from its file.
#include <fstream>

#include "core/path.h"

#include "fixtures/file_layer.h"
#include "scr_support.h"
#include "support/scoped.h"

namespace scrtest {
namespace {

class ScrFilesTest : public ScrTest {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        ScrTest::SetUp();
        fixtures::TearDownScriptEngine();  // start from nothing, as the game does
        dir = filetest::MakeTempFolder();
        ASSERT_TRUE(fixtures::WriteScriptSampleData(dir));
        game.SetDataRoot(dir.c_str());
    }
    void TearDown() override {
        ScrTest::TearDown();
        filetest::RemoveFolder(dir);
    }
    std::string Root(const char* rel) {
        char out[kPathMax];
        return game.MakeRootPath(rel, out, sizeof out) ? out : "";
    }
    std::string dir;
};

TEST_F(ScrFilesTest, GameSetUpSequence) {
    ScrOperatorBase& ops = ScrText();
    InitScriptThreads(ScrThreads());
    ASSERT_EQ(ops.InitNormalPunct(), 1);
    ScrOpePunc().SetPunc(Root("inc/opepunc.txt").c_str(), &ops);
    EXPECT_GE(ScrOpePunc().set, 0);
    EXPECT_GE(ops.LoadPunctuation(Root("inc/monspunc.txt").c_str(), "MONSPUNC"), 0);
    EXPECT_GT(ops.LoadSource(Root("script/inccc2.scp").c_str(), ops.NormalSet()), 0);
    EXPECT_GE(ops.LoadPunctuation(Root("inc/argpunc.txt").c_str(), "ARG_PUNC"), 0);
    EXPECT_EQ(InitScriptPunctuation(), 1);
    EXPECT_GE(ScrPunctSetScr(), 0);
    for (const char* name : {"item", "system", "npc"}) EXPECT_GT(LoadScript(name), 0) << name;
    EXPECT_EQ(LoadScript("missing"), -1);
    EXPECT_EQ(LoadedScriptCount(), 3);
    EXPECT_EQ(CheckScriptLabel("item:use"), 1);
    EXPECT_EQ(CheckScriptLabel("item:nope"), 0);
    EXPECT_EQ(CheckScriptLabel("itemuse"), 0);
    EXPECT_EQ(LoadedScriptCount(), 3);

    // A table that includes the definition file sees its names.
    const std::string table = "#include \"script/inccc2.scp\"\r\nrow, PARTY_MAX\r\n";
    int32_t t = ops.LoadSourceFromMemory("party.tbl", table.data(), table.size(), ops.NormalSet());
    EXPECT_EQ(ops.GetInt(t, "PARTY_MAX", nullptr), 4);
    EXPECT_EQ(ops.GetInt(t, "MEMBER_C", nullptr), 2);
    EXPECT_FLOAT_EQ(ops.GetFloat(t, "WALK_SPEED", nullptr), 0.5f);

    // The demo script runs from its file, its thread from the same file.
    GameFlagWrite(5, 9);
    int32_t demo = LoadScript("demo");
    ASSERT_GT(demo, 0);
    EXPECT_EQ(RunToEnd(demo, "main"), 5);
    EXPECT_EQ(game.events, (std::vector<std::string>{"five is nine", "helper ran", "helper done"}));

    // The game's release.
    StopAllScriptThreads(ScrThreads());
    EXPECT_EQ(ReleaseAllScripts(), 1);
    EXPECT_EQ(LoadedScriptCount(), 0);
    EXPECT_EQ(ScrPunctSetScr(), -1);
    ops.ReleaseAll();
    EXPECT_EQ(ops.LiveSlotCount(), 0);
    EXPECT_EQ(alerts.Count(), 0u);
}

// A compiled script file without the magic, or naming no function, fails
// to load with no message (one line on the error stream); one with the
// magic whose function table runs past the file is damaged, said naming it.
TEST_F(ScrFilesTest, CompiledScriptsThatDoNotLoad) {
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(Root(name), std::ios::binary) << bytes;
    };
    const std::string magic("ZUK_SCP\0", 8);
    auto word = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    struct Case {
        const char* name;
        std::string bytes;
        const char* said;  // on the error stream after the path ("" an alert instead)
    } const cases[] = {
        {"foreign", "this is no compiled script at all", ": no compiled script; the script is not loaded\n"},
        {"empty", "", ": no compiled script; the script is not loaded\n"},
        {"nofunc", magic + word(1) + word(0), ": no function; the script is not loaded\n"},
        {"cut", magic + word(1) + word(3) + std::string(20, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("script/") + c.name + ".bin";
        write(file.c_str(), c.bytes);
        alerts.Clear();
        testsupport::Captured captured;
        EXPECT_EQ(LoadScript(c.name), -1);
        const std::string said = captured.Take();
        if (*c.said) {
            EXPECT_EQ(said, Root(file.c_str()) + c.said);
            EXPECT_EQ(alerts.Count(), 0u);
        } else {
            EXPECT_EQ(said, "");
            ASSERT_EQ(alerts.Count(), 1u);
            EXPECT_EQ(alerts.Messages()[0], "damaged script file\n");
            EXPECT_EQ(alerts.Files()[0], Root(file.c_str()));
        }
    }
}

TEST_F(ScrFilesTest, MissingPunctuationFileAlerts) {
    ScrOperatorBase& ops = ScrText();
    ops.InitNormalPunct();
    ScrOpePunc().SetPunc(Root("inc/none.txt").c_str(), &ops);
    EXPECT_EQ(ScrOpePunc().set, -1);
    EXPECT_EQ(alerts.CountOf("SetPunc hen\n"), 1u);
    EXPECT_EQ(ops.LoadSource(Root("inc/none.txt").c_str(), ops.NormalSet()), -1);
}

}  // namespace
}  // namespace scrtest
