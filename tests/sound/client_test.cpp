// The client's messages per call, against a server that records them.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>

#include "platform/alert.h"
#include "platform/clock.h"
#include "sound/csound.h"
#include "sound/soundproto.h"
#include "recording_server.h"

using namespace soundtest;
using namespace sndproto;

namespace {

struct ProtocolCase {
    const char* what;
    std::function<int(CSound&)> call;
    std::vector<Rec> messages;  // after the registration
    int32_t serverReply;        // the server's answer to the command
    int expected;               // what the call returns
};

TEST(SoundClient, EveryLiveCodeSendsItsSlotsNameAndCommandInOrder) {
    const float pos[3] = {1.5f, -2.0f, 3.0f};
    const std::vector<ProtocolCase> cases = {
        {"515 dropped", [](CSound& s) { return s.PlaySound("/r/debug/se/a.wav", 0, 1, 2, 3, 2, 0.5f, 4, 9, 1.25f); },
         {Slot(0, 0), SlotF(1, 1), SlotF(2, 2), SlotF(3, 3), Slot(4, 2), SlotF(5, 0.5f), Slot(6, 0), SlotF(7, 4),
          Slot(8, 9), SlotF(9, 1.25f), Name("/r/debug/se/a.wav"), Cmd(515)},
         5, 0},
        {"516 returned", [](CSound& s) { return s.PlaySoundReply("x.wav", 1, 0, 0, 0, 0, 1, 1, 0, 1); },
         {Slot(0, 1), SlotF(1, 0), SlotF(2, 0), SlotF(3, 0), Slot(4, 0), SlotF(5, 1), Slot(6, 0), SlotF(7, 1),
          Slot(8, 0), SlotF(9, 1), Name("x.wav"), Cmd(516)},
         5, 5},
        {"517 scaled loop", [](CSound& s) { return s.PlayMusicFade(1, "m.ogg", 7, 48000, 96000, 1, 48000, 30); },
         {Slot(0, 1), Slot(1, 7), Slot(2, 44100), Slot(3, 88200), Slot(4, 1), Slot(5, 30), Name("m.ogg"), Cmd(517)},
         1, 0},
        {"518 returned", [](CSound& s) { return s.PlayMusicFadeReply(0, "m.ogg", 0, 0, 99999999, 0, 44100, 5); },
         {Slot(0, 0), Slot(1, 0), Slot(2, 0), Slot(3, 99999999), Slot(4, 0), Slot(5, 5), Name("m.ogg"), Cmd(518)},
         3, 3},
        {"519 rate 0 unscaled", [](CSound& s) { return s.PlayMusic(0, "m.wav", 0, 480, 960, 1, 0); },
         {Slot(0, 0), Slot(1, 0), Slot(2, 480), Slot(3, 960), Slot(4, 1), Name("m.wav"), Cmd(519)}, 1, 0},
        {"520 returned", [](CSound& s) { return s.PlayMusicReply(1, "m.wav", 0, 0, 0, 0, 48000); },
         {Slot(0, 1), Slot(1, 0), Slot(2, 0), Slot(3, 0), Slot(4, 0), Name("m.wav"), Cmd(520)}, 4, 4},
        {"525", [](CSound& s) { return s.LoadByName("p.wav", -1); }, {Name("p.wav"), Cmd(525)}, 1, 0},
        {"525 file-layer notice sends nothing", [](CSound& s) { return s.LoadByName("p.wav", -3); }, {}, 1, 0},
        {"530", [](CSound& s) { return s.StopMusicFade(1, 1000); }, {Slot(0, 1), Slot(1, 1000), Cmd(530)}, 2, 2},
        {"531", [](CSound& s) { return s.StopMusic(0); }, {Slot(0, 0), Cmd(531)}, 1, 1},
        {"545", [](CSound& s) { return s.StopAll(); }, {Cmd(545)}, 6, 6},
        {"549", [](CSound& s) { return s.QueryMusic(1); }, {Cmd(549, 1)}, 1, 1},
        {"551", [](CSound& s) { return s.SetMusicVolume(1111); }, {Cmd(551, 1111)}, 1, 1},
        {"565", [](CSound& s) { return s.SetListener(1, 2, 3, 0, -1, 0); },
         {SlotF(0, 1), SlotF(1, 2), SlotF(2, 3), SlotF(3, 0), SlotF(4, -1), SlotF(5, 0), Slot(6, 0), Slot(7, 0),
          Slot(8, 0), SlotF(9, 1), Cmd(565)},
         1, 1},
        {"620", [](CSound& s) { return s.CountPlaying("sys_ok"); }, {Name("sys_ok"), Cmd(620)}, 3, 3},
        {"621 name first", [](CSound& s) { return s.StopByName("sys_ok", 2, 0, 1); },
         {Name("sys_ok"), Slot(0, 2), Slot(1, 0), Slot(2, 1), Cmd(621)}, 2, 0},
        {"650", [](CSound& s) { return s.StopLabel(42); }, {Cmd(650, 42)}, 1, 1},
        {"651", [](CSound& s) { return s.SetLabelVolume(42, 0.25f); }, {SlotF(0, 0.25f), Cmd(651, 42)}, 1, 1},
        {"652 null second", [&](CSound& s) { return s.SetLabelPosition(42, pos, nullptr); },
         {SlotF(0, 1.5f), SlotF(1, -2), SlotF(2, 3), Slot(3, 0), Slot(4, 0), Slot(5, 0), Cmd(652, 42)}, 1, 1},
        {"654", [](CSound& s) { return s.IsLabelPlaying(0x10000007); }, {Cmd(654, 0x10000007)}, 1, 1},
    };
    ClientFixture f;
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Rec& m : c.messages)
            if (m.msg == kMsgUser && m.w >= 512) f.server.SetReply(m.w, c.serverReply);
        EXPECT_EQ(c.call(f.sound), c.expected);
        std::vector<Rec> got = f.server.Take();
        // The channel stays registered: no lookup before each command.
        EXPECT_EQ(got, c.messages);
        for (const Rec& m : got)
            if (m.msg == kMsgCopyData) {
                EXPECT_EQ(m.size, 256u);
            }
    }
}

