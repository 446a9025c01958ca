// The three arena bosses: charge durations, rim points, the stun reply, the
// choice after an attack, the shuffled attack cycles, the back attack, and
// the calm-driven zoom of the camera.
#include <algorithm>
#include <cmath>
#include <set>

#include "actor/monster/bossb055.h"
#include "field/camera.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

template <class Base>
class Arena : public Base {
public:
    Arena() {
        this->kind = 4;
        this->maxHp = this->hp = 900.0f;
        this->baseMaxSpeed = this->maxSpeed = 0.2f;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    // The act command of the queued combo, 0 none.
    int Queued() const { return this->comboCount ? this->comboQueue[0].head.actionType : 0; }
    // Target d units away along the facing (0: straight ahead) or behind it.
    void Target(CCharMgr& t, float d, bool behind = false) {
        this->facing = 0.0f;
        this->SetPos(0.0f, 0.0f, 0.0f);
        // Facing 0 looks along -y (the heading is from the target to the boss).
        t.SetPos(0.0f, behind ? d : -d, 0.0f);
        this->lockTarget = &t;
        this->leaderDistSq2 = d * d;
    }
    CallLog log;
};
using B055 = Arena<CMonsB055>;
using B056 = Arena<CMonsB056>;
using B057 = Arena<CMonsB057>;

class BossArena : public MonsterTest {
protected:
    void TearDown() override {
        gm.camera = &gm.projecting;
        MonsterTest::TearDown();
    }
    // The roll the next draw will give, the generator left as it was.
    static float NextRoll() {
        const uint32_t s = plat::RandState();
        const float r = static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f;
        plat::SeedRand(s);
        return r;
    }
};

TEST_F(BossArena, ChargeFramesAndRimPoints) {
    struct Case {
        float d2;
        int frames;
    };
    for (const Case& c : {Case{100.0f, 70}, Case{400.0f, 90}, Case{36.0f, 30}, Case{0.0f, 30}, Case{64.0f, 50}})
        EXPECT_EQ(CBossArenaK::ChargeFrames(c.d2), c.frames) << c.d2;
    plat::SeedRand(5);
    for (const Vector4 from : {Vector4(0, 0, 0), Vector4(9.5f, 0, 0), Vector4(-3, 7, 0), Vector4(40, 0, 0)})
        for (int i = 0; i < 200; ++i) {
            const Vector4 p = CBossArenaK::RandomRimPoint(from.x, from.y);
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 10.0f, 1e-3f);
            EXPECT_GT((p.x - from.x) * (p.x - from.x) + (p.y - from.y) * (p.y - from.y), 64.0f);
        }
    // The walk queues command 53 to its point with the speeds of the design.
    B055 b;
    b.WalkToRandomPoint();
    ASSERT_EQ(b.Queued(), 53);
    EXPECT_EQ(b.comboQueue[0].head.duration, 300);
    EXPECT_NEAR(std::hypot(b.comboQueue[0].p1, b.comboQueue[0].p2), 10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b.comboQueue[0].p4, 2.5f);
    EXPECT_EQ(b.lastCombo, 2);
    EXPECT_EQ(b.aimTimer, 90u);
}

TEST_F(BossArena, B055StunReplyAndAfterAttack) {
    CombatChar t(1);
    for (float d : {20.0f, 10.0f}) {
        B055 b;
        b.OnInit();
        b.Target(t, d);
        b.stunTime = 5.0f;
        b.TrackStun();
        EXPECT_EQ(b.stunnedFlag, 1);
        b.PlanCombo();
        EXPECT_EQ(b.Queued(), d > 13.5f ? 2 : 1) << d;  // ATK2 far, ATK1 near
        EXPECT_EQ(b.stunnedFlag, 0);
    }
    // After ATK1 it charges or walks, never attacks again.
    plat::SeedRand(11);
    std::set<int> seen;
    for (int i = 0; i < 40; ++i) {
        B055 b;
        b.Target(t, 10.0f);
        b.lastCombo = 3;
        b.PlanCombo();
        seen.insert(b.lastCombo);
        if (b.lastCombo == 1) {
            EXPECT_EQ(b.comboQueue[0].head.duration, 70);
        }
    }
    EXPECT_EQ(seen, (std::set<int>{1, 2}));
}

