// The pack leader: its decisions in the two forms (the second never takes
// the first form's branches; ANI_ATK8 without turning in), the summon
// pattern with minions alive, one heal per minion, the wall probes with
// their bound, the arm attacks with and without their nodes, the camera
// presets, and its life from the opening wait through the transformation
// to the defeat.
#include <cmath>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bossb005.h"
#include "model/obj.h"
#include "boss_support.h"

namespace actortest {
namespace {

constexpr float kDegT005 = 0.0174533f;

class TestB005 : public TestBoss<CMonsB005> {
public:
    TestB005() : TestBoss(0x10008A) {
        maxSpeed = 0.2f;
        collR = 1.0f;
    }
    void Start() { StartWith(500); }
};

class MinionB005 : public TestMonster {
public:
    MinionB005() { typeCode = CMonsB005::kMinionGroup; }
};

class BossB005 : public BossTest {
protected:
    // A minion bound to a summon slot at the point.
    MinionB005* Bind(TestB005& b, int slot, const Vector4& at) {
        auto* m = new MinionB005;
        m->SetPos(at.x, at.y, at.z);
        b.summon.Bind(b.summon.slots[slot], m, at);
        return m;
    }
};

TEST_F(BossB005, FormsDecide) {
    struct Case {
        const char* what;
        int form, hp;
        float dsq, bearingDeg;
        int mod, lo, hi;
        int expect;  // the plan state after the decision ran
    };
    const Case cases[] = {
        {"first form at half HP: the transformation", 0, 50, 50, 0, 100, 0, 100, 13},
        {"first form hurt: the summon pattern", 0, 85, 50, 0, 100, 0, 100, 18},
        {"first form close: pattern 16", 0, 95, 50, 0, 100, 0, 100, 16},
        {"second form at half HP: no transformation", 1, 50, 50, 70, 100, 0, 40, 14},
        {"second form behind: pattern 23", 1, 85, 50, 70, 100, 40, 100, 23},
        {"second form low: the special", 1, 40, 50, 0, 100, 0, 100, 11},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestB005 b;
        b.Start();
        b.SetIntVar(0, k.form);
        Aim(b, k.dsq, k.bearingDeg * kDegT005);
        b.hp = static_cast<float>(k.hp) * 10.0f;
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) {
            const int v = r() % k.mod;
            if (k.expect != 23) return v >= k.lo && v < k.hi;
            return v >= k.lo && v < k.hi && r() % 100 < 40;  // then pattern 23 on the second roll
        });
        b.PlanCombo();
        EXPECT_EQ(b.decided, k.expect);
    }
    // State 9 queues ANI_ATK5 after a turn in the first form, ANI_ATK8 at
    // once in the second.
    for (int form : {0, 1}) {
        TestB005 b;
        b.Start();
        b.SetIntVar(0, form);
        b.planState = 9;
        b.PlanCombo();
        if (form == 0) {
            EXPECT_EQ(b.planState, 3);
            b.PlanCombo();
            b.PlanCombo();
        }
        EXPECT_EQ(b.First(), form == 0 ? 5 : 8) << form;
    }
}

