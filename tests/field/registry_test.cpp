// The field's services over the placed objects: coin and pickup drops with
// their split, clearing dropped items, reviving, home resets, the nearest,
// tracked and cone searches with their tie and exclusion rules, and the
// button feedback slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/charatari.h"
#include "actor/debris.h"
#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/objects/subatari.h"
#include "field/registry.h"
#include "fixtures/character_model.h"
#include "model/obj.h"

namespace {

using namespace actortest;

// The field object with its drop requests recorded before they go on.
class DropField : public GameMain {
public:
    // Records the request before the base class can turn it down, so items and kinds show what was
    // asked for, not what was spawned. Being virtual, it also catches the requests that DropGold
    // and DropPickups make themselves.
    int RequestSpawn(int item, const Vector4& position, int flags, float scale) override {
        items.push_back(item);
        kinds.push_back(flags);
        return GameMain::RequestSpawn(item, position, flags, scale);
    }
    std::vector<int> items, kinds;
};

class Registry : public ActorTest {
protected:
    // The deferred-task queue needs its handler before it becomes the global one, because spawns
    // and deletions requested by the field are carried out only when the queue runs.
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
    }
    // Objects and queued pickups go first, while the queue is still installed. The global pointer
    // is cleared before the queue is released, so nothing can reach a released queue through it.
    void TearDown() override {
        DeleteAllArranges();
        ClearQueuedPickups();
        SetGlobalAtode(nullptr);
        atode.Release();
        ActorTest::TearDown();
    }
    // Creates an actor that joins the object pool by itself and is deleted with it, so tests never
    // delete it. Creation order is pool order, which the tie and first-match tests rely on. The
    // kind is a bit mask: 1 party member, 2 NPC, 4 monster. Tests that touch ataList need
    // withEntries, since the hit list is built from the model.
    CCharMgr* Char(const Vector4& at, int kindValue = 4, bool withEntries = false) {
        auto* c = new CCharMgr;
        c->kind = kindValue;
        c->hp = c->maxHp = 100.0f;
        c->typeCode = 7;
        c->SetPosVec(at);
        if (withEntries) {
            c->modelRoot = fixtures::SphereTargetModel();
            c->BuildHitList(0x11);
        }
        return c;
    }
    // Counts the tasks of one kind still waiting in any queue, which lets a test see a request
    // before atode.Calc carries it out.
    int PendingOfKind(int32_t kind) const {
        int n = 0;
        for (int q = 0; q < Atode::kQueues; ++q)
            for (int i = 0; i < Atode::kEntries; ++i) n += atode.KindAt(q, i) == kind;
        return n;
    }
    DropField field;
    Atode atode;
};

TEST(RegistrySplit, GoldSplitsGreedilyThenBreaksPiecesUpToTheLimit) {
    const struct {
        int amount, limit;
        std::vector<int> pieces;  // per denomination, 1 .. 5,000
    } cases[] = {
        {0, 10, {0, 0, 0, 0, 0, 0, 0, 0}},
        {100, 10, {0, 0, 10, 0, 0, 0, 0, 0}},  // 100 -> two 50s -> 50 + five 10s -> ten 10s
        {100, 5, {0, 0, 5, 1, 0, 0, 0, 0}},    // stops after two splits
        {5001, 1, {1, 0, 0, 0, 0, 0, 0, 1}},   // over the limit already: no refining
        {16, 0, {1, 1, 1, 0, 0, 0, 0, 0}},
        {7, 100, {7, 0, 0, 0, 0, 0, 0, 0}},    // nothing above 1 left to split
    };
    // Splitting goes on while there are fewer pieces than the limit, and a split is never undone,
    // so the result may exceed it. For 100 with limit 5: one 100 becomes two 50s, then one 50
    // becomes five 10s, which makes 6 pieces and ends it. With limit 10 the other 50 is broken
    // too, and at exactly 10 pieces it stops.
    for (const auto& c : cases) {
        int pieces[registry::kCoinCount];
        registry::SplitAmount(c.amount, c.limit, registry::kCoinValues, registry::kCoinCount, pieces);
        EXPECT_EQ(std::vector<int>(pieces, pieces + registry::kCoinCount), c.pieces) << c.amount << "/" << c.limit;
    }
}

