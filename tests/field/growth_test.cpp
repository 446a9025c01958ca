// Equipment, the parameter block, party growth, the experience award,
// monster stats and the difficulty scalars.
#include <cmath>
#include <memory>
#include <vector>

#include "growth_support.h"

namespace {

using growthtest::GrowthTest;

// Keys the monster row that Monsters::SetUp adds. In the Growth tests it marks an actor without an
// experience curve.
constexpr int kSlime = 0x100001;

class Equipment : public GrowthTest {
protected:
    // The pointer is dereferenced unchecked, so pass a character from 0 to 9; beyond 9 there is no
    // record.
    PartyRecord& Rec(int c) { return *field.GetPartyRecord(c); }
};

// Item pairs are (parameter, value) and are summed over the worn items, then held to -100..100:
// parameter 5 gives 80 + 40 = 120, stored as 100, and parameter 6 gives -60 - 70 = -130, stored as
// -100. The types -3, 68 and 300 must leave no trace.
TEST_F(Equipment, ParameterSumsSaturateAndBadTypesAreIgnored) {
    Item(10, 1, 0, 0, {{5, 80}, {6, -60}, {-3, 50}, {68, 50}, {8, 0x1FE}});
    Item(11, 32, 0, 0, {{5, 40}, {6, -70}, {300, 1}, {7, 5}, {67, 3}});
    Rec(0).equipped[0] = 10;
    Rec(0).equipped[1] = 11;
    Rec(0).equipped[2] = 2016;  // not an item: skipped
    // Four spare bytes follow the block. The 0x55 fill shows an overrun there, and inside the
    // block it shows an entry that was never written.
    int8_t out[ParamBlock::kCount + 4];
    std::memset(out, 0x55, sizeof out);
    field.BuildParamBlock(out, 0, nullptr);
    std::vector<int> expected(ParamBlock::kCount, 0);
    expected[5] = 100;
    expected[6] = -100;
    expected[7] = 5;
    // 0x1FE keeps its low byte 0xFE, which is -2 as an int8_t.
    expected[8] = -2;  // the value is taken as a signed byte
    expected[67] = 3;
    EXPECT_EQ(std::vector<int>(out, out + ParamBlock::kCount), expected);
    EXPECT_EQ(out[ParamBlock::kCount], 0x55) << "nothing written past the block";

    // An actor's own pairs are assigned over the sums; indexes past the block are ignored.
    CPlayer* a = Member(0, 1);
    // Six (parameter, value) byte pairs: 7 becomes 9 instead of 5 + 9, 200 lies past the block,
    // and 0xF6 reads as -10 and replaces the saturated 100. Parameter 6 is not listed, so it keeps
    // its sum of -100.
    const uint8_t pairs[12] = {7, 9, 200, 1, 5, 0xF6, 0, 0, 0, 0, 0, 0};
    std::memcpy(a->attributes, pairs, sizeof pairs);
    field.BuildParamBlock(out, 0, a);
    EXPECT_EQ(out[7], 9);
    EXPECT_EQ(out[5], -10);
    EXPECT_EQ(out[6], -100);

    // No record beyond character 9: an all-zero block.
    std::memset(out, 0x55, sizeof out);
    // The buffer was refilled with 0x55 just before, so the zeros must come from this call and not
    // from the earlier ones.
    field.BuildParamBlock(out, 10, nullptr);
    EXPECT_EQ(std::vector<int>(out, out + ParamBlock::kCount), std::vector<int>(ParamBlock::kCount, 0));
}

// Equipping moves one item out of the inventory and puts the worn one back, so the put-back has to
// be possible before anything changes. The test runs the same swap with a full and with an empty
// count.
TEST_F(Equipment, AnItemTheInventoryCannotTakeBackStaysEquipped) {
    Item(10, 1, 30, 0, {{27, 4}});
    Item(12, 1, 50, 0);
    field.inventory.counts[10] = 1;
    field.inventory.counts[12] = 1;
    // The last argument 0 makes this a real change: the count of item 10 drops to 0 and the
    // record's parameters are rebuilt from its pair (27, 4).
    ASSERT_EQ(field.EquipWeapon(0, 10, 0, 0), 1);
    EXPECT_EQ(Rec(0).equipped[0], 10);
    EXPECT_EQ(field.inventory.counts[10], 0);
    EXPECT_EQ(Rec(0).params.Get(kParamMaxHpUp), 4);

    // The carry limit of weapons is full: swapping would destroy the worn weapon.
    field.inventory.counts[10] = ItemKindCarryLimit(1);
    EXPECT_EQ(field.EquipWeapon(0, 12, 0, 0), 0);
    EXPECT_EQ(Rec(0).equipped[0], 10);
    EXPECT_EQ(field.inventory.counts[10], ItemKindCarryLimit(1));
    EXPECT_EQ(field.inventory.counts[12], 1) << "the new item is not taken";
    EXPECT_EQ(Rec(0).params.Get(kParamMaxHpUp), 4);
    // Taking the weapon off with -1 needs room in the inventory just as a swap does, so it is
    // refused too.
    EXPECT_EQ(field.EquipWeapon(0, -1, 0, 0), 0);
    EXPECT_EQ(Rec(0).equipped[0], 10);

    // With room again the swap goes through. Item 12 has no pairs, so the rebuilt parameter falls
    // from 4 to 0.
    field.inventory.counts[10] = 0;
    ASSERT_EQ(field.EquipWeapon(0, 12, 0, 0), 1);
    EXPECT_EQ(field.inventory.counts[10], 1);
    EXPECT_EQ(field.inventory.counts[12], 0);
    EXPECT_EQ(Rec(0).params.Get(kParamMaxHpUp), 0);
    // A preview changes no count.
    ASSERT_EQ(field.EquipSecondSlot(0, 10, 0, 1), 1);
    EXPECT_EQ(field.inventory.counts[10], 1);
    // The preview does write the slot in the record, although the inventory was not charged for
    // it; whoever previews has to put the slot back.
    EXPECT_EQ(Rec(0).equipped[1], 10);
}

TEST_F(Equipment, OperationsRefuseCharactersOutsideTheParty) {
    Item(12, 56, 5, 5);
    field.inventory.counts[12] = 3;
    EquipPreview p{};
    // 10 is the first index past the characters and 200 lies far beyond it; -1 covers the other
    // side.
    for (int c : {-1, 10, 200}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(field.EquipWeapon(c, 12), 0);
        EXPECT_EQ(field.EquipSecondSlot(c, 12), 0);
        EXPECT_EQ(field.EquipExtraSlot(c, 12, 0), 0);
        EXPECT_EQ(field.PreviewEquip(c, 12, kEquipKindAccessory, &p, 0), 0);
        EXPECT_EQ(field.GetEquipAttack(c), 0.0f);
    }
    // Accessory slots are 0 and 1 only.
    for (int n : {-1, 2}) {
        EXPECT_EQ(field.EquipExtraSlot(0, 12, n), 0);
        EXPECT_EQ(field.PreviewEquip(0, 12, kEquipKindAccessory, &p, n), 0);
    }
    // None of the refused calls may have used up an item, so the count is checked before the first
    // call that succeeds.
    EXPECT_EQ(field.inventory.counts[12], 3);
    // Accessory slot n is stored in equipped[2 + n], so slot 1 lands in equipped[3].
    EXPECT_EQ(field.EquipExtraSlot(0, 12, 1), 1);
    EXPECT_EQ(field.GetPartyRecord(0)->equipped[3], 12);
}

// The order inside the equip call matters: the weapon's skill has to be learned before the
// shortcuts are checked, otherwise the shortcut to slot 2 would be dropped.
TEST_F(Equipment, WeaponTeachesItsSkillKeepsValidShortcutsAndSetsTheAttribute) {
    Item(20, 1, 10, 0, {{3, 0}, {25, 1}, {60, 1}, {24, 0}, {26, 5}});
    field.SetDefaultSkills(0);
    PartyRecord& r = Rec(0);
    r.skillSlots[0].level = 1;
    r.skillSlots[0].points = 10;
    // A slot counts as available by its points, not its level: points of -1 mean not learned, so
    // shortcut 4 is dropped despite level 2.
    r.skillSlots[4].level = 2;  // levelled once, then forgotten
    r.skillSlots[4].points = -1;
    const int16_t shortcuts[4] = {2, 0, 5, 4};
    std::memcpy(r.shortcuts, shortcuts, sizeof shortcuts);
    field.inventory.counts[20] = 1;
    ASSERT_EQ(field.EquipWeapon(0, 20, 0, 0), 1);
    EXPECT_EQ(r.skillSlots[2].points, 0) << "skill 3 is slot 2: available now";
    // Slot 2 was just taught and slot 0 is learned, so both stay. Slots 5 and 4 are not learned
    // and become -1.
    EXPECT_EQ(std::vector<int>(r.shortcuts, r.shortcuts + 4), (std::vector<int>{2, 0, -1, -1}));
    EXPECT_EQ(r.attackAttr, 26) << "the last attack attribute of the six pairs";

    // Without the weapon the skill is gone again, so shortcut 2 drops as well, and the attribute
    // returns to character 0's default of 24.
    ASSERT_EQ(field.EquipWeapon(0, -1, 0, 0), 1);
    EXPECT_EQ(std::vector<int>(r.shortcuts, r.shortcuts + 4), (std::vector<int>{-1, 0, -1, -1}));
    EXPECT_EQ(r.attackAttr, 24);

    // Without an attribute pair: each character's own default.
    Item(21, 7, 1, 0);
    field.inventory.counts[21] = 1;
    const int defaults[10] = {24, 25, 26, 26, 25, 24, 0, 0, 0, 0};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(DefaultAttackAttr(c), defaults[c]) << c;
    // Character 6 has the default 0, which shows that the attribute is looked up per character and
    // is not a fixed 24.
    ASSERT_EQ(field.EquipWeapon(6, 21, 0, 0), 1);
    EXPECT_EQ(Rec(6).attackAttr, 0);
}

// The actor's charData pointer is the direct way to the record; when it is null the party table
// supplies it. Both ways have to find item 10 in equipped[2].
TEST_F(Equipment, TheEvaluatorSeesWornItems) {
    CPlayer* a = Member(0, 1);
    Rec(0).equipped[2] = 10;
    GameServices services;
    a->charData = &field.charData[0];
    EXPECT_EQ(services.IsEquipped(a, 10), 1);
    EXPECT_EQ(services.IsEquipped(a, 11), 0);
    a->charData = nullptr;  // found through the party table
    EXPECT_EQ(services.IsEquipped(a, 10), 1);
    // The actor still stands in the party table here, so the answer 0 must come from the check of
    // its kind.
    a->kind = 4;
    EXPECT_EQ(services.IsEquipped(a, 10), 0) << "party characters only";
    EXPECT_EQ(services.IsEquipped(nullptr, 10), 0);
}

TEST_F(Equipment, WhatFitsWhom) {
    // Item id is 100 + kind, so the cases below can name a kind directly.
    for (int k : {1, 2, 3, 7, 32, 40, 48, 56, 57, 58, 59, 62, 86, 87, 130}) Item(100 + k, k);
    struct Case {
        int character, kind, flags, result;
    };
    // flags is a mask of kind groups: bit 1 admits kinds 1, 3 and 7, bit 2 kinds 40 and 48, bit 4
    // kinds 56, 57, 59 and 62, each subject to the character. Bit 8 admits 87 and 130 and answers
    // 2 instead of 1. With -1 every bit is set, and the result still tells the two answers apart.
    const Case cases[] = {
        {0, 1, 1, 1},    {1, 1, 1, 0},   {0, 1, 2, 0},   {7, 3, 1, 1},    {2, 48, 2, 1},  {0, 48, 2, 0},
        {0, 40, 2, 1},   {6, 57, 4, 1},  {6, 59, 4, 0},  {0, 59, 4, 1},   {3, 62, 4, 1},  {8, 56, 4, 1},
        {8, 1, 1, 0},    {8, 32, 2, 0},  {12, 7, 1, 1},  {12, 62, 4, 1},  {12, 2, 2, 0},  {0, 87, 8, 2},
        {0, 130, 8, 2},  {0, 86, 8, 0},  {0, 87, 7, 0},  {0, 1, -1, 1},   {0, 130, -1, 2}, {-1, 1, 1, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(field.CanEquipItem(k.character, 100 + k.kind, k.flags), k.result)
            << k.character << " kind " << k.kind << " flags " << k.flags;
    EXPECT_EQ(field.CanEquipItem(0, 999, -1), 0) << "no row";
    EXPECT_EQ(field.CanEquipItem(0, 5000, -1), 0);
}

// The preview reports item bases as totals and attack, defence and HP as differences from what is
// worn now. Afterwards the record, the actor, the inventory, the skills and the shortcuts must all
// read as before.
TEST_F(Equipment, PreviewShowsTheChangesAndLeavesEverythingAsItWas) {
    // The columns after the key are minimum and maximum of HP, strength, defence and experience.
    // Equal pairs keep the character's own stats level-independent, so the differences below come
    // from the items alone.
    Status(1, 100, 100, 20, 20, 10, 10, 0, 0);
    Item(10, 1, 30, 2, {{3, 0}, {27, 5}});
    Item(11, 1, 12, 0);
    field.SetDefaultSkills(0);
    CPlayer* a = Member(0, 1, 0);
    a->attack = 20.0f;
    a->defense = 10.0f;
    a->hp = 80.0f;
    field.inventory.counts[10] = 1;
    field.inventory.counts[11] = 1;
    // Wearing item 11 takes it out of the inventory, which is why its count is expected to be 0
    // after the preview as well.
    ASSERT_EQ(field.EquipWeapon(0, 11, 0, 0), 1);
    field.GetPartyRecord(0)->shortcuts[0] = 2;  // slot 2 is not learned: the shortcut would drop

    EquipPreview p{};
    ASSERT_EQ(field.PreviewEquip(0, 10, kEquipKindWeapon, &p, 0), 1);
    EXPECT_EQ(p.ok, 1);
    EXPECT_EQ(p.strBase, 30);
    EXPECT_EQ(p.defBase, 2);
    // 30 of the new weapon less 12 of the worn one.
    EXPECT_EQ(p.attack, 18);
    EXPECT_EQ(p.defense, 2);
    // The pair (27, 5) is worth 10 HP a point, so 50.
    EXPECT_EQ(p.maxHp, 50);
    PartyRecord& r = *field.GetPartyRecord(0);
    EXPECT_EQ(r.equipped[0], 11);
    EXPECT_EQ(a->equipItems[0], 11);
    EXPECT_EQ(field.inventory.counts[10], 1);
    EXPECT_EQ(field.inventory.counts[11], 0);
    // A maximum that rose and fell again during the look must not have moved the current HP.
    EXPECT_EQ(a->hp, 80.0f);
    EXPECT_EQ(r.skillSlots[2].points, -1) << "a look teaches nothing";
    EXPECT_EQ(r.shortcuts[0], 2);
    EXPECT_EQ(r.params.Get(kParamMaxHpUp), 0);

    ASSERT_EQ(field.PreviewEquip(0, -1, kEquipKindWeapon, &p, 0), 1);
    EXPECT_EQ(p.strBase, 0);
    // Nothing replaces item 11, so its 12 attack is lost: 0 - 12.
    EXPECT_EQ(p.attack, -12);
    EXPECT_EQ(field.PreviewEquip(1, 10, kEquipKindWeapon, &p, 0), 0) << "not character 1's weapon kind";
    // 3 is not one of the accepted equip kinds, so the call is refused although the item itself
    // would fit.
    EXPECT_EQ(field.PreviewEquip(0, 10, 3, &p, 0), 0);
}

// Two growth parameters each turn a counter into a bonus that goes to attack and defence alike.
// The items alone give 30 + 2 = 32 attack and 4 + 6 = 10 defence.
TEST_F(Equipment, CountersGrowTheEquipment) {
    Item(10, 1, 30, 4);
    Item(11, 56, 2, 6);
    PartyRecord& r = *field.GetPartyRecord(1);
    r.equipped[0] = 10;
    r.equipped[3] = 11;
    struct Case {
        int p49, p50, kills, counter;
        float bonus;
    };
    // 250 kills give 3 and 4,000,000 of the other counter gives 3, together 6. The sum stops at
    // 100, as 50,000 kills show, and a parameter of -1 counts as off.
    const Case cases[] = {
        {0, 0, 250, 4000000, 0},     {1, 0, 250, 4000000, 3},  {1, 1, 250, 4000000, 6},
        {0, 1, 0, 4000000, 3},       {1, 0, 50000, 0, 100},    {1, 1, 9950, 0, 100},
        {-1, 0, 250, 0, 0},
    };
    for (const Case& k : cases) {
        // The parameters are written straight into the record. The getters read them there, so no
        // equip call may come between and rebuild them.
        r.params.Set(kParamGrowthKills, k.p49);
        r.params.Set(kParamGrowthFlag, k.p50);
        field.SetFlag(528, k.kills);
        field.SetFlag(4976, k.counter);
        EXPECT_EQ(field.GetEquipAttack(1), 32 + k.bonus) << k.p49 << " " << k.p50 << " " << k.kills;
        EXPECT_EQ(field.GetEquipDefense(1), 10 + k.bonus);
    }
}

class Growth : public GrowthTest {
protected:
    void SetUp() override {
        GrowthTest::SetUp();
        // Row 1 belongs to character 0, since rows are keyed by character + 1. Each min/max pair
        // spans level 1 to level 99.
        Status(1, 100, 1000, 10, 500, 5, 300, 10, 1000);
    }
};

TEST_F(Growth, ExperienceCurveRoundsHalfAwayFromZero) {
    EXPECT_EQ(SumExpCurve(0, 10, 1000), 0);
    EXPECT_EQ(SumExpCurve(1, 10, 1000), 10) << "the first term is the minimum";
    // Five terms of 2.5 make 12.5, which rounds to 13; the negative curve mirrors it to -13.
    EXPECT_EQ(SumExpCurve(5, 2.5f, 2.5f), 13);
    EXPECT_EQ(SumExpCurve(5, -2.5f, -2.5f), -13);
    // The difference of two rounded sums gives the last term. Each sum may be off by half a point,
    // hence the tolerance of 1.
    EXPECT_NEAR(SumExpCurve(99, 0, 1000) - SumExpCurve(98, 0, 1000), 1000, 1) << "the 99th term reaches the maximum";
    CPlayer* hero = Member(0, 1);
    EXPECT_EQ(field.GetExpForLevel(3, hero), SumExpCurve(3, 10, 1000));
    CCharMgr monster;
    monster.typeCode = kSlime;
    // An actor without a character's curve, or no actor, gets a total so high that no award should
    // reach it.
    EXPECT_EQ(field.GetExpForLevel(3, &monster), 999999999);
    EXPECT_EQ(field.GetExpForLevel(3, nullptr), 999999999);
}

// A level L is placed at g = (L - 1) / 98 between the row's minimum and maximum, with g bent by a
// power. The experience is raised to the total of L - 1 terms, the sum needed to reach that level.
TEST_F(Growth, LevelSetsTheStatsOfTheStoredBlockAndTheActor) {
    StatusBlock& s = field.storedStatus[0];
    s.level = 1;
    s.exp = 5.0f;
    field.storedBonus[0].maxHpBonus = 5.0f;
    field.GetPartyRecord(0)->params.Set(kParamMaxHpUp, 2);
    ASSERT_EQ(field.SetCharacterLevel(&s, 0, 50), 1);
    // Level 50 is exactly halfway, so g = 0.5: maximum HP is 100 + 0.451 * 900, about 505.6, and
    // strength is 10 + 0.435 * 490, about 223.3.
    const float g = 49.0f / 98.0f;
    EXPECT_EQ(s.level, 50);
    EXPECT_FLOAT_EQ(s.maxHp, 100.0f + std::pow(g, 1.15f) * 900.0f);
    EXPECT_FLOAT_EQ(s.str, 10.0f + std::pow(g, 1.2f) * 490.0f);
    EXPECT_FLOAT_EQ(s.def, 5.0f + std::pow(g, 1.2f) * 295.0f);
    // The 25 is 5 from the stored bonus block plus 2 points of parameter 27 at 10 HP each. maxHp
    // itself stays without them.
    EXPECT_FLOAT_EQ(s.hp, s.maxHp + 25.0f) << "full, bonuses included";
    EXPECT_EQ(s.exp, static_cast<float>(SumExpCurve(49, 10, 1000)));
    // Far above the total for level 2, so the later drop to that level would show if it reset the
    // experience.
    s.exp = 1e7f;
    EXPECT_EQ(field.SetCharacterLevel(&s, 0, 50), 0) << "the same level";
    ASSERT_EQ(field.SetCharacterLevel(&s, 0, 2), 1);
    EXPECT_EQ(s.exp, 1e7f) << "experience never falls";
    EXPECT_EQ(field.SetCharacterLevel(&s, -1, 7), 0);
    EXPECT_EQ(field.SetCharacterLevel(&s, 10, 7), 0);
    EXPECT_EQ(s.level, 2);

    // The actor starts at level 0, so that setting level 1 is a change and not refused as the same
    // level.
    CPlayer* a = Member(0, 0);
    ASSERT_EQ(field.SetCharacterLevel(a, 0, 1), 1);
    EXPECT_EQ(a->maxHp, 100.0f);
    // 100 + 2 * 10. The 5 of the stored bonus block is not part of the actor's HP.
    EXPECT_EQ(a->hp, 120.0f) << "parameter 27 adds 10 HP a point";
    EXPECT_EQ(field.storedStatus[0].level, 1) << "the stored copy follows the actor";
    EXPECT_EQ(field.storedStatus[0].maxHp, 100.0f);
    EXPECT_EQ(field.storedBonus[0].maxHpBonus, 5.0f) << "the bonus block stays";
}

class Award : public GrowthTest {
protected:
    void SetUp() override {
        GrowthTest::SetUp();
        // Curves so steep that nobody levels.
        for (int c = 1; c <= 6; ++c) Status(c, 100, 100, 1, 1, 1, 1, 1e8f, 1e8f);
    }
    // Returns the experience gained by one award. Pass the actor of character c as who, or null
    // when c has none, in which case the stored block is measured.
    float Award1(CCharMgr* who, int c, int defeatedLevel, float amount, int notify = 1) {
        const float before = who ? who->experience : field.storedStatus[c].exp;
        CharStatusBlock d{};
        d.level = static_cast<int16_t>(defeatedLevel);
        d.experience = amount;
        // The second argument is the notice. Without it the bonus parameter, the level gap and the
        // off-field half are left out, as the tests below show.
        field.LevelUp(&d, notify, c);
        return (who ? who->experience : field.storedStatus[c].exp) - before;
    }
};

TEST_F(Award, LevelGapsDifficultyAndPartyStateScaleTheExperience) {
    CPlayer* a = Member(0, 10, 0);
    struct Case {
        int defeated;
        uint32_t mode;
        float factor;
    };
    // The awarded character is level 10. Each level the defeated one is above adds a factor 1.1,
    // for at most five levels, so 15 and 40 both give 1.61. Each level below divides by 1.5
    // without that limit: level 0 divides by 1.5 ten times.
    const Case cases[] = {
        {10, 0, 1.0f},
        {12, 0, std::pow(1.1f, 2.0f)},
        {14, 0, std::pow(1.1f, 4.0f)},
        {15, 0, std::pow(1.1f, 5.0f)},
        {40, 0, std::pow(1.1f, 5.0f)},
        {9, 0, 1.0f / 1.5f},
        {1, 0, 1.0f / std::pow(1.5f, 9.0f)},
        {0, 0, 1.0f / std::pow(1.5f, 10.0f)},
        {10, 4, 1.5f},
        {10, 1, 0.75f},
        {10, 2, 0.5f},
        {10, 6, 1.5f},  // bit 4 is tested first
    };
    for (const Case& k : cases) {
        GameFlagWrite(404, static_cast<int32_t>(k.mode));
        // The experience keeps adding up to over 10,000, where a float resolves about 0.001; the
        // tolerance of 0.01 covers that.
        EXPECT_NEAR(Award1(a, 0, k.defeated, 1000.0f), 1000.0f * k.factor, 0.01f) << k.defeated << " " << k.mode;
    }
    // The difficulty goes back to 0 so that the factors below stand alone.
    GameFlagWrite(404, 0);
    field.GetPartyRecord(0)->params.Set(kParamExpBonus, 20);
    EXPECT_NEAR(Award1(a, 0, 10, 1000.0f), 1200.0f, 0.01f);
    EXPECT_NEAR(Award1(a, 0, 10, 1000.0f, 0), 1000.0f, 0.01f) << "no bonus without the notice";
    field.partyState[0] = kPartyOut;
    field.SetFlag(413, 1);
    // The bonus of 20 percent still applies: 1000 * 1.2 * 0.5 = 600. Flag 413 + character marks
    // who has joined; without it, being out of the party would mean no award.
    EXPECT_NEAR(Award1(a, 0, 10, 1000.0f), 600.0f, 0.01f) << "outside the party: half";
}

TEST_F(Award, WhoIsPassedOver) {
    CPlayer* down = Member(0, 10, 0);
    down->hp = 0.0f;
    EXPECT_EQ(Award1(down, 0, 10, 100.0f), 0.0f) << "knocked out";
    CPlayer* away = Member(1, 10);
    EXPECT_EQ(Award1(away, 1, 10, 100.0f), 0.0f) << "not joined, no slot";
    field.SetFlag(414, 1);
    EXPECT_NEAR(Award1(away, 1, 10, 100.0f), 50.0f, 0.01f) << "joined, out of the party: half";
    // The HP is still 0 from above, so it is the level of 0 that lets the award through. The
    // defeated level is 0 too, which keeps the gap factor at 1.
    down->level = 0;
    EXPECT_NEAR(Award1(down, 0, 0, 100.0f), 100.0f, 0.01f) << "level 0 is being set, not knocked out";

    // Without an actor: joined, alive and (with the notice) above level 0.
    StatusBlock& s = field.storedStatus[3];
    s.level = 10;
    s.hp = 50.0f;
    EXPECT_EQ(Award1(nullptr, 3, 10, 100.0f), 0.0f) << "not joined";
    field.SetFlag(416, 1);
    // 100 * 1.21 * 0.5 = 60.5: two levels up, then half for being off the field.
    EXPECT_NEAR(Award1(nullptr, 3, 12, 100.0f), 100.0f * std::pow(1.1f, 2.0f) * 0.5f, 0.01f);
    EXPECT_NEAR(Award1(nullptr, 3, 8, 100.0f), 100.0f / std::pow(1.1f, 2.0f) * 0.5f, 0.01f)
        << "stronger characters lose 1.1 a level off the field";
    EXPECT_NEAR(Award1(nullptr, 3, 30, 100.0f, 0), 100.0f, 0.01f) << "the plain amount without the notice";
    s.hp = 0.0f;
    EXPECT_EQ(Award1(nullptr, 3, 10, 100.0f), 0.0f);
    s.hp = 10.0f;
    s.level = 0;
    EXPECT_EQ(Award1(nullptr, 3, 10, 100.0f), 0.0f);
    // The same block gets nothing with the notice and the full amount without it, so the level
    // test belongs to the notice.
    EXPECT_NEAR(Award1(nullptr, 3, 10, 100.0f, 0), 100.0f, 0.01f);

    // Every main character at once (-1); characters outside 0..9 are refused.
    field.SetFlag(415, 1);
    Member(2, 10, 1);
    CharStatusBlock d{};
    d.level = 10;
    d.experience = 10.0f;
    const float before = game.tables.party[2].actor->experience;
    field.LevelUp(&d, 1, -1);
    EXPECT_NEAR(game.tables.party[2].actor->experience - before, 10.0f, 0.01f);
    // -1 is the one negative value with a meaning; -2 is refused like 10, and the total stays at
    // the single award of 10.
    field.LevelUp(&d, 1, 10);
    field.LevelUp(&d, 1, -2);
    EXPECT_NEAR(game.tables.party[2].actor->experience - before, 10.0f, 0.01f);
}

TEST_F(Award, LevellingKeepsTheHpRatioNotifiesAndStopsAt60) {
    // The steep curves of SetUp have to go, since here the characters must be able to level.
    game.tables.status.clear();
    Status(1, 100, 1000, 1, 1, 1, 1, 10, 1000);
    Status(2, 100, 1000, 1, 1, 1, 1, 10, 1000);
    CPlayer* a = Member(0, 0, 0);
    ASSERT_EQ(field.SetCharacterLevel(a, 0, 5), 1);
    a->hp = a->maxHp * 0.5f;
    // Level 7 needs the sum of six terms. Having exactly that much is enough.
    a->experience = static_cast<float>(SumExpCurve(6, 10, 1000));  // enough for level 7
    // An award of 0 still compares the experience with the curve, so it lifts the actor from 5 to
    // 7 in one call, with one notice and not one for each level.
    Award1(a, 0, 7, 0.0f);
    EXPECT_EQ(a->level, 7);
    EXPECT_FLOAT_EQ(a->hp, a->maxHp * 0.5f);
    EXPECT_EQ(field.storedStatus[0].level, 7);
    EXPECT_EQ(notices.log.Count("PushNotice 0 0 -1 0"), 1u);
    EXPECT_EQ(popups.log.Count("AddTextPopup Level Up!"), 1u);
    EXPECT_EQ(field.log.Count("PlayPartyVoice 0 6"), 1u);
    EXPECT_EQ(field.log.Count("SpawnEffect 100180"), 1u);
    Award1(a, 0, 7, 0.0f);
    EXPECT_EQ(notices.log.Count("PushNotice"), 1u) << "no change, no notice";

    // Level 59 with enough for 75: 60, and the total of level 99 so that it stays.
    field.SetFlag(414, 1);
    StatusBlock& s = field.storedStatus[1];
    ASSERT_EQ(field.SetCharacterLevel(&s, 1, 59), 1);
    // Set after SetCharacterLevel, which itself raises the experience to the total of level 59.
    s.exp = static_cast<float>(SumExpCurve(74, 10, 1000));
    Award1(nullptr, 1, 59, 0.0f);
    EXPECT_EQ(s.level, 60);
    EXPECT_EQ(s.exp, static_cast<float>(SumExpCurve(98, 10, 1000)) + 0.0001f);
    EXPECT_EQ(notices.log.Count("PushNotice 0 1 -1 0"), 1u) << "off the field: the notice only";
    EXPECT_EQ(popups.log.Count("AddTextPopup"), 1u);
    // Even a huge award does not take the character past 60, with or without the notice.
    Award1(nullptr, 1, 59, 1e9f, 0);
    EXPECT_EQ(s.level, 60);
}

class Monsters : public GrowthTest {
protected:
    void SetUp() override {
        GrowthTest::SetUp();
        Status(1, 0, 0, 0, 0, 0, 0, 100, 1000);
        // This row must stay the last one: the tests below reach it through status.back().
        StatusRow& m = Status(kSlime, 30, 70, 50, 50, 50, 50, 50, 50);
        // A monster asked for at level 0 takes this level.
        m.lv = 10;
    }
    // Computes the stats of a monster of the given level. pull is the share of the party's lead it
    // follows, size its scale, and night allows the increase at dark hours.
    CharStatusBlock Calc(int level, float pull, float size = 1.0f, int night = 0) {
        CharStatusBlock out{};
        out.level = static_cast<int16_t>(level);
        field.CalcEnemyStats(&out, kSlime, pull, size, night);
        return out;
    }
};

TEST_F(Monsters, ThePartyPullsTheLevelTowardItsAverage) {
    // Both references are taken before the party exists, so no pull is in them.
    const CharStatusBlock at20 = Calc(20, 0.5f);
    const CharStatusBlock at15 = Calc(15, 0.5f);
    Member(0, 20, 0);
    Member(1, 30, 1);
    Member(2, 40, 2);
    Member(3, 99, 3);  // the guest does not count
    // The party averages (20 + 30 + 40) / 3 = 30, which is 20 above the monster's 10. A pull of
    // 0.5 gives stats of level 10 + 10 = 20, while the reward level gets half of that step, 10 + 5
    // = 15.
    const CharStatusBlock pulled = Calc(0, 0.5f);
    EXPECT_EQ(pulled.level, 15) << "the reward level";
    EXPECT_EQ(pulled.maxHp, at20.maxHp) << "stats of level 20";
    EXPECT_EQ(pulled.attack, at20.attack);
    EXPECT_EQ(pulled.defense, at20.defense);
    EXPECT_EQ(pulled.experience, at15.experience) << "experience of level 15";
    EXPECT_EQ(pulled.hp, pulled.maxHp);
    EXPECT_EQ(Calc(35, 0.5f).level, 35) << "a party below the monster pulls nothing";
    EXPECT_GT(Calc(20, 0.0f, 1.25f).maxHp, at20.maxHp) << "a large one is graded up";
    EXPECT_LT(Calc(20, 0.0f, 0.75f).maxHp, at20.maxHp);

    // At night (hours up to 4 and from 18) the level grows by a fifth.
    field.hour = 20.0f;
    // 10 * 1.2 = 12. The night argument is 1 in the noon check too, so the hour decides.
    EXPECT_EQ(Calc(0, 0.0f, 1.0f, 1).level, 12);
    field.hour = 12.0f;
    EXPECT_EQ(Calc(0, 0.0f, 1.0f, 1).level, 10);
}

// A grade column holding an HP amount (900 where about 50 is meant) would
// raise the curve to the 20th power and beyond: the stats stay finite and
// bounded, and a sane grade is left as it was.
TEST_F(Monsters, AnAbsurdGradeGivesBoundedStats) {
    const CharStatusBlock sane = Calc(20, 0.0f);
    StatusRow& m = game.tables.status.back();
    for (float grade : {900.0f, 1e6f, 1e30f}) {
        m.hpMin = m.hpMax = m.strMin = m.strMax = m.defMin = m.defMax = m.expMin = m.expMax = grade;
        const CharStatusBlock s = Calc(20, 0.0f);
        SCOPED_TRACE(grade);
        for (float v : {s.maxHp, s.attack, s.defense, s.experience}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_LE(v, 1e7f);
        }
        // Bounding must not turn an enormous grade into a weaker monster than the ordinary one.
        EXPECT_GE(s.maxHp, sane.maxHp);
    }
    m.hpMin = m.hpMax = -1e30f;  // the curve to a huge negative power
    EXPECT_GE(Calc(20, 0.0f).maxHp, 1.0f);
}

// With dRange 0 the minimum columns are the stats themselves, whatever the level. That makes the
// HP rounding visible on exact inputs.
TEST_F(Monsters, DRangeZeroTakesTheMinimumsAndHpRounding) {
    StatusRow& m = game.tables.status.back();
    m.dRange = 0.0f;
    m.strMin = 7.0f;
    m.defMin = 3.0f;
    m.expMin = 11.0f;
    Member(0, 90, 0);
    struct Case {
        float hp, shown;
    };
    // From 1000 on, three leading digits are kept and raised by one: 1234.5 gives 1240, 12345
    // gives 12400, and even an exact 1000 gives 1010. 999.6 already counts as 1000, 999.4 does
    // not, and anything below 1 becomes 1.
    const Case cases[] = {{1234.5f, 1240.0f}, {999.4f, 999.4f}, {999.6f, 1010.0f}, {12345.0f, 12400.0f},
                          {1000.0f, 1010.0f}, {0.2f, 1.0f},     {50.0f, 50.0f}};
    for (const Case& k : cases) {
        m.hpMin = k.hp;
        const CharStatusBlock s = Calc(30, 1.0f);
        EXPECT_EQ(s.maxHp, k.shown) << k.hp;
        EXPECT_EQ(s.attack, 7.0f);
        EXPECT_EQ(s.defense, 3.0f);
        EXPECT_EQ(s.experience, 11.0f);
        // The party leads by 90 - 30 = 60, and the reward level takes half of it: 30 + 30.
        EXPECT_EQ(s.level, 60) << "the level still follows the party";
    }
}

// Refreshing writes the adjusted pull back into the actor, so a second refresh starts from the
// changed value. Code that needs one adjustment must refresh once or reset levelRevision first.
TEST_F(Monsters, RefreshAdjustsThePullByDifficulty) {
    auto* m = new CCharMgr();
    m->kind = 4;
    m->typeCode = kSlime;
    m->scaleXY = 1.0f;
    m->levelRevision = 0.8f;
    GameFlagWrite(404, 4);  // easiest
    EXPECT_EQ(field.RefreshCharacterStats(m, 0), 1);
    EXPECT_FLOAT_EQ(m->levelRevision, 0.4f);
    field.RefreshCharacterStats(m, 0);
    EXPECT_FLOAT_EQ(m->levelRevision, 0.2f) << "halved twice";
    EXPECT_EQ(m->level, 10);
    // The refresh takes 0.8 of the calculated HP here, but never less than 1.
    EXPECT_FLOAT_EQ(m->maxHp, std::max(Calc(10, 0.0f).maxHp * 0.8f, 1.0f));
    EXPECT_EQ(m->hp, m->maxHp);

    struct Case {
        uint32_t mode;
        float before, after;
        int cleared;
    };
    // Mode 1 doubles the pull and mode 2 triples it. With flag 548 set a pull of 0 starts at 0.55;
    // tripled, that would be 1.65 and is held at 0.99, while mode 4 halves it to 0.275.
    const Case cases[] = {
        {1, 0.2f, 0.4f, 0}, {2, 0.2f, 0.6f, 0}, {0, 0.2f, 0.2f, 0}, {1, 0.0f, 0.0f, 0},
        {0, 0.0f, 0.55f, 1}, {2, 0.0f, 0.99f, 1}, {4, 0.0f, 0.275f, 1},
    };
    for (const Case& k : cases) {
        GameFlagWrite(404, static_cast<int32_t>(k.mode));
        field.SetFlag(548, k.cleared);
        m->levelRevision = k.before;
        // A second argument above 0 sets the level; the 0 used above left it to the row's 10.
        field.RefreshCharacterStats(m, 40);
        EXPECT_NEAR(m->levelRevision, k.after, 1e-5f) << k.mode << " " << k.before;
        EXPECT_EQ(m->level, 40);
    }

    // A defence below 9,999 stays below it; a row-less monster keeps its stats.
    GameFlagWrite(404, 0);
    StatusRow& row = game.tables.status.back();
    row.dRange = 0.0f;
    row.defMin = 20000.0f;
    m->defense = 50.0f;
    field.RefreshCharacterStats(m, 0);
    EXPECT_EQ(m->defense, 9998.0f);
    // An old defence of 0 or of 9,999 does not limit the new one, so both ends of the range are
    // checked.
    for (float before : {0.0f, 9999.0f}) {
        m->defense = before;
        field.RefreshCharacterStats(m, 0);
        EXPECT_EQ(m->defense, 20000.0f) << before;
    }
    m->typeCode = 0x100999;
    m->hp = 3.0f;
    field.RefreshCharacterStats(m, 0);
    EXPECT_EQ(m->hp, 3.0f);
}

TEST(DifficultyTable, GoldScaleByFlagBits) {
    auto owned = std::make_unique<CGame>();
    CGame& game = *owned;
    SetCurrentGame(&game);
    // The bits are tested in the order 4, 2, 1: 7 gives the scale of bit 4 and 3 that of bit 2.
    const std::pair<uint32_t, float> cases[] = {{0, 1.0f}, {4, 1.5f}, {1, 0.75f}, {2, 0.5f}, {7, 1.5f}, {3, 0.5f}};
    for (const auto& [bits, scale] : cases) {
        GameFlagWrite(404, static_cast<int32_t>(bits));
        EXPECT_EQ(GetModeGoldScale(), scale) << bits;
    }
    // The flag functions work on the current game, so it is unset before owned destroys the
    // object.
    SetCurrentGame(nullptr);
}

}  // namespace
