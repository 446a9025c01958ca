// The rooted boss: the arc clamp, the arms breaking by ninths of HP (one per
// update), the plan's fallback to the circle step, a circle step that never
// enters the wide arc, and the turn toward the root after the move round it.
#include <cmath>

#include "actor/monster/bossb050.h"
#include "actor/motion/objset.h"
#include "field/objects/subatari.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "monster_support.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

class TestB050 : public CMonsB050 {
public:
    TestB050() {
        kind = 4;
        maxHp = hp = 900.0f;
        typeCode = 0x10008A;
    }
    int RequestAnimeByName(const char*, int, int) override { return 1; }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class BossB050 : public MonsterTest {};

TEST_F(BossB050, ClampTurn) {
    struct Case {
        float a;
        float expect;
    };
    const Case cases[] = {{-0.7f, -0.7f}, {0.3f, 0.3f}, {-0.3f, -0.61087f}, {-0.1f, 0.19199f}, {2.0f, 2.0f}};
    for (const Case& k : cases) EXPECT_NEAR(CMonsB050::ClampTurn(k.a, k.a, false), k.expect, 1e-5f) << k.a;
    // Wide: a step from outside across the arc stops at the end nearer its start.
    EXPECT_NEAR(CMonsB050::ClampTurn(0.0f, -1.2f, true), -0.95993f, 1e-5f);
    EXPECT_NEAR(CMonsB050::ClampTurn(0.0f, 0.8f, true), 0.54105f, 1e-5f);
}

TEST_F(BossB050, ArmsBreakByNinths) {
    TestB050 b;
    CObj* root = NewObj("root");
    for (int i = 0; i < 8; ++i) {
        b.armNodes[i] = root->AddChild(("arm" + std::to_string(i)).c_str(), -1);
        b.armParts[i] = i;
    }
    b.maxHp = 900.0f;
    b.hp = 900.0f;
    EXPECT_EQ(b.BreakArms(), -1);
    EXPECT_EQ(b.intactArms, 8);
    b.hp = 800.5f;  // just below 8/9 of 900 + 1
    EXPECT_GE(b.BreakArms(), 0);
    EXPECT_EQ(gm.log.Count("SE 441"), 1u);
    EXPECT_EQ(gm.log.Count("SpawnEffect"), 1u);
    EXPECT_EQ(b.BreakArms(), -1);  // 7 left: 7/9 is not above the share
    b.hp = 100.0f;  // far down: still one per update
    int broken = 0;
    for (int i = 0; i < 10; ++i) broken += b.BreakArms() >= 0;
    EXPECT_EQ(broken, 7);  // 1/9 is still above 99/900: the last goes too
    EXPECT_EQ(b.intactArms, 0);
    DeleteObj(root);
}

// The arms are the parts of kind 0 as their set entries bind them: a part
// sized in absolute HP (kind 1) is left out, and each arm taken becomes kind 1.
TEST_F(BossB050, ArmsAreThePartsOfKindZero) {
    TestB050 b;
    const int32_t modes[3] = {1, 0, 0};
    b.partCount = 3;
    b.partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * 3, "salist"));
    for (int i = 0; i < 3; ++i) {
        SSubAtariSet e{};
        e.kind = 3;
        e.hpMode = modes[i];
        e.hp = 100;
        b.partList[i] = new CSubAtari;
        b.InitSubAtari(b.partList[i], &e, 1);
    }
    b.OnInit();
    EXPECT_EQ(b.armParts[0], 1);
    EXPECT_EQ(b.armParts[1], 2);
    EXPECT_EQ(b.armParts[2], -1);
    EXPECT_EQ(b.partList[1]->hpMode, 1);
    EXPECT_EQ(b.partList[2]->hpMode, 1);
    EXPECT_EQ(b.partList[1]->deadEffect, 2050050);
}

TEST_F(BossB050, PlanFallbackAndCircleStep) {
    TestB050 b;
    b.SetPos(CMonsB050::kRoot.x, CMonsB050::kRoot.y - 14.5f, CMonsB050::kRoot.z);
    b.lockTarget = &leader;
    leader.SetPos(CMonsB050::kRoot.x + 3.0f, CMonsB050::kRoot.y - 20.0f, CMonsB050::kRoot.z);
    leader.PublishPosition();
    // No calm motion and the wait option cooling down: the circle step.
    b.aniWait = 3;
    b.layers[0].curAnime = 8;
    b.bossTimers[4] = 100;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        plat::SeedRand(seed * 7919u);
        b.ClearCombo();
        b.PlanCombo();
        ASSERT_EQ(b.lastOption, 0);
        ASSERT_EQ(b.comboCount, 5);
        EXPECT_EQ(b.bossTimers[0], 0);
        // The step's end lies on the circle.
        const ComboEntry& move = b.comboQueue[2];
        EXPECT_EQ(move.head.actionType, 53);
        Vector4 back(move.p1 - CMonsB050::kRoot.x, move.p2 - CMonsB050::kRoot.y, 0);
        EXPECT_NEAR(std::sqrt(back.x * back.x + back.y * back.y), 14.5f, 1e-3f);
    }
    // The move round the root: after its command 50 the boss faces the root.
    b.layers[0].curAnime = 3;
    b.bossTimers[1] = b.bossTimers[2] = b.bossTimers[3] = b.bossTimers[4] = 100;
    plat::SeedRand(11);
    b.ClearCombo();
    b.PlanCombo();
    if (b.lastOption == 5) {
        EXPECT_EQ(b.comboQueue[1].head.actionType, 50);
        b.comboCursor = 2;
        b.OnComboStep();
        const Vector4& p = b.Position();
        EXPECT_NEAR(b.facing, -(3.1415927f - AngleOf(CMonsB050::kRoot.x - p.x, CMonsB050::kRoot.y - p.y)), 1e-5f);
    } else {
        EXPECT_EQ(b.lastOption, 0);
    }
}

TEST_F(BossB050, HeadLiftsTowardItsTarget) {
    auto* b = new TestB050;
    CObj* root = NewObj("root");
    CObj* head = root->AddChild("Bone_head", -1);
    head->m_world.Identity();  // looking along -y, level
    b->modelRoot = root;
    b->nodeHead = head;
    b->OnInit();
    EXPECT_EQ(head->m_extramat, &b->headMatrix);
    EXPECT_FLOAT_EQ(b->headLiftPitch, 0.0f);
    b->initDone = 1;
    leader.SetPos(0, -10, 10);
    leader.PublishPosition();
    auto var35 = [b](int n) {
        ScrValue v;
        v.SetInt(n);
        b->SetChrVar(v, 35);
    };
    struct Case {
        int lift;
        float goal;
    };
    // Lift 1: straight at the leader (45 degrees up); lift 2 with every arm:
    // 4 lower at 10 away; lift 0: the animated pitch.
    const Case cases[] = {{1, 0.7853982f}, {2, std::atan2(6.0f, 10.0f)}, {0, 0.0f}};
    for (const Case& k : cases) {
        var35(k.lift);
        b->lastIntactArm = 7;
        const float before = b->headLiftSmooth;
        b->UpdateHeadLook();
        EXPECT_NEAR(b->headLiftSmooth, (k.goal + before) / 2.0f, 1e-5f) << k.lift;
    }
    // Not the current boss: no lift.
    game.currentBoss = nullptr;
    var35(1);
    b->UpdateHeadLook();
    EXPECT_FLOAT_EQ(b->headMatrix.m[0], 1.0f);
    EXPECT_FLOAT_EQ(b->headMatrix.m[1], 0.0f);
}

}  // namespace
}  // namespace actortest