TEST_F(Registry, GoldAndPickupDropsRequestOnePieceEachSmallestFirst) {
    // The same split as 100/5 above: five 10s and one 50. Item codes follow the denominations from
    // 660 for a 1, so a 10 is 662 and a 50 is 663.
    field.DropGold(100, 5, Vector4(1, 2, 3), 1.0f);
    EXPECT_EQ(field.items, (std::vector<int>{662, 662, 662, 662, 662, 663}));
    EXPECT_EQ(field.kinds, std::vector<int>(6, 0x10000));
    const struct {
        int amount, limit, type;
        std::vector<int> items;
    } pickups[] = {
        {7, 10, 1, std::vector<int>(7, 656)},  // the 5 broken into five 1s
        {6, 0, 2, {658, 659}},
        {6, 0, 9, {668, 669}},
    };
    // A type selects a pair of item codes, the lower for a 1 and the next for a 5. With limit 0
    // nothing is refined, so 6 stays one of each.
    for (const auto& p : pickups) {
        field.items.clear();
        field.DropPickups(p.amount, p.limit, Vector4(), p.type, 1.0f);
        EXPECT_EQ(field.items, p.items) << p.type;
    }
    // Type 3 chooses one pair for the whole call.
    field.items.clear();
    // 11 splits into 5 + 5 + 1. Either pair may be chosen, so the test fixes only that the second
    // and third items belong to the same pair as the first.
    field.DropPickups(11, 0, Vector4(), 3, 1.0f);
    ASSERT_EQ(field.items.size(), 3u);
    EXPECT_TRUE(field.items[0] == 656 || field.items[0] == 658);
    EXPECT_EQ(field.items[1], field.items[0] + 1) << "one 1, then two 5s";
    EXPECT_EQ(field.items[2], field.items[0] + 1);
}

TEST_F(Registry, GoldPiecesBeyondTheDroppedItemLimitAreLost) {
    // One below the limit of 128, so the first request takes the last place and the other two are
    // refused, though DropField has recorded all three.
    field.liveDroppedItems = 127;
    field.DropGold(16, 0, Vector4(0, 0, 1), 1.0f);  // 1 + 5 + 10: three pieces
    EXPECT_EQ(field.items.size(), 3u);
    EXPECT_EQ(field.liveDroppedItems.load(), 128);
    EXPECT_EQ(PendingOfKind(kTaskSpawnDebris), 1);
    // The coin exists only after the queue has run; until then it is a pending task that already
    // counts as a live item.
    atode.Calc(0, 1);
    ASSERT_EQ(ArrangePool::Count(), 1);
    auto* coin = dynamic_cast<CDebris2D*>(ArrangePool::At(0));
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->itemCode, 660) << "the smallest piece went first";
}

TEST_F(Registry, ClearDebrisDeletesOnlyDroppedObjects) {
    CCharMgr* monster = Char(Vector4());
    // The two flag words stand for different sorts of drop, and clearing must remove both while
    // leaving the monster.
    field.RequestSpawn(660, Vector4(), 0x10000, 1.0f);
    field.RequestSpawn(5, Vector4(), 0x20000, 1.0f);
    atode.Calc(0, 1);
    ASSERT_EQ(ArrangePool::Count(), 3);
    // Clearing only queues the deletions, so the objects stay in the pool until the next Calc.
    field.ClearDebris();
    EXPECT_EQ(PendingOfKind(kTaskDeleteObject), 2);
    atode.Calc(0, 1);
    ASSERT_EQ(ArrangePool::Count(), 1);
    EXPECT_EQ(ArrangePool::At(0), monster);
    EXPECT_EQ(field.liveDroppedItems.load(), 0);
}

