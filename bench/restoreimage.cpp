// The restore's reads of one save image (the check, then every field in the
// restore's order into the field's state) against a plain copy of the
// image's bytes. Prints microseconds per read and the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field/gamemain.h"
#include "field/restore.h"
#include "field/saveimage.h"
#include "fixtures/save_writer.h"
#include "libmisc/libcpu.h"

namespace {

struct Data {
    std::vector<uint8_t> image;
    GameMain* gm;
    // Everything a read needs is built here once, on the first Get(), so neither the image's
    // construction nor the allocation of the field falls inside a timed loop.
    Data() {
        CoreSystemInit();
        fixtures::SaveImageSpec spec;
        spec.slots[1] = 1;
        spec.partyStates[1] = 1;
        spec.patternSeed = 7;  // the opaque blocks carry bytes
        image = fixtures::WriteFieldSaveImage(spec);
        gm = new GameMain();
        gm->images = new FieldImages();
        gm->markerLock.Init("rwlockMapMarker");
    }
};

// The const covers the pointer gm but not the GameMain behind it, which is why BM_RestoreReads can
// still write into *d.gm.
const Data& Get() {
    static const Data d;
    return d;
}

// Each holds the figure of its benchmark's latest call and stays 0 when a filter leaves that
// benchmark out.
double g_readUs = 0, g_copyUs = 0;

void BM_RestoreReads(benchmark::State& state) {
    const Data& d = Get();
    // One RestoreKept serves every iteration, so its construction is not timed.
    RestoreKept kept;
    int64_t runs = 0;
    // The clock starts after Get(), so the first call does not charge the setup to the reads.
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A nonzero result from CheckRestoreImage means refusal, and the run is then reported as
        // an error.
        if (CheckRestoreImage(d.image.data(), d.image.size())) state.SkipWithError("image refused");
        ReadRestoreImage(*d.gm, d.image.data(), kept);
        benchmark::DoNotOptimize(d.gm->fieldState.gold);
        ++runs;
    }
    g_readUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs);
    state.counters["us"] = g_readUs;
}
BENCHMARK(BM_RestoreReads)->Unit(benchmark::kMicrosecond);

void BM_CopyImage(benchmark::State& state) {
    const Data& d = Get();
    std::vector<uint8_t> out(d.image.size());
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(out.data(), d.image.data(), d.image.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy or
        // merge repeated ones.
        benchmark::ClobberMemory();
        ++runs;
    }
    g_copyUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs);
    state.counters["us"] = g_copyUs;
}
BENCHMARK(BM_CopyImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With reads at 50 us and the copy at 20 us the ratio prints as 2.5; without a copy figure it
    // prints 0.0 instead of dividing by zero.
    std::printf("restore reads of one image: %.1f us; copy of its %u bytes: %.1f us; ratio reads / copy %.1f\n",
                g_readUs, SaveLayout::kImageSize, g_copyUs, g_copyUs > 0 ? g_readUs / g_copyUs : 0.0);
    return 0;
}
