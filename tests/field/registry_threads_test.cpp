// Pass workers request drops, search for targets and queue events and
// deferred tasks while the main thread does its share of a step: flag
// writes, the countdown flags, the trophy queue and its flush, taking event
// labels. Between rounds (where the frame's deferred tasks run) the main
// thread makes the requested items, as the field does after its passes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "field_threads_support.h"
#include "field/playrecords.h"
#include "field/registry.h"

namespace {

using namespace actortest;
using fieldthreads::FieldThreadsTest;

class RegistryThreads : public FieldThreadsTest {
};

TEST_F(RegistryThreads, WorkersDropSearchAndQueueWhileTheMainThreadSteps) {
    const std::vector<CCharMgr*> monsters = PlaceTargetRing();
    std::atomic<int> accepted{0}, found{0};
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                WorkerShare(monsters, w, accepted, found);
            });
        // The main thread's share of the step while the workers run.
        EventLabel taken{};
        for (int step = 0; step < 50; ++step) {
            field.SetFlag(3500 + step, 0x300);
            field.TickTimedFlags();
            PlayRecords::CountFlashGuard();
            PlayRecords::FlushTrophies(game);
            while (game.TakeEventLabel(&taken)) {
            }
        }
        for (std::thread& t : workers) t.join();
        // The frame's deferred tasks: the requested items are made, then cleared.
        atode.Calc(0, 1);
        field.ClearDebris();
        atode.Calc(0, 1);
        EXPECT_EQ(ArrangePool::Count(), static_cast<int>(monsters.size()));
    }
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(field.liveDroppedItems.load(), 0);
    EXPECT_TRUE(PlayRecords::IsTrophyUnlocked(game, 20));
}

}  // namespace
