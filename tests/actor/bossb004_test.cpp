// The core bearer: the core break that fails when a core breaks before
// processValue 10, core open requests (0.5 lasts 5, 1000 stays open), the
// head core open only in the deep down, the down's length by difficulty and
// damage, the band edges of its plan (y 5, D 10 and 150), the camera
// presets with the variant hysteresis, and its life from the opening wait
// to the defeat.
#include <algorithm>
#include <cmath>
#include <vector>

#include "actor/charcombat.h"
#include "actor/motion/objset.h"
#include "actor/monster/bossb004.h"
#include "actor/monster/bossbase.h"
#include "boss_support.h"

namespace actortest {
namespace {

constexpr float kDegT004 = 0.0174533f;

class TestB004 : public TestBoss<CMonsB004> {
public:
    TestB004() : TestBoss(0x10008C) {
        defense = 40.0f;
    }
    void Start() { StartWith(600); }
    // One core update with a time step.
    void StepCores(float e) {
        elapsed = e;
        UpdateCores();
    }
};

class BossB004 : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        lib.Init(nullptr, nullptr);
        set = lib.CreateObjectSet("test", "b004");
        ObjectSet* s = lib.GetSet(set);
        s->subAtari.resize(5);
        // Cores of HP mode 0 (50 per mille of the boss's 1,000): their own HP.
        for (SSubAtariSet& e : s->subAtari) e = SSubAtariSet{}, e.kind = 1, e.hpMode = 0, e.hp = 50;
    }
    TestB004& Make() {
        auto* b = new TestB004;
        AttachParts(*b, 5);
        b->objSetLib = &lib;
        b->objSetId = set;
        b->Start();
        return *b;
    }
    ObjSetLibrary lib;
    int set = -1;
};

TEST_F(BossB004, CoresOpenOnRequestAndBreak) {
    TestB004& b = Make();
    CMonsB004::Core& foot = b.cores[0];
    EXPECT_EQ(foot.state, 1);
    EXPECT_FLOAT_EQ(foot.part->defense, 9999.0f);  // armoured from the start
    // A request of 0.5 counts as 5: opening (5 units), then open for 5.
    b.SetFloatVar(0, 0.5f);
    b.StepCores(1.0f);
    EXPECT_EQ(foot.state, 2);
    EXPECT_FLOAT_EQ(foot.openTimer, 5.0f);
    EXPECT_FLOAT_EQ(foot.part->defense, 40.0f);  // open: its own guard
    EXPECT_EQ(b.GetFloatVar(0), 0.0f);           // requests are cleared each frame
    int frames = 0;
    while (foot.state != 0 && frames < 50) b.StepCores(1.0f), ++frames;
    EXPECT_EQ(frames, 9);  // 4 more of the opening delay, 5 open
    EXPECT_FLOAT_EQ(foot.part->defense, 9999.0f);
    // A request of 1000 keeps it open until a smaller one replaces it.
    for (int i = 0; i < 6; ++i) b.StepCores(1.0f);  // the closing delay
    ASSERT_EQ(foot.state, 1);
    b.SetFloatVar(0, 1000.0f);
    for (int i = 0; i < 200; ++i) b.StepCores(1.0f);
    EXPECT_EQ(foot.state, 3);
    b.SetFloatVar(0, 2.0f);
    b.StepCores(1.0f);
    EXPECT_FLOAT_EQ(foot.openTimer, 4.0f);  // 2 counts as 5, less this frame
    // Broken while open: armoured, glowing, quake.
    foot.part->hp = 0.0f;
    b.StepCores(1.0f);
    EXPECT_EQ(foot.broken, 1);
    EXPECT_EQ(foot.state, 4);
    EXPECT_EQ(gm.bossCam.log.Count("StartQuake 0.5 0.05 5"), 1u);
    DeleteAllArranges();
}

