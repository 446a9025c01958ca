/*
 * Supplies time readings and the thread primitives that go with them. The steady clock in
 * microseconds is the base; the wall reading derives milliseconds from it or asks an installed
 * replacement, and the game reading falls through to the wall reading unless stepping is on. This
 * state is process-wide: atomic flags choose the source, and a mutex guards the pointer to the
 * replacement. The rest is sleeping, futex waits on 32-bit words, thread ids and a preemption
 * count.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <climits>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {
std::mutex g_clockMutex;
std::shared_ptr<std::function<uint32_t()>> g_clock;
std::atomic<bool> g_replaced{false};
constexpr uint32_t kSteppedStart = 1u << 20;  // some 17 minutes
std::atomic<bool> g_stepped{false};
std::atomic<uint32_t> g_steppedNow{kSteppedStart};
std::atomic<int32_t> g_nextThreadId{1};
thread_local int32_t t_threadId = 0;
}  // namespace

uint64_t NowUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t NowMs() {
    if (g_stepped.load(std::memory_order_acquire)) return g_steppedNow.load(std::memory_order_acquire);
    return WallMs();
}

uint32_t WallMs() {
    if (g_replaced.load(std::memory_order_acquire)) {
        std::shared_ptr<std::function<uint32_t()>> clock;
        {
            // Only the pointer is copied under the lock. The call below then runs on its own
            // reference, so SetClock can swap the function meanwhile without destroying it in
            // mid-call.
            std::lock_guard<std::mutex> lock(g_clockMutex);
            clock = g_clock;
        }
        if (clock) return (*clock)();
    }
    return static_cast<uint32_t>(NowUs() / 1000);
}

void SetClock(std::function<uint32_t()> clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = clock ? std::make_shared<std::function<uint32_t()>>(std::move(clock)) : nullptr;
    g_replaced.store(g_clock != nullptr, std::memory_order_release);
}

void SetSteppedClock(bool on) {
    // The time is reset before the flag is published, so a thread that sees stepping turned on
    // also sees the start value or a later one.
    g_steppedNow.store(kSteppedStart, std::memory_order_release);
    g_stepped.store(on, std::memory_order_release);
}

bool ClockIsStepped() { return g_stepped.load(std::memory_order_acquire); }

void StepClock(uint32_t ms) {
    if (g_stepped.load(std::memory_order_acquire)) g_steppedNow.fetch_add(ms, std::memory_order_acq_rel);
}

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldThread() { std::this_thread::yield(); }

void SleepUs(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free);

// The kernel compares the word with seen again before it sleeps, so a change made after the
// caller's own load ends the wait at once. The private form works only between threads of one
// process.
void FutexWait(const void* word, uint32_t seen) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void FutexWake(void* word, bool all) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, all ? INT_MAX : 1, nullptr, nullptr, 0); }
}  // namespace

void WaitWord(const std::atomic<uint32_t>& word, uint32_t seen) {
    if (word.load(std::memory_order_acquire) == seen) FutexWait(&word, seen);
}
void WaitWord(const std::atomic<int32_t>& word, int32_t seen) {
    if (word.load(std::memory_order_acquire) == seen) FutexWait(&word, static_cast<uint32_t>(seen));
}
void WakeWord(std::atomic<uint32_t>& word, bool all) { FutexWake(&word, all); }
void WakeWord(std::atomic<int32_t>& word, bool all) { FutexWake(&word, all); }

int32_t CurrentThreadId() {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

uint64_t ThreadPreemptions() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return static_cast<uint64_t>(usage.ru_nivcsw);
}

}  // namespace plat
