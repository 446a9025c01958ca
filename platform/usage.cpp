/*
 * Reads CPU clocks and page-fault counters from the kernel; a query that fails leaves its figures
 * at zero.
 */
#include "platform/usage.h"

#include <sys/resource.h>
#include <time.h>

namespace plat {

ThreadUsage ThreadUsageNow() {
    ThreadUsage u;
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        u.cpuMs = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    rusage r{};
    if (getrusage(RUSAGE_THREAD, &r) == 0) {
        u.minorFaults = static_cast<uint64_t>(r.ru_minflt);
        u.majorFaults = static_cast<uint64_t>(r.ru_majflt);
    }
    return u;
}

double ProcessCpuMs() {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    // Two seconds and 500000 ns give 2000 + 0.5 = 2000.5 ms.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace plat
