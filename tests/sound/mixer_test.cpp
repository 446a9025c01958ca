// The mixer's output as samples, the decoders, and the server's commands.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "fixtures/file_layer.h"
#include "fixtures/sound_writer.h"
#include "platform/audio.h"
#include "sound/soundproto.h"
#include "sound/soundserver.h"
#include "heap_probe.h"

namespace {

plat::ClipPtr MakeClip(std::vector<float> stereo) {
    auto c = std::make_shared<plat::AudioClip>();
    c->samples = std::move(stereo);
    return c;
}

struct Level {
    float peakL = 0, peakR = 0, rmsL = 0, rmsR = 0;
};

Level Measure(const std::vector<float>& out) {
    Level l;
    double sl = 0, sr = 0;
    size_t frames = out.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        l.peakL = std::max(l.peakL, std::fabs(out[i * 2]));
        l.peakR = std::max(l.peakR, std::fabs(out[i * 2 + 1]));
        sl += out[i * 2] * out[i * 2];
        sr += out[i * 2 + 1] * out[i * 2 + 1];
    }
    l.rmsL = static_cast<float>(std::sqrt(sl / frames));
    l.rmsR = static_cast<float>(std::sqrt(sr / frames));
    return l;
}

std::vector<float> Render(plat::Mixer& m, size_t frames) {
    std::vector<float> out(frames * 2);
    m.Render(out.data(), frames);
    return out;
}

TEST(SoundMixer, ToneAppearsAtItsVolumeDistanceAndPan) {
    plat::ClipPtr tone = MakeClip(fixtures::Tone(1000, 0.5, 0.8f, 2, 48000));
    const float origin[3] = {0, 0, 0}, north[3] = {0, 1, 0};
    struct Case {
        const char* what;
        bool positioned;
        float pos[3];
        float factor;
        float volume;
        float gainL, gainR;
    } cases[] = {
        {"2D at half volume", false, {0, 0, 0}, 1, 0.5f, 0.5f, 0.5f},
        {"to the right, one metre", true, {10, 0, 0}, 0.1f, 1, 0, 1},
        {"to the left", true, {-10, 0, 0}, 0.1f, 1, 1, 0},
        {"ahead, two metres", true, {0, 20, 0}, 0.1f, 1, 0.5f, 0.5f},
        {"half right, four metres", true, {std::sqrt(8.0f), std::sqrt(8.0f), 0}, 1.0f, 1, 0.25f * (1 - std::sqrt(0.5f)), 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Mixer m;
        m.SetListener(origin, north);
        plat::VoiceStart v;
        v.clip = tone;
        v.volume = c.volume;
        v.positioned = c.positioned;
        std::copy(c.pos, c.pos + 3, v.position);
        v.distanceFactor = c.factor;
        ASSERT_NE(m.Start(v), 0u);
        Level l = Measure(Render(m, 9600));
        EXPECT_NEAR(l.peakL, 0.8f * c.gainL, 0.01f);
        EXPECT_NEAR(l.peakR, 0.8f * c.gainR, 0.01f);
        EXPECT_NEAR(l.rmsR, 0.8f * c.gainR / std::sqrt(2.0f), 0.01f);
    }
}

TEST(SoundMixer, CrossfadeChannelsSumToFullAndTheOldOneEndsSilent) {
    plat::ClipPtr dc = MakeClip(fixtures::Constant(1.0f, 0.1, 2, 48000));
    plat::Mixer m;
    plat::VoiceStart a;
    a.clip = dc;
    a.group = 0;
    a.loop = true;
    m.Start(a);
    Render(m, 1000);
    const uint32_t fade = 4800;
    m.StopGroup(0, fade);
    plat::VoiceStart b = a;
    b.group = 1;
    b.fadeInFrames = fade;
    m.Start(b);
    std::vector<float> out = Render(m, fade);
    // Linear curves of equal length: the two gains always add up to one.
    for (size_t i = 0; i < fade; i += 97) ASSERT_NEAR(out[i * 2], 1.0f, 1e-3f) << i;
    EXPECT_FALSE(m.GroupPlaying(0));
    EXPECT_TRUE(m.GroupPlaying(1));
    out = Render(m, 100);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);

    // Fading out alone falls steadily to silence and then stops.
    m.StopGroup(1, fade);
    out = Render(m, fade + 100);
    for (size_t i = 1; i < fade; ++i) ASSERT_LE(out[i * 2], out[(i - 1) * 2] + 1e-6f);
    for (size_t i = fade; i < fade + 100; ++i) ASSERT_EQ(out[i * 2], 0.0f);
    EXPECT_EQ(m.VoiceCount(), 0u);
}

