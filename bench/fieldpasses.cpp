// One logic step's actor passes over the sample character families (party
// members bound to "pc01" and monsters bound to "mon01", each with its model
// and animation, the sub-hit parts their sets attach, and riders carried by a
// monster later in the pool), through the field's three passes with their
// lists on "ArgCalcULT", in rounds that alternate in the same run between
// three workers, one worker and no pool at all (the same passes on the
// calling thread alone). Two worlds: the full arrange pool of 512 placed
// objects, and a small one of about 64. Prints the medians of the ms per step
// and the goals: on 3 workers under 2 ms a step for 512 objects, a speed-up
// above 2 from 1 to 3 workers, and never slower than one thread at 64
// objects.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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
// Characters of the small world: about 64 placed objects with their parts.
constexpr int kSmallCharacters = 28;

// The first field mode runs the passes on 3 "ArgCalcULT" workers, the third
// on 1; the second has no pools, so the same passes run on the calling thread.
struct World : CharacterWorld {
    int riders = 0;
    int objects = 0;
    bool ok = false;
    GameMain* third = nullptr;
    explicit World(int count) {
        characters = count;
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
        objects = ArrangePool::Count();
        third = new GameMain;
        third->owner = game;
        if (third->LoadMapScene(Vector4(), "benchfloor.it3", nullptr) != 1) return;
        third->ApplyMapFogSet();
        ok = StartActorPasses(*first, 3) == 0 && first->argCalcUlt.Workers() == 3 &&
             StartActorPasses(*third, 1) == 0 && third->argCalcUlt.Workers() == 1;
    }
    ~World() override {
        if (third) {
            third->masterUlt.Destroy();
            third->argCalcUlt.Destroy();
            third->ReleaseMapScene();
        }
        Release();
        delete third;
    }

    // One logic step's passes, as the field step runs them: the draw flags
    // cleared, then the three passes; all step the same characters.
    void Step(GameMain& gm) override {
        game->stepCounter = step++;
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
        RunActorPasses(gm, 1);
    }
};

std::unique_ptr<World> gWorld;

// The world of that many characters, built once the other is gone (they
// share the arrange pool).
World& WorldOf(int characters) {
    if (!gWorld || gWorld->characters != characters) {
        gWorld.reset();
        gWorld = std::make_unique<World>(characters);
    }
    return *gWorld;
}

// ms per step of each round: [small world][3 workers, 1 worker, one thread]
std::vector<double> gRounds[2][3];
int gObjects[2] = {};
int gRiders = 0;
int gStalls[2][3] = {};  // rounds in which some animation stood still

double TimedRound(benchmark::State& state, World& w, GameMain& gm, int* stalls) {
    bool advanced = true;
    const double ms = w.TimedRound(state, gm, kStepsPerRound, &advanced);
    if (!advanced) ++*stalls;
    return ms;
}

void FieldPasses(benchmark::State& state, int characters) {
    World& w = WorldOf(characters);
    if (!w.ok) {
        state.SkipWithError("the characters could not be set up");
        return;
    }
    const int small = characters == kSmallCharacters ? 1 : 0;
    gObjects[small] = w.objects;
    if (!small) gRiders = w.riders;
    GameMain* modes[3] = {w.first, w.third, w.second};
    for (int k = 0; k < 18; ++k) w.Step(*modes[k % 3]);  // warm-up
    int round = 0;
    for (auto _ : state) {
        // A rotating order, so that a machine busy with other work slows them alike.
        for (int k = 0; k < 3; ++k) {
            const int m = (round + k) % 3;
            gRounds[small][m].push_back(TimedRound(state, w, *modes[m], &gStalls[small][m]));
        }
        ++round;
    }
    state.counters["workers3_ms"] = Median(gRounds[small][0]);
    state.counters["worker1_ms"] = Median(gRounds[small][1]);
    state.counters["one_thread_ms"] = Median(gRounds[small][2]);
}

void BM_FieldPasses512(benchmark::State& state) { FieldPasses(state, CharacterWorld::kMembers + CharacterWorld::kMonsters); }
void BM_FieldPasses64(benchmark::State& state) { FieldPasses(state, kSmallCharacters); }

BENCHMARK(BM_FieldPasses512)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FieldPasses64)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Summary(const benchsupport::Runs&) {
    const unsigned cores = std::thread::hardware_concurrency();
    // The pools hand work between threads several times a step: on a busy
    // machine the waits for a core dominate, so the load is part of the figure.
    double load[1] = {-1.0};
    getloadavg(load, 1);
    std::printf("cores: %u, load average %.1f; medians of rounds of %d steps\n", cores, load[0], kStepsPerRound);
    if (!gRounds[0][0].empty()) {
        const double w3 = Median(gRounds[0][0]), w1 = Median(gRounds[0][1]), one = Median(gRounds[0][2]);
        std::printf("%d placed objects (%d riders), %zu rounds: 3 workers %.3f ms per step (goal under 2 ms: %s), "
                    "1 worker %.3f ms, one thread %.3f ms\n",
                    gObjects[0], gRiders, gRounds[0][0].size(), w3, w3 < 2.0 ? "met" : "not met", w1, one);
        std::printf("  speed-up from 1 to 3 workers %.2f (goal above 2: %s); one thread / 3 workers %.2f\n", w1 / w3,
                    w1 / w3 > 2.0 ? "met" : "not met", one / w3);
    }
    if (!gRounds[1][0].empty()) {
        const double w3 = Median(gRounds[1][0]), w1 = Median(gRounds[1][1]), one = Median(gRounds[1][2]);
        // At this size every pass runs on the calling thread in all three
        // ways: the same work, so within 1 % is the run's own noise.
        std::printf("%d placed objects, %zu rounds: 3 workers %.3f ms per step, 1 worker %.3f ms, one thread %.3f ms; "
                    "one thread / 3 workers %.3f (goal at least 1, within the 1 %% of noise of the same work: %s)\n",
                    gObjects[1], gRounds[1][0].size(), w3, w1, one, one / w3, one / w3 >= 0.99 ? "met" : "not met");
    }
    std::printf("rounds with a still animation (3 workers, 1 worker, one thread): %d %d %d and %d %d %d; "
                "hit-entry pool full: %d times; other alerts: %d\n",
                gStalls[0][0], gStalls[0][1], gStalls[0][2], gStalls[1][0], gStalls[1][1], gStalls[1][2],
                CharacterWorld::HitPoolFull(), CharacterWorld::Alerts());
}

}  // namespace

int main(int argc, char** argv) {
    const bool ok = benchsupport::RunBenchmarks(&argc, argv, Summary);
    gWorld.reset();
    return ok ? 0 : 1;
}
