// The party member's action step (walking rewards, the remembered enemy,
// wall wander), its defeat (down state, carrying, parking, revival), the
// player class's small operations and the shared counters under workers.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "actor/charatari.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "party_support.h"

using namespace actortest;

namespace {

constexpr int kActionWalk = 2;

class ActionTest : public PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        game.stepCounter = 0;
    }
    // A member walking, with walking intervals in its record.
    Member* Walker(int expInterval, int spInterval, int stuck = 0) {
        auto* m = Place(new Member, Vector4(3, 0, 0));
        data.walkExpInterval = static_cast<int8_t>(expInterval);
        data.walkSpInterval = static_cast<int8_t>(spInterval);
        m->charData = &data;
        m->typeCode = 1;  // party index 0
        m->level = 10;
        m->aniWalk = kActionWalk;
        m->layers[0].curAnime = kActionWalk;
        m->stuckCount = static_cast<int8_t>(stuck);
        return m;
    }
    CharDataValues data;
};

}  // namespace

// Walking experience e = L^0.975 shrinks while stuck on a wall and stops
// past 120 steps.
TEST_F(ActionTest, WalkingExperienceWhileStuck) {
    const float e = std::pow(10.0f, 0.975f);
    const struct {
        int stuck;
        float exp;
    } cases[] = {{0, e}, {30, e}, {31, e / 1.1f}, {120, e / 10.0f}, {121, 0.0f}};
    for (const auto& c : cases) {
        world.levelUps.clear();
        Walker(1, 0, c.stuck)->Action();
        ASSERT_EQ(world.levelUps.size(), 1u) << c.stuck;
        EXPECT_EQ(world.levelUps[0].level, 10);
        EXPECT_NEAR(world.levelUps[0].exp, c.exp, 1e-4f) << c.stuck;
        EXPECT_EQ(world.levelUps[0].party, 0);
    }
    world.levelUps.clear();
    Member* m = Walker(1, 0);
    m->layers[0].curAnime = m->aniWait = 1;  // standing earns nothing
    m->Action();
    EXPECT_TRUE(world.levelUps.empty());
}

// The walking SP interval is halved before use: 1 would divide by zero and
// counts as off; the pool stops at 10,000.
TEST_F(ActionTest, WalkingSkillPointsByInterval) {
    const struct {
        int interval;
        int steps;
        int gained;
    } cases[] = {{0, 4, 0}, {1, 4, 0}, {2, 4, 600}, {4, 4, 300}, {7, 6, 300}};
    for (const auto& c : cases) {
        world.spPool = 0;
        Member* m = Walker(0, c.interval);
        for (game.stepCounter = 0; game.stepCounter < static_cast<uint32_t>(c.steps); ++game.stepCounter)
            m->Action();
        EXPECT_EQ(world.spPool.load(), c.gained) << c.interval;
    }
    world.spPool = 9950;
    Walker(0, 2)->Action();
    EXPECT_EQ(world.spPool.load(), 10000);
}

// The locked enemy is remembered for at least 300 steps, counted down once
// the lock is gone, and forgotten at once when it dies.
TEST_F(ActionTest, RecentEnemyTimer) {
    CObj* root = NewObj("root");
    CObj* n = root->AddChild("s0", -1);
    n->m_flags = 0x400 | 0x100, n->m_flags2 = 0x1, n->m_hitgroup = 4, n->m_hitmask = 15;
    auto* enemy = new CCharMgr;
    enemy->kind = 4;
    enemy->hp = enemy->maxHp = 50.0f;
    enemy->activeCount = 1;
    enemy->modelRoot = root;
    enemy->BuildHitList(0x11);
    Member* m = Place(new Member, Vector4(0, 0, 0));
    m->lockTarget = enemy;
    for (int i = 0; i < 5; ++i) m->Action();
    EXPECT_EQ(m->recentEnemy, enemy);
    EXPECT_EQ(m->recentEnemyTimer, 300.0f);
    m->lockTarget = nullptr;
    m->Action();
    m->Action();
    EXPECT_EQ(m->recentEnemyTimer, 298.0f);
    enemy->hp = 0.0f;
    m->Action();
    EXPECT_EQ(m->recentEnemy, nullptr);
    EXPECT_EQ(m->recentEnemyTimer, 0.0f);
    // Deleting a remembered enemy makes the member forget it.
    m->lockTarget = enemy;
    enemy->hp = 50.0f;
    m->Action();
    m->ForgetRefsTo(enemy);
    EXPECT_EQ(m->recentEnemy, nullptr);
    EXPECT_EQ(m->lockTarget, nullptr);
}

