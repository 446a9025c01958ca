// The summoner boss in its second phase with three ring minions standing:
// microseconds per step of the boss (its act and plan) and of the boss with
// its minions; the swallowing boss holding four party members: microseconds
// per step of its swallow update (without a model, so no jaw node: the hold
// keeps the party in view but writes no positions); both against one generic monster's step
// (the character's own action step every monster runs) in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "actor/crosschange.h"
#include "actor/monster/bossb007.h"
#include "actor/monster/bossb052.h"
#include "actor/player.h"
#include "actor/monster/monssai.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/gamemain.h"

namespace {

// Each call of a benchmark function adds one figure, and the library may call it several times
// while it settles the iteration count. main prints the medians after all the runs.
benchsupport::Figure gBossUs, gAllUs, gGenericUs, gSwallowUs;

// Members initialise in declaration order, so pools is built after the game and gm it takes and
// destroyed before them. If the pools are not ready the constructor stops early and boss stays
// null, which the benchmark tests before its first step.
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
        // Runs once after setup, so changes queued while the actors were made are not left for the
        // timed steps. The phase fields are written by hand after it.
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
    // Act comes first, then the delay is zeroed so that no wait left by Act stands when PlanCombo
    // runs. ClearCombo drops the plan, so combos do not pile up over thousands of steps.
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

// The library's own loop runs first and also warms up the fight. The reported figures come from
// the fixed loops after it, which share one fight and its state.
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
    // The boss steps here again, so this figure is boss plus minions; the minions alone cost the
    // difference from the first loop.
    for (int i = 0; i < kSteps; ++i) {
        f.BossStep();
        f.MinionSteps();
    }
    const auto t2 = Clock::now();
    // The qualified name bypasses virtual dispatch: the base class's Action runs even if the
    // object's own class overrides it.
    for (int i = 0; i < kSteps; ++i) f.generic->CCharMgr::Action();
    const auto t3 = Clock::now();
    // Total microseconds over steps: a loop of 50 ms gives 50000 / 20000 = 2.5 us per step.
    gBossUs.Add(std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps);
    gAllUs.Add(std::chrono::duration<double, std::micro>(t2 - t1).count() / kSteps);
    gGenericUs.Add(std::chrono::duration<double, std::micro>(t3 - t2).count() / kSteps);
    state.counters["boss_us"] = gBossUs.Last();
    state.counters["with_minions_us"] = gAllUs.Last();
    state.counters["generic_us"] = gGenericUs.Last();
}

BENCHMARK(BM_SummonerPhaseB);

// Same member order and null boss convention as Fight.
struct Jaw {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools{game, gm};
    CMonsB052* boss = nullptr;
    Jaw() {
        if (!pools.Ready()) return;
        // Slot i holds member i; member 0 gets state 2, the others 1, and becomes the leader
        // below.
        for (int i = 0; i < 4; ++i) {
            auto* p = new CPlayer;
            p->kind = 1;
            p->hp = p->maxHp = 100.0f;
            p->SetPos(float(i), 3.0f, 0.0f);
            game.tables.party[i].actor = p;
            gm.activeSlots[i] = i;
            gm.partyState[i] = i == 0 ? 2 : 1;
        }
        game.leader = game.tables.party[0].actor;
        boss = new CMonsB052;
        boss->kind = 4;
        boss->typeCode = CMonsB052::kMainType;
        boss->hp = boss->maxHp = 3000.0f;
        boss->OnInit();
        // The state and layer value are set before the hits, which go straight to the static
        // handler, one per member, without an attack being played.
        boss->swallowState = 1;
        boss->layers[0].processValue = 1;
        for (int i = 0; i < 4; ++i) CMonsB052::OnAttackHit(boss, game.tables.party[i].actor);
        boss->swallowState = 2;  // holding all four
        ApplyQueuedCharChanges();
    }
};

void BM_SwallowHold(benchmark::State& state) {
    Jaw j;
    if (!j.boss) {
        state.SkipWithError("no game pools");
        return;
    }
    for (auto _ : state) {
        j.boss->UpdateSwallow();
        // Applied after every update, inside the timed loop below too, so the swallow figure
        // includes this cost.
        ApplyQueuedCharChanges();
    }
    constexpr int kSteps = 20000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) {
        j.boss->UpdateSwallow();
        ApplyQueuedCharChanges();
    }
    const auto t1 = std::chrono::steady_clock::now();
    gSwallowUs.Add(std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps);
    state.counters["swallow_us"] = gSwallowUs.Last();
    // Read after the timed loop: 4 shows that the whole party was still counted as held at the
    // end.
    state.counters["held"] = j.boss->swallowCount;
}

BENCHMARK(BM_SwallowHold);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    std::printf("summoner in phase B: %.3f us per step; with its three ring minions: %.3f us; one generic monster's "
                "step: %.3f us; ratios %.1f and %.1f\n",
                gBossUs.Median(), gAllUs.Median(), gGenericUs.Median(), gGenericUs.Median() > 0 ? gBossUs.Median() / gGenericUs.Median() : 0.0,
                gGenericUs.Median() > 0 ? gAllUs.Median() / gGenericUs.Median() : 0.0);
    // The divisor is filled by the summoner benchmark, so this ratio needs both to have run. It
    // prints 0.0 unless the generic median is above zero; 6 us against 2 us prints 3.0.
    std::printf("swallowing boss holding four members: %.3f us per swallow step; ratio to the generic step %.1f\n",
                gSwallowUs.Median(), gGenericUs.Median() > 0 ? gSwallowUs.Median() / gGenericUs.Median() : 0.0);
    return 0;
}
