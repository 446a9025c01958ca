// The further enemy classes: the low-spot search on its widening circle and
// the crouch it leads to, the slope test, the fusion of a pair (its wait
// after a failed search, its claims, the merge and the partner's death),
// the barrel pitch, the calm pose, the body turn, and the event-attack
// prompts with their nodes, offered to character 1 alone.
#include <cmath>
#include <functional>

#include "actor/monster/enemies2.h"
#include "app/game.h"
#include "model/obj.h"
#include "monster_support.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

// A field whose ground and map rays the test describes.
class LowSpotGameMain : public MonsterGameMain {
public:
    float GetGroundHeight(const Vector4& p) override { return ground ? ground(p) : 0.0f; }
    int HitCheck(const Vector4& start, const Vector4& d, Vector4* contact, Vector4* normal, uint32_t flags,
                 void*) override {
        ++rays;
        return ray ? ray(start, d, contact, normal, flags) : 0;
    }
    std::function<float(const Vector4&)> ground;
    std::function<int(const Vector4&, const Vector4&, Vector4*, Vector4*, uint32_t)> ray;
    int rays = 0;
};

template <class Base>
class EnemyOf : public Base {
public:
    explicit EnemyOf(int type = 0x100001) {
        this->kind = 4;
        this->maxHp = this->hp = 100.0f;
        this->typeCode = type;
        this->aniWait = 3;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int SetAnime(int a, int, int) override {
        this->layers[0].curAnime = a;
        log.Add(Fmt("SetAnime %g", a));
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    CallLog log;
};

class MoreEnemies : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        map.owner = &game;
        game.gameMain = &map;
        SetCurrentGameMain(&map);
    }
    void TearDown() override {
        DeleteAllArranges();
        SetCurrentGameMain(&gm);
        game.gameMain = &gm;
        MonsterTest::TearDown();
    }
    static int32_t Var33(CCharMgr* c) {
        ScrValue v;
        c->GetChrVar(v, 33);
        return v.IsFloat() ? static_cast<int32_t>(v.f) : v.i;
    }
    static void SetVar33(CCharMgr* c, int32_t n) {
        ScrValue v;
        v.SetInt(n);
        c->SetChrVar(v, 33);
    }
    LowSpotGameMain map;
};

TEST_F(MoreEnemies, LowSpotSearchWidensUntilAProbeDropsAway) {
    // Flat ground at 0; beyond x = 1.2 a ray down finds the floor of a pit at -1.
    map.ray = [](const Vector4& s, const Vector4& d, Vector4* contact, Vector4*, uint32_t) {
        if (d.z > -5.0f) return 0;  // the line of sight is free
        if (contact) *contact = Vector4(s.x, s.y, s.x > 1.2f ? -1.0f : 0.0f);
        return 1;
    };
    auto* m = new EnemyOf<CMonsE0208>(0x10001C);
    m->SetPos(0, 0, 0);
    m->initDone = 1;
    m->OnInit();
    int steps = 0;
    while (!m->HasGoal() && steps < 100) m->Act(), ++steps;
    // Radius 0, then eight angles and the full turn on each ring of 0.5 and 1.0: the first probe of ring 1.5.
    EXPECT_EQ(steps, 1 + 9 + 9 + 1);
    EXPECT_FLOAT_EQ(m->goalPoint.x, 1.5f);
    EXPECT_FLOAT_EQ(m->goalPoint.z, 0.0f);
    // Variable 33 below the threshold asks nothing; at it, the deadline is set.
    m->varThreshold = 3;
    SetVar33(m, 2);
    EXPECT_EQ(m->CustomAICond1(), 0);
    SetVar33(m, 3);
    m->globalTimer = 10.0f;
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_FLOAT_EQ(m->deadline, 310.0f);
    EXPECT_GE(m->varThreshold, 2);
    EXPECT_LE(m->varThreshold, 3);
    // Walks there, then crouches and clears the variable.
    EXPECT_EQ(m->AIWaitHook1(), 1);
    EXPECT_EQ(m->moveOrder, 7);
    EXPECT_EQ(Var33(m), 3);
    m->SetPos(1.5f, 0.2f, 0.0f);
    EXPECT_EQ(m->AIWaitHook1(), 0);
    EXPECT_EQ(Var33(m), 0);
    // Past the deadline it gives up at once.
    SetVar33(m, 3);
    m->SetPos(0, 0, 0);
    m->globalTimer = 311.0f;
    EXPECT_EQ(m->AIWaitHook1(), 0);
    EXPECT_EQ(Var33(m), 0);
}

