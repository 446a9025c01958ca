// The stationary duellist: the forced sweep at 7.5 % part damage, the pairs
// by distance band, a pair's two waits, the party pull, the voice rules,
// the camera setups with the near/far switch and the focus, and its life
// from the opening wait to the defeat.
#include <cmath>
#include <memory>
#include <vector>

#include "actor/monster/bossb0042.h"
#include "actor/player.h"
#include "boss_support.h"

namespace actortest {
namespace {

constexpr float kDegT0042 = 0.0174533f;

class TestB0042 : public TestBoss<CMonsB0042> {
public:
    TestB0042() : TestBoss(0x100089) {}
    void Start() { StartWith(300); }
};

class BossB0042 : public BossTest {
protected:
    void Aim(TestB0042& b, float dsq) {
        b.SetPos(0.0f, 20.0f, 0.0f);
        leader.SetPos(0.0f, 20.0f - std::sqrt(dsq), 0.0f);
        b.leaderDistSq2 = dsq;
        b.leaderDistSq = dsq;
    }
};

TEST_F(BossB0042, DecisionTable) {
    struct Case {
        float damage0, damage1;  // part totals (-1: no statistics)
        float dsq;
        int mod, roll;  // rand() % mod == roll
        int first, second;  // 7, 7: the forced sweep
    };
    const Case cases[] = {
        {75, 0, 10, 5, 0, 7, 7},        // exactly 7.5 % of 1000
        {40, 35, 10, 5, 0, 7, 7},       // summed over both parts
        {75, -1, 10, 5, 0, 7, 7},       // no statistics adds nothing
        {74, -1, 10, 5, 1, 6, 7},       // below: a near pair
        {0, 0, 51.9f, 5, 4, 5, 6},
        {0, 0, 52, 5, 3, 8, 5},         // 52 is the middle band
        {0, 0, 299.9f, 5, 4, 8, 6},
        {0, 0, 300, 4, 0, 5, 5},        // 300 is the far band, four pairs
        {0, 0, 300, 4, 3, 8, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.damage0 << "+" << k.damage1 << " d " << k.dsq << " roll " << k.roll);
        TestB0042 b;
        AttachParts(b, 2);
        b.Start();
        Aim(b, k.dsq);
        b.GetPart(0)->totalDamage = k.damage0;
        b.GetPart(1)->totalDamage = k.damage1;
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) { return r() % k.mod == k.roll; });
        b.PlanCombo();
        if (k.first == 7 && k.second == 7) {
            EXPECT_EQ(b.nextState, 7);  // its turning step first
            EXPECT_EQ(b.returnState, 2);
            b.PlanCombo();  // the turn has ended
            b.PlanCombo();
            ASSERT_EQ(b.comboCount, 1);
            EXPECT_EQ(b.comboQueue[0].head.actionType, 13);
            EXPECT_EQ(b.GetPart(0)->totalDamage, 0.0f);  // reset once queued
        } else {
            EXPECT_EQ(b.pairFirst, k.first);
            EXPECT_EQ(b.pairSecond, k.second);
        }
        DeleteParts(b);
    }
}

TEST_F(BossB0042, PairQueuesFirstWithoutWaitThenDefault) {
    TestB0042 b;
    b.Start();
    Aim(b, 100.0f);
    b.pairFirst = 6, b.pairSecond = 5;
    b.planState = 9;
    b.subStep = 0;
    std::vector<int> actions, waits;
    for (int i = 0; i < 12 && b.planState != 2; ++i) {
        b.comboCount = 0;
        SeedWhere([](const std::function<int()>& r) { return (r() & 3) == 2; });
        b.PlanCombo();
        if (b.comboCount) actions.push_back(b.comboQueue[0].head.actionType), waits.push_back(b.thinkDelayReload);
        if (b.planState == 3) {
            EXPECT_FLOAT_EQ(b.waitTurnSpeed, b.nextState == 6 ? 1.5f : 1.0f);
        }
    }
    EXPECT_EQ(actions, (std::vector<int>{12, 10}));  // atk11Select stays 0: always ANI_ATK10
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0], 0);
    EXPECT_EQ(waits[1], 2 + 25);  // (r & 3) - 10L + 25
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.lockTarget, &leader);  // state 6 aims at the leader
    EXPECT_EQ(b.attackCount, 2);
}

TEST_F(BossB0042, PullAndAim) {
    TestB0042 b;
    b.Start();
    b.SetPos(0.0f, 10.0f, 0.0f);
    PartyChar behind;
    game.tables.party[1].actor = &behind;
    gm.activeSlots[1] = 1;
    gm.partyState[1] = 1;
    leader.SetPos(0.0f, 12.0f, 0.0f);  // beyond the boss along y
    behind.SetPos(0.0f, 5.0f, 0.0f);
    b.layers[0].curAnime = b.attackTable[4].anime;  // ANI_ATK13
    b.layers[0].processValue = 0;
    b.Act();
    EXPECT_FLOAT_EQ(leader.externalPending.y, 0.0f);
    b.layers[0].processValue = 1;
    b.Act();
    EXPECT_FLOAT_EQ(leader.externalPending.y, -0.5f);
    EXPECT_FLOAT_EQ(behind.externalPending.y, 0.0f);
    game.tables.party[1].actor = nullptr;
    gm.activeSlots[1] = -1;
    // ANI_ATK12 writes the aim into float variable 29.
    b.facing = 3.14159298f;  // o = boss + (0, 2)
    leader.SetPos(0.0f, 2.0f, 0.0f);
    b.layers[0].curAnime = b.attackTable[3].anime;
    b.Act();
    EXPECT_NEAR(b.GetFloatVar(0), AngleOf(10.0f, 9.0f) * 57.2957802f - 90.0f, 1e-3f);
}