TEST_F(BossB005, SummonPatternAndHeals) {
    TestB005& b = *new TestB005;
    b.Start();
    Aim(b, 200.0f, 0.0f);
    // No minion: the first summon raises timer 4 to 150, later ones to 450.
    for (float expect : {150.0f, 450.0f}) {
        b.timers[4] = 0.0f;
        b.planState = 18;
        b.subStep = 0;
        b.repeatCount = 0;
        b.PlanCombo();
        EXPECT_EQ(b.planState, 3);  // state 7's turn-in
        EXPECT_EQ(b.waitReturn, 7);
        EXPECT_FLOAT_EQ(b.timers[4], expect);
    }
    // With a minion alive the boss runs to the nearest one.
    MinionB005* far = Bind(b, 0, Vector4(30, 0, 0));
    MinionB005* nearOne = Bind(b, 3, Vector4(5, 0, 0));
    b.planState = 18;
    b.subStep = 0;
    b.repeatCount = 0;
    b.PlanCombo();
    EXPECT_EQ(b.moveOrder, 7);
    EXPECT_FLOAT_EQ(b.moveGoal.x, 5.0f);
    EXPECT_FLOAT_EQ(b.timers[4], 450.0f);
    // A minion at stage 111 beside the boss heals it once.
    nearOne->SetPos(1.0f, 0.0f, 0.0f);
    nearOne->attackFlag = 1;
    nearOne->layers[0].processValue = 111;
    b.hp = 500.0f;
    b.UpdateMinions();
    b.UpdateMinions();
    EXPECT_FLOAT_EQ(b.hp, 520.0f);  // 2 % at L = 0
    EXPECT_EQ(b.heals, 1);
    EXPECT_EQ(nearOne->layers[0].processValue, 112);
    EXPECT_EQ(nearOne->aiState, 4);
    (void)far;
    DeleteAllArranges();
}

// A minion on a step above the boss is as near as its ground distance: it
// attacks on approach and its heal reaches the boss.
TEST_F(BossB005, MinionsOnAStepCountTheirGroundDistance) {
    TestB005& b = *new TestB005;
    b.Start();
    Aim(b, 200.0f, 0.0f);
    MinionB005* up = Bind(b, 0, Vector4(6.0f, 0.0f, 6.0f));  // 36 across, 72 in 3-D
    MinionB005* healer = Bind(b, 1, Vector4(-1.0f, 0.0f, 5.0f));
    healer->attackFlag = 1;
    healer->layers[0].processValue = 111;
    b.hp = 500.0f;
    b.UpdateMinions();
    EXPECT_EQ(up->log.Count("Request ANI_ATK1"), 1u);
    EXPECT_EQ(b.latches[0], 1);
    EXPECT_FLOAT_EQ(b.hp, 520.0f);
    EXPECT_EQ(healer->layers[0].processValue, 112);
    DeleteAllArranges();
}

// The pack leader watches its minions in its step on one worker while a
// minion's own step, on another, reaches the healing stage of its attack:
// the minion's stage is read under its own lock once the pass is over, and
// the heal it brings lands once.
TEST_F(BossB005, ThreadsAMinionReachesItsHealWhileTheBossWatches) {
    TestB005& b = *new TestB005;
    b.Start();
    Aim(b, 200.0f, 0.0f);
    MinionB005* healer = Bind(b, 1, Vector4(1.0f, 0.0f, 0.0f));
    b.hp = 500.0f;
    for (int frame = 0; frame < 8; ++frame) {
        std::thread minionStep([&, frame] {
            ArrangePassLock pass(*healer);
            if (frame == 3) healer->attackFlag = 1, healer->layers[0].processValue = 111;  // its motion's stage
        });
        {
            ArrangePassLock pass(b);
            b.UpdateMinions();
        }
        minionStep.join();
        ApplyQueuedCharChanges();
    }
    EXPECT_FLOAT_EQ(b.hp, 520.0f);  // 2 % at L = 0
    EXPECT_EQ(b.heals, 1);
    EXPECT_EQ(healer->layers[0].processValue, 112);
    EXPECT_EQ(healer->aiState, 4);
    DeleteAllArranges();
}

