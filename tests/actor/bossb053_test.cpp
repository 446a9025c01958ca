// The flying raptor: the air rain at most twice and never within 300 after a
// stun broke it off, 64 hits on part 0 forcing the escape and the summon,
// the far pair that only approaches, the step speeds, the grab that misses
// or slams with its two delays (the member carried, then falling by its own
// update to the slam) or lets go when a blow breaks the carry off, the
// camera setups, and its life from the opening wait to the defeat.
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actor/monster/bossb053.h"
#include "actor/player.h"
#include "actor/crosschange.h"
#include "boss_support.h"
#include "fakeworld.h"
#include "model/obj.h"

namespace actortest {
namespace {

constexpr float kDegT053 = 0.0174533f;

class TestB053 : public TestBoss<CMonsB053> {
public:
    TestB053() : TestBoss(0x100095) {
        maxSpeed = 0.2f;
    }
    void Start() { StartWith(700); }
};

class BossB053 : public BossTest {
protected:
    void Aim(TestB053& b, float dsq) {
        b.SetPos(0.0f, 0.0f, 0.0f);
        b.facing = 0.0f;  // faces -y
        leader.SetPos(0.0f, -std::sqrt(dsq), 0.0f);
        leader.PublishPosition();
        b.leaderDistSq2 = b.leaderDistSq = dsq;
    }