// A companion pushing into a wall without moving starts a wander turn after
// six steps; the leader is left to its own control.
TEST_F(ActionTest, WallWanderStartsAfterSixStuckSteps) {
    Member* m = Place(new Member, Vector4(3, 0, 0));
    Seat(m, 1, 1);
    m->smoothedPos = m->Position();
    m->walkVec = m->velocityVec = Vector4(0.2f, 0, 0);
    for (int i = 0; i < 5; ++i) m->Action();
    EXPECT_EQ(m->wallCount, 5);
    EXPECT_EQ(m->steerTimer, 0);
    m->Action();
    EXPECT_EQ(m->wallCount, 0);
    EXPECT_GE(m->steerTimer, 4);
    EXPECT_LE(m->steerTimer, 13);
    EXPECT_EQ(m->stuckCount, 6);
    EXPECT_NEAR(m->leaderDistSq, 9.0f, 1e-5f) << "follow geometry to the leader";
}

class DefeatTest : public ActionTest {
protected:
    Member* Downed(int slot, const Vector4& at) {
        auto* m = Place(new Member, at);
        Seat(m, slot, slot);
        m->hp = 0.0f;
        return m;
    }
};

TEST_F(DefeatTest, FirstCallGoesDown) {
    Member* m = Downed(1, Vector4(3, 0, 0));
    m->castSkill = 7;
    m->OnDefeat(0);
    EXPECT_EQ(m->downTimer, 1);
    EXPECT_EQ(m->castSkill, 0);
    EXPECT_EQ(m->log.Calls(), (std::vector<std::string>{"SetAnimeByName ANI_DEAD -1"}));
    EXPECT_EQ(efx.log.Count("StopByOwner"), 1u);
    // A downed member that is not healed stays down.
    for (int i = 0; i < 100; ++i, ++game.stepCounter) m->OnDefeat(0);
    EXPECT_EQ(m->downTimer, 1);
}

// Healing sets the timer past 899: the next call revives. Field flags of
// exactly 0x137 (or with 0x40) only keep the event notice back.
TEST_F(DefeatTest, RevivalOncePastTheTimer) {
    const struct {
        uint32_t flags;
        bool notice;
    } cases[] = {{0, true}, {0x137, false}, {0x40, false}, {0x136, true}};
    for (const auto& c : cases) {
        Member* m = Downed(1, Vector4(3, 0, 0));
        m->OnDefeat(0);
        m->log.Clear();
        game.fieldFlags = c.flags;
        m->downTimer = 899;
        m->OnDefeat(0);
        EXPECT_EQ(m->downTimer, 899) << "899 is not yet enough";
        m->downTimer = 900;
        m->OnDefeat(0);
        EXPECT_EQ(m->downTimer, 0) << c.flags;
        EXPECT_EQ(m->activeCount, 10);
        EXPECT_EQ(m->log.Count("SetAnimeByName ANI_OKIAGARI"), 1u);
        EXPECT_EQ(m->log.Count("NotifyEvent 5"), c.notice ? 1u : 0u) << c.flags;
        game.fieldFlags = 0;
    }
}

