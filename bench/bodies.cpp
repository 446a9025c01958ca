// 128 characters crowding on a 20,000-triangle map: one logic step of the
// field's update pass (body pushes, movement sweeps, gravity and floor
// contact) on 3 workers, mean and worst milliseconds per step, against the
// same step on one worker. Goal: mean under 4 ms, no step near the 100 ms
// retry of the hit-list writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "actor/bodyshapes.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "fixtures/character_model.h"
#include "fixtures/collision_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

#include "bench_support.h"

namespace {

constexpr int kCharacters = 128;
constexpr int kSteps = 200;

class Crowder : public CCharMgr {
public:
    int Update(int argument, int phase, int fieldObject) override {
        const Vector4& p = Position();
        SetMoveVec(50.0f - p.x, 50.0f - p.y, 0.0f);
        return CCharMgr::Update(argument, phase, fieldObject);
    }
};

struct World {
    CGame game;
    GameMain gm;
    TouchInput touch;
    CObj* map = NewObj("map");
    CObj* models[1] = {};
    MapScene scene;

    explicit World(int workers) {
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        SetArrangeTouch(&touch);
        FillShapeContactTable();
        CObj* ground = map->AddChild("CA_ground", -1);
        fixtures::MakeCollisionNode(ground, fixtures::Terrain(100, 100.0f, 5), true);  // 20,000 triangles
        fixtures::LinkCollisionNodes(map, {ground});
        models[0] = map;
        scene.models = models;
        scene.modelCount = 1;
        BuildMapSceneLists(scene, scene.models[0]);
        gm.mapScene = &scene;
        for (int i = 0; i < kCharacters; ++i) {
            auto* c = new Crowder;
            c->kind = 4;
            c->condFlags |= 0x400;
            c->inTimeWindow = 1;
            c->hp = c->maxHp = 100.0f;
            c->weight = 1.0f + static_cast<float>(i % 4);
            c->collR = 0.5f;
            c->maxSpeed = c->speed = 1.0f;
            c->accel = c->decel = 0.1f;
            c->walkMul = c->runMul = 1.0f;
            c->rSpd = 0.2f, c->turnFactor = 1.0f;
            for (LayerRecord& l : c->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
            c->modelRoot =
                fixtures::BodyNodeModel({.half = 0.4f, .height = 1.2f, .shapeFlags = i % 2 ? 0x400u : 0x200u});
            const float x = 40.0f + static_cast<float>(i % 16) * 1.3f, y = 40.0f + static_cast<float>(i / 16) * 1.3f;
            c->SetPos(x, y, gm.GetGroundHeight(Vector4(x, y, 0)) + 0.035f);
            c->BuildHitList(0x11);
        }
        StartActorPasses(gm, workers);
    }
    ~World() {
        gm.argCalcUlt.Destroy();
        DeleteAllArranges();
        gm.mapScene = nullptr;
        FreeMapSceneLists(scene);
        DeleteObj(map);
        SetArrangeTouch(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
    }
};

// Every repetition's mean step (the summary prints their median) and the
// worst step of all repetitions.
benchsupport::Figure g_mean[4];
double g_worst[4] = {};

void BM_CrowdStep(benchmark::State& state) {
    static bool once = (CoreSystemInit(), true);
    (void)once;
    const int workers = static_cast<int>(state.range(0));
    double total = 0, worst = 0;
    int steps = 0;
    for (auto _ : state) {
        World w(workers);
        for (int s = 0; s < kSteps; ++s) {
            w.game.stepCounter = static_cast<uint32_t>(s);
            const auto t0 = std::chrono::steady_clock::now();
            StepFieldActors(w.gm, 0);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total += ms;
            worst = std::max(worst, ms);
            ++steps;
        }
        state.SetIterationTime(total / 1000.0);
    }
    g_mean[workers].Add(total / steps);
    g_worst[workers] = std::max(g_worst[workers], worst);
    state.counters["mean_ms"] = g_mean[workers].Last();
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CrowdStep)->Arg(1)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    const double three = g_mean[3].Median(), one = g_mean[1].Median();
    if (three > 0)
        std::printf("%d characters on 20,000 triangles, %d steps, %zu repetitions: 3 workers mean %.3f ms (median), "
                    "worst %.3f ms of all (goal mean < 4 ms, worst far below 100 ms); 1 worker mean %.3f ms; "
                    "speed-up %.2f\n",
                    kCharacters, kSteps, g_mean[3].Count(), three, g_worst[3], one, one / three);
    benchmark::Shutdown();
    return 0;
}