    // The grab's scene: the raptor over a floor at 0, its right foot a node
    // of its model, a member before it in party slot 1, and the grab plan
    // (17) started; all put away after, whatever the test reached.
    struct GrabScene {
        explicit GrabScene(BossB053& t) : test(t) {
            world.AddFloor(0.0f);
            t.gm.world = &world;
            boss = new TestB053;
            AttachParts(*boss, 3);
            root = NewObj("root");
            foot = root->AddChild("Mesh_Rfoot", -1);
            boss->modelRoot = root;
            boss->Start();
            t.Aim(*boss, 30.0f);
            member = new CPlayer;
            member->kind = 1;
            member->hp = member->maxHp = 100.0f;
            member->collR = 0.5f;
            member->onGround = 1;
            member->SetPos(0.0f, -1.0f, 0.0f);
            member->PublishPosition();
            t.game.tables.party[1].actor = member;
            t.gm.activeSlots[1] = 1;
            t.gm.partyState[1] = 1;
            boss->planState = 17;
            boss->returnState = 2;
            boss->StartGrab(0, 7);
        }
        ~GrabScene() {
            test.game.tables.party[1].actor = nullptr;
            test.gm.activeSlots[1] = -1;
            test.gm.world = nullptr;
            boss->modelRoot = nullptr;
            DeleteAllArranges();
            DeleteObj(root);
        }
        // The foot as the raptor's model poses it: one unit ahead of it and one below.
        void PoseFoot() {
            const Vector4 at = boss->Position();
            foot->m_world.Identity();
            foot->m_world.Translate(at.x, at.y - 1.0f, at.z - 1.0f);
            boss->PublishCarry();
        }
        BossB053& test;
        FakeWorld world;
        TestB053* boss = nullptr;
        CObj* root = nullptr;
        CObj* foot = nullptr;
        CPlayer* member = nullptr;
    };
};

TEST_F(BossB053, AirRainTwiceAtMost) {
    TestB053& b = *new TestB053;
    b.Start();
    Aim(b, 30.0f);
    struct Step {
        int hp;
        float lockout;
        bool rains;
    };
    // 61 %: not yet; 60 %: the first; 60 % again: no; 30 %: the second;
    // 5 % or nothing left: never a third; a lock-out of 300 after a stun
    // holds it back.
    const Step steps[] = {{61, 0, false}, {60, 0, true},  {59, 0, false},
                          {30, 300, false}, {30, 0, true}, {5, 0, false}, {0, 0, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.hp);
        b.hp = static_cast<float>(s.hp) * 10.0f;
        b.timers[4] = s.lockout;
        b.planState = 2;
        b.PlanCombo();
        EXPECT_EQ(b.planState == 18, s.rains);
    }
    EXPECT_EQ(b.airRainCount, 2);
    // A stun breaks the rain off and locks it out for 300.
    b.planState = 18;
    b.repeatCount = 3;
    b.stunTime = 5.0f;
    b.Act();
    EXPECT_EQ(b.repeatCount, 100);
    b.stunTime = 0.0f;
    b.Act();
    EXPECT_FLOAT_EQ(b.timers[4], 300.0f);
    EXPECT_EQ(b.planState, b.returnState);
    DeleteAllArranges();
}

// A blow in the rain's unguarded opening that breaks "ANI_ATK7" off ends
// the rain: the plan goes back to deciding, guarded again, after its wait.
TEST_F(BossB053, AirRainBrokenOffInItsOpening) {
    TestB053& b = *new TestB053;
    b.Start();
    Aim(b, 30.0f);
    b.planState = 18;
    b.returnState = 2;
    b.airRainWait = 9;
    b.Act();  // landed at once: the rain's motion starts
    ASSERT_EQ(b.repeatCount, 2);
    ASSERT_GE(b.attackTable[13].anime, 0);
    ASSERT_EQ(b.GetAnime(-1), b.attackTable[13].anime);
    b.layers[0].processValue = 5;
    b.Act();
    EXPECT_EQ(b.repeatCount, 2);
    EXPECT_EQ(b.stunGuard, 0);  // the opening
    b.layers[0].curAnime = -1;  // broken off
    b.Act();
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.thinkDelay, 9);
    EXPECT_NE(b.stunGuard, 0);
    DeleteAllArranges();
}

TEST_F(BossB053, PunishedFarPairAndSteps) {
    TestB053& b = *new TestB053;
    AttachParts(b, 3);
    b.Start();
    Aim(b, 30.0f);
    // 64 hits on part 0: the escape step (7), then the summon (16).
    b.GetPart(0)->hits = 64;
    b.planState = 2;
    b.PlanCombo();
    EXPECT_EQ(b.pairFirst, 7);
    EXPECT_EQ(b.pairSecond, 16);
    EXPECT_EQ(b.GetPart(0)->hits, 0);
    EXPECT_EQ(b.returnState, 19);
    EXPECT_EQ(b.thinkDelayReload, 0);  // the first move of a pair waits 0
    // 63 hits: a pair from the table.
    b.GetPart(0)->hits = 63;
    b.planState = 2;
    SeedWhere([](const std::function<int()>& r) { return r() % 20 == 4; });
    b.PlanCombo();
    EXPECT_EQ(b.pairFirst, 14);
    EXPECT_EQ(b.pairSecond, 14);
    // The far pair (0, 0): an approach of 10 frames, then a new plan.
    Aim(b, 400.0f);
    b.planState = 2;
    SeedWhere([](const std::function<int()>& r) { return r() % 3 == 1; });
    b.PlanCombo();
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.moveOrder, 1);
    EXPECT_EQ(b.aiTimer, 10u);
    // Steps: code 0 at d 100 asks for 2.5 and pushes with 1.875.
    Aim(b, 100.0f);
    b.comboCount = 0;
    b.QueueStep(0, 3);
    EXPECT_EQ(b.First(), 39);
    EXPECT_NEAR(std::hypot(b.stepVec.x, b.stepVec.y), 1.875f, 1e-4f);
    EXPECT_LT(b.stepVec.y, 0.0f);  // forward is -y
    // The escape step takes the first free of back, right, left, forward.
    gm.blocked = [](const Vector4& d) { return std::fabs(d.y) > 1.0f ? 1 : 0; };  // back and forward walls
    EXPECT_EQ(b.ResolveStepCode(5), 3);
    gm.blocked = nullptr;
    DeleteAllArranges();
}

// The grab that misses: the swing ends with nobody seized, and the plan goes
// on after the miss delay.
TEST_F(BossB053, GrabMisses) {
    GrabScene scene(*this);
    TestB053& b = *scene.boss;
    EXPECT_EQ(b.grabHitDelay, 0);
    EXPECT_EQ(b.grabMissDelay, 7);
    b.Act();  // rises
    EXPECT_EQ(b.repeatCount, 1);
    b.CBossC_Flying::mode = 0;  // arrived
    b.Act();
    EXPECT_EQ(b.repeatCount, 2);
    EXPECT_EQ(b.GetAnime(-1), b.attackTable[5].anime);  // ANI_ATK5
    b.Act();
    b.layers[0].curAnime = -1;  // the swing ends empty
    b.Act();
    EXPECT_EQ(b.thinkDelay, 7);
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.grabbed, nullptr);
}

