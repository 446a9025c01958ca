// Sound output costs: the mixer's CPU time for one second of 48 kHz stereo
// with 2 Ogg music streams (decoded as they play) and 48 effects, as a fraction of real time (goal
// under 2%), and the round trip of one request to the server process (goal
// under 50 us), against a bare round trip on the same kind of channel.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "fixtures/sound_writer.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/msgchan.h"
#include "sound/csound.h"

namespace {

plat::ClipPtr Clip(double seconds, double hz) {
    auto c = std::make_shared<plat::AudioClip>();
    c->samples = fixtures::Tone(hz, seconds, 0.3f, 2, plat::kMixRate);
    return c;
}

// Two Ogg music streams decoded while they play, 48 decoded effects.
void FillMixer(plat::Mixer& m, const std::string& oggPath) {
    plat::ClipPtr effect = Clip(1.5, 880);
    const float origin[3] = {0, 0, 0}, north[3] = {0, 1, 0};
    m.SetListener(origin, north);
    for (int g = 0; g < 2; ++g) {
        plat::VoiceStart v;
        v.stream = plat::OpenOggStream(oggPath);
        v.group = g;
        v.loop = true;
        m.Start(v);
    }
    for (int i = 0; i < 48; ++i) {
        plat::VoiceStart v;
        v.clip = effect;
        v.loop = true;
        v.volume = 0.5f;
        v.pitch = (i % 3 == 0) ? 1.0f : 1.0293f;  // a third at their own pitch, the rest resampled
        v.positioned = i % 2 == 0;
        v.position[0] = static_cast<float>(i) - 24.0f;
        v.position[1] = 10.0f;
        v.distanceFactor = 0.1f;
        m.Start(v);
    }
}

void BM_MixOneSecond(benchmark::State& state) {
    std::string ogg = std::filesystem::temp_directory_path().string() + "/bench_sound_" +
                      std::to_string(plat::NowUs()) + ".ogg";
    fixtures::WriteFile(ogg, fixtures::OggBytes(fixtures::Tone(220, 4.0, 0.3f, 2, 44100), 2, 44100));
    plat::Mixer m;
    FillMixer(m, ogg);
    std::filesystem::remove(ogg);
    std::vector<float> out(1024 * 2);
    double cpu = 0;
    for (auto _ : state) {
        uint64_t t0 = plat::NowUs();
        for (int block = 0; block < plat::kMixRate / 1024 + 1; ++block) m.Render(out.data(), 1024);
        cpu += static_cast<double>(plat::NowUs() - t0);
        benchmark::DoNotOptimize(out.data());
    }
    double perSecond = cpu / static_cast<double>(state.iterations()) / 1e6;
    state.counters["fraction_of_real_time"] = perSecond;
    state.counters["goal_ratio"] = perSecond / 0.02;  // below 1 meets the goal
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond);

// Microseconds of one bare request/reply on a local channel to a thread that
// answers at once: the floor any server request stands on.
double BareRoundTripUs(int count) {
    std::string name = "bench.bare." + std::to_string(plat::NowUs());
    plat::MsgServer server;
    if (!server.Listen(name)) return 0;
    std::atomic<bool> stop{false};
    std::thread t([&] {
        while (!stop) server.Poll(5, [](int, const plat::ChanMessage&) { return 1; });
    });
    plat::MsgChannel ch;
    ch.Connect(name);
    plat::ChanMessage m;
    m.msg = 1024;
    m.wparam = 549;
    int32_t reply;
    uint64_t t0 = plat::NowUs();
    for (int i = 0; i < count; ++i) ch.Request(m, reply);
    double us = static_cast<double>(plat::NowUs() - t0) / count;
    ch.Close();
    stop = true;
    t.join();
    return us;
}

// One synchronous request (549) to the real server program.
void BM_ServerRequestRoundTrip(benchmark::State& state) {
    CSound sound;
    sound.SetEndpoint("bench.server." + std::to_string(plat::NowUs()));
    std::string dir = plat::ExecutableDirectory() + "/..";
    if (sound.Connect(1, dir.c_str()) != 1) {
        state.SkipWithError("no sound server beside the benchmarks (build the soundserver target)");
        return;
    }
    uint64_t t0 = plat::NowUs();
    for (auto _ : state) benchmark::DoNotOptimize(sound.QueryMusic(0));
    double us = static_cast<double>(plat::NowUs() - t0) / static_cast<double>(state.iterations());
    int32_t pid = sound.StartedServer();
    sound.Disconnect();
    if (pid > 0 && plat::ProcessRunning(pid)) plat::StopProcess(pid);
    double bare = BareRoundTripUs(20000);
    state.counters["us_per_request"] = us;
    state.counters["goal_ratio"] = us / 50.0;  // below 1 meets the goal
    state.counters["vs_bare_channel"] = bare > 0 ? us / bare : 0;
}
BENCHMARK(BM_ServerRequestRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
