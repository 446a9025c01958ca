// Surroundings of a party member: damage floors, traps, currents and winds,
// the lightning field and its shelter, breath and drowning, the fall out of
// the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "actor/player.h"
#include "actor/surroundings.h"
#include "actor_support.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "platform/random.h"

using namespace actortest;

namespace {

// The map's event boxes: upright boxes from the ground, tall enough to
// hold every member.
class Boxes {
public:
    explicit Boxes(EvBox& t) : table(t) {}
    void Add(int kind, const char* param, float cx = 0.0f, float cy = 0.0f, float half = 10.0f) {
        EvBoxRecord b{};
        b.kind = kind;
        b.enabled = 1;
        // The parameter text travels in name2, where the surroundings code finds settings such as
        // the angle, maximum and acceleration of a current.
        std::snprintf(b.name2, sizeof b.name2, "%s", param);
        b.pos[0] = cx, b.pos[1] = cy;
        b.size1 = b.size2 = half;
        b.height = 1000.0f;
        boxes.push_back(b);
        // The whole vector is handed over again after each push_back, because growing it can move
        // the records and leave an earlier pointer stale.
        table.Assign(boxes.data(), static_cast<int>(boxes.size()));
    }
    void Clear() {
        boxes.clear();
        table.Clear();
    }
    EvBox& table;
    std::vector<EvBoxRecord> boxes;
};

class SurroundingsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        ClearQueuedSurroundings();
        // This puts the water surface far below everyone, so a member is under water only in a
        // test that raises it.
        gm.ground = -100000.0f;
        leader = Member(0);
        game.leader = leader;
        // The poison time is drawn at random, and a fixed seed makes each run draw the same
        // numbers.
        plat::SeedRand(1);
    }
    // The queue and the box table are emptied before the base teardown, so no queued effect on a
    // member and no box record outlives the objects it belongs to.
    void TearDown() override {
        ClearQueuedSurroundings();
        boxes.Clear();
        ActorTest::TearDown();
    }
    // These members go into activeParty, not the party table, and start alive at full HP so that
    // losses can be read as a difference from 1000.
    CPlayer* Member(int slot) {
        auto* p = new CPlayer();
        p->kind = 1;
        p->maxHp = p->hp = 1000.0f;
        p->alpha = 1.0f;
        game.activeParty[slot] = p;
        return p;
    }
    Boxes boxes{gm.evBox};
    CPlayer* leader = nullptr;
};

TEST_F(SurroundingsTest, DamageFloorHurtsAtLeastOneAndRepoisonsOnPopupSteps) {
    // The hurt per step is maxHp * hazard / 60, but at least 1: 600 * 2 / 60 = 20, while 30 / 60 =
    // 0.5 becomes 1.
    struct Case {
        float maxHp, hazard;
        uint32_t frame;
        float damage;
        bool popup;
    } cases[] = {
        {1000.0f, 1.0f, 0, 1000.0f * 0.5f / 30.0f, true},
        {30.0f, 1.0f, 3, 1.0f, false},  // 0.5 rounds up to the least hurt
        {600.0f, 2.0f, 5, 20.0f, true},  // popups every 5 steps at double hazard
        {600.0f, 2.0f, 6, 20.0f, false},
    };
    boxes.Add(5, "");
    for (const Case& c : cases) {
        leader->maxHp = leader->hp = c.maxHp;
        // The poison timer starts from 0 in each case, so a nonzero value afterwards shows that
        // this very step poisoned the member.
        leader->conditionTimers[0] = 0.0f;
        gm.hazardFactor = c.hazard;
        game.stepCounter = c.frame;
        effects.log.Clear();
        leader->UpdateSurroundings(1);
        EXPECT_NEAR(c.maxHp - leader->hp, c.damage, 1e-3f) << c.maxHp;
        EXPECT_EQ(effects.log.Count("AddDamagePopup 10"), c.popup ? 1u : 0u);
        if (c.popup) {
            EXPECT_GE(leader->conditionTimers[0], 1800.0f);
            EXPECT_LT(leader->conditionTimers[0], 2700.0f);
        } else {
            EXPECT_EQ(leader->conditionTimers[0], 0.0f);
        }
    }
    // The floor box is still in place; the map number alone turns the damage off.
    gm.mapNo = 738;
    leader->hp = 500.0f;
    leader->UpdateSurroundings(1);
    EXPECT_EQ(leader->hp, 500.0f) << "no floor hurts on the swimming map";
}

TEST_F(SurroundingsTest, BreathUnderWaterDrownsOnlyOffTheSwimmingMap) {
    // Off map 738 the count rises by 1 a step and stops at 240, where drowning begins to hurt: 235
    // reaches it within ten steps. On map 738 it falls by 3 a step even under water, so 100
    // becomes 70, and 240 reaches 0 and stays there.
    struct Case {
        int map;
        int breath, steps;
        int breathAfter;
        bool hurt;
    } cases[] = {
        {100, 0, 10, 10, false},
        {100, 235, 10, 240, true},
        {738, 100, 10, 70, false},
        {738, 240, 100, 0, false},
    };
    gm.ground = 5.0f;  // the water surface above the feet and the head
    for (const Case& c : cases) {
        gm.mapNo = static_cast<int16_t>(c.map);
        leader->hp = 1000.0f;
        leader->breathCount = c.breath;
        for (int i = 0; i < c.steps; ++i) leader->UpdateSurroundings(1);
        EXPECT_EQ(leader->breathCount, c.breathAfter) << c.map << " " << c.breath;
        EXPECT_EQ(leader->hp < 1000.0f, c.hurt) << c.map << " " << c.breath;
        EXPECT_TRUE(leader->condFlags & 0x4000000u);
        EXPECT_TRUE(leader->condFlags & 0x2000000u);
        EXPECT_TRUE(leader->condFlags & 0x80000u) << "deep water: swimming";
    }
    gm.ground = -5.0f;
    leader->UpdateSurroundings(1);
    // The mask joins the three bits checked above, so leaving the water has to clear all of them
    // in one step.
    EXPECT_EQ(leader->condFlags & 0x6080000u, 0u) << "out of the water";
}

