// The map change on a benchmark map: a model of 20,736 triangles in nodes of
// the 18 categories, 300 arrangement lines, 64 entry areas, 64 event boxes
// and the three packs. Entered cold (from another map) against re-entered
// (the same map: the scene, packs and script stay); prints ms and the bytes
// of the files each change opens, and the ratio of the medians (goal: the
// re-entry under 25% of the cold change), of wall time and of the process's
// CPU time (the figure to trust on a loaded machine), with the load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "bench_support.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/module.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/placement.h"
#include "field/mapscene.h"
#include "fixtures/arg_writer.h"
#include "fixtures/file_layer.h"
#include "fixtures/it3_writer.h"
#include "fixtures/module_writer.h"
#include "fixtures/placement_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGrid = 24;  // 24 x 24 quads, 1,152 triangles a node, 18 nodes
constexpr int kLines = 300, kAreas = 64, kBoxes = 64;

// State shared by both benchmarks and by the summary in main. Setup hands out pointers to game,
// its stepCounter, atode and gm, so a World has to stay at one address once it is set up; it is
// allocated on the heap and never deleted.
struct World {
    std::string dir;
    CGame game;
    Atode atode;
    GameMain* gm = nullptr;
    uint64_t coldBytes = 0, reentryBytes = 0;
    std::vector<double> coldMs, reentryMs;  // every change timed
    std::vector<double> coldCpuMs, reentryCpuMs;
};

// Null until Setup has run to its end; main takes null to mean that no benchmark asked for the
// world.
World* g_world = nullptr;

// The error_code overload does not throw: a file that is absent or can't be queried counts as 0
// bytes.
uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(n);
}

// Builds one root node that names its children, followed by one node per map category, each
// holding a single grid mesh shifted 25 units along x from the one before: category 3 gets an x
// offset of 75.
std::vector<uint8_t> MapModel() {
    using namespace fixtures;
    std::vector<It3Node> nodes;
    It3Node root("MAP");
    for (int c = 0; c < kMapCategoryCount; ++c) {
        // The + 1 drops the first character of the category's pattern; what is left, with "bench"
        // appended, is the node's name.
        It3Node n(std::string(kMapCategoryPattern[c] + 1) + "bench");
        n.chunks.push_back({"VPAC", MeshPayload("VPAC", {GridPack(kGrid, 20.0f, Vector4(25.0f * c, 0, 0))})});
        root.children.push_back(n.name);
        nodes.push_back(n);
    }
    // The root is copied in here, so this has to follow the loop that fills its child list; it
    // goes to the front, ahead of the nodes it names.
    nodes.insert(nodes.begin(), root);
    return BuildIt3(nodes);
}

// Writes the files of one map. With big false the model is a bare root, the entry, box and
// arrangement lists are empty and no packs are written, which leaves a small map to change away
// to.
void WriteMap(const std::string& dir, const std::string& map, bool big) {
    const std::string model = dir + "/map/" + map + "/" + map + ".it3";
    fs::create_directories(dir + "/map/" + map);
    fs::create_directories(dir + "/map/entry");
    fs::create_directories(dir + "/pack/map");
    fixtures::WriteBytes(model, big ? MapModel() : fixtures::BuildIt3({fixtures::It3Node("MAP")}));
    std::vector<EntRecord> areas;
    std::vector<EvBoxRecord> boxes;
    for (int i = 0; big && i < kAreas; ++i)
        areas.push_back(fixtures::MakeEntry("exit" + std::to_string(i), 5.0f * i, 0, 0, 1, 1, 2, 0, "m00", 0));
    for (int i = 0; big && i < kBoxes; ++i)
        boxes.push_back(fixtures::MakeBox("box" + std::to_string(i), "", i % 13, i % 2, 5.0f * i, 10, 0, 1, 1, 2, 0));
    fixtures::WriteBytes(dir + "/map/entry/" + map + ".ent", fixtures::EntFile(areas));
    fixtures::WriteBytes(dir + "/map/" + map + "/" + map + ".evb", fixtures::EvbFile(boxes));
    fixtures::ArgWriter w;
    w.Section("[MAP]", {model, "-", "0", "0", "0"}).Section("[ZPLANE]", {"0.5", "600"});
    w.Section("[ARRANGEMENT]");
    for (int i = 0; big && i < kLines; ++i) {
        const std::string x = std::to_string(i % 20), y = std::to_string(i / 20);
        if (i % 2)
            w.Line({"OBJ", "obj" + std::to_string(i), "sign", "----", "0", x, y, "0", "0", "", "--------", "--------",
                    "--------", "--------"});
        else
            w.Line({"EVBOX", "ev" + std::to_string(i), "ev", x, y, "0", "1", "1", "1", "0", "--------"});
    }
    fixtures::WriteArgFile(dir, map, w.Text());
    if (big) {
        const std::vector<uint8_t> blob(256 * 1024, 0x5A);
        const std::string base = dir + "/pack/map/" + map;
        fixtures::WriteModuleFile(base + ".1mp", {{"a.bin", blob}});
        fixtures::WriteModuleFile(base + ".3se", {{"se.bin", blob}});
        fixtures::WriteModuleFile(base + ".4sp", {{"sp.bin", blob}});
    }
}

