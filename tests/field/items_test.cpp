// The inventory: carry limits and what AddItem reports, generated rows and
// their display order, item use (script items, revival items, transformation),
// tempering, prices, material effects and found places.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/items.h"
#include "field/playrecords.h"
#include "fixtures/placement_writer.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"
#include "scr/scrvm.h"

namespace {

// Records what the item rules ask of the party and the message window.
class ItemField : public GameMain {
public:
    void PlayPartyVoice(int character, int situation) override { voices.emplace_back(character, situation); }
    int OpenYesNo(const char* text, const char*, const char*, int, int, int mode, int, int fade, int, int) override {
        messages.emplace_back(text);
        oneButtonBoxes += mode == 1 && fade == 5 ? 1 : 0;  // a notice closed by a button or a tap
        return 0;
    }
    std::vector<std::pair<int, int>> voices;
    std::vector<std::string> messages;
    int oneButtonBoxes = 0;
};

const char* const kItemScript =
    "function item_010\n End\n"
    "function item_011\n End\n"
    "function potion\n End\n"
    "function item_678\n End\n"
    "function item_679\n End\n"
    "function item_020\n End\n";

// Each case gets a fresh game and field, installed as the current ones, because the item rules
// reach tables and flags through those globals as well as through the field.
class Items : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        GameFlagsClear();
        std::memset(game.trophyState, 0, PlayRecords::kTrophies);
        std::memset(game.trophyState + PlayRecords::kTrophies, 0xFF, PlayRecords::kPendingSlots);
        GameTables& t = game.tables;
        t.items.assign(kItemRowCount, ItemData{});
        // An authored row carries its own number as its id, while an id of -1 marks a free row.
        // The generated and work rows therefore start cleared, ready to be taken.
        for (int id = 0; id < kAuthoredItemCount; ++id) t.items[size_t(id)].id = id;
        for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id) ClearItemRow(t.items[size_t(id)]);
        t.harvestIndex.assign(kAuthoredItemCount, -1);
        game.sound.playSe = [this](int id, int volume) { sounds.emplace_back(id, volume); };
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        // The display index is built from the rows, so this has to follow filling them.
        t.SortItemIndex();
    }
    void TearDown() override {
        // The globals point at members of this fixture and must be cleared before those members
        // are destroyed.
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        GameFlagsClear();
    }
    // Edits the authored row in place and returns a reference to it. Materials not listed keep
    // their values, and a caller that stores the result in an ItemData gets an independent copy to
    // build a generated item from.
    ItemData& Row(int id, int kind, std::initializer_list<int8_t> mats = {}) {
        ItemData& r = game.tables.items[size_t(id)];
        r.kind = static_cast<uint8_t>(kind);
        int m = 0;
        for (int8_t v : mats) r.materials[m++] = v;
        return r;
    }
    // The ids of the display index, from the first entry, up to the first free row.
    std::vector<int> ShownIds(int kind) {
        std::vector<int> out;
        for (int n = 0; n < kWorkItemFirst; ++n) {
            const ItemIndexEntry* e = field.GetSortedItemEntry(n);
            // Two ids are in play: row->id is the base item, and e->id is the row number. A copy
            // of item 40 kept in row 1000 has 40 in the first and is listed as 1000.
            if (e && e->row->id >= 0 && e->row->kind == kind) out.push_back(e->id);
        }
        return out;
    }

    CGame game;
    ItemField field;
    std::vector<std::pair<int, int>> sounds;
};

