// The summoner boss and its minions: the eased body turn and the upper-body
// turn, ring placement, the first phase's choice with a minion down and its
// signals, the minion losses and the phase change, the weak point and the
// summon timer of the seventh attack, the summon limits by difficulty, the
// revival of a ring minion, the ring minion's shuffle at the draw 32767, the
// minions without their boss or with a wrong number, and boss and minions
// stepped on separate workers.
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bossb007.h"
#include "core/math_matrix.h"
#include "monster_support.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

constexpr float kDegB7 = 0.0174533f;

// Animation ids the tests give the classes' tables, so a test can "play" one.
template <class Base>
class Played : public Base {
public:
    int SetAnimeByName(const char* name, int, int) override {
        std::lock_guard<std::mutex> lock(logLock);
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    void Play(int id) { this->layers[0].curAnime = id; }
    int Queued() const { return this->comboCount ? this->comboQueue[0].head.actionType : 0; }
    size_t Count(const char* what) {
        std::lock_guard<std::mutex> lock(logLock);
        return log.Count(what);
    }
    CallLog log;
    std::mutex logLock;
};

class TestB007 : public Played<CMonsB007> {
public:
    TestB007() {
        kind = 4;
        maxHp = hp = 900.0f;
        typeCode = 0x10008C;
        SetName("b007");
    }
    void Ids() {
        for (int i = 0; i < kAnimes; ++i) animIds[i] = 100 + i;
    }
};

class TestE700X : public Played<CMonsE700X> {
public:
    explicit TestE700X(const char* typeName) {
        kind = 4;
        maxHp = hp = 50.0f;
        typeCode = 0x10007D;
        SetName(typeName);
    }
};

class TestE7009 : public Played<CMonsE7009> {
public:
    explicit TestE7009(const char* typeName) {
        kind = 4;
        maxHp = hp = 80.0f;
        typeCode = 0x1000A2;
        SetName(typeName);
    }
};

int32_t IntVar(CCharMgr& c, int n) {
    ScrValue v;
    c.GetChrVar(v, n);
    return v.IsFloat() ? static_cast<int32_t>(v.f) : v.i;
}

// A seed whose next draw is 32767.
uint32_t SeedForMaxDraw() {
    uint32_t inv = 214013u;  // Newton's iteration for the inverse of an odd number
    for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
    return (0x7FFF0000u - 2531011u) * inv;
}

class BossB007 : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        leader.SetPos(0.0f, 5.0f, 0.0f);
    }
    void TearDown() override {
        ApplyQueuedCharChanges();
        GameFlagWrite(404, 0);
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
};

TEST_F(BossB007, TurnsAndRing) {
    // Heading 3.0 to -3.0 goes the short way through pi, 25 steps at 0.04.
    float a = 3.0f;
    int steps = 0;
    for (float t = 0.0f; t < 1.0f; ++steps) {
        t = std::min(t + 0.04f, 1.0f);
        a = CMonsB007::EaseAngle(3.0f, -3.0f, t);
        EXPECT_TRUE(std::fabs(a) >= 3.0f - 1e-5f) << t;  // never through 0
    }
    EXPECT_NEAR(steps, 25, 1);
    EXPECT_FLOAT_EQ(a, -3.0f);
    EXPECT_NEAR(std::fabs(CMonsB007::EaseAngle(3.0f, -3.0f, 0.5f)), 3.14159f, 1e-3f);
    // Ring placement keeps the heading, clamps the distance to 10..14.6.
    struct Case {
        Vector4 p;
        float x, y;
    };
    for (const Case& c : {Case{Vector4(0, 5, 0), 0.0f, 10.0f}, Case{Vector4(0, 20, 0), 0.0f, 14.6f},
                          Case{Vector4(12, 0, 0), 12.0f, 0.0f}, Case{Vector4(-3, -4, 0), -6.0f, -8.0f}}) {
        float t = 0.0f;
        const Vector4 r = CMonsB007::OnRing(c.p, &t);
        EXPECT_NEAR(r.x, c.x, 1e-4f);
        EXPECT_NEAR(r.y, c.y, 1e-4f);
        EXPECT_NEAR(t, std::atan2(c.p.x, c.p.y), 1e-5f);
    }
    // The upper body: still under 15 degrees off; at 40 off to the 26 limit
    // at 1.5 degrees a step.
    auto* b = new TestB007;
    b->Ids();
    b->Play(b->animIds[CMonsB007::kAtk1]);
    b->facing = 0.0f;
    for (int i = 0; i < 10; ++i) b->TurnUpperBody(b->GetAnime(-1), 10.0f * kDegB7);
    EXPECT_EQ(b->layerAngle, 0.0f);
    b->TurnUpperBody(b->GetAnime(-1), 40.0f * kDegB7);
    EXPECT_NEAR(b->layerAngle, 1.5f * kDegB7, 1e-6f);
    for (int i = 0; i < 30; ++i) b->TurnUpperBody(b->GetAnime(-1), 40.0f * kDegB7);
    EXPECT_NEAR(b->layerAngle, 26.0f * kDegB7, 1e-6f);
    const Matrix4 want = MatrixRotationZ(26.0f * kDegB7);
    for (int k : {0, 1, 4, 5}) EXPECT_NEAR(b->layerHook.matrix.m[k], want.m[k], 1e-6f) << k;
    // The wait lets the body settle back, and it rests there (no swing
    // about the goal by a step either way).
    b->Play(b->animIds[CMonsB007::kWait]);
    for (int i = 0; i < 30; ++i) b->TurnUpperBody(b->GetAnime(-1), 40.0f * kDegB7);
    EXPECT_EQ(b->layerAngle, 0.0f);
    b->Play(b->animIds[CMonsB007::kAtk1]);
    b->layerAngle = 0.5f * kDegB7;
    b->TurnUpperBody(b->GetAnime(-1), 5.0f * kDegB7);
    EXPECT_EQ(b->layerAngle, 0.0f);
}

