// The BGM front end: its table, channel switching, fades, duck and queue.
#include <gtest/gtest.h>

#include "frontend_fixture.h"
#include "platform/alert.h"
#include "sound/bgmplayer.h"

using namespace soundtest;
using namespace sndproto;

namespace {

class SoundBGM : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Write("text/bgmtbl.tbb", fixtures::BgmTableBytes({{48000, "field01", 3, 1, 96000},
                                                          {0, "town", 4, 0, 5000},
                                                          {0, "xx6999", 7, 0, 0},
                                                          {0, "zero", 0, 0, 0}}));
        Write("debug/bgm/town.ogg", {'O', 'g', 'g', 'S'});
        bgm.InitBGM(&host, &sound);
        server.Take();
    }
    BGMPlayer bgm;
};

TEST_F(SoundBGM, PlayStopsTheOldPieceAndStartsTheNewOneOnTheOtherChannel) {
    EXPECT_EQ(bgm.GetCurrentBGM(), 0);
    bgm.PlayBGM(3, 0, 0, 0);
    std::vector<Rec> got = server.Take();
    EXPECT_EQ(got, (std::vector<Rec>{Slot(0, 0), Slot(1, 1000), Cmd(530), Slot(0, 1), Slot(1, 0), Slot(2, 44100),
                                     Slot(3, 88200), Slot(4, 1), Name(dir + "/debug/bgm/field01.wav"), Cmd(519)}));
    EXPECT_EQ(host.bgmChannel, 1);
    EXPECT_EQ(bgm.GetCurrentBGM(), 3);
    EXPECT_EQ(bgm.loopStart, 48000);

    // The same id again changes nothing, not even the channel.
    bgm.PlayBGM(3, 0, 0, 0);
    EXPECT_TRUE(server.Take().empty());
    EXPECT_EQ(host.bgmChannel, 1);

    // An .ogg that exists is preferred; no loop points send 0 .. 99,999,999;
    // the flag and a fade-in pick 518 and the fade-in is also the fade-out.
    bgm.PlayBGM(4, 5, 1, 60);
    got = server.Take();
    EXPECT_EQ(got, (std::vector<Rec>{Slot(0, 1), Slot(1, 2000), Cmd(530), Slot(0, 0), Slot(1, 5), Slot(2, 0),
                                     Slot(3, static_cast<uint32_t>(static_cast<int32_t>(99999999.0f * (44100.0f / 48000.0f)))),
                                     Slot(4, 0), Slot(5, 60),
                                     Name(dir + "/debug/bgm/town.ogg"), Cmd(518)}));
    EXPECT_EQ(bgm.GetPreviousBGM(), 3);

    // 999 does nothing; a missing id stops the music and leaves nothing current.
    bgm.PlayBGM(999, 0, 0, 0);
    EXPECT_TRUE(server.Take().empty());
    bgm.PlayBGM(55, 0, 0, 0);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{530});
    EXPECT_EQ(bgm.GetCurrentBGM(), -1);

    // A no-music entry stops and is remembered, so asking again does nothing.
    bgm.PlayBGM(3, 0, 0, 0);
    server.Take();
    bgm.PlayBGM(7, 0, 0, 0);
    EXPECT_EQ(Codes(), std::vector<uint32_t>{530});
    EXPECT_EQ(bgm.GetCurrentBGM(), 7);
    bgm.PlayBGM(7, 0, 0, 0);
    EXPECT_TRUE(server.Take().empty());

    // Id 0 stops first, then plays table id 0.
    bgm.PlayBGM(0, 0, 0, 0);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{530, 530, 519}));
}

TEST_F(SoundBGM, StopVolumeAndQueryMessages) {
    bgm.StopBGM(1);
    bgm.StopBGM(30);
    bgm.StopBGM(0);
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Slot(0, 0), Slot(1, 33), Cmd(530), Slot(0, 0), Slot(1, 1000),
                                               Cmd(530), Slot(0, 0), Cmd(531)}));
    const struct {
        int level;
        int attenuation;
    } levels[] = {{9, 0}, {8, 1111}, {0, 10000}, {5, 4444}};
    for (auto l : levels) {
        bgm.SetBGMVolume(l.level);
        EXPECT_EQ(server.Take(), (std::vector<Rec>{Cmd(551, static_cast<uint32_t>(l.attenuation))}));
        EXPECT_EQ(bgm.GetBGMVolume(), l.level);
    }
    server.SetReply(549, 1);
    EXPECT_EQ(bgm.QueryBGM(), 1);
}

