// Gravity and floor contact on a scripted map: standing, walking off a
// ledge, falling speed and its limit, HEAVY, wading, the drift of swimmers
// on the diving map, landing on a floor and the ground point over a pit.
#include <cmath>

#include "actor/player.h"
#include "fakeworld.h"

namespace {

using namespace actortest;

class Gravity : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
    }
    template <class C = CCharMgr>
    C* Character(float z, int kindValue = 4) {
        auto* c = new C;
        c->kind = kindValue;
        c->hp = c->maxHp = 100.0f;
        c->timeStep = 1.0f;
        c->collR = 0.5f;
        c->SetPos(0, 0, z);
        return c;
    }
    FakeWorld world;
};

TEST_F(Gravity, StandsOnTheFloorWithoutJitter) {
    world.AddFloor(0.0f);
    CCharMgr* c = Character(0.0f);
    c->onGround = 1;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c->ApplyGravity(), 1);
    EXPECT_NEAR(c->Position().z, 0.035f, 1e-5f);
    EXPECT_EQ(c->vertSpeed, 0.0f);
    EXPECT_EQ(c->onGround, 1);
}

TEST_F(Gravity, WalkingOffALedgeDropsThenFallsToTheLimit) {
    CCharMgr* c = Character(0.0f);
    c->onGround = 1;
    c->ApplyGravity();
    EXPECT_EQ(c->onGround, 0);
    EXPECT_NEAR(c->Position().z, -0.098f * 0.6f - 0.4f, 1e-5f);  // the step height at once
    float z = c->Position().z;
    c->ApplyGravity();
    EXPECT_NEAR(c->vertSpeed, -0.196f, 1e-5f);
    EXPECT_NEAR(c->Position().z, z - 0.196f * 0.6f, 1e-5f);
    for (int i = 0; i < 100; ++i) c->ApplyGravity();
    EXPECT_FLOAT_EQ(c->vertSpeed, -5.0f);
    z = c->Position().z;
    c->ApplyGravity();
    EXPECT_NEAR(c->Position().z, z - 3.0f, 1e-3f);
}

TEST_F(Gravity, HeavyDoublesAndWadingCutsTheFall) {
    CCharMgr* heavy = Character(10.0f);
    heavy->conditionTimers[2] = 5.0f;
    heavy->ApplyGravity();
    EXPECT_NEAR(heavy->vertSpeed, -0.196f, 1e-6f);

    CCharMgr* wader = Character(10.0f);
    wader->condFlags |= 0x8000000;
    wader->ApplyGravity();
    // A tenth of the fall, and a falling wader stands.
    EXPECT_EQ(wader->vertSpeed, 0.0f);
    EXPECT_EQ(wader->onGround, 1);
    EXPECT_NEAR(wader->Position().z, 10.0f - 0.0098f * 0.6f, 1e-4f);
}

TEST_F(Gravity, LandsOnTheFloorBelow) {
    world.AddFloor(0.0f);
    CCharMgr* c = Character(0.5f);
    c->vertSpeed = -0.5f;
    for (int i = 0; i < 10 && !c->onGround; ++i) c->ApplyGravity();
    EXPECT_EQ(c->onGround, 1);
    EXPECT_EQ(c->vertSpeed, 0.0f);
    EXPECT_NEAR(c->Position().z, 0.035f, 1e-4f);
}

TEST_F(Gravity, RisingCharacterMeetsOnlyCeilings) {
    world.AddFloor(0.0f);
    world.AddBox(Vector4(-5, -5, 2.0f), Vector4(5, 5, 3.0f));  // a ceiling at 2
    CCharMgr* c = Character(0.1f);
    c->vertSpeed = 1.0f;
    c->ApplyGravity();
    EXPECT_GT(c->Position().z, 0.1f);  // not snapped back to the floor
    c->SetPos(0, 0, 0.8f);
    c->vertSpeed = 1.0f;
    c->ApplyGravity();
    EXPECT_EQ(c->vertSpeed, 0.0f);  // the head met the ceiling
}

TEST_F(Gravity, SwimmersOnTheDivingMapDriftAfterSixtySteps) {
    world.mapNo = 738;
    CPlayer* p = Character<CPlayer>(0.0f, 1);
    p->condFlags |= 0x2000000 | 0x80000;
    p->surfaceHeight = 100.0f;
    for (int i = 0; i < 60; ++i) p->ApplyGravity();
    EXPECT_EQ(p->vertSpeed, 0.0f);
    EXPECT_EQ(world.diveDriftCounter.load(), 60);
    p->ApplyGravity();
    EXPECT_NEAR(p->vertSpeed, 0.02f, 1e-6f);
}

TEST_F(Gravity, GroundPointOverAPitAndOnAFloor) {
    CCharMgr* c = Character(5.0f);
    c->StickToGround(1);
    EXPECT_NEAR(c->groundPoint.z, 5.5f - 2000.0f, 1e-3f);
    EXPECT_EQ(c->trackPoint.z, 0.0f);  // in the air over a pit the tracking height holds
    world.AddFloor(1.0f);
    c->StickToGround(0);
    EXPECT_NEAR(c->groundPoint.z, 1.05f, 1e-4f);
    // The tracking height follows by a fifth per step.
    EXPECT_NEAR(c->trackPoint.z, 0.2f * 1.05f, 1e-5f);
    c->StickToGround(0);
    EXPECT_NEAR(c->trackPoint.z, 0.8f * 0.21f + 0.2f * 1.05f, 1e-5f);
}

}  // namespace
