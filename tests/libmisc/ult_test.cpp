#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"

namespace {

class ULTThreads : public testing::Test {
protected:
    void SetUp() override {
        CoreSystemInit();
        ASSERT_TRUE(CoreIsSetUp());
    }
};

struct Recorder {
    std::mutex m;
    std::vector<int> order;
    std::atomic<bool> gateOpen{false};
    std::atomic<bool> gateEntered{false};  // a worker runs the gate job
};

struct JobArg {
    Recorder* rec;
    int id;
};

int32_t Record(void* p) {
    auto* a = static_cast<JobArg*>(p);
    std::lock_guard<std::mutex> g(a->rec->m);
    a->rec->order.push_back(a->id);
    return a->id * 10;
}

int32_t Gate(void* p) {
    auto* a = static_cast<JobArg*>(p);
    a->rec->gateEntered = true;
    while (!a->rec->gateOpen.load()) plat::SleepMs(1);
    return Record(p);
}

TEST_F(ULTThreads, OneWorkerRunsJobsInSubmissionOrderNotSlotOrder) {
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("test", 4, 1, 0, 1), 0);
    EXPECT_EQ(pool.Priority(), 0);
    Recorder rec;
    rec.gateOpen = true;
    JobArg j0{&rec, 0}, j1{&rec, 1};
    pool.Submit("j0", Record, &j0);  // slot 0
    pool.Submit("j1", Record, &j1);  // slot 1
    int32_t r = -1;
    EXPECT_EQ(pool.Wait(0, &r), 0);  // slot 0 free again, slot 1 still held
    EXPECT_EQ(r, 0);
    rec.gateOpen = false;
    JobArg g{&rec, 100}, a{&rec, 2}, b{&rec, 3}, c{&rec, 4};
    pool.Submit("G", Gate, &g);  // slot 0: holds the worker
    pool.Submit("A", Record, &a);  // slot 2
    pool.Wait(1, nullptr);
    pool.Submit("B", Record, &b);  // slot 1, below A
    pool.Submit("C", Record, &c);  // slot 3
    rec.gateOpen = true;
    EXPECT_EQ(pool.Wait(-1, nullptr), 0);
    EXPECT_EQ(rec.order, (std::vector<int>{0, 1, 100, 2, 3, 4}));
    pool.Destroy();
}

TEST_F(ULTThreads, FullTableAlertsOnceAndWaitChecksItsIndex) {
    plat::AlertSink sink;
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("test", 2, 1), 0);
    EXPECT_EQ(pool.Wait(-1, nullptr), 0);  // empty pool
    Recorder rec;
    rec.gateOpen = true;
    JobArg a{&rec, 1}, b{&rec, 2}, c{&rec, 3};
    EXPECT_EQ(pool.Submit("a", Record, &a), 0);
    EXPECT_EQ(pool.Submit("b", Record, &b), 0);
    EXPECT_EQ(pool.Submit("c", Record, &c), -1);
    EXPECT_EQ(sink.CountOf("UserLevelThread Entry num Over\n"), 1u);
    EXPECT_EQ(pool.Wait(2, nullptr), -1);
    EXPECT_EQ(pool.Wait(-2, nullptr), -1);
    int32_t r = 0;
    EXPECT_EQ(pool.Wait(1, &r), 0);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(pool.Wait(1, nullptr), -1);  // a free slot returns instead of hanging
    EXPECT_EQ(pool.Submit("c", Record, &c), 0);  // reuses slot 1
    EXPECT_EQ(pool.Wait(-1, nullptr), 0);
    EXPECT_EQ(rec.order.size(), 3u);
}

// Slots past the first 64: the lowest free slot is taken whichever word it
// lies in, the queue keeps submission order across the words, and Wait(-1)
// waits for every occupied slot.
TEST_F(ULTThreads, LargeTableReusesTheLowestFreeSlotInOrder) {
    plat::AlertSink sink;
    CUserLevelThread pool;
    constexpr int kSlots = 130;
    ASSERT_EQ(pool.Create("ArgCalcULT", kSlots, 1), 0);
    Recorder rec;
    std::vector<JobArg> args;
    args.reserve(kSlots + 1);
    args.push_back({&rec, 1000});
    ASSERT_EQ(pool.Submit("gate", Gate, &args[0]), 0);  // slot 0 holds the worker
    for (int i = 1; i < kSlots; ++i) {
        args.push_back({&rec, i});
        ASSERT_EQ(pool.Submit("job", Record, &args.back()), 0);
    }
    JobArg extra{&rec, 500};
    EXPECT_EQ(pool.Submit("over", Record, &extra), -1);
    EXPECT_EQ(sink.CountOf("UserLevelThread Entry num Over\n"), 1u);
    rec.gateOpen = true;
    int32_t r = -1;
    ASSERT_EQ(pool.Wait(100, &r), 0);
    EXPECT_EQ(r, 1000);
    ASSERT_EQ(pool.Wait(70, &r), 0);
    EXPECT_EQ(r, 700);
    rec.gateOpen = false;
    JobArg gate2{&rec, 2000}, late{&rec, 501};
    ASSERT_EQ(pool.Submit("gate", Gate, &gate2), 0);  // slot 70, the lowest free
    ASSERT_EQ(pool.Submit("late", Record, &late), 0);  // slot 100
    rec.gateOpen = true;
    ASSERT_EQ(pool.Wait(100, &r), 0);
    EXPECT_EQ(r, 5010);
    ASSERT_EQ(pool.Wait(70, &r), 0);
    EXPECT_EQ(r, 20000);
    EXPECT_EQ(pool.Wait(-1, nullptr), 0);
    for (int i : {0, 1, 64, 129}) EXPECT_EQ(pool.Wait(i, nullptr), -1) << i;
    std::vector<int> expected{1000};
    for (int i = 1; i < kSlots; ++i) expected.push_back(i);
    expected.push_back(2000);
    expected.push_back(501);
    EXPECT_EQ(rec.order, expected);
}

