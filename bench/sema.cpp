// Uncontended CSema Enter/Leave against a bare std::mutex lock/unlock in the
// same run; "ratio" is CSema time over mutex time.
#include <benchmark/benchmark.h>

#include <mutex>

#include "libmisc/libcpu.h"
#include "platform/clock.h"

namespace {

constexpr int kRounds = 1000000;

void SemaVsMutex(benchmark::State& state) {
    CSema sema;
    sema.Init("bench");
    std::mutex mutex;
    uint64_t semaUs = 0, mutexUs = 0;
    for (auto _ : state) {
        uint64_t t0 = plat::NowUs();
        for (int i = 0; i < kRounds; ++i) {
            sema.Enter(-1);
            sema.Leave();
        }
        uint64_t t1 = plat::NowUs();
        for (int i = 0; i < kRounds; ++i) {
            mutex.lock();
            benchmark::ClobberMemory();
            mutex.unlock();
        }
        uint64_t t2 = plat::NowUs();
        semaUs += t1 - t0;
        mutexUs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * kRounds;
    state.counters["sema_ns"] = static_cast<double>(semaUs) * 1000.0 / n;
    state.counters["mutex_ns"] = static_cast<double>(mutexUs) * 1000.0 / n;
    state.counters["ratio"] = mutexUs ? static_cast<double>(semaUs) / static_cast<double>(mutexUs) : 0.0;
}
BENCHMARK(SemaVsMutex)->Unit(benchmark::kMillisecond);

// A nested Enter by the holder only counts.
void SemaNested(benchmark::State& state) {
    CSema sema;
    sema.Enter(-1);
    for (auto _ : state) {
        sema.Enter(-1);
        sema.Leave();
    }
    sema.Leave();
}
BENCHMARK(SemaNested);

}  // namespace

BENCHMARK_MAIN();
