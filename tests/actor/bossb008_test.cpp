// The duelling boss: pauses inside and at the end of its chains, the chain
// builder with its grab ending and repeat rule, the guard and the counter
// window, the pressure meter and its bounds, the camera's framing
// hysteresis, the grab pull's limits (also while three workers step the
// leader), the party-size HP that a second set-up does not compound, and a
// life cycle from the chase to the defeat camera.
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "actor/monster/bossb008.h"
#include "actor/motion/objset.h"
#include "boss_support.h"

namespace actortest {
namespace {

class TestB008 : public CMonsB008 {
public:
    TestB008() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x10008D;
    }
    int SetAnime(int id, int, int) override {
        layers[0].curAnime = id;
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    bool IsForeignEffectNear(float r2) override {
        asked.push_back(r2);
        return effectNear;
    }
    void Ids() {
        for (int i = 0; i < kAnims; ++i) moveAnims[i].anime = 300 + i;
        waitAnim.anime = 299;
    }
    int32_t Queued() const { return comboCount ? comboQueue[0].head.actionType : 0; }
    bool effectNear = false;
    std::vector<float> asked;
};

class BossB008 : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        lib.Init(nullptr, nullptr);
        set = lib.CreateObjectSet("test", "hero");
        ObjectSet* s = lib.GetSet(set);
        for (const char* n : {"ANI_WAIT", "ANI_STEP_F", "ANI_ATK1", "ANI_GUARD", "ANI_WALK", "ANI_DAMAGE_F", "ANI_GUARDFIN",
                              "ANI_SP_C3", "ANI_KNOCKDOWN_F"}) {
            SAnimeSet a{};
            std::strncpy(a.name, n, sizeof a.name - 1);
            a.nameSum = MotionNameSum(a.name);
            s->animes.push_back(a);
        }
        hero.objSetLib = &lib;
        hero.objSetId = set;
        hero.aniParty[5] = Anime("ANI_STEP_F");
        hero.SetPos(0.0f, -3.0f, 0.0f);
        game.leader = &hero;
        game.tables.party[0].actor = &hero;
    }
    void TearDown() override {
        gm.specialItem = -1;
        game.leader = &leader;
        game.tables.party[0].actor = &leader;
        BossTest::TearDown();
    }
    int Anime(const char* name) const { return lib.FindAnime(set, name); }
    void Play(const char* name) { hero.layers[0].curAnime = Anime(name); }
    std::unique_ptr<TestB008> Boss() {
        auto b = std::make_unique<TestB008>();
        b->OnInit();
        b->Ids();
        b->initDone = 1;
        Aim(*b, 9.0f);
        return b;
    }
    // The leader straight ahead of the boss at squared distance d2.
    void Aim(TestB008& b, float d2) {
        b.SetPos(0.0f, 0.0f, 0.0f);
        b.facing = 0.0f;
        b.leaderDistSq2 = b.leaderDistSq = d2;
        b.leaderBearing = 0.0f;
        hero.SetPos(0.0f, -std::sqrt(d2), 0.0f);
    }
    ObjSetLibrary lib;
    int set = -1;
    CombatPlayer hero{1};
};

