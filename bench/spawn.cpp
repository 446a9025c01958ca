// Monster spawning and the base action.
// 1. 300 monsters of 10 names: the first spawn of a name (status row and
//    behaviour file read) against a spawn from the name's template, in the
//    same run; prints both and the ratio (goal: the template spawn at least
//    20 times faster, and it reads no file), each without the cost of
//    reading the clock around it, measured in the same run.
// 2. 200 monsters running the base action (wander, sight tests against a map
//    of boxes, pursuit) split over 3 worker threads; prints ms per step
//    (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unistd.h>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/monsterspawn.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/sab_writer.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"
#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNames = 10, kSpawns = 300, kActors = 200, kWorkers = 3;

// Map sight tests against a few wall boxes.
class BoxMap : public GameMain {
public:
    int HitCheck(const Vector4& s, const Vector4& d, Vector4*, Vector4*, uint32_t, void*) override {
        for (const auto& b : walls) {
            float t0 = 0.0f, t1 = 1.0f;
            const float so[3] = {s.x, s.y, s.z}, dd[3] = {d.x, d.y, d.z};
            bool hit = true;
            for (int k = 0; k < 3 && hit; ++k) {
                if (std::fabs(dd[k]) < 1e-9f) {
                    hit = so[k] >= b.first[k] && so[k] <= b.second[k];
                    continue;
                }
                float a = (b.first[k] - so[k]) / dd[k], c = (b.second[k] - so[k]) / dd[k];
                if (a > c) std::swap(a, c);
                t0 = std::max(t0, a);
                t1 = std::min(t1, c);
                hit = t0 <= t1;
            }
            if (hit) return 1;
        }
        return 0;
    }
    std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> walls;
};

