// The swimming boss: the second form's option weights as a decision table,
// the plan that walks back to its anchor first, the grab of the members at
// its eye with the hold and the throw, the current of the first form, the
// half-HP hand-over to the map event, the second form's parts set up from
// copies of the shared definitions, and its life from init to the defeat.
#include <cmath>
#include <cstring>
#include <thread>

#include "actor/crosschange.h"
#include "actor/monster/bossb001.h"
#include "actor/motion/objset.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "monster_support.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

class TestB001 : public CMonsB001 {
public:
    TestB001() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100082;
        baseMaxSpeed = maxSpeed = 0.2f;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    void Form(int second) {
        ScrValue v;
        v.SetInt(second);
        SetChrVar(v, 33);
    }
    int32_t Var34() {
        ScrValue v;
        GetChrVar(v, 34);
        return v.i;
    }
    CallLog log;
};

class BossB001 : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        for (int k = 0; k < 4; ++k) {
            members[k] = new CombatPlayer(1);
            members[k]->typeCode = k + 1;
            game.tables.party[k + 1].actor = members[k];
            gm.activeSlots[k] = k + 1;
            gm.partyState[k + 1] = k == 0 ? 2 : 1;
        }
        game.leader = members[0];
    }
    void TearDown() override {
        gm.camera = &gm.projecting;
        for (int k = 0; k < 4; ++k) game.tables.party[k + 1].actor = nullptr;
        game.leader = &leader;
        DeleteAllArranges();  // the boss frees its model
        MonsterTest::TearDown();
    }
    // A second-form boss at its anchor with an eye node at (x, y, z).
    TestB001* Boss(const Vector4& eye) {
        auto* b = new TestB001;
        eyeModel = NewObj("root");
        CObj* e = eyeModel->AddChild("Bone_eye", -1);
        e->m_world.Identity();
        e->m_world.Translate(eye.x, eye.y, eye.z);
        b->modelRoot = eyeModel;
        b->Form(1);
        b->OnInit();
        b->initDone = 1;
        b->SetPosVec(b->anchors[0]);
        return b;
    }
    // A second-form boss of four parts over `lib`'s set "b001", whose entries
    // (kinds 47 to 50) carry `flags` and 100 HP.
    TestB001* PartsBoss(ObjSetLibrary& lib, int flags) {
        const int set = lib.CreateObjectSet("b001", "b001");
        if (set < 0) {
            ADD_FAILURE() << "no object set";
            return nullptr;
        }
        for (int kind : {47, 48, 49, 50}) {
            SSubAtariSet e{};
            e.kind = kind;
            e.flags = flags;
            e.hpMode = 0;
            e.hp = 100;
            lib.GetSet(set)->subAtari.push_back(e);
        }
        auto* b = new TestB001;
        b->objSetLib = &lib;
        b->objSetId = set;
        b->partCount = 4;
        b->partList = static_cast<CSubAtari**>(CoreMalloc(4 * sizeof(CSubAtari*), "salist"));
        for (int i = 0; i < 4; ++i) b->partList[i] = new CSubAtari;
        b->Form(1);
        return b;
    }
    void Place(int k, const Vector4& p) {
        members[k]->SetPosVec(p);
        members[k]->PublishPosition();
    }
    CombatPlayer* members[4] = {};
    CObj* eyeModel = nullptr;
};