TEST(SoundMixer, LoopsPitchAndMusicGain) {
    std::vector<float> ramp(200);
    for (size_t f = 0; f < 100; ++f) ramp[f * 2] = ramp[f * 2 + 1] = static_cast<float>(f) / 100.0f;
    plat::Mixer m;
    plat::VoiceStart v;
    v.clip = MakeClip(ramp);
    v.group = 0;
    v.loop = true;
    v.loopStart = 50;
    v.loopEnd = 100;
    m.Start(v);
    m.SetMusicGain(0.5f);
    std::vector<float> out = Render(m, 250);
    EXPECT_FLOAT_EQ(out[99 * 2], 0.99f * 0.5f);
    EXPECT_FLOAT_EQ(out[100 * 2], 0.50f * 0.5f);  // back to the loop start
    EXPECT_FLOAT_EQ(out[249 * 2], 0.99f * 0.5f);

    plat::Mixer fast;
    plat::VoiceStart e;
    e.clip = MakeClip(fixtures::Constant(0.5f, 1000.0 / 48000, 2, 48000));
    e.pitch = 2.0f;
    fast.Start(e);
    fast.SetMusicGain(0.0f);  // effects do not follow the music volume
    out = Render(fast, 600);
    EXPECT_FLOAT_EQ(out[499 * 2], 0.5f);
    EXPECT_EQ(out[500 * 2], 0.0f);  // twice as fast: over after half the frames
}

TEST(SoundMixer, DecodesWavAndOggToStereoAtTheMixRate) {
    std::vector<uint8_t> wav = fixtures::WavBytes(fixtures::Tone(440, 0.5, 0.5f, 1, 24000), 1, 24000);
    plat::ClipPtr w = plat::DecodeWav(wav.data(), wav.size());
    ASSERT_TRUE(w);
    EXPECT_NEAR(static_cast<double>(w->Frames()), 24000.0, 64.0);
    Level lw = Measure(w->samples);
    EXPECT_NEAR(lw.rmsL, 0.5f / std::sqrt(2.0f), 0.02f);
    EXPECT_NEAR(lw.rmsR, lw.rmsL, 1e-4f);

    std::vector<uint8_t> ogg = fixtures::OggBytes(fixtures::Tone(440, 1.0, 0.5f, 2, 44100), 2, 44100);
    ASSERT_FALSE(ogg.empty());
    plat::ClipPtr o = plat::DecodeOgg(ogg.data(), ogg.size());
    ASSERT_TRUE(o);
    EXPECT_NEAR(static_cast<double>(o->Frames()), 48000.0, 200.0);
    EXPECT_NEAR(Measure(o->samples).rmsL, 0.5f / std::sqrt(2.0f), 0.03f);

    const uint8_t junk[] = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(plat::DecodeWav(junk, sizeof junk));
    EXPECT_FALSE(plat::DecodeOgg(reinterpret_cast<const uint8_t*>("OggS"), 4));
    std::vector<uint8_t> cut(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 3));
    plat::ClipPtr partial = plat::DecodeOgg(cut.data(), cut.size());
    if (partial) {
        EXPECT_LT(partial->Frames(), 48000u);
    }
}

