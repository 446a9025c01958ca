// The arm boss and its minions: the repeat rule of the arm attacks and the
// third and fourth attacks, the revive check at 50 and 51 % HP and the fifth
// riser, the spin's window, the tracking swing's lead, the anchors' cost and
// the risers' rise, glow and parking, and minions without their boss.
#include <algorithm>
#include <cmath>
#include <thread>

#include "actor/crosschange.h"
#include "actor/monster/bossb003.h"
#include "actor/player.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

constexpr float kDegB3 = 0.0174533f;

class TestB003 : public CMonsB003 {
public:
    TestB003() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100084;
        SetName("b003");
    }
    int RequestAnime(int id, int, int) override {
        log.Add(Fmt("RequestAnime %g", id));
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    // Ends the running attack and plans the next one.
    int32_t Next() {
        PlanCombo();  // the attack ends
        restTimer = 0.0f;
        PlanCombo();
        return attack;
    }
    CallLog log;
};

class TestRiser : public CMonsE5321 {
public:
    TestRiser() {
        kind = 4;
        maxHp = hp = 40.0f;
        typeCode = CMonsB003::kRiserType;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class TestAnchor : public CMonsE5320 {
public:
    TestAnchor() {
        kind = 4;
        maxHp = hp = 60.0f;
        typeCode = 0x100056;
        std::snprintf(placeName, sizeof placeName, "e5320_2");
    }
    int RunOrders(float, float, int) override { return 0; }
};

// A seed whose next three draws have bit 14 as given.
uint32_t SeedForBits(bool a, bool b, bool c) {
    for (uint32_t seed = 1;; ++seed) {
        plat::SeedRand(seed);
        const bool x = plat::Rand() & 0x4000, y = plat::Rand() & 0x4000, z = plat::Rand() & 0x4000;
        if (x == a && y == b && z == c) return seed;
    }
}

// A leader on the dash course, driven by its pad: Step held with the stick
// pushed dashes. Motion ids of its standard motions.
enum : int { kRunnerWait = 1, kRunnerRun = 3, kRunnerStep = 21, kRunnerDashS = 23, kRunnerDashL, kRunnerDashE };
class DashRunner : public CPlayer {
public:
    DashRunner() {
        kind = 1;
        maxHp = hp = 100.0f;
        onGround = 1;
        activeCount = 1;
        aniWait = kRunnerWait, aniRun = kRunnerRun;
        aniParty[5] = kRunnerStep;
        aniParty[9] = kRunnerDashS, aniParty[10] = kRunnerDashL, aniParty[11] = kRunnerDashE;
        layers[0].curAnime = layers[1].curAnime = kRunnerWait;
    }
    int SetAnime(int id, int, int) override {
        layers[0].curAnime = id;
        return 1;
    }
    // A granted request plays at once; the dash holds the step latch.
    int RequestAnime(int id, int layer, int) override {
        if (layer == 0) layers[0].curAnime = id;
        if (id == kRunnerDashS) SetLayerFlags(0, 0x40);
        return 1;
    }
    int RequestAnimeByName(const char*, int, int) override { return 1; }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    void StartBasicAttack() override {}
};

class BossB003 : public MonsterTest {
protected:
    void TearDown() override {
        ApplyQueuedCharChanges();
        GameFlagWrite(404, 0);
        DeleteAllArranges();
        MonsterTest::TearDown();
    }

    // The colossus locked on a dashing runner that leads the party, the pad
    // and touch input its control reads; the test's own leader comes back after.
    struct DashScene {
        explicit DashScene(BossB003& t) : test(t) {
            SetArrangeTouch(&touch);
            t.game.buttonMap.SetDefaults(&pad);
            runner = new DashRunner;
            t.game.leader = runner;
            t.game.tables.party[0].actor = runner;
            t.gm.mapNo = 740;
            boss = new TestB003;
            boss->OnInit();
            boss->lockTarget = runner;
        }
        ~DashScene() {
            test.game.leader = &test.leader;
            test.game.tables.party[0].actor = &test.leader;
            DeleteAllArranges();
            SetArrangeTouch(nullptr);
            touch.RemoveAllRegions();
        }
        BossB003& test;
        TouchInput touch;
        PadState pad;
        DashRunner* runner = nullptr;
        TestB003* boss = nullptr;
    };
};

TEST_F(BossB003, ArmAttacksRepeatOnlyOnThreeLikeDraws) {
    auto* b = new TestB003;
    b->OnInit();
    b->respawnCountdown = 99;
    struct Case {
        bool a, b, c;
        int32_t pick;  // with the last pick 1 ("ANI_ATK1")
    };
    for (const Case& k : {Case{true, true, true, 1}, Case{true, true, false, 2}, Case{false, true, true, 2},
                          Case{true, false, true, 2}}) {
        b->lastPick = 1;
        b->pickCount = 0;
        b->attack = 0;
        b->restTimer = 0.0f;
        plat::SeedRand(SeedForBits(k.a, k.b, k.c));
        b->PlanCombo();
        EXPECT_EQ(b->attack, k.pick) << k.a << k.b << k.c;
    }
    // After three arm attacks the third attack; an anchor's loss first.
    b->pickCount = 0;
    b->attack = 0;
    EXPECT_LE(b->Next(), 2);
    EXPECT_LE(b->Next(), 2);
    EXPECT_LE(b->Next(), 2);
    b->hurtPending = 1;
    EXPECT_EQ(b->Next(), 4);
    EXPECT_EQ(b->pickCount, 0);
    EXPECT_LE(b->Next(), 2);
    // The end of an attack rests by the difficulty row.
    GameFlagWrite(404, 2);  // mode index 4
    b->PlanCombo();
    EXPECT_EQ(b->attack, 0);
    EXPECT_FLOAT_EQ(b->restTimer, 20.0f);
    b->PlanCombo();  // still resting: nothing
    EXPECT_EQ(b->attack, 0);
}

TEST_F(BossB003, ReviveCheckByHPAndTheFifthRiser) {
    auto* b = new TestB003;
    b->OnInit();
    TestRiser* r[2] = {new TestRiser, new TestRiser};
    for (TestRiser* x : r) {
        x->hp = 0.0f;
        x->SetPos(-100000.0f, 3.0f, 1.0f);
    }
    struct Case {
        uint32_t modeFlags;  // 0 index 2, 2 index 4
        float hpPercent;
        int32_t risers, countdown;
        bool revived;
    };
    for (const Case& c : {Case{0, 50.0f, 3, 1, true}, Case{0, 51.0f, 3, 2, false}, Case{0, 51.0f, 2, 2, true},
                          Case{2, 40.0f, 4, 0, true}}) {
        GameFlagWrite(404, static_cast<int32_t>(c.modeFlags));
        r[0]->hp = 0.0f;
        b->hp = b->maxHp * c.hpPercent / 100.0f;
        b->riserCount = c.risers;
        b->respawnCountdown = 0;
        b->attack = 0;
        b->restTimer = 0.0f;
        b->PlanCombo();
        EXPECT_EQ(b->respawnCountdown, c.countdown) << c.hpPercent;
        ApplyQueuedCharChanges();
        EXPECT_EQ(b->riserCount, c.risers + (c.revived ? 1 : 0)) << c.hpPercent << " " << c.risers;
        if (c.revived) {
            EXPECT_FLOAT_EQ(r[0]->hp, 40.0f);
            EXPECT_EQ(r[0]->Position().x, 0.0f);  // x 0, y and z kept
            EXPECT_EQ(r[0]->Position().y, 3.0f);
            EXPECT_EQ(r[0]->boss, b);
        }
    }
    // Five living risers: no more.
    b->riserCount = 5;
    r[1]->hp = 0.0f;
    b->ReviveRiser();
    EXPECT_EQ(b->riserCount, 5);
    EXPECT_FLOAT_EQ(r[1]->hp, 0.0f);
}

TEST_F(BossB003, SpinWindowAndSwingLead) {
    auto* b = new TestB003;
    b->OnInit();
    b->lockTarget = &leader;
    leader.SetPos(0.0f, -10.0f, 0.0f);  // straight ahead of facing 0
    b->attack = 1;
    b->spinStep = 0;
    b->moveClock = 0.0f;
    b->facing = 0.0f;
    plat::SeedRand(SeedForBits(false, false, false));  // +540 degrees
    float at15 = 0.0f, at88 = 0.0f;
    for (int k = 0; k <= 170; ++k) {
        b->layers[0].processValue = b->moveClock > 12.0f ? 1 : 0;
        const float u = b->moveClock - 52.0f;
        b->Act();
        if (u == 15.0f) at15 = b->facing;
        if (u == 88.0f) at88 = b->facing;
    }
    const float span = 540.0f * kDegB3;
    EXPECT_NEAR(at15, span * 15.0f / 103.0f, 1e-3f);
    EXPECT_NEAR(at88, span * 88.0f / 103.0f, 1e-3f);
    EXPECT_NEAR(b->facing, span, 1e-3f);  // held after the window
    // The swing leads a target that has moved at 1 a step along its facing
    // for the last 45 samples: 2 units ahead of it, less 4 degrees.
    b->attack = 2;
    b->facing = 0.0f;
    leader.velocityVec = Vector4(1.0f, 0.0f, 0.0f);
    leader.speed = 0.0f;
    leader.facing = -1.5707964f;  // facing down -(sin, cos): moving along +x
    for (int k = 0; k < 45; ++k) b->TakeSpeedSample(&leader);
    const float L = b->LeadOf();
    EXPECT_NEAR(L, 1.5f, 1e-5f);  // 0.75 x 1, doubled
    b->layers[0].processValue = 21;
    b->Act();
    // AngleOf((boss - target) + L (sin, cos) of the target's facing), less 4
    // degrees: the boss turns toward (1.5, -10), ahead of the runner.
    const float ax = 0.0f - 0.0f + L * std::sin(leader.facing), ay = 0.0f + 10.0f + L * std::cos(leader.facing);
    const float want = AngleOf(ax, ay) - 4.0f * kDegB3;
    EXPECT_LT(want, -4.0f * kDegB3);  // turned toward +x, the way the target runs
    EXPECT_NEAR(b->facing, std::clamp(want, -8.8f * kDegB3, 8.8f * kDegB3), 1e-4f);
    EXPECT_EQ(b->swingFlag, 1);
}

// The swing's lead samples the leader: 0.75 of its ground speed and 0.35 of
// its move speed, to which its dash (its dash meter running) adds 1.5; the
// runner here stands still, so a sample is 0.35 x 1.5 exactly while it dashes.
TEST_F(BossB003, SwingLeadCountsTheLeadersDash) {
    DashScene scene(*this);
    PadState& pad = scene.pad;
    DashRunner* runner = scene.runner;
    TestB003* b = scene.boss;
    auto step = [&](bool held) {
        const int axes[4] = {127, 0, 0, 0};  // the stick right
        pad.Step(held ? PhysicalButtonBit(kBtnStep) : 0u, axes, 0);
        ++game.stepCounter;
        runner->Control(0);
        b->Act();
    };
    step(false);
    for (int k = 0; k < 45; ++k) {
        step(true);
        ASSERT_GT(gm.dashMeter, 0.0f) << k;
        ASSERT_EQ(runner->velocityVec.Length3(), 0.0f);
        ASSERT_EQ(runner->speed, 0.0f);
        EXPECT_FLOAT_EQ(b->speedSamples[0], 0.525f) << k;
    }
    EXPECT_FLOAT_EQ(b->LeadOf(), 1.05f);
    step(false);  // let go: the dash ends
    ASSERT_EQ(gm.dashMeter, 0.0f);
    EXPECT_FLOAT_EQ(b->speedSamples[0], 0.0f);
}

// The update pass steps the leader on one worker, its pad pushing the stick
// (and from the tenth step holding the dash), and the boss on another: each
// speed sample is taken from what the leader's last step left, published as
// the pass began, never from the step the leader is taking.
TEST_F(BossB003, ThreadsSpeedSamplesReadTheLeadersLastStep) {
    DashScene scene(*this);
    PadState& pad = scene.pad;
    DashRunner* runner = scene.runner;
    TestB003* b = scene.boss;
    const int axes[4] = {127, 0, 0, 0};  // the stick right
    bool ran = false, dashed = false;
    for (int k = 0; k < 40; ++k) {
        pad.Step(k >= 10 ? PhysicalButtonBit(kBtnStep) : 0u, axes, 0);
        ++game.stepCounter;
        // The vector pass: where each stands and how the leader moves as the
        // update pass begins.
        runner->PublishPosition();
        runner->PublishMotion();
        b->PublishPosition();
        const Vector4 v = runner->velocityVec;
        ran |= v.Length3() > 0.0f;
        dashed |= gm.dashMeter > 0.0f;
        const float want = std::clamp(
            0.75f * std::sqrt(v.x * v.x + v.y * v.y) + 0.35f * (runner->speed + (gm.dashMeter > 0.0f ? 1.5f : 0.0f)),
            0.0f, 5.0f);
        std::thread leaderStep([&] {
            ArrangePassLock pass(*runner);
            runner->Control(0);
            runner->Move(0, 0);
        });
        {
            ArrangePassLock pass(*b);
            b->Act();
        }
        leaderStep.join();
        EXPECT_FLOAT_EQ(b->speedSamples[0], want) << k;
    }
    EXPECT_TRUE(ran && dashed);
}

TEST_F(BossB003, AnchorsRisersAndNoBoss) {
    // Without the boss both minions fight on their own.
    auto* lone = new TestAnchor;
    lone->OnInit();
    EXPECT_EQ(lone->boss, nullptr);
    lone->hp = 0.0f;
    lone->OnDefeat(0);
    auto* b = new TestB003;
    b->OnInit();
    // Each anchor costs a quarter of the maximum HP and makes the next attack the fourth.
    auto* a = new TestAnchor;
    a->OnInit();
    ASSERT_EQ(a->boss, b);
    a->hp = 0.0f;
    {
        ArrangePassLock pass(*a);
        a->OnDefeat(0);
        EXPECT_EQ(b->anchorCount, 4);  // after the pass
    }
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->anchorCount, 3);
    EXPECT_FLOAT_EQ(b->hp, 750.0f);
    EXPECT_EQ(b->hurtPending, 1);
    a->OnDefeat(0);  // counted once
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->anchorCount, 3);
    // A riser rises 0.025 a frame to 103.5 over its home, then stays.
    auto* r = new TestRiser;
    r->SetPos(2.0f, 3.0f, 103.49f);
    r->OnInit();
    r->boss = b;
    r->Act();
    EXPECT_FLOAT_EQ(r->Position().z, 103.5f);
    // It falls: parked and counted off once the fade is down.
    b->riserCount = 1;
    r->hp = 0.0f;
    r->defeatTimer = 30.0f;
    r->deathHold = 0.0f;
    r->OnDefeat(0);
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->riserCount, 0);
    EXPECT_EQ(r->Position().x, -100000.0f);
}

}  // namespace
}  // namespace actortest