TEST_F(MoreEnemies, LowSpotSearchEndsPastRadiusTen) {
    auto* m = new EnemyOf<CMonsE0208>(0x10001C);
    m->SetPos(0, 0, 0);
    m->initDone = 1;
    m->OnInit();
    for (int i = 0; i < 400; ++i) m->Act();
    EXPECT_FALSE(m->HasGoal());
    EXPECT_GT(m->searchRadius, 10.0f);
    // The monster's own spot counts once the ground above its feet rises.
    map.ground = [](const Vector4&) { return 0.5f; };
    m->Act();
    EXPECT_TRUE(m->HasGoal());
    EXPECT_FLOAT_EQ(m->goalPoint.x, 0.0f);
}

TEST_F(MoreEnemies, SlopeTest) {
    Vector4 groundNormal(0, 0, 1);
    map.ray = [&groundNormal](const Vector4& s, const Vector4&, Vector4* contact, Vector4* normal, uint32_t) {
        if (contact) *contact = Vector4(s.x, s.y, -20.0f);
        if (normal) *normal = groundNormal;
        return 1;
    };
    auto* m = new EnemyOf<CMonsE5453>(0x10005F);
    m->SetPos(0, 0, 0);
    m->initDone = 1;
    m->OnInit();
    EXPECT_EQ(m->CustomAICond1(), 0);  // not armed
    m->moveOrder = 4;
    m->Act();
    ASSERT_EQ(m->armed, 1);
    m->moveOrder = 0;
    m->leaderOffset = Vector4(10, 0, -5);
    // A flat floor below: the strike may come; the answer then holds for 30..37.
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_GE(m->nextCheck, 30.0f);
    EXPECT_LE(m->nextCheck, 37.0f);
    groundNormal = Vector4(0.6f, 0, 0.8f);
    const int rays = map.rays;
    m->globalTimer = 20.0f;
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_EQ(map.rays, rays);  // no new ray before nextCheck
    // A slope falling away toward the target disarms.
    m->globalTimer = 40.0f;
    EXPECT_EQ(m->CustomAICond1(), 0);
    EXPECT_EQ(m->armed, 0);
    // A target not below needs no ray.
    m->armed = 1;
    m->leaderOffset = Vector4(10, 0, 0);
    EXPECT_EQ(m->CustomAICond1(), 1);
}

class FusionPair : public MoreEnemies {
protected:
    EnemyOf<CMonsE5600>* Fuser(float x, float y) {
        auto* m = new EnemyOf<CMonsE5600>(0x100064);
        m->SetPos(x, y, 0);
        m->PublishPosition();
        m->InitOnce(0);
        m->atk2Anime = 12;
        return m;
    }
    TestMonster* Partner(float x, float y) {
        auto* p = new TestMonster;
        p->typeCode = CMonsE5600::kPartnerType;
        p->SetPos(x, y, 0);
        p->PublishPosition();
        return p;
    }
    // The fused monster felled where it stood, its defeat faded out.
    TestMonster* Fallen() {
        auto* b = new TestMonster;
        b->typeCode = CMonsE5600::kFusedType;
        b->SetPos(30.0f, 30.0f, 0);
        b->PublishPosition();
        FellAndFade(*b);
        return b;
    }
};

TEST_F(FusionPair, WaitsAfterAFailedSearch) {
    auto* m = Fuser(0, 0);
    TestMonster* big = Fallen();
    Partner(6, 0);  // beyond 5
    plat::SeedRand(9);
    const int k = plat::Rand() & 3;
    plat::SeedRand(9);
    EXPECT_EQ(m->CustomAICond1(), 0);
    EXPECT_EQ(m->fuseState, 100 + k);
    EXPECT_EQ(big->claimOwner.load(), nullptr);  // given back
    for (int i = 0; i <= k; ++i) EXPECT_EQ(m->CustomAICond1(), 0) << i;
    EXPECT_EQ(m->fuseState, 0);
    // Within 5 across the ground, though 4 above it.
    TestMonster* near = Partner(3, 0);
    near->SetPos(3.0f, 0.0f, 4.0f);
    near->PublishPosition();
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_EQ(m->partner, near);
    EXPECT_EQ(near->claimOwner.load(), m);
    EXPECT_EQ(big->claimOwner.load(), m);
    // A second fuser finds both taken.
    auto* other = Fuser(-1, 0);
    EXPECT_EQ(other->CustomAICond1(), 0);
    EXPECT_EQ(near->claimOwner.load(), m);
}

