// The swallowing boss and its variant: the catch at the bite's first stage
// only, the hold in the jaw (and a member leaving the party), the spit and
// its poison by immunity bit, the spit once every member is swallowed, the
// target given back to the leader, the decision rules at 50 and 51 % HP,
// the variant that never eats, the respawns by difficulty, and a model
// without its jaw.
#include <cmath>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bossb052.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

class TestB052 : public CMonsB052 {
public:
    explicit TestB052(int32_t type = CMonsB052::kMainType) {
        kind = 4;
        maxHp = hp = 2000.0f;
        typeCode = type;
    }
    int SetAnime(int id, int, int) override {
        layers[0].curAnime = id;
        return 1;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
    void Ids() {
        for (int i = 0; i < 7; ++i) moveAnims[i].anime = 300 + i;
    }
};

class BossB052 : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            members[i].typeCode = i + 1;
            members[i].SetPos(float(i), 2.0f, 0.0f);
            game.tables.party[i].actor = &members[i];
            gm.activeSlots[i] = i;
            gm.partyState[i] = i == 0 ? 2 : 1;
        }
        game.leader = &members[0];
    }
    void TearDown() override {
        ApplyQueuedCharChanges();
        GameFlagWrite(404, 0);
        for (int i = 0; i < 4; ++i) gm.activeSlots[i] = -1, gm.partyState[i] = 0;
        game.leader = &leader;
        game.tables.party[0].actor = &leader;
        for (int i = 1; i < 4; ++i) game.tables.party[i].actor = nullptr;
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    TestB052* Boss(int32_t type = CMonsB052::kMainType) {
        auto* b = new TestB052(type);
        b->OnInit();
        b->Ids();
        return b;
    }
    // The bite's first stage: members struck at the given stage.
    static void Bite(TestB052* b, int stage, std::initializer_list<CCharMgr*> struck) {
        b->swallowState = 1;
        b->layers[0].curAnime = b->moveAnims[0].anime;
        b->layers[0].processValue = stage;
        for (CCharMgr* c : struck) CMonsB052::OnAttackHit(b, c);
    }
    CombatPlayer members[4] = {CombatPlayer(1), CombatPlayer(1), CombatPlayer(1), CombatPlayer(1)};
};

TEST_F(BossB052, CatchOnlyAtTheFirstStageThenHoldAndSpit) {
    TestB052* b = Boss();
    Bite(b, 2, {&members[1]});
    EXPECT_EQ(b->swallowCount, 0);
    b->UpdateSwallow();  // no catch by the second stage: the bite stays a plain attack
    EXPECT_EQ(b->swallowState, 1);
    b->layers[0].curAnime = 0;
    b->UpdateSwallow();
    EXPECT_EQ(b->swallowState, 0);
    Bite(b, 1, {&members[1], &members[2], &members[1]});
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->swallowCount, 2);  // struck twice: one place
    EXPECT_EQ(members[1].carriedState, 3.0f);
    b->layers[0].processValue = 2;
    b->UpdateSwallow();
    EXPECT_EQ(b->swallowState, 2);
    EXPECT_EQ(b->layers[0].curAnime, b->moveAnims[1].anime);
    EXPECT_GE(b->timers[2], 150.0f * (b->difficultyLevel + 4));
    // A swallowed target other than the leader gives way to the leader.
    b->lockTarget = &members[2];
    b->UpdateSwallow();
    EXPECT_EQ(b->lockTarget, &members[0]);
    // The spit: poison unless bit 4 of the immunity mask is set.
    members[2].ailmentImmune = 0x10;
    b->swallowState = 3;
    b->layers[0].curAnime = b->moveAnims[2].anime;
    b->layers[0].processValue = 1;
    b->UpdateSwallow();
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->swallowState, 0);
    EXPECT_EQ(b->swallowCount, 0);
    EXPECT_EQ(members[1].carriedState, 0.0f);
    EXPECT_GE(members[1].conditionTimers[0], 1800.0f);
    EXPECT_EQ(members[2].conditionTimers[0], 0.0f);
    EXPECT_NE(members[1].forceVec.y, 0.0f);
}

