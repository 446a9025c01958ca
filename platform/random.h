#pragma once
// The engine's random generator: the classic Windows C library sequence
// (state = state * 214013 + 2531011, result = bits 16-30), one state per
// thread starting at 1. The engine never calls the C library's rand.
#include <cstdint>

namespace plat {

constexpr int kRandMax = 32767;

// Next value 0..32767 from the calling thread's state.
int Rand();
// Seeds the calling thread's state.
void SeedRand(uint32_t seed);
// The calling thread's current state (tests save and restore it).
uint32_t RandState();
// Seeds the calling thread's state from the clock; at 1 once fixed seeds
// are set, so that a run can be played again draw for draw.
void SeedRandFromClock();
// Process-wide: SeedRandFromClock seeds at 1 from now on (false: the clock).
void SetFixedRandomSeeds(bool fixed);

}  // namespace plat
