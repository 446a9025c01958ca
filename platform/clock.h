#pragma once
// One monotonic millisecond clock for every wait and pacing decision, which
// tests can replace; thread ids and sleeping.
#include <cstdint>
#include <functional>

namespace plat {

// Milliseconds since an arbitrary start (wraps like a 32-bit tick count).
uint32_t NowMs();
// Microseconds of the real monotonic clock (never replaced; for statistics).
uint64_t NowUs();

// Replaces the clock; nullptr restores the real one.
void SetClock(std::function<uint32_t()> clock);

// Sleeps whole milliseconds; 0 only yields.
void SleepMs(uint32_t ms);
void YieldThread();

// A small non-zero id of the calling thread, stable for its life.
int32_t CurrentThreadId();

}  // namespace plat