// An Ogg file is refused on the length it states, before any of it is decoded.
TEST(SoundMixer, OggStatingMoreThanTheLongestClipIsRefusedUndecoded) {
    // Long enough for two audio pages: the first page's position is the start.
    std::vector<uint8_t> ogg = fixtures::OggBytes(fixtures::Tone(440, 2.0, 0.5f, 2, 48000), 2, 48000);
    ASSERT_TRUE(plat::DecodeOgg(ogg.data(), ogg.size()));
    std::vector<uint8_t> restated = fixtures::OggStatingLength(ogg, 80000);
    plat::ClipPtr cut = plat::DecodeOgg(restated.data(), restated.size());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Frames(), 80000u);  // never more than stated
    std::vector<uint8_t> endless = fixtures::OggStatingLength(ogg, uint64_t(plat::kMaxClipFrames) + 1);
    EXPECT_FALSE(plat::DecodeOgg(endless.data(), endless.size()));
    // At a low rate the same frames are many more at the mix rate.
    std::vector<uint8_t> slow = fixtures::OggBytes(fixtures::Tone(440, 8.0, 0.5f, 1, 8000), 1, 8000);
    ASSERT_TRUE(plat::DecodeOgg(slow.data(), slow.size()));
    std::vector<uint8_t> slowLong = fixtures::OggStatingLength(slow, uint64_t(plat::kMaxClipFrames) / 6 + 1);
    EXPECT_FALSE(plat::DecodeOgg(slowLong.data(), slowLong.size()));
}

// The server's handling of the protocol, without a socket.
class SoundServerLogic : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        filetest::FileLayerTest::SetUp();
        ASSERT_TRUE(server.SetDataFolder(dir));
    }
    int32_t Send(uint32_t msg, uint32_t w, uint32_t l) {
        plat::ChanMessage m;
        m.msg = msg, m.wparam = w, m.lparam = l;
        return server.Handle(1, m);
    }
    void Name(const std::string& n) {
        plat::ChanMessage m;
        m.msg = sndproto::kMsgCopyData;
        m.hasData = true;
        m.dataSize = 256;
        std::memcpy(m.data, n.data(), n.size());
        server.Handle(1, m);
    }
    int32_t Play(const std::string& path, int32_t label, float volume = 1.0f) {
        Send(1024, 0, 1);
        Send(1024, 5, sndproto::FloatBits(volume));
        Send(1024, 8, static_cast<uint32_t>(label));
        Send(1024, 9, sndproto::FloatBits(1.0f));
        Name(path);
        return Send(1024, 516, 0);
    }
    plat::Mixer mixer;
    SoundServer server{mixer};
};

TEST_F(SoundServerLogic, CountsStopsAndLabelsByTheFileBaseName) {
    std::string se = Path("debug/se/Sys_Ok.wav");
    fixtures::WriteFile(se, fixtures::WavBytes(fixtures::Tone(500, 1, 0.5f, 2, 48000), 2, 48000));
    EXPECT_EQ(Send(1024, 1024, 5), 1);
    EXPECT_EQ(Send(1024, 0, 0x10000), 1);
    EXPECT_EQ(Send(1024, 630, 0), 1);
    EXPECT_EQ(Send(1024, 630, 0), 0);  // slot 0 held for one command only
    EXPECT_GT(Play(se, 11), 0);
    EXPECT_GT(Play(se, 12), 0);
    EXPECT_GT(Play(se, 13), 0);
    EXPECT_EQ(Play(Path("missing.wav"), 14), 0);
    Name("sys_ok");
    EXPECT_EQ(Send(1024, 620, 0), 3);
    Name("sys_ok");
    Send(1024, 0, 2);
    Send(1024, 621, 0);  // the two oldest
    EXPECT_EQ(Send(1024, 654, 11), 0);
    EXPECT_EQ(Send(1024, 654, 12), 0);
    EXPECT_EQ(Send(1024, 654, 13), 1);
    Send(1024, 0, sndproto::FloatBits(0.25f));
    EXPECT_EQ(Send(1024, 651, 13), 1);
    std::vector<float> out(200);
    mixer.Render(out.data(), 100);
    EXPECT_LE(Measure(out).peakL, 0.5f * 0.25f + 0.01f);
    EXPECT_EQ(Send(1024, 650, 13), 1);
    EXPECT_EQ(Send(1024, 654, 13), 0);
    EXPECT_EQ(Send(1024, 600, 0), 0);  // a code nothing sends
    EXPECT_EQ(Send(16, 0, 0), 1);
    EXPECT_TRUE(server.CloseRequested());
}

