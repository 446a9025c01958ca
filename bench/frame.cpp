// The game's title frame, headless, without pacing: start-up time to the
// first frame of the loop, beside a bare device start in the same run (a
// process of its own, this program again with --bare-device, started just
// before the game: a window, the device, one cleared frame presented), then
// the work time of each title frame with the
// 3D model and, in the same run, with the model left out (the baseline: the
// 2D items, the clear and the copy to the window). Prints the median, 95th
// and 99th percentiles of both, their ratio, and the process's peak and
// present memory at the title.
//   bench_frame [--size WxH] [--data DIR] [--frames N] [benchmark options]
// Without --data the sample data set is made in a temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/global.h"
#include "platform/gpu_device.h"
#include "platform/msgchan.h"
#include "platform/window.h"
#include "app/title.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/usage.h"
#include "bench_support.h"

namespace {

namespace fs = std::filesystem;

benchsupport::FrameArgs g_args;
double g_startupMs = 0, g_bareDeviceMs = 0;
// Processor time of the start-up: the main thread's and every thread's.
double g_startupMainCpuMs = 0, g_startupAllCpuMs = 0;
// The memory at the title and what holds it.
benchsupport::MemoryReport g_memory;

struct Percentiles {
    double median = 0, p95 = 0, p99 = 0;
    double cpuPerFrame = 0;  // ms of processor time of every thread, per frame
};
Percentiles g_with3d, g_without3d;

Percentiles Of(std::vector<double> ms) {
    const benchsupport::Percentiles q = benchsupport::PercentilesOf(std::move(ms));
    Percentiles p;
    p.median = q.median, p.p95 = q.p95, p.p99 = q.p99;
    return p;
}

bool AtSettledTitle() {
    const CGame* game = g_global->game;
    const CTitle* t = game ? game->title : nullptr;
    return g_global->IsMovieIdle() && t && game->mode == kTitleMenu && t->fade == 0 && t->slide == 0;
}

// The child's side of the bare device start: writes its ms to out; 0 when
// the device started.
int BareDeviceChild(const char* out) {
    benchsupport::SetHeadlessDefaults();
    const uint64_t t0 = plat::NowUs();
    plat::Window window;
    std::string err;
    if (!window.Create("bench", g_args.width, g_args.height, false, false, &err)) return 1;
    plat::gpu::PresentParams pp;
    pp.backBufferWidth = static_cast<uint32_t>(g_args.width);
    pp.backBufferHeight = static_cast<uint32_t>(g_args.height);
    std::unique_ptr<plat::gpu::Device> dev = plat::gpu::Device::Create(window, pp, &err);
    if (!dev) return 1;
    dev->Clear(0, nullptr, plat::gpu::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev->Present();
    dev->Flush();
    const double ms = static_cast<double>(plat::NowUs() - t0) / 1000.0;
    std::ofstream(out) << ms << "\n";
    return 0;
}

// The bare device start in a fresh process; 0 when it failed.
double BareDeviceStart(const std::string& self) {
    const fs::path out = fs::temp_directory_path() / ("bench_frame_bare_" + std::to_string(plat::NowUs()));
    const pid_t pid = plat::StartProcess({self, "--bare-device", out.string(), "--size",
                                          std::to_string(g_args.width) + "x" + std::to_string(g_args.height)});
    while (pid > 0 && plat::ProcessRunning(pid)) plat::SleepMs(1);
    double ms = 0;
    std::ifstream(out) >> ms;
    std::error_code ec;
    fs::remove(out, ec);
    return ms;
}

// Start-up and the frames up to the title; false when the title never comes.
bool StartGame() {
    const uint64_t t0 = plat::NowUs();
    const double main0 = plat::ThreadUsageNow().cpuMs, all0 = plat::ProcessCpuMs();
    if (!benchsupport::BootShell(g_args, nullptr)) return false;
    if (!g_global->Frame()) return false;
    g_startupMs = static_cast<double>(plat::NowUs() - t0) / 1000.0;
    g_startupMainCpuMs = plat::ThreadUsageNow().cpuMs - main0;
    g_startupAllCpuMs = plat::ProcessCpuMs() - all0;
    // The logo movie, the title's fade-in, then a second's worth of frames so
    // that every program the title uses is made before the timing.
    int settled = 0;
    for (int i = 0; i < 20000 && settled < 60; ++i) {
        if (!g_global->Frame()) return false;
        settled = AtSettledTitle() ? settled + 1 : 0;
    }
    if (settled < 60) return false;
    g_memory = benchsupport::ReadMemoryReport();
    return true;
}

void RunTitleFrames(benchmark::State& state, bool with3d, Percentiles* out) {
    if (!g_global || !AtSettledTitle()) {
        state.SkipWithError("the title is not showing");
        return;
    }
    CTitle& title = *g_global->game->title;
    CObj* model = title.model;
    if (!with3d) title.model = nullptr;
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(g_args.frames));
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        const double t = benchsupport::TimedFrame();
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    const double cpu = static_cast<double>(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    title.model = model;
    Percentiles now = Of(ms);
    now.cpuPerFrame = ms.empty() ? 0 : cpu / static_cast<double>(ms.size());
    state.counters["median_ms"] = now.median;
    state.counters["p95_ms"] = now.p95;
    state.counters["p99_ms"] = now.p99;
    state.counters["cpu_ms"] = now.cpuPerFrame;
    // The summary: over every repetition's frames.
    static std::vector<double> all[2];
    static double cpuAll[2] = {0, 0};
    all[with3d].insert(all[with3d].end(), ms.begin(), ms.end());
    cpuAll[with3d] += cpu;
    *out = Of(all[with3d]);
    out->cpuPerFrame = all[with3d].empty() ? 0 : cpuAll[with3d] / static_cast<double>(all[with3d].size());
}

void BM_TitleFrame(benchmark::State& state) { RunTitleFrames(state, true, &g_with3d); }
void BM_TitleFrameNo3D(benchmark::State& state) { RunTitleFrames(state, false, &g_without3d); }

class FrameReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("\ntitle frame at %d x %d, %d frames, pacing off, LP_NUM_THREADS=%s\n", g_args.width, g_args.height, g_args.frames,
                    threads ? threads : "(driver default)");
        std::printf("start-up to the first frame: %.0f ms (goal under 1000 ms); a bare device start %.0f ms; "
                    "start-up / bare device %.2f\n",
                    g_startupMs, g_bareDeviceMs, g_bareDeviceMs > 0 ? g_startupMs / g_bareDeviceMs : 0.0);
        // Processor time holds better than the wall clock on a shared machine.
        std::printf("  processor time of the start-up: main thread %.0f ms, every thread %.0f ms\n", g_startupMainCpuMs,
                    g_startupAllCpuMs);
        std::printf("with the 3D scene:    median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  processor %6.2f ms"
                    " (goal: median under 6, p99 under 12)\n",
                    g_with3d.median, g_with3d.p95, g_with3d.p99, g_with3d.cpuPerFrame);
        std::printf("without the 3D scene: median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  processor %6.2f ms\n",
                    g_without3d.median, g_without3d.p95, g_without3d.p99, g_without3d.cpuPerFrame);
        if (g_without3d.median > 0)
            std::printf("with / without the 3D scene: median %.2f, p95 %.2f, p99 %.2f\n", g_with3d.median / g_without3d.median,
                        g_without3d.p95 > 0 ? g_with3d.p95 / g_without3d.p95 : 0.0,
                        g_without3d.p99 > 0 ? g_with3d.p99 / g_without3d.p99 : 0.0);
        benchsupport::PrintMemoryReport("at the title", g_memory, "at 960 x 544, peak under 180 MB");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--bare-device") == 0) {
        if (argc == 5) std::sscanf(argv[4], "%dx%d", &g_args.width, &g_args.height);
        return BareDeviceChild(argv[2]);
    }
    benchsupport::SetHeadlessDefaults();
    benchmark::Initialize(&argc, argv);
    if (const int code = benchsupport::ParseFrameArgs(argc, argv, "bench_frame", "title frames", &g_args); code >= 0)
        return code;
    fs::path temp;
    if (!benchsupport::MakeSampleData("bench_frame", MAKESAMPLE_PATH, &g_args, &temp)) return 1;
    g_bareDeviceMs = BareDeviceStart(argv[0]);
    const bool ready = StartGame();
    if (!ready) std::fprintf(stderr, "bench_frame: the game did not reach its title\n");
    benchmark::RegisterBenchmark("TitleFrame/3d", BM_TitleFrame)
        ->Iterations(g_args.frames)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TitleFrame/no3d", BM_TitleFrameNo3D)
        ->Iterations(g_args.frames)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    benchsupport::EndShell();
    benchsupport::FinishFrameBench(temp);
    return ready ? 0 : 1;
}
