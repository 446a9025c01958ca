// The player class's searches and small operations: the kind proximity
// test, the lock-on from hits, the companions' pick-up search, the effect
// areas ahead, and the leader's walking record through the move wrapper.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor/charatari.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "model/obj.h"
#include "party_support.h"

using namespace actortest;

namespace {

// A monster with one live, targetable hit entry.
CCharMgr* LiveMonster(const Vector4& at) {
    CObj* root = NewObj("root");
    CObj* n = root->AddChild("s0", -1);
    n->m_flags = 0x400 | 0x100, n->m_flags2 = 0x1, n->m_hitgroup = 4, n->m_hitmask = 15;
    auto* m = new CCharMgr;
    m->kind = 4;
    m->hp = m->maxHp = 50.0f;
    m->activeCount = 1;
    m->modelRoot = root;
    m->Position() = Vector4(at.x, at.y, at.z, 1.0f);
    m->BuildHitList(0x11);
    return m;
}

// Effects with a collision radius, shown since their first update.
class AreaEfx : public RecordingEfx {
public:
    void Place(const Vector4& centre, float radius) {
        ClearInstances();
        EfxDefinition d;
        d.id = 900;
        d.radius = radius;
        d.collisionFlags = 0;
        d.length = 100;
        DefineEffect(d);
        StartAt(900, centre, nullptr);
    }
};

}  // namespace

// Monsters in the cube of half size 8 around the leader, with the line test.
TEST_F(PartyTest, HasKindInRangeFindsLivingVisibleCharactersOfTheKind) {
    struct Case {
        const char* what;
        Vector4 at;
        float hp;
        uint32_t cond;
        int kind;
        bool wall;
        int lineTest;
        int found;
    } cases[] = {
        {"inside", {7, 7, 0}, 10, 0, 4, false, 1, 1},
        {"outside the cube", {8.5f, 0, 0}, 10, 0, 4, false, 1, 0},
        {"dead", {3, 0, 0}, 0, 0, 4, false, 1, 0},
        {"hidden", {3, 0, 0}, 10, 0x8, 4, false, 1, 0},
        {"another kind", {3, 0, 0}, 10, 0, 5, false, 1, 0},
        {"behind a wall", {3, 0, 0}, 10, 0, 4, true, 1, 0},
        {"behind a wall, no line test", {3, 0, 0}, 10, 0, 4, true, 0, 1},
        {"7 above", {0, 0, 7}, 10, 0, 4, false, 1, 0},
        {"7 above, no line test", {0, 0, 7}, 10, 0, 4, false, 0, 1},
    };
    for (const Case& c : cases) {
        world.boxes.clear();
        if (c.wall) world.AddBox(Vector4(1, -5, -5), Vector4(2, 5, 5));
        auto* m = new CCharMgr;
        m->kind = c.kind;
        m->hp = c.hp;
        m->condFlags = c.cond;
        m->Position() = Vector4(c.at.x, c.at.y, c.at.z, 1.0f);
        EXPECT_EQ(leader->HasKindInRange(8.0f, 4, c.lineTest), c.found) << c.what;
        m->kind = 0;  // out of the later cases
    }
}

