// The per-object spin lock and the displacement word under several threads
// (run under ThreadSanitizer): a pass holds the lock with its thread as
// owner and may call the changing operations inside it; other threads wait.
// Other passes read a character's position as it last published it. A pose
// word's readers share it; its owner waits for them all.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "actor_support.h"

namespace {

using namespace actortest;

using ArrangeLockThreads = ActorTest;

// An object whose counters are plain words: only the lock keeps them right.
class Guarded : public CArrangeBase {
public:
    // What a pass does: holds the lock, changes the object through an
    // operation that itself takes the lock unless called by the owner.
    void Pass() {
        ArrangePassLock pass(*this);
        ++passes;
        const int seen = value;
        Change();  // owner re-entry: must not wait for itself
        value = seen + 2;
    }
    void Change() {
        ArrangeChangeLock lock(*this);
        ++value;
        ++changes;
    }
    int value = 0, passes = 0, changes = 0;
};

TEST_F(ArrangeLockThreads, PassesAndChangesOfThreeThreadsNeverOverlap) {
    auto* o = new Guarded;
    constexpr int kRounds = 5000;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([o, t, &ready] {
            // All three start together so that their rounds interleave.
            ready.fetch_add(1);
            while (ready.load() < 3) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 3 == 0)
                    o->Change();  // from outside any pass
                else
                    o->Pass();
            }
        });
    for (std::thread& t : threads) t.join();
    // Every pass adds 2 (its own change is overwritten inside the pass),
    // every outside change 1.
    const int outside = o->changes - o->passes;
    EXPECT_EQ(o->value, 2 * o->passes + outside);
    EXPECT_EQ(o->passes + outside, 3 * kRounds);
    EXPECT_EQ(o->lockWord.load(), 0);
    EXPECT_EQ(o->lockOwner.load(), -1);
}

TEST_F(ArrangeLockThreads, ThreadIdsAreDistinctAndNeverMinusOne) {
    std::vector<int32_t> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&ids, t] { ids[t] = ArrangeThreadId(); });
    for (std::thread& t : threads) t.join();
    ids.push_back(ArrangeThreadId());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], -1);
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

TEST_F(ArrangeLockThreads, DisplacementsFromThreeThreadsAllArrive) {
    auto* c = new CCharMgr;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([c] {
            for (int i = 0; i < 1000; ++i) c->AddExternalDisplacement(Vector4(1.0f, 0.5f, 0.25f));
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(c->externalPending.x, 3000.0f);
    EXPECT_EQ(c->externalPending.y, 1500.0f);
    EXPECT_EQ(c->externalPending.z, 750.0f);
    EXPECT_EQ(c->dispLock.load(), 0);
}

// A character moves in its pass and publishes where it stands; two other
// passes read its position meanwhile: each sees one whole published point,
// never a mix of two, and the mover reads its live position.
TEST_F(ArrangeLockThreads, PublishedPositionIsNeverSeenHalfWritten) {
    auto* mover = new CCharMgr;
    constexpr int kMoves = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0}, liveMisses{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 1; i <= kMoves; ++i) {
            ArrangePassLock pass(*mover);
            const float k = static_cast<float>(i);
            mover->Position() = Vector4(k, 2.0f * k, 3.0f * k);
            if (mover->SharedPosition().x != k) liveMisses.fetch_add(1);
            mover->PublishPosition();
        }
        done.store(true);
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, own = new CArrangeBase] {
            // At least one read, however late this thread starts.
            do {
                ArrangePassLock pass(*own);
                const Vector4 p = mover->SharedPosition();
                if (p.y != 2.0f * p.x || p.z != 3.0f * p.x) torn.fetch_add(1);
                reads.fetch_add(1);
            } while (!done.load());
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(liveMisses.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(mover->SharedPosition().x, static_cast<float>(kMoves));  // outside the passes: the live one
}

// A reader holding a pose word (one that lost its core) lets every other
// reader in, and keeps only the word's owner out until it leaves.
TEST_F(ArrangeLockThreads, PoseWordReadersNeverWaitForEachOtherAndTheOwnerWaitsForThemAll) {
    std::atomic<int32_t> word{0};
    std::atomic<bool> secondRead{false}, ownerIn{false};
    SpinReadLock(word);  // the stalled reader
    std::thread reader([&] {
        SpinReadGuard read(word);
        secondRead.store(true);
    });
    std::thread owner([&] {
        SpinGuard own(word);
        ownerIn.store(true);
    });
    // A hang guard only: a loaded machine may start the reader late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!secondRead.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(secondRead.load()) << "a second reader waited for the first";
    EXPECT_FALSE(ownerIn.load()) << "the owner came in beside a reader";
    SpinReadUnlock(word);
    owner.join();
    reader.join();
    EXPECT_TRUE(ownerIn.load());
    EXPECT_EQ(word.load(), 0);
}

// Readers on three threads never see half of what the owner writes.
TEST_F(ArrangeLockThreads, PoseWordReadersSeeTheOwnersWritesWhole) {
    std::atomic<int32_t> word{0};
    int first = 0, second = 0;  // plain: only the word keeps them together
    constexpr int kWrites = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 1; i <= kWrites; ++i) {
            SpinGuard own(word);
            first = i;
            second = -i;
        }
        done.store(true);
    });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            do {
                SpinReadGuard read(word);
                if (first != -second) torn.fetch_add(1);
                reads.fetch_add(1);
            } while (!done.load());
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(reads.load(), 3);
    EXPECT_EQ(first, kWrites);
    EXPECT_EQ(word.load(), 0);
}

}  // namespace
