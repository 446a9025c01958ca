// The duelling boss: hover and weights by distance in the normal and the
// empowered state, the step sectors, the revival of two minions (their home
// cleared, not the boss's), the stun lift of the empowered state, and its
// life from init (current boss, fixed camera) to the defeat.
#include <cmath>

#include "actor/monster/bossb901.h"
#include "field/camera.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

class TestB901 : public CMonsB901 {
public:
    TestB901() {
        kind = 4;
        maxHp = hp = 800.0f;
        typeCode = 0x100090;
        baseMaxSpeed = maxSpeed = 0.2f;
        stunPiyoReg = 60;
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
    void Empower(int on) {
        ScrValue v;
        v.SetInt(on);
        SetChrVar(v, 34);
    }
    CallLog log;
};

class BossB901 : public MonsterTest {
protected:
    void TearDown() override {
        gm.camera = &gm.projecting;
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
};

TEST_F(BossB901, OptionsByDistanceAndState) {
    // Normal state at s = 100: hovering, options 3 or 6 only; option 7's
    // cooldown is set on every plan.
    int counts[2][8] = {};
    plat::SeedRand(3);
    for (int round = 0; round < 60; ++round) {
        for (int e = 0; e < 2; ++e) {
            TestB901 b;
            b.Empower(e);
            b.leaderDistSq2 = e ? 36.0f : 100.0f;
            b.PlanCombo();
            if (!e) {
                EXPECT_EQ(b.defaultMoveOrder, 3);
                EXPECT_EQ(b.bossTimers[7], 900);
            }
            if (b.lastOption >= 0) ++counts[e][b.lastOption];
        }
    }
    EXPECT_GT(counts[0][3], 0);
    EXPECT_GT(counts[0][6], 0);
    EXPECT_EQ(counts[0][3] + counts[0][6], 60);
    // Empowered at s = 36: weights 500, 1000 and 10000 for 0, 2 and 7.
    EXPECT_GT(counts[1][7], 40);
    EXPECT_EQ(counts[1][0] + counts[1][2] + counts[1][7], 60);
    // A running cooldown holds its option back.
    TestB901 held;
    held.leaderDistSq2 = 150.0f;  // only option 6
    held.bossTimers[6] = 5;
    held.PlanCombo();
    EXPECT_EQ(held.lastOption, -1);
    EXPECT_EQ(held.defaultMoveOrder, 1);  // closing in
}

TEST_F(BossB901, StepSectors) {
    // v along +y: h = yaw + 5 pi / 4.
    const float pi = 3.1415927f;
    struct Case {
        float h;
        const char* anime;
    };
    const Case cases[] = {{0.1f, "ANI_STEP_F"},     {pi / 2 + 1e-3f, "ANI_STEP_L"}, {pi / 2 - 1e-3f, "ANI_STEP_F"},
                          {pi + 1e-3f, "ANI_STEP_B"}, {1.5f * pi + 1e-3f, "ANI_STEP_R"}, {2 * pi - 0.1f, "ANI_STEP_R"}};
    for (const Case& k : cases)
        EXPECT_STREQ(CMonsB901::StepAnime(k.h - 1.25f * pi, Vector4(0, 1, 0)), k.anime) << k.h;
}

TEST_F(BossB901, EmpoweredStunAndRevival) {
    auto* b = new TestB901;
    b->OnInit();
    b->Empower(1);
    b->stunValue = 30;
    b->Act();
    EXPECT_EQ(b->stunValue, 0);
    EXPECT_EQ(b->stunPiyoReg, 9999999);
    b->Empower(0);
    b->Act();
    EXPECT_EQ(b->stunPiyoReg, 60);
    b->homePos = Vector4(1, 2, 3);
    TestMonster* m[3];
    for (TestMonster*& x : m) {
        x = new TestMonster;
        x->typeCode = CMonsB901::kMinionType;
        x->hp = 0.0f;
        x->maxHp = 70.0f;
        x->gold = 20.0f;
    }
    b->ReviveMinions();
    int back = 0;
    for (TestMonster* x : m) {
        if (x->hp < 1.0f) continue;
        ++back;
        EXPECT_EQ(x->homePos.x, -999999.0f);
        EXPECT_EQ(x->aiState, 4);
        EXPECT_EQ(x->gold, 0.0f);
        EXPECT_FLOAT_EQ(x->Position().z, b->Position().z + 15.0f);
    }
    EXPECT_EQ(back, 2);
    EXPECT_FLOAT_EQ(b->homePos.x, 1.0f);  // the boss keeps its home
}

TEST_F(BossB901, LifeCycle) {
    class Cam : public RecordingCamera {
    public:
        void SavePreset(int mode, int, int) override {
            presetMode = mode;
            presetSnapshot = reinterpret_cast<PresetSnapshot*>(this);
        }
        void SetBossCameraParams(const PresetCameraParams& p) override { last = p; }
        void ReleasePreset() override {
            ++released;
            presetMode = 0;
            presetSnapshot = nullptr;
        }
        PresetCameraParams last;
        int released = 0;
    } cam;
    gm.camera = &cam;
    auto* b = new TestB901;
    b->sabWord1 = 1;
    b->lockTarget = &leader;
    b->Action();
    EXPECT_EQ(game.currentBoss, b);
    EXPECT_EQ(cam.presetMode, 1);
    EXPECT_FLOAT_EQ(cam.last.distance, 12.75f);
    EXPECT_EQ(b->thinkDelay, 90);
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(cam.released, 0);
    b->defeatTimer = 40.0f;
    game.fieldFlags = 0x2;
    game.screenFade.FadeOut(0, 3);
    for (int i = 0; i < 5; ++i) game.screenFade.Step();
    b->OnDefeat(0);
    EXPECT_EQ(game.currentBoss, nullptr);
    EXPECT_EQ(cam.released, 1);
    game.fieldFlags = 0;
}

}  // namespace
}  // namespace actortest
