// The core heap against the C library's malloc on one deterministic mix of
// allocations and frees of many sizes (the trace the heap's tests replay
// against the plain list walks). Both run the same sequence in every
// iteration, after one untimed pass each that touches their memory; the
// ratio is the median heap time over the median malloc time. The argument is
// the number of slots: a slot holds a block or is empty, and about half of
// them hold one at a time (fewer with 65,536 slots, which the 200,000
// operations do not fill). "live_mean" and "live_peak" count the blocks
// allocated and not yet freed, averaged over the sequence and at most.
// A third run does malloc and free inside the two locks every heap call
// takes (the core's critical section and the heap's own), to show how much
// of the goal those alone use up.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fixtures/heap_reference.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"

namespace {

using fixtures::HeapTraceOp;

template <class AllocFn, class FreeFn>
uint64_t Run(const std::vector<HeapTraceOp>& ops, std::vector<void*>& slots, AllocFn alloc, FreeFn release) {
    const uint64_t start = plat::NowUs();
    for (const HeapTraceOp& op : ops) {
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
void LiveBlocks(const std::vector<HeapTraceOp>& ops, double* mean, int* peak) {
    int live = 0;
    double sum = 0;
    *peak = 0;
    for (const HeapTraceOp& op : ops) {
        live += op.size ? 1 : -1;
        if (live > *peak) *peak = live;
        sum += live;
    }
    *mean = ops.empty() ? 0 : sum / static_cast<double>(ops.size());
}

void HeapVsMalloc(benchmark::State& state) {
    CoreSystemInit();
    const int live = static_cast<int>(state.range(0));
    const std::vector<HeapTraceOp> ops = fixtures::HeapMixTrace(live, 200000);
    std::vector<void*> slots(static_cast<size_t>(live), nullptr);
    double liveMean = 0;
    int livePeak = 0;
    LiveBlocks(ops, &liveMean, &livePeak);
    auto heapRun = [&] {
        return Run(
            ops, slots, [](uint32_t size, int placement) { return CoreMalloc(size, "bench", placement); },
            [](void* p) { CoreFree(p); });
    };
    auto mallocRun = [&] {
        return Run(ops, slots, [](uint32_t size, int) { return std::malloc(size); }, [](void* p) { std::free(p); });
    };
    // What every call pays before the heap does any work: the core's
    // critical section and the heap's own lock, taken and left once per
    // operation, around the same malloc and free.
    static char scratch[64];
    auto lockedMallocRun = [&] {
        auto locked = [](auto&& body) {
            std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
            CoreHeap().Sema().Lock();
            body();
            CoreHeap().Sema().Unlock();
        };
        return Run(
            ops, slots,
            [&](uint32_t size, int) {
                void* p = scratch;
                locked([&] { p = std::malloc(size); });
                return p;
            },
            [&](void* p) { locked([&] { std::free(p); }); });
    };
    heapRun();
    mallocRun();
    lockedMallocRun();
    std::vector<double> heapUs, mallocUs, lockedUs;
    for (auto _ : state) {
        heapUs.push_back(static_cast<double>(heapRun()));
        mallocUs.push_back(static_cast<double>(mallocRun()));
        lockedUs.push_back(static_cast<double>(lockedMallocRun()));
    }
    const double n = static_cast<double>(ops.size());
    state.counters["heap_ns_per_op"] = benchsupport::Median(heapUs) * 1000.0 / n;
    state.counters["malloc_ns_per_op"] = benchsupport::Median(mallocUs) * 1000.0 / n;
    state.counters["locked_malloc_ns_per_op"] = benchsupport::Median(lockedUs) * 1000.0 / n;
    state.counters["live_mean"] = liveMean;
    state.counters["live_peak"] = livePeak;
}
BENCHMARK(HeapVsMalloc)->ArgName("slots")->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        for (const char* slots : {"256", "4096", "65536"}) {
            const std::string name = std::string("HeapVsMalloc/slots:") + slots;
            const double heap = runs.Counter(name, "heap_ns_per_op");
            const double malloc = runs.Counter(name, "malloc_ns_per_op");
            const double locked = runs.Counter(name, "locked_malloc_ns_per_op");
            if (heap > 0 && malloc > 0)
                std::printf("heap / malloc with about %.0f blocks live: %.2f (%.0f ns against %.0f ns an operation; "
                            "goal at most 1.5); malloc inside the heap's two locks / malloc %.2f\n",
                            runs.Counter(name, "live_mean"), heap / malloc, heap, malloc, locked / malloc);
        }
    }) ? 0 : 1;
}
