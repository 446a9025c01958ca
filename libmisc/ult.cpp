// User-level thread pools: a fixed table of jobs served by a fixed set of
// workers that always take the queued job with the smallest sequence number.
#include <algorithm>
#include <chrono>
#include <new>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"

namespace ult {

using Clock = std::chrono::steady_clock;

// How long an idle worker, or a caller waiting for its batch, watches before
// it sleeps. The passes of one logic step follow each other within it, so
// the workers meet the next pass awake (a wake-up takes far longer, and on a
// busy machine a sleeper may wait for a core); past it a sleeping thread
// takes no core from the threads that do the work.
constexpr auto kWatch = std::chrono::microseconds(80);

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// True once done() holds, watching it until the span has passed.
template <class Done>
bool WatchFor(Done done, Clock::duration span) {
    const Clock::time_point end = Clock::now() + span;
    for (unsigned i = 1;; ++i) {
        if (done()) return true;
        Relax();
        if ((i & 63) == 0 && Clock::now() >= end) return done();
    }
}

// Returns once counter differs from seen: watches it for a short while,
// then sleeps on it.
void AwaitChange(const std::atomic<uint32_t>& counter, uint32_t seen) {
    if (WatchFor([&] { return counter.load(std::memory_order_acquire) != seen; }, kWatch)) return;
    plat::WaitWord(counter, seen);
}

int WordsFor(int slots) { return (slots + 63) / 64; }

// The "ULT" block: the job table, then the queue of the slots waiting for a
// worker in submission order (so in sequence order: a worker takes the next
// job without scanning the table), then a bit per occupied slot (the
// lowest-free search and Wait(-1) read words, not slots). All under the
// pool's lock.
struct Queue {
    int32_t head;
    int32_t count;
};

size_t RingOffset(int slots) { return static_cast<size_t>(slots) * sizeof(CUserLevelThread::Job); }
size_t QueueOffset(int slots) { return (RingOffset(slots) + static_cast<size_t>(slots) * sizeof(int32_t) + 7) & ~size_t(7); }
size_t BusyOffset(int slots) { return QueueOffset(slots) + sizeof(Queue) + 8; }
size_t BlockSize(int slots) { return BusyOffset(slots) + static_cast<size_t>(WordsFor(slots)) * sizeof(uint64_t); }

int32_t* RingOf(CUserLevelThread::Job* jobs, int slots) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(jobs) + RingOffset(slots));
}
Queue* QueueOf(CUserLevelThread::Job* jobs, int slots) {
    return reinterpret_cast<Queue*>(reinterpret_cast<uint8_t*>(jobs) + QueueOffset(slots));
}
uint64_t* BusyOf(CUserLevelThread::Job* jobs, int slots) {
    return reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(jobs) + BusyOffset(slots));
}

// Under the pool's lock: takes the lowest free slot (-1 when the table is full).
int ClaimSlot(CUserLevelThread::Job* jobs, int slots) {
    uint64_t* busy = BusyOf(jobs, slots);
    for (int w = 0; w < WordsFor(slots); ++w) {
        const uint64_t freeBits = ~busy[w];
        if (!freeBits) continue;
        const int i = w * 64 + __builtin_ctzll(freeBits);
        if (i >= slots) return -1;
        busy[w] |= uint64_t{1} << (i & 63);
        return i;
    }
    return -1;
}

bool Occupied(CUserLevelThread::Job* jobs, int slots, int i) { return (BusyOf(jobs, slots)[i / 64] >> (i & 63)) & 1; }

// Under the pool's lock: the queued slot with the smallest sequence number, or -1.
int PopQueued(CUserLevelThread::Job* jobs, int slots) {
    Queue* q = QueueOf(jobs, slots);
    if (q->count == 0) return -1;
    const int i = RingOf(jobs, slots)[q->head];
    q->head = q->head + 1 == slots ? 0 : q->head + 1;
    --q->count;
    return i;
}

void PushQueued(CUserLevelThread::Job* jobs, int slots, int i) {
    Queue* q = QueueOf(jobs, slots);
    int tail = q->head + q->count;
    if (tail >= slots) tail -= slots;
    RingOf(jobs, slots)[tail] = i;
    ++q->count;
}

}  // namespace ult