// Table names are bare: a dot in one is part of the name, not an extension.
TEST_F(SoundServerLogic, TableNamesWithADotAreCountedAndStopped) {
    std::string se = Path("debug/se/se_1.2.wav");
    fixtures::WriteFile(se, fixtures::WavBytes(fixtures::Tone(500, 1, 0.5f, 2, 48000), 2, 48000));
    EXPECT_GT(Play(se, 21), 0);
    EXPECT_GT(Play(se, 22), 0);
    Name("se_1.2");
    EXPECT_EQ(Send(1024, 620, 0), 2);
    Name("se_1");
    EXPECT_EQ(Send(1024, 620, 0), 0);
    Name("SE_1.2");
    Send(1024, 0, 1);
    Send(1024, 621, 0);
    EXPECT_EQ(Send(1024, 654, 21), 0);
    EXPECT_EQ(Send(1024, 654, 22), 1);
}

TEST_F(SoundServerLogic, MusicChannelsPlayFadeAndAnswerQueries) {
    std::string bgm = Path("debug/bgm/field.ogg");
    fixtures::WriteFile(bgm, fixtures::OggBytes(fixtures::Tone(300, 0.5, 0.5f, 2, 48000), 2, 48000));
    Send(1024, 0, 1);
    Send(1024, 3, 99999999);
    Send(1024, 4, 1);
    Name(bgm);
    EXPECT_EQ(Send(1024, 520, 0), 1);
    EXPECT_EQ(Send(1024, 549, 1), 1);
    EXPECT_EQ(Send(1024, 549, 0), 0);
    EXPECT_EQ(Send(1024, 551, 10000), 1);
    std::vector<float> out(2000);
    mixer.Render(out.data(), 1000);
    EXPECT_EQ(Measure(out).peakL, 0.0f);  // attenuation 10,000 is silence
    Send(1024, 0, 1);
    Send(1024, 1, 100);
    EXPECT_EQ(Send(1024, 530, 0), 1);
    mixer.Render(out.data(), 1000);
    mixer.Render(out.data(), 1000);
    mixer.Render(out.data(), 1000);
    mixer.Render(out.data(), 1000);
    mixer.Render(out.data(), 1000);
    EXPECT_EQ(Send(1024, 549, 1), 0);
}

}  // namespace

namespace {

// After a seek the stream gives the frames from there on, not what it had
// decoded before; the loop of a piece of music runs on that.
TEST(SoundMixer, StreamSeekGivesTheNewPlaceNotTheOldBuffer) {
    std::vector<float> tune = fixtures::Tone(330, 2.0, 0.5f, 2, 48000);
    for (size_t f = 0; f < tune.size() / 2; ++f) tune[f * 2] *= static_cast<float>(f % 4800) / 4800.0f;  // a saw envelope
    std::vector<uint8_t> ogg = fixtures::OggBytes(tune, 2, 48000);
    std::unique_ptr<plat::AudioStream> looped = plat::OpenOggStream(ogg), fresh = plat::OpenOggStream(ogg);
    ASSERT_TRUE(looped && fresh);
    std::vector<float> a(2 * 30000), b(2 * 2000), c(2 * 2000);
    ASSERT_TRUE(fresh->Seek(10000));
    ASSERT_EQ(fresh->Read(c.data(), 2000), 2000u);
    for (int pass = 0; pass < 5; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(looped->Read(a.data(), 30000 - 10000 * (pass > 0)), 30000u - 10000 * (pass > 0));
        ASSERT_TRUE(looped->Seek(10000));
        ASSERT_EQ(looped->Read(b.data(), 2000), 2000u);
        for (size_t i = 0; i < b.size(); i += 37) ASSERT_NEAR(b[i], c[i], 1e-5f) << i;
        ASSERT_TRUE(looped->Seek(12000));
    }
}

// Music looping between points inside the file, pass after pass, through the
// server and the mixer: the heap does not grow with the passes.
TEST_F(SoundServerLogic, LoopingMusicPlaysInBoundedMemory) {
    std::string path = Path("debug/bgm/loop.ogg");
    fixtures::WriteFile(path, fixtures::OggBytes(fixtures::Tone(330, 2.0, 0.5f, 2, 48000), 2, 48000));
    Send(1024, 0, 0);
    Send(1024, 2, 22050);  // 0.5 s to 1 s, at 44.1 kHz
    Send(1024, 3, 44100);
    Send(1024, 4, 1);
    Name(path);
    ASSERT_EQ(Send(1024, 520, 0), 1);
    std::vector<float> out(2 * 1024);
    auto play = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 48000 / 1024); ++i) mixer.Render(out.data(), 1024);
    };
    play(5.0);
    const size_t settled = soundtest::HeapInUse();
    play(40.0);  // 80 more passes
    EXPECT_EQ(Send(1024, 549, 0), 1);
    EXPECT_GT(Measure(out).rmsL, 0.2f);
    EXPECT_LT(static_cast<double>(soundtest::HeapInUse()), static_cast<double>(settled) + 64 * 1024);
}