TEST_F(BossB007, PhaseAWithAMinionDownAndThePhaseChange) {
    auto* b = new TestB007;
    b->OnInit();
    EXPECT_EQ(game.currentBoss, b);
    EXPECT_EQ(game.bossGaugeLayers, 2);
    EXPECT_TRUE(b->condFlags & 0x40000);
    TestE700X* m[3] = {new TestE700X("0x"), new TestE700X("1x"), new TestE700X("2x")};
    for (TestE700X* x : m) x->OnInit();
    ApplyQueuedCharChanges();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b->e700x[i], m[i]);
    // Minion 1 falls: a ninth of the maximum HP, marked and announced.
    m[1]->hp = 0.0f;
    {
        ArrangePassLock pass(*m[1]);
        m[1]->OnDefeat(0);
        EXPECT_EQ(b->minionBits, 0u);  // the boss is changed after the pass
    }
    ApplyQueuedCharChanges();
    EXPECT_FLOAT_EQ(b->hp, 800.0f);
    EXPECT_EQ(b->minionBits, 2u);
    EXPECT_EQ(IntVar(*b, 33), 1);
    b->thinkDelay = 0;
    b->PlanCombo();
    EXPECT_EQ(b->Count("Set ANI_UNI2"), 1u);
    EXPECT_EQ(IntVar(*b, 34), 1);
    EXPECT_EQ(b->Queued(), 0);
    // Then: never "ANI_ATK2" (code 4); the signals only on minions 0 and 2.
    b->lockTarget = &leader;
    leader.SetPos(0.0f, -5.0f, 0.0f);  // straight ahead: no body turn
    plat::SeedRand(4);
    std::set<int> chosen;
    for (int i = 0; i < 60; ++i) {
        b->choiceDelay = 0.0f;
        b->pendingAttack = 0;
        b->PlanCombo();
        chosen.insert(b->pendingAttack);
        ApplyQueuedCharChanges();
    }
    EXPECT_EQ(chosen, (std::set<int>{3, 5}));
    EXPECT_GT(m[0]->Count("Set ANI_UNI1"), 0u);
    EXPECT_EQ(m[1]->Count("Set ANI_UNI1"), 0u);
    EXPECT_GT(m[2]->Count("Set ANI_UNI1"), 0u);
    // A waiting choice runs once its delay is out.
    b->pendingAttack = 5;
    b->choiceDelay = 1.0f;
    b->PlanCombo();
    EXPECT_EQ(b->Queued(), 3);
    EXPECT_EQ(b->lastCombo, 5);
    // The other two fall; after their announcements the next wait opens phase B.
    for (int n : {0, 2}) {
        m[n]->hp = 0.0f;
        m[n]->OnDefeat(0);
    }
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->minionBits, 7u);
    b->Ids();
    b->Play(b->animIds[CMonsB007::kWait]);
    b->Act();
    EXPECT_FALSE(b->PhaseB());  // two losses not announced yet
    b->PlanCombo();
    b->PlanCombo();
    EXPECT_EQ(b->phaseCamera, 1);
    b->Act();
    EXPECT_TRUE(b->PhaseB());
    EXPECT_FALSE(b->condFlags & 0x40000);
    EXPECT_EQ(b->Count("Set ANI_UNI") - b->Count("Set ANI_UNI2"), 1u);
}

