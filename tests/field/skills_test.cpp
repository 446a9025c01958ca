// The skill table and the party's skill slots: lookup after the "enumatk"
// sort, forms in force, shortcuts and the queries of the menus and the HUD.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "growth_support.h"

namespace {

// Checks the skill queries against a small table and the default slots of the six main characters.
// Set-up fills the table, then BuildAttackSkillList prepares it for FindSkillRecord, and
// SetDefaultSkills fills the slots; tests that add records later call BuildAttackSkillList again
// before looking them up. A slot stores a base skill id, a level and points, and most queries
// first turn id and level into the form in force, then read that form's record. Rec and Slot
// return references into the live party data, so tests arrange a case by writing through them.
class Skills : public growthtest::GrowthTest {
protected:
    // In the Skill calls the two ids after the first are the forms for level 2 and level 3, with
    // -1 for none, followed by the SP cost and the name.
    void SetUp() override {
        GrowthTest::SetUp();
        // Out of order, with an empty record, as a table file may hold them.
        Skill(5, -1, -1, 40, "five");
        Skill(1, 2, -1, 30, "one");
        Skill(2, -1, -1, 35, "one plus");
        Skill(0);
        Skill(198, -1, -1, 99, "last");
        Skill(40, 41, 42, 10, "base");
        Skill(41, -1, -1, 20, "second");
        Skill(42, -1, -1, 30, "third");
        SkillRecord& t = Skill(3, -1, -1, 12, "steps");
        // The first entry is no real step: a slot at level 0 needs 10 points for its next level.
        // The odd 999 would show up in the results if a query were off by one.
        const int32_t thresholds[4] = {999, 10, 30, 60};
        std::memcpy(t.thresholds, thresholds, sizeof thresholds);
        field.BuildAttackSkillList();
        for (int c = 0; c < 6; ++c) field.SetDefaultSkills(c);
    }
    PartyRecord& Rec(int c) { return *field.GetPartyRecord(c); }
    SkillSlotRecord& Slot(int c, int s) { return Rec(c).skillSlots[s]; }
};

TEST_F(Skills, LookupAfterTheSortAndTheAttackList) {
    struct Case {
        int id;
        const char* name;
    };
    // Besides hits at both ends of the table, the ids cover a gap (4), one past the last (199), a
    // negative one and one far too large; all of these must give null.
    const Case cases[] = {{1, "one"}, {5, "five"}, {198, "last"}, {42, "third"}, {4, nullptr},
                          {199, nullptr}, {-1, nullptr}, {100000, nullptr}};
    for (const Case& k : cases) {
        const SkillRecord* r = field.FindSkillRecord(k.id);
        if (!k.name) {
            EXPECT_EQ(r, nullptr) << k.id;
        } else {
            ASSERT_NE(r, nullptr) << k.id;
            EXPECT_STREQ(r->name, k.name);
        }
    }
    std::vector<std::pair<int, int>> list;
    // The list comes out ascending by id although the records went in unordered, and the empty
    // record 0 is left out.
    for (int i = 0; i < field.attackSkillCount; ++i) list.push_back({field.attackSkills[i].id, field.attackSkills[i].spCost});
    EXPECT_EQ(list, (std::vector<std::pair<int, int>>{
                        {1, 30}, {2, 35}, {3, 12}, {5, 40}, {40, 10}, {41, 20}, {42, 30}, {198, 99}}));
    field.FreeAttackSkillList();
    EXPECT_EQ(field.attackSkills, nullptr);
    EXPECT_EQ(field.attackSkillCount, 0);

    // A name that fills its whole field is cut rather than read past.
    game.tables.skills.clear();
    SkillRecord& full = Skill(7);
    // Leaves no terminating zero anywhere in the name, so reading it as a string is valid only
    // after BuildAttackSkillList has cut it to 31 characters.
    std::memset(full.name, 'x', sizeof full.name);
    field.BuildAttackSkillList();
    EXPECT_EQ(std::string(field.FindSkillRecord(7)->name), std::string(31, 'x'));
}

TEST_F(Skills, TheFormInForceFollowsTheLevel) {
    struct Case {
        int id, level, form;
    };
    // Levels 0 and 1 both use the base form, and levels past the last form stay on it: skill 40 at
    // level 7 is still 42, and skill 1 at level 3 falls back to its level-2 form. An id without a
    // record comes back unchanged.
    const Case cases[] = {
        {40, 0, 40}, {40, 1, 40}, {40, 2, 41}, {40, 3, 42}, {40, 7, 42},  // three forms
        {1, 1, 1},   {1, 2, 2},   {1, 3, 2},                             // a level-2 form only
        {5, 3, 5},   {77, 3, 77},                                         // one form; no record
    };
    for (const Case& k : cases) {
        SkillSlotRecord slot{};
        slot.key = static_cast<int16_t>(k.id);
        slot.level = k.level;
        EXPECT_EQ(field.ResolveSkillForm(slot), k.form) << k.id << " level " << k.level;
    }
    // A slot at level 2 of skill 1 shows and costs its level-2 form.
    Slot(0, 0).level = 2;
    Slot(0, 0).points = 50;
    EXPECT_EQ(field.GetPartySkillForm(0, 0), 2);
    EXPECT_STREQ(field.GetPartySkillName(0, 0), "one plus");
    EXPECT_EQ(field.GetPartySkillSpCost(0, 0), 35);
    // The icon follows the form as name and cost do: 1002 belongs to form 2, not to base skill 1.
    EXPECT_EQ(field.GetPartySkillIcon(0, 0), 1002);
    // The slot is found by the base id and by its level-2 form.
    EXPECT_EQ(field.FindPartySkillSlot(0, 1), 0);
    // Character 0's default slots hold skills 1 to 12 in order, so skill 12 sits in slot 11 and 13
    // is in none.
    EXPECT_EQ(field.FindPartySkillSlot(0, 12), 11);
    EXPECT_EQ(field.FindPartySkillSlot(0, 13), -1);
    EXPECT_EQ(field.FindPartySkillSlot(0, -1), -1) << "empty slots match nothing";
    EXPECT_EQ(field.FindPartySkillSlotPtr(0, 1), &Slot(0, 0));
    // Slot 12 lies beyond the ten skills this character starts with, so the search has to cover
    // more than the filled slots.
    Slot(1, 12).key = 2;
    EXPECT_EQ(field.FindPartySkillSlot(1, 1), 12) << "a slot holding the level-2 form of skill 1";
    EXPECT_EQ(field.FindPartySkillSlot(10, 1), -1);
}

TEST_F(Skills, CostCutTruncates) {
    Slot(0, 0).points = 0;
    struct Case {
        int cut, cost;
    };
    // The cut is what gets truncated, not the cost: 25 percent of 30 is 7.5, taken as 7, which
    // leaves 23. Truncating the cost itself would give 22. A negative cut is ignored, so it cannot
    // raise the price.
    for (const Case& k : {Case{0, 30}, Case{25, 23}, Case{-10, 30}, Case{100, 0}, Case{50, 15}}) {
        Rec(0).params.Set(kParamSkillCostCut, k.cut);
        EXPECT_EQ(field.GetPartySkillSpCost(0, 0), k.cost) << k.cut;
    }
}

TEST_F(Skills, ShortcutsMarkSkillsLearnedAndResolveSpecialIds) {
    EXPECT_EQ(Slot(1, 3).points, -1);
    // Putting an unlearned slot on a shortcut raises its points from -1 to 0, and
    // GetPartySkillLevel then answers 0. Slot 4 below already has 7 points and must keep them.
    field.SetPartySkillSlot(1, 2, 3);
    EXPECT_EQ(Rec(1).shortcuts[2], 3);
    EXPECT_EQ(Slot(1, 3).points, 0) << "learned with no points";
    EXPECT_EQ(field.GetPartySkillLevel(1, 3), 0);
    Slot(1, 4).points = 7;
    field.SetPartySkillSlot(1, 1, 4);
    EXPECT_EQ(Slot(1, 4).points, 7);
    field.SetPartySkillSlot(1, 5, 45);  // a skill id entry: nothing learned
    EXPECT_EQ(Rec(1).shortcuts[5], 45);
    // Small entries are slot numbers and come back as they are, while a skill id is searched for
    // among the slots. Character 1 starts at skill 39, so 45 is found at 45 - 39 = 6.
    EXPECT_EQ(field.GetPartySkillShortcut(1, 5), 6) << "searched: skill 45 is slot 6";
    EXPECT_EQ(field.GetPartySkillShortcut(1, 2), 3);
    // Any negative entry is stored as -1, the value for an empty shortcut.
    field.SetPartySkillSlot(1, 2, -5);
    EXPECT_EQ(Rec(1).shortcuts[2], -1);
    field.SetPartySkillSlot(1, 0, 13);  // not a slot: stored, nothing learned
    EXPECT_EQ(Rec(1).shortcuts[0], 13);
    // Out of range: nothing happens.
    const PartyRecord before = Rec(1);
    field.SetPartySkillSlot(1, 8, 2);
    field.SetPartySkillSlot(10, 0, 2);
    field.SetPartySkillSlot(-1, 0, 2);
    // Comparing the whole record also catches a stray write to a neighbouring field, which
    // checking single shortcuts would miss.
    EXPECT_EQ(std::memcmp(&before, &Rec(1), sizeof before), 0);
    EXPECT_EQ(field.GetPartySkillShortcut(1, 8), -1);
    EXPECT_EQ(field.GetPartySkillShortcut(11, 0), -1);

    // The actor's shortcuts are its character's.
    CPlayer* a = Member(1, 5);
    EXPECT_EQ(field.GetActorSkillShortcut(a, 1), 4);
    EXPECT_EQ(field.GetActorSkillShortcut(nullptr, 1), -1);
}

TEST_F(Skills, LevelsProgressAndNextPoints) {
    // Character 0's slot 2 holds skill 3 (thresholds 10, 30, 60).
    struct Case {
        int level, points;
        int shownLevel, progress, next;
    };
    // Progress is the percentage of the way between two thresholds: at level 1 with 20 points it
    // is (20 - 10) / (30 - 10), or 50. Points below the level's own threshold give a negative
    // result, (5 - 10) / 20 = -25. Level 3 has no next threshold and answers -1 for both progress
    // and next points, while level 4 gives progress 0.
    const Case cases[] = {
        {0, -1, -1, 0, 10}, {0, 5, 0, 50, 10},   {1, 20, 1, 50, 30}, {1, 5, 1, -25, 30},
        {2, 45, 2, 50, 60}, {3, 60, 3, -1, -1},  {4, 60, 4, 0, -1},  {-1, 0, -1, 0, 10},
    };
    for (const Case& k : cases) {
        Slot(0, 2).level = k.level;
        Slot(0, 2).points = k.points;
        SCOPED_TRACE(k.level * 1000 + k.points);
        EXPECT_EQ(field.GetPartySkillLevel(0, 2), k.shownLevel);
        EXPECT_EQ(field.GetPartySkillProgress(0, 2), k.progress);
        EXPECT_EQ(field.GetPartySkillNextPoints(0, 2), k.next);
        EXPECT_EQ(field.GetPartySkillPoints(0, 2), k.points);
    }
}

TEST_F(Skills, QueriesAnswerNoneOutsideTheMainCharactersAndSlots) {
    Skill(12, -1, -1, 5, "twelve");
    Skill(48, -1, -1, 5, "ten");
    Skill(49, -1, -1, 5, "eleven");
    // The three records were added after set-up, so the list is built again before any lookup by
    // id.
    field.BuildAttackSkillList();
    EXPECT_STREQ(field.GetPartySkillName(0, 11), "twelve") << "character 0 has twelve skills";
    EXPECT_STREQ(field.GetPartySkillName(1, 9), "ten");
    Slot(1, 10).key = 49;
    Slot(1, 11).key = 49;
    EXPECT_EQ(field.GetPartySkillName(1, 10), nullptr) << "the others have ten";
    EXPECT_EQ(field.GetPartySkillName(1, 11), nullptr);
    // The icon query does not share the limit of ten that makes the name null for the same slot.
    EXPECT_EQ(field.GetPartySkillIcon(1, 10), 1049);
    // Gives the slot a valid skill, so the refusals below come from the character number and not
    // from an empty slot.
    Rec(6).skillSlots[0].key = 1;  // characters 6..9 have no skills
    struct Case {
        int m, s;
    };
    // The value for no answer differs by query: -1 for form, icon, level and points, 0 for
    // progress, cost and ratings, null for texts. Callers cannot test them all alike.
    for (const Case& k : {Case{6, 0}, Case{-1, 0}, Case{10, 0}, Case{0, 12}, Case{0, 13}, Case{0, -1}}) {
        SCOPED_TRACE(k.m * 100 + k.s);
        EXPECT_EQ(field.GetPartySkillForm(k.m, k.s), -1);
        EXPECT_EQ(field.GetPartySkillIcon(k.m, k.s), -1);
        EXPECT_EQ(field.GetPartySkillLevel(k.m, k.s), -1);
        EXPECT_EQ(field.GetPartySkillProgress(k.m, k.s), 0);
        EXPECT_EQ(field.GetPartySkillName(k.m, k.s), nullptr);
        EXPECT_EQ(field.GetPartySkillDescription(k.m, k.s), nullptr);
        EXPECT_EQ(field.GetPartySkillSpCost(k.m, k.s), 0);
        EXPECT_EQ(field.GetPartySkillRating1(k.m, k.s), 0);
        EXPECT_EQ(field.GetPartySkillRating4(k.m, k.s), 0);
        EXPECT_EQ(field.GetPartySkillPoints(k.m, k.s), -1);
        EXPECT_EQ(field.GetPartySkillNextPoints(k.m, k.s), -1);
    }
}

TEST_F(Skills, InitialSlotsOfANewGame) {
    struct Case {
        int c, filled, first;
        int16_t special[3];
    };
    // From character 1 on the first ids lie 32 apart and the special ids are the first plus 30 and
    // 31, as 39 gives 69 and 70. Character 0 has twelve skills and does not fit that pattern.
    const Case cases[] = {{0, 12, 1, {37, 38, 37}},      {1, 10, 39, {69, 70, 69}},    {2, 10, 71, {101, 102, 101}},
                          {3, 10, 103, {133, 134, 133}}, {4, 10, 135, {165, 166, 165}}, {5, 10, 167, {197, 198, 197}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        for (int s = 0; s < kSkillSlotCount; ++s) {
            const SkillSlotRecord& slot = Slot(k.c, s);
            if (s < k.filled) {
                EXPECT_EQ(slot.key, k.first + s);
                EXPECT_EQ(slot.level, 0);
                EXPECT_EQ(slot.points, -1);
            } else {
                EXPECT_LT(slot.key, 0);
            }
        }
        // The special skills occupy shortcuts 4 to 6, with the same id in the first and last of
        // them.
        EXPECT_EQ(std::vector<int>(Rec(k.c).shortcuts + 4, Rec(k.c).shortcuts + 7),
                  std::vector<int>(k.special, k.special + 3));
    }
    const PartyRecord before = Rec(6);
    // Characters without default skills must be left untouched, and 12 must not write anywhere
    // into this record.
    field.SetDefaultSkills(6);
    field.SetDefaultSkills(12);
    EXPECT_EQ(std::memcmp(&before, &Rec(6), sizeof before), 0);
}

}  // namespace
