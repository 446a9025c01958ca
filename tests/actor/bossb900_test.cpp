// The rooted giant: its decision by HP phase (the scatter attack first below
// half HP and every eighth attack after), the bearing and range picks with
// the far decline, the camera setups and their requests, the scatter
// volumes around the target, and its life from the first wait to the
// defeat.
#include <cmath>

#include "actor/monster/bossb900.h"
#include "boss_support.h"

namespace actortest {
namespace {

constexpr float kDegT900 = 0.0174533f;

class TestB900 : public CMonsB900 {
public:
    TestB900() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = kTypeCode;
    }
    int RequestAnime(int, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
    void Start() {
        OnInit();
        // Distinct animation ids for the table (no object set here).
        for (int i = 0; i < 9; ++i) attackTable[i].anime = 100 + i;
    }
    void Aim(float distance, float bearing) {
        leaderDistSq2 = leaderDistSq = distance * distance;
        leaderBearing = bearing;
        leaderOffset = Vector4(0.0f, -distance, 0.0f);
    }
    int32_t FirstCommand() const { return comboCount > 0 ? comboQueue[0].head.actionType : -1; }
};

// What the decision chose, read from what the chosen state queued.
const char* ChosenB900(const TestB900& b) {
    if (b.planState == 9) return "scatter";
    if (b.comboCount == 0) return "pause";
    if (b.nextState == 7) return "bearing series";
    if (b.nextState == 8) return "range series";
    const int32_t c = b.FirstCommand();
    if (c == 3) return "atk3";
    if (c == 4 || c == 5 || c == 6) return "range";
    return "bearing";
}

class BossB900 : public BossTest {};

TEST_F(BossB900, DecisionTable) {
    struct Case {
        int hp, level, lastHp, attacks;
        int roll0Lo, roll0Hi;  // the first roll out of 100
        int roll1Lo, roll1Hi;  // the second
        const char* expect;
    };
    const Case cases[] = {
        {100, 0, 100, 0, 0, 70, 0, 100, "bearing"},  // r = 0: chance 70
        {100, 0, 100, 0, 70, 100, 0, 100, "pause"},
        {97, 2, 100, 0, 69, 100, 0, 74, "range"},  // L = 2: the pause needs 98 %
        {98, 2, 100, 0, 70, 100, 0, 100, "pause"},
        {80, 0, 100, 0, 60, 100, 0, 65, "range"},  // r = 40: chance 60, then 65
        {80, 0, 100, 0, 60, 100, 65, 100, "atk3"},
        {50, 0, 100, 0, 45, 100, 0, 50, "range"},  // exactly half: phase 1, r = 100
        {49, 0, 50, 5, 0, 100, 0, 100, "scatter"},  // first decision below half resets the count
        {49, 0, 49, 8, 0, 100, 0, 100, "scatter"},  // every eighth attack
        {49, 0, 49, 3, 0, 20, 0, 100, "bearing series"},
        {49, 0, 49, 3, 20, 100, 0, 20, "range series"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hp << "% L" << k.level << " last " << k.lastHp << " attacks " << k.attacks
                                        << " " << k.expect);
        TestB900 b;
        b.Start();
        b.difficultyLevel = k.level;
        b.hp = static_cast<float>(k.hp) * 10.0f;
        b.lastHPPercent = k.lastHp;
        b.attackCount = k.attacks;
        b.Aim(5.0f, 0.0f);
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) {
            const int a = r() % 100, c = r() % 100;
            return a >= k.roll0Lo && a < k.roll0Hi && c >= k.roll1Lo && c < k.roll1Hi;
        });
        b.PlanCombo();
        EXPECT_STREQ(ChosenB900(b), k.expect);
        EXPECT_EQ(b.lastHPPercent, k.hp);
    }
}

