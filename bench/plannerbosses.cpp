// A planner boss in a fight. The pack leader (its summon slots bound to
// twelve minions, its spine turner, its camera) beside 30 generic scripted
// monsters and the leader, the field's actor passes on three workers: the
// median ms per frame of the whole fight, and the boss's own step (its
// action and update, in microseconds) against one generic monster's step,
// both timed between frames in the same world, with their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "actor/monster/bossb005.h"
#include "actor/monster/monssai.h"
#include "actor/monsterspawn.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/gamemain.h"
#include "fixtures/sab_writer.h"
#include "fixtures/scp_writer.h"

namespace {

using benchsupport::CharacterWorld;
using benchsupport::Median;

constexpr int kGeneric = 30, kMinions = 12;
constexpr int kStepsPerRound = 8;

std::vector<uint8_t>& QuietCues() {
    static std::vector<uint8_t> cues = [] {
        fixtures::SetUpScriptEngine();
        fixtures::SabFile f;
        for (auto& group : f.cues)
            for (fixtures::SabCue& c : group) c.chance = 0;
        const std::vector<uint8_t> file = fixtures::WriteSab(f);
        return std::vector<uint8_t>(file.begin() + kSabHeaderSize, file.end());
    }();
    return cues;
}

struct BossWorld : CharacterWorld {
    bool ok = false;
    CMonsB005* boss = nullptr;
    CCharMgr* generic = nullptr;
    BossWorld() {
        ok = BuildFight("benchBosses", kGeneric + kMinions, QuietCues().data());
        if (!ok) return;
        // The last twelve are the boss's minions: its summon slots bind them.
        for (int i = kGeneric; i < kGeneric + kMinions; ++i) bound[static_cast<size_t>(i) + 1]->typeCode = CMonsB005::kMinionGroup;
        generic = bound[1];
        boss = dynamic_cast<CMonsB005*>(Place(kGeneric + kMinions + 1, true, 0x10008A, 0.0f, 9.0f));
        if (!boss) {
            ok = false;
            return;
        }
        boss->aiState = 5;
        boss->lockTarget = game->leader;
        ok = StartOneAndThreeWorkers();
    }
    ~BossWorld() { Release(); }
};

BossWorld& TheWorld() {
    static BossWorld w;
    return w;
}

std::vector<double> gFrameMs, gBossUs, gGenericUs;
int gBoundMinions = 0;

double StepMicros(CCharMgr* c, int steps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        c->Action();
        c->Update(0, 0, 0);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
}

void BM_PackLeaderFight(benchmark::State& state) {
    BossWorld& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the fight could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(*w.second);  // warm-up: the boss initialises and binds its minions
    gBoundMinions = kMinions - w.boss->summon.CountFree();
    bool advanced = true;
    for (auto _ : state) {
        gFrameMs.push_back(w.TimedRound(state, *w.second, kStepsPerRound, &advanced));
        state.PauseTiming();
        gBossUs.push_back(StepMicros(w.boss, 64));
        gGenericUs.push_back(StepMicros(w.generic, 64));
        state.ResumeTiming();
    }
    state.counters["frame_ms"] = Median(gFrameMs);
    state.counters["boss_us"] = Median(gBossUs);
    state.counters["generic_us"] = Median(gGenericUs);
}

BENCHMARK(BM_PackLeaderFight)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    if (gFrameMs.empty()) {
        std::printf("no figures for the pack leader's fight\n");
        return 1;
    }
    const double boss = Median(gBossUs), generic = Median(gGenericUs);
    std::printf("pack leader with %d bound minions beside %d generic monsters, 3 workers: %.3f ms per frame "
                "(median of %zu rounds of %d frames)\n",
                gBoundMinions, kGeneric, Median(gFrameMs), gFrameMs.size(), kStepsPerRound);
    std::printf("boss step %.2f us; one generic monster's step %.2f us; ratio %.2f\n", boss, generic,
                generic > 0 ? boss / generic : 0.0);
    return 0;
}
