// The real server program against hostile peers and hostile names: other
// users' processes on either end of the endpoint, clients that flood, idle or
// send empty packets, and names that lead out of the data folder or block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "fixtures/file_layer.h"
#include "fixtures/sound_writer.h"
#include "platform/audio.h"
#include "recording_server.h"
#include "server_process.h"
#include "support/scoped.h"
#include "sound/soundproto.h"

using namespace soundtest;

namespace {

class SoundServerPeers : public ::testing::Test {
protected:
    void SetUp() override {
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        data = dir + "/data";
        tone = data + "/debug/se/tone.wav";
        secret = dir + "/secret/s.wav";
        const std::vector<uint8_t> wav = fixtures::WavBytes(fixtures::Tone(440, 2.0, 0.5f, 2, 48000), 2, 48000);
        fixtures::WriteFile(tone, wav);
        fixtures::WriteFile(secret, wav);
        endpoint = UniqueEndpoint("peer");
        sound = std::make_unique<CSound>();
        sound->SetEndpoint(endpoint);
        sound->SetDataFolder(data);
        Patient(*sound);
        sound->SetRestartBackoff(kPatienceMs, kPatienceMs);
        guard = std::make_unique<ServerGuard>(ServerGuard{*sound});
        ASSERT_EQ(sound->Connect(77, SOUND_SERVER_DIR), 1);
        server = sound->StartedServer();
        ASSERT_GT(server, 0);
    }
    void TearDown() override {
        guard.reset();
        sound.reset();
        filetest::RemoveFolder(dir);
    }
    int Play(const std::string& path) { return sound->PlaySoundReply(path.c_str(), 1, 0, 0, 0, 0, 1, 1, 0, 1); }
    // The game's client still gets its answers, and the server still reads files.
    void ExpectServing() {
        EXPECT_TRUE(plat::ProcessRunning(server));
        EXPECT_EQ(sound->SetMusicVolume(0), 1);
        EXPECT_GT(Play(tone), 0);
    }
    size_t ServerDescriptors() const {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(server) + "/fd", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    std::string dir, data, tone, secret, endpoint;
    std::unique_ptr<CSound> sound;
    std::unique_ptr<ServerGuard> guard;
    int32_t server = 0;
};

#define REQUIRE_OTHER_USER()                                                                                  \
    if (!CanRunAsOtherUser())                                                                                 \
    GTEST_SKIP() << "a peer under another user needs root (to switch a child to uid " << kOtherUser           \
                 << "); running as uid " << geteuid()

// A process of another user reaches the server's endpoint: it is closed before
// a word is read, so it can neither make the server read a file (of a folder
// only root may enter) nor end it.
TEST_F(SoundServerPeers, ServerHearsNothingFromAnotherUser) {
    REQUIRE_OTHER_USER();
    ASSERT_EQ(chmod((dir + "/secret").c_str(), 0700), 0);
    const std::vector<std::string> names = {data + "/../secret/s.wav", secret, tone};
    Peer stranger(true, [&](int) {
        int answered = 0;
        for (const std::string& name : names) {
            int fd = RawConnect(endpoint);
            answered += RawRequest(fd, Msg(1024, 1024, 5)) ? 1 : 0;
            answered += RawRequest(fd, NameMsg(name)) ? 1 : 0;
            answered += RawRequest(fd, Msg(1024, 516, 0)) ? 1 : 0;
            answered += RawRequest(fd, Msg(16, 0, 0)) ? 1 : 0;
            if (fd >= 0) close(fd);
        }
        return answered;
    });
    EXPECT_EQ(stranger.Finish(kPatienceMs), 0);
    EXPECT_EQ(sound->CountPlaying("s"), 0);
    EXPECT_EQ(sound->CountPlaying("tone"), 0);
    ExpectServing();
}

// Another user takes the endpoint first: the game's client sends it nothing
// (no command, no name) and runs silent instead.
TEST_F(SoundServerPeers, ClientSpeaksToNoServerOfAnotherUser) {
    REQUIRE_OTHER_USER();
    const std::string taken = UniqueEndpoint("squat");
    // The squatter listens until the test says the client is through (or
    // the test ends): however slowly the client runs, it hears all it sent.
    int through[2];
    ASSERT_EQ(pipe2(through, O_CLOEXEC), 0);
    Peer squatter(true, [&](int signal) {
        close(through[1]);
        int listener = RawListen(taken);
        if (listener < 0) return 100;
        Peer::Signal(signal, 'L');
        int heard = 0;
        std::vector<pollfd> fds{{through[0], POLLIN, 0}, {listener, POLLIN, 0}};
        while (!(fds[0].revents & (POLLIN | POLLHUP))) {
            if (poll(fds.data(), fds.size(), -1) <= 0) continue;
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                uint8_t packet[plat::kChanMaxPacket];
                if (recv(fds[i].fd, packet, sizeof packet, MSG_DONTWAIT) > 0) {
                    ++heard;
                    const uint8_t yes[4] = {1, 0, 0, 0};
                    send(fds[i].fd, yes, 4, MSG_NOSIGNAL);
                }
            }
            if (fds[1].revents & POLLIN)
                for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) fds.push_back({fd, POLLIN, 0});
        }
        return heard > 99 ? 99 : heard;
    });
    close(through[0]);
    testsupport::OnExit closeThrough([&] {
        if (through[1] >= 0) close(through[1]);
    });
    ASSERT_EQ(squatter.WaitSignal(kPatienceMs), 'L');
    CSound client;
    client.SetEndpoint(taken);
    client.SetDataFolder(data);
    client.SetRestartBackoff(kPatienceMs, kPatienceMs);
    Patient(client);
    EXPECT_EQ(client.Connect(77, (dir + "/no-server-here").c_str()), 0);
    EXPECT_EQ(client.SetMusicVolume(0), 0);
    EXPECT_EQ(client.PlaySoundReply(tone.c_str(), 1, 0, 0, 0, 0, 1, 1, 0, 1), 0);
    client.Disconnect();
    close(through[1]);  // the client is through: the squatter gives its count
    through[1] = -1;
    EXPECT_EQ(squatter.Finish(kPatienceMs), 0);
}

