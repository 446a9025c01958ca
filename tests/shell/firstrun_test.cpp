// The game program as a new player first meets it: the windowed sample asks
// before closing, a signal closes as a confirmed close does, and every wrong
// start (no display, no data, an unwritable screenshot) ends with one line
// and a non-zero exit, having written nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "support/sample_set.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every path below a folder, relative to it.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return names;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.insert(it->path().lexically_relative(dir).string());
    return names;
}

// The names the game could write at a data root. The build folder is shared
// with cases running at once, so there only these are compared.
std::set<std::string> GameWrites(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const char* n : {"windowinfo.ini", "config.ini", "_smemory.dat", "savedata"})
        if (fs::exists(dir / n, ec)) names.insert(n);
    return names;
}

class FirstRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("shell_firstrun_" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, *dir_ / "sample"));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }
    // A fresh copy of the sample set, for a run that writes into it.
    fs::path FreshData(const std::string& name) {
        const fs::path to = *dir_ / name;
        fs::remove_all(to);
        fs::copy(*dir_ / "sample", to, fs::copy_options::recursive);
        return to;
    }
    // Runs the game with environment settings and arguments.
    static Result Run(const std::string& env, const std::string& args) {
        const fs::path out = *dir_ / "out.txt", err = *dir_ / "err.txt";
        const std::string cmd = "cd '" + dir_->string() + "' && env " + env + " ASAN_OPTIONS=detect_leaks=0 " +
                                std::string(GAME_PATH) + " " + args + " > '" + out.string() + "' 2> '" +
                                err.string() + "' < /dev/null";
        const int status = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    static constexpr const char* kHeadless = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
    static fs::path* dir_;
};
fs::path* FirstRun::dir_ = nullptr;

TEST_F(FirstRun, TheWindowedSampleAsksBeforeClosing) {
    const char* kQuestion = "退出确认: 是否想退出游戏？";
    // Answered No: the game plays on to its last frame and saves nothing.
    const fs::path no = FreshData("close_no");
    Result r = Run(std::string(kHeadless) + " GAME_ALERT_ANSWER=no",
                   "--data '" + no.string() + "' --close 20 --frames 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(kQuestion), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(no / "windowinfo.ini"));

    // Answered Yes: the placement and the system memory are written and the game ends.
    const fs::path yes = FreshData("close_yes");
    r = Run(kHeadless, "--data '" + yes.string() + "' --close 20 --frames 2000");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(kQuestion), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(yes / "windowinfo.ini"), 16u);
    EXPECT_TRUE(fs::exists(yes / "savedata/_smemory.dat"));

    // Full screen (WindowMode=0) closes without asking.
    const fs::path full = FreshData("close_full");
    std::string config = Read(full / "config.ini");
    const size_t at = config.find("WindowMode=1");
    ASSERT_NE(at, std::string::npos) << config;
    config.replace(at, 12, "WindowMode=0");
    std::ofstream(full / "config.ini", std::ios::binary) << config;
    r = Run(kHeadless, "--data '" + full.string() + "' --close 20 --frames 2000");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(kQuestion), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(full / "windowinfo.ini"));
}

TEST_F(FirstRun, NoDisplayAndNoDriverChosenExitsWithOneLine) {
    const Result r = Run("-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy",
                         "--data '" + (*dir_ / "sample").string() + "' --frames 5");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "no display: set DISPLAY, or SDL_VIDEODRIVER=offscreen for a headless run\n");
}