TEST_F(BossB001, SecondFormWeights) {
    TestB001* b = Boss(Vector4());
    const Vector4 a = b->anchors[0];
    // Toward the arena's middle from the anchor: u is 1.
    Vector4 in(CMonsB001::kAnchorGoal.x - a.x, CMonsB001::kAnchorGoal.y - a.y, 0.0f);
    const float n = std::sqrt(in.x * in.x + in.y * in.y);
    in = Vector4(in.x / n, in.y / n, 0.0f);
    struct Case {
        const char* what;
        float dist;      // along the inward direction (negative: behind the anchor)
        int held;        // members held (0..4), from slot 0
        int cooldown;    // option given a running cooldown, -1 none
        int last;        // the last option, -1 none
        int32_t w[8];
    };
    const Case cases[] = {
        {"middle range", 12, 0, -1, -1, {100, 0, 400, 400, 100, 200, 100, 300}},
        {"close", 8, 0, -1, -1, {100, 0, 800, 800, 100, 400, 100, 300}},
        {"far", 17, 0, -1, -1, {50, 0, 0, 0, 100, 0, 100, 300}},
        {"behind", -8, 0, -1, -1, {50, 0, 0, 0, 100, 0, 100, 300}},
        {"cooldown and last", 8, 0, 7, 2, {100, 0, 0, 800, 100, 400, 100, 0}},
        {"some held", 8, 2, -1, -1, {0, 100, 0, 800, 100, 400, 0, 0}},
        {"all held", 8, 4, -1, -1, {0, 100, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        b->leaderOffset = Vector4(in.x * k.dist, in.y * k.dist, 0.0f);
        b->leaderDistSq2 = k.dist * k.dist;
        for (int i = 0; i < 8; ++i) b->bossTimers[i] = i == k.cooldown ? 10 : 0;
        b->lastOption = k.last;
        for (int i = 0; i < 4; ++i) b->held[i] = i < k.held ? members[i] : nullptr;
        b->holding = k.held > 0;
        int32_t w[8];
        b->OptionWeights(w);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], k.w[i]) << k.what << " option " << i;
    }
    for (CCharMgr*& h : b->held) h = nullptr;
}

TEST_F(BossB001, PlanReturnsToItsAnchorFirst) {
    TestB001* b = Boss(Vector4());
    b->leaderDistSq2 = 64.0f;
    b->SetPos(b->anchors[0].x + 3.0f, b->anchors[0].y, b->anchors[0].z);
    b->PlanCombo();
    EXPECT_EQ(b->moveOrder, 7);
    EXPECT_FLOAT_EQ(b->moveGoal.x, b->anchors[0].x);
    EXPECT_EQ(b->comboCount, 0);  // no option ran
    EXPECT_GT(b->bossTimers[b->lastOption], -1);
    // At the anchor every weight 0 still gives option 0 and its cooldown.
    b->SetPosVec(b->anchors[0]);
    for (int i = 0; i < 8; ++i) b->bossTimers[i] = 5;
    b->lastOption = -1;
    b->PlanCombo();
    EXPECT_EQ(b->lastOption, 0);
    EXPECT_EQ(b->bossTimers[0], 1200);
    EXPECT_EQ(b->Var34(), 1);
    // The grab series queues its twelve commands and marks variable 34.
    for (int i = 0; i < 8; ++i) b->bossTimers[i] = i == 7 ? 0 : 5;
    b->leaderOffset = Vector4(-1, 1, 0);
    b->PlanCombo();
    ASSERT_EQ(b->lastOption, 7);
    EXPECT_EQ(b->comboCount, 12);
    EXPECT_EQ(b->comboQueue[0].head.actionType, 47);
    EXPECT_EQ(b->comboQueue[11].head.actionType, 72);
    EXPECT_EQ(b->Var34(), 2);
    EXPECT_EQ(b->bossTimers[7], 3600);
}