int32_t Sum(void* p) {
    auto* v = static_cast<std::vector<int>*>(p);
    int32_t s = 0;
    for (int x : *v) s += x;
    return s;
}

TEST_F(ULTThreads, SeveralWorkersReturnEveryResult) {
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("ArgCalcULT", 64, 3, 131072, 1), 0);
    std::vector<std::vector<int>> data(40);
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k <= i; ++k) data[i].push_back(k);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(pool.Submit("sum", Sum, &data[i]), 0);
    for (int i = 0; i < 40; ++i) {
        int32_t r = -1;
        ASSERT_EQ(pool.Wait(i, &r), 0);
        EXPECT_EQ(r, i * (i + 1) / 2);
    }
}

// Idle workers and waiters sleep until something changes: a lost wake-up
// hangs one of these rounds. Some rounds start after a pause, so that the
// workers are asleep rather than still spinning. Every third round is queued
// quietly and woken once, as a pass hands out its lists.
TEST_F(ULTThreads, ManyQuickRoundsNeverStall) {
    std::vector<std::vector<int>> data{{1}, {2, 3}, {4, 5, 6}, {7}};
    const int32_t sums[] = {1, 5, 15, 7};
    for (int workers : {1, 3}) {
        CUserLevelThread pool;
        ASSERT_EQ(pool.Create("ArgCalcULT", 16, workers, 131072, 1), 0);
        for (int round = 0; round < 2000; ++round) {
            if (round % 100 == 0) plat::SleepMs(2);
            const size_t jobs = 1 + static_cast<size_t>(round) % data.size();
            const bool batch = round % 3 == 0;
            for (size_t j = 0; j < jobs; ++j)
                ASSERT_EQ(batch ? pool.Queue("sum", Sum, &data[j]) : pool.Submit("sum", Sum, &data[j]), 0);
            if (batch) pool.WakeAll();
            if (round % 2) {
                ASSERT_EQ(pool.Wait(-1, nullptr), 0);
                continue;
            }
            for (size_t j = 0; j < jobs; ++j) {
                int32_t r = -1;
                ASSERT_EQ(pool.Wait(static_cast<int>(j), &r), 0);
                ASSERT_EQ(r, sums[j]) << round;
            }
        }
    }
}

// A job on one pool fans work out to a second pool and waits for it, as the
// field mode's master jobs do.
struct Fan {
    CUserLevelThread* inner;
    std::atomic<int> done{0};
};
int32_t Leaf(void* p) {
    static_cast<Fan*>(p)->done.fetch_add(1);
    return 0;
}
int32_t Master(void* p) {
    auto* f = static_cast<Fan*>(p);
    for (int i = 0; i < 6; ++i) f->inner->Submit("leaf", Leaf, f);
    f->inner->Wait(-1, nullptr);
    return f->done.load();
}

TEST_F(ULTThreads, AJobMayWaitOnAnotherPool) {
    CUserLevelThread master, inner;
    ASSERT_EQ(master.Create("MasterULT", 64, 1, 131072, 1), 0);
    ASSERT_EQ(inner.Create("ArgCalcULT", 1024, 3, 131072, 1), 0);
    Fan f;
    f.inner = &inner;
    master.Submit("m1", Master, &f);
    master.Submit("m2", Master, &f);
    master.Wait(-1, nullptr);
    EXPECT_EQ(f.done.load(), 12);
    master.Destroy();
    inner.Destroy();
}

// A batch record: how often it ran (a plain count, so that a record run
// twice at once is a race the thread sanitizer sees), on which thread, and
// in which turn.
struct BatchItem {
    int runs = 0;
    std::thread::id thread;
    int turn = -1;
    std::atomic<int>* turns = nullptr;
};
int32_t RunItem(void* p) {
    auto* item = static_cast<BatchItem*>(p);
    ++item->runs;
    item->thread = std::this_thread::get_id();
    if (item->turns) item->turn = item->turns->fetch_add(1);
    return 0;
}

