// The monsters' behaviour. One AI step of a fighting monster (its cue
// runtime: eight entry cues, seven of which fail on the distance, the eighth
// leading into a chain of three follow-ups, each cue's expressions
// evaluated), in ns per step against the character's own action step (the
// movement AI every character runs). Then 120 generic scripted monsters
// bound to "mon01", fighting a leader in rings around it with the same cues
// and an attack, through the field's actor passes on an "ArgCalcULT" pool of
// 1 worker (the baseline) and of 3 workers: the median ms per frame of each
// and their ratio (goal: 120 monsters under 1 ms on 3 workers).
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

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

// The values a repetition added to a list that keeps every repetition's.
std::vector<double> Since(const std::vector<double>& v, size_t from) {
    return std::vector<double>(v.begin() + static_cast<long>(std::min(from, v.size())), v.end());
}

constexpr int kMonsters = 120;
constexpr int kStepsPerRound = 8;

// The cue block: entry cues 0..6 need the target within 1.5 (it stands
// farther), 7 runs the chain; 6 strikes when the target is within 3 (the
// rings' first).
std::vector<uint8_t> CueBlock() {
    fixtures::SetUpScriptEngine();
    fixtures::SabFile f;
    for (auto& group : f.cues)
        for (fixtures::SabCue& c : group) c.chance = 0;
    for (int i = 0; i < 7; ++i) {
        fixtures::SabCue& c = f.cues[0][i];
        c.chance = 1000;
        c.maxDistance = 1.5f;
        c.action = static_cast<uint8_t>(1 + i);
        c.expressions[0] = "2.5";
    }
    fixtures::SabCue& strike = f.cues[0][6];
    strike.maxDistance = 3.0f;
    strike.cooldown = 60;
    strike.wait = 20;
    fixtures::SabCue& lead = f.cues[0][7];
    lead.chance = 1000;
    lead.action = 77;
    lead.linkFired = 1;
    lead.expressions[1] = "1+2";
    // The chain: codes 1, 2 and 3 (records 8, 16 and 24), light commands.
    const int actions[3] = {78, 68, 77};
    for (int k = 0; k < 3; ++k) {
        fixtures::SabCue& c = f.cues[k + 1][0];
        c.chance = 1000;
        c.action = static_cast<uint8_t>(actions[k]);
        c.linkFired = static_cast<uint8_t>(k < 2 ? k + 2 : 0);
        c.extraKind = 1;  // counts in the first AI variable
        c.extraParam = 127;
        c.expressions[2] = "4*2";
    }
    const std::vector<uint8_t> file = fixtures::WriteSab(f);
    return std::vector<uint8_t>(file.begin() + kSabHeaderSize, file.end());
}

std::vector<uint8_t>& Cues() {
    static std::vector<uint8_t> cues = CueBlock();
    return cues;
}

// == One AI step ==

benchsupport::Figure gAiNs, gActionNs;

struct Single {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools{game, gm};
    CMonsSAI* monster = nullptr;
    CCharMgr* leader = nullptr;
    Single() {
        if (!pools.Ready()) return;
        leader = new CCharMgr;
        leader->kind = 1;
        leader->hp = leader->maxHp = 100.0f;
        game.leader = leader;
        monster = new CMonsSAI;
        monster->kind = 4;
        monster->hp = monster->maxHp = 100.0f;
        monster->cueBlock = Cues().data();
        monster->sabWord1 = 1u << 8;  // target: the leader
        monster->leashRange = 1000.0f;
        monster->aiState = 5;
        monster->SetPos(4.0f, 0.0f, 0.0f);
        monster->leaderDistSq2 = monster->leaderDistSq = 16.0f;
    }
};

void BM_MonsterAIStep(benchmark::State& state) {
    Single s;
    if (!s.monster) {
        state.SkipWithError("no game pools");
        return;
    }
    for (auto _ : state) {
        s.monster->RunScriptAI(0);
        benchmark::DoNotOptimize(s.monster->aiVars[0]);
    }
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kSteps = 20000;
    for (int i = 0; i < kSteps; ++i) s.monster->RunScriptAI(0);
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) s.monster->CCharMgr::Action();
    const auto t2 = std::chrono::steady_clock::now();
    gAiNs.Add(std::chrono::duration<double, std::nano>(t1 - t0).count() / kSteps);
    gActionNs.Add(std::chrono::duration<double, std::nano>(t2 - t1).count() / kSteps);
    state.counters["ai_ns"] = gAiNs.Last();
    state.counters["action_ns"] = gActionNs.Last();
}

BENCHMARK(BM_MonsterAIStep);

// == Many monsters on the pools ==

struct World : CharacterWorld {
    bool ok = false;
    World() {
        ok = BuildFight("benchMonsters", kMonsters, Cues().data()) && StartOneAndThreeWorkers();
    }
    ~World() { Release(); }
};

World& TheWorld() {
    static World w;
    return w;
}

std::vector<double> gOne, gThree;

void BM_Monsters120(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the monsters could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(k % 2 ? *w.second : *w.first);  // warm-up
    // Every repetition's rounds stay for the summary; the counters take this one's.
    const size_t from = gOne.size();
    bool advanced = true;
    for (auto _ : state) {
        gOne.push_back(w.TimedRound(state, *w.first, kStepsPerRound, &advanced));
        gThree.push_back(w.TimedRound(state, *w.second, kStepsPerRound, &advanced));
    }
    const double one = Median(Since(gOne, from)), three = Median(Since(gThree, from));
    state.counters["one_worker_ms"] = one;
    state.counters["three_workers_ms"] = three;
    state.counters["ratio"] = three > 0 ? one / three : 0.0;
}

BENCHMARK(BM_Monsters120)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    double load[1] = {-1.0};
    getloadavg(load, 1);
    std::printf("one AI step of a fighting monster: %.0f ns (eight entry cues and a chain of three); "
                "the character's own action step: %.0f ns; ratio %.2f\n",
                gAiNs.Median(), gActionNs.Median(), gActionNs.Median() > 0 ? gAiNs.Median() / gActionNs.Median() : 0.0);
    if (gOne.empty() || gThree.empty()) {
        std::printf("no figures for the monsters on the pools\n");
        return 1;
    }
    const double one = Median(gOne), three = Median(gThree);
    std::printf("%d monsters fighting, medians of %zu rounds of %d frames; cores: %u, load average %.1f\n", kMonsters,
                gOne.size(), kStepsPerRound, std::thread::hardware_concurrency(), load[0]);
    std::printf("3 workers: %.3f ms per frame (goal under 1 ms: %s); 1 worker: %.3f ms; ratio 1 worker / 3 workers: "
                "%.2f; other alerts: %d\n",
                three, three < 1.0 ? "met" : "not met", one, three > 0 ? one / three : 0.0, CharacterWorld::Alerts());
    return 0;
}
