// 128 characters crowding on a 20,000-triangle map: one logic step of the
// field's update pass (body pushes, movement sweeps, gravity and floor
// contact) on 3 workers, mean and worst milliseconds per step, against the
// same step on one worker. Goal: mean under 4 ms, no step near 100 ms at any
// load. The worst step is printed with the part of the step that took its
// time, the calling thread's CPU time in it, its wait for chunks the
// workers held and its sleeps on spin words whose holder had no core.
// --busy=N runs N busy threads beside the steps (a loaded machine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

#include "actor/bodyshapes.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "effect/efxmgr.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "fixtures/character_model.h"
#include "fixtures/collision_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

#include "bench_support.h"

namespace {

// The characters are placed 16 to a row, so this count fills eight whole rows. Another count works
// too, but one that is not a multiple of 16 leaves the last row short.
constexpr int kCharacters = 128;
constexpr int kSteps = 200;

// Each update first aims the character at the point (50, 50), with the whole remaining distance as
// its move vector, and then runs the normal character update. Re-aiming every step keeps the crowd
// pressing together after pushes have moved it aside.
class Crowder : public CCharMgr {
public:
    int Update(int argument, int phase, int fieldObject) override {
        const Vector4& p = Position();
        SetMoveVec(50.0f - p.x, 50.0f - p.y, 0.0f);
        return CCharMgr::Update(argument, phase, fieldObject);
    }
};

// One complete field set-up, built afresh for each benchmark iteration. The map node comes from a
// member initialiser, so it is made before the constructor body sets up the pools, and the core
// must already be started by then. The constructor publishes pointers to its own members as the
// current game state, so two of these must not be alive at once.
struct World {
    CGame game;
    GameMain gm;
    TouchInput touch;
    CObj* map = NewObj("map");
    CObj* models[1] = {};
    MapScene scene;

