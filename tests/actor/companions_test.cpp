// The companion logic and the party classes on a flat floor: fight search
// and its blocks, trailing distance by tactics, the warp back, the attack
// bands of the classes, CPelru's aim cone, CVosk's heal chances and heals
// (landing in the healed member's own step, also across threads),
// COvimara's reflect window and the monsters' water surface.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "actor/charatari.h"
#include "actor/charcombat.h"
#include "actor/debris.h"
#include "actor/partyclasses.h"
#include "app/padstate.h"
#include "fakeworld.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "model/obj.h"
#include "platform/random.h"
#include "scr/scrvalue.h"

using namespace actortest;

namespace {

constexpr int kCompWait = 1, kCompWalk = 2, kCompRun = 3, kCompHeal = 9;

class CompanionWorld : public FakeWorld {
public:
    CCharMgr* FindPartyTarget(CCharMgr*, float range, uint32_t, int, int) override {
        log.Add(Fmt("FindPartyTarget %g", range));
        return partyTarget;
    }
    CCharMgr* FindTargetInCone(CCharMgr*, float, float, float, uint32_t, int, int) override { return coneTarget; }
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(Fmt("PlaySE3DAt %g", id)); }
    // One learned skill (key 2, range 5) in slot 0; its own form is key 3.
    const void* FindSkill(int key) override { return key == 2 ? &skill : nullptr; }
    int FindPartySkillSlot(int, int key) override { return key == 2 ? 0 : -1; }
    int GetPartySkillLevel(int, int slot) override { return slot == 0 ? learned : 0; }
    int GetPartySkillForm(int, int slot) override { return slot == 0 ? 3 : -1; }
    SkillRecord skill{};
    int learned = 1;
    CCharMgr* partyTarget = nullptr;
    CCharMgr* coneTarget = nullptr;
};

// A party class that records the motions it asks for and the HP it gains.
template <class T>
class Spy : public T {
public:
    int RequestAnimeByName(const char* n, int layer, int) override {
        log.Add(std::string("RequestAnimeByName ") + n + Fmt(" %g", layer));
        return 1;
    }
    int SetAnimeByName(const char* n, int, int) override {
        log.Add(std::string("SetAnimeByName ") + n);
        return 1;
    }
    int RequestAnime(int, int, int) override { return 1; }
    int SetAnime(int, int, int) override { return 1; }
    int ChangeHP(float amount, int revive, CCharMgr* source) override {
        if (amount > 0.0f) gained.fetch_add(static_cast<int>(amount));
        if (owner.load() != std::thread::id() && owner.load() != std::this_thread::get_id()) foreign.fetch_add(1);
        return T::ChangeHP(amount, revive, source);
    }
    CallLog log;
    std::atomic<int> gained{0};
    // The thread that steps this member; HP changes from any other count as foreign.
    std::atomic<std::thread::id> owner{};
    std::atomic<int> foreign{0};
};

class CompanionTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
        world.AddFloor(0.0f);
        GameFlagsClear();
        plat::SeedRand(1);
        leader = Member<Spy<CTumo>>(Vector4(0, 0, 0));
        game.leader = leader;
        game.activeParty[0] = leader;
        monster = new RecordingChar(nullptr, 4);
        monster->hp = monster->maxHp = 100.0f;
        monster->activeCount = 1;
        world.partyTarget = monster;
    }
    void TearDown() override {
        for (CArrangeBase* o : game.activeParty)
            if (auto* p = dynamic_cast<CPlayer*>(o)) p->trail.Reset(p->Position(), 1);
        GameFlagsClear();
        ActorTest::TearDown();
    }
    template <class T>
    T* Member(const Vector4& at, int slot = -1) {
        T* m = new T;
        m->kind = 1;
        m->typeCode = 1;
        m->hp = m->maxHp = 1000.0f;
        m->onGround = 1;
        m->activeCount = 1;
        m->baseMaxSpeed = 0.1f;
        m->walkMul = 1.0f;
        m->rSpd = 100.0f;  // turns at once: walkVec shows the wanted direction
        m->turnFactor = 1.0f;
        m->aniWait = kCompWait, m->aniWalk = kCompWalk, m->aniRun = kCompRun;
        m->layers[0].curAnime = m->layers[1].curAnime = kCompWait;
        m->SetPosVec(at);
        m->prevPos = at;
        m->trail.point = at;
        m->followTarget = leader;
        m->PublishHp();
        if (slot >= 0) game.activeParty[slot] = m;
        return m;
    }
    static void Hurt(CPlayer* m, float hp) {
        m->hp = hp;
        m->PublishHp();
    }

    CompanionWorld world;
    Spy<CTumo>* leader = nullptr;
    RecordingChar* monster = nullptr;
};

