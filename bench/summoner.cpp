// The summoner boss in its second phase with three ring minions standing:
// microseconds per step of the boss (its act and plan) and of the boss with
// its minions, against one generic monster's step (the character's own
// action step every monster runs) measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "actor/crosschange.h"
#include "actor/monster/bossb007.h"
#include "actor/monster/monssai.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/gamemain.h"

namespace {

double gBossUs = 0, gAllUs = 0, gGenericUs = 0;

struct Fight {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools{game, gm};
    CMonsB007* boss = nullptr;
    CMonsE7009* ring[3] = {};
    CMonsSAI* generic = nullptr;
    Fight() {
        if (!pools.Ready()) return;
        auto* leader = new CCharMgr;
        leader->kind = 1;
        leader->hp = leader->maxHp = 100.0f;
        leader->SetPos(0.0f, 12.0f, 0.0f);
        game.leader = leader;
        boss = new CMonsB007;
        boss->kind = 4;
        boss->hp = boss->maxHp = 3000.0f;
        boss->SetName("b007");
        boss->OnInit();
        boss->lockTarget = leader;
        const char* names[3] = {"r1", "r2", "r3"};
        for (int i = 0; i < 3; ++i) {
            ring[i] = new CMonsE7009;
            ring[i]->kind = 4;
            ring[i]->hp = ring[i]->maxHp = 80.0f;
            ring[i]->SetName(names[i]);
            ring[i]->OnInit();
            ring[i]->Activate();
            ring[i]->PlaceOnRing(true);
        }
        ApplyQueuedCharChanges();
        // Phase B, every minion placed and counted.
        boss->minionBits = 15;
        boss->minionCount = 3;
        boss->choicesMade = 1;
        generic = new CMonsSAI;
        generic->kind = 4;
        generic->hp = generic->maxHp = 100.0f;
        generic->SetPos(4.0f, 0.0f, 0.0f);
    }
    void BossStep() {
        boss->Act();
        boss->choiceDelay = 0.0f;
        boss->PlanCombo();
        boss->ClearCombo();
    }
    void MinionSteps() {
        for (CMonsE7009* m : ring) {
            m->Act();
            m->PlanCombo();
            m->ClearCombo();
        }
    }
};

void BM_SummonerPhaseB(benchmark::State& state) {
    Fight f;
    if (!f.boss) {
        state.SkipWithError("no game pools");
        return;
    }
    for (auto _ : state) {
        f.BossStep();
        f.MinionSteps();
        benchmark::DoNotOptimize(f.boss->lastCombo);
    }
    constexpr int kSteps = 20000;
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < kSteps; ++i) f.BossStep();
    const auto t1 = Clock::now();
    for (int i = 0; i < kSteps; ++i) {
        f.BossStep();
        f.MinionSteps();
    }
    const auto t2 = Clock::now();
    for (int i = 0; i < kSteps; ++i) f.generic->CCharMgr::Action();
    const auto t3 = Clock::now();
    gBossUs = std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps;
    gAllUs = std::chrono::duration<double, std::micro>(t2 - t1).count() / kSteps;
    gGenericUs = std::chrono::duration<double, std::micro>(t3 - t2).count() / kSteps;
    state.counters["boss_us"] = gBossUs;
    state.counters["with_minions_us"] = gAllUs;
    state.counters["generic_us"] = gGenericUs;
}

BENCHMARK(BM_SummonerPhaseB);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    std::printf("summoner in phase B: %.3f us per step; with its three ring minions: %.3f us; one generic monster's "
                "step: %.3f us; ratios %.1f and %.1f\n",
                gBossUs, gAllUs, gGenericUs, gGenericUs > 0 ? gBossUs / gGenericUs : 0.0,
                gGenericUs > 0 ? gAllUs / gGenericUs : 0.0);
    return 0;
}
