// One logic step's actor passes over a full arrange pool of the sample
// character families: 512 placed objects (party members bound to "pc01" and
// monsters bound to "mon01", with the sub-hit parts their sets attach, and
// riders carried by a monster later in the pool), through the field's three
// passes as master jobs on "MasterULT" with their lists on three "ArgCalcULT"
// workers, against the same passes run on the calling thread alone. The two
// alternate in rounds on the same characters. Prints the median ms per step
// of each (goal on the pools: under 2 ms) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/motion/motionscr.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

namespace {

namespace fs = std::filesystem;

// The pool's capacity: a "pc01" member takes two slots (itself and one
// part), a "mon01" monster four (itself and three parts).
constexpr int kObjects = 512;
constexpr int kMembers = 192, kMonsters = 32;
constexpr int kStepsPerRound = 8;
// The hit-entry pool (256) cannot hold the body shapes of all 512 objects:
// the ones past it go without, as in the game.
int gHitPoolFull = 0, gAlerts = 0;

struct World {
    fs::path root;
    CGame* game = nullptr;
    GameMain* pooled = nullptr;  // current game main: "MasterULT" and 3 "ArgCalcULT" workers
    GameMain* single = nullptr;  // no pools: the same passes on the calling thread
    std::vector<CCharMgr*> bound;   // the characters bound to a set
    std::vector<CCharMgr*> walkers;  // members told to walk, then run
    Vector4 lookPoint{0.0f, 0.0f, 1.5f, 1.0f};
    uint32_t step = 0;
    int riders = 0;
    bool ok = false;

    World() {
        plat::SetAlertHandler([](const std::string& m) {
            ++(m.rfind("AtariMaxOver", 0) == 0 ? gHitPoolFull : gAlerts);
            if (gAlerts == 1 && m.rfind("AtariMaxOver", 0) != 0) std::fprintf(stderr, "alert: %s\n", m.c_str());
            return true;
        });
        CoreSystemInit();
        FileSystemInit();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        const char* base = std::getenv("TMPDIR");
        root = fs::path(base && *base ? base : "/tmp") / ("benchFieldPasses_" + std::to_string(stamp));
        if (!fixtures::WriteMotionSampleData(root.string())) {
            std::fprintf(stderr, "cannot write the sample motion scripts to %s\n", root.c_str());
            return;
        }
        InitGamePools();
        game = new CGame;
        pooled = new GameMain;
        single = new GameMain;
        SetCurrentGame(game);
        SetCurrentGameMain(pooled);
        InitSinCosTables();
        Game().SetDataRoot(root.c_str());
        SetModelRoot(root.c_str());
        fixtures::SetUpScriptEngine();
        game->objSets.Init(game, &ScrText(), &MotionScriptPool());
        if (LoadMotionScript(game, "motion/pc01.mtd") < 0 || LoadMotionScript(game, "motion/mon01.mtd") < 0) {
            std::fprintf(stderr, "the sample motion scripts do not load\n");
            return;
        }
        // Six members to a monster, on a grid of 1.5 units.
        for (int i = 0; i < kMembers + kMonsters; ++i) {
            const bool monster = i % 7 == 6;
            CCharMgr* c = CreateCharObject(monster ? 0x100010 : 1 + 2 * (i % 4));
            if (!c) return;
            c->typeCode = monster ? 0x100010 : 1;
            c->kind = monster ? 4 : 1;
            c->inTimeWindow = 1;
            c->acEndTime = 24.0f;
            c->arrangeId = i;
            c->condFlags |= 0x400;  // kept updated whatever the camera
            const float x = float(i % 16) * 1.5f - 12.0f, y = float(i / 16) * 1.5f - 12.0f;
            c->SetPos(x, y, 0.0f);
            c->groundPoint = Vector4(x, y, 0.02f);
            c->facing = 0.1f * float(i);
            if (c->BindMotionSet(monster ? "mon01:mon01" : "pc01:pc01", 1) != 1 || !c->modelRoot) {
                std::fprintf(stderr, "character %d does not bind\n", i);
                return;
            }
            c->lookAtPoint = &lookPoint;
            if (!monster && i % 3 == 0) {
                // Walk, then run by the switch on CHRWORK[25]; the upper
                // body waves until Synchro joins it to the run.
                c->SetChrVar(ScrValue::Int(1), 25);
                c->SetAnimeByName("ANI_WALK", -1, 1);
                c->SetAnimeByName("ANI_WAVE", 1, 1);
                walkers.push_back(c);
            } else {
                c->SetAnimeByName("ANI_WAIT", -1, 1);
            }
            bound.push_back(c);
        }
        game->leader = bound.front();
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
        if (ArrangePool::Count() != kObjects) {
            std::fprintf(stderr, "%d placed objects, not %d\n", ArrangePool::Count(), kObjects);
            return;
        }
        if (StartActorPasses(*pooled, 3) != 0 || pooled->argCalcUlt.Workers() != 3) return;
        ok = true;
    }