// Past the climb the carry ends only at the slam's stage (20) of its motion:
// the HP rule counts only during the climb, and the member stays grabbable.
// A blow that starts the raptor's knock-down motion ends the carry motion
// before that stage, and nothing would end the carry then; so the raptor
// lets the member go there, and its plan goes on after the miss delay.
TEST_F(BossB053, GrabLetsGoWhenABlowBreaksOffTheCarry) {
    GrabScene scene(*this);
    TestB053& b = *scene.boss;
    CPlayer* member = scene.member;
    auto frame = [&] {
        b.elapsed = 1.0f;
        b.Act();
        b.CBossC_Flying::Update();
        scene.PoseFoot();
        member->Update(0, 0, 0);
    };
    for (int i = 0; i < 400 && b.repeatCount < 2; ++i) frame();
    ASSERT_EQ(b.repeatCount, 2);
    b.layers[0].processValue = 10;  // the swing's stages, as its motion sets them
    frame();
    member->grabFlags = CPlayer::kGrabBits;  // the grabbing swing touched it
    for (int i = 0; i < 3 && b.repeatCount < 3; ++i) frame();
    ASSERT_EQ(b.grabbed, member);
    b.layers[0].processValue = 10;  // the carry climbs to 6
    for (int i = 0; i < 1000 && b.layers[0].processValue != 18; ++i) frame();
    ASSERT_EQ(b.layers[0].processValue, 18) << "the climb is over";
    // Struck hard past the climb: still carried.
    b.ApplyDamage(b.Position(), b.Position(), 150.0f + 50.0f * static_cast<float>(b.difficultyLevel) + 100.0f, 0, 0);
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(b.repeatCount, 3);
    ASSERT_EQ(member->carrier, &b);
    // A knock-back blow: the knock-down motion takes the carry motion's place.
    b.aniKnockdown[0] = 790;
    const Vector4 away(0.0f, 1.0f, 0.0f);
    b.ReactToHit(nullptr, b.aniDamage[0], b.aniKnockdown[0], kKnockBack, &away, 0, 0.0f, 0.0f, 0, &leader);
    ASSERT_EQ(b.GetAnime(-1), 790);
    frame();
    EXPECT_EQ(b.grabbed, nullptr);
    EXPECT_EQ(member->carrier, nullptr);
    EXPECT_EQ(member->carriedState, 0.0f);
    EXPECT_EQ(b.GetAnime(-1), b.attackTable[7].anime);  // ANI_ATK5C
    EXPECT_EQ(b.thinkDelay, 7);
    EXPECT_EQ(b.planState, 2);
}

// The whole grab with the raptor's flight and the member's whole character
// update every frame (its floor first, then its movement and its fall):
// seized by the foot at the end of the swing, the member hangs from the foot
// while the raptor climbs to 6; at the slam's stage (20) the hold ends and
// the member falls by its own weight; once it is within 1.5 of its floor the
// slam strikes there and the plan goes on after the hit delay.
TEST_F(BossB053, GrabCarriesTheMemberUntilItFallsToTheSlam) {
    GrabScene scene(*this);
    TestB053& b = *scene.boss;
    CPlayer* member = scene.member;
    // One frame: the boss's plan and flight, its foot posed by its model
    // (one unit ahead of it and one below), then the member's own update.
    auto frame = [&] {
        b.elapsed = 1.0f;  // one time unit a frame, as the base's update measures it
        b.Act();
        b.CBossC_Flying::Update();
        scene.PoseFoot();
        member->Update(0, 0, 0);
    };
    for (int i = 0; i < 400 && b.repeatCount < 2; ++i) frame();  // up to 5, then the swing
    ASSERT_EQ(b.repeatCount, 2);
    ASSERT_EQ(b.GetAnime(-1), b.attackTable[5].anime);  // ANI_ATK5
    b.layers[0].processValue = 10;  // the swing's stages, as its motion sets them
    frame();
    member->grabFlags = CPlayer::kGrabBits;  // the grabbing swing touched it
    for (int i = 0; i < 3 && b.repeatCount < 3; ++i) frame();
    ASSERT_EQ(b.repeatCount, 3);
    ASSERT_EQ(b.grabbed, member);
    b.layers[0].processValue = 10;  // the carry climbs to 6
    int frames = 0;
    while (b.layers[0].processValue != 18 && frames < 1000) frame(), ++frames;
    ASSERT_EQ(b.layers[0].processValue, 18) << "the raptor reached its carry height";
    EXPECT_NEAR(b.CBossC_Flying::height, 6.0f, 1e-3f);
    EXPECT_NEAR(member->Position().z, b.Position().z - 1.0f, 0.05f) << "held at the foot";
    b.layers[0].processValue = 20;  // the slam
    frame();
    ASSERT_EQ(b.repeatCount, 4);
    EXPECT_EQ(member->carrier, &b) << "still the raptor's until the slam";
    gm.attacks.clear();
    frames = 0;
    float fellFrom = 0.0f;  // where the member stood as the raptor struck
    while (b.planState == 17 && frames < 200) fellFrom = member->Position().z, frame(), ++frames;
    ASSERT_EQ(b.planState, 2) << "the slam came";
    EXPECT_LE(fellFrom, 1.5f + 0.05f) << "within 1.5 of the floor at 0";
    EXPECT_GT(frames, 1) << "it fell first";
    EXPECT_EQ(b.thinkDelay, 0);
    EXPECT_EQ(member->carrier, nullptr);
    EXPECT_GT(member->releaseCountdown, 0.0f);
    ASSERT_FALSE(gm.attacks.empty());
    EXPECT_EQ(gm.attacks.back().id, 2053400);
    EXPECT_NEAR(gm.attacks.back().offset.z, 0.0f - b.Position().z, 0.1f) << "struck at the member's floor";
}