TEST_F(Items, KindsGiveCategoryAndCarryLimit) {
    struct Case {
        int kind, category, limit;
    } cases[] = {
        {0, 256, 999},  {1, 1, 9},      {7, 1, 999},    {32, 2, 9},    {33, 2, 999},  {55, 2, 999},
        {56, 4, 9},     {64, 4, 9},     {66, 4, 999},   {124, 8, 30},  {125, 256, 999}, {126, 8, 3},
        {127, 16, 999}, {128, 256, 999}, {129, 8, 999}, {130, 8, 99},  {131, 8, 9},   {132, 8, 1},
        {133, 256, 999}, {134, 8, 1},   {135, 32, 999}, {138, 64, 999}, {140, 128, 999}, {200, 256, 999},
    };
    for (const Case& c : cases) {
        Row(5, c.kind);
        EXPECT_EQ(field.GetItemCategoryBit(5), c.category) << c.kind;
        EXPECT_EQ(field.GetItemMaxCount(5), c.limit) << c.kind;
    }
    // The copied row still has id 5 and the last kind of the table, 200, whose limit is 999. The
    // limit of 1 therefore comes from the row number, not from the kind.
    game.tables.items[1000] = game.tables.items[5];
    EXPECT_EQ(field.GetItemMaxCount(1000), 1) << "a generated copy is one of a kind";
    EXPECT_EQ(field.GetItemMaxCount(2003), 1);
    game.tables.items[6].id = -1;
    // A missing row answers 1000, one above the largest limit in the table, so this value is no
    // proof that an item exists.
    EXPECT_EQ(field.GetItemMaxCount(6), 1000) << "no row";
}

// At the limit nothing is stored and AddItem says so; the mark is set anyway.
TEST_F(Items, AddingAtTheCarryLimitStoresNothingAndReturnsZero) {
    Row(10, 126);
    // Success returns the id plus one, here 10 + 1 = 11, which leaves 0 free to mean that nothing
    // was stored.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(field.AddItem(10), 11);
    EXPECT_EQ(field.AddItem(10), 0);
    EXPECT_EQ(field.GetItemCount(10), 3);
    EXPECT_TRUE(field.IsItemObtained(10));
    EXPECT_EQ(field.GetItemRoomLeft(10), 0);

    // Kind 0 is never stored, yet counts as obtained.
    EXPECT_EQ(field.AddItem(3), 0);
    EXPECT_EQ(field.GetItemCount(3), 0);
    EXPECT_TRUE(field.IsItemObtained(3));
    EXPECT_FALSE(field.IsItemObtained(4));

    // These are the nearest ids outside the table at both ends; each call must refuse them without
    // touching a row.
    for (int bad : {-1, kItemRowCount}) {
        EXPECT_EQ(field.AddItem(bad), 0);
        EXPECT_EQ(field.GetItemCount(bad), 0);
        EXPECT_EQ(field.ConsumeItem(bad, 1), 0);
    }
}

TEST_F(Items, ConsumingStopsAtZero) {
    Row(10, 124);
    for (int i = 0; i < 5; ++i) field.AddItem(10);
    // The result is what remains, 5 - 2 = 3, not the amount taken. Asking for more than is owned
    // empties the stack instead of going negative.
    EXPECT_EQ(field.ConsumeItem(10, 2), 3);
    EXPECT_EQ(field.ConsumeItem(10, 99999), 0);
    EXPECT_EQ(field.GetItemCount(10), 0);
    EXPECT_EQ(Game().GetItemCount(10), 0);
    field.AddItem(10);
    EXPECT_EQ(Game().GetItemCount(10), 1) << "the script services read the running field";
}

// A new copy sorts beside its base item, the richer copy first; using up a
// copy frees its row and it leaves the list.
TEST_F(Items, GeneratedCopiesSortByTheirBaseAndFreeWhenUsedUp) {
    Row(40, 1).sort = 2;
    Row(41, 1).sort = 1;
    ItemData poor = Row(40, 1);
    poor.materials[0] = 1;
    ItemData rich = poor;
    rich.materials[0] = 6;
    // The result is the row number plus one: the poor copy lands in row 1000 and gives 1001, the
    // rich one in row 1001 and gives 1002.
    EXPECT_EQ(field.AddGeneratedItem(poor, 0), 1001);
    EXPECT_EQ(field.AddGeneratedItem(rich, 0), 1002);
    // Item 41 leads with sort value 1. The group of item 40 follows with sort value 2: row 1001
    // with material 6, row 1000 with material 1, then the base item itself.
    EXPECT_EQ(ShownIds(1), (std::vector<int>{41, 1001, 1000, 40}));
    EXPECT_TRUE(field.IsItemObtained(40));
    EXPECT_EQ(field.GetItemTotalCount(1000, 1), 2) << "two copies of item 40, none of it owned";
    EXPECT_EQ(field.GetItemTotalCount(40, 0), 0);

    EXPECT_EQ(field.ReleaseGeneratedItem(1000), 0) << "still owned";
    // Using up the last one frees the row inside ConsumeItem, with no separate release. The
    // explicit release above was refused because the count was still 1.
    EXPECT_EQ(field.ConsumeItem(1000, 1), 0);
    EXPECT_EQ(game.tables.items[1000].id, -1);
    EXPECT_EQ(ShownIds(1), (std::vector<int>{41, 1001, 40}));
    // Row 1000 is free again while row 1001 is still taken, so the search starts from the bottom
    // and gives 1000 + 1. A row number kept after its copy is used up can thus come to mean
    // another item.
    EXPECT_EQ(field.AddGeneratedItem(poor, 1), 1001) << "the first free row is taken again";
}

