// The arena boss: its plan as a table of bearing, distance, roll and
// cooldowns, the negative-then-positive cooldowns, the heavy charge, the
// arena's edge, the combos, the development keys' gate, and its life from
// the first action to the defeat that lets the camera go.
#include <cmath>

#include "actor/monster/bossb000.h"
#include "field/camera.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

class TestB000 : public CMonsB000 {
public:
    TestB000() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100081;
        maxSpeed = 0.2f;
        SetPos(kCentre.x, kCentre.y, kCentre.z);
    }
    int RequestAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Request ") + name);
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    void PlanCombo() override {
        ++plans;
        CMonsB000::PlanCombo();
    }
    CallLog log;
    int plans = 0;
};

class B000CameraSink : public RecordingCamera {
public:
    void SavePreset(int mode, int, int) override {
        log.Add(Fmt("SavePreset %g", mode));
        presetMode = mode;
        presetSnapshot = reinterpret_cast<PresetSnapshot*>(this);  // held
    }
    void SetBossCameraParams(const PresetCameraParams& p) override { last = p; }
    // Looking at the arena's centre from 8 units south.
    Vector4 GetTarget() override { return Vector4(CMonsB000::kCentre.x, CMonsB000::kCentre.y + 8.0f, 0.0f); }
    float GetYaw() override { return 0.0f; }
    void ReleasePreset() override {
        log.Add("ReleasePreset");
        presetMode = 0;
        presetSnapshot = nullptr;
    }
    PresetCameraParams last;
};

// The first seed whose roll out of 10000 lies in [lo, hi).
uint32_t SeedFor(int lo, int hi) {
    for (uint32_t seed = 1;; ++seed) {
        plat::SeedRand(seed);
        const int r = plat::Rand() % 10000;
        if (r >= lo && r < hi) return seed;
    }
}

class BossB000 : public MonsterTest {
protected:
    // The leader at that flat distance from the boss (which faces 0, -y),
    // in front, to the side or behind.
    void Place(TestB000& b, float distance, int side) {
        const float ang[3] = {0.0f, 1.5707963f, 3.1415927f};
        const Vector4 d(std::sin(ang[side]) * distance, -std::cos(ang[side]) * distance, 0.0f);
        const Vector4& me = b.Position();
        leader.SetPos(me.x + d.x, me.y + d.y, me.z);
        b.leaderDistSq2 = b.leaderDistSq = distance * distance;
        b.lockTarget = &leader;
    }
};

TEST_F(BossB000, PlanTable) {
    enum { kFront, kSide, kBack };
    struct Case {
        float distance;
        int side;
        int rLo, rHi;
        int readyCooldownOff;  // a cooldown that is running (-1 none)
        int expect;            // lastPlan: 0..6 single, 7..11 combo, 12 nothing
    };
    const Case cases[] = {
        {5, kFront, 2500, 3500, -1, 2},    {5, kFront, 0, 2500, -1, 8},     {5, kFront, 5000, 10000, -1, 12},
        {10, kFront, 2500, 6000, -1, 1},   {10, kFront, 2500, 6000, 1, 12}, {10, kFront, 6000, 9000, -1, 2},
        {12, kFront, 2500, 3500, -1, 4},   // s exactly 144: the s < 324 band
        {12, kFront, 0, 2500, -1, 9},      {15, kFront, 3500, 8000, -1, 6}, {15, kFront, 8000, 9500, -1, 3},
        {20, kFront, 2500, 3000, -1, 4},   {20, kFront, 0, 2500, -1, 10},   {5, kSide, 2500, 10000, -1, 3},
        {14, kSide, 0, 2500, -1, 11},      {14, kSide, 2500, 5000, -1, 5},  {5, kBack, 0, 1000, -1, 3},
        {5, kBack, 1000, 10000, -1, 12},   {10, kFront, 0, 2500, 7, 1},    {10, kFront, 0, 2500, 8, 7},
        {10, kFront, 2500, 6000, 8, 12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.distance << " side " << k.side << " r " << k.rLo << " off "
                                        << k.readyCooldownOff);
        TestB000 b;
        b.OnInit();
        Place(b, k.distance, k.side);
        if (k.readyCooldownOff >= 0) b.cooldowns[k.readyCooldownOff] = 50;
        plat::SeedRand(SeedFor(k.rLo, k.rHi));
        b.PlanCombo();
        EXPECT_EQ(b.lastPlan, k.expect);
        if (k.expect >= 7 && k.expect <= 11) {
            EXPECT_EQ(b.comboCount, 4);
            EXPECT_EQ(b.comboQueue[3].head.actionType, 4);
            EXPECT_EQ(b.cooldowns[CMonsB000::kComboCooldown], -300);
            EXPECT_EQ(b.cooldowns[CMonsB000::kRecovery], -90);
        } else if (k.expect < 7) {
            EXPECT_EQ(b.log.Count(Fmt("Request ANI_ATK%g", k.expect + 1)), 1u);
            EXPECT_EQ(b.cooldowns[CMonsB000::kRecovery], -60);
        }
    }
}