TEST_F(SurroundingsTest, WindTowardAPointOnTheCharactersLinePushesNothing) {
    // The wind blows toward the centre of its box while the member stands at the origin. Sharing
    // either coordinate with that centre cancels the whole push, not just one axis.
    struct Case {
        float tx, ty;
        bool pushed;
    } cases[] = {{5.0f, 0.0f, false}, {0.0f, -7.0f, false}, {5.0f, 5.0f, true}};
    for (const Case& c : cases) {
        boxes.Clear();
        boxes.Add(10, "", c.tx, c.ty, 20.0f);
        // Pushes add up in externalVec, so it is reset to measure one step.
        leader->externalVec = Vector4();
        leader->UpdateSurroundings(1);
        const float len = std::hypot(leader->externalVec.x, leader->externalVec.y);
        if (c.pushed) {
            EXPECT_NEAR(len, 0.1f, 1e-5f);
            EXPECT_GT(leader->externalVec.x, 0.0f);
        } else {
            EXPECT_EQ(len, 0.0f) << c.tx << " " << c.ty;
        }
    }
}

TEST_F(SurroundingsTest, CurrentAddsItsAccelerationAndKeepsTheDriftUnderItsMaximum) {
    boxes.Add(9, "R90M40A20");  // 0.1 a step, at most 0.2
    // Two steps of 0.1 already reach the maximum of 0.2. Without the limit, ten steps would give
    // 1.0.
    for (int i = 0; i < 10; ++i) leader->UpdateSurroundings(1);
    EXPECT_NEAR(std::hypot(leader->externalVec.x, leader->externalVec.y), 0.2f, 1e-5f);
    EXPECT_NEAR(leader->externalVec.y, 0.0f, 1e-5f) << "turned by 90 degrees";
}

TEST_F(SurroundingsTest, LightningStrikesEveryMemberEvery64StepsUnlessSheltered) {
    CPlayer* second = Member(1);
    // Frame 128 is a multiple of 64 as well, so in the last case it is the shelter that prevents
    // the strike; one effect still appears, though nobody is hurt.
    struct Case {
        bool shelter;
        uint32_t frame;
        bool struck;
        size_t effects;
    } cases[] = {{false, 64, true, 2}, {false, 65, false, 0}, {true, 128, false, 1}};
    for (const Case& c : cases) {
        boxes.Clear();
        boxes.Add(13, "");
        if (c.shelter) boxes.Add(14, "");
        leader->hp = second->hp = 1000.0f;
        gm.log.Clear();
        game.stepCounter = c.frame;
        // The leader has to go first, since its pass leaves the mark the other member reacts to.
        leader->UpdateSurroundings(1);
        second->UpdateSurroundings(1);  // the others only act on the leader's mark
        EXPECT_EQ(second->hp, 1000.0f) << "nothing reaches another member inside the pass";
        // Damage to other members is only queued during the pass and lands here, which is why the
        // second member still had full HP just before.
        ApplyQueuedSurroundings();
        EXPECT_EQ(leader->hp < 1.0f, c.struck);
        EXPECT_EQ(second->hp < 1.0f, c.struck);
        // The log prints numbers in %g style with six significant digits, so a seven-digit effect
        // id appears in exponent form.
        EXPECT_EQ(gm.log.Count("SpawnEffect 9.611e+06"), c.effects);
    }
}

TEST_F(SurroundingsTest, TrapFiresOnceUntilTheLockIsCleared) {
    // D10 takes 10 percent of the maximum HP and I5 is the number left in trapLock. The second hit
    // ends at 800, not 810, so the share is of the maximum and not of the HP left.
    boxes.Add(7, "D10I5");
    leader->UpdateSurroundings(1);
    EXPECT_NEAR(leader->hp, 900.0f, 1.0f);
    EXPECT_EQ(leader->trapLock, 5);
    leader->UpdateSurroundings(1);
    EXPECT_NEAR(leader->hp, 900.0f, 1.0f);
    leader->trapLock = 0;
    leader->UpdateSurroundings(1);
    EXPECT_NEAR(leader->hp, 800.0f, 1.0f);
}

TEST_F(SurroundingsTest, UpdraftLiftsOffTheGroundAndCapsTheRise) {
    boxes.Add(8, "40");
    leader->onGround = 1;
    leader->UpdateSurroundings(1);
    EXPECT_EQ(leader->onGround, 0);
    // The small lift takes the member clear of the ground as onGround is dropped.
    EXPECT_NEAR(leader->Position().z, 0.15f, 1e-5f);
    EXPECT_NEAR(leader->vertSpeed, 40 * 0.0049f, 1e-5f);
    // Each step adds 40 * 0.0049 = 0.196, so the limit of 5 is reached after about 26 steps and
    // the rest show that it holds.
    for (int i = 0; i < 100; ++i) leader->UpdateSurroundings(1);
    EXPECT_EQ(leader->vertSpeed, 5.0f);
}

TEST_F(SurroundingsTest, FallingBelowTheMapKills) {
    leader->Position().z = -200.5f;
    leader->UpdateSurroundings(1);
    // One step below the map is enough. As in the lightning test, HP under 1 counts as dead,
    // without asking for exactly 0.
    EXPECT_LT(leader->hp, 1.0f);
}

}  // namespace