// A core is struck through hit resolution as the game strikes it: closed it
// takes nothing; opened by a swing's request it keeps every blow until it
// breaks, and the boss's next core step marks it broken.
TEST_F(BossB004, AnOpenCoreKeepsItsBlowsUntilItBreaks) {
    TestB004& b = Make();
    for (int i = 0; i < b.partCount; ++i) b.partList[i]->ownerChar = &b;  // as binding the motion set does
    CMonsB004::Core& foot = b.cores[0];
    CSubAtari* part = foot.part;
    ASSERT_NE(part, nullptr);
    auto strike = [&] {
        AttackParams p;
        p.base = 30;
        p.factor = 1;
        const Vector4 at = part->Position();
        CCharMgr::ResolveAttackHit(nullptr, part, nullptr, 0, &p, nullptr, Vector4(at.x, at.y - 1.0f, at.z), at, 1.0f,
                                   at);
    };
    const float full = part->maxHp;
    strike();
    EXPECT_FLOAT_EQ(part->hp, full) << "a closed core is armoured";
    b.SetFloatVar(0, 150.0f);
    for (int i = 0; i < 6; ++i) b.StepCores(1.0f);
    ASSERT_EQ(foot.state, 3);
    strike();
    EXPECT_LT(part->hp, full) << "an open core keeps the blow";
    int blows = 1;
    while (part->hp >= 1.0f && blows < 50) strike(), ++blows;
    EXPECT_LT(part->hp, 1.0f);
    b.StepCores(1.0f);
    EXPECT_EQ(foot.state, 4);
    EXPECT_EQ(foot.broken, 1);
    EXPECT_FLOAT_EQ(part->defense, 9999.0f);  // armoured again once broken
    DeleteAllArranges();
}

TEST_F(BossB004, CoreBreakFailsOnAnEarlyBreak) {
    struct Case {
        int stageAtBreak;
        bool fails;
    };
    for (const Case& k : {Case{9, true}, Case{10, false}}) {
        SCOPED_TRACE(k.stageAtBreak);
        TestB004& b = Make();
        b.planState = 10;
        b.repeatCount = 10;
        b.Act();  // ANI_ATK6 starts with all five cores
        EXPECT_EQ(b.coresLeft, 5);
        EXPECT_EQ(b.GetAnime(-1), b.attackTable[8].anime);
        b.layers[0].processValue = k.stageAtBreak;
        b.cores[2].broken = 1;
        b.Act();
        EXPECT_EQ(b.coreBreakFailures, k.fails ? 1 : 0);
        EXPECT_EQ(b.GetAnime(-1), b.attackTable[k.fails ? 9 : 8].anime);
        b.layers[0].curAnime = -1;
        b.Act();
        EXPECT_EQ(b.planState, 2);
        EXPECT_EQ(b.attackCount, 1);
        DeleteAllArranges();
    }
}

TEST_F(BossB004, DownStagesAndTheHead) {
    struct Case {
        int level;
        float capped;  // the down's cap once the parts' damage reaches half the hands
    };
    for (const Case& k : {Case{2, 90.0f}, Case{-1, 180.0f}}) {
        SCOPED_TRACE(k.level);
        TestB004& b = Make();
        b.difficultyLevel = k.level;
        b.cores[0].broken = b.cores[1].broken = 1;
        b.UpdateDown();
        EXPECT_EQ(b.downStage, 1);
        EXPECT_EQ(b.planState, 5);
        EXPECT_FLOAT_EQ(b.timers[0], 900.0f);
        b.GetPart(0)->totalDamage = 60.0f;
        b.GetPart(1)->totalDamage = 40.0f;  // 100 = half of the hands' 2 x 100
        b.GetPart(2)->maxHp = b.GetPart(3)->maxHp = 100.0f;
        b.UpdateDown();
        EXPECT_FLOAT_EQ(b.timers[0], k.capped);
        // The head stays armoured in stage 1.
        b.layers[0].processValue = 1;
        b.UpdateCore(b.cores[4], 0, 0);
        EXPECT_EQ(b.cores[4].open, 0);
        // Both hands: the deep down, where the head opens at stage 1 only.
        b.cores[2].broken = b.cores[3].broken = 1;
        b.UpdateDown();
        EXPECT_EQ(b.downStage, 2);
        b.UpdateCore(b.cores[4], 0, 0);
        EXPECT_EQ(b.cores[4].open, 1);
        EXPECT_FLOAT_EQ(b.GetPart(4)->defense, 40.0f);
        b.layers[0].processValue = 2;
        b.UpdateCore(b.cores[4], 0, 0);
        EXPECT_EQ(b.cores[4].open, 0);
        EXPECT_FLOAT_EQ(b.GetPart(4)->defense, 9999.0f);
        // Time up: the cores come back and the boss gets up, then relocates.
        b.timers[0] = 0.0f;
        b.UpdateDown();
        EXPECT_EQ(b.downStage, 3);
        EXPECT_NE(b.stateFlags & 0x40000u, 0u);
        b.layers[0].curAnime = -1;
        b.UpdateDown();
        EXPECT_EQ(b.planState, 11);
        EXPECT_EQ(b.downStage, 0);
        DeleteAllArranges();
    }
}