TEST_F(BossB007, SeventhAttackAndSummonLimits) {
    auto* b = new TestB007;
    b->OnInit();
    b->Ids();
    b->lockTarget = &leader;
    b->facing = 0.0f;
    // The target 60 degrees off during "ANI_ATK7": no summon wait, variable
    // 35 at stage 1, the weak point open until the stage moves on.
    leader.SetPos(-5.0f * std::sin(60.0f * kDegB7), -5.0f * std::cos(60.0f * kDegB7), 0.0f);
    b->Play(b->animIds[CMonsB007::kAtk7]);
    b->layers[0].processValue = 1;
    b->summonTimer = 100.0f;
    b->Act();
    EXPECT_EQ(b->summonTimer, 0.0f);
    EXPECT_EQ(IntVar(*b, 35), 1);
    EXPECT_EQ(b->weakPointOpen, 1);
    b->layers[0].processValue = 2;
    b->Act();
    EXPECT_EQ(b->weakPointOpen, 0);
    // Limits: the row's (phase B), one more at 34 % HP or less.
    struct Case {
        uint32_t modeFlags;  // flag 404: 4 is index 1, 2 is index 4
        float hpShare;
        int32_t limit;
    };
    for (const Case& c : {Case{4, 1.0f, 1}, Case{2, 1.0f, 2}, Case{2, 0.3f, 3}, Case{4, 0.34f, 2}}) {
        GameFlagWrite(404, static_cast<int32_t>(c.modeFlags));
        b->minionBits = 15;
        b->Play(b->animIds[CMonsB007::kAtk1]);
        b->hp = b->maxHp * c.hpShare;
        b->choicesMade = 1;
        b->summonTimer = 0.0f;
        int32_t reached = -1;
        for (int32_t count = 0; count <= 4 && reached < 0; ++count) {
            b->minionCount = count;
            b->summonCharge = 0.0f;
            b->Act();
            if (b->summonCharge == 0.0f) reached = count;  // not charging: at the limit
            b->summonTimer = 0.0f;
        }
        EXPECT_EQ(reached, c.limit) << c.modeFlags << " " << c.hpShare;
    }
    ApplyQueuedCharChanges();
}

TEST_F(BossB007, RingMinionRevivalAndShuffle) {
    auto* b = new TestB007;
    b->OnInit();
    auto* r = new TestE7009("e1");
    r->OnInit();
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->e7009[0], r);
    // A parked minion comes back on the ring near the leader at (0, 5).
    r->hp = 0.0f;
    r->SetPos(-100000.0f, 0.0f, 0.0f);
    {
        ArrangePassLock pass(*b);
        b->SummonMinion();
    }
    EXPECT_EQ(b->minionCount, 0);
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->minionCount, 1);
    EXPECT_FLOAT_EQ(r->hp, 80.0f);
    EXPECT_NEAR(r->Position().x, 0.0f, 1e-4f);
    EXPECT_NEAR(r->Position().y, 10.0f, 1e-4f);
    EXPECT_NEAR(r->facing, 0.0f, 1e-5f);
    EXPECT_EQ(r->state, 0);
    EXPECT_TRUE(r->condFlags & 0x4);  // hidden until its first wait
    EXPECT_FLOAT_EQ(r->moveGoal.x, r->Position().x);
    // The shuffle's first draw 32767 stays inside the three codes.
    r->delay = 0.0f;
    r->ready = 1;
    r->cursor = 0;
    plat::SeedRand(SeedForMaxDraw());
    r->PlanCombo();
    EXPECT_EQ(std::multiset<int>(r->attackCodes, r->attackCodes + 3), (std::multiset<int>{2, 3, 4}));
    EXPECT_TRUE(r->Queued() >= 1 && r->Queued() <= 3);
    EXPECT_EQ(r->cursor, 1);
    // Its death frees a place and holds summoning off 360 more steps.
    r->hp = 0.0f;
    r->defeatTimer = 30.0f;
    r->deathHold = 0.0f;
    r->OnDefeat(0);
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->minionCount, 0);
    EXPECT_FLOAT_EQ(b->summonTimer, 360.0f);
    // A far leader facing away in phase B: behind it, on the ring.
    leader.SetPos(0.0f, 12.0f, 0.0f);
    leader.facing = 0.0f;
    r->PlaceOnRing(true);
    const float d = std::hypot(r->Position().x, r->Position().y);
    EXPECT_GE(d, 10.0f - 1e-4f);
    EXPECT_LE(d, 14.6f + 1e-4f);
}