TEST_F(SoundBGM, DuckMovesBySixteenthsAndReturnsByQuarters) {
    bgm.SetBGMVolume(9);
    host.fieldActive = true;
    host.bgmDuckState = 1;
    server.Take();
    bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 468);
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Cmd(551, 468)}));
    for (int i = 0; i < 300; ++i) bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 7500);
    server.Take();
    bgm.UpdateBGM();
    EXPECT_TRUE(server.Take().empty());  // at the target nothing is sent
    host.bgmDuckState = 3;               // hold
    bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 7500);
    host.bgmDuckState = 0;
    bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 7500 - 1875);
}

// Once the shell binds its own channel byte, field test and duck byte, the
// player reads and toggles those, not the host's defaults.
TEST_F(SoundBGM, ShellOwnedChannelFieldAndDuck) {
    uint8_t channel = 1, duck = 1;
    bool field = false;
    host.channelOwner = &channel;
    host.fieldOwner = [&field] { return field; };
    host.duckOwner = &duck;
    host.fieldActive = true;  // ignored once the owner answers
    host.bgmDuckState = 0;
    bgm.SetBGMVolume(9);
    server.Take();
    bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 0);  // no field: no duck
    field = true;
    bgm.UpdateBGM();
    EXPECT_EQ(bgm.currentAttenuation, 468);
    bgm.PlayBGM(3, 0, 0, 0);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(host.bgmChannel, 0);
    bgm.PlayBGM(4, 0, 0, 0);
    EXPECT_EQ(channel, 1);
}

TEST_F(SoundBGM, FadeRunsItsCourseAndHoldsOffTheDuck) {
    bgm.SetBGMVolume(9);
    host.fieldActive = true;
    host.bgmDuckState = 1;
    bgm.FadeBGM(0, 1);
    server.Take();
    bgm.UpdateBGM();  // t = 0
    bgm.UpdateBGM();  // t = 1: the target
    EXPECT_EQ(bgm.currentAttenuation, 10000);
    bgm.UpdateBGM();  // t = 2: freed, still a fading step
    EXPECT_EQ(server.Take(), (std::vector<Rec>{Cmd(551, 0), Cmd(551, 10000), Cmd(551, 10000)}));
    bgm.UpdateBGM();  // the duck again
    EXPECT_EQ(bgm.currentAttenuation, 10000 + ((7500 - 10000) >> 4));

    bgm.FadeBGM(50, 10);
    EXPECT_EQ(bgm.queue[0].a, 5000);
}

TEST_F(SoundBGM, DelayedPlayRunsWhenTheDelayEnds) {
    bgm.PlayBGM(3, 0, 0, 0);
    server.Take();
    bgm.StopBGMThenPlay(4, 3, 0);
    EXPECT_EQ(bgm.WaitBGM(), 0);
    EXPECT_EQ(bgm.GetCurrentBGM(), -1);
    bgm.UpdateBGM();
    bgm.UpdateBGM();
    std::vector<uint32_t> codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 519u), 0);
    bgm.UpdateBGM();
    codes = Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 519u), 1);
    EXPECT_EQ(bgm.GetCurrentBGM(), 4);
    EXPECT_EQ(bgm.WaitBGM(), 1);
}

TEST_F(SoundBGM, DamagedTablesAlertAndLeaveTheTableEmpty) {
    std::vector<uint8_t> good = fixtures::BgmTableBytes({{0, "a", 1, 0, 0}});
    std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    std::vector<fixtures::BgmRecord> many(65, fixtures::BgmRecord{0, "x", 1, 0, 0});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t alerts;
    } cases[] = {
        {"65 records", fixtures::BgmTableBytes(many), 1},
        {"count above the records", fixtures::BgmTableBytes({{0, "a", 1, 0, 0}}, 2), 1},
        {"cut block", cut, 1},
        {"header only", {1, 0}, 1},
        {"empty file", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("text/bgmtbl.tbb", c.bytes);
        plat::AlertSink alerts;
        EXPECT_EQ(bgm.ReloadBGMTable(), -1);
        EXPECT_EQ(alerts.Count(), c.alerts);
        for (const BGMEntry& e : bgm.table) ASSERT_EQ(e.id, 0);
    }
    // A missing file: empty, no report.
    std::filesystem::remove(Path("text/bgmtbl.tbb"));
    plat::AlertSink alerts;
    EXPECT_EQ(bgm.ReloadBGMTable(), 0);
    EXPECT_EQ(alerts.Count(), 0u);
    // A name filling its 12 bytes is cut, not read past.
    Write("text/bgmtbl.tbb", fixtures::BgmTableBytes({{0, "abcdefghijklmnop", 2, 0, 0}}));
    EXPECT_EQ(bgm.ReloadBGMTable(), 1);
    EXPECT_STREQ(bgm.table[0].name, "abcdefghijk");
}

}  // namespace
