// The swallowing boss in a fight: holding four party members in its jaw
// beside 30 generic scripted monsters and the leader, the field's actor
// passes on three workers. The median ms per frame of the whole fight, the
// boss's own step (its action and update, in microseconds) against one
// generic monster's step, both timed between frames in the same world, with
// their ratio. (The hold changes each member as a change of that member,
// made after the pass: no worker waits on a spin lock for it.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bossb052.h"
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

constexpr int kGeneric = 30, kMembers = 4;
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

struct SwallowWorld : CharacterWorld {
    bool ok = false;
    CMonsB052* boss = nullptr;
    CCharMgr* generic = nullptr;
    SwallowWorld() {
        ok = BuildFight("benchSwallow", kGeneric, QuietCues().data());
        if (!ok) return;
        generic = bound[1];
        // Three more members beside the leader, all of them in the party.
        for (int k = 1; k < kMembers; ++k) {
            CCharMgr* m = Place(kGeneric + k, false, 1, float(k) - 2.0f, -3.0f);
            if (!m) {
                ok = false;
                return;
            }
            game->tables.party[k].actor = m;
        }
        for (GameMain* gm : {first, second})
            for (int k = 0; k < kMembers; ++k) gm->activeSlots[k] = k, gm->partyState[k] = k == 0 ? 2 : 1;
        boss = dynamic_cast<CMonsB052*>(Place(kGeneric + kMembers, true, CMonsB052::kMainType, 0.0f, 9.0f));
        if (!boss) {
            ok = false;
            return;
        }
        boss->aiState = 5;
        boss->lockTarget = game->leader;
        ok = StartOneAndThreeWorkers();
    }
    // The bite's first stage strikes every member: all four are held.
    void Swallow() {
        boss->swallowState = 1;
        boss->layers[0].curAnime = boss->moveAnims[0].anime;
        boss->layers[0].processValue = 1;
        for (int k = 0; k < kMembers; ++k) CMonsB052::OnAttackHit(boss, game->tables.party[k].actor);
        ApplyQueuedCharChanges();
        boss->swallowState = 2;
        boss->timers[2] = 1e9f;  // no damage lets them out
    }
    ~SwallowWorld() { Release(); }
};

SwallowWorld& TheWorld() {
    static SwallowWorld w;
    return w;
}

std::vector<double> gFrameMs, gBossUs, gGenericUs;
int gHeld = 0;

double StepMicros(CCharMgr* c, int steps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) {
        c->Action();
        c->Update(0, 0, 0);
    }
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
}

void BM_SwallowerFight(benchmark::State& state) {
    SwallowWorld& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the fight could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(*w.second);  // warm-up: the boss initialises
    w.Swallow();
    gHeld = w.boss->swallowCount;
    bool advanced = true;
    for (auto _ : state) {
        gFrameMs.push_back(w.TimedRound(state, *w.second, kStepsPerRound, &advanced));
        state.PauseTiming();
        w.boss->swallowState = 2;
        gBossUs.push_back(StepMicros(w.boss, 64));
        gGenericUs.push_back(StepMicros(w.generic, 64));
        state.ResumeTiming();
    }
    state.counters["frame_ms"] = Median(gFrameMs);
    state.counters["boss_us"] = Median(gBossUs);
    state.counters["generic_us"] = Median(gGenericUs);
}

BENCHMARK(BM_SwallowerFight)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    if (gFrameMs.empty()) {
        std::printf("no figures for the swallowing boss's fight\n");
        return 1;
    }
    const double boss = Median(gBossUs), generic = Median(gGenericUs);
    std::printf("swallowing boss holding %d members beside %d generic monsters, 3 workers: %.3f ms per frame "
                "(median of %zu rounds of %d frames)\n",
                gHeld, kGeneric, Median(gFrameMs), gFrameMs.size(), kStepsPerRound);
    std::printf("boss step %.2f us; one generic monster's step %.2f us; ratio %.2f\n", boss, generic,
                generic > 0 ? boss / generic : 0.0);
    return 0;
}