TEST_F(CompanionTest, EnemySearchBlocksAndReach) {
    struct Case {
        const char* what;
        int flag409, tactics;
        float hp, leaderDistSq;
        bool boss, engages;
        float reach;
    };
    const Case cases[] = {
        {"plain", 0, 0, 1000, 100, false, true, 14},
        {"combat disabled", 1, 0, 1000, 100, false, false, 0},
        {"evasion priority", 0, 1, 1000, 100, false, false, 0},
        {"hp below 2", 0, 0, 1.5f, 100, false, false, 0},
        {"beyond reach", 0, 0, 1000, 200, false, false, 0},
        {"boss fight reach", 0, 0, 1000, 5000, true, true, 9999},
    };
    for (const Case& c : cases) {
        auto* m = Member<Spy<CWurl>>(Vector4(0, 3, 0), 1);
        GameFlagWrite(409, c.flag409);
        game.partyTactics = static_cast<uint8_t>(c.tactics);
        game.currentBoss = c.boss ? monster : nullptr;
        world.leaderAttackTimer = 30;  // the chance test always passes
        m->hp = c.hp;
        m->leaderDistSq = c.leaderDistSq;
        world.log.Clear();
        m->FindEnemyTarget(1);
        EXPECT_EQ(m->aiMode == 2, c.engages) << c.what;
        EXPECT_EQ(m->lockTarget == monster, c.engages) << c.what;
        if (c.engages) {
            EXPECT_EQ(m->engageCount, 1) << c.what;
            EXPECT_EQ(world.log.Count(Fmt("FindPartyTarget %g", c.reach)), 1u) << c.what;
        }
        game.activeParty[1] = nullptr;
    }
    game.currentBoss = nullptr;
    game.partyTactics = 0;
}

TEST_F(CompanionTest, SearchPacingAndChance) {
    auto* m = Member<Spy<CWurl>>(Vector4(0, 3, 0), 1);
    m->leaderDistSq = 9.0f;
    world.leaderAttackTimer = 30;
    // Unforced: only every 10th tick, and only once the member has caught up.
    for (int ticks : {0, 9, 11}) {
        m->aiTicks = ticks;
        m->FindEnemyTarget(0);
        EXPECT_EQ(m->aiMode, 0) << ticks;
    }
    m->aiTicks = 20;
    m->companionActive = 0;
    m->FindEnemyTarget(0);
    EXPECT_EQ(m->aiMode, 0);
    m->companionActive = 1;
    m->FindEnemyTarget(0);
    EXPECT_EQ(m->aiMode, 2);
    // Without the leader attacking, a healthy member engages 10 times in 10,000.
    world.leaderAttackTimer = 0;
    int engaged = 0;
    for (int i = 0; i < 20000; ++i) {
        m->aiMode = 0;
        m->lockTarget = nullptr;
        m->FindEnemyTarget(1);
        engaged += m->aiMode == 2;
    }
    EXPECT_GT(engaged, 5);
    EXPECT_LT(engaged, 45);
}

TEST_F(CompanionTest, DisengageDistanceGrowsInBossFight) {
    auto* m = Member<Spy<CLorv>>(Vector4(0, 17, 0), 1);
    for (bool boss : {false, true}) {
        game.currentBoss = boss ? monster : nullptr;
        m->aiMode = 2;
        m->lockTarget = monster;
        m->leaderDistSq = 289.0f;
        m->CheckDisengage();
        EXPECT_EQ(m->aiMode, boss ? 2 : 0) << boss;
        EXPECT_EQ(m->lockTarget, monster) << "disengaging keeps the target";
    }
    game.currentBoss = nullptr;
}

// Tactics 1 trails closer: at 2 units the member still walks to the head.
TEST_F(CompanionTest, EvasionTacticsTrailsCloser) {
    for (int tactics : {0, 1}) {
        auto* m = Member<Spy<CTumo>>(Vector4(0, 2, 0), 1);
        game.partyTactics = static_cast<uint8_t>(tactics);
        m->trail.point = leader->Position();
        m->maxSpeed = 0.005f;
        m->companionActive = 0;
        m->RunCompanionAI(0);
        if (tactics == 0) {
            EXPECT_EQ(m->companionActive, 1);
            EXPECT_FLOAT_EQ(m->walkVec.y, 0.0f);
        } else {
            EXPECT_EQ(m->companionActive, 0);
            EXPECT_LT(m->walkVec.y, -0.9f) << "walks toward the head point (stepping aside at most 20 degrees)";
            EXPECT_GT(m->maxSpeed, 0.005f) << "behind: speeds up";
        }
        game.activeParty[1] = nullptr;
    }
    game.partyTactics = 0;
}