TEST_F(Registry, NearestActorTiesAndExclusions) {
    CCharMgr* self = Char(Vector4(), 1);
    EXPECT_EQ(field.FindNearestActor(self, 10.0f, 0x02, 0), nullptr) << "NPC mask alone: no scan";
    Char(Vector4(0, 0, 0), 2);  // an NPC at the same spot is not a monster
    CCharMgr* first = Char(Vector4(3, 0, 0));
    CCharMgr* tie = Char(Vector4(-3, 0, 0));
    EXPECT_EQ(field.FindNearestActor(self, 10.0f, 0x04, 0), first) << "a tie keeps the earlier actor";
    // In the pool self is 0, the NPC 1, first 2 and tie 3. Starting at 3 passes over first, so the
    // actor that lost the tie is now found.
    EXPECT_EQ(field.FindNearestActor(self, 10.0f, 0x04, 3, 1), tie) << "the scan starts at its index";

    // Nearer candidates that are out for one reason each.
    const Vector4 near(1, 0, 0);
    // All candidates in this group stand at distance 1 or are parked, against 3 for first, so any
    // one wrongly admitted at distance 1 would win the search.
    CCharMgr* parked = Char(near);
    parked->SetPos(-100000.0f, 0.0f, 0.0f);
    Char(near)->hp = 0.5f;
    Char(near)->hitEnabled = 0;
    Char(near)->defense = 9999.0f;  // status 8
    CCharMgr* masked = Char(near, 4, true);
    masked->ataList[0]->OrFlags(ATA_NOTARGET);
    CCharMgr* off = Char(near, 4, true);
    off->ataList[0]->ClearFlags(ATA_ON);
    EXPECT_EQ(field.FindNearestActor(self, 10.0f, 0x04, 0), first);
    EXPECT_EQ(field.FindNearestActor(self, 3.0f, 0x04, 0), nullptr) << "at the box's edge: outside";

    // Height counts a quarter: 4 up is nearer than 1.5 across.
    CCharMgr* above = Char(Vector4(0, 0, 4), 4, true);
    Char(Vector4(1.5f, 0, 0));
    EXPECT_EQ(field.FindNearestActor(self, 10.0f, 0x04, 0), above);
}

TEST_F(Registry, TrackedSearchKeepsTheEarlierEntryAndSkipsAttributeBit) {
    CCharMgr* self = Char(Vector4(), 1);
    CCharMgr* a = Char(Vector4(0, 2, 0));
    CCharMgr* b = Char(Vector4(0, -2, 0));
    CCharMgr* hidden = Char(Vector4(0, 1, 0));
    hidden->condFlags |= 0x2000u;
    // a and b are both 2 away, but b comes first here although a was created first, so it is the
    // list order that settles the tie. The empty entry has to be skipped, and hidden, at distance
    // 1, would win if its attribute bit were ignored.
    CCharMgr* list[] = {nullptr, hidden, b, a, self};
    EXPECT_EQ(registry::NearestInList(list, 5, self, 5.0f, 0x04), b);
    // No actor in the list has kind bit 8, so the mask alone empties the result.
    EXPECT_EQ(registry::NearestInList(list, 5, self, 5.0f, 0x08), nullptr);
    b->hp = 0.0f;
    EXPECT_EQ(registry::NearestInList(list, 5, self, 5.0f, 0x04), a);
}

TEST(RegistryCone, ScoreGrowsOffTheFacing) {
    // The arguments are a distance, the cosine of the angle off the facing, and the cosines of the
    // narrow and the wide edge. Inside the narrow cone the distance is unchanged. Just past its
    // edge the factor is about 101, on the wide edge it is 1, and beyond that 201.
    const float d = 4.0f;
    EXPECT_FLOAT_EQ(registry::ConeScore(d, 1.0f, 0.9f, 0.0f), d);
    EXPECT_FLOAT_EQ(registry::ConeScore(d, 0.9f, 0.9f, 0.0f), d);
    EXPECT_FLOAT_EQ(registry::ConeScore(d, 0.0f, 0.9f, 0.0f), d * 1.0f) << "on the wide edge";
    EXPECT_NEAR(registry::ConeScore(d, 0.8999f, 0.9f, 0.0f), d * 101.0f, 0.05f);
    EXPECT_FLOAT_EQ(registry::ConeScore(d, -1.0f, 0.9f, 0.0f), d * 201.0f) << "behind";
    // No cosine reaches 2, so everything outside the narrow cone counts as behind.
    EXPECT_FLOAT_EQ(registry::ConeScore(d, 0.5f, 0.7f, 2.0f), d * 201.0f) << "no wide band";
}