TEST_F(BossB005, WallProbesEndAfterSixtyFour) {
    TestB005& b = *new TestB005;
    b.Start();
    b.layers[0].curAnime = b.attackTable[3].anime;  // ANI_ATK3
    // No wall anywhere: one probe, nothing requested.
    b.layers[0].processValue = 1;
    b.Act();
    EXPECT_EQ(b.wallProbes, 1);
    EXPECT_EQ(b.summon.CountFree(), 12);
    EXPECT_EQ(b.layers[0].processValue, 0);
    // A wall: minions requested up to the stage's allowance (6 at stage 2).
    gm.blocked = [](const Vector4&) { return 1; };
    b.layers[0].processValue = 2;
    b.Act();
    EXPECT_EQ(b.summon.CountFree(), 6);
    // Every spot taken by a minion: the request gives up after 64 probes.
    TestB005& c = *new TestB005;
    c.Start();
    const Vector4 spot(-1000.0f, 150.0f, 0.0f);
    gm.wallPoint = &spot;
    Bind(c, 0, Vector4(spot.x + 0.75f, spot.y, 0.0f));
    c.layers[0].curAnime = c.attackTable[3].anime;
    c.layers[0].processValue = 1;
    c.Act();
    EXPECT_EQ(c.wallProbes, CMonsB005::kProbeLimit);
    EXPECT_EQ(c.summon.CountFree(), 11);
    gm.wallPoint = nullptr;
    gm.blocked = nullptr;
    DeleteAllArranges();
}

TEST_F(BossB005, ArmAttacks) {
    {
        TestB005 b;
        b.Start();  // no model: neither arm node
        b.layers[0].curAnime = b.attackTable[6].anime;  // ANI_ATK6, the right arm
        b.layers[0].processValue = 2;
        b.RunArmAttacks();
        EXPECT_TRUE(gm.attacks.empty());
        EXPECT_EQ(b.armsMissingSaid, 1);
        EXPECT_EQ(b.layers[0].processValue, 3);  // the stage still moves on
    }
    // With its arm nodes: -30 degrees (right arm) or +30 (left) less the
    // spine's turn; the slam at a copy of the arm point on the ground, the
    // stage-4 volume following the arm node itself.
    struct Case {
        int anime;
        float sign;
        const char* node;
    };
    for (const Case& k : {Case{6, -1.0f, "Rarm"}, Case{10, 1.0f, "Larm"}}) {
        SCOPED_TRACE(k.node);
        gm.attacks.clear();
        TestB005 b;
        CObj* root = NewObj("root");
        CObj* arm = root->AddChild(k.node, -1);
        arm->m_world.Identity();
        arm->m_world.Translate(2.0f, -1.0f, 3.0f);
        b.modelRoot = root;
        b.Start();
        b.groundPoint = Vector4(0, 0, -0.5f);
        b.spine.z.angle = 0.1f;
        b.layers[0].curAnime = b.attackTable[k.anime].anime;
        b.layers[0].processValue = 2;
        b.RunArmAttacks();
        b.spine.z.angle = -0.2f;
        b.layers[0].processValue = 4;
        b.RunArmAttacks();
        ASSERT_EQ(gm.attacks.size(), 2u);
        EXPECT_EQ(gm.attacks[0].id, 2005200);
        EXPECT_EQ(gm.attacks[0].flagsA, 2084u);
        EXPECT_EQ(gm.attacks[0].flagsB, 0x10000u);
        EXPECT_NEAR(gm.attacks[0].yaw, k.sign * 30.0f * kDegT005 - 0.1f, 1e-5f);
        ASSERT_NE(gm.attacks[0].attach, nullptr);
        EXPECT_NE(gm.attacks[0].attach, &arm->m_world);  // a copy, lowered to the ground
        EXPECT_FLOAT_EQ(gm.attacks[0].attach->TranslationRow().x, 2.0f);
        EXPECT_FLOAT_EQ(gm.attacks[0].attach->TranslationRow().z, -0.5f);
        EXPECT_EQ(gm.attacks[1].id, 2005120);
        EXPECT_EQ(gm.attacks[1].flagsA, 0u);
        EXPECT_NEAR(gm.attacks[1].yaw, k.sign * 30.0f * kDegT005 + 0.2f, 1e-5f);
        EXPECT_EQ(gm.attacks[1].attach, &arm->m_world);  // follows the arm
        b.modelRoot = nullptr;
        DeleteObj(root);
    }
    // Stage 1 aims the spine within the difficulty's limits.
    TestB005 b;
    b.Start();
    b.layers[0].curAnime = b.attackTable[6].anime;
    b.leaderBearing = -1.0f;
    b.layers[0].processValue = 1;
    b.RunArmAttacks();
    EXPECT_FLOAT_EQ(b.spine.z.maxAngle, 10.0f * kDegT005);
    EXPECT_NEAR(b.spine.z.target, 1.0f, 1e-5f);
}

