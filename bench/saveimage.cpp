// The checkpoint build (BuildSaveData type 1) of a field with a full party,
// every item row in use and a filled explored map, and the restore's reads of
// one image (the check, then every field in the restore's order), each
// against copying the image's bytes with memcpy. Prints microseconds per
// build, per read, per copy and the ratios (goal: the build under 1 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/restore.h"
#include "field/saveimage.h"
#include "fixtures/save_writer.h"
#include "libmisc/libcpu.h"
#include "bench_support.h"

namespace {

// Links a game, its field state and a GameMain by raw pointers to sibling members, so the object
// must stay where it was built; TheField() keeps it as a static. The members are constructed
// before the constructor's body runs, and so before CoreSystemInit().
struct Field {
    CGame game;
    GameMain gm;
    FieldState shell;
    std::unique_ptr<FieldImages> images = std::make_unique<FieldImages>();

    Field() {
        CoreSystemInit();
        SetCurrentGame(&game);
        gm.owner = &game;
        game.field = &shell;
        // Fills all the image buffers with a nonzero byte, so the build has no blank maps to work
        // on.
        std::memset(images.get(), 0x5A, sizeof(FieldImages));
        gm.images = images.get();
        gm.markerLock.Init("rwlockMapMarker");
        game.tables.items.assign(kItemRowCount, ItemData{});
        for (int id = 0; id < kItemRowCount; ++id) {
            // Clearing comes first and the id after it, so that the clear cannot undo the id.
            ClearItemRow(game.tables.items[id]);
            // Rows below kWorkItemFirst are numbered by their own index; those from it upward get
            // -1.
            game.tables.items[id].id = id < kWorkItemFirst ? id : -1;
        }
        for (int c = 0; c < GameMain::kPartySlots; ++c) {
            // Slots 0 to 2 get state 1 and the others 0, while every slot gets its own level: 10,
            // 11, 12 and so on.
            gm.partyState[c] = c < 3 ? 1 : 0;
            gm.storedStatus[c].level = static_cast<int16_t>(10 + c);
        }
        // Flag i is written with the value i, so the flags do not all hold the same value.
        for (int i = 0; i < kGameFlagCount; ++i) GameFlagWrite(i, i);
        for (int16_t& n : gm.inventory.counts) n = 3;
    }
};

Field& TheField() {
    static Field f;
    return f;
}

// These collect a figure per call of each benchmark: the counters show the latest, main prints the
// medians.
benchsupport::Figure g_buildUs, g_readUs, g_copyUs;

void BM_BuildCheckpoint(benchmark::State& state) {
    Field& f = TheField();
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The result goes into the checkpoint buffer of the shared images, whose first element is
        // then marked as used so that the work is kept.
        f.gm.BuildSaveData(1);
        benchmark::DoNotOptimize(f.images->checkpoint[0]);
        ++runs;
    }
    g_buildUs.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["us"] = g_buildUs.Last();
}
BENCHMARK(BM_BuildCheckpoint)->Unit(benchmark::kMicrosecond);

// Reads into the same GameMain that BM_BuildCheckpoint saves from, overwriting the state set up by
// Field. By default benchmarks run in the order they are registered, so the build is measured
// first, on the full field.
void BM_RestoreReads(benchmark::State& state) {
    Field& f = TheField();
    fixtures::SaveImagePlan plan;
    plan.slots[1] = 1;
    plan.partyStates[1] = 1;
    plan.patternSeed = 7;  // the opaque blocks carry bytes
    // Written before the clock starts, so only the check and the reads are timed.
    const std::vector<uint8_t> image = fixtures::WriteFieldSaveImage(plan);
    RestoreKept kept;
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (CheckRestoreImage(image.data(), image.size())) state.SkipWithError("image refused");
        ReadRestoreImage(f.gm, image.data(), kept);
        benchmark::DoNotOptimize(f.gm.fieldState.gold);
        ++runs;
    }
    g_readUs.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["us"] = g_readUs.Last();
}
BENCHMARK(BM_RestoreReads)->Unit(benchmark::kMicrosecond);

void BM_CopyImageBytes(benchmark::State& state) {
    // The target is sized by kHalfSize but only kImageSize bytes are copied, so kHalfSize must not
    // be smaller than kImageSize.
    std::vector<uint8_t> from(SaveLayout::kImageSize, 1), to(SaveLayout::kHalfSize);
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), SaveLayout::kImageSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        ++runs;
    }
    g_copyUs.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["us"] = g_copyUs.Last();
}
BENCHMARK(BM_CopyImageBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the library's own flags from argv, so whatever is left is unknown and
    // ends the run with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The copy serves as the unit for both ratios: a build of 300 us against a copy of 20 us
    // prints 15.0. With no copy figure the ratio prints as 0.0.
    std::printf("checkpoint build: %.1f us (goal under 1000); memcpy of its %u bytes: %.1f us; ratio %.1f\n",
                g_buildUs.Median(), SaveLayout::kImageSize, g_copyUs.Median(), g_copyUs.Median() > 0 ? g_buildUs.Median() / g_copyUs.Median() : 0.0);
    std::printf("restore reads of one image: %.1f us; ratio reads / copy %.1f\n", g_readUs.Median(),
                g_copyUs.Median() > 0 ? g_readUs.Median() / g_copyUs.Median() : 0.0);
    return 0;
}