// A companion's soft hit; the leader's lock moves to the monster it hit
// unless its own target stands within 3 units of it.
TEST_F(PartyTest, OnHitTargetLocksTheLeaderOn) {
    Member* companion = Place(new Member, Vector4(2, 0, 0));
    AttackParams soft;
    soft.knockNum = 5, soft.knockKind = 10;
    AttackParams plain;
    EXPECT_EQ(companion->OnHitTarget(nullptr, &soft), 1);
    EXPECT_EQ(companion->OnHitTarget(nullptr, &plain), 0);

    CCharMgr* locked = LiveMonster(Vector4(10, 0, 0));
    CCharMgr* near = LiveMonster(Vector4(12.9f, -2.9f, 0));
    CCharMgr* far = LiveMonster(Vector4(14, 0, 0));
    leader->lockTarget = locked;
    EXPECT_EQ(leader->OnHitTarget(near, &plain), 0);
    EXPECT_EQ(leader->lockTarget, locked) << "a neighbour of the locked monster";
    far->condFlags = 0x2000;
    leader->OnHitTarget(far, &plain);
    EXPECT_EQ(leader->lockTarget, locked) << "untargetable";
    far->condFlags = 0;
    far->ataList[0]->flags.fetch_and(~ATA_ON);
    leader->OnHitTarget(far, &plain);
    EXPECT_EQ(leader->lockTarget, locked) << "an entry switched off";
    far->ataList[0]->flags.fetch_or(ATA_ON);
    leader->OnHitTarget(far, &plain);
    EXPECT_EQ(leader->lockTarget, far);
}

// A companion picks up only near its follow target: 18 units at the base
// camera distance of 14, scaled with the camera's distance.
TEST_F(PartyTest, PickupSearchReachFollowsTheCamera) {
    Member* m = Place(new Member, Vector4(0, 0, 0));
    Seat(m, 1, 1);
    auto* item = new CCharMgr;  // pool index 2: examined when (1 + frame) % 5 == 2
    item->kind = 0x10000;
    item->Position() = Vector4(1, 1, 0, 1);
    game.stepCounter = 16;
    const struct {
        float leaderX, camera;
        int found;
    } cases[] = {{17.9f, 14.0f, 1}, {18.1f, 14.0f, 0}, {18.1f, 28.0f, 1}};
    for (const auto& c : cases) {
        world.cam.cur.distance = c.camera;
        leader->Position() = Vector4(c.leaderX, 0, 0, 1);
        item->Position() = Vector4(c.leaderX + 1.0f, 1, 0, 1);
        m->aiMode = 0, m->pickupTarget = nullptr;
        m->FindPickupTarget();
        EXPECT_EQ(m->aiMode, c.found ? 11 : 0) << c.leaderX << " " << c.camera;
        EXPECT_EQ(m->pickupTarget, c.found ? item : nullptr);
    }
    // Off the fourth step, or while ordered, nothing is searched.
    m->aiMode = 0, m->pickupTarget = nullptr;
    game.stepCounter = 17;
    m->FindPickupTarget();
    EXPECT_EQ(m->pickupTarget, nullptr);
    game.stepCounter = 16;
    m->orderFlag = 1;
    m->FindPickupTarget();
    EXPECT_EQ(m->pickupTarget, nullptr);
    // The item goes: the member forgets it.
    m->orderFlag = 0;
    m->FindPickupTarget();
    ASSERT_EQ(m->pickupTarget, item);
    m->ForgetRefsTo(item);
    EXPECT_EQ(m->pickupTarget, nullptr);
}

// Effect areas within 30 degrees ahead are hazards; the avoidance turns the
// wanted facing 80 degrees to the side stepBackSide picks.
TEST_F(PartyTest, HazardAheadAndAvoidance) {
    AreaEfx areas;
    game.efx = &areas;
    leader->targetFacing = leader->facing = 0.0f;  // facing -y
    leader->rSpd = 0.1f, leader->turnFactor = 1.0f;
    const struct {
        Vector4 centre;
        float radius;
        int hazard;
    } cases[] = {
        {{0, -3, 0}, 0.5f, 1},      // ahead, within range 4
        {{0, 3, 0}, 0.5f, 0},       // behind
        {{2.5f, -4, 0}, 0.5f, 0},   // 32 degrees off
        {{0, -6, 0}, 0.5f, 0},      // beyond range and margin
        {{0, -6, 0}, 4.5f, 1},      // its area reaches within the margin
    };
    for (const auto& c : cases) {
        areas.Place(c.centre, c.radius);
        EXPECT_EQ(leader->IsHazardAhead(4.0f, 2.0f), c.hazard) << c.centre.x << " " << c.centre.y;
    }
    areas.Place(Vector4(0, -3, 0), 0.5f);
    leader->stepBackSide = 0;
    leader->AvoidHazardAhead(4.0f, 2.0f);
    EXPECT_NEAR(leader->targetFacing, 1.39626f, 1e-5f);
    EXPECT_NEAR(leader->facing, 0.05f, 1e-5f) << "half of the turn rate";
    leader->targetFacing = leader->facing = 0.0f;
    leader->stepBackSide = 1;
    leader->AvoidHazardAhead(4.0f, 2.0f);
    EXPECT_NEAR(leader->targetFacing, -1.39626f, 1e-5f);
    game.efx = &efx;
}