TEST_F(FirstRun, AFolderWithoutGameDataIsRefusedAndLeftUntouched) {
    fs::create_directories(*dir_ / "empty");
    fs::create_directories(*dir_ / "other/notes");
    std::ofstream(*dir_ / "other/notes/todo.txt") << "buy milk";
    std::ofstream(*dir_ / "other/config.ini") << "[Video]\r\nWindowMode=1\r\n";
    const fs::path build = fs::path(GAME_PATH).parent_path();
    struct Case {
        const char* what;
        std::string args;
        fs::path folder;
        bool shared = false;
    };
    const Case cases[] = {
        {"missing folder", "--data '" + (*dir_ / "missing").string() + "'", *dir_ / "missing"},
        {"empty folder", "--data '" + (*dir_ / "empty").string() + "'", *dir_ / "empty"},
        {"folder of other files", "--data '" + (*dir_ / "other").string() + "'", *dir_ / "other"},
        {"bare build: the program's own folder", "", build, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = [&] { return c.shared ? GameWrites(c.folder) : Listing(c.folder); };
        const std::set<std::string> before = list();
        const Result r = Run(kHeadless, c.args + " --frames 5");
        EXPECT_EQ(r.status, 1);
        // One line: the folder, what is missing, how to make or choose data.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(fs::absolute(c.folder).lexically_normal().string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("makesample"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--data"), std::string::npos) << r.err;
        EXPECT_EQ(list(), before);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(FirstRun, ASignalClosesAsAConfirmedCloseAndLeavesNothingRunning) {
    const fs::path data = FreshData("signal");
    const fs::path log = *dir_ / "signal.log";
    const std::string game = GAME_PATH, root = data.string();
    // The last while the quit question stands unanswered (headless, a
    // question left open waits as its box does): the signal still closes at once.
    const struct {
        int sig;
        bool questionOpen;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        const int sig = c.sig;
        SCOPED_TRACE(sig);
        SCOPED_TRACE(c.questionOpen ? "the quit question open" : "playing");
        fs::remove(data / "windowinfo.ini");
        std::ofstream{log};  // both streams append to it
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Its own session: whatever it starts can be found afterwards.
            ::setsid();
            // As from a terminal: a runner started in the background ignores SIGINT.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (c.questionOpen) ::setenv("GAME_ALERT_ANSWER", "wait", 1);
            if (!std::freopen(log.c_str(), "a", stdout) || !std::freopen(log.c_str(), "a", stderr)) ::_exit(127);
            if (c.questionOpen)
                ::execl(game.c_str(), game.c_str(), "--data", root.c_str(), "--close", "30", static_cast<char*>(nullptr));
            else
                ::execl(game.c_str(), game.c_str(), "--data", root.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Started once the set-up has printed its line; then a little play,
        // or until the quit question is asked (its text on standard error).
        const std::string started = c.questionOpen ? "是否想退出游戏" : "game: data";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (Read(log).find(started) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_EQ(::kill(pid, sig), 0);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            FAIL() << "still running after the signal:\n" << Read(log);
        }
        ASSERT_TRUE(WIFEXITED(status)) << Read(log);
        EXPECT_EQ(WEXITSTATUS(status), 0) << Read(log);
        EXPECT_NE(Read(log).find("closing as confirmed"), std::string::npos) << Read(log);
        // Nothing lost: the close's own writes.
        EXPECT_EQ(fs::file_size(data / "windowinfo.ini"), 16u);
        EXPECT_TRUE(fs::exists(data / "savedata/_smemory.dat"));
        // The sound server ended with the game: nothing of its session is left
        // (a loaded machine may take a few seconds to let it finish).
        std::string left;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        do {
            left.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const auto& e : fs::directory_iterator("/proc")) {
                const std::string name = e.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                const std::string stat = Read(e.path() / "stat");
                const size_t close = stat.rfind(')');
                if (close == std::string::npos) continue;
                int ppid = 0, pgrp = 0, session = 0;
                char state = 0;
                // A zombie has ended: where the init process reaps nothing it stays listed.
                if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) == 4 &&
                    session == pid && state != 'Z')
                    left += e.path().filename().string() + ": " + stat.substr(0, close + 1) + "\n";
            }
        } while (!left.empty() && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(left.empty()) << left;
    }
}

TEST_F(FirstRun, AScreenshotThatCannotBeWrittenFailsWithTheReason) {
    std::ofstream(*dir_ / "plain") << "x";
    const std::string data = "--data '" + (*dir_ / "sample").string() + "' --frames 3 --no-sound --screenshot ";
    // Known before the run: no such folder.
    Result r = Run(kHeadless, data + "'" + (*dir_ / "plain/shot.png").string() + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("plain/shot.png"), std::string::npos) << r.err;
    // Found when writing: a folder nothing can be created in.
    r = Run(kHeadless, data + "/proc/shot.png");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot write /proc/shot.png: "), std::string::npos) << r.err;
}

TEST_F(FirstRun, VersionAndBadOptions) {
    Result r = Run("", "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("game (Varnok engine) ", 0), 0u) << r.out;
    r = Run("", "--frobnicate");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("game: unknown option --frobnicate\n", 0), 0u) << r.err;
    r = Run("", "--frames");
    EXPECT_EQ(r.err.rfind("game: --frames needs a value\n", 0), 0u) << r.err;
    r = Run("", "--close -3");
    EXPECT_EQ(r.err.rfind("game: --close needs a frame count above 0, not '-3'\n", 0), 0u) << r.err;
}

}  // namespace