TEST_F(BossB004, PlanBands) {
    struct Case {
        const char* what;
        float y, dsq;
        int hp;
        int mod, roll;
        int first, second;  // the pair, or first = the state with second 0
    };
    const Case cases[] = {
        {"y 5 exactly is in front", 5.0f, 200, 100, 100, 99, 11, 0},
        {"D 10 exactly: the middle table", 10.0f, 10, 100, 10, 5, 12, 7},
        {"D 150 exactly: the far table", 10.0f, 150, 100, 8, 5, 12, 12},
        {"D below 10: ANI_ATK13", 10.0f, 9, 100, 5, 0, 14, 0},
        {"half HP: the core break", 10.0f, 50, 50, 100, 0, 10, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestB004& b = Make();
        b.SetPos(0.0f, k.y, 0.0f);
        leader.SetPos(0.0f, k.y - std::sqrt(k.dsq), 0.0f);
        b.leaderDistSq2 = b.leaderDistSq = k.dsq;
        b.leaderBearing = 0.0f;
        b.hp = static_cast<float>(k.hp) * 10.0f;
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) {
            const uint32_t v = static_cast<uint32_t>(r());
            if (k.mod == 100) return v % 100 >= 25;  // in front and far: not ANI_ATK4
            return static_cast<int>(k.mod == 8 ? (v & 7) : v % static_cast<uint32_t>(k.mod)) == k.roll;
        });
        b.PlanCombo();
        if (k.second) {
            EXPECT_EQ(b.pattern, 15);
            EXPECT_EQ(b.pairFirst, k.first);
            EXPECT_EQ(b.pairSecond, k.second);
        } else {
            EXPECT_EQ(b.lastChoice == k.first || b.waitReturn == k.first || b.planState == k.first, true)
                << "state " << b.planState << " last " << b.lastChoice;
        }
        DeleteAllArranges();
    }
}

TEST_F(BossB004, CameraPresets) {
    TestB004& b = Make();
    struct Row {
        int type, variant, kind;
        float distance, perspective, height, pitch, speed;
        int style, clamp, state, frames;
    };
    const Row rows[] = {
        {1, 1, 1, 18, 46, 3.25f, 13, 1.0f / 50, 2, 0, 0, 60},   {2, 1, 3, 18, 46, 4, 7, 1.0f / 40, 2, 0, 0, 60},
        {3, 0, 0, 23, 46, 3.5f, 20, 1.0f / 60, 2, 0, 0, 60},     {6, 1, 0, 22, 46, 2, 25, 1.0f / 50, 2, 0, 0, 60},
        {5, 0, 3, 16.5f, 53, 3, 10, 1.0f / 15, 2, 0, 0, 60},     {7, 1, 2, 14.5f, 44, 1, 14, 1.0f / 40, 2, 0, 0, 60},
        {8, 0, 0, 14, 44, 2.5f, 1, 1, 3, 1, 2, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << "/" << r.variant << "/" << r.kind);
        b.SetCameraPreset(r.type, r.variant, r.kind);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.distance);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.perspective * kDegT004);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.height);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.pitch * kDegT004);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.style, r.style);
        EXPECT_EQ(b.clampOn, r.clamp);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.blendFrames, r.frames);
    }
    // The variant switches at u 10.5 and 7.5 and keeps its value between.
    struct Hyst {
        float u;
        int before, after;
    };
    for (const Hyst& h : {Hyst{11, 0, 1}, Hyst{9, 0, 0}, Hyst{9, 1, 1}, Hyst{7, 1, 0}}) {
        TestB004& c = Make();
        gm.bossCam.eye = Vector4(0, -10, 5);
        gm.bossCam.target = Vector4(0, 0, 0);
        leader.SetPos(0, 0, 0);
        c.SetPos(0, h.u, 0);
        c.cameraVariant = h.before;
        c.UpdateCamera();
        EXPECT_EQ(c.cameraVariant, h.after) << h.u;
    }
    DeleteAllArranges();
}

