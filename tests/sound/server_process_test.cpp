// The real server program, started by the client and spoken to over the socket.
#include <gtest/gtest.h>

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
    sound.SetStartWait(20000);
    // A sanitized server on a loaded machine may decode the first play of a
    // file for longer than the game's reply wait.
    sound.SetReplyTimeout(20000);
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
        ASSERT_TRUE(WaitFor([&] { return sound.SetMusicVolume(0) == 1; }, 20000));
        EXPECT_NE(sound.StartedServer(), firstPid);
        EXPECT_GT(sound.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1.0f, 1.0f, 4, 1.0f), 0);
        EXPECT_EQ(sound.IsLabelPlaying(4), 1);
        int32_t second = sound.StartedServer();
        sound.Disconnect();
        // The disconnect ends the server.
        EXPECT_TRUE(WaitFor([&] { return !plat::ProcessRunning(second); }, 20000));
    }
}

// The game's own server gets its endpoint as a socket the game bound before
// starting it: the private name is on no command line (which every local
// user can read), and a listener on that name that is not the server the
// game started is never spoken to.
TEST_F(SoundServerProcess, PrivateNameStaysOffTheCommandLineAndStrangersAreNotUsed) {
    CSound sound;  // a private name, as the game has it
    sound.SetDataFolder(dir);
    sound.SetStartWait(20000);
    sound.SetReplyTimeout(20000);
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
    sound.SetStartWait(20000);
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
        // Generous: a sanitized start-up on a loaded machine is slow.
        EXPECT_TRUE(WaitFor([&] { return !plat::ProcessRunning(pid); }, 20000)) << args[1];
        if (plat::ProcessRunning(pid)) plat::StopProcess(pid);
    }
}

}  // namespace

namespace {

TEST_F(SoundServerProcess, ServerThatNeverAnswersCostsStartUpOnlyNeverARequest) {
    std::string folder = dir + "/mute";
    std::filesystem::create_directories(folder);
    {
        std::ofstream script(folder + "/tonvault.dll");
        script << "#!/bin/sh\nexec sleep 20\n";
    }
    std::filesystem::permissions(folder + "/tonvault.dll", std::filesystem::perms::owner_all);
    CSound sound;
    sound.SetEndpoint(soundtest::UniqueEndpoint("mute"));
    uint64_t t0 = plat::NowUs();
    EXPECT_EQ(sound.Connect(77, folder.c_str()), 0);  // waits about two seconds at start-up
    EXPECT_GT(plat::NowUs() - t0, 1500000u);
    int32_t pid = sound.StartedServer();
    ASSERT_GT(pid, 0);
    t0 = plat::NowUs();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sound.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1, 1, 0, 1), 0);
    EXPECT_LT(plat::NowUs() - t0, 500000u);
    EXPECT_EQ(sound.StartCount(), 1);  // no second process while the first may still come up
    sound.Disconnect();
    if (plat::ProcessRunning(pid)) plat::StopProcess(pid);
    EXPECT_FALSE(plat::ProcessRunning(pid));
}

}  // namespace