// Many batches in a row, with the caller taking records too and without it,
// some after a pause (the workers asleep), with idle workers watching for the
// next batch and without: every record runs exactly once and
// its work is there when the batch returns.
TEST_F(ULTThreads, BatchesRunEveryRecordOnceBeforeTheyReturn) {
    for (int workers : {1, 3}) {
        CUserLevelThread pool;
        ASSERT_EQ(pool.Create("ArgCalcULT", 16, workers, 131072, 1), 0);
        std::vector<BatchItem> items(6);
        std::vector<void*> records;
        for (BatchItem& i : items) records.push_back(&i);
        for (int round = 1; round <= 1500; ++round) {
            if (round % 300 == 0) plat::SleepMs(2);
            // Woken with nothing handed out (as a pass wakes them before its
            // split), the workers sleep again and still take the next batch.
            if (round % 300 == 150) {
                pool.WakeAll();
                plat::SleepMs(2);
            }
            // Half the rounds with workers that sleep as soon as they are idle.
            pool.SetIdleWatch(round % 600 < 300);
            const int n = 1 + round % 6;
            pool.RunBatch(RunItem, records.data(), n, round % 2 == 0);
            for (int k = 0; k < 6; ++k) {
                ASSERT_EQ(items[k].runs, k < n ? 1 : 0) << workers << " workers, round " << round << ", record " << k;
                items[k].runs = 0;
            }
        }
    }
}

// With one worker and the caller standing aside, the records run on the
// worker in their order.
TEST_F(ULTThreads, OneWorkerRunsABatchInOrderOnItself) {
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("ArgCalcULT", 16, 1, 131072, 1), 0);
    std::atomic<int> turns{0};
    std::vector<BatchItem> items(5);
    std::vector<void*> records;
    for (BatchItem& i : items) {
        i.turns = &turns;
        records.push_back(&i);
    }
    pool.RunBatch(RunItem, records.data(), 5, false);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(items[k].turn, k);
        EXPECT_NE(items[k].thread, std::this_thread::get_id());
    }
}

// A caller that takes part never waits for a worker that is busy elsewhere:
// with the only worker held by a job, the caller runs every record itself.
TEST_F(ULTThreads, ABatchDoesNotWaitForABusyWorker) {
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("ArgCalcULT", 16, 1, 131072, 1), 0);
    Recorder rec;
    JobArg gate{&rec, 1};
    ASSERT_EQ(pool.Submit("gate", Gate, &gate), 0);
    // The worker is busy only once it runs the gate, however late it gets there.
    while (!rec.gateEntered.load()) plat::SleepMs(1);
    std::vector<BatchItem> items(4);
    std::vector<void*> records;
    for (BatchItem& i : items) records.push_back(&i);
    pool.RunBatch(RunItem, records.data(), 4, true);
    for (const BatchItem& i : items) {
        EXPECT_EQ(i.runs, 1);
        EXPECT_EQ(i.thread, std::this_thread::get_id());
    }
    rec.gateOpen = true;
    EXPECT_EQ(pool.Wait(-1, nullptr), 0);
    EXPECT_EQ(rec.order, std::vector<int>{1});
}

// Two threads with a batch each at the same time: one is handed out, the
// other runs on its caller; both run every record once.
TEST_F(ULTThreads, TwoCallersBatchesBothComplete) {
    CUserLevelThread pool;
    ASSERT_EQ(pool.Create("ArgCalcULT", 16, 3, 131072, 1), 0);
    std::vector<BatchItem> a(6), b(6);
    std::vector<void*> ra, rb;
    for (int k = 0; k < 6; ++k) {
        ra.push_back(&a[k]);
        rb.push_back(&b[k]);
    }
    std::thread other([&] {
        for (int round = 0; round < 300; ++round) pool.RunBatch(RunItem, rb.data(), 6, true);
    });
    for (int round = 0; round < 300; ++round) pool.RunBatch(RunItem, ra.data(), 6, round % 2 == 0);
    other.join();
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(a[k].runs, 300);
        EXPECT_EQ(b[k].runs, 300);
    }
}

struct Holder {
    CSema* lock;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};
int32_t HoldLock(void* p) {
    auto* h = static_cast<Holder*>(p);
    h->lock->Lock();
    h->started = true;
    plat::SleepMs(30);
    h->finished = true;
    h->lock->Unlock();
    return 0;
}

// Destroying a pool lets a running job finish and release its lock.
TEST_F(ULTThreads, DestroyJoinsWorkersWithoutKillingThem) {
    CSema lock;
    Holder h;
    h.lock = &lock;
    {
        CUserLevelThread pool;
        ASSERT_EQ(pool.Create("test", 8, 2), 0);
        pool.Submit("hold", HoldLock, &h);
        while (!h.started) plat::SleepMs(1);
        EXPECT_EQ(pool.Destroy(), 0);
        EXPECT_TRUE(h.finished.load());
    }
    EXPECT_EQ(lock.Count(), 1);
    EXPECT_EQ(lock.Lock(), 1);
    lock.Unlock();
}

}  // namespace