TEST(SoundClient, ConnectRegistersAndChecksTheVersion) {
    RecordingServer server;
    CSound sound;
    sound.SetEndpoint(server.Endpoint());
    Patient(sound);
    EXPECT_EQ(sound.Connect(77, nullptr), 1);
    EXPECT_TRUE(sound.ServerAnswered());
    EXPECT_STREQ(sound.serverPath, "./tonvault.dll");
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Reg(), Slot(0, 0x10000), Cmd(630)}));
    EXPECT_EQ(sound.Disconnect(), 1);
    EXPECT_EQ(server.Take(), (std::vector<Rec>{{kMsgClose, 0, 0, {}}}));
    EXPECT_EQ(sound.StopAll(), 0);
    EXPECT_TRUE(server.Take().empty());
}

TEST(SoundClient, VersionMismatchAlertsAndYesKeepsPlaying) {
    RecordingServer server;
    server.SetReply(630, 0);
    CSound sound;
    sound.SetEndpoint(server.Endpoint());
    Patient(sound);
    plat::AlertSink alerts;
    EXPECT_EQ(sound.Connect(77, "/x"), 1);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Messages()[0].find(
                  "Tonvault.dllとのバージョンが一致しません。\n予期せぬ不具合が発生する可能性があります。\n"),
              std::string::npos);
    server.SetReply(545, 3);
    EXPECT_EQ(sound.StopAll(), 3);
}

TEST(SoundClient, NameBlockIsAZeroedCopyWithoutTheCallersNeighbouringBytes) {
    ClientFixture f;
    char buffer[300];
    std::memset(buffer, 'S', sizeof buffer);  // "secret" bytes after the name
    std::memcpy(buffer, "sys_ok", 7);
    f.sound.CountPlaying(buffer);
    std::vector<uint8_t> block = f.server.LastBlock();
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "sys_ok");
    for (size_t i = 6; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
    // A name of 256 bytes or more is cut to 255 and terminated.
    std::memset(buffer, 'a', sizeof buffer);
    f.sound.CountPlaying(buffer);
    block = f.server.LastBlock();
    EXPECT_EQ(block[254], 'a');
    EXPECT_EQ(block[255], 0);
}

TEST(SoundClient, RefusedRegistrationDropsTheCommand) {
    RecordingServer server;
    server.SetReply(kRegister, 0);
    CSound sound;
    sound.SetEndpoint(server.Endpoint());
    // The refusal must be heard: a reply that came too late would read as no
    // server at all, and the client would try to start one on this endpoint.
    Patient(sound);
    sound.SetRestartBackoff(60000, 60000);
    EXPECT_EQ(sound.Connect(77, "/nonexistent"), 0);
    EXPECT_TRUE(sound.IsConnected());
    server.SetReply(545, 4);
    EXPECT_EQ(sound.StopAll(), 0);
    EXPECT_EQ(RecordingServer::Codes(server.Take()), std::vector<uint32_t>{});
    EXPECT_EQ(sound.StartCount(), 0);  // a server that refuses is not replaced
}