// A member at the foot of a ledge whose top the leader (and its trail's
// head) stands on, 2 units away and 6 up: heights count a quarter, so it has
// caught up (4 + 1.5^2 below 12) and stands through its whole updates
// instead of walking into the ledge's face.
TEST_F(CompanionTest, FollowDistanceCountsHeightAQuarter) {
    world.AddBox(Vector4(-10, 1.5f, -1), Vector4(10, 10, 6));
    leader->SetPosVec(Vector4(0, 2, 6));
    auto* m = Member<Spy<CTumo>>(Vector4(0, 0, 0), 1);
    m->collR = 0.5f;
    m->trail.point = leader->Position();
    game.tables.party[0].actor = leader;
    game.tables.party[1].actor = m;
    world.partyState[1] = 1;
    world.activeSlots[0] = 0, world.activeSlots[1] = 1;
    world.partyTarget = nullptr;
    for (int i = 0; i < 20; ++i) {
        ++game.stepCounter;
        m->Update(0, 0, 0);
    }
    EXPECT_EQ(m->companionActive, 1) << "caught up";
    EXPECT_NEAR(m->Position().y, 0.0f, 0.01f) << "stands at the foot";
    game.tables.party[0].actor = game.tables.party[1].actor = nullptr;
    game.activeParty[1] = nullptr;
}

// The leader's attack press starts its swing (combat timer 1 at 150, less
// the step's own count), its blow landing sets the leader-attack timer to
// 30 and leaves combat timer 1 alone; while that runs a member's search
// engages at once (chance base 10,000), and the leader's control counts
// it down, one a step, back to the base of 10.
TEST_F(CompanionTest, TheLeadersHitCallsTheCompanionsIn) {
    PadState pad;
    game.buttonMap.SetDefaults(&pad);
    game.tables.party[0].actor = leader;
    world.activeSlots[0] = 0;
    auto control = [&](uint32_t buttons) {
        const int axes[4] = {};
        pad.Step(buttons, axes, 0);
        ++game.stepCounter;
        leader->Control(0);
    };
    monster->SetPosVec(Vector4(0, -2, 0));
    control(PhysicalButtonBit(game.buttonMap.Resolve(kBtnAttack)));
    EXPECT_EQ(world.combatTimer1, 149);
    EXPECT_EQ(world.leaderAttackTimer.load(), 0) << "a swing alone calls no one";
    AttackParams blow;
    blow.base = 1;
    const Vector4 at = monster->Position();
    CCharMgr::ResolveAttackHit(leader, monster, nullptr, 0, &blow, nullptr, Vector4(at.x, at.y + 1, at.z), at, 1.0f, at);
    EXPECT_EQ(world.leaderAttackTimer.load(), 30);
    EXPECT_EQ(world.combatTimer1, 149) << "the swing's timer is kept";
    // A member that has caught up searches on its 10th tick: with the timer
    // running it engages whatever the roll.
    auto searches = [&] {
        int engaged = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            auto* m = Member<Spy<CWurl>>(Vector4(0, 3, 0), 1);
            game.tables.party[1].actor = m;
            world.partyState[1] = 1;
            m->trail.point = m->Position();
            m->companionActive = 1;
            m->aiTicks = 9;
            plat::SeedRand(seed);
            ++game.stepCounter;
            m->Update(0, 0, 0);
            engaged += m->aiMode == 2 && m->lockTarget == monster;
            game.tables.party[1].actor = nullptr;
            game.activeParty[1] = nullptr;
        }
        return engaged;
    };
    world.partyTarget = monster;
    EXPECT_EQ(searches(), 40);
    for (int i = 0; i < 29; ++i) control(0);
    EXPECT_EQ(world.leaderAttackTimer.load(), 1);
    EXPECT_EQ(searches(), 40);
    control(0);
    EXPECT_EQ(world.leaderAttackTimer.load(), 0);
    EXPECT_EQ(world.combatTimer1, 119);
    EXPECT_LE(searches(), 1) << "10 in 10,000";
    game.tables.party[0].actor = nullptr;
}

TEST_F(CompanionTest, WarpBackAfterFallingBehind) {
    struct Case {
        float timer, dist;
        int passive;
        bool boss, warps;
    };
    const Case cases[] = {
        {59, 25, 0, false, false}, {60, 19, 0, false, false}, {60, 25, 0, false, true},
        {60, 25, 1, false, false}, {60, 25, 0, true, false},  {60, 101, 0, true, true},
    };
    for (const Case& c : cases) {
        auto* m = Member<Spy<CWurl>>(Vector4(0, c.dist, 0), 1);
        game.currentBoss = c.boss ? monster : nullptr;
        m->warpTimer = c.timer;
        m->leaderDistSq = c.dist * c.dist;
        world.log.Clear();
        m->RunCompanionAI(c.passive);
        const Vector4 at = m->Position();
        if (c.warps) {
            // Beside the leader, dropped to the floor and raised by 0.2.
            EXPECT_NEAR(at.x, 0.0f, 1e-4f);
            EXPECT_NEAR(at.y, 2.0f, 1e-4f);
            EXPECT_NEAR(at.z, 0.2f, 1e-4f);
            EXPECT_EQ(m->warpTimer, 0.0f);
            EXPECT_EQ(world.log.Count("SpawnEffect 110240"), 2u);
            EXPECT_EQ(m->log.Count("SetAnimeByName ANI_WAIT"), 1u);
        } else {
            EXPECT_NEAR(at.y, c.dist, 1e-4f) << c.timer << " " << c.dist;
        }
        if (c.passive) {
            EXPECT_EQ(m->maxSpeed, 0.0f) << "the passive member stops";
        }
        game.activeParty[1] = nullptr;
    }
    game.currentBoss = nullptr;
}