TEST_F(BossB007, MinionsWithoutTheirBossOrWithAnotherNumber) {
    // No boss: both kinds stay on their own and their defeats reach nothing.
    auto* lone = new TestE700X("0x");
    auto* ring = new TestE7009("e2");
    lone->OnInit();
    ring->OnInit();
    EXPECT_EQ(lone->boss, nullptr);
    EXPECT_EQ(ring->boss, nullptr);
    lone->hp = ring->hp = 0.0f;
    ring->defeatTimer = 30.0f;
    lone->OnDefeat(0);
    ring->OnDefeat(0);
    ApplyQueuedCharChanges();
    // Numbers out of range leave a minion unlinked: no write past the tables.
    auto* b = new TestB007;
    b->OnInit();
    for (const char* name : {"3x", "x"}) {
        auto* m = new TestE700X(name);
        m->OnInit();
        EXPECT_EQ(m->boss, nullptr) << name;
    }
    for (const char* name : {"e4", "e0", "e"}) {
        auto* m = new TestE7009(name);
        m->OnInit();
        EXPECT_EQ(m->boss, nullptr) << name;
    }
    ApplyQueuedCharChanges();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b->e700x[i], nullptr);
        EXPECT_EQ(b->e7009[i], nullptr);
    }
    struct Case {
        const char* name;
        int n700x, n7009;
    };
    for (const Case& c : {Case{"0a", 0, -1}, Case{"2b", 2, -1}, Case{"e3", -1, 2}, Case{"a1", -1, 0}}) {
        EXPECT_EQ(CMonsE700X::NumberOf(c.name), c.n700x) << c.name;
        EXPECT_EQ(CMonsE7009::NumberOf(c.name), c.n7009) << c.name;
    }
}

TEST_F(BossB007, ThreadsBossAndMinionsOnSeparateWorkers) {
    auto* b = new TestB007;
    b->OnInit();
    b->Ids();
    b->minionBits = 15;
    b->lockTarget = &leader;
    TestE700X* signal[3] = {new TestE700X("0x"), new TestE700X("1x"), new TestE700X("2x")};
    TestE7009* ring[3] = {new TestE7009("e1"), new TestE7009("e2"), new TestE7009("e3")};
    for (TestE700X* m : signal) m->OnInit();
    for (TestE7009* m : ring) {
        m->OnInit();
        m->hp = 0.0f;
        m->SetPos(-100000.0f, 0.0f, 0.0f);
    }
    ApplyQueuedCharChanges();
    constexpr int kFrames = 40;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<std::thread> workers;
        workers.emplace_back([&] {
            ArrangePassLock pass(*b);
            b->choicesMade = 1;
            b->summonCharge = 30.0f;
            b->summonTimer = 0.0f;
            b->thinkDelay = 0;
            b->Act();
            b->PlanCombo();
        });
        workers.emplace_back([&, f] {
            for (TestE7009* m : ring) {
                ArrangePassLock pass(*m);
                m->Act();
                m->PlanCombo();
                if (f % 7 == 3 && m->hp >= 1.0f) {  // one falls now and then
                    m->hp = 0.0f;
                    m->defeatTimer = 30.0f;
                    m->deathHold = 0.0f;
                    m->OnDefeat(0);
                }
            }
        });
        workers.emplace_back([&, f] {
            for (TestE700X* m : signal) {
                ArrangePassLock pass(*m);
                m->Act();
                if (f == 5) {
                    m->hp = 0.0f;
                    m->OnDefeat(0);
                }
            }
        });
        for (std::thread& t : workers) t.join();
        ApplyQueuedCharChanges();
        int alive = 0;
        for (TestE7009* m : ring) alive += m->hp >= 1.0f && !m->defeatHandled;
        EXPECT_EQ(b->minionCount, alive) << f;
        EXPECT_LE(b->minionCount, 3);
    }
    EXPECT_GT(b->summonTimer, 0.0f);
}

}  // namespace
}  // namespace actortest