int CUserLevelThread::Create(const char* name, int jobs, int workers, int, int priority, int) {
    Destroy();
    if (jobs <= 0 || workers <= 0) return -1;
    lock_.Init(name);
    nextSequence_ = 0;
    priority_ = priority / 2;

    auto* threads = static_cast<std::thread*>(CoreMalloc(static_cast<uint32_t>(workers) * sizeof(std::thread), "ULTWTH"));
    auto* ids = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(workers) * sizeof(int32_t), "ULTWTID"));
    auto* table = static_cast<Job*>(CoreMalloc(static_cast<uint32_t>(ult::BlockSize(jobs)), "ULT"));
    if (!threads || !ids || !table) {
        CoreFree(threads);
        CoreFree(ids);
        CoreFree(table);
        lock_.Destroy();
        return -1;
    }
    for (int i = 0; i < workers; ++i) ids[i] = 0;
    for (int i = 0; i < jobs; ++i) new (&table[i]) Job{nullptr, nullptr, {kFree}, 0, 0};
    *ult::QueueOf(table, jobs) = ult::Queue{0, 0};
    for (int w = 0; w < ult::WordsFor(jobs); ++w) ult::BusyOf(table, jobs)[w] = 0;
    jobs_ = table;
    threadIds_ = ids;
    capacity_ = jobs;
    workers_ = workers;
    occupied_.store(0, std::memory_order_relaxed);
    batchLeft_.store(0, std::memory_order_relaxed);
    batchWord_.store(batchWord_.load(std::memory_order_relaxed) & ~uint64_t{0xFFFFFFFF}, std::memory_order_relaxed);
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

int CUserLevelThread::Submit(const char* name, ULTJobFunc function, void* argument, int) {
    if (Queue(name, function, argument) < 0) return -1;
    if (sleepers_.load(std::memory_order_seq_cst) > 0) plat::WakeWord(posted_, false);
    return 0;
}

void CUserLevelThread::WakeAll() {
    if (sleepers_.load(std::memory_order_seq_cst) > 0) plat::WakeWord(posted_, true);
}

