// One logic step of a full arrange pool of the sample character families:
// 512 placed objects (party members bound to "pc01" and monsters bound to
// "mon01", with the sub-hit parts their sets attach) through the field's
// actor passes (displacement, update with the motion orders, pre-calculation
// with the model animation, head look and lights), once on an "ArgCalcULT"
// pool of 1 worker (the baseline), once on one of 3 workers and once on the
// calling thread alone (no pool: no hand-off at all). The three alternate in
// rounds on the same characters, in every order, so a busy machine meets
// them alike and each follows each other as often; the first step of each
// round is not timed (the objects' lines are then where that way keeps
// them, not where the way before left them). Prints the median ms per step
// of each over every repetition, the speed-up (1-worker over 3-worker;
// goals: under 4 ms with 3 workers, speed-up above 2), the one thread alone
// against the 3 workers over the time of every round (goal: the 3 workers
// never slower, at any load) and in medians, the load and the core count.
// --busy=N runs N busy threads beside the steps (a loaded machine).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "bench_support.h"
#include "effect/efxmgr.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"

namespace {

using benchsupport::CharacterWorld;
using benchsupport::Median;

constexpr int kStepsPerRound = 8;

// The first field mode's pool has 1 worker, the second's 3; the third has
// no pool, so its passes run on the calling thread alone.
struct World : CharacterWorld {
    bool ok = false;
    GameMain* alone = nullptr;
    World() {
        if (!Build("benchCharacters") || !StartOneAndThreeWorkers()) return;
        alone = new GameMain;
        alone->owner = game;
        if (alone->LoadMapScene(Vector4(), "benchfloor.it3", nullptr) != 1) return;
        alone->ApplyMapFogSet();
        ok = true;
    }
    ~World() override {
        if (alone) alone->ReleaseMapScene();
        Release();
        delete alone;
    }
    // The field's actor step; on the third field mode without starting a pool.
    void Step(GameMain& gm) override {
        if (&gm != alone) {
            CharacterWorld::Step(gm);
            return;
        }
        game->stepCounter = step++;
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (CArrangeBase* o = ArrangePool::At(i)) o->ClearDrawFlags();
        RunActorPasses(gm, 0);
        game->efx->UpdateAll(1.0f, &gm.GetViewBlockA(), &gm.GetViewBlockB());
    }
};

World& TheWorld() {
    static World w;
    return w;
}

// ms per step of each round, over every repetition.
std::vector<double> gOne, gThree, gAlone;
bool gOrdersRan = false;

double TimedRound(benchmark::State& state, World& w, GameMain& gm) {
    w.Step(gm);
    bool advanced = true;
    const double ms = w.TimedRound(state, gm, kStepsPerRound - 1, &advanced);
    if (!advanced) state.SkipWithError("an animation stood still");
    return ms;
}

void BM_Step512OnOneAndThreeWorkers(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the characters could not be set up");
        return;
    }
    // Untimed: long enough for every walk to end and the orders' switch on
    // CHRWORK[25] to change it to the run.
    for (int k = 0; k < 64; ++k) w.Step(k % 2 ? *w.second : *w.first);
    gOrdersRan = !w.walkers.empty();
    for (CCharMgr* c : w.walkers)
        if (c->layers[0].curAnime != c->aniRun) gOrdersRan = false;
    if (!gOrdersRan) {
        state.SkipWithError("the walkers' orders did not change them to the run");
        return;
    }
    std::vector<double> one, three, alone;  // this repetition's rounds
    GameMain* modes[3] = {w.first, w.second, w.alone};
    std::vector<double>* into[3] = {&one, &three, &alone};
    int round = 0;
    for (auto _ : state) {
        // Every order of the three in turn, so that a machine busy with other
        // work slows them alike and each follows each other as often (the
        // way before leaves the objects' lines in its threads' caches).
        static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};
        for (int k = 0; k < 3; ++k) {
            const int m = kOrders[round % 6][k];
            into[m]->push_back(TimedRound(state, w, *modes[m]));
        }
        ++round;
    }
    gOne.insert(gOne.end(), one.begin(), one.end());
    gThree.insert(gThree.end(), three.begin(), three.end());
    gAlone.insert(gAlone.end(), alone.begin(), alone.end());
    const double o = Median(one), t = Median(three);
    state.counters["one_worker_ms"] = o;
    state.counters["three_workers_ms"] = t;
    state.counters["one_thread_ms"] = Median(alone);
    state.counters["speedup"] = t > 0 ? o / t : 0.0;
}

BENCHMARK(BM_Step512OnOneAndThreeWorkers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    int busy = 0;
    bool ran = false;
    {
        benchsupport::BusyThreads loaders(&argc, argv);
        busy = loaders.Count();
        ran = benchsupport::RunBenchmarks(&argc, argv);
    }
    if (!ran) return 1;
    char loadavg[128] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(loadavg, sizeof loadavg, f)) std::strcpy(loadavg, "?");
        std::fclose(f);
        loadavg[std::strcspn(loadavg, "\n")] = 0;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    if (gOne.empty() || gThree.empty()) {
        std::printf("no figures (cores: %u)\n", cores);
        return 1;
    }
    const World& w = TheWorld();
    const double one = Median(gOne), three = Median(gThree), speedup = three > 0 ? one / three : 0.0;
    std::printf("%d placed objects (%zu characters bound to \"pc01\" and \"mon01\", the rest their sub-hit parts), "
                "medians of %zu rounds of %d timed steps each; cores: %u\n",
                CharacterWorld::kObjects, w.bound.size(), gOne.size(), kStepsPerRound - 1, cores);
    std::printf("1 worker:  %.3f ms per step\n", one);
    std::printf("3 workers: %.3f ms per step (goal under 4 ms: %s)\n", three, three < 4.0 ? "met" : "not met");
    std::printf("speed-up 1 / 3 workers: %.2f (goal above 2: %s)\n", speedup, speedup > 2.0 ? "met" : "not met");
    // The 1-worker figure holds a hand-off to the worker and back; one
    // thread alone holds none.
    // The goal is judged on the time of every round: the rounds a stalled
    // worker or a lost core slowed count too, which the medians leave out.
    const double alone = Median(gAlone);
    // Every round pushed one figure for each way.
    const double versus = std::accumulate(gAlone.begin(), gAlone.end(), 0.0) /
                          std::accumulate(gThree.begin(), gThree.end(), 0.0);
    std::printf("one thread alone (no pool): %.3f ms per step; one thread / 3 workers: %.2f over every round's time "
                "(goal at least 1 at any load: %s), %.2f in medians; /proc/loadavg %s, %d busy threads beside; "
                "1 worker / one thread: %.2f\n",
                alone, versus, versus >= 1.0 ? "met" : "not met", three > 0 ? alone / three : 0.0, loadavg, busy,
                alone > 0 ? one / alone : 0.0);
    std::printf("orders ran (walk changed to run): %s; hit-entry pool full: %d times; other alerts: %d\n",
                gOrdersRan ? "yes" : "no", CharacterWorld::HitPoolFull(), CharacterWorld::Alerts());
    return 0;
}