// The raptor waits for the member it let go at the slam's stage to come
// within 1.5 of its floor while the member falls by its own update on
// another worker: the raptor reads the member's floor as the pass began,
// and slams once, there.
TEST_F(BossB053, ThreadsTheSlamWaitsForTheMemberFallingOnItsWorker) {
    GrabScene scene(*this);
    TestB053& b = *scene.boss;
    CPlayer* member = scene.member;
    // One frame as the passes run it: the raptor's step, and the member's
    // (its movement, its fall, its floor), on a worker beside it or after it.
    float floorAtStart = 0.0f, raptorAtStart = 0.0f;
    auto frame = [&](bool beside) {
        member->PublishPosition();  // as the pass that moves the pushes begins the update
        floorAtStart = member->groundPoint.z, raptorAtStart = b.Position().z;
        b.elapsed = 1.0f;
        auto memberStep = [&] { member->Update(0, 0, 0); };
        std::thread worker;
        if (beside) worker = std::thread(memberStep);
        {
            ArrangePassLock pass(b);
            b.Act();
            b.CBossC_Flying::Update();
            scene.PoseFoot();
        }
        if (beside) worker.join();
        else memberStep();
        ApplyQueuedCharChanges();
    };
    // The grab and the carry, one after the other.
    for (int i = 0; i < 400 && b.repeatCount < 2; ++i) frame(false);
    ASSERT_EQ(b.repeatCount, 2);
    b.layers[0].processValue = 10;  // the swing's stages, as its motion sets them
    frame(false);
    member->grabFlags = CPlayer::kGrabBits;  // the grabbing swing touched it
    for (int i = 0; i < 3 && b.repeatCount < 3; ++i) frame(false);
    ASSERT_EQ(b.grabbed, member);
    b.layers[0].processValue = 10;  // the carry climbs to 6
    for (int i = 0; i < 1000 && b.layers[0].processValue != 18; ++i) frame(false);
    ASSERT_EQ(b.layers[0].processValue, 18);
    // The slam's stage, and the fall on a worker beside the raptor.
    b.layers[0].processValue = 20;
    frame(true);
    gm.attacks.clear();
    for (int i = 0; i < 200 && b.planState == 17; ++i) frame(true);
    ASSERT_EQ(b.planState, 2) << "the slam came";
    EXPECT_EQ(member->carrier, nullptr);
    ASSERT_EQ(gm.attacks.size(), 1u);
    EXPECT_EQ(gm.attacks.back().id, 2053400);
    EXPECT_NEAR(gm.attacks.back().offset.z, floorAtStart - raptorAtStart, 1e-4f) << "struck at the member's floor";
    EXPECT_NEAR(floorAtStart, 0.05f, 1e-4f) << "the ground below it";
    // The raptor read where the member stood as the pass began, or where its
    // step had already put it: within 1.5 either way once it has stepped.
    EXPECT_LE(member->Position().z - floorAtStart, 1.5f) << "within 1.5 of it";
}