TEST_F(BossB052, EveryMemberSwallowedSpitsAndTheLeaderStaysTheTarget) {
    TestB052* b = Boss();
    Bite(b, 1, {&members[0], &members[1], &members[2], &members[3], &leader});
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->swallowCount, 4);  // a fifth is ignored
    EXPECT_EQ(CMonsB052::CountFreeParty(), 0);
    b->swallowState = 2;
    b->timers[2] = 500.0f;
    b->lockTarget = &members[0];
    b->UpdateSwallow();
    EXPECT_EQ(b->lockTarget, &members[0]);  // a swallowed leader stays the target
    b->planState = 2;
    b->PlanCombo();
    EXPECT_EQ(b->timers[2], 0.0f);
    EXPECT_EQ(b->swallowState, 3);  // state 6: the spit
    EXPECT_EQ(b->layers[0].curAnime, b->moveAnims[2].anime);
}

TEST_F(BossB052, DecisionRulesAndTheVariant) {
    // Rule 2 needs 50 % exactly: at 50 near minionless the ATK4 pair may come
    // (state 11), at 51 never.
    for (int h : {50, 51}) {
        int pairs = 0;
        plat::SeedRand(9);
        for (int i = 0; i < 60; ++i) {
            TestB052* b = Boss();
            b->hp = b->maxHp * static_cast<float>(h) / 100.0f + 0.5f;
            b->leaderDistSq2 = 100.0f;
            b->leaderBearing = 0.0f;
            b->planState = 2;
            b->PlanCombo();
            if (b->seqMoves[0] == 8) ++pairs;
        }
        if (h == 50)
            EXPECT_GT(pairs, 0);
        else
            EXPECT_EQ(pairs, 0);
    }
    // The variant never eats: no near minion, and state 9 ends at once.
    TestB052* v = Boss(0x10001F);
    EXPECT_EQ(v->isMain, 0);
    EXPECT_EQ(v->NearestMinionDistSq(), 3.4028235e38f);
    v->planState = 9;
    v->subStep = 10;
    v->nextState = 2;
    v->Act();
    EXPECT_EQ(v->subStep, 90);
    v->Act();
    EXPECT_EQ(v->planState, 2);
    EXPECT_EQ(game.bossGaugeLayers, 0);
}

TEST_F(BossB052, RespawnsByDifficulty) {
    // Records 0..L+3 may ask for a minion: with those bound, nothing more.
    struct Case {
        uint32_t modeFlags;  // 4 is index 1 (L = -1), 2 is index 4 (L = 2)
        int records;
        float lo, hi;
    };
    for (const Case& c : {Case{4, 3, 150.0f, 165.0f}, Case{2, 6, 60.0f, 75.0f}}) {
        GameFlagWrite(404, static_cast<int32_t>(c.modeFlags));
        TestB052* b = Boss();
        ASSERT_EQ(b->summons.count, 6);
        for (int bound = c.records - 1; bound <= c.records; ++bound) {
            for (int i = 0; i < 6; ++i) {
                b->summons.slots[i] = SummonSlot{};
                if (i < bound) b->summons.slots[i].actor = &members[1], b->summons.slots[i].state = CBossC_Summon::kBound;
            }
            b->timers[0] = 0.0f;
            b->UpdateSummons();
            int asked = 0;
            for (int i = 0; i < 6; ++i) asked += b->summons.slots[i].state == 1;
            EXPECT_EQ(asked, bound < c.records ? 1 : 0) << c.modeFlags << " " << bound;
            EXPECT_GE(b->timers[0], c.lo);
            EXPECT_LE(b->timers[0], c.hi);
        }
    }
}