TEST_F(CompanionTest, WarpTimerCountsTheStepsOutOfReach) {
    auto* m = Member<Spy<CWurl>>(Vector4(0, 25, 0), 1);
    m->leaderDistSq = 25.0f * 25.0f;
    m->RunCompanionAI(0);
    m->leaderDistSq = 10.0f * 10.0f;  // back in reach: the count starts over
    m->RunCompanionAI(0);
    EXPECT_EQ(m->warpTimer, 0.0f);
    m->leaderDistSq = 25.0f * 25.0f;
    for (int i = 0; i < 60; ++i) m->RunCompanionAI(0);
    EXPECT_NEAR(m->Position().y, 25.0f, 1e-4f) << "sixty steps out of reach, not yet";
    m->RunCompanionAI(0);
    EXPECT_NEAR(m->Position().y, 2.0f, 1e-4f) << "warped beside the leader";
    EXPECT_EQ(m->warpTimer, 0.0f);
    game.activeParty[1] = nullptr;
}

TEST_F(CompanionTest, WarpFallsBackToTheLeader) {
    // A wall all around the leader: every candidate is blocked.
    world.AddBox(Vector4(-5, 0.5f, -1), Vector4(5, 5, 10));
    auto* m = Member<Spy<CWurl>>(Vector4(0, -30, 0), 1);
    m->collR = 1.0f;
    m->WarpToLeader();
    const Vector4 at = m->Position();
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 0.2f, 1e-4f);
}

TEST_F(CompanionTest, CombatFlagAndLowHpStopCooldownsAndSkills) {
    auto* m = Member<Spy<CWurl>>(Vector4(0, 1, 0), 1);
    for (int flag : {0, 1}) {
        GameFlagWrite(409, flag);
        m->skillCooldown = 10.0f;
        m->RunCompanionAI(0);
        EXPECT_FLOAT_EQ(m->skillCooldown, flag ? 10.0f : 9.0f);
    }
    GameFlagWrite(409, 0);
    world.skillCandidates[0] = {2, 1};
    world.skillCandidateCount = 1;
    m->hp = 1.5f;
    EXPECT_EQ(m->TrySkillUse(4, 10000), 0);
    EXPECT_EQ(m->aiMode, 0);
}

// A requested skill: chosen from the learned ones within the cost limit,
// approached in mode 14 and given up when the wait runs out.
TEST_F(CompanionTest, RequestedSkillCast) {
    world.skill.id = 2;
    world.skill.value = 5;  // range
    world.skillCandidates[0] = {2, 20};
    world.skillCandidateCount = 1;
    struct Case {
        int learned, request;
        bool casts;
    };
    for (const Case& c : {Case{1, 2000, true}, Case{0, 2000, false}, Case{1, 1999, false}}) {
        auto* m = Member<Spy<CTalvene>>(Vector4(0, 10, 0), 1);
        world.learned = c.learned;
        m->skillRequest = c.request;
        m->RunCompanionAI(0);
        EXPECT_EQ(m->skillRequest, 0);
        EXPECT_EQ(m->aiMode == 14, c.casts) << c.learned << " " << c.request;
        if (c.casts) {
            EXPECT_EQ(m->lockTarget, monster);
            EXPECT_EQ(m->castSkill, 3) << "the member's own form";
            EXPECT_GE(m->engageCount, 3);
            EXPECT_FLOAT_EQ(m->skillRangeSq, 64.0f) << "raised to the far bound";
        } else {
            EXPECT_EQ(m->lockTarget, nullptr) << "the old target comes back";
        }
        game.activeParty[1] = nullptr;
    }
    // A target with a hit entry: out of range the member walks in; past the
    // wait the cast is dropped.
    CObj* body = NewObj("root");
    CObj* target = body->AddChild("target", -1);
    target->m_flags = 0x400 | 0x100;
    target->m_world.m[12] = target->m_world.m[13] = target->m_world.m[14] = 0.0f;  // at the monster
    monster->modelRoot = body;
    monster->BuildHitList(0x11);
    auto* m = Member<Spy<CTalvene>>(Vector4(0, 10, 0), 1);
    world.learned = 1;
    m->skillRequest = 2000;
    m->RunCompanionAI(0);
    ASSERT_EQ(m->aiMode, 14);
    for (int i = 0; i < 100; ++i) {
        game.stepCounter = static_cast<uint32_t>(2 * i + 1);
        m->SteerToTarget();
    }
    EXPECT_NEAR(m->walkVec.y, -1.0f, 1e-3f);
    EXPECT_EQ(m->castSkill, 3);
    m->SteerToTarget();
    EXPECT_EQ(m->castSkill, 0);
    m->SteerToTarget();
    EXPECT_EQ(m->aiMode, 0);
    EXPECT_EQ(m->lockTarget, nullptr);
}

