// The sweeps over the arrange pool on leaving the field and on a map change,
// and the look-up by arrangement id.
#include "actor/player.h"
#include "actor_support.h"
#include "field/map/fieldobj.h"

namespace {

using namespace actortest;

class SweepTest : public ActorTest {
protected:
    RecordingChar* Make(const char* n, int kindValue) {
        auto* c = new RecordingChar(&log, kindValue);
        Named(c, n);
        return c;
    }
    bool InPool(const char* n) {
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (std::strcmp(ArrangePool::At(i)->name, n) == 0) return true;
        return false;
    }
    CallLog log;
};

TEST_F(SweepTest, DeleteAllEmptiesThePoolAndThePartyTable) {
    RecordingChar* member = Make("member", 1);
    Make("monster", 4);
    new CArrangeBase;
    game.tables.party[2].actor = member;
    DeleteAllArranges();
    EXPECT_EQ(ArrangePool::Count(), 0);
    for (const PartyEntry& e : game.tables.party) EXPECT_EQ(e.actor, nullptr);
}

TEST_F(SweepTest, NonPartyDeletionKeepsMembersHeldBySlots) {
    RecordingChar* held = Make("held", 1);
    Make("stray", 1);  // a party-kind object no slot holds
    Make("monster", 4);
    auto* chest = new CObjTBox;
    chest->kind = 0x18;
    Named(chest, "chest");
    game.tables.party[3].actor = held;
    DeleteNonPartyArranges();
    ASSERT_EQ(ArrangePool::Count(), 1);
    EXPECT_EQ(ArrangePool::At(0), held);
    EXPECT_EQ(log.Count("SetAnimeByName"), 0u);
    for (int s : gm.partyState) EXPECT_EQ(s, 0);
}

// A slot leaving the party (state 4) is marked as left and puts whichever
// member is being examined into its resting motion, whether or not the slot
// holds that member.
TEST_F(SweepTest, ALeavingSlotChangesTheMotionOfTheMemberExamined) {
    RecordingChar* held = Make("held", 1);
    RecordingChar* down = Make("down", 1);
    down->hp = 0.0f;
    game.tables.party[5].actor = held;
    game.tables.party[6].actor = down;
    gm.partyState[1] = 4;  // slot 1 holds neither
    // The walk runs from the last item: "down" meets the leaving slot first.
    DeleteNonPartyArranges();
    EXPECT_EQ(gm.partyState[1], 5);
    const std::vector<std::string> calls = log.Calls();
    ASSERT_EQ(log.Count("SetAnimeByName"), 1u);
    EXPECT_EQ(calls[0], "SetAnimeByName down ANI_DEAD2 -1 1");
    EXPECT_TRUE(InPool("held") && InPool("down"));

    // A member with HP rests in its waiting motion; a player's skill state ends.
    log.Clear();
    auto* player = new CPlayer;
    player->kind = 1;
    player->specialState = 2;
    player->hp = 10.0f;
    gm.partyState[8] = 4;
    game.tables.party[9].actor = player;
    DeleteNonPartyArranges();
    EXPECT_EQ(player->specialState, 0);
    EXPECT_EQ(gm.partyState[8], 5);
    EXPECT_EQ(ArrangePool::IndexOf(player), 2);
}

TEST_F(SweepTest, MapChangeDetachesEveryoneButKeptMembersAndDeletesNothing) {
    RecordingChar* held = Make("held", 1);
    Make("stray", 1);
    Make("monster", 4);
    auto* plain = new CArrangeBase;  // not a character: neither asked nor forgotten
    Named(plain, "plain");
    game.tables.party[0].actor = held;
    DetachActorsForMapChange();
    EXPECT_EQ(ArrangePool::Count(), 4);
    // Each of the three characters forgets the two that are not kept.
    EXPECT_EQ(log.Count("ForgetRefsTo held"), 2u);
    EXPECT_EQ(log.Count("ForgetRefsTo stray"), 2u);
    EXPECT_EQ(log.Count("ForgetRefsTo monster"), 2u);
    EXPECT_EQ(log.Count("ForgetRefsTo held held"), 0u);
    EXPECT_EQ(log.Count("ForgetRefsTo held plain"), 0u);
    EXPECT_EQ(log.Count("ForgetRefsTo held stray"), 1u);
}

TEST_F(SweepTest, FindByIdReinitialisesAndRelinksParts) {
    RecordingChar* boss = Make("boss", 4);
    boss->arrangeId = 40;
    auto* part = new CSubAtari;
    part->kind = 4;
    boss->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*) * 2, "salist"));
    boss->partList[0] = nullptr;
    boss->partList[1] = part;
    boss->partCount = 2;
    boss->timeStep = 0.25f;
    RecordingChar* other = Make("other", 4);
    other->arrangeId = 41;
    log.Clear();

    EXPECT_EQ(FindArrangeById(99), nullptr);
    EXPECT_EQ(log.Size(), 0u);  // nothing re-initialised

    EXPECT_EQ(FindArrangeById(40), boss);
    EXPECT_EQ(log.Calls(), std::vector<std::string>{"Init boss"});
    EXPECT_EQ(boss->timeStep, 1.0f);
    EXPECT_EQ(part->ownerChar, boss);
    EXPECT_EQ(boss->partList[1], part);  // Reset keeps the parts

    // A part deleted on its own (defeated) leaves its owner's list.
    boss->CCharMgr::ForgetRefsTo(part);
    EXPECT_EQ(boss->partList[1], nullptr);
    delete part;
    EXPECT_EQ(boss->CollideBodies(0x30, 1, nullptr, 14, 0, 0, 0), 0);
}

TEST_F(SweepTest, ForgetRefsToAllAsksEveryCharacter) {
    Make("a", 4);
    Make("b", 8);
    new CArrangeBase;
    CArrangeBase target;
    Named(&target, "t");
    ForgetRefsToAll(&target);
    EXPECT_EQ(log.Count("ForgetRefsTo a t"), 1u);
    EXPECT_EQ(log.Count("ForgetRefsTo b t"), 1u);
    EXPECT_EQ(log.Size(), 2u);
}

}  // namespace