struct World {
    fs::path root;
    CGame game;
    BoxMap gm;
    World() {
        CoreSystemInit();
        FileSystemInit();
        InitGamePools();
        SetCurrentGame(&game);
        SetCurrentGameMain(&gm);
        root = fs::temp_directory_path() / ("spawnbench_" + std::to_string(::getpid()));
        fs::create_directories(root / "text");
        Game().SetDataRoot(root.c_str());
        for (int n = 0; n < kNames; ++n) {
            StatusRow r{};
            std::snprintf(r.chrIdText, sizeof r.chrIdText, "E_M%02d", n);
            std::snprintf(r.name, sizeof r.name, "Monster %d", n);
            r.chrId = 0x100001 + n;
            r.maxSpeed = 0.1f, r.turnFactor = 1.0f, r.dRange = 12.0f, r.dAngle = 1.5f, r.lRange = 20.0f;
            r.lAngle = 2.5f, r.lCount = 60, r.areaOver = 30.0f;
            game.tables.status.push_back(r);
            fixtures::SabFile f;
            f.cues[0][0].expressions[0] = "DIST";
            fixtures::WriteFileBytes(root.string(), std::string("text/") + r.chrIdText + ".sab", fixtures::WriteSab(f));
        }
        for (int w = 0; w < 6; ++w)
            gm.walls.push_back({{float(w * 8 - 24), -2.0f, 0.0f}, {float(w * 8 - 23), 2.0f, 4.0f}});
    }
    ~World() {
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        ReleaseGamePools();
        Game().SetDataRoot(".");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every repetition's figures; the summary prints their medians.
benchsupport::Figure gFirstUs, gTemplateUs, gRatio, gStepMs, gClockUs;
std::vector<double> gRatios;  // every repetition's, for their spread
size_t gActorsStepped = 0;
int gPursuing = 0;

void BM_SpawnFirstVsTemplate(benchmark::State& state) {
    TheWorld();
    // Every spawn's time: their medians, as a spawn that lost its core on a
    // loaded machine says nothing of the spawn (a mean took it in whole).
    std::vector<double> first, copy, clock;
    for (auto _ : state) {
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        for (int i = 0; i < kSpawns; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "E_M%02d", i % kNames);
            const bool fresh = i < kNames;
            const auto t0 = Clock::now();
            CCharMgr* c = SpawnMonsterByName(name);
            const double s = Seconds(Clock::now() - t0);
            benchmark::DoNotOptimize(c);
            (fresh ? first : copy).push_back(s);
            // The clock's own cost inside such an interval, which is no
            // part of either spawn (a tenth of a template spawn).
            const auto c0 = Clock::now();
            clock.push_back(Seconds(Clock::now() - c0));
        }
    }
    const double overhead = benchsupport::Median(clock);
    const double f = std::max(0.0, benchsupport::Median(first) - overhead);
    const double c = std::max(0.0, benchsupport::Median(copy) - overhead);
    gFirstUs.Add(f * 1e6);
    gTemplateUs.Add(c * 1e6);
    gRatio.Add(c > 0 ? f / c : 0.0);
    gRatios.push_back(c > 0 ? f / c : 0.0);
    state.counters["first_us"] = f * 1e6;
    state.counters["template_us"] = c * 1e6;
    state.counters["ratio"] = c > 0 ? f / c : 0.0;
    state.counters["clock_us"] = overhead * 1e6;
    gClockUs.Add(overhead * 1e6);
}
BENCHMARK(BM_SpawnFirstVsTemplate)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_BaseActionThreeWorkers(benchmark::State& state) {
    World& w = TheWorld();
    DeleteAllArranges();
    ReleaseAllCharTemplates();
    CCharMgr* leader = new CCharMgr;
    leader->kind = 1;
    w.game.leader = leader;
    std::vector<CCharMgr*> actors;
    for (int i = 0; i < kActors; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "E_M%02d", i % kNames);
        CCharMgr* c = SpawnMonsterByName(name);
        if (!c) break;
        c->kind = 4;
        c->FillMotionCache();
        c->Position() = Vector4(float(i % 20) * 3.0f - 30.0f, float(i / 20) * 3.0f - 15.0f, 0.0f, 1.0f);
        c->prevPos = c->Position();
        actors.push_back(c);
    }
    std::atomic<bool> stop{false};
    std::barrier sync(kWorkers + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            plat::SeedRand(static_cast<uint32_t>(t + 1));
            for (;;) {
                sync.arrive_and_wait();
                if (stop.load()) return;
                for (size_t i = static_cast<size_t>(t); i < actors.size(); i += kWorkers) {
                    CCharMgr* c = actors[i];
                    c->Action();
                    if (c->aiTimer) --c->aiTimer;
                    if (c->detourTimer) --c->detourTimer;
                    ++c->aiTick;
                }
                sync.arrive_and_wait();
            }
        });
    double total = 0.0;
    long steps = 0;
    for (auto _ : state) {
        // The leader walks through the crowd so that monsters notice and pursue it.
        leader->Position() = Vector4(std::sin(float(steps) * 0.01f) * 30.0f, 0.0f, 0.0f, 1.0f);
        const auto t0 = Clock::now();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        total += Seconds(Clock::now() - t0);
        ++steps;
        ++w.game.stepCounter;
    }
    stop.store(true);
    sync.arrive_and_wait();
    for (std::thread& t : workers) t.join();
    int pursuing = 0;
    for (CCharMgr* c : actors) pursuing += c->aiState == 5;
    const double ms = total / std::max(1L, steps) * 1e3;
    state.counters["ms_per_step"] = ms;
    gStepMs.Add(ms);
    gActorsStepped = actors.size();
    gPursuing = pursuing;
    w.game.leader = nullptr;
    DeleteAllArranges();
    ReleaseAllCharTemplates();
}
BENCHMARK(BM_BaseActionThreeWorkers)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    // The machine's load beside the figure (1, 5 and 15 minutes): a loaded
    // one stretches both spawns unevenly.
    double load[3] = {-1.0, -1.0, -1.0};
    if (getloadavg(load, 3) < 3) load[0] = load[1] = load[2] = -1.0;
    if (!gRatio.Empty()) {
        // The middle half of the repetitions' ratios: how far one run's figure may stray.
        std::sort(gRatios.begin(), gRatios.end());
        const double low = gRatios[gRatios.size() / 4], high = gRatios[(gRatios.size() * 3) / 4];
        std::printf("spawn (medians of %zu repetitions, load %.1f %.1f %.1f): first %.2f us, from template %.2f us, "
                    "ratio %.1f (goal >= 20; the middle half of the repetitions %.1f-%.1f); the clock's %.3f us "
                    "taken out of both\n",
                    gRatio.Count(), load[0], load[1], load[2], gFirstUs.Median(), gTemplateUs.Median(),
                    gRatio.Median(), low, high, gClockUs.Median());
    }
    if (!gStepMs.Empty())
        std::printf("base action: %zu characters on %d workers, %.3f ms per step (median of %zu repetitions; goal < 1), "
                    "%d pursuing\n",
                    gActorsStepped, kWorkers, gStepMs.Median(), gStepMs.Count(), gPursuing);
    return 0;
}