// A copy worn as a weapon survives its count reaching 0; once taken off and
// used up it goes.
TEST_F(Items, AWornGeneratedWeaponKeepsItsRow) {
    ItemData sword = Row(40, 1);
    sword.materials[2] = 5;
    ASSERT_EQ(field.AddGeneratedItem(sword, 0), 1001);
    field.charData[6].equipped[0] = 1000;
    // Equipment slots hold row numbers, so freeing row 1000 here would leave character 6 wearing
    // an empty row, or whatever copy took it next. The count goes to 0, but the row keeps its id.
    EXPECT_EQ(field.ConsumeItem(1000, 1), 0);
    EXPECT_EQ(game.tables.items[1000].id, 40);
    EXPECT_EQ(field.ReleaseGeneratedItem(1000), 0);
    EXPECT_EQ(ShownIds(1), (std::vector<int>{1000, 40}));

    field.charData[6].equipped[0] = -1;
    field.charData[6].equipped[2] = 1000;  // an accessory slot does not hold the row
    // Clearing the weapon slot frees nothing by itself; the row goes at this call, which returns 1
    // when it has released something.
    EXPECT_EQ(field.ReleaseGeneratedItem(1000), 1);
    EXPECT_EQ(game.tables.items[1000].id, -1);
    EXPECT_EQ(ShownIds(1), (std::vector<int>{40}));
}

TEST_F(Items, TotalCountAddsCopiesAndTheJoinedCharactersEquipment) {
    ItemData ring = Row(57, 56);
    for (int i = 0; i < 2; ++i) field.AddItem(57);
    ASSERT_GT(field.AddGeneratedItem(ring, 1), 0);  // row 1000, owned once
    field.charData[1].equipped[2] = 57;
    field.charData[1].equipped[3] = 57;
    field.charData[4].equipped[2] = 57;
    GameFlagWrite(413 + 1, 1);  // character 4 has not joined
    EXPECT_EQ(field.GetItemTotalCount(57, 0), 2) << "the bag alone";
    // With the second argument at 1 the sum is 2 in the bag, 1 generated copy and 2 worn by
    // character 1, which makes 5. The one on character 4 is left out because of the flag.
    EXPECT_EQ(field.GetItemTotalCount(57, 1), 5);
    EXPECT_EQ(field.GetItemTotalCount(1000, 1), 5) << "a copy counts as its base item";
    // Without copies and equipment, a generated row is counted alone and not with the bag of its
    // base item.
    EXPECT_EQ(field.GetItemTotalCount(1000, 0), 1);
    // The room is the limit for kind 56 less the full total, so worn rings and copies use it up
    // too and 4 remain.
    EXPECT_EQ(field.GetItemRoomLeft(57), 9 - 5);
}

