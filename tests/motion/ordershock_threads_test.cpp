// Two characters blasting each other every step on two workers: the blasts
// are recorded by the orders and applied after the update pass, so neither
// waits for the other's lock and both finish with their reactions.
#include <atomic>

#include "field/actorpasses.h"
#include "runner_support.h"

namespace motiontest {
namespace {

class Blaster : public CCharMgr {
public:
    void ReactToHit(void*, int, int, uint32_t, const Vector4* d, int, float, float, int, CCharMgr* by) override {
        if (by && by != this) reactions.fetch_add(1);
        SetMoveVec(d->x, d->y, 0.0f);
        SetAnime(0, -1, 1);  // another character changes this one's animation
    }
    std::atomic<int> reactions{0};
};

class OrderShockThreads : public RunnerTest {
protected:
    void TearDown() override {
        gm.argCalcUlt.Destroy();
        RunnerTest::TearDown();
    }
};

TEST_F(OrderShockThreads, TwoCharactersBlastEachOtherOnTwoWorkers) {
    const int set = BuildSet({{"a", 0, 10}}, {{"BLAST", "Blast(-1, 50.0, 0x21, 9, 0, 1) Roar(-1, 0, 50.0) Wait(1) Next(\"BLAST\")"}});
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    Blaster* both[2];
    for (int i = 0; i < 2; ++i) {
        Blaster* b = Character<Blaster>(set, false, 4);
        b->hp = b->maxHp = 100.0f;
        b->onGround = 1;
        b->inTimeWindow = 1;
        b->condFlags |= 0x400;  // stepped wherever the camera is
        b->SetPos(static_cast<float>(i), 0.0f, 0.0f);
        b->SetAnime(0, -1, 1);
        both[i] = b;
    }
    constexpr int kSteps = 40;
    for (uint32_t step = 0; step < kSteps; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    for (Blaster* b : both) {
        EXPECT_GE(b->reactions.load(), kSteps / 2);
        EXPECT_EQ(b->lockWord.load(), 0);
        EXPECT_EQ(b->areaShockCount, 0);
    }
}

}  // namespace
}  // namespace motiontest