TEST_F(BossB008, ChainsPauseOnlyAfterTheirLastMove) {
    struct Case {
        int L;
        int32_t chain[3];
        int32_t lastAction, lastVariant;
    };
    // ATK4 closing a chain plays variant 2 from difficulty 0 on; ATK4 inside
    // a chain, or at difficulty -1, plays variant 0.
    for (const Case& c : {Case{0, {5, 6, 8}, 4, 2}, Case{-1, {5, 6, 8}, 4, 0}, Case{2, {8, 5, 0}, 1, 0},
                          Case{1, {12, 0, 0}, 39, 0}}) {
        auto b = Boss();
        b->difficultyLevel = c.L;
        std::copy(std::begin(c.chain), std::end(c.chain), b->chain);
        b->planState = CMonsB008::kRunChain;
        b->repeatCount = 0;
        std::vector<int32_t> waits, actions;
        for (int call = 0; call < 12 && b->planState != 2; ++call) {
            b->ClearCombo();
            b->PlanCombo();
            if (b->comboCount) waits.push_back(b->thinkDelayReload), actions.push_back(b->Queued());
        }
        int n = 0;
        while (n < 3 && c.chain[n]) ++n;
        ASSERT_EQ(static_cast<int>(waits.size()), n) << c.L;
        for (int i = 0; i + 1 < n; ++i) EXPECT_EQ(waits[i], 0) << c.L << " move " << i;
        const int base = actions.back() == 39 ? 11 - 5 * c.L : 15 - 7 * c.L;
        EXPECT_GE(waits.back(), base);
        EXPECT_LE(waits.back(), base + 3);
        EXPECT_EQ(actions.back(), c.lastAction);
        if (c.lastAction == 4) {
            EXPECT_EQ(b->GetIntVar(0), c.lastVariant) << c.L;
        }
    }
}

TEST_F(BossB008, BuildMoveChainByRangeWithTheGrabEnding) {
    struct Case {
        float d2;
        int32_t maxLen;
        bool grab;
        std::set<int32_t> firsts;  // the first move seen over many draws
        int32_t length;            // -1: any length from 1 to maxLen
    };
    for (const Case& c : {
             Case{10.0f, 2, true, {5, 12}, 2},    // 7 and 6 lead to no grab: an opener in reach goes first
             Case{100.0f, 2, true, {12}, 2},      // only the forward step reaches (its third band)
             Case{200.0f, 2, true, {}, 0},        // nothing in range or reach: no chain
             Case{10.0f, 1, true, {9}, 1},        // no room for an opener: the grab alone
             Case{10.0f, 3, false, {5, 6, 7}, -1} // ATK4 not allowed as a head
         }) {
        std::set<int32_t> firsts;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            auto b = Boss();
            Aim(*b, c.d2);
            plat::SeedRand(seed);
            int32_t out[3] = {};
            const int32_t n = b->BuildMoveChain(out, c.maxLen, CMonsB008::kTableA, c.grab, false);
            if (c.length >= 0) {
                ASSERT_EQ(n, c.length) << c.d2 << " seed " << seed;
            }
            if (n == 0) continue;
            ASSERT_LE(n, c.maxLen);
            firsts.insert(out[0]);
            if (c.grab) {
                EXPECT_EQ(out[n - 1], CMonsB008::kGrab);
            }
            if (c.grab && n == 2) {
                EXPECT_TRUE(out[0] == 8 || out[0] == 12 || out[0] == 5) << out[0];
            }
        }
        EXPECT_EQ(firsts, c.firsts) << c.d2 << " " << c.maxLen;
    }
    // A move whose last two picks repeat with a single successor stops; a
    // table of one row gives nothing.
    static const int8_t kRepeat[] = {5, 5, 0, 6, 5, 0, 0}, kOneRow[] = {5, 6, 0, 0};
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        auto b = Boss();
        plat::SeedRand(seed);
        int32_t out[3] = {};
        const int32_t n = b->BuildMoveChain(out, 3, kRepeat, false, false);
        EXPECT_FALSE(n == 3 && out[0] == out[1] && out[1] == out[2]) << seed;
        EXPECT_EQ(b->BuildMoveChain(out, 3, kOneRow, false, false), 0);
    }
}