// Each class keeps its band: backs off inside the near bound, attacks in
// the band, closes in beyond it.
TEST_F(CompanionTest, ClassAttackBands) {
    enum Expect { kBack, kAttack, kClose };
    struct Case {
        const char* cls;
        float gap;
        Expect expect;
        const char* motion;
    };
    const Case cases[] = {
        {"CPelru", 3.5f, kBack, nullptr},          {"CPelru", 4.0f, kAttack, "ANI_ATK0_1 -1"},
        {"CPelru", 6.9f, kAttack, "ANI_ATK0_1 -1"}, {"CPelru", 7.0f, kClose, nullptr},
        {"CTalvene", 3.4f, kBack, nullptr},        {"CTalvene", 3.5f, kAttack, "ANI_ATK0 1"},
        {"CTalvene", 7.9f, kAttack, "ANI_ATK0 1"}, {"CTalvene", 8.0f, kClose, nullptr},
        {"CTumo", 0.5f, kAttack, "ANI_ATK0 -1"},   {"CTumo", 3.0f, kClose, nullptr},
        {"COvimara", 3.4f, kAttack, "ANI_ATK0 -1"}, {"COvimara", 3.6f, kClose, nullptr},
    };
    leader->lockTarget = monster;  // aim at the monster itself
    for (const Case& c : cases) {
        const std::string cls = c.cls;
        CPlayer* m;
        CallLog* log;
        const Vector4 at(0, c.gap, 0);
        if (cls == "CPelru") {
            auto* s = Member<Spy<CPelru>>(at, 1);
            m = s, log = &s->log;
        } else if (cls == "CTalvene") {
            auto* s = Member<Spy<CTalvene>>(at, 1);
            m = s, log = &s->log;
        } else if (cls == "CTumo") {
            auto* s = Member<Spy<CTumo>>(at, 1);
            m = s, log = &s->log;
        } else {
            auto* s = Member<Spy<COvimara>>(at, 1);
            m = s, log = &s->log;
        }
        m->aiMode = 2;
        m->lockTarget = monster;
        m->engageCount = 1;
        m->skillCooldown = 5.0f;
        const int fighting = m->FightEnemy();
        EXPECT_EQ(fighting, 1) << c.cls << " " << c.gap;
        EXPECT_EQ(m->attackFlag != 0, c.expect == kAttack) << c.cls << " " << c.gap;
        if (c.expect == kAttack)
            EXPECT_EQ(log->Count(std::string("RequestAnimeByName ") + c.motion), 1u) << c.cls << " " << c.gap;
        else
            EXPECT_NEAR(m->walkVec.y, c.expect == kBack ? 1.0f : -1.0f, 1e-3f) << c.cls << " " << c.gap;
        game.activeParty[1] = nullptr;
    }
}

// The companion step itself carries out the engaged modes: a member locked
// on a monster in its band swings, one sent to an item walks to it.
TEST_F(CompanionTest, CompanionStepRunsTheEngagedModes) {
    leader->lockTarget = monster;  // aim at the monster itself
    auto* fighter = Member<Spy<CTumo>>(Vector4(0, 1, 0), 1);
    fighter->aiMode = 2;
    fighter->lockTarget = monster;
    fighter->engageCount = 1;
    fighter->skillCooldown = 5.0f;
    fighter->RunCompanionAI(0);
    EXPECT_EQ(fighter->aiMode, 2);
    EXPECT_EQ(fighter->attackFlag, 1);
    EXPECT_EQ(fighter->log.Count("RequestAnimeByName ANI_ATK0 -1"), 1u);

    auto* picker = Member<Spy<CTumo>>(Vector4(0, 1, 0), 2);
    auto* item = new CDebris2D;
    item->kind |= CDebris2D::kKindCollectable;
    item->SetPos(3.0f, 1.0f, 0.0f);
    game.stepCounter = 1;  // off the sight-test step
    picker->aiMode = 11;
    picker->pickupTarget = item;
    picker->RunCompanionAI(0);
    EXPECT_EQ(picker->aiMode, 11);
    EXPECT_GT(picker->walkVec.x, 0.99f);
    EXPECT_FLOAT_EQ(picker->maxSpeed, 1.2f * picker->baseMaxSpeed);
    picker->pickupTarget = nullptr;
    game.activeParty[1] = game.activeParty[2] = nullptr;
    delete item;
}