TEST_F(Registry, ConeSearchPrefersTheFacingAndSkipsHeldAndUnmarkedTargets) {
    CCharMgr* self = Char(Vector4(), 1);
    self->facing = 0.0f;  // looking down -y
    CCharMgr* ahead = Char(Vector4(0, -4, 0), 4, true);
    CCharMgr* side = Char(Vector4(3, 0, 0), 4, true);
    CCharMgr* behind = Char(Vector4(0, 1, 0), 4, true);
    // 90 degrees on the wide edge scores 9 x 1, ahead 16, behind 1 x 201.
    EXPECT_EQ(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 4, 0, 1), side);
    // Distances enter the score squared, so at 2 ahead scores 4 and beats the 9 of side.
    ahead->SetPosVec(Vector4(0, -2, 0));
    EXPECT_EQ(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 4, 0, 1), ahead);
    (void)behind;
    // Kind mask 2 asks for NPCs and there are none here, however good the monsters' scores are.
    EXPECT_EQ(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 2, 0, 1), nullptr);

    // Turned half round, the one behind is straight ahead.
    self->facing = 3.14159265f;
    // Its cosine is now 1, so behind scores 1 x 1 in place of 1 x 201 and wins.
    EXPECT_EQ(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 4, 0, 1), behind);
    behind->holdCount = 5;
    EXPECT_NE(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 4, 0, 1), behind) << "held";
    // Letting go again leaves the node mark as the only reason for the next refusal.
    behind->holdCount = 0;
    // Without the node mark only the search from a point takes it.
    behind->ataList[0]->node->m_flags &= ~0x100u;
    EXPECT_NE(field.FindTargetInCone(self, 10.0f, 0.9f, 0.0f, 4, 0, 1), behind);
    EXPECT_EQ(field.FindTargetInConeAt(Vector4(), 3.14159265f, 10.0f, 0.9f, 0.0f, 4, 0, 1), behind);
    // Dropped coins are found by their kind word.
    auto* coin = new CDebris2D();
    // The kind is set by hand to match the mask 0x10000 in the search below, which takes no
    // searching actor and so depends only on the point and facing given.
    coin->kind = CDebris2D::kKindCollectable;
    coin->SetPosVec(Vector4(0, 0.5f, 0));
    EXPECT_EQ(registry::FindInCone(Vector4(), 3.14159265f, nullptr, 10.0f, 0.9f, 0.0f, 0x10000, 0, 1), coin);
}

TEST_F(Registry, ReviveTakesTheFirstQualifyingActor) {
    CCharMgr* alive = Char(Vector4(1, 1, 0));
    // Felled, its defeat stepped so many frames (the fade runs out at 20).
    auto fell = [](CCharMgr* c, int frames) {
        c->ApplyDamage(c->Position(), c->Position(), c->maxHp, 1, 0);
        for (int i = 0; i < frames; ++i) c->OnDefeat(0);
    };
    CCharMgr* dying = Char(Vector4(2, 2, 0));
    fell(dying, 5);  // not faded yet
    CCharMgr* parked = Char(Vector4());
    parked->SetPos(-100000.0f, 0.0f, 0.0f);
    parked->hp = 0.0f;
    parked->deathTime = 3.0f;
    CCharMgr* faded = Char(Vector4());
    fell(faded, 25);
    // Another type code, so none of the revivals below may return this one.
    Char(Vector4(), 4)->typeCode = 8;

    EXPECT_EQ(ReviveActor(9, Vector4(), nullptr, 0), nullptr);
    const Vector4 at(5, 6, 7);
    // parked was created before faded and so is found first, while alive and dying are passed
    // over. The position given becomes the actor's place, home and spawn point together, so a
    // later home reset does not send it back to the old one.
    ASSERT_EQ(ReviveActor(7, at, nullptr, 1), parked);
    EXPECT_FLOAT_EQ(parked->Position().x, 5.0f);
    EXPECT_FLOAT_EQ(parked->hp, parked->GetStatus(1));
    EXPECT_FLOAT_EQ(parked->homePos.y, 6.0f);
    EXPECT_FLOAT_EQ(parked->spawnVec.z, 7.0f);
    EXPECT_EQ(parked->deathTime, 0.0f) << "reset-combat clears the dying state";
    EXPECT_EQ(ReviveActor(7, at, nullptr, 0), faded) << "the parked one is back in the field";
    // With both revived, alive still has its HP and dying has not finished fading, so nothing
    // qualifies.
    EXPECT_EQ(ReviveActor(7, at, nullptr, 0), nullptr);
    // The given actor qualifies as it is, before monsters later in the array.
    CCharMgr* member = Char(Vector4(), 1);
    member->typeCode = 7;
    // This actor has full HP and is not parked, which would rule out a monster; being passed in is
    // enough.
    EXPECT_EQ(ReviveActor(7, at, member, 0), member);
    (void)alive;
}

