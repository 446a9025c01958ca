// A busy field frame of the small effect lists: 128 damage popups, 512
// weather particles, 64 ripples, 32 target sights, 100 gauge orbs, 8 effect
// and 16 sound continues and 8 notices, each updated once and its draw
// recorded (popup sprites, weather vertices, orb and sight quads, the
// notices' panels and bands laid out for a text 100 wide in two lines),
// against the same frame with every list empty
// (the walk's fixed cost): microseconds per frame (goal under 1 ms), the
// ratio, vertices and draw calls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/pools.h"
#include "bench_support.h"
#include "effect/fieldeffects.h"
#include "effect/fieldlists.h"
#include "effect/noticedraw.h"
#include "effect/ripple.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

using Clock = std::chrono::steady_clock;

struct CountingPopups final : PopupSpriteSink {
    long sprites = 0, blends = 0;
    void Sprite(const PopupSprite& s) override {
        ++sprites;
        benchmark::DoNotOptimize(s.x0);
    }
    void Blend(int) override { ++blends; }
};

struct SilentHost final : ContinueHost {
    long calls = 0;
    void SpawnAt(int, const Vector4&, float, const float*) override { ++calls; }
    void SpawnBound(int, CObj*, CCharMgr*, const float*) override { ++calls; }
    void PlaySE(int, int) override { ++calls; }
    void PlaySE3D(int, const Vector4&, int) override { ++calls; }
};

struct FixedGauges final : OrbGauges {
    long credits = 0;
    void Credit(int) override { ++credits; }
    int SPValue() override { return 5000; }
    int EXValue() override { return 50000; }
};

struct Scene {
    DamagePopupTable popups;
    CountingPopups popupSink;
    SilentHost host;
    FixedGauges gauges;
    Matrix4 view, proj;
    std::vector<CCharMgr*> actors;
    SightQuad sights[32];
    OrbQuad orbs[128];
    long vertices = 0, draws = 0;