TEST_F(Items, TheKillTaskCountsKillsWithTheRequiredWeapon) {
    CCharMgr leader, other;
    // The party index ties an actor to the charData entry whose weapon is looked at: the leader
    // answers for charData[2], the other killer for charData[4].
    game.tables.party[2].actor = &leader;
    game.tables.party[4].actor = &other;
    game.leader = &leader;
    struct Case {
        int leaderWeapon, killerWeapon, type;
        bool counts;
    } cases[] = {
        {45, -1, 0x100005, true},   // the leader's weapon
        {-1, 45, 0x100005, true},   // the killer's weapon
        {45, 45, 0x100006, false},  // another monster
        {12, 13, 0x100005, false},  // neither wears it
    };
    for (const Case& c : cases) {
        // Setting the task again puts the remaining count back to 3, so one case's kill does not
        // carry into the next.
        field.SetWeaponKillTask(45, 0x100005, 3, "ev:done");
        field.charData[2].equipped[0] = static_cast<int16_t>(c.leaderWeapon);
        field.charData[4].equipped[0] = static_cast<int16_t>(c.killerWeapon);
        field.CountKillTask(c.type, &other);
        EXPECT_EQ(field.inventory.killTask.remaining, c.counts ? 2 : 3) << c.leaderWeapon << " " << c.type;
    }
    field.charData[2].equipped[0] = 45;
    // The last case did not count, so the task still stands at 3. Two kills bring it to 1 and
    // queue nothing; the third queues the label. No killer is needed, since the leader wears the
    // weapon.
    for (int kill = 0; kill < 2; ++kill) field.CountKillTask(0x100005, nullptr);
    EXPECT_EQ(game.PendingLabels(), 0);
    field.CountKillTask(0x100005, nullptr);
    EventLabel e;
    ASSERT_TRUE(game.TakeEventLabel(&e));
    EXPECT_STREQ(e.label, "ev:done");
    EXPECT_EQ(field.inventory.killTask.label[0], 0) << "the task is cleared";
    field.CountKillTask(0x100005, nullptr);
    EXPECT_FALSE(game.TakeEventLabel(&e));
    // Both actors are locals that end before the fixture's game does, so the pointers to them must
    // not outlive this body.
    game.leader = nullptr;
    game.tables.party[2].actor = game.tables.party[4].actor = nullptr;
}

TEST_F(Items, ArmourRegeneratesOnEveryNinetiethFrame) {
    Row(33, 32, {0, 0, 0, 0, 0, 4, 0, 0});
    field.charData[0].equipped[1] = 33;
    field.charData[1].equipped[0] = 33;  // a weapon does not regenerate
    // The result depends on the step counter, so it is set just before each query: 180 is 2 x 90
    // and heals, 181 falls between two healing frames.
    const auto regen = [&](uint32_t frame, int c) {
        game.stepCounter = frame;
        return field.GetMatHPRegen(&field.charData[c]);
    };
    EXPECT_EQ(regen(180, 0), 10);
    EXPECT_EQ(regen(181, 0), 0);
    EXPECT_EQ(regen(180, 1), 0);
    EXPECT_EQ(field.GetMatHPRegen(nullptr), 0);
}

TEST_F(Items, NoGeneratedRowLeftCreatesNothing) {
    ItemData copy = Row(40, 1);
    // Filling the rows below kWorkItemFirst is enough, because the work rows are no place for a
    // new copy. The 0 cannot be mistaken for a row, as success returns the row plus one.
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id) game.tables.items[size_t(id)] = copy;
    EXPECT_EQ(field.AddGeneratedItem(copy, 1), 0);
}

TEST_F(Items, ObtainingAVoiceItemMakesAnActiveMemberCheer) {
    Row(50, 200).attrs[0] = {kItemAttrVoice, 1};
    field.activeSlots[0] = 2;
    field.activeSlots[1] = 4;
    field.activeSlots[2] = 7;
    // Seeding twice with the same value lets the case predict the speaker. This holds as long as
    // AddItem takes the first random number for its choice among the three active slots; an
    // earlier draw would break the prediction.
    plat::SeedRand(1);
    const int roll = plat::Rand() % 3;
    plat::SeedRand(1);
    field.AddItem(50);
    ASSERT_EQ(field.voices.size(), 1u);
    EXPECT_EQ(field.voices[0], std::make_pair(field.activeSlots[roll], 4));
    game.fieldFlags = 0x400;
    field.AddItem(50);
    EXPECT_EQ(field.voices.size(), 1u) << "not while an event holds the field";
}