    explicit World(int workers) {
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetArrangeTouch(&touch);
        FillShapeContactTable();
        CObj* ground = map->AddChild("CA_ground", -1);
        fixtures::MakeCollisionNode(ground, fixtures::Terrain(100, 100.0f, 5), true);  // 20,000 triangles
        fixtures::LinkCollisionNodes(map, {ground});
        models[0] = map;
        scene.models = models;
        scene.modelCount = 1;
        BuildMapSceneLists(scene, scene.models[0]);
        gm.mapScene = &scene;
        for (int i = 0; i < kCharacters; ++i) {
            auto* c = new Crowder;
            c->kind = 4;
            c->condFlags |= 0x400;
            c->inTimeWindow = 1;
            c->hp = c->maxHp = 100.0f;
            // Weights cycle through 1, 2, 3 and 4, so characters of unequal weight meet in the
            // crowd.
            c->weight = 1.0f + static_cast<float>(i % 4);
            c->collR = 0.5f;
            c->maxSpeed = c->speed = 1.0f;
            c->accel = c->decel = 0.1f;
            c->walkMul = c->runMul = 1.0f;
            c->rSpd = 0.2f, c->turnFactor = 1.0f;
            for (LayerRecord& l : c->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
            c->modelRoot =
                fixtures::BodyNodeModel({.half = 0.4f, .height = 1.2f, .shapeFlags = i % 2 ? 0x400u : 0x200u});
            // Index 17 lands in column 1, row 1, at (41.3, 41.3); the last, 127, in column 15, row
            // 7, at (59.5, 49.1). The 1.3 spacing starts them close together around the point they
            // walk to.
            const float x = 40.0f + static_cast<float>(i % 16) * 1.3f, y = 40.0f + static_cast<float>(i / 16) * 1.3f;
            // The ground query needs the map scene, which is why gm.mapScene is set before this
            // loop.
            c->SetPos(x, y, gm.GetGroundHeight(Vector4(x, y, 0)) + 0.035f);
            c->BuildHitList(0x11);
        }
        // The passes start only once every character is in place, so set-up does not run beside
        // them.
        StartActorPasses(gm, workers);
    }
    // Order matters: the worker pool goes before the characters and map its passes work on, and
    // the characters go while the game and field mode are still current. The scene is unlinked
    // before its lists and the map are freed. The game and field mode themselves are destroyed
    // after this body, as members.
    ~World() {
        gm.argCalcUlt.Destroy();
        DeleteAllArranges();
        gm.mapScene = nullptr;
        FreeMapSceneLists(scene);
        DeleteObj(map);
        SetArrangeTouch(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
    }
};

// Every repetition's mean step (the summary prints their median) and the
// worst step of all repetitions with where its time went.
benchsupport::Figure g_mean[4];
// These arrays are indexed directly by worker count, so slots 1 and 3 are the ones filled.
// Registering a count above 3 needs larger arrays.
double g_worst[4] = {};

// The parts of one step, as StepFieldActors runs them.
enum Part { kUpdates, kMainThread, kPreCalc, kEffects, kParts };
// The order must match the Part enum, since the report looks names up by the index of the longest
// part.
const char* const kPartNames[kParts] = {"push and update passes", "queued main-thread changes",
                                        "pre-calculation pass", "effects"};
// This and the three arrays below describe the single step held in g_worst and are overwritten
// together with it; they are not separate maxima.
double g_worstParts[4][kParts] = {};
double g_worstCpu[4] = {}, g_worstWait[4] = {}, g_worstSpin[4] = {};
std::vector<double> g_steps[4];  // every step, for the 99th percentile

// Counts the calling thread alone; CPU time spent on the workers does not appear in it.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Neighbouring parts share a timestamp, so the four parts add up to the returned total with no gap
// between them.
double Step(World& w, double* parts) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto t0 = Clock::now();
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CArrangeBase* o = ArrangePool::At(i)) o->ClearDrawFlags();
    SubmitActorUpdates(w.gm, 0);
    // Waiting before t1 charges the passes' running time to the first part, not just their
    // submission.
    if (w.gm.masterUlt.Capacity() > 0) w.gm.masterUlt.Wait(-1, nullptr);
    const auto t1 = Clock::now();
    FinishActorUpdates(w.gm);
    const auto t2 = Clock::now();
    SubmitActorPrePass(w.gm);
    WaitActorPasses(w.gm);
    const auto t3 = Clock::now();
    w.game.efx->UpdateAll(1.0f, &w.gm.GetViewBlockA(), &w.gm.GetViewBlockB());
    const auto t4 = Clock::now();
    parts[kUpdates] = ms(t0, t1), parts[kMainThread] = ms(t1, t2), parts[kPreCalc] = ms(t2, t3);
    parts[kEffects] = ms(t3, t4);
    return ms(t0, t4);
}

void BM_CrowdStep(benchmark::State& state) {
    // The function is entered again for each repetition and worker count; the static initialiser
    // limits the core start to the first entry.
    static bool once = (CoreSystemInit(), true);
    (void)once;
    const int workers = static_cast<int>(state.range(0));
    double total = 0, worst = 0;
    int steps = 0;
    for (auto _ : state) {
        World w(workers);
        for (int s = 0; s < kSteps; ++s) {
            w.game.stepCounter = static_cast<uint32_t>(s);
            double parts[kParts];
            const double cpu0 = ThreadCpuMs();
            // Both wait counters are running totals, so the step's share is the difference between
            // the readings before and after it.
            const uint64_t wait0 = w.gm.argCalcUlt.BatchWaitNs(), spin0 = SpinWaitNs();
            const double ms = Step(w, parts);
            const double spun = static_cast<double>(SpinWaitNs() - spin0) / 1e6;
            const double cpu = ThreadCpuMs() - cpu0;
            const double waited = static_cast<double>(w.gm.argCalcUlt.BatchWaitNs() - wait0) / 1e6;
            g_steps[workers].push_back(ms);
            total += ms;
            worst = std::max(worst, ms);
            // g_worst outlives the repetitions, while the local worst covers this run alone.
            if (ms > g_worst[workers]) {
                g_worst[workers] = ms;
                std::copy(parts, parts + kParts, g_worstParts[workers]);
                g_worstCpu[workers] = cpu;
                g_worstWait[workers] = waited;
                g_worstSpin[workers] = spun;
            }
            ++steps;
        }
        // Only the summed step times are reported, in seconds, so building and destroying the
        // world stays out of the figure. The sum is not reset between iterations, which relies on
        // the single iteration registered below.
        state.SetIterationTime(total / 1000.0);
    }
    g_mean[workers].Add(total / steps);
    state.counters["mean_ms"] = g_mean[workers].Last();
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CrowdStep)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    int busy = 0;
    {
        // Must come before the benchmark library sees the arguments, or --busy would be rejected
        // as unrecognised. The enclosing block stops the threads before the report is made.
        benchsupport::BusyThreads loaders(&argc, argv);
        busy = loaders.Count();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
    }
    char loadavg[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(loadavg, sizeof loadavg, f)) std::strcpy(loadavg, "?");
        std::fclose(f);
        loadavg[std::strcspn(loadavg, "\n")] = 0;
    }
    std::printf("/proc/loadavg: %s; %d busy threads beside the steps; cores: %u\n", loadavg, busy,
                std::thread::hardware_concurrency());
    const double three = g_mean[3].Median(), one = g_mean[1].Median();
    // Also guards the division: 6 ms on one worker against 2 ms on three prints a speed-up of
    // 3.00.
    if (three > 0)
        std::printf("%d characters on 20,000 triangles, %d steps, %zu repetitions: 3 workers mean %.3f ms (median), "
                    "worst %.3f ms of all (goal mean < 4 ms, worst far below 100 ms); 1 worker mean %.3f ms; "
                    "speed-up %.2f\n",
                    kCharacters, kSteps, g_mean[3].Count(), three, g_worst[3], one, one / three);
    for (int workers : {1, 3}) {
        if (g_worst[workers] <= 0) continue;
        const double* parts = g_worstParts[workers];
        const int most = static_cast<int>(std::max_element(parts, parts + kParts) - parts);
        std::vector<double>& all = g_steps[workers];
        std::sort(all.begin(), all.end());
        // With 200 steps this picks index 198, the second largest; the index stays below the size
        // for any non-empty list.
        const double p99 = all.empty() ? 0.0 : all[all.size() * 99 / 100];
        // Wall time the calling thread neither ran nor waited: it was ready
        // but had no core.
        const double cpu = g_worstCpu[workers], wait = g_worstWait[workers], spin = g_worstSpin[workers];
        // The figures come from different clocks and counters, so their sum can slightly exceed
        // the wall time; the clamp keeps the remainder from going negative. A 10 ms step with 6 ms
        // CPU and 3 ms waiting leaves 1 ms here.
        const double offCore = std::max(0.0, g_worst[workers] - cpu - wait - spin);
        // Kept in the same order as causeNames; on a tie the earlier entry is named.
        const double causes[4] = {offCore, wait, spin, cpu};
        const char* const causeNames[4] = {"the calling thread had no core", "waiting for a chunk a worker held",
                                           "sleeping on a spin word whose holder had no core",
                                           "the calling thread's own work"};
        const int cause = static_cast<int>(std::max_element(causes, causes + 4) - causes);
        std::printf("worst step on %d worker%s: %.3f ms (99th percentile %.3f ms), cause: %s (its CPU %.3f ms, "
                    "waiting for workers %.3f ms, on spin words %.3f ms, ready without a core %.3f ms); %.3f ms in "
                    "the %s (pushes and updates %.3f, main thread %.3f, pre-calculation %.3f, effects %.3f)\n",
                    workers, workers == 1 ? "" : "s", g_worst[workers], p99, causeNames[cause], cpu, wait, spin,
                    offCore, parts[most], kPartNames[most], parts[kUpdates], parts[kMainThread], parts[kPreCalc],
                    parts[kEffects]);
    }
    benchmark::Shutdown();
    return 0;
}