// Only regular files below the data folder are read, wherever a name leads
// once "..", links and absolute names are resolved; a FIFO never blocks.
TEST_F(SoundServerPeers, ReadsOnlyRegularFilesBelowTheDataFolder) {
    std::filesystem::create_symlink(secret, data + "/debug/se/link.wav");
    std::filesystem::create_symlink(dir + "/secret", data + "/debug/out");
    std::filesystem::create_symlink("tone.wav", data + "/debug/se/alias.wav");
    ASSERT_EQ(mkfifo((data + "/debug/se/pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(data + "/debug/bgm");
    ASSERT_EQ(mkfifo((data + "/debug/bgm/pipe.ogg").c_str(), 0600), 0);
    std::vector<uint8_t> ogg = fixtures::OggBytes(fixtures::Tone(440, 2.0, 0.5f, 2, 48000), 2, 48000);
    fixtures::WriteFile(data + "/debug/se/long.ogg", fixtures::OggStatingLength(ogg, uint64_t(plat::kMaxClipFrames) + 1));
    const struct {
        const char* what;
        std::string path;
        bool plays;
    } cases[] = {
        {"inside", tone, true},
        {"inside, by a way out and back", data + "/debug/../debug/se/tone.wav", true},
        {"a link that stays inside", data + "/debug/se/alias.wav", true},
        {"up and out", data + "/debug/se/../../../secret/s.wav", false},
        {"an absolute name outside", secret, false},
        {"a link to a file outside", data + "/debug/se/link.wav", false},
        {"through a linked folder", data + "/debug/out/s.wav", false},
        {"a folder", data + "/debug/se", false},
        {"a FIFO", data + "/debug/se/pipe.wav", false},
        {"an Ogg stating more than 20 minutes", data + "/debug/se/long.ogg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plays)
            EXPECT_GT(Play(c.path), 0);
        else
            EXPECT_EQ(Play(c.path), 0);
    }
    sound->LoadByName((data + "/debug/se/pipe.wav").c_str(), -1);
    EXPECT_EQ(sound->PlayMusicReply(0, (data + "/debug/bgm/pipe.ogg").c_str(), 0, 0, 99999999, 1, 48000), 0);
    EXPECT_EQ(sound->PlayMusicReply(1, secret.c_str(), 0, 0, 99999999, 1, 48000), 0);
    ExpectServing();
}

// A client that sends without reading its replies is dropped; the game's
// client is served meanwhile.
TEST_F(SoundServerPeers, ClientThatDoesNotReadIsDropped) {
    Peer flood(false, [&](int signal) {
        int fd = RawConnect(endpoint);
        if (fd < 0) return 2;
        uint8_t packet[plat::kChanMaxPacket];
        size_t n = Encode(Msg(1024, 1024, 5), packet);
        // Until dropped (the send fails) or far more than the replies a
        // socket holds; no clock: a slow server only makes it take longer.
        for (int sent = 0; sent < 5000;) {
            ssize_t r = send(fd, packet, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r == static_cast<ssize_t>(n))
                ++sent;
            else if (r < 0 && errno == EAGAIN)
                plat::SleepMs(1);
            else
                break;
        }
        Peer::Signal(signal, 'F');
        // Dropped: the connection hangs up (replies still unread or not).
        pollfd p{fd, POLLRDHUP, 0};
        return poll(&p, 1, int(kPatienceMs)) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) ? 0 : 1;
    });
    ASSERT_EQ(flood.WaitSignal(kPatienceMs), 'F');
    ExpectServing();
    EXPECT_EQ(flood.Finish(kPatienceMs), 0);
}

// A thousand idle connections: the server keeps a bounded number and closes
// the rest, so its descriptors stay free for the files it reads.
TEST_F(SoundServerPeers, IdleConnectionsAreCapped) {
    Peer idle(false, [&](int signal) {
        std::vector<int> fds;
        for (int i = 0; i < 1000; ++i) {
            int fd = RawConnect(endpoint);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        Peer::Signal(signal, fds.size() >= 900 ? 'I' : 'i');
        pause();  // holds them until the test ends it
        return 0;
    });
    EXPECT_EQ(idle.WaitSignal(kPatienceMs), 'I');
    const size_t limit = plat::kChanMaxPeers + 32;
    EXPECT_TRUE(WaitFor([&] { return ServerDescriptors() < limit; }, kPatienceMs)) << ServerDescriptors();
    ExpectServing();
    // A file not read before: the server still has descriptors to open it.
    const std::string blip = data + "/debug/se/blip.wav";
    fixtures::WriteFile(blip, fixtures::WavBytes(fixtures::Tone(880, 0.1, 0.5f, 1, 48000), 1, 48000));
    EXPECT_GT(Play(blip), 0);
}

// An empty packet is answered (with 0) like any malformed one; the
// connection stays.
TEST_F(SoundServerPeers, EmptyPacketIsAnsweredNotADisconnect) {
    Peer empty(false, [&](int) {
        int fd = RawConnect(endpoint);
        if (fd < 0) return 2;
        if (send(fd, "", 0, MSG_NOSIGNAL) != 0) return 3;
        uint8_t answer[4] = {1, 1, 1, 1};
        if (recv(fd, answer, 4, 0) != 4 || answer[0] || answer[1] || answer[2] || answer[3]) return 4;
        int32_t reply = 0;
        if (!RawRequest(fd, Msg(1024, 1024, 5), &reply) || reply != 1) return 5;
        return 0;
    });
    EXPECT_EQ(empty.Finish(kPatienceMs), 0);
    ExpectServing();
}

}  // namespace