TEST_F(CompanionTest, FightEndsOnParkedOrDeadTarget) {
    auto* m = Member<Spy<CTumo>>(Vector4(0, 1, 0), 1);
    world.partyTarget = nullptr;
    for (int variant = 0; variant < 2; ++variant) {
        monster->hp = variant == 0 ? 0.5f : 100.0f;
        monster->SetPos(variant == 1 ? -100000.0f : 0.0f, 0.0f, 0.0f);
        m->aiMode = 2;
        m->lockTarget = monster;
        m->engageCount = 1;
        EXPECT_EQ(m->FightEnemy(), 0) << variant;
        EXPECT_EQ(m->aiMode, 0) << variant;
        EXPECT_EQ(m->lockTarget, nullptr) << variant;
    }
}

// A dropped item is no character: the search holds it apart from the lock,
// and the approach walks to it until it is gone.
TEST_F(CompanionTest, PickupApproachWalksToTheHeldItem) {
    auto* m = Member<Spy<CTumo>>(Vector4(0, 1, 0), 1);
    auto* item = new CDebris2D;
    item->kind |= CDebris2D::kKindCollectable;
    item->SetPos(3.0f, 1.0f, 0.0f);
    game.stepCounter = 1;  // off the sight-test step
    m->aiMode = 11;
    m->pickupTarget = item;
    m->ApproachPickup();
    EXPECT_EQ(m->aiMode, 11);
    EXPECT_GT(m->walkVec.x, 0.99f);
    item->kind = 0;  // collected: no longer an item
    m->ApproachPickup();
    EXPECT_EQ(m->aiMode, 0);
    EXPECT_EQ(m->pickupTarget, nullptr);
    delete item;
}

TEST_F(CompanionTest, PelruAimCone) {
    auto* p = Member<Spy<CPelru>>(Vector4(0, 0, 0), 1);
    game.leader = leader;
    leader->SetPos(50, 50, 0);
    auto at = [](float degrees) {
        const float t = degrees * 0.0174533f;
        return Vector4(5.0f * std::sin(t), -5.0f * std::cos(t), 0.0f);
    };
    // A candidate inside the 0.8 cone is taken, aim turns toward it.
    monster->SetPosVec(at(30));
    world.coneTarget = monster;
    p->UpdateAim();
    EXPECT_EQ(p->aimTarget, monster);
    EXPECT_EQ(p->lockTarget, monster);
    EXPECT_NEAR(std::fabs(p->aimYaw), 0.3f * 0.5236f, 1e-3f);
    ScrValue v;
    p->GetChrVar(v, 37);
    EXPECT_NEAR(std::fabs(v.GetFloat()), 0.3f * 30.0f, 0.1f);
    // It leaves the cone: the aim goes (and the lock target with it comes back as aim only while within 70 degrees).
    world.coneTarget = nullptr;
    p->lockTarget = nullptr;
    monster->SetPosVec(at(40));
    p->UpdateAim();
    EXPECT_EQ(p->aimTarget, nullptr);
    // A lock target 75 degrees to the side is no aim; at 60 it is, clamped.
    for (float side : {75.0f, 60.0f}) {
        monster->SetPosVec(at(side));
        p->aimTarget = nullptr;
        p->lockTarget = monster;
        p->aimYaw = 0.0f;
        p->UpdateAim();
        EXPECT_EQ(p->aimTarget == monster, side == 60.0f) << side;
        EXPECT_NEAR(std::fabs(p->aimYaw), side == 60.0f ? 0.3f * 0.6435f : 0.0f, 1e-3f) << side;
    }
    // A held aim 9.5 ahead and 7 above: its height counts a quarter, so it
    // stays within 100 (90.25 + 1.75 squared).
    monster->SetPos(0.0f, -9.5f, 7.0f);
    p->aimTarget = monster;
    p->lockTarget = nullptr;
    p->UpdateAim();
    EXPECT_EQ(p->aimTarget, monster);
    // Variables 37 and 38 are degrees; without a target they read 0.
    p->SetChrVar(ScrValue::Float(20.0f), 38);
    EXPECT_NEAR(p->aimPitch, 0.349066f, 1e-4f);
    p->aimTarget = nullptr;
    p->GetChrVar(v, 38);
    EXPECT_EQ(v.IsFloat(), 0);
    EXPECT_EQ(v.GetInt(), 0);
}