TEST_F(BossB0042, VoiceRules) {
    TestB0042 b;
    b.Start();
    b.initDone = 1;
    auto voices = [&](int id) { return gm.log.Count(Fmt("Voice %g -1 -1", id)); };
    b.hp = 490.0f;
    b.UpdateVoices();
    b.UpdateVoices();
    EXPECT_EQ(voices(616), 1u);  // once
    b.hp = 290.0f;
    b.UpdateVoices();
    b.UpdateVoices();
    EXPECT_EQ(voices(619), 1u);
    // A party skill for 30 updates, again after a pause.
    auto pc = std::make_unique<CPlayer>();
    game.tables.party[0].actor = pc.get();
    pc->specialState = 1;
    for (int i = 0; i < 35; ++i) b.UpdateVoices();
    EXPECT_EQ(voices(618), 1u);
    pc->specialState = 0;
    b.UpdateVoices();
    pc->specialState = 2;
    for (int i = 0; i < 30; ++i) b.UpdateVoices();
    EXPECT_EQ(voices(618), 2u);
    game.tables.party[0].actor = &leader;
    // Hurt voices: the n-th needs a loss of 10 n % of an HP above 10 n %.
    TestB0042 c;
    c.Start();
    c.voiceFlags = 2 | 16;
    c.lastHp = c.hp = 1000.0f;
    c.hp = 901.0f;  // 9.9 %
    c.UpdateVoices();
    EXPECT_EQ(voices(617), 0u);
    c.hp = 810.0f;  // 10.1 % of 901
    c.UpdateVoices();
    EXPECT_EQ(voices(617), 1u);
    c.hp = 700.0f;  // 13.6 %: the second needs 20 %
    c.UpdateVoices();
    EXPECT_EQ(voices(617), 1u);
    c.hp = 550.0f;
    c.UpdateVoices();
    EXPECT_EQ(voices(617), 2u);
}

TEST_F(BossB0042, CameraSetupsAndFocus) {
    TestB0042 b;
    b.Start();
    struct Row {
        int id, far;
        float distance, perspective, pitch, height, speed;
        int style, clamp, state, frames;
    };
    const Row rows[] = {
        {2, 0, 20, 46, 18, 2.5f, 1.0f / 50, 2, 0, 0, 60}, {3, 1, 22, 46, 25, 2.0f, 1.0f / 50, 2, 0, 0, 60},
        {1, 1, 18, 46, 13, 3.5f, 1.0f / 50, 2, 0, 0, 60}, {4, 1, 14, 42, 4, 2.25f, 1.0f, 3, 1, 2, 90},
        {1, 0, 16.5f, 46, 2, 3.75f, 1.0f / 50, 2, 0, 0, 90},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.id << "/" << r.far);
        b.SetCameraSetup(r.id, r.far, 1);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.distance);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.perspective * kDegT0042);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.pitch * kDegT0042);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.height);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.style, r.style);
        EXPECT_EQ(b.clampOn, r.clamp);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.blendFrames, r.frames);
        EXPECT_EQ(b.limitsOn, 0);
    }
    // The far variant: on beyond 9.5 along y, off below 6.5, kept between.
    struct Hyst {
        float y;
        int before, after;
    };
    for (const Hyst& h : {Hyst{9.6f, 0, 1}, Hyst{9.4f, 0, 0}, Hyst{7.0f, 1, 1}, Hyst{6.4f, 1, 0}}) {
        TestB0042 c;
        c.Start();
        c.SetPos(0.0f, 20.0f, 0.0f);
        leader.SetPos(0.0f, 20.0f - h.y, 0.0f);
        c.cameraFar = h.before;
        c.UpdateCamera();
        EXPECT_EQ(c.cameraFar, h.after) << h.y;
    }
    // With the leader beyond the boss along y the focus uses the boss's
    // y - 1.5; at defeat the focus circle grows to 8.
    TestB0042 c;
    c.Start();
    c.SetPos(0.0f, 20.0f, 0.0f);
    leader.SetPos(0.0f, 30.0f, 0.0f);
    c.UpdateCamera();
    EXPECT_FLOAT_EQ(c.focus.y, 19.25f);  // midway to 18.5
    c.hp = 0.0f;
    c.focusRing.Clear();
    leader.SetPos(20.0f, 0.0f, 0.0f);
    c.UpdateCamera();
    EXPECT_EQ(c.cameraSetup, 4);
    EXPECT_NEAR(std::hypot(c.focus.x - 20.0f, c.focus.y - 0.0f), 8.0f, 1e-3f);
}

TEST_F(BossB0042, LifeCycle) {
    auto* b = new TestB0042;
    b->Start();
    game.currentBoss = b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->cameraSetup, 1);
    EXPECT_EQ(b->cameraFlag, 1);
    EXPECT_EQ(b->stunGuard, 1);
    Aim(*b, 100.0f);
    b->PlanCombo();
    int steps = 0;
    while (b->planState == 3 && steps < 200) {
        b->PlanCombo();
        ++b->aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 91);
    b->PlanCombo();
    EXPECT_EQ(b->returnState, 9);  // a pair runs
    b->initDone = 1;
    b->UpdateCamera();
    b->ApplyCamera();
    ASSERT_FALSE(gm.bossCam.blocks.empty());
    EXPECT_EQ(b->limitsOn, 0);
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraSetup, 4);
    EXPECT_EQ(b->cameraFlag, 0);
    ExpectReleasedAtFade(*b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