TEST_F(SoundServerLogic, OggMusicStreamsLoopsAndMatchesTheWholeDecode) {
    std::vector<float> tune = fixtures::Tone(330, 0.5, 0.5f, 2, 44100);
    std::string path = Path("debug/bgm/loop.ogg");
    fixtures::WriteFile(path, fixtures::OggBytes(tune, 2, 44100));
    plat::ClipPtr whole = plat::LoadAudioFile(path);
    std::unique_ptr<plat::AudioStream> stream = plat::OpenOggStream(path);
    ASSERT_TRUE(whole && stream);
    EXPECT_NEAR(stream->Frames(), static_cast<double>(whole->Frames()), 2.0);
    std::vector<float> a(2 * 20000);
    ASSERT_EQ(stream->Read(a.data(), 20000), 20000u);
    for (size_t i = 0; i < 20000; i += 101) ASSERT_NEAR(a[i * 2], whole->samples[i * 2], 2e-3f) << i;
    EXPECT_FALSE(plat::OpenOggStream(Path("missing.ogg")));

    // Through the server: music with a loop keeps playing past the file's end.
    Send(1024, 0, 0);
    Send(1024, 2, 4410);   // loop from 0.1 s
    Send(1024, 3, 99999999);
    Send(1024, 4, 1);
    Name(path);
    EXPECT_EQ(Send(1024, 520, 0), 1);
    std::vector<float> out(2 * 4800);
    for (int i = 0; i < 12; ++i) mixer.Render(out.data(), 4800);  // 1.2 s
    EXPECT_EQ(Send(1024, 549, 0), 1);
    EXPECT_GT(Measure(out).rmsL, 0.3f);
    // Without the loop flag it ends with the file.
    Send(1024, 0, 1);
    Name(path);
    Send(1024, 520, 0);
    for (int i = 0; i < 12; ++i) mixer.Render(out.data(), 4800);
    EXPECT_EQ(Send(1024, 549, 1), 0);
}

}  // namespace