// The hop: min(D / 40, 0.4 L |L| + 0.75) along the facing, D the squared
// horizontal distance to the leader.
TEST_F(BossB005, HopStrength) {
    struct Case {
        float dsq;
        int L;
        float strength;
    };
    for (const Case& k : {Case{40, 0, 0.75f}, Case{20, 0, 0.5f}, Case{400, 1, 1.15f}, Case{400, -2, 0.0f}}) {
        TestB005 b;
        b.Start();
        b.difficultyLevel = k.L;
        b.hopAnime = 77;  // the object set's "ANI_ATK9B"
        b.layers[0].curAnime = b.attackTable[9].anime;
        b.layers[0].lastSetAnime = 77;
        Aim(b, k.dsq, 0.0f);
        b.Act();
        EXPECT_NEAR(b.forceVec.y, -k.strength, 1e-5f) << k.dsq << " " << k.L;  // facing 0: along -y
        EXPECT_NEAR(b.forceVec.x, 0.0f, 1e-5f);
    }
}

TEST_F(BossB005, CameraPresets) {
    TestB005 b;
    b.Start();
    struct Row {
        int type, variant, kind;
        float distance, perspective, height, pitch, speed;
        int style, limits, state, frames;
    };
    const Row rows[] = {
        {2, 1, 0, 13.5f, 46, 2.5f, 22, 1.0f / 30, 1, 1, 0, 60}, {3, 0, 0, 10.5f, 48, 4, -2, 1.0f / 25, 1, 1, 0, 60},
        {4, 1, 0, 10.5f, 45, 3.5f, 20, 1.0f / 40, 1, 1, 0, 60}, {5, 0, 4, 10.5f, 42, 2.5f, 7, 1, 1, 1, 0, 60},
        {6, 1, 4, 9, 38, 2, 4, 1.0f / 40, 1, 1, 0, 60},         {7, 0, 0, 10, 38, 2.5f, 0, 1, 1, 1, 2, 120},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << "/" << r.variant << "/" << r.kind);
        b.SetCameraPreset(r.type, r.variant, r.kind);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.distance);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.perspective * kDegT005);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.height);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.pitch * kDegT005);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.style, r.style);
        EXPECT_EQ(b.limitsOn, r.limits);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.blendFrames, r.frames);
    }
}

TEST_F(BossB005, LifeCycle) {
    auto* b = new TestB005;
    AttachParts(*b, 9);
    b->Start();
    game.currentBoss = b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->cameraPreset, 1);
    EXPECT_EQ(b->summon.count, 12);
    Aim(*b, 50.0f, 0.0f);
    b->PlanCombo();
    int steps = 0;
    while (b->planState == 3 && steps < 200) {
        b->PlanCombo();
        ++b->aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 91);
    b->hp = 500.0f;
    b->PlanCombo();  // the transformation, queued at once
    EXPECT_EQ(b->First(), 25);
    EXPECT_FLOAT_EQ(b->speedFactor, 2.5f);
    EXPECT_FLOAT_EQ(b->maxSpeed, 0.5f);
    EXPECT_NE(b->GetPart(3)->stateFlags & 0x2000u, 0u);  // the core opened
    EXPECT_FLOAT_EQ(b->GetPart(3)->defense, 9999.0f);
    EXPECT_EQ(b->defaultMoveOrder, 1);  // still the first form until the motion says so
    b->UpdateCamera();
    ASSERT_TRUE(b->Apply(b, 1.5f, 0.0f, 6.2831855f, 30.0f, 3.0f));
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraPreset, 7);
    ExpectReleasedAtFade(*b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