TEST_F(BossB900, BearingRangeAndFarDecline) {
    // Full HP at L = 0 never rolls the ANI_ATK7 chance: the bearing decides.
    struct Bearing {
        float deg;
        int randBit;  // -1: not drawn
        int32_t expect;
    };
    const Bearing bearings[] = {{-6, -1, 2}, {6, -1, 1}, {-5, 1, 2}, {5, 0, 1}, {0, 1, 2}};
    for (const Bearing& k : bearings) {
        SCOPED_TRACE(k.deg);
        TestB900 b;
        b.Start();
        b.Aim(5.0f, k.deg * kDegT900);
        if (k.randBit >= 0) SeedWhere([&](const std::function<int()>& r) { return (r() & 1) == k.randBit; });
        ASSERT_EQ(b.QueueBearingAttack(5, 0, 0), 1);
        EXPECT_EQ(b.FirstCommand(), k.expect);
        ASSERT_EQ(b.comboCount, 2);
        EXPECT_EQ(b.comboQueue[1].head.actionType, CBossSAI_C::kWaitAction);
        EXPECT_EQ(b.comboQueue[1].head.duration, 5);
    }
    // Squared distance 75 exactly never declines; above it a decline of 100
    // always does.
    for (float dsq : {75.0f, 75.5f}) {
        TestB900 b;
        b.Start();
        b.Aim(std::sqrt(dsq), 0.0f);
        b.leaderDistSq2 = dsq;
        EXPECT_EQ(b.QueueBearingAttack(0, 0, 100), dsq > 75.0f ? 0 : 1);
        EXPECT_EQ(b.comboCount, dsq > 75.0f ? 0 : 1);  // a wait of 0 queues nothing
    }
    // Close in, the range attack is always ANI_ATK4.
    for (int i = 0; i < 5; ++i) {
        TestB900 b;
        b.Start();
        b.Aim(7.0f, 0.5f);
        b.QueueRangeAttack(-1, 0);
        EXPECT_EQ(b.FirstCommand(), 4);
    }
    // Far and off to the side, never ANI_ATK4.
    for (int i = 0; i < 20; ++i) {
        TestB900 b;
        b.Start();
        b.Aim(9.0f, 0.5f);
        b.QueueRangeAttack(-1, 0);
        EXPECT_NE(b.FirstCommand(), 4);
    }
}