// Adds a running script engine with the item functions loaded under the name "item", so that a
// function such as item_011 is reached as "item:item_011". The target starts alive, which ordinary
// items require.
class ItemUse : public Items {
protected:
    void SetUp() override {
        Items::SetUp();
        fixtures::SetUpScriptEngine();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(fixtures::AssembleScp(kItemScript, file, error)) << error;
        ASSERT_GT(LoadScriptFromMemory("item", file.data(), file.size()), 0);
        target.hp = 10.0f;
    }
    void TearDown() override {
        // Goes in the reverse order of the setup: the script engine ends while the game and field
        // are still current.
        fixtures::TearDownScriptEngine();
        Items::TearDown();
    }
    // Empties the queue as it reads, so each call returns just the labels queued since the last
    // one.
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        EventLabel e;
        while (game.TakeEventLabel(&e)) out.emplace_back(e.label);
        return out;
    }
    CCharMgr target;
};

TEST_F(ItemUse, ScriptItemsRunAndAreConsumedByKind) {
    struct Case {
        int id, kind;
        const char* script;
        int used, countAfter;
        const char* event;  // run at once; null: through the cues
    } cases[] = {
        {10, 124, "", 1, 1, nullptr},          // consumed
        {11, 125, "", 1, 2, "item:item_011"},  // at once, kept
        {12, 129, "potion", 1, 1, nullptr},    // the row's script text names the label
        {20, 134, "", 1, 1, "item:item_020"},  // carried one at a time
        {13, 124, "", 0, 2, nullptr},          // no label: nothing
    };
    for (const Case& c : cases) {
        // With an empty script text the label comes from the id, 10 giving item_010. Item 12 has
        // no such function and relies on "potion"; item 13 has neither and is refused.
        Row(c.id, c.kind).script = c.script;
        field.AddItem(c.id);
        // The second add is refused for kind 134, whose limit is 1. That is why item 20 ends with
        // 1 although it was not consumed, while the consumed kinds go from 2 to 1.
        field.AddItem(c.id);
        // Both fields keep their values between uses, so they are set again to show what this one
        // use changed.
        field.inventory.useBits = 0;
        field.specialItem = 741;
        EXPECT_EQ(field.UseItem(c.id, &target), c.used) << c.id;
        EXPECT_EQ(field.GetItemCount(c.id), c.countAfter) << c.id;
        // A used item is the field's special-item code from then on.
        EXPECT_EQ(field.specialItem, c.used ? c.id : 741) << c.id;
        EXPECT_EQ(field.inventory.useBits, c.used ? 0u : 1u) << c.id << ": the event item boxes hear of a scriptless use";
        const std::vector<std::string> events = Events();
        if (c.event)
            EXPECT_EQ(events, std::vector<std::string>{c.event});
        else
            EXPECT_TRUE(events.empty()) << c.id;
        // The cue is still waiting here although the count above has already dropped: the item is
        // paid for when the use is accepted, not when its script plays.
        EXPECT_EQ(field.itemCues.Waiting(), c.used && !c.event ? 1 : 0) << c.id;
        field.itemCues.Clear();
    }
    Row(14, 124);
    EXPECT_EQ(field.UseItem(14, &target), 0) << "none owned";
}

TEST_F(ItemUse, OnlyRevivalItemsReachAMemberAtZeroHP) {
    for (int id : {10, 678, 679}) {
        Row(id, 124);
        field.AddItem(id);
    }
    target.hp = 0.0f;
    // A refused use costs nothing, so the item is still in the bag afterwards.
    EXPECT_EQ(field.UseItem(10, &target), 0);
    EXPECT_EQ(field.GetItemCount(10), 1);
    EXPECT_EQ(field.UseItem(678, &target), 1);
    // The first revival has just queued its cue, so hp is still 0 when the second item is used and
    // it is accepted too.
    EXPECT_EQ(field.UseItem(679, &target), 1);
    EXPECT_EQ(field.GetItemCount(678), 0);
}

TEST_F(ItemUse, AUseOnGetItemIsUsedAndNeverStored) {
    Row(20, kItemKindUseOnGet);
    // The item did its work, yet the result is 0, the same as for a refusal. The obtained mark is
    // what tells that it was picked up.
    EXPECT_EQ(field.AddItem(20), 0);
    EXPECT_EQ(field.GetItemCount(20), 0);
    EXPECT_TRUE(field.IsItemObtained(20));
    // Its cue has no owned count to check, and its missing label marks nothing.
    Row(21, kItemKindUseOnGet);
    field.AddItem(21);
    EXPECT_EQ(field.inventory.useBits, 0u);
}