    explicit Scene(bool busy) {
        view.Identity();
        proj.Identity();
        InitGamePools();
        InitFieldEffectLists();
        if (!busy) return;
        for (int i = 0; i < 128; ++i)
            popups.Add(2 + i % 20, 1000 + i, 0.01f * i, 0.0f, 0.5f, 1.0f, nullptr, nullptr, 1, 1, 1);
        WeatherParams rain{};
        rain.v[0] = 0.3f, rain.v[1] = 0.02f, rain.v[2] = 75.0f, rain.v[5] = -0.6f;
        SetWeather(1, rain);
        UpdateWeather(Vector4(0, 0, 0, 1), 1000.0f, Vector4(0, -10, 5, 1), Vector4(0, 0, 0, 1));
        for (int i = 0; i < 64; ++i) AddRipple(Vector4(0.1f * i, 0, 0, 1), i % 3, 0);
        for (int i = 0; i < 32; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%d", i);
            const Vector4 at(float(i), 0, 0, 1);
            SetTargetSight(name, &at, 0.5f, 1 + i % 12, 0);
        }
        const ViewportRect screen{0, 0, 480, 272};
        for (int i = 0; i < 100; ++i) SpawnGaugeOrb(gauges, screen, Vector4(0, 0, 0, 1), 0.3f * i, view, proj, i % 2 ? 2 : 0);
        for (int i = 0; i < 4; ++i) QueueNotice(i % 2 ? 1 : 0, i, i % 2 ? i : -1, 1);
        for (const char* hint : {"a", "b", "c", "d"}) QueueTextNotice(3, hint);
        for (int i = 0; i < 16; ++i) {
            auto* c = new CCharMgr;
            c->modelRoot = NewObj("root");
            c->modelRoot->ReserveChildren(4, true);
            for (int k = 0; k < 4; ++k) c->modelRoot->AddChild("part", k);
            actors.push_back(c);
            if (i < 8) StartEffectContinue(c, 1, 1e9f, 5, 2, 0, 0.5f);
            StartSEContinue(c, 2, 0, 0, 0, 1e9f, 10, 1, 0, -1, 30, 30);
        }
    }
    ~Scene() {
        ClearEffectContinues();
        ClearSEContinues();
        ClearWeather();
        ClearGaugeOrbs(gauges);
        ClearRipples();
        ClearNotices();
        ReleaseFieldEffectLists();
        for (CCharMgr* c : actors) {
            DeleteObj(c->modelRoot);
            c->modelRoot = nullptr;
            delete c;
        }
        ReleaseGamePools();
    }
    // One frame: the step's updates, then what the draws would send.
    void Step() {
        popups.Update(1, view, proj);
        UpdateWeather(Vector4(0, 0, 0, 1), 1.0f, Vector4(0, -10, 5, 1), Vector4(0, 0, 0, 1));
        PurgeWeatherParticles();
        BuildWeatherVertices();
        UpdateRipples(0);
        FadeTargetSights();
        UpdateGaugeOrbs(gauges);
        UpdateEffectContinues(host);
        UpdateSEContinues(host);
        UpdateNotices(false);
        popups.Draw(popupSink, 0xFFFFFFFFu);
        const int s = BuildTargetSightQuads(-1, view, 0, sights, 32);
        const int o = BuildGaugeOrbQuads(orbs, 128);
        // A panel: its nine-part frame, the face and the text; a banner: its band and text.
        long noticeVertices = 0, noticeDraws = 0;
        for (int i = 0; i < g_hudNotices.Count(); ++i) {
            const HudNotice& n = *g_hudNotices.items[i];
            const NoticeLook k = LayoutNotice(n, NoticeVisibility(), 100, 2);
            if (!k.shown) continue;
            const bool banner = n.type >= 3;
            noticeVertices += banner ? 8 : 9 * 4 + (k.face ? 4 : 0);
            noticeDraws += banner ? 2 : 2 + (k.face ? 1 : 0);
        }
        vertices = Weather().written + 4L * s + 4L * (o * 2) + 4L * popupSink.sprites + noticeVertices;
        draws = (Weather().written ? 1 : 0) + s + 2L * o + popupSink.sprites + noticeDraws;
        popupSink.sprites = 0;
        // Keep every list as busy as it started.
        for (int i = 0; i < g_targetSights.Count(); ++i) g_targetSights.items[i]->refreshed = 1;
    }
};

void FieldEffectsFrame(benchmark::State& state) {
    if (!(CoreSystemInit() == 1 || CoreIsSetUp())) {
        state.SkipWithError("no core heap");
        return;
    }
    plat::SeedRand(1);
    double busyUs = 0, bareUs = 0;
    long frames = 0, vertices = 0, draws = 0;
    // The lists drain as popups expire, particles land and orbs arrive: the
    // scene is made anew every ten frames (untimed) so that every frame
    // measured is a busy one.
    std::unique_ptr<Scene> busy;
    for (auto _ : state) {
        if (frames % 10 == 0) {
            busy.reset();
            busy = std::make_unique<Scene>(true);
        }
        const auto t0 = Clock::now();
        busy->Step();
        busyUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        vertices += busy->vertices;
        draws += busy->draws;
        ++frames;
    }
    busy.reset();
    {
        Scene bare(false);
        for (long i = 0; i < frames; ++i) {
            const auto t0 = Clock::now();
            bare.Step();
            bareUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        }
    }
    if (frames) vertices /= frames, draws /= frames;
    const double perFrame = frames ? busyUs / double(frames) : 0, barePerFrame = frames ? bareUs / double(frames) : 0;
    state.counters["us_per_frame"] = perFrame;
    state.counters["ratio"] = barePerFrame > 0 ? perFrame / barePerFrame : 0.0;
    std::printf("field effects frame: %.1f us (goal under 1000 us), empty lists %.2f us, ratio %.1f, "
                "%ld vertices and %ld draw calls a frame (text glyphs not counted)\n",
                perFrame, barePerFrame, barePerFrame > 0 ? perFrame / barePerFrame : 0.0, vertices, draws);
}
BENCHMARK(FieldEffectsFrame)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(&argc, argv) ? 0 : 1; }
