// The field's target searches over a full arrange pool (512 objects, as
// many with hit entries as the hit list holds): microseconds per nearest
// and per cone search, against a plain nearest-point loop over the same
// positions in the same run. Goal: under 10 us a search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/touchinput.h"
#include "bench_support.h"
#include "field/gamemain.h"
#include "fixtures/character_model.h"
#include "model/obj.h"

namespace {

// Times two GameMain searches and a plain distance loop over one shared World, which TheWorld
// builds on first use and keeps until the program exits. The registered benchmarks run first.
// After them main times the same three jobs again through TimeUs, because its summary line needs
// plain numbers it can divide.
constexpr int kActors = 512;

struct World {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools{game, gm};
    TouchInput touch;
    CCharMgr* self = nullptr;
    std::vector<Vector4> points;

    World() {
        SetArrangeTouch(&touch);
        for (int i = 0; i < kActors; ++i) {
            auto* c = new CCharMgr;
            c->kind = i == 0 ? 1 : 4;
            c->hp = c->maxHp = 100.0f;
            // Scatters the actors at radii from 2 to 20 and heights from 0 to 1.2; actor 40 gets
            // radius 2 + 3 * 0.5 = 3.5 and height 0. Self lands at (2, 0, 0), so the others are
            // placed within about 22 of it, and the range of 30 used below leaves none out by
            // distance.
            const float a = static_cast<float>(i) * 0.61f, r = 2.0f + static_cast<float>(i % 37) * 0.5f;
            c->SetPosVec(Vector4(std::cos(a) * r, std::sin(a) * r, static_cast<float>(i % 5) * 0.3f));
            // Self is skipped here, which is why main prints kPoolCapacity - 1 as the number with
            // hit entries.
            if (i > 0 && i < CharAtari::kPoolCapacity) {
                c->modelRoot = fixtures::SphereTargetModel();
                c->BuildHitList(0x11);
            }
            if (i == 0) self = c;
            points.push_back(c->Position());
        }
    }
    // Drops the pointer to touch while that member still exists.
    ~World() { SetArrangeTouch(nullptr); }
};

World& TheWorld() {
    static World w;
    return w;
}

// Indexed like the argument of TimeUs: 0 is the plain loop, 1 the nearest search, 2 the cone
// search.
double g_us[3] = {};

void BM_PlainNearestLoop(benchmark::State& state) {
    World& w = TheWorld();
    const Vector4 o = w.self->Position();
    for (auto _ : state) {
        // Distances stay squared, so no square root is taken and the range of 30 becomes 900.
        float best = 30.0f * 30.0f;
        int found = -1;
        // Point 0 is self, which at distance 0 would win every time.
        for (size_t i = 1; i < w.points.size(); ++i) {
            const float d = o.DistanceSq3(w.points[i]);
            if (d < best) {
                best = d;
                found = static_cast<int>(i);
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_FindNearestActor(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(w.gm.FindNearestActor(w.self, 30.0f, 0x04, 0, 1));
}

void BM_FindTargetInCone(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(w.gm.FindTargetInCone(w.self, 30.0f, 0.7f, 0.2f, 0x04, 0, 1));
}

BENCHMARK(BM_PlainNearestLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNearestActor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindTargetInCone)->Unit(benchmark::kMicrosecond);

// Mean microseconds per call of each search, timed outside the framework so
// the summary line can give the ratios.
double TimeUs(int which) {
    // Fetched before the clock starts, so building the world is not counted even if no benchmark
    // ran before.
    World& w = TheWorld();
    const int n = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) {
        if (which == 1)
            benchmark::DoNotOptimize(w.gm.FindNearestActor(w.self, 30.0f, 0x04, 0, 1));
        else if (which == 2)
            benchmark::DoNotOptimize(w.gm.FindTargetInCone(w.self, 30.0f, 0.7f, 0.2f, 0x04, 0, 1));
        else {
            const Vector4 o = w.self->Position();
            float best = 900.0f;
            for (size_t i = 1; i < w.points.size(); ++i) best = std::min(best, o.DistanceSq3(w.points[i]));
            benchmark::DoNotOptimize(best);
        }
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (int i = 0; i < 3; ++i) g_us[i] = TimeUs(i);
    std::printf("%d actors (%d with hit entries): FindNearestActor %.3f us, FindTargetInCone %.3f us a search "
                "(goal < 10 us); plain nearest loop %.3f us; ratios %.1f and %.1f\n",
                kActors, CharAtari::kPoolCapacity - 1, g_us[1], g_us[2], g_us[0], g_us[1] / g_us[0],
                g_us[2] / g_us[0]);
    benchmark::Shutdown();
    return 0;
}
