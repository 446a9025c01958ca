// The swimming boss in its second form, holding four party members at its
// eye, with four of its minions, beside 30 generic scripted monsters whose
// frames run through the field's actor passes on three workers. Measured in
// the same rounds: the boss's step (its update: the camera, the hold of the
// four members, the swoon and the monster step) and one generic monster's
// step, in microseconds, and their ratio. Then in the same fight the
// swimming boss lets the members go and the swallowing boss takes all four
// into its jaw: its step against the generic step the same way.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bossb001.h"
#include "actor/monster/bossb052.h"
#include "actor/monsterspawn.h"
#include "app/game.h"
#include "bench_support.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "fixtures/sab_writer.h"
#include "fixtures/scp_writer.h"
#include "model/obj.h"
#include "scr/scrvalue.h"

namespace {

using benchsupport::CharacterWorld;
using benchsupport::Median;

// The values a repetition added to a list that keeps every repetition's.
std::vector<double> Since(const std::vector<double>& v, size_t from) {
    return std::vector<double>(v.begin() + static_cast<long>(std::min(from, v.size())), v.end());
}

constexpr int kMonsters = 30;
constexpr int kMinions = 4;
constexpr int kStepsPerRound = 8;

// One entry cue that always runs a light command: the monsters think every step.
std::vector<uint8_t> CueBlock() {
    fixtures::SetUpScriptEngine();
    fixtures::SabFile f;
    for (auto& group : f.cues)
        for (fixtures::SabCue& c : group) c.chance = 0;
    fixtures::SabCue& c = f.cues[0][0];
    c.chance = 1000;
    c.action = 77;
    c.expressions[1] = "1+2";
    const std::vector<uint8_t> file = fixtures::WriteSab(f);
    return std::vector<uint8_t>(file.begin() + kSabHeaderSize, file.end());
}

std::vector<uint8_t>& Cues() {
    static std::vector<uint8_t> cues = CueBlock();
    return cues;
}

struct World : CharacterWorld {
    bool ok = false;
    CMonsB001* boss = nullptr;
    CCharMgr* generic = nullptr;
    World() {
        ok = BuildFight("benchBoss", kMonsters, Cues().data()) && AddBossSide() && StartOneAndThreeWorkers();
    }
    ~World() { Release(); }

    bool AddBossSide() {
        // Three more members in the active slots beside the leader.
        for (int k = 0; k < 4; ++k) {
            CCharMgr* m = k == 0 ? game->leader : Place(kMonsters + 1 + k, false, 1, 1.0f * float(k), -30.0f);
            if (!m) return false;
            game->tables.party[k].actor = m;
            for (GameMain* gm : {first, second}) gm->activeSlots[k] = k, gm->partyState[k] = k == 0 ? 2 : 1;
        }
        for (int i = 0; i < kMinions; ++i) {
            CCharMgr* c = Place(kMonsters + 5 + i, true, CMonsB001::kMinionType, 6.0f + float(i), -28.0f);
            if (!c) return false;
            c->cueBlock = Cues().data();
            c->aiState = 5;
            c->lockTarget = game->leader;
        }
        CCharMgr* b = Place(kMonsters + 9, true, 0x100082, 0.0f, -32.0f);
        boss = dynamic_cast<CMonsB001*>(b);
        if (!boss) return false;
        ScrValue second;
        second.SetInt(1);
        boss->SetChrVar(second, 33);
        boss->InitOnce(1);
        boss->initDone = 1;
        boss->SetPosVec(boss->anchors[0]);
        for (int k = 0; k < 4; ++k) boss->held[k] = game->tables.party[k].actor;
        boss->holding = 1;
        generic = bound[1];  // the first generic monster
        return true;
    }
};

World& TheWorld() {
    static World w;
    return w;
}

std::vector<double> gBossUs, gGenericUs, gFrameMs;
int gHeld = 0;
float gHeldDistance = 0.0f;

double MicrosPerStep(CCharMgr* c, int steps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) c->Update(0, 0, 0);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
}

void BM_BossBesideMonsters(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the fight could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(*w.second);  // warm-up
    // Every repetition's rounds stay for the summary; the counters take this one's.
    const size_t from = gBossUs.size();
    bool advanced = true;
    for (auto _ : state) {
        gFrameMs.push_back(w.TimedRound(state, *w.second, kStepsPerRound, &advanced));
        // The boss's and a generic monster's steps, between the frames (no pass runs).
        gBossUs.push_back(MicrosPerStep(w.boss, kStepsPerRound));
        gGenericUs.push_back(MicrosPerStep(w.generic, kStepsPerRound));
    }
    // What the boss did: its members still held at its eye.
    const Vector4 held = w.game->tables.party[1].actor->Position(), at = w.boss->Position();
    gHeld = w.boss->holding;
    gHeldDistance = std::sqrt(held.DistanceSq2(at));
    const double boss = Median(Since(gBossUs, from)), generic = Median(Since(gGenericUs, from));
    state.counters["boss_us"] = boss;
    state.counters["generic_us"] = generic;
    state.counters["ratio"] = generic > 0 ? boss / generic : 0.0;
}