TEST_F(BossB001, GrabHoldsAtTheEyeAndThrows) {
    const Vector4 eye(-330.0f, 618.0f, -37.0f);
    TestB001* b = Boss(eye);
    b->uniAnimes[1] = 21;
    b->atk2Anime = 22;
    Place(0, Vector4(eye.x + 1.0f, eye.y, eye.z));
    Place(1, Vector4(eye.x, eye.y + 3.5f, eye.z));
    Place(2, Vector4(eye.x + 5.0f, eye.y, eye.z));  // out of reach
    Place(3, Vector4(eye.x, eye.y - 1.0f, eye.z));
    members[3]->stateFlags |= 0x8;  // cannot be held
    b->layers[0].curAnime = 21;
    b->layers[0].processValue = 100;
    b->Act();
    EXPECT_EQ(b->layers[0].processValue, 101);
    EXPECT_EQ(b->held[0], members[0]);
    EXPECT_EQ(b->held[1], members[1]);
    EXPECT_EQ(b->held[2], nullptr);
    EXPECT_EQ(b->held[3], nullptr);
    EXPECT_EQ(b->holding, 1);
    auto* p0 = static_cast<CPlayer*>(members[0]);
    EXPECT_EQ(p0->carrier, b);
    // Held: at the eye, half a unit below (even slot) or above (odd slot).
    b->Update(0, 0, 0);
    ApplyQueuedCharChanges();  // the members change after the pass
    EXPECT_NEAR(members[0]->Position().z, eye.z - 0.5f, 1e-4f);
    EXPECT_NEAR(members[1]->Position().z, eye.z + 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(p0->carriedState, 1000000.0f);
    // The throw: two ahead of the eye, damaged by a tenth of the maximum, let go.
    b->facing = 0.0f;
    b->layers[0].curAnime = 22;
    b->layers[0].processValue = 100;
    const float before = members[0]->hp;
    b->Act();
    EXPECT_EQ(b->holding, 0);
    EXPECT_EQ(b->held[0], nullptr);
    EXPECT_NEAR(members[0]->Position().y, eye.y - 2.0f, 1e-3f);
    EXPECT_LT(members[0]->hp, before);
    EXPECT_EQ(p0->carrier, nullptr);
    EXPECT_FLOAT_EQ(p0->releaseCountdown, 60.0f);
}

TEST_F(BossB001, CurrentPullsMembersInItsSector) {
    auto* b = new TestB001;
    b->OnInit();
    b->initDone = 1;
    const Vector4 S = CMonsB001::kSwimCentre;
    b->SetPos(S.x, S.y - 20.0f, -60.0f);
    // B = pi - AngleOf(0, -20) = 0: members at bearings just past the boss's are pulled.
    struct Case {
        float angle;
        bool pulled;
    };
    const Case cases[] = {{0.0f, true}, {1.0f, true}, {-0.3f, true}, {2.0f, false}, {-1.0f, false}};
    for (int k = 0; k < 4; ++k) members[k]->externalPending = Vector4();
    for (size_t i = 0; i < 4; ++i) {
        // AngleOf(x, y) is atan2(x, y): the member's q is the case's angle.
        const float phi = 3.1415927f - cases[i].angle;
        const Vector4 at(10.0f * std::sin(phi), 10.0f * std::cos(phi), 0.0f);
        Place(static_cast<int>(i), Vector4(S.x + at.x, S.y + at.y, -60.0f));
    }
    b->layers[0].curAnime = -1;
    b->Update(0, 0, 0);
    ApplyQueuedCharChanges();
    for (size_t i = 0; i < 4; ++i) {
        const Vector4& e = members[i]->externalPending;
        EXPECT_EQ(e.x != 0.0f || e.y != 0.0f, cases[i].pulled) << cases[i].angle;
    }
}

// The first form swims round its centre: each step its destination lies on
// the circle of radius 40.1563 a sixth of a turn on from its own bearing (the
// turn that points (0, -1, 0) from the centre at the boss).
TEST_F(BossB001, FirstFormSwimsOnRoundItsCentre) {
    auto* b = new TestB001;
    b->OnInit();
    b->initDone = 1;
    b->layers[0].curAnime = -1;
    const Vector4 S = CMonsB001::kSwimCentre;
    Place(0, Vector4(S.x, S.y - 30.0f, -60.0f));
    game.stepCounter = 1;
    for (float bearing : {0.0f, 1.0f, 2.5f, -2.0f}) {
        SCOPED_TRACE(bearing);
        b->SetPos(S.x + 15.0f * std::sin(bearing), S.y - 15.0f * std::cos(bearing), -60.0f);
        b->Update(0, 0, 0);
        ApplyQueuedCharChanges();
        const float to = bearing - 1.0472f;
        EXPECT_NEAR(b->moveGoal.x, S.x + 40.1563f * std::sin(to), 1e-3f);
        EXPECT_NEAR(b->moveGoal.y, S.y - 40.1563f * std::cos(to), 1e-3f);
        EXPECT_FLOAT_EQ(b->moveGoal.z, -60.0f);  // at the leader's height
    }
}

// The first form's plan measures how far the leader's bearing lies before
// the boss's (wrapped into [0, 2 pi)): within 0.75 it bites (attack 1, then
// a cooldown of 150), beyond 1.0472 it dashes.
TEST_F(BossB001, FirstFormBitesOrDashesByTheLeadersBearing) {
    const Vector4 S = CMonsB001::kSwimCentre;
    // A seed whose first roll (r) is below 100: both moves are open to it.
    uint32_t seed = 1;
    for (;; ++seed) {
        plat::SeedRand(seed);
        if (plat::Rand() % 1000 < 100) break;
    }
    struct Case {
        float ahead;  // the leader's bearing before the boss's
        bool bite, dash;
    };
    const Case cases[] = {{0.3f, true, false}, {0.9f, false, false}, {1.5f, false, true}, {-0.3f, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ahead);
        auto* b = new TestB001;
        b->OnInit();
        const float boss = 1.2f, leader = boss - k.ahead;
        b->SetPos(S.x + 20.0f * std::sin(boss), S.y - 20.0f * std::cos(boss), -60.0f);
        Place(0, Vector4(S.x + 30.0f * std::sin(leader), S.y - 30.0f * std::cos(leader), -60.0f));
        plat::SeedRand(seed);
        b->PlanCombo();
        EXPECT_EQ(b->bossTimers[0], k.bite ? 150 : 0);
        EXPECT_EQ(b->log.Count("Set ANI_SWIM_DASH"), k.dash ? 1u : 0u);
        EXPECT_EQ(b->aiTimer, k.bite || k.dash ? 999999u : 5u);
        EXPECT_EQ(b->defaultMoveOrder, 7);
    }
}

// Every 32nd step the first form parks its felled minions once their defeat
// has faded out, or brings one back: none is left lying.
TEST_F(BossB001, FirstFormParksOrRevivesItsFelledMinions) {
    auto* b = new TestB001;
    b->OnInit();
    b->initDone = 1;
    const Vector4 S = CMonsB001::kSwimCentre;
    b->SetPos(S.x, S.y - 20.0f, -60.0f);
    b->layers[0].curAnime = -1;
    Place(0, Vector4(S.x, S.y - 30.0f, -60.0f));
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        auto* minion = new TestMonster;
        minion->typeCode = CMonsB001::kMinionType;
        minion->inTimeWindow = 1;  // within its hours
        minion->SetPos(S.x + 5.0f, S.y, -60.0f);
        minion->PublishPosition();
        FellAndFade(*minion);
        for (int i = 0; i < 5; ++i) minion->OnDefeat(0);
        ASSERT_EQ(minion->deathHold, 0.0f);
        plat::SeedRand(seed * 7919u);  // spread: the first draws of small seeds are all small
        game.stepCounter = 32 * seed;
        b->Update(0, 0, 0);
        ApplyQueuedCharChanges();
        EXPECT_TRUE(minion->Position().x < -20000.0f || minion->hp >= 1.0f) << minion->Position().x;
    }
}