int CUserLevelThread::Queue(const char*, ULTJobFunc function, void* argument) {
    if (!jobs_ || !function) return -1;
    lock_.Lock();
    const int i = ult::ClaimSlot(jobs_, capacity_);
    if (i < 0) {
        plat::Alert("UserLevelThread Entry num Over\n");
        lock_.Unlock();
        return -1;
    }
    Job& job = jobs_[i];
    job.function = function;
    job.argument = argument;
    job.sequence = nextSequence_++;
    job.result = 0;
    job.state.store(kQueued, std::memory_order_release);
    // Sequence numbers grow with each submission under the lock: the queue
    // stays in sequence order.
    ult::PushQueued(jobs_, capacity_, i);
    occupied_.fetch_add(1, std::memory_order_relaxed);
    lock_.Unlock();
    // Changed with every job queued: a worker that found the queue empty
    // before it sees the change and does not sleep through the next wake-up.
    // Ordered before the sleepers are counted (and a worker counts itself
    // before it reads this last), so a wake-up is never missed.
    posted_.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

bool CUserLevelThread::RunBatchRecord() {
    uint64_t word = batchWord_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t next = word & 0xFFFF, count = (word >> 16) & 0xFFFF;
        if (next >= count) return false;
        // The whole word with its generation: a record of a finished batch is
        // never taken, and the batch stays until the record taken has run.
        if (batchWord_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
    batchFunction_(batchRecords_[word & 0xFFFF]);
    if (batchLeft_.fetch_sub(1, std::memory_order_acq_rel) == 1) plat::WakeWord(batchLeft_, true);
    return true;
}

void CUserLevelThread::RunBatch(ULTJobFunc function, void* const* records, int n, bool help) {
    if (!function || n <= 0) return;
    if (!jobs_ || batchBusy_.exchange(true, std::memory_order_acquire)) {
        for (int i = 0; i < n; ++i) function(records[i]);
        return;
    }
    for (int start = 0; start < n; start += 0xFFFF) {
        const int count = std::min(n - start, 0xFFFF);
        batchFunction_ = function;
        batchRecords_ = records + start;
        batchLeft_.store(count, std::memory_order_relaxed);
        // A helping caller keeps the first record (the callers hand out the
        // longest first) and runs it itself: it is then the last to finish
        // rather than waiting, perhaps asleep, for a worker to finish it.
        const bool own = help && count > 1;
        const uint64_t generation = (batchWord_.load(std::memory_order_relaxed) >> 32) + 1;
        batchWord_.store(generation << 32 | uint64_t(count) << 16 | (own ? 1u : 0u), std::memory_order_release);
        posted_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) plat::WakeWord(posted_, true);
        if (own) {
            function(batchRecords_[0]);
            batchLeft_.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (help)
            while (RunBatchRecord()) {
            }
        if (batchLeft_.load(std::memory_order_acquire) == 0) continue;
        const ult::Clock::time_point waitStart = ult::Clock::now();
        if (!ult::WatchFor([&] { return batchLeft_.load(std::memory_order_acquire) == 0; }, ult::kWatch))
            for (int32_t left; (left = batchLeft_.load(std::memory_order_acquire)) != 0;)
                plat::WaitWord(batchLeft_, left);
        batchWaitNs_.fetch_add(
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(ult::Clock::now() - waitStart).count()),
            std::memory_order_relaxed);
    }
    batchBusy_.store(false, std::memory_order_release);
}

void CUserLevelThread::WorkerLoop() {
    for (;;) {
        // Read before the batch and the queue: work handed out after it
        // changes the counter.
        const uint32_t seen = posted_.load(std::memory_order_seq_cst);
        if (stop_.load()) break;
        if (RunBatchRecord()) continue;
        lock_.Lock();
        const int index = ult::PopQueued(jobs_, capacity_);
        ULTJobFunc fn = nullptr;
        void* arg = nullptr;
        if (index >= 0) {
            Job& job = jobs_[index];
            job.state.store(kRunning, std::memory_order_release);
            fn = job.function;
            arg = job.argument;
        }
        lock_.Unlock();
        if (index < 0) {
            if (idleWatch_.load(std::memory_order_relaxed) &&
                ult::WatchFor([&] { return posted_.load(std::memory_order_acquire) != seen; }, ult::kWatch))
                continue;
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            if (posted_.load(std::memory_order_seq_cst) == seen) plat::WaitWord(posted_, seen);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
            continue;
        }
        const int32_t r = fn(arg);
        // The waiter reads the result once it sees the done state.
        Job& job = jobs_[index];
        job.result = r;
        job.state.store(kDone, std::memory_order_release);
        finished_.fetch_add(1, std::memory_order_release);
        plat::WakeWord(finished_, true);
    }
}

int CUserLevelThread::Wait(int index, int32_t* resultOut) {
    if (index == -1) {
        // Nothing submitted: no lock to take.
        if (occupied_.load(std::memory_order_acquire) == 0) return 0;
        // Every slot occupied when its word is read, in slot order.
        for (int w = 0; w < ult::WordsFor(capacity_); ++w) {
            lock_.Lock();
            uint64_t bits = ult::BusyOf(jobs_, capacity_)[w];
            lock_.Unlock();
            for (; bits; bits &= bits - 1) Wait(w * 64 + __builtin_ctzll(bits), nullptr);
        }
        return 0;
    }
    if (index < -1 || index >= capacity_) return -1;
    Job& job = jobs_[index];
    // A free slot would never become done: waiting on it would hang.
    lock_.Lock();
    const bool occupied = ult::Occupied(jobs_, capacity_, index);
    lock_.Unlock();
    if (!occupied) return -1;
    for (;;) {
        const uint32_t seen = finished_.load(std::memory_order_acquire);
        if (job.state.load(std::memory_order_acquire) == kDone) break;
        ult::AwaitChange(finished_, seen);
    }
    lock_.Lock();
    if (resultOut) *resultOut = job.result;
    job.function = nullptr;
    job.argument = nullptr;
    job.result = 0;
    job.sequence = 0;
    job.state.store(kFree, std::memory_order_release);
    ult::BusyOf(jobs_, capacity_)[index / 64] &= ~(uint64_t{1} << (index & 63));
    occupied_.fetch_sub(1, std::memory_order_release);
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
    plat::WakeWord(posted_, true);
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