TEST_F(BossB008, GuardCounterWindowAndEvades) {
    // CanCounter false (the counter lock runs): the guard only pauses.
    auto b = Boss();
    b->timers[4] = 5.0f;
    b->planState = CMonsB008::kGuard;
    b->moveWait = 9;
    b->PlanCombo();
    EXPECT_EQ(b->guardState, 0);
    EXPECT_EQ(b->thinkDelay, 9);
    EXPECT_NE(b->layers[0].curAnime, b->moveAnims[CMonsB008::kAniGuard].anime);
    // A helpless leader gives no counter either.
    b->timers[4] = 0.0f;
    Play("ANI_DAMAGE_F");
    EXPECT_FALSE(b->CanCounter());
    Play("ANI_SP_C3");
    Aim(*b, 90.0f);
    EXPECT_TRUE(b->CanCounter());  // a far leader in its SP_C3 motion
    Play("ANI_WAIT");
    EXPECT_FALSE(b->CanCounter());
    Aim(*b, 77.0f);
    EXPECT_TRUE(b->CanCounter());
    // The guard holds 7 units; a blocked hit plays GUARDFIN and opens the
    // 50-unit window in which the leader's hits are evaded.
    b->planState = CMonsB008::kGuard;
    b->PlanCombo();
    ASSERT_EQ(b->guardState, 1);
    EXPECT_EQ(b->timers[1], 7.0f);
    EXPECT_EQ(b->GetLayerFlags() & CMonsB008::kLayerGuard, static_cast<uint32_t>(CMonsB008::kLayerGuard));
    b->UpdateGuard();
    EXPECT_EQ(b->guardState, 1);
    b->SetLayerFlags(-1, 0x1);  // the hit was blocked
    b->UpdateGuard();
    EXPECT_EQ(b->guardState, 0);
    EXPECT_EQ(b->layers[0].curAnime, b->moveAnims[CMonsB008::kAniGuardFin].anime);
    EXPECT_EQ(b->timers[3], 50.0f);
    EXPECT_EQ(b->timers[2], 20.0f);
    EXPECT_EQ(b->GetLayerFlags() & (CMonsB008::kLayerGuard | 0x1), 0u);
    EXPECT_EQ(b->CheckEvade(b.get(), &hero), 1);
    EXPECT_EQ(b->CheckEvade(b.get(), &leader), 0);  // not the leader
    b->timers[3] = 0.0f;
    EXPECT_EQ(b->CheckEvade(b.get(), &hero), 0);
    // A guard that blocks nothing ends when timer 1 runs out, and the boss
    // waits its guard wait once the guard motion is over.
    b->planState = CMonsB008::kGuard;
    b->moveWait = 12;
    b->PlanCombo();
    b->timers[1] = 0.0f;
    b->UpdateGuard();
    EXPECT_EQ(b->guardState, 2);
    b->layers[0].curAnime = b->waitAnim.anime;
    b->thinkDelay = 0;
    b->UpdateGuard();
    EXPECT_EQ(b->guardState, 0);
    EXPECT_EQ(b->thinkDelay, 12);
    // In the counter window the decision at L = -1 never builds a chain:
    // the forward step or ATK2 at 50 % each; from L = 0 on it chains from D.
    std::set<int32_t> states;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        plat::SeedRand(seed);
        b->difficultyLevel = -1;
        b->timers[3] = 30.0f;
        b->planState = 2;
        b->PlanCombo();
        EXPECT_EQ(b->chain[0], 0);
        states.insert(b->planState);
    }
    EXPECT_EQ(states, (std::set<int32_t>{CMonsB008::kAtk2, CMonsB008::kStepF}));
    b->difficultyLevel = 0;
    b->planState = 2;
    b->PlanCombo();
    EXPECT_NE(b->chain[0], 0);
    EXPECT_EQ(b->chain[2], 0);  // two moves at most
    // An effect landing near: the evading step, searching right first when
    // the leader is far (d2 >= 40).
    b->timers[3] = 0.0f;
    b->effectNear = true;
    Aim(*b, 60.0f);
    b->hp = 1.0f;         // c = 50 + 20 + 10, x 1.5 when far: above 99, always
    b->difficultyLevel = 2;
    b->timers[5] = 100.0f;  // no low-HP grab chain
    b->planState = 2;
    b->prevState = CMonsB008::kGuard;
    b->PlanCombo();
    EXPECT_EQ(b->planState, CMonsB008::kEvade);
    EXPECT_EQ(b->evadeKind, 5);
    EXPECT_FLOAT_EQ(b->asked.back(), 60.0f * 0.5f + 15.0f);
}

