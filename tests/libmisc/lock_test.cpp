#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"

namespace {

TEST(CSema, RecursionIsCountedAndExtraUnlocksAreSilent) {
    plat::AlertSink sink;
    CSema s;
    EXPECT_EQ(s.Count(), 0);
    // An unlock before any set-up sets the lock up and releases nothing.
    EXPECT_EQ(s.Unlock(), 2);
    EXPECT_EQ(s.Count(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Lock(), 1);
    EXPECT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Owner(), plat::CurrentThreadId());
    EXPECT_TRUE(s.IsLockedByMe());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Unlock(), 1);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(s.Owner(), 0);
    EXPECT_EQ(s.Unlock(), 2);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(s.Destroy(), 1);
    EXPECT_EQ(s.Destroy(), 0);
}

TEST(CSema, DestroyReleasesTheOwnersLevels) {
    CSema s;
    s.Init("t");
    s.Enter(-1);
    s.Enter(-1);
    EXPECT_EQ(s.Destroy(), 1);
    EXPECT_EQ(s.Count(), 0);
    // Usable again after destruction: it sets itself up.
    EXPECT_EQ(s.Lock(), 1);
    EXPECT_EQ(s.Leave(), 1);
}

TEST(CSemaThreads, UnlockFromAnotherThreadAlertsAndKeepsTheLock) {
    plat::AlertSink sink;
    CSema s;
    s.Lock();
    int result = 0;
    std::thread other([&] { result = s.Unlock(); });
    other.join();
    EXPECT_EQ(result, 2);
    EXPECT_EQ(sink.CountOf("sema unlock sisugi\n"), 1u);
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Owner(), plat::CurrentThreadId());
    EXPECT_EQ(s.Unlock(), 1);
}

TEST(CSemaThreads, EnterLeaveExcludeOtherThreads) {
    CSema s;
    long counter = 0;  // guarded by s only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                s.Enter(-1);
                s.Enter(-1);
                ++counter;
                s.Leave();
                s.Leave();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(s.Count(), 1);
}

// Ten minutes, in microseconds: reached only by a hang.
constexpr int kHangGuardUs = 600 * 1000 * 1000;

TEST(CSemaThreads, SignalWakesAWaiter) {
    CSema s;
    std::atomic<bool> done{false};
    int left = 0;
    std::thread waiter([&] {
        left = s.WaitSignal(kHangGuardUs);
        done = true;
    });
    // A wait clears the flag as it starts, so a signal sent before the waiter
    // got there is lost: keep signalling until it wakes (its bound is a hang
    // guard only: a loaded machine may run the waiter late).
    while (!done) {
        s.Signal();
        plat::SleepMs(1);
    }
    waiter.join();
    EXPECT_GE(left, 1);
    EXPECT_EQ(s.WaitSignal(1000), 0);
}

TEST(CRWLockThreads, WriterWaitsForReaders) {
    CRWLock rw;
    rw.Init("test");
    rw.ReadLock();
    rw.ReadLock();  // readers may overlap
    EXPECT_EQ(rw.Readers(), 2);
    std::atomic<bool> written{false};
    int shared = 0;
    std::thread writer([&] {
        rw.WriteLock();
        shared = 1;
        written = true;
        rw.WriteUnlock();
    });
    plat::SleepMs(20);
    EXPECT_FALSE(written.load());
    rw.ReadUnlock();
    plat::SleepMs(5);
    EXPECT_FALSE(written.load());
    rw.ReadUnlock();
    writer.join();
    EXPECT_TRUE(written.load());
    rw.ReadLock();
    EXPECT_EQ(shared, 1);
    rw.ReadUnlock();
    rw.Release();
}

TEST(CRWLockThreads, ReadersWaitForAWriterAndNestedWritesWork) {
    CRWLock rw;
    rw.Init();
    rw.WriteLock();
    rw.WriteLock();
    std::atomic<bool> read{false};
    std::thread reader([&] {
        rw.ReadLock();
        read = true;
        rw.ReadUnlock();
    });
    plat::SleepMs(20);
    EXPECT_FALSE(read.load());
    rw.WriteUnlock();
    plat::SleepMs(5);
    EXPECT_FALSE(read.load());
    rw.WriteUnlock();
    reader.join();
    EXPECT_TRUE(read.load());
}

// Readers on several threads never see a write half done, and the writer,
// which may read under its own write lock, is never let in beside them.
TEST(CRWLockThreads, ReadersOnManyThreadsNeverMeetAWriteInProgress) {
    CRWLock rw;
    rw.Init();
    int a = 0, b = 0;  // plain: the lock alone keeps them whole
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                rw.ReadLock();
                rw.ReadLock();  // nested reads
                if (a != b) ++torn;
                rw.ReadUnlock();
                rw.ReadUnlock();
                ++reads;
            }
        });
    for (int i = 1; i <= 300; ++i) {
        rw.WriteLock();
        a = i;
        rw.ReadLock();  // the writer reads what it wrote, without waiting on itself
        EXPECT_EQ(a, i);
        rw.ReadUnlock();
        b = i;
        rw.WriteUnlock();
    }
    while (reads.load() < 100) std::this_thread::yield();
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(rw.Readers(), 0);
    rw.Release();
}

TEST(CRWLock, ReleaseInUseAlerts) {
    plat::AlertSink sink;
    {
        CRWLock rw;
        rw.Init();
        rw.WriteLock();
        rw.Release();
    }
    {
        CRWLock rw;
        rw.Init();
        rw.ReadLock();
        rw.Release();
    }
    {
        CRWLock rw;
        rw.Init();
        rw.Release();
    }
    ASSERT_EQ(sink.Count(), 2u);
    EXPECT_EQ(sink.Messages()[0], "CRWLock::Release() Write Locking Now.\n");
    EXPECT_EQ(sink.Messages()[1], "CRWLock::Release() Read Locking Now.\n");
}

TEST(CoreThreads, MainThreadIsTheOneThatSetTheCoreUp) {
    CoreSystemInit();
    EXPECT_EQ(IsMainThread(), 1);
    int other = -1;
    std::thread([&] { other = IsMainThread(); }).join();
    EXPECT_EQ(other, 0);
}

}  // namespace
