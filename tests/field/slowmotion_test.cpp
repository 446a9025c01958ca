// Slow-motion slots: the strongest request wins, busy slots give way to a
// longer request, and requests from workers meet the main thread's steps.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "field/slowmotion.h"

namespace {

// Exercises the slow-motion slots, which are global state behind free functions; hence the
// clearing both before and after each test, so that nothing leaks into the next one. AddSlowMotion
// places a factor and a step count in a slot and returns its index, or -1 when the request is
// dropped. StepSlowMotionSlots counts the slots down, and GetSlowMotionScale returns the smallest
// factor among those still running, or 1 when none slows the game.
class SlowMotion : public ::testing::Test {
protected:
    void SetUp() override { ClearSlowMotion(); }
    void TearDown() override { ClearSlowMotion(); }
};

TEST_F(SlowMotion, StrongestRequestInForceStepByStep) {
    AddSlowMotion(0.5f, 30);
    AddSlowMotion(0.3f, 10);
    AddSlowMotion(0.8f, 60);
    struct Check {
        int step;
        float scale;
    };
    // All three run at the same time, not one after another: 0.3 ends after 10 steps and uncovers
    // 0.5, which has 20 of its 30 left. The pairs 9 and 10, 29 and 30, 59 and 60 pin the exact
    // step of each change.
    const Check checks[] = {{0, 0.3f}, {9, 0.3f}, {10, 0.5f}, {29, 0.5f}, {30, 0.8f}, {59, 0.8f}, {60, 1.0f}, {61, 1.0f}};
    int step = 0;
    for (const Check& c : checks) {
        for (; step < c.step; ++step) StepSlowMotionSlots();
        EXPECT_FLOAT_EQ(GetSlowMotionScale(), c.scale) << "step " << c.step;
    }
    for (int i = 0; i < kSlowMotionSlotCount; ++i) EXPECT_EQ(GetSlowMotionSlot(i).stepsLeft, 0) << i;
}

TEST_F(SlowMotion, FullSlotsGiveWayOnlyToLongerRequests) {
    // Fills every slot in order, so slot 0 has the fewest steps left and is the first to give way.
    for (int steps : {10, 20, 30, 40, 50}) AddSlowMotion(0.9f, steps);
    struct Case {
        float factor;
        int steps;
        int slot;  // -1 dropped
    };
    const Case cases[] = {
        {0.2f, 15, 0},   // the slot with 10 steps
        {0.2f, 5, -1},   // shorter than every busy slot
        {0.2f, 15, -1},  // slot 0 now holds 15: none has fewer than 15
        {0.4f, 25, 0},   // 15 and 20 both fewer: the fewest wins
        {0.4f, 30, 1},   // 20 < 30 (30 itself does not count)
    };
    for (const Case& c : cases) EXPECT_EQ(AddSlowMotion(c.factor, c.steps), c.slot) << c.steps;
    // A replacement takes over the new step count and does not add to the old: slot 0 went from 10
    // to 15 to 25.
    EXPECT_EQ(GetSlowMotionSlot(0).stepsLeft, 25);
    EXPECT_FLOAT_EQ(GetSlowMotionSlot(1).factor, 0.4f);
}

TEST_F(SlowMotion, FactorsOfOneOrMoreAndClearedSlotsHaveNoEffect) {
    // Such a request still occupies a slot, yet it cannot speed the game up, as the scale stays at
    // 1.
    EXPECT_EQ(AddSlowMotion(1.5f, 20), 0);
    EXPECT_EQ(AddSlowMotion(1.0f, 20), 1);
    EXPECT_FLOAT_EQ(GetSlowMotionScale(), 1.0f);
    AddSlowMotion(0.25f, 0);  // no steps: never in force
    EXPECT_FLOAT_EQ(GetSlowMotionScale(), 1.0f);
    AddSlowMotion(0.25f, 5);
    EXPECT_FLOAT_EQ(GetSlowMotionScale(), 0.25f);
    ClearSlowMotion();
    EXPECT_FLOAT_EQ(GetSlowMotionScale(), 1.0f);
    // An index outside the slots reads as an idle slot.
    EXPECT_EQ(GetSlowMotionSlot(7).stepsLeft, 0);
    EXPECT_EQ(GetSlowMotionSlot(-1).stepsLeft, 0);
}

TEST(SlowMotionThreads, WorkersAddWhileTheMainThreadSteps) {
    ClearSlowMotion();
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([w] {
            for (int i = 0; i < 500; ++i) {
                // The factors are 0.1, 0.2 and 0.3 and the lengths run from 1 to 40 steps. A
                // result of -1 is normal here, since the workers often find all slots busy.
                const int slot = AddSlowMotion(0.1f * static_cast<float>(w + 1), 1 + i % 40);
                EXPECT_GE(slot, -1);
                EXPECT_LT(slot, kSlowMotionSlotCount);
            }
        });
    for (int i = 0; i < 500; ++i) {
        StepSlowMotionSlots();
        const float s = GetSlowMotionScale();
        // Whatever the interleaving, the scale must be 1 or one of the factors handed out;
        // anything else would mean a half-written slot was read.
        EXPECT_TRUE(s == 1.0f || (s > 0.09f && s < 0.31f)) << s;
    }
    for (std::thread& t : workers) t.join();
    // No request lasts longer than 40 steps, so this many after the join empties every slot.
    for (int i = 0; i < 40; ++i) StepSlowMotionSlots();
    EXPECT_FLOAT_EQ(GetSlowMotionScale(), 1.0f);
    ClearSlowMotion();
}

}  // namespace
