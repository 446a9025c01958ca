// The core heap against the C library's malloc on one deterministic mix of
// allocations and frees of many sizes. Both run the same sequence in the same
// iteration; the counter "ratio" is heap time over malloc time. The argument
// is the number of slots: a slot holds a block or is empty, and about half of
// them hold one at a time (fewer with 65,536 slots, which the 200,000
// operations do not fill). "live_mean" and "live_peak" count the blocks
// allocated and not yet freed, averaged over the sequence and at most.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

struct Op {
    uint32_t slot;
    uint32_t size;  // 0 = free the slot
    int placement;
};

// Slots are allocated and freed in a random order; sizes are mostly small,
// some page-sized, a few large; one in eight is a back-placed temporary.
std::vector<Op> MakeSequence(int liveSlots, int count) {
    plat::SeedRand(20261212);
    std::vector<Op> ops;
    std::vector<bool> used(static_cast<size_t>(liveSlots), false);
    ops.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const uint32_t slot = static_cast<uint32_t>((plat::Rand() << 15 | plat::Rand()) % liveSlots);
        if (used[slot]) {
            ops.push_back({slot, 0, 0});
            used[slot] = false;
            continue;
        }
        const int kind = plat::Rand() % 100;
        uint32_t size;
        if (kind < 80)
            size = 8 + static_cast<uint32_t>(plat::Rand() % 248);
        else if (kind < 97)
            size = 256 + static_cast<uint32_t>(plat::Rand() % 8000);
        else
            size = 16384 + static_cast<uint32_t>(plat::Rand() % 200000);
        ops.push_back({slot, size, plat::Rand() % 8 == 0 ? kMallocBack : kMallocNormal});
        used[slot] = true;
    }
    for (uint32_t s = 0; s < used.size(); ++s)
        if (used[s]) ops.push_back({s, 0, 0});
    return ops;
}

template <class AllocFn, class FreeFn>
uint64_t Run(const std::vector<Op>& ops, std::vector<void*>& slots, AllocFn alloc, FreeFn release) {
    const uint64_t start = plat::NowUs();
    for (const Op& op : ops) {
        if (op.size) {
            void* p = alloc(op.size, op.placement);
            static_cast<char*>(p)[0] = 1;
            slots[op.slot] = p;
        } else {
            release(slots[op.slot]);
            slots[op.slot] = nullptr;
        }
    }
    benchmark::ClobberMemory();
    return plat::NowUs() - start;
}

// Blocks live during the sequence: the mean over its operations and the peak.
void LiveBlocks(const std::vector<Op>& ops, double* mean, int* peak) {
    int live = 0;
    double sum = 0;
    *peak = 0;
    for (const Op& op : ops) {
        live += op.size ? 1 : -1;
        if (live > *peak) *peak = live;
        sum += live;
    }
    *mean = ops.empty() ? 0 : sum / static_cast<double>(ops.size());
}

void HeapVsMalloc(benchmark::State& state) {
    CoreSystemInit();
    const int live = static_cast<int>(state.range(0));
    const std::vector<Op> ops = MakeSequence(live, 200000);
    std::vector<void*> slots(static_cast<size_t>(live), nullptr);
    double liveMean = 0;
    int livePeak = 0;
    LiveBlocks(ops, &liveMean, &livePeak);
    uint64_t heapUs = 0, mallocUs = 0;
    for (auto _ : state) {
        heapUs += Run(
            ops, slots, [](uint32_t size, int placement) { return CoreMalloc(size, "bench", placement); },
            [](void* p) { CoreFree(p); });
        mallocUs += Run(
            ops, slots, [](uint32_t size, int) { return std::malloc(size); }, [](void* p) { std::free(p); });
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(ops.size());
    state.counters["heap_ns_per_op"] = static_cast<double>(heapUs) * 1000.0 / n;
    state.counters["malloc_ns_per_op"] = static_cast<double>(mallocUs) * 1000.0 / n;
    state.counters["ratio"] = mallocUs ? static_cast<double>(heapUs) / static_cast<double>(mallocUs) : 0.0;
    state.counters["live_mean"] = liveMean;
    state.counters["live_peak"] = livePeak;
}
BENCHMARK(HeapVsMalloc)->ArgName("slots")->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