    ~World() {
        if (pooled) {
            pooled->masterUlt.Destroy();
            pooled->argCalcUlt.Destroy();
        }
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        ReleaseAllMotionScripts();
        if (game) game->objSets.ReleaseAll();
        fixtures::TearDownScriptEngine();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        delete single;
        delete pooled;
        delete game;
        ReleaseGamePools();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // One logic step's passes, as the field step runs them: the draw flags
    // cleared, then the three passes; both step the same characters.
    void Step(GameMain& gm) {
        game->stepCounter = step++;
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
        RunActorPasses(gm, 1);
    }

    // Every bound character's body animation moved on since the snapshot.
    bool FramesAdvanced(const std::vector<float>& before) const {
        for (size_t i = 0; i < bound.size(); ++i)
            if (bound[i]->layers[0].frame == before[i]) return false;
        return true;
    }
    std::vector<float> Frames() const {
        std::vector<float> f;
        for (const CCharMgr* c : bound) f.push_back(c->layers[0].frame);
        return f;
    }
};

World& TheWorld() {
    static World w;
    return w;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// ms per step of each round.
std::vector<double> gPooled, gSingle;
int gStalls = 0;  // rounds in which some animation stood still

double TimedRound(benchmark::State& state, World& w, GameMain& gm) {
    const std::vector<float> before = w.Frames();
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kStepsPerRound; ++k) w.Step(gm);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (!w.FramesAdvanced(before)) ++gStalls;
    state.ResumeTiming();
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / kStepsPerRound;
}

void BM_FieldPasses512(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("the characters could not be set up");
        return;
    }
    for (int k = 0; k < 16; ++k) w.Step(k % 2 ? *w.single : *w.pooled);  // warm-up
    gPooled.clear();
    gSingle.clear();
    for (auto _ : state) {
        gPooled.push_back(TimedRound(state, w, *w.pooled));
        gSingle.push_back(TimedRound(state, w, *w.single));
    }
    const double pooled = Median(gPooled), single = Median(gSingle);
    state.counters["pools_ms"] = pooled;
    state.counters["one_thread_ms"] = single;
    state.counters["ratio"] = pooled > 0 ? single / pooled : 0.0;
}

BENCHMARK(BM_FieldPasses512)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const unsigned cores = std::thread::hardware_concurrency();
    if (gPooled.empty() || gSingle.empty()) {
        std::printf("no figures (cores: %u)\n", cores);
        return 1;
    }
    const World& w = TheWorld();
    const double pooled = Median(gPooled), single = Median(gSingle), ratio = pooled > 0 ? single / pooled : 0.0;
    std::printf("%d placed objects (%zu characters, %d of them riders, the rest sub-hit parts), "
                "medians of %zu rounds of %d steps each; cores: %u\n",
                kObjects, w.bound.size(), w.riders, gPooled.size(), kStepsPerRound, cores);
    std::printf("passes on the pools: %.3f ms per step (goal under 2 ms: %s)\n", pooled,
                pooled < 2.0 ? "met" : "not met");
    std::printf("same passes on one thread: %.3f ms per step\n", single);
    std::printf("ratio one thread / pools: %.2f; rounds with a still animation: %d; hit-entry pool full: %d times; "
                "other alerts: %d\n", ratio, gStalls, gHitPoolFull, gAlerts);
    return 0;
}
