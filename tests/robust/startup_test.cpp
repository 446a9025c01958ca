// The game program started headless on the sample set with changed files in
// its pack: the title id file and the definition file the game's tables are
// read with. Only a damaged file is said, by its own name, and the game
// starts and plays on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/pack_writer.h"
#include "robust/sample_pack.h"
#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;
using robust::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes FirstBytesInverted(Bytes b, size_t n) {
    for (size_t i = 0; i < b.size() && i < n; ++i) b[i] = uint8_t(~b[i]);
    return b;
}

// The alerts of a headless run's output: each one's message line and the
// line after it (the file it names, when it names one).
std::vector<std::pair<std::string, std::string>> Alerts(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> said;
    const std::string mark = "ALERT: ";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const size_t line = at + mark.size(), eol = out.find('\n', line);
        if (eol == std::string::npos) break;
        const size_t eol2 = out.find('\n', eol + 1);
        said.emplace_back(out.substr(line, eol - line), out.substr(eol + 1, eol2 == std::string::npos ? std::string::npos : eol2 - eol - 1));
    }
    return said;
}

class DamagedStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("robust_start_" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, *dir_ / "sample"));
        members_ = new std::vector<fixtures::PackFile>(robust::ReadPackFiles(*dir_ / "sample"));
        ASSERT_GT(members_->size(), 50u);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
        delete members_;
    }
    static const Bytes& Member(const std::string& path) {
        for (const fixtures::PackFile& f : *members_)
            if (f.path == path) return f.bytes;
        static const Bytes none;
        ADD_FAILURE() << "no member " << path;
        return none;
    }
    // A copy of the set whose pack holds these members in place of its own.
    fs::path Damaged(const std::string& name, const std::vector<std::pair<std::string, Bytes>>& members) {
        const fs::path to = *dir_ / name, from = *dir_ / "sample";
        fs::remove_all(to);
        fs::create_directories(to);
        for (const auto& e : fs::directory_iterator(from)) {
            const std::string file = e.path().filename().string();
            if (file != "data.lst" && file != "data.psa") fs::copy(e.path(), to / file, fs::copy_options::recursive);
        }
        std::vector<fixtures::PackFile> files = *members_;
        for (const auto& [path, bytes] : members) {
            bool found = false;
            for (fixtures::PackFile& f : files)
                if (f.path == path) {
                    f.bytes = bytes;
                    found = true;
                }
            EXPECT_TRUE(found) << path;
        }
        std::string error;
        EXPECT_TRUE(fixtures::WritePack(to.string(), files, &error)) << error;
        return to;
    }
    static int Game(const fs::path& data, std::string* out) {
        const fs::path log = data / "game.log";
        const std::string cmd = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(GAME_PATH) + " --data " +
                                data.string() + " --no-sound --one-step --frames 3 > " + log.string() + " 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream in(log, std::ios::binary);
        *out = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static fs::path* dir_;
    static std::vector<fixtures::PackFile>* members_;
};
fs::path* DamagedStart::dir_ = nullptr;
std::vector<fixtures::PackFile>* DamagedStart::members_ = nullptr;

// The start with the title id and the definitions the game's tables are
// read with, changed in one of their ways each run (two files a start keeps
// the runs few). A title id of any length or bytes is taken as it is, and a
// definitions include that closes a cycle ends it: neither is said by an
// alert, and the tables read as with the sample's own definitions. A
// definition file cut inside a line is damaged and said by its own name, by
// no other. Every run starts the game.
TEST_F(DamagedStart, TitleIdAndDefinitionCyclesStartWithoutAnAlert) {
    const std::string kTitleId = "savefile/titleid.txt", kGamedef = "script/gamedef.scp";
    const Bytes id = Member(kTitleId), gamedef = Member(kGamedef);
    ASSERT_EQ(id.size(), 9u);
    const Bytes config = robust::ReadBytes(*dir_ / "sample" / "config.ini");
    const std::string gamedefText(gamedef.begin(), gamedef.end());
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> members;
        std::string cycle;  // the cycle's other file: its line names it or the definitions ("" no cycle)
        bool cut;           // the definitions said damaged, and nothing else
    };
    const Case cases[] = {
        {"title id of another file's length; definitions as made", {{kTitleId, config}}, "", false},
        // "script/inccc3.scp" and "script/inccc.scp" include the definitions.
        {"title id emptied; definitions including a file that includes them",
         {{kTitleId, {}}, {kGamedef, Text("#include \"script/inccc3.scp\"\r\n" + gamedefText)}},
         "script/inccc3.scp", false},
        {"title id flipped; definitions including their includer",
         {{kTitleId, FirstBytesInverted(id, 4)}, {kGamedef, Text("#include \"script/inccc.scp\"\r\n" + gamedefText)}},
         "script/inccc.scp", false},
        {"title id cut to four; definitions cut inside a line",
         {{kTitleId, Bytes(id.begin(), id.begin() + 4)}, {kGamedef, Bytes(gamedef.begin(), gamedef.begin() + gamedef.size() / 2)}},
         "", true},
    };
    auto tablesLine = [](const std::string& out) {
        const size_t at = out.find("game: tables ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    std::string asMade;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = Damaged("start" + std::to_string(n++), c.members);
        std::string out;
        EXPECT_EQ(Game(data, &out), 0) << out;
        const auto alerts = Alerts(out);
        if (c.cut) {
            ASSERT_EQ(alerts.size(), 1u) << out;
            EXPECT_EQ(alerts[0].first, "damaged symbol file");
            EXPECT_TRUE(alerts[0].second.ends_with(kGamedef)) << alerts[0].second;
            continue;
        }
        EXPECT_TRUE(alerts.empty()) << out;
        const std::string tables = tablesLine(out);
        ASSERT_FALSE(tables.empty()) << out;
        if (asMade.empty()) asMade = tables;
        EXPECT_EQ(tables, asMade);
        const size_t cycle = out.find(": definition file includes itself");
        if (c.cycle.empty()) {
            EXPECT_EQ(cycle, std::string::npos) << out;
        } else {
            ASSERT_NE(cycle, std::string::npos) << out;
            const std::string before = out.substr(0, cycle);
            EXPECT_TRUE(before.ends_with(c.cycle) || before.ends_with(kGamedef)) << out;
            EXPECT_EQ(out.find(": definition file includes itself", cycle + 1), std::string::npos) << "said once";
        }
    }
}

}  // namespace
