// The movement step on a scripted map: the steady walk and its inertia, the
// order of side directions at a wall with the blocked count, climbing a step
// by the sweep's lift and the floor probe, HEAVY, a held character, walls
// passed with 0x40, a monster frozen in time shoved by its size class, and
// a stuck companion stepping back, gliding on slide surfaces and the
// footstep effect of a blocking node; on real meshes, a body wedged beside a
// low wall walking away.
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

// The dashing leader runs along its facing, whatever the stick, at the speed
// times the dash speed factor that control leaves (1 + m^2 of the meter).
TEST_F(Movement, DashingLeaderRunsAlongItsFacingAtTheDashFactor) {
    CCharMgr* c = Walker(0, 0, 0, 1);
    game.leader = c;
    world.dashSpeedFactors[0] = 1.6f, world.dashSpeedFactors[1] = 2.0f;
    world.dashFactor = 3.0f;  // the motion orders' time factor, not the run's
    c->facing = c->targetFacing = -1.5707963f;  // facing +x
    c->condFlags |= 0x100u;
    c->SetMoveVec(0, 1, 0);
    c->Move(0, 0);
    EXPECT_NEAR(c->Position().x, 0.15f * 2.0f, 1e-5f);
    EXPECT_NEAR(c->Position().y, 0.0f, 1e-5f);
    EXPECT_NEAR(std::remainder(c->targetFacing - c->facing, 6.2831853f), 0.0f, 1e-5f);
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

// On a slide surface sloping down toward +x (normal (0.6, 0, 0.8), slide
// acceleration 0.22 x 0.6^2.5 = 0.0613481 per step), and off its end.
TEST_F(Movement, SlideSurfacesGlideAndBlend) {
    world.AddSlideSurface(Vector4(0.6f, 0.0f, 0.8f), -5, -5, 5, 5);
    world.AddBox(Vector4(25, -5, -1), Vector4(35, 5, 0));  // plain floor past the end
    constexpr float kNone = 99.0f;
    const struct Case {
        const char* what;
        float x;  // where the member stands (the slide covers -5..5)
        uint8_t ground, wasGround, onSlide, sliding;
        float slideVel, stepVel;
        bool steer;  // the stick pushes (1, 1)
        float wantSlideVel, wantDx, wantDy;
        uint8_t wantSliding, wantOnSlide;
        float wantFacing;
    } cases[] = {
        // Downhill: the glide starts facing down the slope; a step that was
        // not on the surface takes its own velocity as the glide.
        {"starts", 0, 1, 1, 0, 0, 0.0f, 0.2f, false, 0.003f, 0.003f, 0, 1, 1, -1.5707963f},
        // 0.975 x (0.5 + a) + 0.035 x 0.5 x 0.015
        {"glides", 0, 1, 1, 1, 1, 0.5f, 0.5f, false, 0.5475769f, 0.5475769f, 0, 1, 1, kNone},
        // Landing: 0.9 x (0.5 + a) + 0.5 x the fall's velocity, then blended.
        {"lands", 0, 1, 0, 1, 1, 0.5f, 0.5f, false, 0.7365955f, 0.7365955f, 0, 1, 1, kNone},
        // In the air: no acceleration, 0.995 decay, the air's 0.05 carry.
        {"airborne", 0, 0, 0, 1, 1, 0.5f, 0.5f, false, 0.4859375f, 0.4859375f, 0, 1, 1, kNone},
        // The stick steers only across the glide: 0.035 x 0.15 sideways.
        {"steers", 0, 1, 1, 1, 1, 0.5f, 0.5f, true, 0.5475769f, 0.5475769f, 0.00525f, 1, 1, kNone},
        // Off the end with nothing underfoot: glides on at 0.975.
        {"over a gap", 45, 1, 1, 1, 1, 0.5f, 0.5f, false, 0.475575f, 0.475575f, 0, 1, 1, kNone},
        // Off the end onto floor: the glide ends, the step walks.
        {"onto floor", 30, 1, 1, 1, 1, 0.5f, 0.5f, false, 0.0f, 0.0075f, 0, 0, 0, kNone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CPlayer* p = Walker<CPlayer>(k.x, 0, 0, 1);
        p->groundPoint = Vector4(k.x, 0, 0);
        p->onGround = k.ground, p->wasOnGround = k.wasGround;
        if (k.onSlide) p->condFlags |= 0x10000000;
        p->sliding = k.sliding;
        p->slideVel = Vector4(k.slideVel, 0, 0);
        p->stepVelocity = Vector4(k.stepVel, 0, 0);
        if (k.steer) p->SetMoveVec(1, 1, 0);
        p->Move(0, 0);
        EXPECT_NEAR(p->slideVel.x, k.wantSlideVel, 1e-5f);
        EXPECT_NEAR(p->Position().x - k.x, k.wantDx, 1e-5f);
        EXPECT_NEAR(p->Position().y, k.wantDy, 1e-5f);
        EXPECT_EQ(p->sliding, k.wantSliding);
        EXPECT_EQ((p->condFlags & 0x10000000) != 0, k.wantOnSlide != 0);
        if (k.wantFacing != kNone) {
            EXPECT_NEAR(p->facing, k.wantFacing, 1e-5f);
        }
    }
    // In water there are no slide surfaces.
    CPlayer* swimmer = Walker<CPlayer>(0, 0, 0, 1);
    swimmer->condFlags |= 0x2000000 | 0x10000000;
    swimmer->sliding = 1;
    swimmer->slideVel = Vector4(0.5f, 0, 0);
    swimmer->Move(0, 0);
    EXPECT_EQ(swimmer->sliding, 0);
    EXPECT_EQ(swimmer->slideVel.x, 0.0f);
    EXPECT_EQ(swimmer->condFlags & 0x10000000, 0u);
}

TEST_F(Movement, BlockingNodeStartsItsFootstepEffect) {
    // Keyed walls on every side: each attempt is refused by a node record.
    for (int effect : {77, -1}) {
        SCOPED_TRACE(effect);
        world.boxes.clear();
        world.log.Clear();
        for (const auto& [lo, hi] : {std::pair{Vector4(0.6f, -5, -1), Vector4(1, 5, 5)},
                                     {Vector4(-1, -5, -1), Vector4(-0.6f, 5, 5)},
                                     {Vector4(-5, 0.6f, -1), Vector4(5, 1, 5)},
                                     {Vector4(-5, -1, -1), Vector4(5, -0.6f, 5)}}) {
            WorldBox& b = world.AddBox(lo, hi);
            b.record.found = 1;
            b.record.effectId = effect;
        }
        CCharMgr* c = Walker(0, 0, 0);
        c->SetMoveVec(1, 0, 0);
        c->Move(0, 0);
        EXPECT_NE(c->condFlags & 0x1000000, 0u);
        EXPECT_EQ(world.log.Count("SpawnEffect 77"), effect == 77 ? 1u : 0u);
    }
}


// On real collision meshes: a body can come to rest with its sweep sphere
// touching a wall (the floor probe beside a wall lower than the climb, a
// landing beside a slope's side), where every sweep is blocked whichever way
// it turns; after a few blocked steps it walks away or along the wall.
class MovementOnMesh : public Movement {
protected:
    void SetUp() override {
        Movement::SetUp();
        SetCurrentGameMain(&plain);
    }
    void TearDown() override {
        SetCurrentGameMain(&world);
        plain.mapScene = nullptr;
        FreeMapSceneLists(scene);
        if (root) DeleteObj(root);
        Movement::TearDown();
    }
    // A floor at 0 and an upright face at x = 1 of that height.
    void Build(float wallHeight) {
        root = NewObj("map");
        const float h = wallHeight;
        const std::vector<fixtures::Triangle> floor{
            {{Vector4(-10, -10, 0), Vector4(10, 10, 0), Vector4(10, -10, 0)}},
            {{Vector4(-10, -10, 0), Vector4(-10, 10, 0), Vector4(10, 10, 0)}}};
        const std::vector<fixtures::Triangle> wall{{{Vector4(1, -10, 0), Vector4(1, 10, 0), Vector4(1, 10, h)}},
                                                   {{Vector4(1, -10, 0), Vector4(1, 10, h), Vector4(1, -10, h)}}};
        std::vector<CObj*> nodes;
        for (const auto* tris : {&floor, &wall}) {
            CObj* n = root->AddChild("col", -1);
            fixtures::MakeCollisionNode(n, *tris, false);
            n->m_flags = 0x1 | 0x4;
            nodes.push_back(n);
        }
        fixtures::LinkCollisionNodes(root, nodes);
        root->m_linked = 1;
        models[0] = root;
        scene.models = models;
        scene.modelCount = 1;
        AddToMapSceneList(scene, kCatCA, root);
        plain.mapScene = &scene;
    }
    GameMain plain;
    CObj* root = nullptr;
    CObj* models[1] = {};
    MapScene scene;
};

TEST_F(MovementOnMesh, BodyRestingAgainstAWallWalksAwayOrAlongIt) {
    const struct {
        float wallHeight, moveX, moveY;
    } cases[] = {{0.4f, -1, 0}, {3.0f, -1, 0}, {3.0f, 0, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.wallHeight << " " << k.moveX << " " << k.moveY);
        Build(k.wallHeight);
        CCharMgr* c = Walker(0.8f, 0, 0.035f);
        Vector4 s0 = c->Position();
        s0.z += c->collR + 0.1f;
        ASSERT_NE(plain.HitCheckMovingSphere(s0, s0, c->collR, nullptr, c->MapMask(), nullptr, nullptr, nullptr, 1), 0);
        for (int i = 0; i < 16; ++i) {
            c->SetMoveVec(k.moveX, k.moveY, 0);
            c->Move(0, 0);
        }
        const Vector4 p = c->Position();
        EXPECT_GT(std::fabs(p.x - 0.8f) + std::fabs(p.y), 0.5f);
        EXPECT_LT(p.x, 1.0f - c->collR);  // never through the wall
        EXPECT_NEAR(p.z, 0.035f, 1e-3f);
        FreeMapSceneLists(scene);
        DeleteObj(root);
        root = nullptr;
    }
}

}  // namespace