TEST_F(BossB001, HalfHpHandsOverToTheMapEvent) {
    auto* b = new TestB001;
    b->OnInit();
    b->initDone = 1;
    EXPECT_EQ(game.currentBoss, b);
    EXPECT_EQ(game.bossGaugeLayers.load(), 1);
    EXPECT_EQ(b->Var34(), 0);
    b->SetPos(CMonsB001::kSwimCentre.x, CMonsB001::kSwimCentre.y - 20.0f, -60.0f);
    b->hp = 499.0f;
    EXPECT_EQ(b->Update(0, 0, 0), 0);
    EXPECT_EQ(b->initDone, 0);
    EventLabel label;
    ASSERT_TRUE(game.TakeEventLabel(&label));
    EXPECT_STREQ(label.label, "mp3312:ev_boss2ndstart");
    // Afterwards the action only waits: no re-initialisation in the first form.
    b->PushCombo(3, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(b->Action(), 0);
    EXPECT_EQ(b->comboCount, 0);
    EXPECT_EQ(b->initDone, 0);
}

TEST_F(BossB001, SecondFormSetsItsPartsUpFromCopies) {
    ObjSetLibrary lib;
    lib.Init(nullptr, nullptr);
    TestB001* b = PartsBoss(lib, 0x8);
    ASSERT_NE(b, nullptr);
    const ObjectSet* s = lib.GetSet(b->objSetId);
    b->hp = 10.0f;
    b->OnInit();
    EXPECT_EQ(b->hp, b->maxHp);
    EXPECT_EQ(b->eyePartIndex, 0);
    EXPECT_EQ(b->bodyPartIndex, 2);
    EXPECT_EQ(b->feelerPartIndex, 3);
    EXPECT_FLOAT_EQ(b->GetPart(0)->maxHp, 30.0f);
    EXPECT_FLOAT_EQ(b->GetPart(0)->defense, 999999.0f);
    EXPECT_FLOAT_EQ(b->GetPart(2)->maxHp, 500.0f);
    EXPECT_FLOAT_EQ(b->GetPart(2)->defense, 0.0f);
    EXPECT_EQ(b->stateFlags & 0x1000u, 0x1000u);
    // The shared definitions are untouched.
    for (const SSubAtariSet& e : s->subAtari) {
        EXPECT_EQ(e.hp, 100);
        EXPECT_EQ(e.flags, 0x8);
        EXPECT_EQ(e.hpMode, 0);
    }
    b->objSetLib = nullptr;
    lib.ReleaseAll();
}

// The second form sets its parts up in its first step on a worker while the
// leader's step on another looks over the placed objects for trigger
// volumes (the parts are placed objects): the parts are rewritten once the
// pass is over.
TEST_F(BossB001, ThreadsTheSecondFormSetsItsPartsUpAfterThePass) {
    ObjSetLibrary lib;
    lib.Init(nullptr, nullptr);
    TestB001* b = PartsBoss(lib, 0);
    ASSERT_NE(b, nullptr);
    std::thread leaderStep([&] {
        ArrangePassLock pass(*members[0]);
        for (int i = 0; i < 50; ++i) members[0]->CheckMapTriggers(0, 0, nullptr, 0);
    });
    {
        ArrangePassLock pass(*b);
        b->OnInit();
    }
    leaderStep.join();
    EXPECT_EQ(b->bodyPartIndex, 2) << "known in the step";
    EXPECT_NE(b->GetPart(2)->maxHp, 500.0f) << "not yet rewritten";
    ApplyQueuedCharChanges();
    EXPECT_FLOAT_EQ(b->GetPart(0)->maxHp, 30.0f);
    EXPECT_FLOAT_EQ(b->GetPart(2)->maxHp, 500.0f);
    EXPECT_EQ(b->GetPart(2)->kind, 4);
    b->objSetLib = nullptr;
    lib.ReleaseAll();
}

TEST_F(BossB001, DefeatLetsTheHeldGo) {
    const Vector4 eye(-330.0f, 618.0f, -37.0f);
    TestB001* b = Boss(eye);
    EXPECT_EQ(game.currentBoss, b);
    b->held[2] = members[2];
    static_cast<CPlayer*>(members[2])->SeizeBy(b, 1000000.0f);
    b->aniDead = 30;
    b->layers[0].curAnime = 30;
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->held[2], nullptr);
    EXPECT_EQ(static_cast<CPlayer*>(members[2])->carrier, nullptr);
    EXPECT_TRUE(members[2]->animeLog.Count("ANI_WAIT") >= 1);
    // A held member that leaves the field is forgotten.
    b->held[1] = members[1];
    b->ForgetRefsTo(members[1]);
    EXPECT_EQ(b->held[1], nullptr);
}

}  // namespace
}  // namespace actortest
