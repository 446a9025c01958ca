/*
 * Exercises a harvest point: strikes by a party member use it up and request item drops, and after
 * a countdown it grows back. Row fills the table row first, then Point creates a point that reads
 * it in its first Update, and Strike hits it and counts the drops in the field's log. A point
 * keeps its uses and countdown itself or, when the row names a flag, in a game flag word that a
 * later point picks up. The last test runs the point and the walking leader on two threads, with
 * barriers keeping them in the same step.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>

#include "field/objects/hagitoriobj.h"
#include "model/obj.h"
#include "fieldobjects_support.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

using fieldobjtest::FieldObjectTest;

// In this flag word the low byte holds the uses left and the next byte the countdown to regrowth.
constexpr int kHarvestFlag = 40;

class Harvest : public FieldObjectTest {
protected:
    void SetUp() override {
        FieldObjectTest::SetUp();
        // Row writes index 1, so the table must have that many rows beforehand.
        game.tables.itemPoints.assign(4, ItemPointRow{});
        member = new CCharMgr;
        member->kind = 1;
        game.tables.party[0].actor = member;
        field.activeSlots[0] = 0;
    }
    // Row 1: items 60 (normal) and 61 (rare), uses min..max.
    void Row(int flag, int regain, int minUses, int maxUses, int rate) {
        // A flag of -1 means the point keeps its own counters. Uses and rate are stored as bytes,
        // so keep them within 0..255.
        ItemPointRow& r = game.tables.itemPoints[1];
        r.value4 = flag;
        r.value5 = regain;
        r.value1 = 60;
        r.value6 = 61;
        r.value2 = static_cast<uint8_t>(minUses);
        r.value3 = static_cast<uint8_t>(maxUses);
        r.value7 = static_cast<uint8_t>(rate);
    }
    CHagitoriObj_BreakVer* Point() {
        auto* p = Make<CHagitoriObj_BreakVer>(Vector4(0, 0, 0, 1));
        // Selects row 1 and has to be set before the first Update, which takes uses and HP from
        // the row.
        p->arrangeValue = 1;
        p->Update(0, 0, 0);
        return p;
    }
    // Strikes until nothing more drops; the number of drops.
    size_t Strike(CHagitoriObj_BreakVer* p, CCharMgr* by) {
        const size_t before = field.log.Count("RequestSpawn");
        // Ten strikes exceed the four uses of the largest row struck here. The 35 damage is far
        // above the HP, yet a strike costs one use.
        for (int i = 0; i < 10; ++i) p->ChangeHP(-35.0f, 0, by);
        return field.log.Count("RequestSpawn") - before;
    }
    CCharMgr* member = nullptr;
};

TEST_F(Harvest, UsesComeFromTheRowRangeAndMatchMaxHP) {
    Row(-1, 100, 2, 4, 0);
    std::set<size_t> seen;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        plat::SeedRand(seed);
        CHagitoriObj_BreakVer* p = Point();
        const float maxHp = p->maxHp;
        const size_t drops = Strike(p, member);
        EXPECT_EQ(float(drops), maxHp);
        seen.insert(drops);
        EXPECT_LT(p->hp, 1.0f);
        EXPECT_TRUE(p->IsAnimeName(0, "ANI_DEAD"));
    }
    // All three counts have to turn up, so both ends of the range are included.
    EXPECT_EQ(seen, (std::set<size_t>{2, 3, 4}));
}

// The point is drawn 0.05 above its model's node.
TEST_F(Harvest, DrawnALittleAboveItsNode) {
    Row(-1, 100, 1, 1, 0);
    CHagitoriObj_BreakVer* p = Make<CHagitoriObj_BreakVer>(Vector4(0, 0, 0, 1));
    p->arrangeValue = 1;
    // The model is attached before the first Update, which builds the draw matrix from the node's
    // position.
    p->modelRoot = NewObj("root");
    p->modelRoot->m_world.SetTranslation(Vector4(3, 4, 5, 1));
    p->Update(0, 0, 0);
    EXPECT_FLOAT_EQ(p->drawMatrix.m[12], 3.0f);
    EXPECT_FLOAT_EQ(p->drawMatrix.m[13], 4.0f);
    EXPECT_FLOAT_EQ(p->drawMatrix.m[14], 5.05f);
}

TEST_F(Harvest, RareChanceTable) {
    struct Case {
        int rate, bonus, ability, chance;
    } cases[] = {
        {30, 20, 0, 42}, {30, 20, 1, 71}, {30, -20, 0, 16}, {0, 50, 0, 0}, {100, 20, 0, 100}, {0, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HarvestRareChance(c.rate, c.bonus, c.ability), c.chance) << c.rate << " " << c.bonus;
    plat::AlertSink alerts;
    // A rate above 100 is cut to 100 and raises one alert, which the sink collects.
    EXPECT_EQ(HarvestRareChance(150, 0, 0), 100);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(Harvest, PartyBonusMakesRareDropsMoreLikely) {
    Row(-1, 100, 200, 200, 50);
    field.charData[0].params.Set(kParamRareItem, 50);  // 50 + min(25, 50) = 75
    plat::SeedRand(9);
    CHagitoriObj_BreakVer* p = Point();
    for (int i = 0; i < 200; ++i) p->ChangeHP(-1.0f, 0, member);
    const size_t rare = field.log.Count("RequestSpawn 61"), normal = field.log.Count("RequestSpawn 60");
    EXPECT_EQ(rare + normal, 200u);
    // At 75 percent about 150 of 200 are rare, with a deviation near 6, so the limits lie four
    // deviations away. The plain 50 percent would give about 100 and fail.
    EXPECT_GT(rare, 125u);
    EXPECT_LT(rare, 175u);
}

TEST_F(Harvest, MonsterHitTakesHPButNoUse) {
    Row(-1, 100, 3, 3, 0);
    CHagitoriObj_BreakVer* p = Point();
    auto* monster = new CCharMgr;
    monster->kind = 4;
    p->ChangeHP(-10.0f, 0, monster);
    // The hit of 10 costs one HP, like a strike by a member, but the uses stay at 3.
    EXPECT_EQ(p->hp, 2.0f);
    EXPECT_EQ(field.log.Count("RequestSpawn"), 0u);
    EXPECT_EQ(p->uses, 3);
    EXPECT_TRUE(p->IsAnimeName(0, "ANI_DAMAGE"));
    EXPECT_EQ(field.log.Count("SE 20"), 1u);
}

TEST_F(Harvest, OwnPointRegrowsAfterTheRegainTime) {
    Row(-1, 5, 1, 1, 0);
    CHagitoriObj_BreakVer* p = Point();
    EXPECT_EQ(Strike(p, member), 1u);
    // Each Update counts down one step, so four of the five leave the point empty.
    for (int i = 0; i < 4; ++i) p->Update(0, 0, 0);
    EXPECT_EQ(p->uses, 0);
    p->Update(0, 0, 0);
    EXPECT_EQ(p->uses, 1);
    EXPECT_EQ(p->hp, 1.0f);
}

TEST_F(Harvest, FlaggedPointIsFoundDeadThenRegrows) {
    Row(kHarvestFlag, 3, 2, 2, 0);
    CHagitoriObj_BreakVer* first = Point();
    // Two uses and a countdown of 3, that is 2 + 768 = 770.
    EXPECT_EQ(GameFlagRead(kHarvestFlag), 2 + (3 << 8));
    EXPECT_EQ(Strike(first, member), 2u);
    EXPECT_EQ(GameFlagRead(kHarvestFlag), 3 << 8);
    // The next visit: found dead, and the word's countdown brings it back.
    CHagitoriObj_BreakVer* again = Point();
    EXPECT_EQ(again->hp, 0.0f);
    EXPECT_TRUE(again->IsAnimeName(0, "ANI_DEAD2"));
    EXPECT_EQ(Strike(again, member), 0u);
    // The Update inside Point did not count down: two more steps take the word from 3 to 1, and
    // the third refills it.
    again->Update(0, 0, 0);
    again->Update(0, 0, 0);
    EXPECT_EQ(GameFlagRead(kHarvestFlag), 1 << 8);
    again->Update(0, 0, 0);
    EXPECT_EQ(GameFlagRead(kHarvestFlag), 2 + (3 << 8));
    EXPECT_EQ(again->hp, 2.0f);
    EXPECT_EQ(Strike(again, member), 2u);
}

TEST_F(Harvest, NothingHappensDuringGameOver) {
    Row(-1, 5, 2, 2, 0);
    CHagitoriObj_BreakVer* p = Point();
    field.gameOverPhase = 1;
    EXPECT_EQ(Strike(p, member), 0u);
    EXPECT_EQ(p->hp, 2.0f);
}

// The point looks for the leader every 64 steps while the leader walks on
// another pass worker: it sees where the leader stood as that step began or
// as it ended, and lights up at its first look with the leader within 8 units.
TEST_F(Harvest, ThreadsPointWatchesTheLeaderWalkOnAnotherWorker) {
    Row(-1, 100, 3, 3, 0);
    CHagitoriObj_BreakVer* p = Point();
    // The points spread their looks over 64 steps by the low six bits of their id.
    const uint32_t look = static_cast<uint32_t>(p->arrangeId) & 63u;  // its steps: the counter's low bits
    const auto x = [](uint32_t step) { return 20.0f - 0.1f * static_cast<float>(step); };  // after the step
    leader->SetPos(x(0), 0.0f, 0.0f);
    constexpr uint32_t kSteps = 200;
    // Three parties meet here: both workers and the main thread. The main thread sets stepCounter
    // and reads the point while the workers wait between end and begin.
    std::barrier begin(3), end(3);
    std::thread point([&] {
        for (uint32_t s = 1; s <= kSteps; ++s) {
            begin.arrive_and_wait();
            p->Update(0, 0, 0);
            end.arrive_and_wait();
        }
    });
    std::thread walker([&] {
        for (uint32_t s = 1; s <= kSteps; ++s) {
            begin.arrive_and_wait();
            {
                // The point may read the position during this step, so it is written under the
                // leader's lock.
                ArrangePassLock lock(*leader);
                leader->SetPos(x(s), 0.0f, 0.0f);
            }
            end.arrive_and_wait();
        }
    });
    uint32_t lit = 0, expected = 0;
    for (uint32_t s = 1; s <= kSteps; ++s) {
        game.stepCounter = s;
        begin.arrive_and_wait();
        end.arrive_and_wait();
        if ((s & 63u) != look) continue;
        const float before = x(s - 1) * x(s - 1), after = x(s) * x(s);
        EXPECT_TRUE(p->leaderDistSq == before || p->leaderDistSq == after) << s << ": " << p->leaderDistSq;
        // Both positions must be inside 8 units, so that either view lights the point. That holds
        // from about step 122, and a look follows within 64 steps, before step 200.
        if (!expected && before < 64.0f && after < 64.0f) expected = s;
        if (!lit && p->tintState[0].hold > 0.0f) lit = s;
    }
    // Joined before the assertion, which may leave the function; destroying a running thread
    // object would end the program.
    point.join();
    walker.join();
    // Without this, a point that never lit would match an expected step that was never found.
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(lit, expected);
}

}  // namespace
