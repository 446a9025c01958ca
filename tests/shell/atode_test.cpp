/*
 * Runs an Atode task queue without a renderer, using a frame counter the tests advance by hand and
 * hooks that only record being called. Tests queue work with Set, move the frame number on and
 * call Calc, which hands due entries to RecordTask. That handler logs each entry and can queue
 * more from inside the run, so nested and carried requests are covered too. Handler and fixture
 * share file-level pointers, which SetUp must set before a run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/atode.h"
#include "platform/alert.h"

namespace {

struct Served {
    int32_t kind;
    uintptr_t data;
};
// RecordTask gets no context argument, so it reaches the running test through these pointers.
// SetUp aims them at the current fixture's members, and they are valid only while that fixture
// lives.
std::vector<Served>* g_served = nullptr;
Atode* g_queues = nullptr;
// Handler that queues more work from inside a run.
int g_requeueMode = -1;

void RecordTask(int32_t kind, uintptr_t data) {
    g_served->push_back({kind, data});
    // A negative g_requeueMode turns the follow-up off; otherwise it is the mode passed to Set.
    // The data word goes up by one so the follow-up can be told from its cause: 500 queues 501.
    if (kind == 20 && g_requeueMode >= 0) g_queues->Set(21, data + 1, g_requeueMode);
    if (kind == 30) g_queues->Set(20, data, 0);
}

class AtodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AtodeHooks hooks;
        // The wait also moves the frame on, so a test that triggers it sees a later frame number
        // afterwards.
        hooks.waitDrawIdle = [this] {
            ++waits;
            ++frame;
        };
        hooks.releaseTexture = [this](int32_t id) { released.push_back(id); };
        hooks.purgeTextures = [this] { ++purges; };
        // Init takes the counter's address, so a plain ++frame in a test is enough to make time
        // pass for the queues.
        atode.Init(&frame, hooks);
        atode.SetTaskHandler(RecordTask);
        g_served = &served;
        g_queues = &atode;
        g_requeueMode = -1;
    }
    // One displayed frame: the frame number advances, then the end-of-frame run.
    void EndFrame() {
        ++frame;
        atode.Calc(0, 0);
    }
    uint32_t frame = 100;
    int waits = 0, purges = 0;
    std::vector<int32_t> released;
    std::vector<Served> served;
    Atode atode;
    plat::AlertSink alerts;
};

TEST_F(AtodeTest, ThreeFrameRuleAndImmediateMode) {
    atode.Set(10, 1, 1);  // frame 100
    atode.Set(11, 2, 0);  // immediate
    atode.Calc(0, 0);     // end of frame 100: only the immediate entry
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].kind, 11);
    EndFrame();  // 101
    EndFrame();  // 102
    EXPECT_EQ(served.size(), 1u);
    EndFrame();  // 103: due
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].kind, 10);
    EXPECT_EQ(atode.Tag(0), 0u);
    EXPECT_EQ(atode.Pending(), 0);
    EXPECT_EQ(atode.RunState(), 0);
}

TEST_F(AtodeTest, ForcedRunServesEverythingAndVoidedEntriesAreSkipped) {
    atode.Set(10, 1, 1);
    atode.Set(12, 3, 1);
    atode.Cancel(12, 3);
    // Puts 13 one frame after 10, so the forced run has to serve entries of two different ages,
    // neither of them three frames old.
    ++frame;
    atode.Set(13, 4, 1);
    atode.Calc(0, 1);
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0].kind, 10);
    EXPECT_EQ(served[1].kind, 13);
    for (int q = 0; q < Atode::kQueues; ++q) EXPECT_EQ(atode.Tag(q), 0u) << q;
}

TEST_F(AtodeTest, ReleaseTextureTakesTheIdByValue) {
    auto* temp = static_cast<int32_t*>(atode.TempAlloc(4, 1));
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(temp) % 16, 0u);
    // Ids 0 and 77; nothing is read through the data word.
    atode.Set(kAtodeReleaseTexture, 0, 1);
    atode.Set(kAtodeReleaseTexture, 77, 1);
    for (int i = 0; i < 3; ++i) EndFrame();
    EXPECT_EQ(released, (std::vector<int32_t>{0, 77}));
}

TEST_F(AtodeTest, ModeTwoWaitsForRenderThreadAndForces) {
    atode.Set(10, 1, 2);
    // One unforced run is enough here, although a mode 1 entry would still have to wait for its
    // frames.
    atode.Calc(0, 0);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(served.size(), 1u);
}

TEST_F(AtodeTest, FullFlushServesWhatHandlersQueuedMeanwhile) {
    g_requeueMode = 0;
    atode.Set(20, 100, 0);
    // Queued after 20, so 21 already exists when the flush is reached. The flush itself never
    // shows up in served.
    atode.Set(kAtodeFlush, 0, 0);
    atode.Calc(0, 0);
    // 20 queued 21 in the second half; the flush's nested run served it.
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].kind, 21);
    EXPECT_EQ(purges, 1);
    EXPECT_EQ(atode.RunState(), 0);
    EXPECT_EQ(atode.Pending(), 0);
}

TEST_F(AtodeTest, RequestsFromHandlersAreCarriedNotLost) {
    struct Case {
        int mode;
        int framesUntilServed;  // frame ends after the run that queued it
    };
    for (Case c : {Case{0, 1}, Case{1, 3}}) {
        SCOPED_TRACE(c.mode);
        // Both cases share one fixture, so the log restarts for the indexes below to hold. Mode 0
        // skips the waiting loop and is served at the first frame end; mode 1 sits through two and
        // is served at the third.
        served.clear();
        g_requeueMode = c.mode;
        atode.Set(20, 500, 0);
        atode.Calc(0, 0);
        ASSERT_EQ(served.size(), 1u);
        g_requeueMode = -1;
        for (int i = 1; i < c.framesUntilServed; ++i) EndFrame();
        EXPECT_EQ(served.size(), 1u);
        EndFrame();
        ASSERT_EQ(served.size(), 2u);
        EXPECT_EQ(served[1].kind, 21);
        EXPECT_EQ(served[1].data, 501u);
    }
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(AtodeTest, QueueingDuringNestedRunIsCarriedWithoutEnding) {
    // 30 queues 20 during the top-level run; the flush's nested run serves
    // 20, whose handler queues 21 while that nested run is in progress.
    g_requeueMode = 0;
    // The data word shows the chain: 30 with 7 queues 20 with 7, which queues 21 with 8.
    atode.Set(30, 7, 0);
    atode.Set(kAtodeFlush, 0, 0);
    atode.Calc(0, 0);
    ASSERT_EQ(served.size(), 3u);
    EXPECT_EQ(served[1].kind, 20);
    EXPECT_EQ(served[2].kind, 21);
    EXPECT_EQ(atode.Pending(), 0);
    EXPECT_EQ(alerts.CountOf("atoding 2"), 0u);
}

TEST_F(AtodeTest, FirstHalfFullRaisesMissAndDrops) {
    for (int i = 0; i < Atode::kHalf; ++i) atode.Set(10, i, 0);
    // One entry beyond kHalf is dropped and overwrites nothing, so the run below still serves
    // exactly kHalf.
    atode.Set(10, 999, 0);
    EXPECT_EQ(alerts.CountOf("ATODE miss! 10"), 1u);
    atode.Calc(0, 0);
    EXPECT_EQ(served.size(), static_cast<size_t>(Atode::kHalf));
}

TEST_F(AtodeTest, NoFreeFrameQueueFallsBackToImmediate) {
    // Each pass queues under its own frame number, 100 to 103, and so occupies a queue of its own.
    for (int i = 0; i < 4; ++i) {
        atode.Set(10, i, 1);
        ++frame;
    }
    atode.Set(10, 9, 1);  // queues 0-3 busy, queue 3 not yet due
    EXPECT_EQ(alerts.CountOf("SetAtode okasii"), 1u);
    EXPECT_EQ(waits, 1);
    // The frame was 104 before the last Set and the wait hook made it 105, so the immediate
    // queue's tag must hold the number from after the wait.
    EXPECT_EQ(atode.Tag(Atode::kImmediate), frame);
}

TEST_F(AtodeTest, TempPoolExhaustionReturnsNull) {
    // This request uses up the space behind second argument 1, so one more byte fails, while
    // argument 0 still has room for 100. Running out returns null without raising an alert.
    EXPECT_NE(atode.TempAlloc(20480, 1), nullptr);
    EXPECT_EQ(atode.TempAlloc(1, 1), nullptr);
    EXPECT_NE(atode.TempAlloc(100, 0), nullptr);
    EXPECT_EQ(atode.TempAlloc(400000, 0), nullptr);
    EXPECT_EQ(alerts.Count(), 0u);
}

}  // namespace
