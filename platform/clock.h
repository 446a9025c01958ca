#pragma once
// One monotonic millisecond clock for every wait and pacing decision, which
// tests can replace; thread ids and sleeping.
#include <atomic>
#include <cstdint>
#include <functional>

namespace plat {

// Milliseconds since an arbitrary start (wraps like a 32-bit tick count).
uint32_t NowMs();
// Microseconds of the real monotonic clock (never replaced; for statistics).
uint64_t NowUs();

// Replaces the clock; nullptr restores the real one.
void SetClock(std::function<uint32_t()> clock);

// The real clock, or a test's replacement: what frame pacing and the bounds
// of waits on other processes read. The stepped clock below never moves it.
uint32_t WallMs();

// The stepped game clock of one-step runs and tests: while it is on, NowMs
// stands still and moves only by StepClock (the frame end moves it by the
// frame's paced time), so that what the game times (a tap released within
// 200 ms, a pinch's 2.5 s, a second close) lasts as many frames on any
// machine, however loaded. It starts at a fixed time, long after 0 (times
// of 0 stand for "never" in places).
void SetSteppedClock(bool on);
bool ClockIsStepped();
// Moves the stepped clock on (nothing while it is off).
void StepClock(uint32_t ms);

// Sleeps whole milliseconds; 0 only yields.
void SleepMs(uint32_t ms);
void YieldThread();
// Sleeps at least the microseconds given. What a spin does once its bound
// has passed: on a loaded machine a thread that only yields may not get a
// core back for 100 ms and more, a sleeper is woken with its fair share.
void SleepUs(uint32_t us);

// Sleeps while the word holds seen (it may return early: callers look
// again); WakeWord wakes one or every thread sleeping on the word. No yield
// on the way in, unlike the standard library's atomic wait.
void WaitWord(const std::atomic<uint32_t>& word, uint32_t seen);
void WaitWord(const std::atomic<int32_t>& word, int32_t seen);
void WakeWord(std::atomic<uint32_t>& word, bool all);
void WakeWord(std::atomic<int32_t>& word, bool all);

// A small non-zero id of the calling thread, stable for its life.
int32_t CurrentThreadId();

// How many times the calling thread has lost its core while it could still
// run (other threads wanted the cores), over its life.
uint64_t ThreadPreemptions();

}  // namespace plat