namespace {

// Music that is there but damaged or cut is said on the server's log, once
// per file however often it is asked for; a missing file is not said. A cut
// file still plays what it holds, a damaged one stops its channel.
TEST_F(SoundServerLogic, DamagedOrCutMusicIsSaidOnceByName) {
    std::vector<std::string> lines;
    server.SetLog([&](const std::string& line) { lines.push_back(line); });
    // Long enough that its first half holds sound pages.
    const std::vector<uint8_t> ogg = fixtures::OggBytes(fixtures::Tone(300, 4.0, 0.5f, 2, 48000), 2, 48000);
    std::vector<uint8_t> inverted = ogg;
    for (size_t i = 0; i < 4; ++i) inverted[i] = uint8_t(~inverted[i]);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* said;  // "" for nothing
        int32_t plays;
    };
    const Case cases[] = {
        {"debug/bgm/whole.ogg", ogg, "", 1},
        {"debug/bgm/half.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + std::ptrdiff_t(ogg.size() / 2)),
         "sound file cut short", 1},
        {"debug/bgm/empty.ogg", {}, "damaged sound file", 0},
        {"debug/bgm/inverted.ogg", inverted, "damaged sound file", 0},
        {"debug/bgm/missing.ogg", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Path(c.file);
        if (std::string(c.file) != "debug/bgm/missing.ogg") fixtures::WriteFile(path, c.bytes);
        lines.clear();
        for (int i = 0; i < 3; ++i) {
            Send(1024, 0, 0);
            Send(1024, 3, 99999999);
            Name(path);
            EXPECT_EQ(Send(1024, 520, 0), c.plays);
        }
        if (!*c.said) {
            EXPECT_TRUE(lines.empty()) << lines[0];
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string(c.said) + ": " + path);
    }
}


// Positioned plays as the effect front end sends them: one placed in its
// direction only (1,000 units off, factor 0.0001) is heard at full volume;
// one at its true place (factor 10 x its range of 24) at full volume within
// one unit of the listener, half as loud twice as far, a quarter at four
// units; the request log says how loud each is heard at every listener move.
TEST_F(SoundServerLogic, PositionedSoundsFallWithDistanceBeyondOneUnit) {
    std::string se = Path("debug/se/chime.wav");
    fixtures::WriteFile(se, fixtures::WavBytes(fixtures::Tone(1000, 1, 0.8f, 2, 48000), 2, 48000));
    std::vector<std::string> log;
    server.SetRequestLog([&](const std::string& line) { log.push_back(line); });
    auto listen = [&](float x, float y) {
        Send(1024, 0, sndproto::FloatBits(x));
        Send(1024, 1, sndproto::FloatBits(y));
        Send(1024, 2, sndproto::FloatBits(0.0f));
        Send(1024, 3, sndproto::FloatBits(0.0f));
        Send(1024, 4, sndproto::FloatBits(1.0f));
        Send(1024, 5, sndproto::FloatBits(0.0f));
        Send(1024, 9, sndproto::FloatBits(1.0f));
        EXPECT_EQ(Send(1024, 565, 0), 1);
    };
    struct Case {
        const char* what;
        float x, y, factor;
        float gain;
    } cases[] = {
        {"direction only, 1,000 units ahead", 0, 1000, 0.0001f, 1.0f},
        {"half a unit ahead", 0, 0.5f, 240.0f, 1.0f},
        {"one unit ahead", 0, 1, 240.0f, 1.0f},
        {"two units ahead", 0, 2, 240.0f, 0.5f},
        {"four units ahead", 0, 4, 240.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mixer.StopEffects();
        listen(0, 0);
        Send(1024, 1, sndproto::FloatBits(c.x));
        Send(1024, 2, sndproto::FloatBits(c.y));
        Send(1024, 4, 2);
        Send(1024, 7, sndproto::FloatBits(c.factor));
        ASSERT_GT(Play(se, 37), 0);
        std::vector<float> out(9600 * 2);
        mixer.Render(out.data(), 9600);
        const Level l = Measure(out);
        EXPECT_NEAR(l.peakL, 0.8f * c.gain, 0.01f);
        EXPECT_NEAR(l.peakR, 0.8f * c.gain, 0.01f);
    }
    // Walking from four units off to one: the log shows it heard louder.
    log.clear();
    listen(0, 0);
    listen(0, 3);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "listener 0.000 0.000 0.000");
    EXPECT_EQ(log[1], "heard label 37 volume 1.0000 distance gain 0.2500");
    EXPECT_EQ(log[3], "heard label 37 volume 1.0000 distance gain 1.0000");
}

TEST(SoundMixer, DistanceGainHoldsBeyondTheMaxDistanceAndIgnoresTheSign) {
    EXPECT_FLOAT_EQ(plat::DistanceGain(8.0f, 240.0f), 0.125f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(8.0f, -240.0f), 0.125f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(1000.0f, 240.0f), 0.001f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(1.0e6f, 240.0f), 0.001f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(std::numeric_limits<float>::infinity(), 240.0f), 0.001f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(std::numeric_limits<float>::quiet_NaN(), 240.0f), 0.0f);
    EXPECT_FLOAT_EQ(plat::DistanceGain(5.0f, 0.0f), 1.0f);  // no scale: nowhere is far
}

}  // namespace