TEST_F(BossB008, PressureRulesAndBounds) {
    struct Case {
        const char* what;
        const char* anime;
        int item;
        float moveY;  // the leader's last step along y (the boss lies at +y of it)
        int guardTimer, guardRequest;
        int start, expect;
    };
    for (const Case& c : {
             Case{"item 741 stepping in", "ANI_STEP_F", 741, 0.0f, 0, 0, 50, 51},
             Case{"item 741 stepping far", "ANI_STEP_F", 741, 0.0f, 0, 0, 50, 49},
             Case{"attacking", "ANI_ATK1", -1, 0.0f, 0, 0, 50, 60},
             Case{"guarding a hit", "ANI_GUARD", -1, 0.0f, 20, 0, 50, 70},
             Case{"guard up idle", "ANI_GUARD", -1, 0.0f, 0, 0, 50, 47},
             Case{"guard pressed", "ANI_GUARD", -1, 0.0f, 0, 3, 50, 50},
             Case{"walking in", "ANI_WALK", -1, 0.5f, 0, 0, 50, 52},
             Case{"walking away", "ANI_WALK", -1, -0.5f, 0, 0, 50, 47},
             Case{"waiting", "ANI_WAIT", -1, 0.0f, 0, 0, 1, 0},
             Case{"capped", "ANI_ATK1", -1, 0.0f, 0, 0, 995, 1000},
         }) {
        auto b = Boss();
        Aim(*b, std::strstr(c.what, "far") ? 40.0f : 9.0f);
        hero.SetPos(0.0f, -std::sqrt(b->leaderDistSq2), 0.0f);
        hero.stepDelta = Vector4(0.0f, c.moveY, 0.0f);
        hero.guardCount = static_cast<int8_t>(c.guardTimer);
        hero.justGuardTimer = static_cast<int8_t>(c.guardRequest);
        gm.specialItem = static_cast<int16_t>(c.item);
        Play(c.anime);
        b->pressure = c.start;
        b->UpdatePressure();
        EXPECT_EQ(b->pressure, c.expect) << c.what;
    }
    auto b = Boss();
    EXPECT_EQ(b->GetPressureLevel(), 0);
    b->pressure = 499;
    EXPECT_EQ(b->GetPressureLevel(), 1);
    b->pressure = 500;
    EXPECT_EQ(b->GetPressureLevel(), 2);
}

TEST_F(BossB008, CameraFramingHysteresis) {
    auto b = Boss();
    struct Case {
        float leaderY, leaderX;  // the boss stays at the origin; camera yaw 0
        int32_t far;
    };
    // Depth y = boss - leader: far from near when y < -8 or q >= 64; near
    // again only when y > -5 and q < 50.
    for (const Case& c : {Case{6.0f, 0.0f, 0}, Case{8.5f, 0.0f, 1}, Case{6.0f, 0.0f, 1}, Case{4.5f, 0.0f, 0},
                          Case{0.0f, 7.5f, 0}, Case{0.0f, 8.0f, 1}, Case{0.0f, 7.2f, 1}, Case{0.0f, 7.0f, 0}}) {
        hero.SetPos(c.leaderX, c.leaderY, 0.0f);
        b->UpdateCameraDirector();
        EXPECT_EQ(b->cameraFar, c.far) << c.leaderY << " " << c.leaderX;
    }
    // Presets follow the moves; the look point stays within 3 of the leader.
    hero.SetPos(0.0f, 30.0f, 0.0f);
    b->layers[0].curAnime = b->moveAnims[CMonsB008::kAniAtk10].anime;
    b->layers[0].processValue = 23;
    for (int i = 0; i < 4; ++i) b->UpdateCameraDirector();
    EXPECT_EQ(b->cameraPreset, 3);
    EXPECT_EQ(b->cameraVariant, 2);
    EXPECT_NEAR(std::hypot(b->camera.focus.x, b->camera.focus.y - 30.0f), 3.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b->camera.goals[CBossC_Camera::kDistance], 9.0f);
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraPreset, 4);
    EXPECT_EQ(b->cameraVariant, 0);
    EXPECT_EQ(b->zanzo.lifetime, 0);
    EXPECT_FLOAT_EQ(b->camera.goals[CBossC_Camera::kDistance], 7.0f);
}

