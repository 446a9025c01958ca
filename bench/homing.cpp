// Homing effects: ns per steered instance, 3D (EfxHomingHook) and planar
// (EfxPlanarHomingHook), for 256 instances chasing the leader. The baseline,
// measured in the same run, is the manager's own straight move of the same
// instances (velocity into position, the matrix rebuilt); the ratio says what
// a steer costs on top of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "bench_support.h"
#include "effect/efxinstance.h"
#include "field/efxhooks.h"
#include "field/gamemain.h"
#include "field/gameservices.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInstances = 256;

// The pools are built from game and gm, and members are constructed in the order they are
// declared, so pools has to stay below both. The leader is created last, in the constructor body,
// once all three exist.
struct World {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools{game, gm};
    CCharMgr* leader = nullptr;
    World() {
        leader = new CCharMgr;
        leader->kind = 1;
        leader->SetPosVec(Vector4(0, 0, 0));
        game.leader = leader;
    }
};

// The world is built on the first call and lives until the process ends. Steered calls this before
// its loop so that the construction falls outside the timing.
World& TheWorld() {
    static World w;
    return w;
}

// Nothing here is random, so two calls give equal sets, which lets Steered compare a straight run
// with a steered one. The instances stand on a circle of radius 20 around the leader at the
// origin: instance 0 starts at (20, 0, 1) with velocity (0, 0.3, 0.05).
std::vector<EfxInstance> MakeInstances() {
    std::vector<EfxInstance> all(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        EfxInstance& inst = all[static_cast<size_t>(i)];
        static const EfxDef definition{};
        inst.def = &definition;
        const float a = 0.37f * static_cast<float>(i);
        inst.worldPosition = Vector4(std::cos(a) * 20.0f, std::sin(a) * 20.0f, 1.0f + 0.01f * static_cast<float>(i));
        inst.previousWorldPosition = inst.worldPosition;
        inst.velocity = Vector4(std::sin(a * 3.0f) * 0.3f, std::cos(a * 5.0f) * 0.3f, 0.05f);
        inst.time = 20.0f;
        inst.block.targetMask = 0x1;
    }
    return all;
}

// The manager's straight flight: the move and the matrix of the angles.
void MoveStraight(EfxInstance& inst) {
    EfxInstance& e = inst;
    e.previousWorldPosition = e.worldPosition;
    e.worldPosition.x += e.velocity.x, e.worldPosition.y += e.velocity.y, e.worldPosition.z += e.velocity.z;
    MatrixRotationZ(e.base, e.rotation.z);
    e.base.m[12] = e.worldPosition.x, e.base.m[13] = e.worldPosition.y, e.base.m[14] = e.worldPosition.z;
    e.time += 1.0f;
}

// Returns the seconds taken by all frames together. A null hook gives the baseline; otherwise the
// hook runs after the same straight move.
double RunFrames(std::vector<EfxInstance>& all, int frames, int (*hook)(EfxInstance*, intptr_t, intptr_t, intptr_t)) {
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f)
        for (EfxInstance& inst : all) {
            MoveStraight(inst);
            if (hook) {
                // MoveStraight has just added 1 to the time, so in the first frame time is 21 and
                // nextSteer becomes 20.
                inst.nextSteer = inst.time - 1.0f;  // every call steers
                hook(&inst, 0, 0, 0);
            }
        }
    benchmark::DoNotOptimize(all.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Steered(benchmark::State& state, int (*hook)(EfxInstance*, intptr_t, intptr_t, intptr_t), const char* what) {
    TheWorld();
    constexpr int kFrames = 200;
    double base = 0.0, steered = 0.0;
    for (auto _ : state) {
        // Fresh sets in each iteration start both runs from the same state. Making them lies
        // outside the clock in RunFrames, so the counters leave it out, though the benchmark's own
        // time includes it.
        std::vector<EfxInstance> a = MakeInstances(), b = MakeInstances();
        base += RunFrames(a, kFrames, nullptr);
        steered += RunFrames(b, kFrames, hook);
    }
    // Turns total seconds into nanoseconds per instance and frame. With 20 iterations that is 1e9
    // / (20 * 200 * 256), so 0.01 s in total means about 9.8 ns.
    const double per = 1e9 / (static_cast<double>(state.iterations()) * kFrames * kInstances);
    const double baseNs = base * per, steeredNs = steered * per;
    const double steerNs = steeredNs - baseNs;
    state.counters["straight_ns"] = baseNs;
    state.counters["steered_ns"] = steeredNs;
    state.counters["ratio"] = baseNs > 0 ? steeredNs / baseNs : 0.0;
    std::printf("homing %s: straight %.1f ns, steered %.1f ns per instance (steer %.1f ns), ratio %.2f\n", what,
                baseNs, steeredNs, steerNs, baseNs > 0 ? steeredNs / baseNs : 0.0);
}

void BM_Homing3D(benchmark::State& state) { Steered(state, EfxHomingHook, "3D"); }
void BM_HomingPlanar(benchmark::State& state) { Steered(state, EfxPlanarHomingHook, "planar"); }
BENCHMARK(BM_Homing3D)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomingPlanar)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