BENCHMARK(BM_BossBesideMonsters)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<double> gJawUs, gJawGenericUs, gJawFrameMs;
CMonsB052* gJaw = nullptr;

// The swallowing boss joins the fight (once, after the swimming boss's
// benchmark): the members let go, all four swallowed at the bite's first phase.
bool SwallowAll(World& w) {
    if (gJaw) return true;
    w.boss->holding = 0;
    for (CCharMgr*& h : w.boss->held) h = nullptr;
    gJaw = dynamic_cast<CMonsB052*>(w.Place(kMonsters + 10, true, CMonsB052::kMainType, 10.0f, -32.0f));
    if (!gJaw) return false;
    gJaw->hp = gJaw->maxHp = 3000.0f;
    // The sample monster's model has no jaw: the boss's own has one, and its
    // hold writes the swallowed members' positions from it every step.
    if (!gJaw->modelRoot) return false;
    if (!gJaw->modelRoot->FindNode("Bone_ago")) gJaw->modelRoot->AddChild("Bone_ago", -1);
    gJaw->InitOnce(1);
    gJaw->initDone = 1;
    gJaw->lockTarget = w.game->leader;
    gJaw->swallowState = 1;
    gJaw->layers[0].processValue = 1;
    for (int k = 0; k < 4; ++k) CMonsB052::OnAttackHit(gJaw, w.game->tables.party[k].actor);
    gJaw->swallowState = 2;  // holding all four
    ApplyQueuedCharChanges();
    return gJaw->swallowCount == 4 && gJaw->jawMatrix;
}

void BM_SwallowerBesideMonsters(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok || !SwallowAll(w)) {
        state.SkipWithError("the swallowing boss could not be set up");
        return;
    }
    // Every repetition's rounds stay for the summary; the counters take this one's.
    const size_t from = gJawUs.size();
    bool advanced = true;
    for (auto _ : state) {
        gJawFrameMs.push_back(w.TimedRound(state, *w.second, kStepsPerRound, &advanced));
        gJawUs.push_back(MicrosPerStep(gJaw, kStepsPerRound));
        gJawGenericUs.push_back(MicrosPerStep(w.generic, kStepsPerRound));
    }
    const double boss = Median(Since(gJawUs, from)), generic = Median(Since(gJawGenericUs, from));
    state.counters["boss_us"] = boss;
    state.counters["generic_us"] = generic;
    state.counters["ratio"] = generic > 0 ? boss / generic : 0.0;
}

BENCHMARK(BM_SwallowerBesideMonsters)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    if (gBossUs.empty() || gGenericUs.empty()) {
        std::printf("no figures for the boss\n");
        return 1;
    }
    const double boss = Median(gBossUs), generic = Median(gGenericUs), frame = Median(gFrameMs);
    World& w = TheWorld();
    std::printf("members held: %d (the second %.2f from the boss across the ground); boss camera preset: %d\n",
                gHeld, gHeldDistance, w.first->camera ? w.first->camera->presetMode : -1);
    std::printf("second-form swimming boss holding 4 members, %d minions, beside %d generic monsters on 3 workers "
                "(cores: %u)\n",
                kMinions, kMonsters, std::thread::hardware_concurrency());
    std::printf("boss step: %.2f us; one generic monster's step: %.2f us; ratio boss / generic: %.2f; "
                "frame of the field's actor passes: %.3f ms; alerts: %d\n",
                boss, generic, generic > 0 ? boss / generic : 0.0, frame, CharacterWorld::Alerts());
    if (gJawUs.empty() || gJawGenericUs.empty() || !gJaw) {
        std::printf("no figures for the swallowing boss\n");
        return 1;
    }
    const double jaw = Median(gJawUs), jawGeneric = Median(gJawGenericUs);
    std::printf("swallowing boss holding %d members (swallowed at the start: 4) beside the same fight: %.2f us per "
                "step; one generic monster's step: %.2f us; ratio boss / generic: %.2f; frame: %.3f ms\n",
                gJaw->swallowCount, jaw, jawGeneric, jawGeneric > 0 ? jaw / jawGeneric : 0.0, Median(gJawFrameMs));
    return 0;
}