TEST_F(BossB008, GrabPullLimitsAndFollowUp) {
    struct Case {
        float y;  // the leader's distance along -y
        bool pulled;
    };
    for (const Case& c : {Case{1.39f, false}, Case{1.41f, true}, Case{10.0f, true}, Case{10.1f, false}}) {
        auto b = Boss();
        hero.SetPos(0.0f, -c.y, 0.0f);
        hero.externalPending = Vector4();
        b->layers[0].curAnime = b->moveAnims[CMonsB008::kAniAtk10].anime;
        b->SetIntVar(2, 5);  // variable 35: the pull lasts five units
        b->Act();
        EXPECT_EQ(b->timers[6], 5.0f);
        EXPECT_EQ(b->GetIntVar(2), 0);
        if (c.pulled)
            EXPECT_NEAR(hero.externalPending.y, 0.1f, 1e-5f) << c.y;  // toward the boss
        else
            EXPECT_EQ(hero.externalPending.y, 0.0f) << c.y;
    }
    // Phase 10 arms the follow-up; a hit that the victim did not guard
    // switches to ATK11 at phase 11.
    auto b = Boss();
    b->layers[0].curAnime = b->moveAnims[CMonsB008::kAniAtk10].anime;
    b->layers[0].processValue = 10;
    b->Act();
    EXPECT_EQ(b->layers[0].processValue, 11);
    hero.layers[0].lastSetAnime = Anime("ANI_GUARDFIN");
    CMonsB008::OnAttackHit(b.get(), &hero);
    b->Act();
    EXPECT_EQ(b->layers[0].processValue, 11);  // guarded: no follow-up
    hero.layers[0].lastSetAnime = Anime("ANI_WAIT");
    CMonsB008::OnAttackHit(b.get(), &hero);
    b->Act();
    EXPECT_EQ(b->layers[0].processValue, 12);
    EXPECT_EQ(b->layers[0].curAnime, b->moveAnims[CMonsB008::kAniAtk11].anime);
    // The grab's end starts the cooldown.
    b->OnAnimeChanged(b->waitAnim.anime, b->moveAnims[CMonsB008::kAniAtk11].anime);
    EXPECT_GE(b->timers[5], 30.0f * (25 - 3 * b->difficultyLevel));
}

TEST_F(BossB008, DashStartsOnlyFromRestAndFar) {
    auto b = Boss();
    b->baseSpeed = 0.2f;
    for (float d2 : {499.0f, 500.0f}) {
        b->speedFactor = 1.0f;
        b->leaderDistSq2 = d2;
        b->Act();
        EXPECT_EQ(b->speedFactor, d2 >= 500.0f ? 3.0f : 1.0f);
    }
    EXPECT_FLOAT_EQ(b->maxSpeed, 0.6f);
    EXPECT_EQ(b->zanzo.lifetime, 10);
    EXPECT_FLOAT_EQ(b->GetFloatVar(0), std::sqrt(3.0f));
    b->aniRun = 77;
    b->layers[0].curAnime = 77;
    b->Act();
    EXPECT_EQ(b->speedFactor, 3.0f);  // still running
    b->layers[0].curAnime = b->waitAnim.anime;
    b->leaderDistSq2 = 100.0f;
    b->Act();
    EXPECT_EQ(b->speedFactor, 1.0f);
    EXPECT_EQ(b->zanzo.lifetime, 0);
}