TEST_F(BossB000, CooldownsNegativeThenCountedDown) {
    TestB000 b;
    b.OnInit();
    Place(b, 5, 0);
    plat::SeedRand(SeedFor(3500, 5000));  // the turn attack 3
    b.PlanCombo();
    ASSERT_EQ(b.lastPlan, 3);
    EXPECT_EQ(b.cooldowns[3], -570);
    b.Act();
    EXPECT_EQ(b.cooldowns[3], -570);  // a stored value does not run yet
    plat::SeedRand(SeedFor(9999, 10000));
    b.PlanCombo();
    EXPECT_EQ(b.cooldowns[3], 570);
    b.Act();
    EXPECT_EQ(b.cooldowns[3], 569);
}

TEST_F(BossB000, HeavyChargeAndArenaEdge) {
    for (int why : {0, 1}) {
        TestB000 b;
        b.OnInit();
        Place(b, 10, 0);
        if (why == 0)
            b.hp = 400.0f;  // lost 60 % since the mark, below half
        else
            b.comboStreak = 2;
        plat::SeedRand(SeedFor(0, 2500));
        b.PlanCombo();
        EXPECT_EQ(b.lastPlan, 0);
        EXPECT_EQ(b.comboStreak, 0);
        EXPECT_EQ(b.cooldowns[0], 0);
        EXPECT_FLOAT_EQ(b.maxSpeed, 0.4f);
        EXPECT_EQ(b.log.Count("Request ANI_ATK1"), 1u);
        ScrValue v;
        b.GetChrVar(v, 33);
        EXPECT_EQ(v.i, why == 0 ? 1 : 0);  // below half HP
    }
    // At the edge with the leader outward: the turn attack facing back, or a
    // turn alone; with the recovery running, never the attack.
    for (int recovery : {0, 1}) {
        TestB000 b;
        b.OnInit();
        b.SetPos(CMonsB000::kCentre.x + 10.0f, CMonsB000::kCentre.y, CMonsB000::kCentre.z);
        b.facing = 0.0f;
        leader.SetPos(CMonsB000::kCentre.x + 15.0f, CMonsB000::kCentre.y, CMonsB000::kCentre.z);
        b.leaderDistSq2 = 25.0f;
        if (recovery) b.cooldowns[CMonsB000::kRecovery] = 5;
        plat::SeedRand(SeedFor(5000, 10000));
        b.PlanCombo();
        EXPECT_EQ(b.lastPlan, recovery ? 12 : 3);
        EXPECT_EQ(b.defaultMoveOrder, 4);
        EXPECT_NEAR(b.facing, 3.14159298f, 1e-5f);
    }
}

// Init, the first plan after the think delay, the camera every frame, the
// defeat that releases it once the fade covers the screen.
TEST_F(BossB000, LifeCycle) {
    B000CameraSink cam;
    gm.camera = &cam;
    auto* b = new TestB000;
    b->sabWord1 = 1;
    b->chaseRange = 100.0f;  // the status row's pursuit: it keeps the leader in sight
    b->chaseAngle = 4.0f;
    Place(*b, 5, 0);
    b->Action();
    EXPECT_EQ(game.currentBoss, b);
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->thinkDelay, 90);
    b->Update(0, 0, 0);
    EXPECT_EQ(cam.log.Count("SavePreset 1"), 1u);
    EXPECT_FLOAT_EQ(cam.last.distance, 9.0f);
    EXPECT_EQ(cam.last.otherPoint, &b->cameraFocus);
    int steps = 0;
    while (b->lastPlan == 12 && steps < 200) {
        Place(*b, 5, 0);
        b->moveOrder = 0;
        b->attackFlag = 0;
        b->Action();
        ++steps;
    }
    // The think delay of 90 (the first action only initialised).
    EXPECT_GE(steps, 89);
    EXPECT_LE(steps, 91);
    // Once the combo has run out the next plan follows at once: no 90 idle
    // steps after every combo.
    ASSERT_GT(b->comboCount, 0);
    const int plansBefore = b->plans;
    for (steps = 0; steps < 40 && b->plans == plansBefore; ++steps) {
        Place(*b, 5, 0);
        b->moveOrder = 0;
        b->attackFlag = 0;
        b->Action();
    }
    EXPECT_GT(b->plans, plansBefore);
    EXPECT_LE(steps, 17);  // the combo's entries, then the finishing step plans
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(game.currentBoss, b);
    b->defeatTimer = 30.0f;
    game.fieldFlags = 0x1;
    game.screenFade.FadeOut(0, 4);
    for (int i = 0; i < 6; ++i) game.screenFade.Step();
    b->OnDefeat(0);
    EXPECT_EQ(game.currentBoss, nullptr);
    EXPECT_EQ(cam.log.Count("ReleasePreset"), 1u);
    game.fieldFlags = 0;
    gm.camera = &gm.projecting;
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