TEST_F(BossB900, CameraSetupsAndRequests) {
    TestB900 b;
    b.Start();
    BossCameraSink& cam = gm.bossCam;
    ASSERT_EQ(cam.blocks.size(), 1u);  // mode 1 at init
    struct Row {
        int mode;
        float distance, pitchDeg, height;
        int frames, style;
    };
    const Row rows[] = {{2, 14, 15, 1.0f, 40, 3}, {3, 17, 15, 3.5f, 15, 2}, {4, 20, 15, 2.5f, 45, 3},
                        {5, 25, 15, 1.5f, 15, 3}, {1, 20, 20, 1.5f, 30, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        const size_t before = cam.blocks.size();
        b.SetCameraMode(r.mode);
        b.SetCameraMode(r.mode);  // unchanged: nothing
        ASSERT_EQ(cam.blocks.size(), before + 1);
        const PresetCameraParams& p = cam.blocks.back();
        EXPECT_FLOAT_EQ(p.distance, r.distance);
        EXPECT_FLOAT_EQ(p.pitch, r.pitchDeg * kDegT900);
        EXPECT_FLOAT_EQ(p.lookHeight, r.height);
        EXPECT_FLOAT_EQ(p.perspective, 40.0f * kDegT900);
        EXPECT_EQ(p.easeFrames, r.frames);
        EXPECT_EQ(p.otherPoint, &b.Position());
        EXPECT_EQ(cam.styles.back(), r.style);
    }
    b.SetCameraMode(7);
    EXPECT_EQ(cam.log.Count("ReleasePreset"), 1u);
    EXPECT_EQ(b.cameraMode, 7);
    // The scatter attack's requests: 1..4 pick modes 3, 4, 5, 1; any other
    // value is only cleared.
    b.SetCameraMode(1);
    b.planState = 9;
    b.subStep = 1;
    const int requests[][2] = {{1, 3}, {2, 4}, {3, 5}, {4, 1}, {9, 1}, {-2, 1}};
    for (const auto& q : requests) {
        b.SetIntVar(1, q[0]);
        b.Act();
        EXPECT_EQ(b.cameraMode, q[1]) << q[0];
        EXPECT_EQ(b.GetIntVar(1), 0);
    }
    // The swoon camera: mode 2 while stunned, mode 1 after.
    b.stunTime = 5.0f;
    b.UpdateSwoonCamera();
    EXPECT_EQ(b.cameraMode, 2);
    EXPECT_EQ(b.spareFlag, 1);
    b.stunTime = 0.0f;
    b.UpdateSwoonCamera();
    EXPECT_EQ(b.cameraMode, 1);
    EXPECT_EQ(b.spareFlag, 0);
}

TEST_F(BossB900, ScatterVolumesAroundTheTarget) {
    for (int32_t type : {CMonsB900::kTypeCode, 0x10009E}) {
        TestB900 b;
        b.typeCode = type;
        b.Start();
        b.Aim(6.0f, 0.0f);
        b.planState = 2;
        b.hp = 400.0f;
        b.lastHPPercent = 100;
        b.PlanCombo();
        ASSERT_EQ(b.planState, 9);
        EXPECT_EQ(b.FirstCommand(), 8);
        EXPECT_EQ(b.GetIntVar(2), 1);
        b.subStep = 1;  // the combo runs
        b.layers[0].curAnime = b.attackTable[8].anime;
        // No volume until the animation switches the spawns on.
        b.globalTimer = 100.0f;
        b.Act();
        EXPECT_TRUE(gm.attacks.empty());
        b.SetIntVar(3, 1);
        // Mode index 2: every 4.0 of local time, a cycle of 3 (every third
        // volume close to the target).
        for (int t = 0; t < 12; ++t) {
            b.globalTimer = 100.0f + static_cast<float>(t) * 2.0f;
            b.Act();
        }
        ASSERT_EQ(gm.attacks.size(), 6u);
        for (size_t i = 0; i < gm.attacks.size(); ++i) {
            const BossGameMain::Attack& a = gm.attacks[i];
            EXPECT_EQ(a.id, type == CMonsB900::kTypeCode ? 2900060 : 2900560);
            EXPECT_EQ(a.flagsA, 2u);
            EXPECT_EQ(a.flagsB, 0x10000u);
            EXPECT_EQ(a.extraFlags, 0u);
            EXPECT_FLOAT_EQ(a.damageScale, 1.0f);
            const float R = std::hypot(a.offset.x - b.leaderOffset.x, a.offset.y - b.leaderOffset.y);
            if ((i + 1) % 3 == 2) {
                EXPECT_GE(R, 0.49f);
                EXPECT_LE(R, 0.76f);
            } else {
                EXPECT_GE(R, 0.74f);
                EXPECT_LE(R, 7.01f);
            }
        }
        gm.attacks.clear();
    }
}

// Init with the 90-frame turn, the first decision, the scatter below half
// HP, the defeat restoring camera mode 1.
TEST_F(BossB900, LifeCycle) {
    auto* b = new TestB900;
    b->Aim(5.0f, 0.0f);
    b->Start();
    EXPECT_EQ(game.bossGaugeLayers, 0);
    EXPECT_EQ(b->cameraMode, 1);
    b->PlanCombo();  // state 1: a 90-frame wait
    EXPECT_EQ(b->planState, 3);
    EXPECT_EQ(b->comboCount, 0);
    int steps = 0;
    while (b->planState == 3 && steps < 200) {
        b->PlanCombo();
        EXPECT_EQ(b->moveOrder, 9);  // the wait turns toward the target
        ++b->aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 91);
    EXPECT_EQ(b->planState, 2);
    SeedWhere([](const std::function<int()>& r) { return r() % 100 < 70; });
    b->PlanCombo();
    EXPECT_GT(b->comboCount, 0);
    b->hp = 300.0f;
    b->lastHPPercent = 100;
    b->planState = 2;
    b->PlanCombo();
    EXPECT_EQ(b->planState, 9);
    EXPECT_EQ(b->attackCount, 1);
    b->SetCameraMode(4);
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraMode, 1);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