// The seized member hangs from the raptor's right foot through its own
// update and follows it; a stun of the carrier (or its defeat) lets it go.
TEST_F(BossB053, CarriedMemberFollowsTheFootUntilLetGo) {
    for (const char* ending : {"stun", "defeat"}) {
        SCOPED_TRACE(ending);
        GrabScene scene(*this);
        TestB053& b = *scene.boss;
        CPlayer* member = scene.member;
        scene.foot->m_world.Identity();
        scene.foot->m_world.Translate(0.0f, -1.0f, 6.0f);
        b.Act();
        b.CBossC_Flying::mode = 0;
        b.Act();
        member->grabFlags = CPlayer::kGrabBits;  // the grabbing swing touched it
        b.Act();
        b.Act();
        ASSERT_EQ(member->carrier, &b);
        b.PublishCarry();
        member->Update(0, 0, 0);
        EXPECT_NEAR(member->Position().x, 0.0f, 1e-5f);
        EXPECT_NEAR(member->Position().y, -1.0f, 1e-5f);
        EXPECT_NEAR(member->Position().z, 6.0f, 1e-5f);
        // The foot swings on: the member goes with it.
        scene.foot->m_world.Translate(2.0f, 0.0f, -1.0f);
        b.PublishCarry();
        member->Update(0, 0, 0);
        EXPECT_NEAR(member->Position().x, 2.0f, 1e-5f);
        EXPECT_NEAR(member->Position().z, 5.0f, 1e-5f);
        if (std::string(ending) == "stun")
            b.stunTime = 30.0f;
        else
            b.ApplyDamage(b.Position(), b.Position(), b.maxHp * 2.0f, 1, 0);
        b.PublishCarry();
        member->Update(0, 0, 0);
        EXPECT_EQ(member->carrier, nullptr);
        EXPECT_EQ(member->carriedState, 0.0f);
        EXPECT_FLOAT_EQ(member->releaseCountdown, CPlayer::kReleaseFrames);
        EXPECT_NEAR(member->Position().x, 2.0f, 1e-5f);  // no longer pulled along
        gm.attacks.clear();
    }
}

TEST_F(BossB053, CameraSetups) {
    TestB053& b = *new TestB053;
    b.Start();
    struct Row {
        int id, side, kind;
        float distance, perspective, pitch, height, speed;
        int style, state;
    };
    const Row rows[] = {
        {1, 1, 0, 18, 38, 14, 1.0f, 1.0f / 40, 2, 0},     {2, 0, -1, 18, 38, 6, 2.5f, 1.0f / 7, 2, 0},
        {2, 0, 8, 18, 38, 5, 2.58f, 0.1f, 2, 0},           {4, 1, 1, 22, 38, 10, 1.5f, 0.05f, 2, 0},
        {5, 1, 1, 21, 38, 25, 2.0f, 0.05f, 2, 0},          {6, 1, 0, 13, 38, 14, 1.1f, 1.0f / 45, 2, 0},
        {7, 0, 0, 14, 34, 20, 0.0f, 1.0f, 3, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.side << "/" << r.kind);
        b.SetCameraSetup(r.id, r.side, r.kind);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.distance);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.perspective * kDegT053);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.pitch * kDegT053);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.height);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.style, r.style);
        EXPECT_EQ(b.state, r.state);
    }
    DeleteAllArranges();
}

TEST_F(BossB053, LifeCycle) {
    TestB053& b = *new TestB053;
    AttachParts(b, 3);
    b.Start();
    game.currentBoss = &b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b.cameraSetup, 1);
    EXPECT_EQ(b.summon.count, 5);
    EXPECT_NE(b.stateFlags & 0x80u, 0u);  // it flies
    Aim(b, 30.0f);
    b.PlanCombo();
    int steps = 0;
    while (b.planState == 3 && steps < 100) {
        b.PlanCombo();
        ++b.aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 51);
    b.PlanCombo();
    EXPECT_EQ(b.returnState, 19);
    b.UpdateCamera();
    b.ApplyCamera();
    ASSERT_FALSE(gm.bossCam.blocks.empty());
    b.hp = 0.0f;
    b.OnDefeat(0);
    EXPECT_EQ(b.cameraSetup, 7);
    ExpectReleasedAtFade(b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
