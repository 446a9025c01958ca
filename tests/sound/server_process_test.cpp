// The real server program, started by the client and spoken to over the socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/file_layer.h"
#include "fixtures/sound_writer.h"
#include "platform/clock.h"
#include "platform/msgchan.h"
#include "sound/csound.h"
#include "recording_server.h"
#include "server_process.h"
#include "support/scoped.h"

using soundtest::kPatienceMs;
using soundtest::Patient;
using soundtest::ServerGuard;
using soundtest::WaitFor;

namespace {

class SoundServerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        tone = dir + "/debug/se/tone.wav";
        // Long enough to play on through the checks on a loaded machine.
        fixtures::WriteFile(tone, fixtures::WavBytes(fixtures::Tone(440, 8.0, 0.5f, 2, 48000), 2, 48000));
    }
    void TearDown() override { filetest::RemoveFolder(dir); }
    std::string dir, tone;
};

TEST_F(SoundServerProcess, StartsPlaysCountsStopsAndComesBackAfterBeingKilled) {
    CSound sound;
    sound.SetEndpoint(soundtest::UniqueEndpoint("proc"));
    sound.SetDataFolder(dir);
    sound.SetRestartBackoff(20, 100);
    // A sanitized server on a loaded machine may start, or decode the first
    // play of a file, for longer than the game's own bounds.
    Patient(sound);
    int32_t firstPid = 0;
    {
        ServerGuard guard{sound};
        ASSERT_EQ(sound.Connect(77, SOUND_SERVER_DIR), 1);
        firstPid = sound.StartedServer();
        ASSERT_GT(firstPid, 0);
        EXPECT_GT(sound.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1.0f, 1.0f, 9, 1.0f), 0);
        sound.PlaySound(tone.c_str(), 0, 0, 0, 0, 0, 1.0f, 1.0f, 0, 1.0f);
        EXPECT_EQ(sound.CountPlaying("tone"), 2);
        EXPECT_EQ(sound.IsLabelPlaying(9), 1);
        sound.StopByName("tone", 1, 0, 1);  // the oldest: label 9
        EXPECT_EQ(sound.IsLabelPlaying(9), 0);
        EXPECT_EQ(sound.CountPlaying("tone"), 1);
        EXPECT_EQ(sound.StopAll(), 1);
        EXPECT_EQ(sound.CountPlaying("tone"), 0);

        // Killed: the next request is dropped, a new server is started, and
        // requests reach it once it is up.
        plat::StopProcess(firstPid);
        EXPECT_EQ(sound.SetMusicVolume(0), 0);
        ASSERT_TRUE(WaitFor([&] { return sound.SetMusicVolume(0) == 1; }, kPatienceMs));
        EXPECT_NE(sound.StartedServer(), firstPid);
        EXPECT_GT(sound.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1.0f, 1.0f, 4, 1.0f), 0);
        EXPECT_EQ(sound.IsLabelPlaying(4), 1);
        int32_t second = sound.StartedServer();
        sound.Disconnect();
        // The disconnect ends the server.
        EXPECT_TRUE(WaitFor([&] { return !plat::ProcessRunning(second); }, kPatienceMs));
    }
}

// The game's own server gets its endpoint as a socket the game bound before
// starting it: the private name is on no command line (which every local
// user can read), and a listener on that name that is not the server the
// game started is never spoken to.
TEST_F(SoundServerProcess, PrivateNameStaysOffTheCommandLineAndStrangersAreNotUsed) {
    CSound sound;  // a private name, as the game has it
    sound.SetDataFolder(dir);
    Patient(sound);
    const std::string first = sound.Endpoint();
    soundtest::RecordingServer stranger(first);
    ASSERT_TRUE(stranger.Listening());
    ServerGuard guard{sound};
    ASSERT_EQ(sound.Connect(77, SOUND_SERVER_DIR), 1);
    const int32_t pid = sound.StartedServer();
    ASSERT_GT(pid, 0);
    EXPECT_NE(sound.Endpoint(), first);
    EXPECT_TRUE(stranger.Take().empty());
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(cmdline.find("--listen-fd"), std::string::npos);
    EXPECT_EQ(cmdline.find(sound.Endpoint()), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("TONVAULT"), std::string::npos) << cmdline;
    EXPECT_EQ(sound.SetMusicVolume(0), 1);
    EXPECT_TRUE(stranger.Take().empty());
}

TEST_F(SoundServerProcess, FolderWithSpacesAndShellCharactersIsOneArgument) {
    std::string odd = dir + "/with space;touch pwned";
    std::filesystem::create_directories(odd);
    std::filesystem::copy_file(std::string(SOUND_SERVER_DIR) + "/tonvault.dll", odd + "/tonvault.dll");
    CSound sound;
    sound.SetEndpoint(soundtest::UniqueEndpoint("odd"));
    Patient(sound);
    ServerGuard guard{sound};
    EXPECT_EQ(sound.Connect(77, odd.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
}

TEST_F(SoundServerProcess, ServerProgramAnswersHelpAndRejectsBadArguments) {
    std::string server = std::string(SOUND_SERVER_DIR) + "/tonvault.dll";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{server, "--help"}, std::vector<std::string>{server, "--bogus"},
          std::vector<std::string>{server, "--linger", "x"}}) {
        int32_t pid = plat::StartProcess(args);
        ASSERT_GT(pid, 0);
        // A hang guard: a sanitized start-up on a loaded machine is slow.
        EXPECT_TRUE(WaitFor([&] { return !plat::ProcessRunning(pid); }, kPatienceMs)) << args[1];
        if (plat::ProcessRunning(pid)) plat::StopProcess(pid);
    }
}

}  // namespace