TEST_F(ItemUse, TransformationTogglesAndRefusesToGrowUnderALowCeiling) {
    Row(736, kItemKindTransform).attrs[2] = {kItemAttrTransform, 736};
    // The code is found by attribute kind in whichever slot it sits, slot 2 above and slot 0 here.
    // What counts is the code, 735, not the item's own id.
    Row(30, kItemKindTransform).attrs[0] = {kItemAttrTransform, 735};
    field.AddItem(736);
    field.AddItem(30);
    field.fieldState.transformCode = -1;

    // The result is 0 even though the transformation takes hold; the state shows success, not the
    // return value. Using an item with another code switches straight over, 735 to 736, without
    // going back to -1 first.
    EXPECT_EQ(field.UseItem(30, &target), 0);
    EXPECT_EQ(field.fieldState.transformCode, 735);
    EXPECT_EQ(field.inventory.transformSource, 1) << "item 30 carries another code";
    EXPECT_EQ(field.UseItem(736, &target), 0);
    EXPECT_EQ(field.fieldState.transformCode, 736);
    EXPECT_EQ(field.inventory.transformSource, 0);

    // A member stands in a kind-12 box: the party may not grow back.
    const EvBoxRecord box = fixtures::MakeBox("low", "", 12, 0, 0.0f, 0.0f, 0.0f, 5.0f, 5.0f, 3.0f);
    ASSERT_EQ(field.evBox.Assign(&box, 1), 1);
    // The ceiling check looks at active members, so the target needs both its party entry and an
    // active slot that names it.
    game.tables.party[3].actor = &target;
    field.activeSlots[1] = 3;
    target.SetPos(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(field.UseItem(736, &target), 0);
    EXPECT_EQ(field.fieldState.transformCode, 736);
    EXPECT_EQ(field.messages, std::vector<std::string>{
                                  "\xbf\xd5\xbc\xe4\xcc\xab\xd0\xa1\xa3\xac\xce\xde\xb7\xa8\xbb\xd6\xb8\xb4\xd4\xad"
                                  "\xb4\xf3\xd0\xa1\xa3\xa1"});
    EXPECT_EQ(field.oneButtonBoxes, 1);
    // The list covers the whole case, so this also shows that the two successful changes above
    // played no sound through playSe.
    EXPECT_EQ(sounds, (std::vector<std::pair<int, int>>{{6, 100}}));

    target.SetPos(20.0f, 0.0f, 1.0f);
    EXPECT_EQ(field.UseItem(736, &target), 0);
    EXPECT_EQ(field.fieldState.transformCode, -1) << "out of the box the same code ends it";
    EXPECT_EQ(field.GetItemCount(736), 1) << "never consumed";
    // The target is destroyed before the fixture's game, so its pointer is taken out of the party
    // table.
    game.tables.party[3].actor = nullptr;
    field.evBox.Clear();
}

TEST(ItemMaterials, ReduceKeepsHalfOfTheThreeStrongest) {
    struct Case {
        std::vector<int8_t> in, out;
    } cases[] = {
        {{5, 4, 4, 1, 0, 0, 0, 0}, {2, 2, 2, -1, -1, -1, -1, -1}},
        {{3, 7, 7, 7, 9, 0, 0, 0}, {-1, 3, 3, 3, 4, -1, -1, -1}},  // repeats count toward the three
        {{1, 1, 1, 1, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {{-3, -5, -4, -9, -9, -9, -9, -9}, {-2, -3, -2, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        int8_t b[kMatCount];
        std::copy(c.in.begin(), c.in.end(), b);
        // Works in place on kMatCount bytes. Halves round down, so 5 gives 2 and -3 gives -2. The
        // 1 halves to 0 and ends at -1, the same as the bytes outside the three strongest.
        ReduceMaterialBytes(b);
        EXPECT_EQ(std::vector<int8_t>(b, b + kMatCount), c.out);
    }
}

TEST_F(Items, TemperingAddsTheDonorsMaterialsWithinZeroToNine) {
    Row(60, 1, {3, 0, 9, 5, 1, 0, 0, 2});
    Row(61, 1, {5, 4, 4, 1, 0, 0, 0, 0});    // a weapon donor gives half its three strongest
    Row(62, 124, {5, 4, 4, 1, 0, 0, 0, 0});  // a consumable gives its bytes as they are
    Row(0, 200, {7, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        int target, donor;
        std::vector<int8_t> out;
    } cases[] = {
        {60, 61, {5, 2, 9, 4, 0, 0, 0, 1}},
        {60, 62, {8, 4, 9, 6, 1, 0, 0, 2}},
        {60, -1, {3, 0, 9, 5, 1, 0, 0, 2}},
        {-5, 61, {9, 2, 2, 0, 0, 0, 0, 0}},  // no target: row 0
    };
    for (const Case& c : cases) {
        ItemData out{};
        // Traced for 60 with 61: the donor reduces to 2, 2, 2 and then -1 throughout. The sums are
        // 5, 2, 11, 4, 0, -1, -1 and 1; limiting them to 0 to 9 turns 11 into 9 and each -1 into
        // 0.
        field.ComposeTemperedItem(out, c.target, c.donor);
        EXPECT_EQ(std::vector<int8_t>(out.materials, out.materials + kMatCount), c.out) << c.target << " " << c.donor;
    }
    ItemData out{};
    field.ComposeTemperedItem(out, 60, 61);
    // Work slots are counted from the first work row, so slot 3 is row 2003.
    field.SetWorkItemRow(3, out);
    EXPECT_EQ(game.tables.items[2003].materials[1], 2);
    field.ClearWorkItemRows();
    EXPECT_EQ(game.tables.items[2003].id, -1);
}

TEST_F(Items, PricesByKind) {
    ItemData& r = Row(70, 1, {3, 2, 2, 0, 0, 0, 0, 0});
    // An odd cost shows the rounding: 1001 / 4 drops to 250 for price kind 3, and 1001 x 7 / 50
    // drops to 140 before the 100 is added, giving 240 for price kind 4. The unlisted price kind 9
    // falls back to the plain cost.
    r.cost = 1001;
    game.tables.mix.assign(kMixEntryCount, MixEntry{});
    game.tables.mix[70].cost = 450;
    game.tables.items[1005] = r;  // a copy prices its mixing by its base item
    struct Case {
        int id, kind, price;
    } cases[] = {
        {70, 0, 1001}, {70, 3, 250}, {70, 4, 1001 * 7 / 50 + 100}, {70, 5, 450}, {1005, 5, 450}, {70, 9, 1001},
    };
    for (const Case& c : cases) EXPECT_EQ(field.GetItemCost(c.id, c.kind), c.price) << c.id << " " << c.kind;
    EXPECT_TRUE(field.HasItemPrice(70));
    EXPECT_EQ(field.GetItemMatTotal(70), 7);
    // The kind overrules the cost here: 500 is set, yet a transformation item has no price.
    Row(71, kItemKindTransform).cost = 500;
    EXPECT_FALSE(field.HasItemPrice(71));
    EXPECT_FALSE(field.HasItemPrice(72)) << "no cost";
}

TEST_F(Items, MaterialEffectsAndTheirNeutralValues) {
    Row(80, 1, {3, 3, 3, 3, 3, 3, 3, 3});
    Row(81, 1, {-2, -2, -2, -2, -2, -2, -2, -2});
    // The neutral value is what a getter returns when no material acts: 1 for factors that
    // multiply, 0 for amounts and chances that add. The two HPDrain rows show that the drain is
    // not simply proportional: 500 gives 10, but 50 gives 3 rather than 1.
    struct Case {
        const char* name;
        float at3, neutral;
        float (*get)(GameMain&, int);
    } cases[] = {
        {"ParamBoost", 1.08f, 1.0f, [](GameMain& g, int i) { return g.GetMatParamBoost(i); }},
        {"ParamGuard", 0.92f, 1.0f, [](GameMain& g, int i) { return g.GetMatParamGuard(i); }},
        {"HPDrain 500", 10.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatHPDrain(i, 500.0f)); }},
        {"HPDrain 50", 3.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatHPDrain(i, 50.0f)); }},
        {"Cri", 40.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatCriChance(i)); }},
        {"Cri2", 120.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatCriChance2(i)); }},
        {"SPBonus", 40.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatSPBonus(i)); }},
        {"SPFactor", 1.1f, 1.0f, [](GameMain& g, int i) { return g.GetMatSPFactor(i); }},
        {"Poison", 80.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatPoisonInflict(i)); }},
        {"Paralyze", 80.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatParalyzeInflict(i)); }},
        {"Flame", 60.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatFlameInflict(i)); }},
        {"Freeze", 60.0f, 0.0f, [](GameMain& g, int i) { return float(g.GetMatFreezeInflict(i)); }},
        {"PoisonResist", 0.7f, 1.0f, [](GameMain& g, int i) { return g.GetMatPoisonResist(i); }},
        {"ParalyzeResist", 0.7f, 1.0f, [](GameMain& g, int i) { return g.GetMatParalyzeResist(i); }},
        {"FlameResist", 0.7f, 1.0f, [](GameMain& g, int i) { return g.GetMatFlameResist(i); }},
        {"FreezeResist", 0.7f, 1.0f, [](GameMain& g, int i) { return g.GetMatFreezeResist(i); }},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.get(field, 80), c.at3, 1e-5f) << c.name;
        // The four ids are negative materials, all-zero materials and the two nearest ids outside
        // the table. They must all leave the caller's numbers unchanged.
        for (int id : {81, 82, -1, kItemRowCount}) EXPECT_NEAR(c.get(field, id), c.neutral, 1e-6f) << c.name << " " << id;
    }
}