// A parked monster's sub-hit part shares its kind and type code and lies
// parked beside it: two revivals bring back the two monsters, not a part.
TEST_F(Registry, ReviveSkipsSubHitParts) {
    CCharMgr* monsters[2] = {};
    for (CCharMgr*& m : monsters) {
        m = Char(Vector4());
        m->SetPos(-100000.0f, 0.0f, 0.0f);
        auto* part = new CSubAtari;
        part->SetPosVec(m->Position());
        SSubAtariSet e{};
        e.kind = 2;
        e.hp = 500;
        m->InitSubAtari(part, &e, 1);
        // These two checks make sure the part would match by type and kind. Without them the test
        // could pass merely because the part was never a candidate.
        ASSERT_EQ(part->typeCode, 7);
        ASSERT_EQ(part->kind & 4, 4);
    }
    const Vector4 at(5, 6, 0);
    EXPECT_EQ(ReviveActor(7, at, nullptr, 0), monsters[0]);
    // Pool order is monster, part, monster, part. If parts counted, this second call would return
    // the first monster's part.
    EXPECT_EQ(ReviveActor(7, at, nullptr, 0), monsters[1]);
    EXPECT_EQ(ReviveActor(7, at, nullptr, 0), nullptr);
}

TEST_F(Registry, ResetToHomeByKindFlags) {
    CCharMgr* member = Char(Vector4(1, 0, 0), 1);
    CCharMgr* npc = Char(Vector4(2, 0, 0), 2);
    npc->homePos = Vector4(9, 9, 0);
    CCharMgr* monster = Char(Vector4(3, 0, 0), 4);
    CCharMgr* dead = Char(Vector4(4, 0, 0), 4);
    dead->hp = 0.0f;
    dead->alpha = 0.0f;
    // 0x100 sends actors home, and the low bits choose the kinds: 0x03 names members and NPCs. The
    // member is included in the mask and still stays, so its exemption does not come from the
    // mask.
    field.ResetActorPositions(0x100 | 0x03);
    EXPECT_FLOAT_EQ(npc->Position().x, 9.0f);
    EXPECT_FLOAT_EQ(member->Position().x, 1.0f) << "party members keep their place";
    EXPECT_FLOAT_EQ(monster->Position().x, 3.0f) << "not of the kind flags";
    // 0x1000 parks actors, but just those without HP, so the living monster of the same kind does
    // not move.
    field.ResetActorPositions(0x1000 | 0x04);
    EXPECT_FLOAT_EQ(monster->Position().x, 3.0f);
    EXPECT_TRUE(registry::IsParked(dead->Position())) << "only the one without HP";
    // 0x200 restores HP and opacity, both of which were set to 0 above.
    field.ResetActorPositions(0x200 | 0x04);
    EXPECT_FLOAT_EQ(dead->hp, dead->GetStatus(1));
    EXPECT_FLOAT_EQ(dead->alpha, 1.0f);
}

TEST_F(Registry, ButtonFeedbackFollowsTheButtonMap) {
    const struct {
        int type, logical, physical, slot;  // slot -1: nothing stored
    } cases[] = {
        {4, kBtnAttack, 2, 6},
        {5, kBtnExtra, 0, 4},
        {7, kBtnStep, 6, -1},
        {6, kBtnChange, 5, 6},  // any other number keeps the type
        {10, kBtnMenu, 1, 5},
        {10, kBtnMenu, 4, -1},  // stays 10: no slot for it
        {3, kBtnMenu, 0, 3},
    };
    // Types tied to a button follow its physical number: 0, 1 and 2 lead to slots 4, 5 and 6. Type
    // 3 is not tied to one, so it stays in slot 3 although the menu button is on 0.
    for (const auto& c : cases) {
        game.buttonMap.SetButton(c.logical, c.physical);
        // Values from the previous row would otherwise remain and look like writes to a wrong
        // slot.
        for (int i = 0; i < GameMain::kButtonSlots; ++i) field.buttonFlash[i] = 0;
        field.SetButtonFeedback(c.type, 10, 20.0f);
        // Checks all slots, not only the expected one, so a stray write shows; with slot -1 every
        // one must still be 0.
        for (int i = 0; i < GameMain::kButtonSlots; ++i) {
            EXPECT_EQ(field.buttonFlash[i], i == c.slot ? 10 : 0) << c.type << " on " << c.physical;
            if (i == c.slot) {
                EXPECT_FLOAT_EQ(field.buttonFlashSize[i], 20.0f);
            }
        }
    }
}

}  // namespace