namespace {

// A server program in its own folder: a shell script with this body.
std::string ScriptServer(const std::string& dir, const std::string& name, const std::string& body) {
    const std::string folder = dir + "/" + name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/tonvault.dll") << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(folder + "/tonvault.dll", std::filesystem::perms::owner_all);
    return folder;
}

// A loaded machine runs the server late: the game waits for its word, not
// for a fixed time, and has sound.
TEST_F(SoundServerProcess, ServerThatStartsSlowlyIsWaitedForAndConnected) {
    const std::string folder =
        ScriptServer(dir, "slow", "sleep 2.5\nexec '" + std::string(SOUND_SERVER_DIR) + "/tonvault.dll' \"$@\"");
    CSound sound;
    sound.SetDataFolder(dir);
    Patient(sound);  // the bound; the old start gave up after two seconds
    ServerGuard guard{sound};
    testsupport::Captured err;
    ASSERT_EQ(sound.Connect(77, folder.c_str()), 1);
    EXPECT_EQ(err.Take(), "");
    EXPECT_TRUE(sound.ServerAnswered());
    EXPECT_EQ(sound.StartCount(), 1);
    EXPECT_EQ(sound.SetMusicVolume(0), 1);
}

// Sound that stays off says why, once, on the error stream; a server that
// ends before its word is not waited for.
TEST_F(SoundServerProcess, StartThatFailsSaysWhy) {
    const struct {
        const char* what;
        std::string folder;
        std::string said;
    } cases[] = {
        {"no program", dir + "/none", "could not start " + dir + "/none/tonvault.dll: No such file or directory"},
        {"ends at once", ScriptServer(dir, "ends", "exit 3"), "ends/tonvault.dll ended before it was ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSound sound;
        sound.SetEndpoint(soundtest::UniqueEndpoint("fails"));
        sound.SetStartWait(kPatienceMs);  // waited out only when the end is missed
        sound.SetRestartBackoff(kPatienceMs, kPatienceMs);
        const uint64_t t0 = plat::NowUs();
        testsupport::Captured err;
        EXPECT_EQ(sound.Connect(77, c.folder.c_str()), 0);
        const std::string said = err.Take();
        EXPECT_LT(plat::NowUs() - t0, kPatienceMs * 1000ull);
        EXPECT_NE(said.find("sound off: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(sound.ServerAnswered());
    }
}

TEST_F(SoundServerProcess, ServerThatNeverAnswersCostsStartUpOnlyNeverARequest) {
    // Mute for as long as a hang guard allows: a server that ended would be
    // started anew, however slowly the test ran.
    const std::string folder = ScriptServer(dir, "mute", "exec sleep 3600");
    CSound sound;
    sound.SetEndpoint(soundtest::UniqueEndpoint("mute"));
    ServerGuard guard{sound};
    sound.SetStartWait(1000);  // the bound under test: this server never says it is ready
    uint64_t t0 = plat::NowUs();
    testsupport::Captured err;
    EXPECT_EQ(sound.Connect(77, folder.c_str()), 0);  // waits out the bound at start-up
    const std::string said = err.Take();
    EXPECT_GE(plat::NowUs() - t0, 1000000u);
    EXPECT_NE(said.find("mute/tonvault.dll did not say it was ready within 1000 ms"), std::string::npos) << said;
    int32_t pid = sound.StartedServer();
    ASSERT_GT(pid, 0);
    // A request that waited for the server would wait out the patience: half
    // of it for all twenty holds on any load and never on that fault (the
    // loop stops there rather than wait twenty times). The grace covers the
    // whole test, so no start is due however slowly it runs, and no back-off
    // holds a second start back.
    sound.SetStartGrace(4 * kPatienceMs);
    sound.SetRestartBackoff(0, 0);
    sound.SetReplyTimeout(kPatienceMs);
    t0 = plat::NowUs();
    const uint64_t half = kPatienceMs * 500ull;
    for (int i = 0; i < 20 && plat::NowUs() - t0 < half; ++i)
        EXPECT_EQ(sound.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1, 1, 0, 1), 0);
    EXPECT_LT(plat::NowUs() - t0, half);
    EXPECT_EQ(sound.StartCount(), 1);  // no second process while the first may still come up
    sound.Disconnect();
    if (plat::ProcessRunning(pid)) plat::StopProcess(pid);
    EXPECT_FALSE(plat::ProcessRunning(pid));
}

}  // namespace
