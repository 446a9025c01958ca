/*
 * Steps a 32-bit linear congruential state held per thread; one process-wide flag decides how
 * clock seeding behaves.
 */
#include "platform/random.h"

#include <atomic>

#include "platform/clock.h"

namespace plat {

namespace {
thread_local uint32_t t_state = 1;
std::atomic<bool> g_fixedSeeds{false};
}  // namespace

int Rand() {
    // Unsigned wraparound is intended; state 1 becomes 2745024, giving 41.
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}

void SeedRand(uint32_t seed) { t_state = seed; }

uint32_t RandState() { return t_state; }

void SeedRandFromClock() { t_state = g_fixedSeeds.load(std::memory_order_relaxed) ? 1u : NowMs(); }

void SetFixedRandomSeeds(bool fixed) { g_fixedSeeds.store(fixed, std::memory_order_relaxed); }

}  // namespace plat
