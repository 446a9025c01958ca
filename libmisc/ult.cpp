// User-level thread pools: a fixed table of jobs served by a fixed set of
// workers that always take the queued job with the smallest sequence number.
#include <new>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Returns once counter differs from seen. A job handed over right away is
// caught by a short spin (some microseconds); longer waits sleep, so that
// idle threads leave the cores to the working ones.
void AwaitChange(const std::atomic<uint32_t>& counter, uint32_t seen) {
    constexpr int kSpins = 100;
    for (int i = 0; i < kSpins; ++i) {
        if (counter.load(std::memory_order_acquire) != seen) return;
        CpuRelax();
    }
    counter.wait(seen, std::memory_order_acquire);
}

}  // namespace

int CUserLevelThread::Create(const char* name, int jobs, int workers, int, int priority, int) {
    Destroy();
    if (jobs <= 0 || workers <= 0) return -1;
    lock_.Init(name);
    nextSequence_ = 0;
    priority_ = priority / 2;

    auto* threads = static_cast<std::thread*>(CoreMalloc(static_cast<uint32_t>(workers) * sizeof(std::thread), "ULTWTH"));
    auto* ids = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(workers) * sizeof(int32_t), "ULTWTID"));
    auto* table = static_cast<Job*>(CoreMalloc(static_cast<uint32_t>(jobs) * sizeof(Job), "ULT"));
    if (!threads || !ids || !table) {
        CoreFree(threads);
        CoreFree(ids);
        CoreFree(table);
        lock_.Destroy();
        return -1;
    }
    for (int i = 0; i < workers; ++i) ids[i] = 0;
    for (int i = 0; i < jobs; ++i) new (&table[i]) Job{nullptr, nullptr, {kFree}, 0, 0};
    jobs_ = table;
    threadIds_ = ids;
    capacity_ = jobs;
    workers_ = workers;
    stop_.store(false, std::memory_order_release);
    // The stack size and priority have no portable equivalent here; the
    // requested priority is kept for diagnostics.
    threads_ = threads;
    for (int i = 0; i < workers; ++i) new (&threads_[i]) std::thread([this, i] {
        lock_.Lock();
        threadIds_[i] = plat::CurrentThreadId();
        lock_.Unlock();
        WorkerLoop();
    });
    return 0;
}

int CUserLevelThread::Submit(const char*, ULTJobFunc function, void* argument, int) {
    if (!jobs_ || !function) return -1;
    lock_.Lock();
    for (int i = 0; i < capacity_; ++i) {
        Job& job = jobs_[i];
        if (job.function) continue;
        job.function = function;
        job.argument = argument;
        job.sequence = nextSequence_++;
        job.result = 0;
        job.state.store(kQueued, std::memory_order_release);
        lock_.Unlock();
        posted_.fetch_add(1);
        posted_.notify_one();
        return 0;
    }
    plat::Alert("UserLevelThread Entry num Over\n");
    lock_.Unlock();
    return -1;
}

void CUserLevelThread::WorkerLoop() {
    for (;;) {
        // Read before the scan: a job queued after it changes the counter.
        const uint32_t seen = posted_.load();
        if (stop_.load()) break;
        lock_.Lock();
        Job* chosen = nullptr;
        for (int i = 0; i < capacity_; ++i) {
            Job& job = jobs_[i];
            if (job.function && job.state.load(std::memory_order_relaxed) == kQueued &&
                (!chosen || job.sequence < chosen->sequence))
                chosen = &job;
        }
        ULTJobFunc fn = nullptr;
        void* arg = nullptr;
        if (chosen) {
            chosen->state.store(kRunning, std::memory_order_release);
            fn = chosen->function;
            arg = chosen->argument;
        }
        lock_.Unlock();
        if (!chosen) {
            AwaitChange(posted_, seen);
            continue;
        }
        int32_t r = fn(arg);
        lock_.Lock();
        chosen->result = r;
        chosen->state.store(kDone, std::memory_order_release);
        lock_.Unlock();
        finished_.fetch_add(1);
        finished_.notify_all();
        plat::SleepMs(0);
    }
}

int CUserLevelThread::Wait(int index, int32_t* resultOut) {
    if (index == -1) {
        for (int i = 0; i < capacity_; ++i) {
            lock_.Lock();
            bool occupied = jobs_[i].function != nullptr;
            lock_.Unlock();
            if (occupied) Wait(i, nullptr);
        }
        return 0;
    }
    if (index < -1 || index >= capacity_) return -1;
    Job& job = jobs_[index];
    // A free slot would never become done: waiting on it would hang.
    lock_.Lock();
    bool occupied = job.function != nullptr;
    lock_.Unlock();
    if (!occupied) return -1;
    for (;;) {
        const uint32_t seen = finished_.load();
        if (job.state.load() == kDone) break;
        AwaitChange(finished_, seen);
    }
    lock_.Lock();
    if (resultOut) *resultOut = job.result;
    job.function = nullptr;
    job.argument = nullptr;
    job.result = 0;
    job.sequence = 0;
    job.state.store(kFree, std::memory_order_release);
    lock_.Unlock();
    return 0;
}

// Workers are stopped by a flag and joined, never killed: a worker may be
// inside a job that holds a lock. A running job finishes first; queued jobs
// are dropped.
int CUserLevelThread::Destroy() {
    if (!jobs_) return 0;
    stop_.store(true);
    posted_.fetch_add(1);
    posted_.notify_all();
    for (int i = 0; i < workers_; ++i) {
        if (threads_[i].joinable()) threads_[i].join();
        threads_[i].~thread();
    }
    CoreFree(jobs_);
    CoreFree(threadIds_);
    CoreFree(threads_);
    jobs_ = nullptr;
    threadIds_ = nullptr;
    threads_ = nullptr;
    workers_ = 0;
    capacity_ = 0;
    lock_.Destroy();
    return 0;
}
