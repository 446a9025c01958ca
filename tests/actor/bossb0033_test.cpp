// The two-armed core boss: the pause after an action, the third-arm rules
// with both arms broken, the sides of the near attack, a broken arm's
// blocks, the regrowth choice, the core phase's entry, hop pattern and HP
// restore, and the revival that makes it killable.
#include <cmath>
#include <set>

#include "actor/crosschange.h"
#include "actor/monster/bossb0033.h"
#include "actor/motion/objset.h"
#include "libmisc/libcpu.h"
#include "field/objects/subatari.h"
#include "monster_support.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

constexpr float kDegB33T = 0.0174533f;

class TestB0033 : public CMonsB0033 {
public:
    TestB0033() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100086;
        // Parts bound from their set entries as the motion set binds them:
        // 0 and 1 the arms (HP mode 0: a tenth of the boss's), 2 skipped
        // (mode 2), 3 the core (mode 1, absolute HP).
        partCount = 4;
        partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * 4, "salist"));
        for (int i = 0; i < 4; ++i) {
            auto* p = new CSubAtari;
            SSubAtariSet e{};
            e.kind = 3;
            e.hpMode = i < 2 ? 0 : (i == 3 ? 1 : 2);
            e.hp = i == 3 ? 600 : 100;
            InitSubAtari(p, &e, 1);
            partList[i] = p;
        }
        for (int k = 0; k < kStates; ++k) animIds[k] = 200 + k;
    }
    int RequestAnime(int id, int, int) override {
        requested = id - 200;
        return 1;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
    void Ready() {
        OnInit();
        for (int k = 0; k < kStates; ++k) animIds[k] = 200 + k;
    }
    void Break(int slot) { partList[slot]->hp = 0.0f; }
    int32_t requested = -1;
};

int32_t ChrVarB33(CCharMgr& c, int n) {
    ScrValue v;
    c.GetChrVar(v, n);
    return v.IsFloat() ? static_cast<int32_t>(v.f) : v.i;
}

// A seed whose next draw, as the rolls read it, is below (or not) a value.
uint32_t SeedForRoll(float below, bool under) {
    for (uint32_t seed = 1;; ++seed) {
        plat::SeedRand(seed);
        const float roll = static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f;
        if ((roll < below) == under) return seed;
    }
}

