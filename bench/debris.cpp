// 128 dropped items flying, bouncing and drifting to a party of four that
// collects them, kept at 128 by new drops: milliseconds per logic step of
// the field passes on 3 workers with the items and, in the same run, with
// 128 still objects in their place (placed objects whose update and
// preparation do nothing), so that both hand the same number of objects to
// the same lists and workers. The difference of the two medians is what the
// items themselves cost, the pools' fixed cost apart; beside it the same
// items stepped on the main thread alone (no pool). Goal: the items under
// 0.3 ms a step. Steps of every repetition count together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "actor/debris.h"
#include "actor/player.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/actorpasses.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "bench_support.h"
#include "libmisc/libcpu.h"

namespace {

constexpr int kItems = 128;
constexpr int kSteps = 600;

// A flat floor at z = 0 and one item record.
class FlatField : public GameMain {
public:
    FlatField() {
        record.id = 5;
        record.name = nullptr;
        record.icon = 3;
    }
    const void* GetItemData(int code) override { return code == 5 ? &record : nullptr; }
    int AddItem(int) override { return 1; }
    void PlaySE3DAt(int, const Vector4&) override {}
    float GetGroundHeight(const Vector4&) override { return 0.0f; }
    int HitCheck(const Vector4& s, const Vector4& d, Vector4* contact, Vector4*, uint32_t, void*) override {
        if (s.z < 0.0f || s.z + d.z > 0.0f || d.z >= 0.0f) return 0;
        const float t = s.z / -d.z;
        if (contact) *contact = Vector4(s.x + d.x * t, s.y + d.y * t, 0.0f);
        return 1;
    }
    ItemData record{};
};

// A member that stands still: only the items move.
class Standing : public CPlayer {
public:
    int Update(int, int, int) override { return 1; }
    int PreCalc(int) override { return 1; }
};

// A placed object that costs the passes nothing of its own.
class Still : public CArrangeBase {
public:
    int Update(int, int, int) override { return 1; }
    int PreCalc(int) override { return 1; }
};

struct World {
    CGame game;
    FlatField gm;
    TouchInput touch;
    Atode atode;
    int collected = 0;

    World(int workers, int stills) {
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetArrangeTouch(&touch);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        for (int i = 0; i < 4; ++i) {
            auto* m = new Standing;
            m->kind = 1;
            m->Position() = Vector4(std::cos(i * 1.57f) * 2.0f, std::sin(i * 1.57f) * 2.0f, 0.0f);
            game.activeParty[i] = m;
        }
        game.leader = static_cast<CCharMgr*>(game.activeParty[0]);
        for (int i = 0; i < stills; ++i) {
            auto* o = new Still;
            const float a = static_cast<float>(i) * 0.37f;
            o->SetPos(std::cos(a) * 4.0f, std::sin(a) * 4.0f, 0.0f);
        }
        if (workers > 0) StartActorPasses(gm, workers);
    }
    ~World() {
        gm.argCalcUlt.Destroy();
        DeleteAllArranges();
        SetGlobalAtode(nullptr);
        atode.Release();
        SetArrangeTouch(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
    }
    // New drops up to the count, made by their deferred task (main thread, not timed).
    void Refill(int step, int items) {
        for (int i = 0; i < 2 * items && gm.liveDroppedItems.load() < items; ++i) {
            const float a = static_cast<float>(step * 7 + i) * 0.37f;
            QueueDebrisSpawn(5, Vector4(std::cos(a) * 4.0f, std::sin(a) * 4.0f, 1.0f), 0x10000, 1.0f);
        }
        atode.Calc(0, 1);
    }
};

// The items' share of a step on the main thread only: the baseline.
void StepOnMainThread() {
    PrepareDebrisStep();
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (auto* d = dynamic_cast<CDebris2D*>(ArrangePool::At(i))) {
            d->CheckPickup();
            d->Update(0, 0, 0);
        }
    ApplyQueuedPickups();
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (auto* d = dynamic_cast<CDebris2D*>(ArrangePool::At(i))) d->PreCalc(0);
}

// ms of every step: the items on the main thread, the still objects on the
// workers, the items on the workers
enum { kMainItems, kPooledStills, kPooledItems, kKinds };
std::vector<double> g_steps[kKinds];

void BM_DebrisStep(benchmark::State& state) {
    static bool once = (CoreSystemInit(), true);
    (void)once;
    const int workers = static_cast<int>(state.range(0));
    const int items = static_cast<int>(state.range(1));
    const int stills = static_cast<int>(state.range(2));
    double total = 0;
    std::vector<double>& steps = g_steps[workers == 0 ? kMainItems : items > 0 ? kPooledItems : kPooledStills];
    for (auto _ : state) {
        World w(workers, stills);
        for (int s = 0; s < kSteps; ++s) {
            w.game.stepCounter = static_cast<uint32_t>(s);
            w.Refill(s, items);
            const auto t0 = std::chrono::steady_clock::now();
            if (workers > 0)
                StepFieldActors(w.gm, 0);
            else
                StepOnMainThread();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            steps.push_back(ms);
        }
        state.SetIterationTime(total / 1000.0);
    }
    state.counters["median_ms"] = benchsupport::Median(steps);
    state.counters["worst_ms"] = *std::max_element(steps.begin(), steps.end());
}
BENCHMARK(BM_DebrisStep)
    ->Args({0, kItems, 0})
    ->Args({3, 0, kItems})
    ->Args({3, kItems, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs&) {
        std::printf("cores: %u\n", std::thread::hardware_concurrency());
        const auto median = [](int kind) { return benchsupport::Median(g_steps[kind]); };
        if (g_steps[kPooledItems].empty() || g_steps[kPooledStills].empty() || g_steps[kMainItems].empty()) return;
        const double pooled = median(kPooledItems), stills = median(kPooledStills), single = median(kMainItems);
        std::printf("%d dropped items and a party of 4, medians of %zu steps: the passes on 3 workers %.4f ms with "
                    "the items, %.4f ms with as many still objects; the items' share %.4f ms (goal under 0.3 ms); "
                    "the items on the main thread alone %.4f ms; items' share on the workers / on the main thread "
                    "%.2f\n",
                    kItems, g_steps[kPooledItems].size(), pooled, stills, pooled - stills, single,
                    single > 0 ? (pooled - stills) / single : 0.0);
    }) ? 0 : 1;
}
