// The field's picture, headless on the software renderer, pacing off: the
// game is taken from the title into the sample field ("New game"), then
//  - the whole frame is timed over N frames with the 3D scene and, in the
//    same run, with the 3D passes left out (median and 99th percentile);
//  - the scene draw alone (recording its commands) is timed in the same
//    frames, with the sample map's objects and with extra characters of the
//    map's own kind (bound to its motion set and model, animated) placed
//    until 512 objects stand in the field.
//  - the memory in the field, and with the camp menu open over it (opened
//    with its key through the keyboard's queue, as a player opens it), with
//    what holds it.
//   bench_fielddraw [--size WxH] [--data DIR] [--frames N] [benchmark options]
// Without --data the sample data set is made in a temporary folder, and the
// frames are timed on its second map: the new game starts with the flag that
// has the green's start box take a party that stands still on to the
// clearing (a script's wait of steps, not of time), and the frames up to it
// run one logic step each, so every run reaches the same map the same way.
// Frames of every repetition count together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <time.h>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/global.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "field/fieldframe.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "bench_support.h"
#include "fixtures/sample_cmds.h"

namespace {

namespace fs = std::filesystem;

benchsupport::FrameArgs g_args;
bool g_sample = false;  // the sample data set, made here
// Set text of the sample's characters; with other data the first placed
// character's kind is copied without a model.
constexpr const char* kSampleSet = "pc01:pc01";
constexpr const char* kSampleMap = "smp02";

using Figures = benchsupport::Percentiles;
Figures g_with3d, g_without3d, g_record, g_record512;
std::vector<double> g_with3dMs, g_without3dMs, g_recordMs, g_record512Ms;
int g_objects = 0, g_objects512 = 0, g_modelled512 = 0;
std::vector<double>* g_recordTimes = nullptr;
// Processor time of the whole process (every renderer thread) a frame: on a
// loaded machine the wall-clock frame stretches, the work it took does not.
double g_with3dCpuMs = 0, g_without3dCpuMs = 0;

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

Figures Of(std::vector<double> ms) { return benchsupport::PercentilesOf(std::move(ms)); }

// The characters added for the 512 objects, and how many of them the last
// scene draw drew with their models.
std::vector<CCharMgr*> g_added;
int g_drawn512 = 0;

// Whether the scene draw that follows draws the character's model, as
// CCharMgr::Draw decides (prepared this step, in range, not hidden); its
// colour's alpha is known only after the draw.
bool WillDraw(const CCharMgr* c) {
    return c->modelRoot && c->animState != 0 && !c->outOfRange && !(c->condFlags & 0x4);
}

// The scene draw with its recording time taken.
int TimedSceneDraw(CGame& game, int a, int b) {
    std::vector<const CCharMgr*> drawing;
    for (const CCharMgr* c : g_added)
        if (WillDraw(c)) drawing.push_back(c);
    const uint64_t t0 = plat::NowUs();
    const int r = DrawFieldScene(game, a, b);
    if (g_recordTimes) g_recordTimes->push_back(static_cast<double>(plat::NowUs() - t0) / 1000.0);
    if (!g_added.empty())
        g_drawn512 = static_cast<int>(std::count_if(drawing.begin(), drawing.end(),
                                                    [](const CCharMgr* c) { return c->tint.w > 0.01f; }));
    return r;
}

bool InField() {
    CGame* game = g_global ? g_global->game : nullptr;
    GameMain* gm = game ? game->gameMain : nullptr;
    if (!gm || !gm->mapScene || !game->leader || gm->GetFlag(406) != 0 || gm->screenKind) return false;
    return !g_sample || std::strstr(gm->fieldState.pendingMapFile, kSampleMap) != nullptr;
}

bool StartGame() {
    if (g_sample && !AddFieldStartFlag(fixtures::SampleSceneFlags::kTrip, 1)) return false;
    // Down to "new game", confirm, confirm the difficulty.
    if (!benchsupport::BootShell(g_args, "70:11,75:12,90:12", g_sample)) return false;
    int settled = 0;
    for (int i = 0; i < 20000 && settled < 60; ++i) {
        if (!g_global->Frame()) return false;
        settled = InField() ? settled + 1 : 0;
    }
    // The timed frames take the steps their times call for, as the game's do.
    g_global->kernel.SetOneStep(false);
    return settled >= 60;
}

void RunFieldFrames(benchmark::State& state, bool with3d, std::vector<double>& ms, Figures* frame,
                    std::vector<double>* rec, Figures* record, double* cpuMs) {
    if (!InField()) {
        state.SkipWithError("the field is not showing");
        return;
    }
    CGame& game = *g_global->game;
    GameMain& gm = *game.gameMain;
    gm.picture.sceneOff = with3d ? 0 : 1;
    std::vector<double> scratch;
    g_recordTimes = rec ? rec : &scratch;
    const FrameOp original = game.callbacks.preDraw;
    game.callbacks.preDraw = TimedSceneDraw;
    const double cpu0 = ProcessCpuMs();
    const size_t before = ms.size();
    for (auto _ : state) {
        const double t = benchsupport::TimedFrame();
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    // Over every repetition's frames.
    static double cpuTotal[2] = {0, 0};
    static size_t cpuFrames[2] = {0, 0};
    cpuTotal[with3d] += ProcessCpuMs() - cpu0;
    cpuFrames[with3d] += ms.size() - before;
    *cpuMs = cpuFrames[with3d] ? cpuTotal[with3d] / static_cast<double>(cpuFrames[with3d]) : 0.0;
    if (game.callbacks.preDraw == TimedSceneDraw) game.callbacks.preDraw = original;
    g_recordTimes = nullptr;
    gm.picture.sceneOff = 0;
    *frame = Of(ms);
    if (record && rec) *record = Of(*rec);
    state.counters["median_ms"] = frame->median;
    state.counters["p99_ms"] = frame->p99;
    state.counters["cpu_ms"] = *cpuMs;
}

constexpr int kScreenMenu = 2;  // GameMain::screenKind while a menu is open
benchsupport::MemoryReport g_fieldMemory, g_menuMemory;
bool g_menuOpened = false;

// A key down through the keyboard's queue for two frames, then up.
void TapKey(int scanCode) {
    plat::PushKeyEvent(scanCode, true);
    g_global->Frame();
    g_global->Frame();
    plat::PushKeyEvent(scanCode, false);
    g_global->Frame();
}

bool MenuOpen() {
    const GameMain* gm = g_global->game ? g_global->game->gameMain : nullptr;
    return gm && gm->screenKind == kScreenMenu;
}

void BM_CampMenuMemory(benchmark::State& state) {
    if (!InField()) {
        state.SkipWithError("the field is not showing");
        return;
    }
    g_fieldMemory = benchsupport::ReadMemoryReport();
    for (auto _ : state) {
        TapKey(plat::scan::Numpad8);
        for (int i = 0; i < 300 && !MenuOpen(); ++i) g_global->Frame();
        g_menuOpened = MenuOpen();
        // Its windows slide in and draw.
        for (int i = 0; i < 90; ++i) g_global->Frame();
        g_menuMemory = benchsupport::ReadMemoryReport();
        TapKey(plat::scan::C);
        for (int i = 0; i < 300 && !InField(); ++i) g_global->Frame();
    }
    if (!g_menuOpened) state.SkipWithError("the camp menu did not open");
}

int CountObjects() {
    int n = 0;
    for (int i = 0; i < ArrangePool::Count(); ++i) n += ArrangePool::At(i) != nullptr;
    return n;
}

void BM_FieldFrame(benchmark::State& state) {
    g_objects = CountObjects();
    RunFieldFrames(state, true, g_with3dMs, &g_with3d, &g_recordMs, &g_record, &g_with3dCpuMs);
}
void BM_FieldFrameNo3D(benchmark::State& state) {
    RunFieldFrames(state, false, g_without3dMs, &g_without3d, nullptr, nullptr, &g_without3dCpuMs);
}

// Characters placed round the leader until 512 objects stand in the field:
// with the sample, each is bound to the sample set (model, motions) and
// waits in its idle animation, as the map's own characters do.
void BM_SceneRecord512(benchmark::State& state) {
    if (!InField()) {
        state.SkipWithError("the field is not showing");
        return;
    }
    CGame& game = *g_global->game;
    std::vector<CCharMgr*>& added = g_added;
    const Vector4 at = *game.leader->GetPos();
    g_modelled512 = 0;
    while (CountObjects() < 512) {
        auto* c = new CCharMgr;
        if (!c) break;
        const int i = static_cast<int>(added.size());
        const float x = at.x + static_cast<float>(i % 23 - 11), y = at.y + static_cast<float>(i / 23 - 11);
        c->SetPos(x, y, at.z);
        c->groundPoint = Vector4(x, y, at.z);
        c->kind = 0x02;
        if (g_sample && c->BindMotionSet(kSampleSet, 1) == 1 && c->modelRoot) {
            c->SetAnimeByName("ANI_WAIT", -1, 1);
            ++g_modelled512;
        }
        added.push_back(c);
    }
    g_objects512 = CountObjects();
    std::vector<double>& rec = g_record512Ms;
    g_recordTimes = &rec;
    const FrameOp original = game.callbacks.preDraw;
    game.callbacks.preDraw = TimedSceneDraw;
    for (auto _ : state) {
        g_global->Frame();
        if (!rec.empty()) state.SetIterationTime(rec.back() / 1000.0);
    }
    game.callbacks.preDraw = original;
    g_recordTimes = nullptr;
    g_record512 = Of(rec);
    for (CCharMgr* c : added) delete c;
    added.clear();
    state.counters["median_ms"] = g_record512.median;
    state.counters["with_models"] = g_modelled512;
    state.counters["drawn"] = g_drawn512;
}

class FieldReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("\nfield frame of %s at %d x %d, %zu frames, pacing off, LP_NUM_THREADS=%s\n",
                    g_sample ? "the sample's second map" : "the data's field", g_args.width, g_args.height,
                    g_with3dMs.size(), threads ? threads : "(driver default)");
        std::printf("with the 3D scene:    median %6.2f ms  p99 %6.2f ms (goal: median under 16 ms on 4 cores)\n",
                    g_with3d.median, g_with3d.p99);
        std::printf("without the 3D scene: median %6.2f ms  p99 %6.2f ms\n", g_without3d.median, g_without3d.p99);
        std::printf("processor time a frame, every thread: %.2f ms with the 3D scene, %.2f ms without\n",
                    g_with3dCpuMs, g_without3dCpuMs);
        if (g_without3d.median > 0)
            std::printf("with / without the 3D scene: median %.2f, p99 %.2f\n", g_with3d.median / g_without3d.median,
                        g_without3d.p99 > 0 ? g_with3d.p99 / g_without3d.p99 : 0.0);
        std::printf("scene draw recorded: %d objects median %.3f ms p99 %.3f ms; %d objects (%d added with models) "
                    "median %.3f ms p99 %.3f ms; the last frame drew %d of the added\n",
                    g_objects, g_record.median, g_record.p99, g_objects512, g_modelled512, g_record512.median,
                    g_record512.p99, g_drawn512);
        if (g_fieldMemory.hwmKb) benchsupport::PrintMemoryReport("in the field", g_fieldMemory, "peak under 210 MB with a menu open");
        if (g_menuOpened)
            benchsupport::PrintMemoryReport("with the camp menu open", g_menuMemory, "peak under 210 MB");
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchsupport::SetHeadlessDefaults();
    benchmark::Initialize(&argc, argv);
    if (const int code = benchsupport::ParseFrameArgs(argc, argv, "bench_fielddraw", "field frames", &g_args); code >= 0)
        return code;
    fs::path temp;
    g_sample = g_args.data.empty();
    if (!benchsupport::MakeSampleData("bench_fielddraw", MAKESAMPLE_PATH, &g_args, &temp)) return 1;
    const bool ready = StartGame();
    if (!ready) std::fprintf(stderr, "bench_fielddraw: the game did not reach the field\n");
    benchmark::RegisterBenchmark("FieldFrame/3d", BM_FieldFrame)->Iterations(g_args.frames)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FieldFrame/no3d", BM_FieldFrameNo3D)->Iterations(g_args.frames)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CampMenuMemory", BM_CampMenuMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SceneRecord/512", BM_SceneRecord512)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
    FieldReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    benchsupport::EndShell();
    benchsupport::FinishFrameBench(temp);
    return ready ? 0 : 1;
}
