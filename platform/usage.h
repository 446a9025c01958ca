#pragma once
// CPU time and page faults of the calling thread, for benchmarks that show
// where a cost grows with the work.
#include <cstdint>

namespace plat {

struct ThreadUsage {
    double cpuMs = 0;          // user + system
    uint64_t minorFaults = 0;  // pages first touched (no disk read)
    uint64_t majorFaults = 0;
};

ThreadUsage ThreadUsageNow();
// CPU time of the whole process (every thread, the driver's too), in ms.
double ProcessCpuMs();

}  // namespace plat