// The leader's walking record grows by the ground distance x 100 and stops
// at 999,999,999; a companion's walking does not count.
TEST_F(PartyTest, WalkingRecordOfTheLeader) {
    auto setUp = [](CCharMgr* c) {
        c->maxSpeed = c->speed = 1.0f;
        c->accel = c->decel = 0.1f;
        c->walkMul = c->runMul = 1.0f;
        c->rSpd = 0.2f, c->turnFactor = 1.0f;
        for (LayerRecord& l : c->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
    };
    setUp(leader);
    leader->SetMoveVec(1, 0, 0);
    leader->Move(0, 0);
    const uint32_t step = static_cast<uint32_t>(GameFlagRead(PlayRecords::kFlagWalkDistance));
    EXPECT_EQ(step, static_cast<uint32_t>(std::lround(leader->Position().x * 100.0f)));
    EXPECT_GT(step, 0u);
    GameFlagWrite(PlayRecords::kFlagWalkDistance, 999999999 - 1);
    leader->SetMoveVec(1, 0, 0);
    leader->Move(0, 0);
    EXPECT_EQ(GameFlagRead(PlayRecords::kFlagWalkDistance), 999999999);
    Member* m = Place(new Member, Vector4(5, 5, 0));
    setUp(m);
    m->SetMoveVec(1, 0, 0);
    m->Move(0, 0);
    EXPECT_EQ(GameFlagRead(PlayRecords::kFlagWalkDistance), 999999999);
    GameFlagWrite(PlayRecords::kFlagWalkDistance, 0);
    game.fieldFlags = 0x400;  // frozen: nothing counted
    leader->SetMoveVec(1, 0, 0);
    leader->Move(0, 0);
    EXPECT_EQ(GameFlagRead(PlayRecords::kFlagWalkDistance), 0);
}

// A moving member on a wander turn walks along the heading turned by the
// turn rate; flag 406 holds the turn.
TEST_F(PartyTest, WanderTurnInTheMoveWrapper) {
    for (int flag406 : {0, 1}) {
        GameFlagWrite(406, flag406);
        Member* m = Place(new Member, Vector4(5, 5, 0));
        m->maxSpeed = 1.0f, m->speed = 0.5f;
        m->accel = m->decel = 0.1f;
        m->walkMul = m->runMul = 1.0f;
        for (LayerRecord& l : m->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
        m->rSpd = 0.1f, m->turnFactor = 1.0f, m->timeStep = 1.0f;
        m->steerTimer = 3;
        m->steerHeading = 1.0f;
        m->facing = m->targetFacing = 0.0f;
        m->Move(0, 0);
        const Vector4 d(m->Position().x - 5.0f, m->Position().y - 5.0f, 0.0f);
        if (flag406) {
            EXPECT_EQ(d.LengthSq3(), 0.0f) << "no wander, no walk";
        } else {
            ASSERT_GT(d.LengthSq3(), 0.0f);
            EXPECT_NEAR(std::atan2(-d.x, -d.y), 0.1f, 1e-4f) << "heading turned by rSpd x turnFactor";
        }
        m->Position().x = -100000.0f;  // out of the next case's way
    }
    GameFlagWrite(406, 0);
}