TEST_F(Items, FoundPlacesKeepTheThreeLatestPlaces) {
    Row(90, 137);
    // The harvest index picks the row of foundPlaces, so item 90 writes to row 4, which the helper
    // below reads. An item left at -1 has no such row.
    game.tables.harvestIndex[90] = 4;
    game.tables.mapNames = {{5, "m5", "Lake"}, {6, "m6", "Hill"}, {7, "m7", "Lake"}, {8, "m8", "Cave"},
                            {9, "m9", "Sea"},  {10, "m10", ""}};
    auto visit = [&](int map) {
        field.mapNo = static_cast<int16_t>(map);
        field.RecordItemFoundPlace(90);
        const uint8_t* e = field.inventory.foundPlaces[4];
        return std::vector<int>{e[0], e[1], e[2]};
    };
    EXPECT_EQ(visit(5), (std::vector<int>{5, 0, 0}));
    EXPECT_EQ(visit(6), (std::vector<int>{6, 5, 0}));
    // Maps 5 and 7 share the text "Lake", and places are compared by that text. The existing entry
    // moves to the front and keeps its number 5, so 7 is not stored.
    EXPECT_EQ(visit(7), (std::vector<int>{5, 6, 0})) << "the same place under another map moves up";
    EXPECT_EQ(visit(5), (std::vector<int>{5, 6, 0}));
    EXPECT_EQ(visit(8), (std::vector<int>{8, 5, 6}));
    // A fourth distinct place pushes out the oldest, here map 6.
    EXPECT_EQ(visit(9), (std::vector<int>{9, 8, 5}));
    EXPECT_EQ(visit(10), (std::vector<int>{9, 8, 5})) << "a map without a place text";
    EXPECT_EQ(visit(11), (std::vector<int>{9, 8, 5})) << "a map not in the table";
    Row(91, 124);
    field.mapNo = 6;
    field.RecordItemFoundPlace(91);
    // Item 91 has a harvest index of -1 and 1090 is a generated row number. Neither may write,
    // which the loop below checks on every row except 4.
    field.RecordItemFoundPlace(1090);
    for (int n = 0; n < kHarvestMaterialMax; ++n) {
        if (n == 4) continue;
        EXPECT_EQ(field.inventory.foundPlaces[n][0], 0) << n;
    }
}

}  // namespace