TEST_F(BossArena, B056AttackCyclesAlternateWithMoves) {
    CombatChar t(1);
    B056 b;
    plat::SeedRand(21);
    b.OnInit();
    b.Target(t, 5.0f);
    int lastOfCycle = 0, repeats = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
        std::set<int> codes;
        int first = 0, last = 0;
        for (int k = 0; k < 3; ++k) {
            b.PlanCombo();
            ASSERT_TRUE(b.lastCombo == 4 || b.lastCombo == 5 || b.lastCombo == 7) << b.lastCombo;
            codes.insert(b.lastCombo);
            if (k == 0) first = b.lastCombo;
            last = b.lastCombo;
            b.PlanCombo();  // after an attack: a walk (the target is near)
            EXPECT_EQ(b.lastCombo, 3);
        }
        EXPECT_EQ(codes, (std::set<int>{4, 5, 7}));
        if (first == lastOfCycle) ++repeats;
        lastOfCycle = last;
    }
    // A cycle opens with the attack that closed the one before only when
    // four shuffles in a row put it first (about 1 in 81).
    EXPECT_LE(repeats, 4);
}

TEST_F(BossArena, B057ListAndBackAttack) {
    CombatChar t(1);
    B057 b;
    plat::SeedRand(8);
    for (int i = 0; i < 20; ++i) {
        b.ShuffleAttacks();
        EXPECT_EQ(b.attackList[0], 3);
        std::multiset<int> rest(b.attackList + 1, b.attackList + 5);
        EXPECT_EQ(rest, (std::multiset<int>{3, 3, 4, 5}));
    }
    // Five units straight behind after a charge: a roll below 50 gives ATK2.
    for (uint32_t seed = 1; seed < 12; ++seed) {
        B057 c;
        c.ShuffleAttacks();
        c.Target(t, 5.0f, true);
        c.lastCombo = 1;
        plat::SeedRand(seed);
        const float roll = NextRoll();
        c.PlanCombo();
        if (roll < 50.0f) {
            EXPECT_EQ(c.lastCombo, 4) << seed;
        } else {
            EXPECT_NE(c.Queued(), 0) << seed;
        }
    }
    // From the list, ATK3 becomes ATK1 when the target is within 6 units.
    B057 near;
    near.Target(t, 5.0f);
    std::fill(std::begin(near.attackList), std::end(near.attackList), 0);
    near.attackList[4] = 5;
    near.PlanCombo();
    EXPECT_EQ(near.Queued(), 1);
    EXPECT_EQ(near.attackList[0], 3);  // the fifth entry taken: a new list
}

TEST_F(BossArena, CalmZoomAndCamera) {
    class Cam : public RecordingCamera {
    public:
        void SetBossCameraParams(const PresetCameraParams& p) override { last = p; }
        PresetCameraParams last;
    } cam;
    gm.camera = &cam;
    CombatChar t(1);
    B055 b;
    b.Target(t, 5.0f);
    b.OnInit();
    EXPECT_EQ(game.currentBoss, &b);
    EXPECT_FLOAT_EQ(cam.last.distance, 11.0f);
    EXPECT_EQ(cam.last.easeFrames, 2);
    // Calm grows one a step: past 45 the zoom climbs 0.025 a step.
    int steps = 0;
    while (b.zoom < 1.0f && steps < 200) {
        b.Act();
        ++steps;
    }
    EXPECT_NEAR(steps, 46 + 39, 1);
    EXPECT_NEAR(cam.last.distance, 13.0f, 1e-4f);  // 11 + 2 x zoom
    EXPECT_NEAR(cam.last.pitch, (21.0f - 1.5f) * 0.0174533f, 1e-5f);
    // A hit of any size takes 30 calm that step.
    const float calm = b.calm;
    b.hp = b.hp - 0.5f;
    b.Act();
    EXPECT_FLOAT_EQ(b.calm, calm - 30.0f);
    EXPECT_FLOAT_EQ(b.damageSincePlan, 0.5f);
    // A plan after damage does not add the 60 of a quiet plan.
    b.PlanCombo();
    EXPECT_FLOAT_EQ(b.calm, calm - 30.0f);
    // Far away: the far camera.
    b.leaderDistSq2 = 200.0f;
    b.Act();
    EXPECT_EQ(b.cameraMode, 1);
    EXPECT_NEAR(cam.last.pitch, (15.0f * b.zoom + 8.0f) * 0.0174533f, 1e-5f);
}

}  // namespace
}  // namespace actortest