// The roll, every frame of the boss's update: the yaw limits ease to 45
// degrees at the preset's speed (1/50 for preset 1), and the near range
// widens while the leader stands behind the boss's line (u below 1.5).
TEST_F(BossB004, RollEasesTheYawLimitsEveryFrame) {
    TestB004& b = Make();
    b.initDone = 1;
    gm.bossCam.yaw = 0.0f;
    b.SetPos(0.0f, 0.0f, 0.0f);
    leader.SetPos(0.0f, 1.0f, 0.0f);  // u = -1
    leader.PublishPosition();
    for (int frame = 1; frame <= 60; ++frame) {
        gm.bossCam.blocks.clear();
        b.Update(0, 0, 0);
        ASSERT_EQ(gm.bossCam.blocks.size(), 1u) << frame;
        const PresetCameraParams& p = gm.bossCam.blocks.back();
        const float roll = 45.0f * kDegT004 * BossEase(std::min(frame / 50.0f, 1.0f));
        EXPECT_EQ(p.faceFromOther, 1) << frame;
        EXPECT_NEAR(p.yawMax, roll, 1e-4f) << frame;
        EXPECT_NEAR(p.yawMin, -roll, 1e-4f) << frame;
        EXPECT_FLOAT_EQ(p.nearRange, (1.5f + 1.0f) * 3.0f + 12.0f) << frame;
        EXPECT_FLOAT_EQ(p.nearExponent, 3.0f) << frame;
    }
    leader.SetPos(0.0f, -3.0f, 0.0f);  // u = 3
    leader.PublishPosition();
    gm.bossCam.blocks.clear();
    b.Update(0, 0, 0);
    ASSERT_EQ(gm.bossCam.blocks.size(), 1u);
    EXPECT_FLOAT_EQ(gm.bossCam.blocks.back().nearRange, 12.0f);
    EXPECT_NEAR(gm.bossCam.blocks.back().yawMax, 45.0f * kDegT004, 1e-4f);
    DeleteAllArranges();
}

TEST_F(BossB004, LifeCycle) {
    TestB004& b = Make();
    game.currentBoss = &b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b.cameraPreset, 1);
    EXPECT_EQ(b.stunGuard, 1);
    b.SetPos(0.0f, 10.0f, 0.0f);
    b.leaderDistSq2 = 50.0f;
    b.PlanCombo();
    int steps = 0;
    while (b.planState == 3 && steps < 200) {
        b.PlanCombo();
        ++b.aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 91);
    b.PlanCombo();
    EXPECT_EQ(b.pattern == 15 || b.planState == 14 || b.waitReturn == 14, true);
    // The pull only while the motion says 1.
    b.planState = 0;
    b.layers[0].curAnime = b.attackTable[7].anime;
    leader.SetPos(0.0f, 12.0f, 0.0f);
    b.layers[0].processValue = 1;
    b.Act();
    EXPECT_FLOAT_EQ(leader.externalPending.y, -0.5f);
    b.UpdateCamera();
    b.UpdateCameraRoll();
    ASSERT_FALSE(gm.bossCam.blocks.empty());
    b.hp = 0.0f;
    b.OnDefeat(0);
    EXPECT_EQ(b.cameraPreset, 8);
    ExpectReleasedAtFade(b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