TEST_F(FusionPair, WalksUpFusesAndParksBoth) {
    auto* m = Fuser(0, 0);
    TestMonster* big = Fallen();
    TestMonster* p = Partner(4, 0);
    ASSERT_EQ(m->CustomAICond1(), 1);
    while (m->AIWaitHook1() && m->fuseState < 2) {
    }
    ASSERT_EQ(m->fuseState, 2);
    m->Act();
    EXPECT_EQ(m->moveOrder, 7);  // farther than 2: walks up
    EXPECT_EQ(m->fuseState, 2);
    m->SetPos(3, 0, 0);
    m->Act();
    EXPECT_EQ(m->fuseState, 3);
    EXPECT_EQ(m->GetAnime(-1), 12);
    m->Act();
    // Gliding into its partner, the movement sweep lets it through the body
    // it would otherwise bump into (every sweep reports a contact here).
    map.mapHit = 1;
    m->timeStep = 1.0f;
    m->maxSpeed = m->speed = 1.0f;
    m->accel = m->decel = 0.1f;
    m->walkMul = m->runMul = 1.0f;
    for (LayerRecord& l : m->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
    m->SetMoveVec(1.0f, 0.0f, 0.0f);
    m->Move(0, 0);
    EXPECT_GT(m->Position().x, 3.0f);
    map.mapHit = 0;
    m->layers[0].processValue = 1;
    m->Act();
    EXPECT_EQ(m->fuseState, 99);
    EXPECT_GE(big->hp, 1.0f);  // revived at the partner
    EXPECT_NEAR(big->Position().x, 4.0f, 1e-4f);
    EXPECT_LT(p->Position().x, -50000.0f);
    EXPECT_LT(m->Position().x, -50000.0f);
    EXPECT_EQ(p->claimOwner.load(), nullptr);
    EXPECT_EQ(big->claimOwner.load(), nullptr);
}

TEST_F(FusionPair, PartnerDeathReleasesTheClaims) {
    auto* m = Fuser(0, 0);
    TestMonster* big = Fallen();
    TestMonster* p = Partner(1, 0);
    ASSERT_EQ(m->CustomAICond1(), 1);
    m->AIWaitHook1();
    m->layers[0].curAnime = 12;
    p->hp = 0.0f;
    m->Act();
    EXPECT_EQ(m->fuseState, 99);
    EXPECT_EQ(m->GetAnime(-1), m->aniWait);
    EXPECT_EQ(p->claimOwner.load(), nullptr);
    EXPECT_EQ(big->claimOwner.load(), nullptr);
    EXPECT_EQ(m->AIWaitHook1(), 0);
}

TEST_F(MoreEnemies, BarrelPitchFollowsTheLeaderWhileTheShotAims) {
    struct Case {
        int type;
        const char* node;
    };
    for (const Case& k : {Case{0x100051, "e5300:Layer5"}, Case{0x100076, "e5952:Layer5"}}) {
        CObj* root = NewObj("root");
        CObj* barrel = root->AddChild(k.node, -1);
        auto* m = new EnemyOf<CMonsE5300>(k.type);
        m->modelRoot = root;
        m->OnInit();
        EXPECT_EQ(m->turner.GetNode(), barrel) << k.node;
        m->atk3Anime = 9;
        m->layers[0].curAnime = 9;
        m->SetPos(0, 0, 0);
        m->scaleZ = 1.0f;
        leader.SetPos(0, -10, 0);
        leader.PublishPosition();
        m->Act();
        EXPECT_FLOAT_EQ(m->turner.x.target, 0.0f);  // not yet at the aiming frame
        m->layers[0].processValue = 1;
        m->Act();
        const float far = m->turner.x.target;
        leader.SetPos(0, -3, 0);
        leader.PublishPosition();
        m->Act();
        const float near = m->turner.x.target;
        EXPECT_LT(far, 0.0f);
        EXPECT_LT(near, far);  // a closer leader: a steeper pitch
        EXPECT_GE(m->turner.x.angle, -0.5235988f);  // within the limits
        m->layers[0].curAnime = 2;
        m->Act();
        EXPECT_FLOAT_EQ(m->turner.x.target, 0.0f);
        m->turner.Unbind();
        m->modelRoot = nullptr;
        DeleteObj(root);
    }
}

TEST_F(MoreEnemies, CalmPoseKeepsStill) {
    auto* m = new EnemyOf<CMonsE5306>(0x100055);
    struct Case {
        int state;
        int still;
        bool pose;
    };
    for (const Case& k : {Case{1, 1, true}, Case{3, 1, false}, Case{5, 0, false}}) {
        m->standStill = 0;
        m->log.Clear();
        m->aiState = k.state;
        m->CalmPose();
        EXPECT_EQ(m->standStill, k.still) << k.state;
        EXPECT_EQ(m->log.Count("Set ANI_UNI3"), k.pose ? 1u : 0u) << k.state;
    }
}

TEST_F(MoreEnemies, BodyTurnHoldsAndRests) {
    CObj* root = NewObj("root");
    CObj* body = root->AddChild("Bone_tukene_1", -1);
    auto* m = new EnemyOf<CMonsE5603>(0x100067);
    m->modelRoot = root;
    m->OnInit();
    ASSERT_EQ(m->turner->GetNode(), body);
    m->initDone = 1;
    m->leaderBearing = 0.5f;
    for (int i = 1; i <= 5; ++i) {
        m->globalTimer = static_cast<float>(i);
        m->TurnBody();
    }
    EXPECT_NEAR(m->turner->x.angle, 5 * 0.06981317f, 1e-5f);
    // Stunned: holds where it is.
    m->stunTime = 10.0f;
    const float held = m->turner->x.angle;
    m->globalTimer = 6.0f;
    m->TurnBody();
    EXPECT_FLOAT_EQ(m->turner->x.angle, held);
    m->stunTime = 0.0f;
    // An event holds the field: back toward 0 and the condition timers cleared.
    game.fieldFlags |= 0x1;
    m->conditionTimers[3] = 40.0f;
    m->globalTimer = 7.0f;
    m->TurnBody();
    EXPECT_LT(m->turner->x.angle, held);
    EXPECT_FLOAT_EQ(m->turner->x.target, 0.0f);
    EXPECT_EQ(m->conditionTimers[3], 0.0f);
    game.fieldFlags &= ~0x1u;
    m->turner->Unbind();
    m->modelRoot = nullptr;
    DeleteObj(root);
}

TEST_F(MoreEnemies, EventAttackPromptsAtTheirNodes) {
    CObj* root = NewObj("root");
    CObj* layer4 = root->AddChild("e5603:Layer4", -1);
    CObj* upper = root->AddChild("Bone_upperbody", -1);
    auto* a = new EnemyOf<CMonsE5603>(0x100067);
    auto* b = new EnemyOf<CMonsE5610>(0x10006A);
    auto* c = new EnemyOf<CMonsE5851>(0x100072);
    a->modelRoot = b->modelRoot = root;
    b->nodeUpperBody = upper;
    c->modelRoot = root;  // no centre node: the root
    struct Case {
        CCharMgr* m;
        CObj* node;
    };
    for (const Case& k : {Case{a, layer4}, Case{b, upper}, Case{c, root}}) {
        map.prompts.Clear();
        EXPECT_EQ(k.m->IsEventAttackTarget(), 1);
        k.m->RegisterEvAtkPrompt();
        ASSERT_EQ(map.prompts.Listed(), 1);
        const PromptRecord* r = nullptr;
        for (int i = 0; i < PromptTable::kSlots; ++i)
            if (map.prompts.life[i] > 0) r = &map.prompts.records[i];
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->label, "PA_EvAtk");
        EXPECT_EQ(r->node, k.node);
        EXPECT_EQ(r->owner, k.m);
        EXPECT_EQ(r->kind, 3);
        EXPECT_FLOAT_EQ(r->radius, 2.5f);
        EXPECT_EQ(r->key, &leader);
    }
    a->modelRoot = b->modelRoot = c->modelRoot = nullptr;
    b->nodeUpperBody = nullptr;
    DeleteObj(root);
}

// A shell that swoons while the event attack is switched on offers its
// prompt; the leader's press is chosen only when the leader is character 1.
TEST_F(MoreEnemies, EventAttackIsOfferedToCharacterOneOnly) {
    auto* shell = new EnemyOf<CMonsE5610>(0x10006A);
    shell->SetPos(0.0f, -1.5f, 0.0f);  // before the leader, within the prompt's 2.5
    shell->stunPiyoReg = 10;
    game.eventAttackSwitch = 1;
    for (int character : {1, 2}) {
        SCOPED_TRACE(character);
        leader.typeCode = character;
        map.prompts.Clear();
        shell->stunTime = 0.0f;
        shell->stunValue = 0;
        ASSERT_EQ(shell->AddStun(10, 0), 1);  // swoons
        ASSERT_EQ(map.prompts.Listed(), 1);
        map.UpdateActionPrompts();
        EXPECT_EQ(map.gimmick.target, character == 1 ? shell : nullptr);
        EXPECT_EQ(map.gimmick.kind, character == 1 ? 3 : 0);
    }
    game.eventAttackSwitch = 0;
}

}  // namespace
}  // namespace actortest