TEST_F(BossB008, PartySizeScalesTheTableHpOnce) {
    for (int i = 1; i < 3; ++i) gm.activeSlots[i] = i;
    TestB008 b;
    b.maxHp = b.hp = 1000.0f;
    b.OnInit();
    EXPECT_EQ(b.maxHp, 3000.0f);
    b.hp = 10.0f;
    b.OnInit();  // again: still three times the table's value
    EXPECT_EQ(b.maxHp, 3000.0f);
    EXPECT_EQ(b.hp, 3000.0f);
    b.maxHp = 800.0f;  // a new table value (the stats refreshed)
    b.OnInit();
    EXPECT_EQ(b.maxHp, 2400.0f);
    for (int i = 1; i < 3; ++i) gm.activeSlots[i] = -1;
}

TEST_F(BossB008, LifeCycleFromTheChaseToTheDefeatCamera) {
    plat::SeedRand(7);
    auto b = Boss();
    EXPECT_EQ(b->planState, 1);
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->ailmentImmune, ~0x80u);
    EXPECT_EQ(b->cameraPreset, 1);
    // The chase: 50 units of walking along its facing, then decisions.
    b->PlanCombo();
    EXPECT_EQ(b->timers[7], 50.0f);
    EXPECT_EQ(b->moveOrder, 9);
    b->timers[7] = 0.0f;
    b->PlanCombo();
    EXPECT_EQ(b->planState, 2);
    // Decisions at close range queue moves; every plan leads back to 2.
    std::set<int32_t> actions;
    for (int step = 0; step < 200; ++step) {
        b->ClearCombo();
        b->thinkDelay = 0;
        b->PlanCombo();
        if (b->comboCount) actions.insert(b->Queued());
    }
    EXPECT_TRUE(actions.count(1) || actions.count(2) || actions.count(3)) << actions.size();
    // Hurt: the voice now and then; the boss's own spawn of its aura.
    const size_t before = gm.log.Count("Voice 871 872 873");
    for (int i = 0; i < 60; ++i) {
        b->hp = b->hp - 1.0f;
        b->PlayHurtVoice();
    }
    EXPECT_GE(gm.log.Count("Voice 871 872 873"), before + 1);
    b->hp = 0.0f;
    b->UpdateCameraDirector();
    EXPECT_EQ(b->cameraPreset, 4);
    b->OnDefeat(0);
    EXPECT_EQ(b->zanzo.lifetime, 0);
}

TEST_F(BossB008, ThreadsGrabPullsTheLeaderWhileWorkersStepIt) {
    // The boss pulls on one worker while three workers update: one drains
    // the leader's pending displacement as the vector job does, two push it
    // as other actors do. Nothing is lost.
    auto b = Boss();
    hero.SetPos(0.0f, -5.0f, 0.0f);
    hero.externalPending = Vector4();
    b->layers[0].curAnime = b->moveAnims[CMonsB008::kAniAtk10].anime;
    b->timers[6] = 1e9f;
    constexpr int kFrames = 200;
    float drained = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<std::thread> workers;
        workers.emplace_back([&] {
            ArrangePassLock pass(*b);
            b->Act();
        });
        workers.emplace_back([&] {
            SpinGuard g(hero.dispLock);
            drained += hero.externalPending.y;
            hero.externalPending = Vector4();
        });
        for (int k = 0; k < 2; ++k) workers.emplace_back([&] { hero.AddExternalDisplacement(Vector4(0.0f, 0.5f, 0.0f)); });
        for (std::thread& t : workers) t.join();
    }
    drained += hero.externalPending.y;
    EXPECT_NEAR(drained, kFrames * (0.1f + 1.0f), 1e-2f);
}

}  // namespace
}  // namespace actortest
