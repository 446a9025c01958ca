// The game program started headless on the sample set with damaged files in
// its pack: the title id file and the definition file the game's tables are
// read with. Each damaged file is said by its own name, by no other, and the
// game starts and plays on.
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
                                data.string() + " --no-sound --frames 3 > " + log.string() + " 2>&1";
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

// Each run damages the title id and the definitions in one of their ways
// (two files a start keeps the runs few); every alert names a damaged file,
// once, and the game starts.
TEST_F(DamagedStart, TitleIdAndDefinitionsAreSaidByTheirOwnNames) {
    const std::string kTitleId = "savefile/titleid.txt", kGamedef = "script/gamedef.scp";
    const Bytes id = Member(kTitleId), gamedef = Member(kGamedef), inccc = Member("script/inccc.scp");
    ASSERT_EQ(id.size(), 9u);
    const Bytes config = robust::ReadBytes(*dir_ / "sample" / "config.ini");
    struct Said {
        std::string message;
        std::vector<std::string> files;  // the file it names: one of these (a cycle's)
        bool Names(const std::string& file) const {
            for (const std::string& f : files)
                if (file.size() >= f.size() && file.compare(file.size() - f.size(), f.size(), f) == 0) return true;
            return false;
        }
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Bytes>> members;
        std::vector<Said> said;
    };
    const std::string cycle = "definition file includes itself", titleDamage = "damaged title id file",
                      cut = "damaged symbol file";
    const Case cases[] = {
        // "script/inccc.scp" includes the definitions: in their place, they
        // include themselves.
        {"title id cut to half; definitions replaced by the file that includes them",
         {{kTitleId, Bytes(id.begin(), id.begin() + 4)}, {kGamedef, inccc}},
         {{titleDamage, {kTitleId}}, {cycle, {kGamedef}}}},
        // A cycle is said once, by the file the first read that closes it names.
        {"title id emptied; definitions including a file that includes them",
         {{kTitleId, {}}, {kGamedef, Text("#include \"script/inccc3.scp\"\r\n" + std::string(gamedef.begin(), gamedef.end()))}},
         {{titleDamage, {kTitleId}}, {cycle, {kGamedef, "script/inccc3.scp"}}}},
        {"title id flipped; definitions cut inside a line",
         {{kTitleId, FirstBytesInverted(id, 4)}, {kGamedef, Bytes(gamedef.begin(), gamedef.begin() + gamedef.size() / 2)}},
         {{titleDamage, {kTitleId}}, {cut, {kGamedef}}}},
        {"another file as the title id; definitions including their includer",
         {{kTitleId, config}, {kGamedef, Text("#include \"script/inccc.scp\"\r\n" + std::string(gamedef.begin(), gamedef.end()))}},
         {{titleDamage, {kTitleId}}, {cycle, {kGamedef, "script/inccc.scp"}}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = Damaged("start" + std::to_string(n++), c.members);
        std::string out;
        EXPECT_EQ(Game(data, &out), 0) << out;
        const auto alerts = Alerts(out);
        for (const Said& s : c.said) {
            size_t times = 0;
            for (const auto& [message, file] : alerts) times += message == s.message && s.Names(file);
            EXPECT_EQ(times, 1u) << s.message << " " << s.files[0] << "\n" << out;
        }
        // Nothing is said through another file (the tables that miss the
        // definitions' names, say).
        for (const auto& [message, file] : alerts) {
            bool named = false;
            for (const Said& s : c.said) named |= s.Names(file);
            EXPECT_TRUE(named) << message << " / " << file;
        }
    }
}

}  // namespace