// The first call builds the world and later calls return the same one, so either benchmark can run
// alone or after the other. Both maps are on disk before g_world is set.
World& Setup() {
    if (g_world) return *g_world;
    auto* w = new World;
    filetest::StartFileLayer();
    w->dir = filetest::MakeTempFolder();
    Game().SetDataRoot(w->dir.c_str());
    InitGamePools();
    fixtures::SetUpScriptEngine();
    w->game.Init(nullptr);
    w->game.argPunct = fixtures::LoadArgPunct();
    SetCurrentGame(&w->game);
    w->atode.Init(&w->game.stepCounter);
    w->atode.SetTaskHandler(HandleDeferredTask);
    SetGlobalAtode(&w->atode);
    w->gm = new GameMain;
    w->gm->owner = &w->game;
    w->game.gameMain = w->gm;
    SetCurrentGameMain(w->gm);
    WriteMap(w->dir, "m00", false);
    WriteMap(w->dir, "bench", true);
    g_world = w;
    return *w;
}

std::string ArgPath(World& w, const std::string& map) { return w.dir + "/map/" + map + "/" + map + ".arg"; }

// Bytes of the files a change to the bench map opens.
uint64_t ChangeBytes(World& w, bool cold) {
    // Summed from the sizes on disk, not counted while reading, so this list must be kept in step
    // with what ChangeMap opens.
    const std::string m = w.dir + "/map/bench/bench";
    uint64_t n = FileSize(m + ".arg") + FileSize(w.dir + "/map/entry/bench.ent") + FileSize(m + ".evb");
    // The model and the three packs stay loaded on a re-entry, so only a cold change adds them.
    if (cold) {
        const std::string p = w.dir + "/pack/map/bench";
        n += FileSize(m + ".it3") + FileSize(p + ".1mp") + FileSize(p + ".3se") + FileSize(p + ".4sp");
    }
    return n;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall ms; cpuMs gets the CPU ms of every thread of the process.
double TimedChange(World& w, const std::string& map, double* cpuMs = nullptr) {
    // The CPU clock is read outside the wall-clock span, so its own calls don't add to the wall
    // figure.
    const double c0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    w.gm->ChangeMap(ArgPath(w, map).c_str(), 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (cpuMs) *cpuMs = ProcessCpuMs() - c0;
    return ms;
}

void BM_ColdChange(benchmark::State& state) {
    World& w = Setup();
    for (auto _ : state) {
        // Leaves the bench map, so that the change timed next comes from another map. Its time is
        // discarded, which is why the benchmark reports manual time.
        TimedChange(w, "m00");
        double cpu = 0;
        const double ms = TimedChange(w, "bench", &cpu);
        // The library takes seconds: 12.5 ms is passed as 0.0125.
        state.SetIterationTime(ms / 1000.0);
        w.coldMs.push_back(ms);
        w.coldCpuMs.push_back(cpu);
    }
    w.coldBytes = ChangeBytes(w, true);
    state.counters["bytes"] = static_cast<double>(w.coldBytes);
    state.counters["objects"] = ArrangePool::Count();
}
BENCHMARK(BM_ColdChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ReEntry(benchmark::State& state) {
    World& w = Setup();
    // Makes bench the current map before timing starts, whichever benchmark ran earlier; without
    // it the first timed change could be a cold one.
    TimedChange(w, "bench");
    for (auto _ : state) {
        double cpu = 0;
        const double ms = TimedChange(w, "bench", &cpu);
        state.SetIterationTime(ms / 1000.0);
        w.reentryMs.push_back(ms);
        w.reentryCpuMs.push_back(cpu);
    }
    w.reentryBytes = ChangeBytes(w, false);
    state.counters["bytes"] = static_cast<double>(w.reentryBytes);
    state.counters["objects"] = ArrangePool::Count();
}
// Each repetition appends its 10 timings to the same vectors, so three repetitions give main's
// medians 30 values.
BENCHMARK(BM_ReEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Medians of every change timed, over all repetitions.
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs&) {
        World* w = g_world;
        // A filter can leave out either benchmark; with one side's timings absent there is no
        // ratio to print.
        if (!w || w->coldMs.empty() || w->reentryMs.empty()) return;
        const double cold = benchsupport::Median(w->coldMs), again = benchsupport::Median(w->reentryMs);
        std::printf("cold change %.3f ms, %llu bytes; re-entry %.3f ms, %llu bytes (medians); re-entry / cold = "
                    "%.1f%% (goal: under 25%%)\n",
                    cold, static_cast<unsigned long long>(w->coldBytes), again,
                    static_cast<unsigned long long>(w->reentryBytes), 100.0 * again / cold);
        const double coldCpu = benchsupport::Median(w->coldCpuMs), againCpu = benchsupport::Median(w->reentryCpuMs);
        // Holds the one-minute load average; the 0 is what gets printed if the call fails.
        double load[1] = {0};
        getloadavg(load, 1);
        // A cold median of 0 would divide by zero, so the ratio is then printed as 0.0%. Otherwise
        // 40 ms cold and 8 ms on re-entry give 20.0%.
        std::printf("CPU time: cold change %.3f ms, re-entry %.3f ms (medians); re-entry / cold = %.1f%% (goal: under "
                    "25%%; load %.1f)\n",
                    coldCpu, againCpu, coldCpu > 0 ? 100.0 * againCpu / coldCpu : 0.0, load[0]);
    }) ? 0 : 1;
}
