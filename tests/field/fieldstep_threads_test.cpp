// The field's own step on the main thread while three workers do what the
// actor passes do beside it: request drops, search for targets, queue events
// and deferred tasks and write flags. Between rounds the frame's deferred
// tasks run (the requested items are made, then cleared).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "field_threads_support.h"
#include "field/fieldstep.h"

namespace {

using namespace actortest;
using fieldthreads::FieldThreadsTest;

class FieldStepThreads : public FieldThreadsTest {
protected:
    void SetUp() override {
        FieldThreadsTest::SetUp();
        game.gameMain = &field;
        game.fieldFlags = 0;
    }
    void TearDown() override {
        game.gameMain = nullptr;
        game.leader = nullptr;
        FieldThreadsTest::TearDown();
    }
};

TEST_F(FieldStepThreads, MainThreadStepsTheFieldWhileWorkersDropSearchAndQueue) {
    auto* leader = new RecordingChar(nullptr, 1);
    leader->hp = leader->maxHp = 100.0f;
    game.tables.party[0].actor = leader;
    field.activeSlots[0] = 0;
    game.leader = leader;
    const std::vector<CCharMgr*> monsters = PlaceTargetRing();
    const int actors = ArrangePool::Count();
    std::atomic<int> accepted{0}, found{0};
    int stepped = 0;
    for (int round = 0; round < 4; ++round) {
        ++game.stepCounter;  // a frame's count moves between frames, never while the workers run
        std::atomic<int> running{3};
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                WorkerShare(monsters, w, accepted, found);
                running.fetch_sub(1);
            });
        // The field's step, the frame's first and later steps, while they run
        // (and at least a few steps each round, however fast they finish).
        for (int step = 0; step < 8 || running.load() > 0; ++step) {
            game.UpdateField(1, step % 2 == 0 ? 1 : 0);
            ++stepped;
        }
        for (std::thread& t : workers) t.join();
        atode.Calc(0, 1);
        field.ClearDebris();
        atode.Calc(0, 1);
        EXPECT_EQ(ArrangePool::Count(), actors);
    }
    EXPECT_GE(stepped, 32);
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(field.liveDroppedItems.load(), 0);
    EXPECT_EQ(field.GetFlag(600), 199);
}

}  // namespace