// The whole party down starts the game over once: neither the next member's
// defeat in the same step nor the later steps, once the game-over event has
// been taken up, start it again.
TEST_F(DefeatTest, AFallenPartyStartsTheGameOverOnce) {
    game.gameMain = &world;
    world.owner = &game;
    Seat(leader, 0, 0);
    leader->hp = 0.0f;
    Member* second = Downed(1, Vector4(3, 0, 0));
    int started = 0;
    EventLabel label;
    for (int step = 0; step < 6; ++step, ++game.stepCounter) {
        leader->OnDefeat(0);
        second->OnDefeat(0);
        // The event runner takes the label up: no event waits any more.
        while (game.TakeEventLabel(&label)) started += std::string(label.label) == "system:gameover";
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(world.gameOverPhase, 1);
    game.gameMain = nullptr;
}

// Every fourth step a downed member of the second or third active slot is
// carried behind the leader; the fourth slot is not; a bound one is parked
// off the map where the passes skip it.
TEST_F(DefeatTest, CarriedBehindTheLeaderOrParked) {
    leader->Position() = Vector4(10, 0, 0, 1);
    leader->facing = 0.0f;
    Member* second = Downed(1, Vector4(50, 50, 0));
    Member* third = Downed(2, Vector4(50, 50, 0));
    Member* fourth = Downed(3, Vector4(50, 50, 0));
    for (Member* m : {second, third, fourth}) {
        m->OnDefeat(0);
        m->activeCount = 0;
    }
    game.stepCounter = 2;  // not a carrying step
    second->OnDefeat(0);
    EXPECT_EQ(second->Position().x, 50.0f);
    game.stepCounter = 3;
    for (Member* m : {second, third, fourth}) m->OnDefeat(0);
    const float z = -0.2f + 0.5f + 0.1f;  // no map: own height + radius + 0.1
    EXPECT_NEAR(second->Position().x, 11.0f, 1e-5f);
    EXPECT_NEAR(second->Position().z, z, 1e-5f);
    EXPECT_NEAR(third->Position().x, 9.0f, 1e-5f);
    EXPECT_EQ(fourth->Position().x, 50.0f);
    // A wall between the leader and the place keeps the member where it is.
    world.AddBox(Vector4(10.4f, -1, -1), Vector4(10.6f, 1, 3));
    second->Position() = Vector4(50, 50, 0, 1);
    second->OnDefeat(0);
    EXPECT_EQ(second->Position().x, 50.0f);
    // Bound: parked at x = -100,000 (beyond the -50,000 the passes test).
    third->boundTime() = 10.0f;
    third->OnDefeat(0);
    EXPECT_EQ(third->Position().x, -100000.0f);
}

TEST_F(ActionTest, PlacementGuardAndInvincibility) {
    plat::AlertSink alerts;
    Member* m = Place(new Member, Vector4(0, 0, 0));
    EXPECT_EQ(m->Init(), 1);
    EXPECT_EQ(alerts.CountOf("Set Player at ARG"), 1u);
    m->layers[0].invincibility = 4;
    m->layers[1].invincibility = 6;
    EXPECT_EQ(m->GetMutekiTime(), 6);
    m->skillInvincibility = 0.5f;
    EXPECT_EQ(m->GetMutekiTime(), 1);
    world.invincibilityTimer = 30;
    EXPECT_EQ(m->GetMutekiTime(), 30);
    world.invincibilityTimer = 0;
}

// The SP pool takes additions from every worker without losing any.
TEST(PartyCountersThreads, SkillPointPoolAddsFromWorkers) {
    GameMain gm;
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) gm.AdjustSPPool(2);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(gm.spPool.load(), 6000);
    gm.AdjustSPPool(-100000);
    EXPECT_EQ(gm.spPool.load(), 0);
    EXPECT_EQ(gm.AdjustSPPool(20000), 10000) << "only what fits is added";
}

// Members stepped on three workers at once all credit their walking SP to
// the one pool.
class PartyThreadsTest : public ActionTest {};

TEST_F(PartyThreadsTest, WalkingSkillPointsFromWorkers) {
    world.spPool = 0;
    std::vector<Member*> members;
    for (int i = 0; i < 3; ++i) members.push_back(Walker(0, 2));
    std::vector<std::thread> workers;
    for (Member* m : members)
        workers.emplace_back([m] {
            for (int i = 0; i < 20; ++i) m->Action();
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(world.spPool.load(), 3 * 20 * 150);
}