TEST_F(CompanionTest, VoskHealChance) {
    auto* vosk = Member<Spy<CVosk>>(Vector4(0, 1, 0), 1);
    auto* hurt = Member<Spy<CWurl>>(Vector4(0, 2, 0), 2);
    vosk->leaderDistSq = 1.0f;
    struct Case {
        float hp;
        double expected;
    };
    // (1 - 0.25)^2 x 2,000 = 1,125 of the 10,000 roll values (11.25 %); the
    // generator's 0..32767 range makes the first 2,768 values likelier, so
    // 4 x 1,125 / 32,768 of the rolls pass. 75 % and above: never.
    for (const Case& c : {Case{750.0f, 0.0}, Case{250.0f, 4.0 * 1125 / 32768}}) {
        Hurt(hurt, c.hp);
        int heals = 0;
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            vosk->healCooldown = 0;
            vosk->attackFlag = 0;
            heals += vosk->TryClassAction();
        }
        EXPECT_NEAR(heals / double(n), c.expected, 0.01) << c.hp;
    }
    // Cooldown, distance from the leader and flag 452 hold the decision back.
    vosk->attackFlag = 0;
    vosk->healCooldown = 1;
    EXPECT_EQ(vosk->TryClassAction(), 0);
    vosk->healCooldown = 0;
    vosk->leaderDistSq = 37.0f;
    EXPECT_EQ(vosk->TryClassAction(), 0);
    vosk->leaderDistSq = 1.0f;
    GameFlagWrite(452, 1);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(vosk->TryClassAction(), 0);
    // A started heal keeps it busy and never attacks.
    GameFlagWrite(452, 0);
    vosk->attackFlag = 1;
    EXPECT_EQ(vosk->TryClassAction(), 1);
    vosk->log.Clear();
    vosk->StartBasicAttack();
    EXPECT_EQ(vosk->log.Size(), 0u);
}

TEST_F(CompanionTest, VoskHealsTheWeakestInItsOwnStep) {
    auto* vosk = Member<Spy<CVosk>>(Vector4(0, 1, 0), 1);
    auto* a = Member<Spy<CWurl>>(Vector4(0, 2, 0), 2);
    auto* b = Member<Spy<CLorv>>(Vector4(0, 3, 0), 3);
    Hurt(a, 500.0f);
    Hurt(b, 250.0f);
    game.stepCounter = 1;  // off the self-heal frames
    vosk->healMotion = kCompHeal;
    vosk->layers[0].curAnime = kCompHeal;
    vosk->layers[0].processValue = 2;
    vosk->HealStep();
    EXPECT_EQ(vosk->layers[0].processValue, 3);
    EXPECT_EQ(vosk->ailmentImmune, 0xFFFFFFFFu);
    // Nothing changed on the member yet: the heal waits for its own step.
    EXPECT_FLOAT_EQ(b->hp, 250.0f);
    EXPECT_FLOAT_EQ(a->hp, 500.0f);
    b->UpdateRegen();
    a->UpdateRegen();
    EXPECT_FLOAT_EQ(b->hp, 750.0f);
    EXPECT_FLOAT_EQ(a->hp, 500.0f);
    EXPECT_EQ(effects.log.Count("AddDamagePopup 8 500"), 1u);
    EXPECT_EQ(world.log.Count("PlaySE3DAt 7"), 1u);
    // Phase 2 again with everyone at full HP: nobody is healed, the phase still moves on.
    Hurt(b, 1000.0f);
    Hurt(a, 1000.0f);
    vosk->layers[0].processValue = 2;
    vosk->HealStep();
    EXPECT_EQ(vosk->layers[0].processValue, 3);
    EXPECT_EQ(a->PendingHeal() + b->PendingHeal() + vosk->PendingHeal(), 0);
}

TEST_F(CompanionTest, VoskRegainsHpEvery32Frames) {
    auto* vosk = Member<Spy<CVosk>>(Vector4(0, 1, 0), 1);
    vosk->hp = 500.0f;
    for (uint32_t f = 1; f <= 64; ++f) {
        game.stepCounter = f;
        vosk->HealStep();
    }
    EXPECT_FLOAT_EQ(vosk->hp, 700.0f);
    vosk->hp = 1000.0f;
    game.stepCounter = 96;
    vosk->HealStep();
    EXPECT_FLOAT_EQ(vosk->hp, 1000.0f);
}

TEST_F(CompanionTest, OvimaraReflectWindow) {
    auto* o = Member<Spy<COvimara>>(Vector4(0, 1, 0), 1);
    // Fighting with a target: opens on about 10 % of its steps.
    o->aiMode = 2;
    o->lockTarget = monster;
    int opened = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        o->reflectWindow = 0;
        o->StepReflectWindow();
        opened += o->reflectWindow == COvimara::kReflectSteps;
    }
    EXPECT_NEAR(opened / double(n), 0.10, 0.007);
    // The basic attack opens it for 15 steps; a reflected projectile ends it.
    o->aiMode = 0;
    o->reflectWindow = 0;
    o->StartBasicAttack();
    EXPECT_EQ(o->reflectWindow, 15);
    for (int i = 0; i < 15; ++i) o->StepReflectWindow();
    EXPECT_EQ(o->reflectWindow, 0);
    o->StartBasicAttack();
    o->reflected = 2;
    o->StepReflectWindow();
    EXPECT_EQ(o->reflectWindow, 0);
    EXPECT_EQ(o->reflected, 0);
}