class BossB0033 : public MonsterTest {
protected:
    void TearDown() override {
        ApplyQueuedCharChanges();
        GameFlagWrite(404, 0);
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    // The boss at the origin facing 0 (along -y), its target d ahead, a degrees off.
    TestB0033* Boss(float d, float degrees) {
        auto* b = new TestB0033;
        b->Ready();
        b->facing = 0.0f;
        b->lockTarget = &leader;
        const float a = degrees * kDegB33T;
        leader.SetPos(-d * std::sin(a), -d * std::cos(a), 0.0f);
        return b;
    }
};

TEST_F(BossB0033, PauseThenArmRules) {
    TestB0033* b = Boss(6.0f, 0.0f);
    EXPECT_EQ(b->slots[0].partIndex, 0);
    EXPECT_EQ(b->slots[1].partIndex, 1);
    EXPECT_EQ(b->slots[2].partIndex, 3);
    EXPECT_TRUE(b->condFlags & 0x40000);
    // After any action: the wait and 30 steps' pause at difficulty index 2.
    b->state = CMonsB0033::kAtk4;
    b->PlanCombo();
    EXPECT_EQ(b->requested, CMonsB0033::kWait);
    EXPECT_FLOAT_EQ(b->pauseTimer, 30.0f);
    b->PlanCombo();
    EXPECT_EQ(b->requested, CMonsB0033::kWait);  // still pausing: nothing new
    for (int i = 0; i < 30; ++i) b->Act();
    EXPECT_EQ(b->pauseTimer, 0.0f);
    // Straight ahead at 6 units, whole arms, a roll of 10: the first attack
    // on the side of the random bit.
    std::set<int32_t> sides;
    for (uint32_t seed : {SeedForRoll(25.0f, true), SeedForRoll(25.0f, true) + 1, 7u, 9u, 12u, 31u}) {
        plat::SeedRand(seed);
        const float roll = static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f;
        if (roll >= 25.0f) continue;
        plat::SeedRand(seed);
        b->state = CMonsB0033::kWait;
        b->pauseTimer = 0.0f;
        b->lastAttack = 0;
        b->PlanCombo();
        EXPECT_TRUE(b->state == CMonsB0033::kAtk1R || b->state == CMonsB0033::kAtk1L) << b->state;
        sides.insert(b->state);
    }
    EXPECT_FALSE(sides.empty());
}

TEST_F(BossB0033, BrokenArmsChooseAndBlock) {
    // Both arms broken (and standing broken): the sixth attack until it is used.
    TestB0033* b = Boss(10.0f, 0.0f);
    b->Break(0), b->Break(1);
    b->slots[0].breakTimer = b->slots[1].breakTimer = 21.0f;
    b->PlanCombo();
    EXPECT_EQ(b->state, CMonsB0033::kAtk6);
    EXPECT_EQ(b->atk6Used, 1);
    EXPECT_EQ(ChrVarB33(*b, 33), 3);
    // Afterwards a roll of 66 or more goes on to the leap and walk rules.
    // (The leader 10 units off stands in the middle band: a walk, a run or a
    // wait then; the sixth attack again only on later rolls below 66.)
    std::set<int32_t> after;
    plat::SeedRand(3);
    for (int i = 0; i < 40; ++i) {
        b->state = CMonsB0033::kWait;
        b->pauseTimer = 0.0f;
        b->lastAttack = 0;
        b->PlanCombo();
        after.insert(b->state);
    }
    EXPECT_TRUE(after.count(CMonsB0033::kAtk6));
    EXPECT_GT(after.size(), 1u);
    for (int32_t st : after)
        EXPECT_TRUE(st == CMonsB0033::kAtk6 || st == CMonsB0033::kWait || st == CMonsB0033::kWalk ||
                    st == CMonsB0033::kRun || st == CMonsB0033::kAtk5)
            << st;
    // Ten units, 20 degrees to the positive side, a roll of 10, right arm
    // broken: no right attack, no third attack; the arena rules decide.
    TestB0033* c = Boss(10.0f, 20.0f);
    c->Break(0);
    c->slots[0].breakTimer = 21.0f;
    plat::SeedRand(SeedForRoll(10.0f, true));
    c->PlanCombo();
    EXPECT_NE(c->state, CMonsB0033::kAtk2R);
    EXPECT_NE(c->state, CMonsB0033::kAtk3);
    // A newly broken arm waits for the boss to stand: the wait first.
    TestB0033* d = Boss(10.0f, 0.0f);
    d->Break(1);
    d->PlanCombo();
    EXPECT_EQ(d->requested, CMonsB0033::kWait);
    EXPECT_FLOAT_EQ(d->pauseTimer, 30.0f);
    d->Act();  // standing: the arm breaks now
    EXPECT_EQ(d->slots[1].breakTimer, 0.0f);
    for (int i = 0; i < 25; ++i) d->Act();
    EXPECT_FLOAT_EQ(d->slots[1].breakTimer, 21.0f);
    EXPECT_FLOAT_EQ(d->slots[1].brokenTime, 4.0f);
}

TEST_F(BossB0033, BlowsOnAnArmStayOnItUntilItBreaks) {
    // As the hit resolution strikes a part: its HP first, then its reaction.
    // An arm keeps what it lost (the boss's HP stays whole) and, once below
    // 2, it is broken: the boss stands and the arm breaks.
    TestB0033* b = Boss(10.0f, 0.0f);
    CSubAtari* arm = b->partList[1];
    const float whole = arm->hp;
    ASSERT_GT(whole, 2.0f);
    auto strike = [&](float amount) {
        arm->ChangeHP(-amount, 0, &leader);
        arm->ReactToHit(nullptr, 0, 0, 0, nullptr, 0, 0.0f, 0.0f, 0, &leader);
    };
    strike(1.0f);
    EXPECT_FLOAT_EQ(arm->hp, whole - 1.0f);
    EXPECT_FLOAT_EQ(b->hp, 1000.0f);
    EXPECT_FALSE(b->IsArmBroken(1));
    strike(whole - 2.5f);
    EXPECT_TRUE(b->IsArmBroken(1));
    EXPECT_FALSE(b->IsArmBroken(0));
    EXPECT_FLOAT_EQ(b->hp, 1000.0f);
    b->PlanCombo();
    EXPECT_EQ(b->requested, CMonsB0033::kWait);
    b->Act();
    EXPECT_EQ(b->slots[1].breakTimer, 0.0f);
    EXPECT_LT(b->slots[0].breakTimer, 0.0f);
}

TEST_F(BossB0033, RegrowthByBrokenTimes) {
    struct Case {
        float right, left;  // broken time, -1 whole
        int32_t state;
    };
    for (const Case& k : {Case{330.0f, -1.0f, CMonsB0033::kUni1}, Case{-1.0f, 330.0f, CMonsB0033::kUni2},
                          Case{330.0f, 290.0f, CMonsB0033::kUni3}, Case{400.0f, 200.0f, CMonsB0033::kUni1},
                          Case{300.0f, -1.0f, CMonsB0033::kWait}}) {
        TestB0033* b = Boss(10.0f, 0.0f);
        b->pauseTimer = 5.0f;  // no attack choice in the way
        for (int s = 0; s < 2; ++s) {
            const float t = s == 0 ? k.right : k.left;
            if (t < 0.0f) continue;
            b->Break(s);
            b->slots[s].breakTimer = 21.0f;
            b->slots[s].brokenTime = t;
        }
        b->requested = -1;
        b->PlanCombo();
        EXPECT_EQ(b->state, k.state) << k.right << " " << k.left;
        if (k.state == CMonsB0033::kUni1) {
            b->RegrowArm(0);
            EXPECT_FLOAT_EQ(b->partList[0]->hp, 100.0f);
            EXPECT_EQ(b->slots[0].breakTimer, -1.0f);
            EXPECT_EQ(b->BrokenTime(0), 0);
        }
    }
}

TEST_F(BossB0033, CorePhaseHopsAndRestore) {
    TestB0033* b = Boss(8.0f, 0.0f);
    b->hp = 1.5f;
    b->Act();
    EXPECT_EQ(b->corePhase, 1);
    EXPECT_EQ(b->state, CMonsB0033::kUni4);
    EXPECT_EQ(b->partList[0]->maxHp, 0.0f);
    EXPECT_EQ(b->partList[3]->maxHp, 600.0f);  // the core part keeps its HP
    // The sixteen-step pattern; the pushes of the two core attacks at the
    // heading and at the heading turned half round.
    Vector4 toward, away;
    const int32_t want[16] = {0, 18, 0, 18, 0, 18, 0, 20, 0, 18, 0, 18, 0, 18, 0, 19};
    for (int i = 0; i < 16; ++i) {
        b->forceVec = Vector4();
        b->PlanCombo();
        EXPECT_EQ(b->requested, want[i]) << i;
        if (i == 7) {
            EXPECT_EQ(ChrVarB33(*b, 34), 3);  // repeats at index 2, less one
            toward = b->forceVec;
        }
        if (i == 15) {
            away = b->forceVec;
            EXPECT_EQ(b->coreStep, 0);
        }
    }
    EXPECT_NEAR(std::hypot(toward.x, toward.y), 10.0f, 1e-4f);
    EXPECT_NEAR(toward.x, -away.x, 1e-4f);
    EXPECT_NEAR(toward.y, -away.y, 1e-4f);
    // The restore: 1000 from HP 1 gives 20 at once, then 20 a step.
    b->hp = 1.0f;
    b->hpToRestore = 1000.0f;
    b->Act();
    EXPECT_FLOAT_EQ(b->hp, 20.0f);
    b->Act();
    EXPECT_FLOAT_EQ(b->hp, 40.0f);
    EXPECT_FLOAT_EQ(b->partList[3]->hp, 40.0f);  // the core part follows
    for (int i = 0; i < 60; ++i) b->Act();
    EXPECT_FLOAT_EQ(b->hp, 1000.0f);
    EXPECT_EQ(b->hpToRestore, 0.0f);
    // Revived once the core animation is over: killable again.
    b->restoreStarted = 1;
    b->layers[0].curAnime = b->animIds[CMonsB0033::kWait];
    b->Act();
    EXPECT_EQ(b->revived, 1);
    EXPECT_FALSE(b->condFlags & 0x40000);
}

}  // namespace
}  // namespace actortest
