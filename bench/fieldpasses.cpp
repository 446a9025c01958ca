// One logic step's actor passes over a full arrange pool of the sample
// character families: 512 placed objects (party members bound to "pc01" and
// monsters bound to "mon01", with the sub-hit parts their sets attach, and
// riders carried by a monster later in the pool), through the field's three
// passes as master jobs on "MasterULT" with their lists on three "ArgCalcULT"
// workers, against the same passes run on the calling thread alone. The two
// alternate in rounds on the same characters. Prints the median ms per step
// of each (goal on the pools: under 2 ms) and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"

namespace {

using benchsupport::CharacterWorld;
using benchsupport::Median;

constexpr int kStepsPerRound = 8;

// The first field mode runs the passes on "MasterULT" and 3 "ArgCalcULT"
// workers; the second has no pools, so the same passes run on the calling thread.
struct World : CharacterWorld {
    int riders = 0;
    bool ok = false;
    World() {
        if (!Build("benchFieldPasses")) return;
        // Riders: every eighth member is carried by the next monster in the
        // pool, so the parent stands after the child (part -> member -> monster).
        for (size_t i = 1; i < bound.size(); i += 8) {
            if (bound[i]->kind != 1) continue;
            for (size_t j = i + 1; j < bound.size(); ++j)
                if (bound[j]->kind == 4) {
                    bound[i]->ownerChar = bound[j];
                    ++riders;
                    break;
                }
        }
        ok = StartActorPasses(*first, 3) == 0 && first->argCalcUlt.Workers() == 3;
    }
    ~World() { Release(); }

    // One logic step's passes, as the field step runs them: the draw flags
    // cleared, then the three passes; both step the same characters.
    void Step(GameMain& gm) override {
        game->stepCounter = step++;
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
        RunActorPasses(gm, 1);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

// ms per step of each round.
std::vector<double> gPooled, gSingle;
int gStalls = 0;  // rounds in which some animation stood still

double TimedRound(benchmark::State& state, World& w, GameMain& gm) {
    bool advanced = true;
    const double ms = w.TimedRound(state, gm, kStepsPerRound, &advanced);
    if (!advanced) ++gStalls;
    return ms;
}

void BM_FieldPasses512(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the characters could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(k % 2 ? *w.second : *w.first);  // warm-up
    gPooled.clear();
    gSingle.clear();
    for (auto _ : state) {
        gPooled.push_back(TimedRound(state, w, *w.first));
        gSingle.push_back(TimedRound(state, w, *w.second));
    }
    const double pooled = Median(gPooled), single = Median(gSingle);
    state.counters["pools_ms"] = pooled;
    state.counters["one_thread_ms"] = single;
    state.counters["ratio"] = pooled > 0 ? single / pooled : 0.0;
}

BENCHMARK(BM_FieldPasses512)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    // The pools hand work between threads several times a step: on a busy
    // machine the waits for a core dominate, so the load is part of the figure.
    double load[1] = {-1.0};
    getloadavg(load, 1);
    if (gPooled.empty() || gSingle.empty()) {
        std::printf("no figures (cores: %u)\n", cores);
        return 1;
    }
    const World& w = TheWorld();
    const double pooled = Median(gPooled), single = Median(gSingle), ratio = pooled > 0 ? single / pooled : 0.0;
    std::printf("%d placed objects (%zu characters, %d of them riders, the rest sub-hit parts), "
                "medians of %zu rounds of %d steps each; cores: %u, load average %.1f\n",
                CharacterWorld::kObjects, w.bound.size(), w.riders, gPooled.size(), kStepsPerRound, cores, load[0]);
    std::printf("passes on the pools: %.3f ms per step (goal under 2 ms: %s)\n", pooled,
                pooled < 2.0 ? "met" : "not met");
    std::printf("same passes on one thread: %.3f ms per step\n", single);
    std::printf("ratio one thread / pools: %.2f; rounds with a still animation: %d; hit-entry pool full: %d times; "
                "other alerts: %d\n", ratio, gStalls, CharacterWorld::HitPoolFull(), CharacterWorld::Alerts());
    return 0;
}