TEST_F(CompanionTest, MonsterWaterSurface) {
    struct Case {
        const char* what;
        float surface, feet, head;
        int waterMode;
        uint32_t bits;
        float feetAfter;
    };
    const Case cases[] = {
        {"no water", -100000.0f, 0.0f, 1.0f, 1, 0u, 0.0f},
        {"out of the water", 0.0f, 0.5f, 1.5f, 1, 0u, 0.5f},
        {"floating rises", 0.0f, -1.1f, 0.5f, 1, 0x2000000u, -1.05f},
        {"floating near the top", 0.0f, -0.05f, 0.5f, 1, 0x2000000u, -0.05f},
        {"swimming, head under", 0.0f, -3.0f, -1.0f, 2, 0x2000000u | 0x4000000u | 0x80000u, -3.0f},
    };
    CObj* head = NewObj("head");
    for (const Case& c : cases) {
        monster->nodeHead = head;
        head->m_world.m[14] = c.head;
        monster->SetPos(0, 0, c.feet);
        monster->sabWord1 = static_cast<uint32_t>(c.waterMode) << 16;
        monster->condFlags = 0x80000u | 0x4000000u;
        world.ground = c.surface;
        monster->UpdateWaterSurface();
        EXPECT_EQ(monster->waterTop, c.surface) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(monster->condFlags), c.bits) << c.what;
        EXPECT_NEAR(monster->Position().z, c.feetAfter, 1e-5f) << c.what;
    }
    monster->nodeHead = nullptr;
    DeleteObj(head);
}

TEST_F(CompanionTest, IdleRegeneration) {
    auto* m = Member<Spy<CWurl>>(Vector4(0, 1, 0), 1);
    m->hp = 500.0f;
    // Idle steps count up; flag 410 heals 0.1 per step at first.
    m->UpdateRegen();
    EXPECT_EQ(m->idleCount, 0) << "not idle without a recovery source";
    GameFlagWrite(410, 1);
    for (int i = 0; i < 10; ++i) m->UpdateRegen();
    EXPECT_EQ(m->idleCount, 10);
    EXPECT_NEAR(m->hp, 501.0f, 1e-3f);
    // A running condition or a boss fight is not idle.
    m->conditionTimers[1] = 5.0f;
    m->UpdateRegen();
    EXPECT_EQ(m->idleCount, 0);
}

// CVosk on one worker heals members that run their own steps on others: the
// healer never writes them, and every queued heal arrives.
class CompanionThreads : public CompanionTest {};

TEST_F(CompanionThreads, HealsLandInTheMembersOwnStep) {
    auto* vosk = Member<Spy<CVosk>>(Vector4(0, 1, 0), 1);
    auto* a = Member<Spy<CWurl>>(Vector4(0, 2, 0), 2);
    auto* b = Member<Spy<CLorv>>(Vector4(0, 3, 0), 3);
    game.stepCounter = 1;  // off the healer's own regain frames
    vosk->healMotion = kCompHeal;
    // Room for the heals still queued (at most five each, below): a member
    // never looks healthy, so every round of the healer heals someone.
    a->maxHp = b->maxHp = 9999.0f;
    Hurt(a, 100.0f);
    Hurt(b, 101.0f);
    std::atomic<bool> done{false};
    std::atomic<int> running{0};
    constexpr int kRounds = 3000;
    std::thread healer([&] {
        while (running.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            while (a->PendingHeal() > 2500 || b->PendingHeal() > 2500) std::this_thread::yield();
            vosk->layers[0].curAnime = kCompHeal;
            vosk->layers[0].processValue = 2;
            vosk->HealStep();
        }
        done = true;
    });
    // Each member keeps itself hurt and runs its own regeneration step.
    auto member = [&](auto* m, float hp) {
        m->owner = std::this_thread::get_id();
        running.fetch_add(1);
        while (!done.load()) {
            m->hp = hp;
            m->UpdateRegen();
        }
    };
    std::thread ta(member, a, 100.0f), tb(member, b, 101.0f);
    healer.join();
    ta.join();
    tb.join();
    a->owner = b->owner = std::this_thread::get_id();
    a->UpdateRegen();
    b->UpdateRegen();
    EXPECT_EQ(a->foreign.load() + b->foreign.load(), 0) << "the healer wrote another member's HP";
    EXPECT_EQ(a->gained.load() + b->gained.load(), 500 * kRounds);
}

}  // namespace