TEST_F(BossB052, WithoutTheJawTheHoldCarriesNothing) {
    TestB052* b = Boss();
    EXPECT_EQ(b->jawMatrix, nullptr);  // the test model has no "Bone_ago"
    members[1].SetPos(7.0f, 8.0f, 0.0f);
    Bite(b, 1, {&members[1]});
    b->layers[0].processValue = 2;
    b->UpdateSwallow();
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->swallowState, 2);
    EXPECT_FLOAT_EQ(members[1].Position().x, 7.0f);  // not moved, no fault
    // A swallowed member that leaves the party is parked.
    gm.activeSlots[1] = -1;
    b->UpdateSwallow();
    ApplyQueuedCharChanges();
    EXPECT_EQ(members[1].Position().x, -100000.0f);
    EXPECT_EQ(members[1].carriedState, 0.0f);
}

TEST_F(BossB052, CameraFramingKeepsItsSideAndPresetsFollowTheMoves) {
    TestB052* b = Boss();
    members[0].SetPos(0.0f, 0.0f, 0.0f);
    struct Case {
        float bossY;
        int32_t far;
    };
    // Depth y of the boss seen from the leader (camera yaw 0): far below -3,
    // near again only above 1.
    for (const Case& c : {Case{-2.0f, 0}, Case{-5.0f, 1}, Case{-2.0f, 1}, Case{0.5f, 1}, Case{2.0f, 0}, Case{-2.5f, 0}}) {
        b->SetPos(0.0f, c.bossY, 0.0f);
        b->UpdateCameraDirector();
        EXPECT_EQ(b->cameraFar, c.far) << c.bossY;
    }
    EXPECT_EQ(b->cameraPreset, 1);
    b->layers[0].curAnime = b->moveAnims[3].anime;  // no name data: still preset 1
    b->UpdateCameraDirector();
    EXPECT_EQ(b->cameraPreset, 1);
    b->hp = 0.0f;
    b->UpdateCameraDirector();
    EXPECT_EQ(b->cameraPreset, 4);
    EXPECT_FLOAT_EQ(b->camera.goals[CBossC_Camera::kDistance], 11.0f);
    // The look point stays within 3.5 of the leader.
    b->hp = 100.0f;
    b->SetPos(0.0f, -40.0f, 0.0f);
    for (int i = 0; i < 4; ++i) b->UpdateCameraDirector();
    EXPECT_NEAR(std::hypot(b->camera.focus.x, b->camera.focus.y), 3.5f, 1e-3f);
}

TEST_F(BossB052, ThreadsSwallowedMembersStepOnTheirWorkers) {
    // The boss holds and spits on one worker while three workers step the
    // members it holds: what it changes on them waits for the pass's end.
    // (Placed members: queued changes reach only placed characters.)
    CombatPlayer* held[3];
    for (int k = 0; k < 3; ++k) {
        held[k] = new CombatPlayer(1);
        held[k]->SetPos(float(k), 3.0f, 0.0f);
        game.tables.party[k + 1].actor = held[k];
    }
    TestB052* b = Boss();
    Bite(b, 1, {held[0], held[1], held[2]});
    ApplyQueuedCharChanges();
    b->layers[0].processValue = 2;
    b->UpdateSwallow();
    ASSERT_EQ(b->swallowState, 2);
    for (int frame = 0; frame < 30; ++frame) {
        std::vector<std::thread> workers;
        workers.emplace_back([&, frame] {
            ArrangePassLock pass(*b);
            if (frame == 20) {
                b->swallowState = 3;
                b->layers[0].curAnime = b->moveAnims[2].anime;
                b->layers[0].processValue = 1;
            }
            b->UpdateSwallow();
        });
        for (int k = 0; k < 3; ++k)
            workers.emplace_back([&, k] {
                CombatPlayer& m = *held[k];
                ArrangePassLock pass(m);
                const Vector4 p = m.Position();
                m.SetPosVec(Vector4(p.x, p.y, p.z + 0.001f));
                m.velocityVec = Vector4();
            });
        for (std::thread& t : workers) t.join();
        ApplyQueuedCharChanges();
        for (CombatPlayer* m : held) EXPECT_EQ(m->carriedState, frame < 20 ? 3.0f : 0.0f) << frame;
    }
    EXPECT_EQ(b->swallowCount, 0);
    for (int k = 1; k < 4; ++k) game.tables.party[k].actor = &members[k];
}

}  // namespace
}  // namespace actortest
