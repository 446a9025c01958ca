// The movement step on a scripted map: the steady walk and its inertia, the
// order of side directions at a wall with the blocked count, climbing a step
// by the sweep's lift and the floor probe, HEAVY, a held character, walls
// passed with 0x40, a monster frozen in time shoved by its size class, and
// a stuck companion stepping back.
#include <cmath>

#include "actor/player.h"
#include "fakeworld.h"

namespace {

using namespace actortest;

class Movement : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
    }
    template <class C = CCharMgr>
    C* Walker(float x, float y, float z, int kindValue = 4) {
        auto* c = new C;
        c->kind = kindValue;
        c->hp = c->maxHp = 100.0f;
        c->timeStep = 1.0f;
        c->collR = 0.5f;
        c->maxSpeed = c->speed = 1.0f;
        c->accel = c->decel = 0.1f;
        c->walkMul = c->runMul = 1.0f;
        c->rSpd = 0.2f, c->turnFactor = 1.0f;
        c->onGround = 1;
        for (LayerRecord& l : c->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
        c->SetPos(x, y, z);
        return c;
    }
    static float HeadingOf(const Vector4& d) { return std::atan2(d.y, d.x); }
    FakeWorld world;
};

TEST_F(Movement, SteadyWalkAndInertia) {
    CCharMgr* c = Walker(0, 0, 0);
    c->SetMoveVec(1, 0, 0);
    c->Move(0, 0);
    EXPECT_NEAR(c->Position().x, 0.15f, 1e-6f);
    EXPECT_NEAR(c->velocityVec.x, 0.85f, 1e-6f);
    EXPECT_EQ(c->walkVec.LengthSq3(), 0.0f);
    for (int i = 0; i < 200; ++i) {
        c->SetMoveVec(1, 0, 0);
        c->Move(0, 0);
    }
    EXPECT_NEAR(c->stepVelocity.x, 0.15f / 0.985f, 1e-5f);
    // No intent: the walk comes back from the inertia, the speed falls.
    c->Move(0, 0);
    EXPECT_NEAR(c->speed, 0.9f, 1e-6f);
    EXPECT_GT(c->stepVelocity.x, 0.0f);
}

TEST_F(Movement, WallTriesSideDirectionsInOrder) {
    world.AddBox(Vector4(1.0f, -50, -1), Vector4(2.0f, 50, 5));
    CCharMgr* c = Walker(0.45f, 0, 0);
    game.leader = c;
    c->facing = c->targetFacing = -1.5707963f;  // facing +x
    for (int step = 1; step <= 3; ++step) {
        world.sweepLog.clear();
        c->SetMoveVec(1, 0, 0);
        c->Move(0, 0);
        ASSERT_EQ(world.sweepLog.size(), 7u);
        EXPECT_EQ(c->blockedCount, step);
    }
    const float spacing = 0.3927f;
    const float expected[7] = {0, -spacing, spacing, -2 * spacing, 2 * spacing, -3 * spacing, 3 * spacing};
    for (int j = 0; j < 7; ++j) {
        const Vector4 d = world.sweepLog[j].second.Sub(world.sweepLog[j].first);
        EXPECT_NEAR(HeadingOf(d), expected[j], 1e-3f) << j;
    }
    EXPECT_NEAR(c->Position().x, 0.45f, 1e-6f);
    // Away from the wall the first attempt goes and the count restarts.
    c->SetMoveVec(-1, 0, 0);
    c->Move(0, 0);
    EXPECT_EQ(c->blockedCount, 0);
    game.leader = nullptr;
}

TEST_F(Movement, SweepLiftsOverAStepAndTheProbeSetsTheFeet) {
    world.AddFloor(0.0f);
    world.AddBox(Vector4(0.5f, -50, -1), Vector4(50, 50, 0.3f));  // a step 0.3 high
    CCharMgr* c = Walker(0, 0, 0.035f);
    for (int i = 0; i < 12; ++i) {
        c->SetMoveVec(1, 0, 0);
        c->Move(0, 0);
    }
    EXPECT_GT(c->Position().x, 1.0f);
    EXPECT_NEAR(c->Position().z, 0.335f, 1e-4f);
    // A wall too high to climb stops the walk (the side directions only
    // slide along it).
    CCharMgr* d = Walker(0, 10, 0.035f);
    world.AddBox(Vector4(0.6f, 5, -1), Vector4(0.8f, 15, 3.0f));
    for (int i = 0; i < 12; ++i) {
        d->SetMoveVec(1, 0, 0);
        d->Move(0, 0);
    }
    EXPECT_LT(d->Position().x, 0.6f - 0.4f);
}

TEST_F(Movement, HeavyHeldAndPassingWalls) {
    world.AddBox(Vector4(0.3f, -50, -1), Vector4(0.4f, 50, 5));
    CCharMgr* heavy = Walker(-5, 0, 0);
    heavy->conditionTimers[2] = 10.0f;
    heavy->SetMoveVec(1, 0, 0);
    heavy->Move(0, 0);
    EXPECT_NEAR(heavy->Position().x, -5.0f + 0.15f * 0.45f, 1e-6f);

    CCharMgr* held = Walker(-10, 0, 0);
    held->boundTime() = 5.0f;
    held->facing = 0.0f, held->targetFacing = 1.0f;
    held->SetMoveVec(1, 0, 0);
    held->SetPushVec(1, 0, 0);
    held->Move(0, 0);
    EXPECT_EQ(held->Position().x, -10.0f);
    EXPECT_EQ(held->facing, 0.0f);

    CCharMgr* ghost = Walker(0.2f, 0, 0);
    ghost->condFlags |= 0x40;
    ghost->SetMoveVec(1, 0, 0);
    ghost->Move(0, 0);
    EXPECT_NEAR(ghost->Position().x, 0.35f, 1e-6f);
}

TEST_F(Movement, FrozenInTimeIsShovedBySizeClass) {
    const struct {
        int16_t size;
        float moved;
    } cases[] = {{-1, 0.85f * 1.75f}, {0, 0.85f}, {1, 0.85f * 0.3f}, {2, 0.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        CCharMgr* c = Walker(0, 20.0f * k.size, 0);
        c->timeStep = 0.0f;
        c->sizeClass = k.size;
        c->externalVec = Vector4(1, 0, 0);
        c->SetMoveVec(1, 0, 0);
        c->Move(0, 0);
        EXPECT_NEAR(c->Position().x, k.moved, 1e-5f);
    }
}

TEST_F(Movement, BoxedInCompanionStepsBack) {
    // Walls on every side, close enough that every direction is blocked.
    world.AddBox(Vector4(0.6f, -5, -1), Vector4(1, 5, 5));
    world.AddBox(Vector4(-1, -5, -1), Vector4(-0.6f, 5, 5));
    world.AddBox(Vector4(-5, 0.6f, -1), Vector4(5, 1, 5));
    world.AddBox(Vector4(-5, -1, -1), Vector4(5, -0.6f, 5));
    CPlayer* p = Walker<CPlayer>(0, 0, 0, 1);
    for (int step = 1; step <= 8; ++step) {
        p->SetMoveVec(1, 0, 0);
        p->Move(1, 0);
        EXPECT_EQ(p->stuckPush, 17 * step);
    }
    EXPECT_EQ(p->stuckFlag, 1);
    EXPECT_EQ(p->stateFlags & 0x400, 0u);
    p->SetMoveVec(1, 0, 0);
    p->Move(1, 0);  // 153 > 145
    EXPECT_EQ(p->stuckPush, 72);
    EXPECT_NE(p->stateFlags & 0x400, 0u);
}

}  // namespace