TEST(SoundClient, ChannelPacketsParseOnlyWhenWellFormed) {
    plat::ChanMessage m;
    m.msg = 74, m.wparam = 1, m.lparam = 2, m.hasData = true, m.dataTag = 9, m.dataSize = 3;
    std::memcpy(m.data, "abc", 3);
    uint8_t packet[plat::kChanMaxPacket];
    size_t n = plat::EncodeChanMessage(m, packet, sizeof packet);
    ASSERT_EQ(n, 23u);
    plat::ChanMessage back;
    ASSERT_EQ(plat::ParseChanMessage(packet, n, back), 1);
    EXPECT_TRUE(back.hasData);
    EXPECT_EQ(back.dataTag, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data), back.dataSize), "abc");
    const struct {
        const char* what;
        size_t size;
        uint32_t declared;
        int ok;
    } cases[] = {
        {"header only", 12, 0, 1},     {"short header", 11, 0, 0},        {"half a data head", 16, 0, 0},
        {"size matches", 23, 3, 1},    {"size above the bytes", 23, 4, 0}, {"size below the bytes", 23, 2, 0},
        {"size above the limit", 23, 5000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        packet[16] = static_cast<uint8_t>(c.declared), packet[17] = static_cast<uint8_t>(c.declared >> 8);
        EXPECT_EQ(plat::ParseChanMessage(packet, c.size, back), c.ok);
    }
    m.dataSize = plat::kChanMaxData + 1;
    EXPECT_EQ(plat::EncodeChanMessage(m, packet, sizeof packet), 0u);
}

TEST(SoundClient, UnconnectedAndServerlessClientsAnswerZeroWithoutWaiting) {
    CSound idle;
    EXPECT_EQ(idle.StopAll(), 0);
    EXPECT_EQ(idle.IsLoaded("x"), 1);
    EXPECT_EQ(idle.PauseMusic(0), 1);
    EXPECT_EQ(idle.ResumeMusic(1), 1);

    // No server and no executable: start-up goes on, later requests return at once.
    CSound sound;
    sound.SetEndpoint(UniqueEndpoint("none"));
    Patient(sound);
    sound.SetRestartBackoff(kPatienceMs, kPatienceMs);  // however slowly the requests run
    EXPECT_EQ(sound.Connect(77, "/nonexistent-folder"), 0);
    EXPECT_TRUE(sound.IsConnected());
    EXPECT_FALSE(sound.ServerAnswered());  // start-up must not say "sound connected"
    // A request that waited would wait out the patience: half of it for all
    // fifty holds on any load; the loop stops there rather than wait fifty times.
    const uint64_t t0 = plat::NowUs(), half = kPatienceMs * 500ull;
    for (int i = 0; i < 50 && plat::NowUs() - t0 < half; ++i) EXPECT_EQ(sound.QueryMusic(0), 0);
    EXPECT_LT(plat::NowUs() - t0, half);
    // One failed start at Connect, at most one more within the back-off.
    EXPECT_LE(sound.StartCount(), 2);
}

TEST(SoundClient, FolderThatDoesNotFitIsNotRun) {
    CSound sound;
    sound.SetEndpoint(UniqueEndpoint("long"));
    std::string folder(300, 'a');
    EXPECT_EQ(sound.Connect(77, folder.c_str()), 0);
    EXPECT_EQ(sound.serverPath[0], 0);
}

TEST(SoundClient, ServerThatLeavesIsFoundAgainWhenItReturns) {
    std::string endpoint = UniqueEndpoint("back");
    CSound sound;
    sound.SetEndpoint(endpoint);
    sound.SetRestartBackoff(60000, 60000);
    Patient(sound);
    {
        RecordingServer first(endpoint);
        ASSERT_EQ(sound.Connect(77, "/nonexistent"), 1);
        first.SetReply(549, 1);
        EXPECT_EQ(sound.QueryMusic(0), 1);
    }
    EXPECT_EQ(sound.QueryMusic(0), 0);  // gone: dropped, no wait
    RecordingServer second(endpoint);
    second.SetReply(549, 1);
    EXPECT_EQ(sound.QueryMusic(0), 1);
    EXPECT_EQ(second.Take().front(), Reg());
}

}  // namespace

// Another local user could take a fixed endpoint name first, or listen on it
// and never accept. The client's own name cannot be known beforehand, and a
// listener that never takes the connection cannot hold it.
TEST(SoundClient, EndpointCannotBeTakenFirstOrHeld) {
    CSound a, b;
    EXPECT_NE(a.Endpoint(), b.Endpoint());
    EXPECT_NE(a.Endpoint(), DefaultEndpoint());
    EXPECT_EQ(a.Endpoint().rfind(plat::UserEndpointName("TONVAULT.Tonvault") + ".", 0), 0u) << a.Endpoint();

    // A squatter that listens with a full queue and never accepts.
    const std::string name = UniqueEndpoint("squat");
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
        queued.push_back(fd);
        if (rc != 0) break;  // the queue is full
    }
    auto attempt = std::async(std::launch::async, [&] {
        plat::MsgChannel channel;
        return channel.Connect(name, 100);
    });
    // A hang guard only: a blocked connect never returns at all.
    const bool returned = attempt.wait_for(std::chrono::milliseconds(kPatienceMs)) == std::future_status::ready;
    close(listener);  // lets a blocked connect fail, so the test ends either way
    EXPECT_TRUE(returned);
    EXPECT_FALSE(attempt.get());
    for (int fd : queued) close(fd);
}
