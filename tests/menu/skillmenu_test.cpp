// The skill menu: a shortcut's list of learned skills with its removal row,
// the decided skill put on the shortcut, the member buttons idle while the
// list is open, and the skill panel's texts and rating bars.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "fixtures/menu_canvas.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/skillmenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Stands in for the real GameMain so that skill slot 2 reports -1 points to the next level for
// whichever member is asked; other slots still go through the base calculation. The panel test
// relies on that -1 to get "----" for the Burst row.
class SkillField : public GameMain {
public:
    int GetPartySkillNextPoints(int member, int slot) override {
        return slot == 2 ? -1 : GameMain::GetPartySkillNextPoints(member, slot);
    }
};

// Builds the layout in memory. The second argument of a MenuSub row names the block it places, so
// "CHARASELECT" brings in "SEL" and "SKILLINFO" brings in "INFO"; a name changed in one place must
// be changed in the other.
fixtures::MenuDef SkillDef() {
    fixtures::MenuDef d;
    d.textures = {{"menucom", "system/menucom.itp"}};
    fixtures::MenuBlock menu("SKILLMENU", "CSkillMenu");
    menu.rows.push_back(fixtures::MenuButton("EXITBTN", "menucom", 900, 10, 40, 40, 0, 0, 1, true));
    menu.rows.push_back(fixtures::MenuSub("CHARASELECT", "SEL", 0, 0));
    menu.rows.push_back(fixtures::MenuSub("EQUIPSKILLLIST", "SHORTCUTS", 0, 100));
    menu.rows.push_back(fixtures::MenuSub("SKILLLIST", "LIST", 0, 100, 0, 480, 328));
    menu.rows.back().fixedPitch = 1;
    menu.rows.push_back(fixtures::MenuSub("EQUIPEDSKILL", "SKILLLISTBTNMENU", 0, 10));
    menu.rows.push_back(fixtures::MenuSub("SKILLINFO", "INFO", 560, 100));
    menu.rows.push_back(fixtures::MenuSub("ITEMCAPTION", "CAP", 0, 480));
    d.blocks.push_back(menu);
    fixtures::MenuBlock sel("SEL", "CCampCharaSelect");
    const char* names[6] = {"TUMOBTN", "MAKTOBTN", "SULDEBTN", "IRVAXBTN", "OVIMARABTN", "QUELBABTN"};
    for (int i = 0; i < 6; ++i) sel.rows.push_back(fixtures::MenuButton(names[i], "menucom", 0, 0, 70, 40, 0, 0, 14 + i, true));
    d.blocks.push_back(sel);
    fixtures::MenuBlock shortcuts("SHORTCUTS", "CEquipSkillListMenu");
    shortcuts.hasCursor = 1;
    // The row names count from one while the tests index from zero: EQUIPSKILLBTN2, at y 90 with
    // value 109, is the row for i = 1.
    for (int i = 0; i < 4; ++i)
        shortcuts.rows.push_back(fixtures::MenuSub("EQUIPSKILLBTN" + std::to_string(i + 1), "SKILLLISTBTNMENU", 0,
                                                   90.0f * float(i), 108 + i, 480, 80));
    d.blocks.push_back(shortcuts);
    fixtures::MenuBlock list("LIST", "CItemList");
    list.hasCursor = 1;
    d.blocks.push_back(list);
    fixtures::MenuBlock info("INFO", "CSkillInfo");
    for (const char* t : {"SKILLNAME", "SKILLLEVEL", "SKILLNEXP", "SKILLSP"}) info.rows.push_back(fixtures::MenuText(t, "", 0, 0, 16));
    d.blocks.push_back(info);
    d.blocks.push_back(fixtures::MenuBlock("CAP", "CItemCaption"));
    // One row block serves five places: the four shortcut rows and the EQUIPEDSKILL row all name
    // it.
    fixtures::MenuBlock row("SKILLLISTBTNMENU", "CSkillListBtnMenu");
    row.rows.push_back(fixtures::MenuImage("SKILLLISTBTN", "menucom", 0, 0, 480, 80, 0, 0));
    row.rows.back().flags = 6;
    d.blocks.push_back(row);
    return d;
}

class Skill : public MenuTest {
protected:
    // Member 0 learns skill 1 in slot 0 and skill 5 in slot 2, with slot 1 left out on purpose of
    // the Learn calls. The gap lets the tests tell slot numbers apart from list rows and skill
    // ids. Both skills are in the table before BuildAttackSkillList runs.
    void SetUp() override {
        MenuTest::SetUp();
        SetCurrentGame(&game);
        field = std::make_unique<SkillField>();
        SetCurrentGameMain(field.get());
        LoadGameLayout(SkillDef());
        AddSkill(1, 30, "Slash", {3, 0, 10, 5});
        AddSkill(5, 40, "Burst", {10, 10, 0, 0});
        field->BuildAttackSkillList();
        Learn(0, 0, 1, 2, 15);
        Learn(0, 2, 5, 3, 99);
    }
    // The attack skill list is freed while the field still exists, and the current-game pointer is
    // cleared before the field is destroyed, so it never points at a dead object.
    void TearDown() override {
        MenuTest::TearDown();
        field->FreeAttackSkillList();
        game.tables.skills.clear();
        SetCurrentGameMain(nullptr);
        field.reset();
        SetCurrentGame(nullptr);
    }
    // The record starts zeroed, so ratings not given stay 0. The list must not be longer than the
    // record's ratings array, since the copy loop has no bound of its own; a name that is too long
    // is cut by snprintf.
    void AddSkill(int id, int cost, const char* name, std::initializer_list<int> ratings) {
        SkillRecord r{};
        r.id = id;
        r.level2Form = r.level3Form = -1;
        r.spCost = cost;
        std::snprintf(r.name, sizeof r.name, "%s", name);
        int k = 0;
        for (int v : ratings) r.ratings[k++] = v;
        game.tables.skills.push_back(r);
    }
    // Writes straight into the party record, bypassing any game rule for learning. The id is
    // narrowed to 16 bits, so it has to fit int16_t.
    void Learn(int member, int slot, int id, int level, int points) {
        SkillSlotRecord& s = field->GetPartyRecord(member)->skillSlots[slot];
        s.key = static_cast<int16_t>(id);
        s.level = level;
        s.points = points;
    }
    // The order holds one-based member numbers and 0 marks an unused place: {1, 2} gives members 0
    // and 1. The whole array is cleared first so nothing from an earlier order remains.
    CZumoSkillMenu* OpenSkills(std::initializer_list<int> order) {
        std::fill(std::begin(field->partyOrder), std::end(field->partyOrder), 0);
        int i = 0;
        for (int n : order) field->partyOrder[i++] = n;
        auto* menu = dynamic_cast<CZumoSkillMenu*>(CreateMenuWindow(game.menuLayout, "SKILLMENU", 0, 0, nullptr, nullptr));
        EXPECT_NE(menu, nullptr);
        OpenMenuTree(menu);
        for (int s = 0; s < 6; ++s) Step(menu);
        return menu;
    }
    std::unique_ptr<SkillField> field;
};

TEST_F(Skill, AShortcutsListOffersTheLearnedSkillsAndPutsTheDecidedOneOnIt) {
    CZumoSkillMenu* menu = OpenSkills({1, 2});
    ASSERT_NE(menu->list, nullptr);
    ASSERT_NE(menu->shortcuts, nullptr);
    EXPECT_EQ(menu->list->listKind, 1);
    // The second argument is the shortcut's index, which is why shortcuts[1] is the entry checked
    // after the decision.
    menu->OnShortcut(3, 1);
    EXPECT_EQ(menu->mode, 1);
    std::vector<int> ids(menu->list->ids, menu->list->ids + menu->list->count);
    // The ids are slot numbers, not skill ids: -2 is the removal row, then slots 0 and 2. Skill
    // ids would have given 1 and 5.
    EXPECT_EQ(ids, (std::vector<int>{-2, 0, 2}));
    EXPECT_EQ(menu->equipped->shortcut, 1);
    for (int s = 0; s < 8; ++s) Step(menu);
    // The member buttons do nothing while the list is open.
    Press(5);
    Step(menu);
    EXPECT_EQ(menu->select->GetCurrent(), 0);
    // Picks by row, not by slot. Row 2 of {-2, 0, 2} happens to hold slot 2, so the two numbers
    // agree here.
    menu->list->SelectIndex(2, 1);
    Step(menu);
    Step(menu);
    EXPECT_EQ(menu->info->slot, 2) << "the panel follows the cursor";
    Press(kBtnConfirm);
    Step(menu);
    // The shortcut stores the slot number 2, not Burst's skill id 5.
    EXPECT_EQ(field->GetPartyRecord(0)->shortcuts[1], 2);
    EXPECT_EQ(menu->mode, 0);
    EXPECT_EQ(menu->shortcuts->buttons[1]->slot, 2);
    // The removal row empties the shortcut.
    for (int s = 0; s < 8; ++s) Step(menu);
    menu->OnShortcut(3, 1);
    for (int s = 0; s < 8; ++s) Step(menu);
    // Row 0 is the removal row. Its list id is -2, but the value written to the shortcut is -1,
    // the mark for an empty one.
    menu->list->SelectIndex(0, 1);
    Step(menu);
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->GetPartyRecord(0)->shortcuts[1], -1);
    // A member with nothing learned gets the removal row alone.
    for (int s = 0; s < 8; ++s) Step(menu);
    // Moves from member 0 to member 1, the second in the order, for whom SetUp taught nothing.
    menu->select->Next();
    Step(menu);
    EXPECT_EQ(menu->member, 1);
    menu->OnShortcut(3, 0);
    EXPECT_EQ(menu->list->count, 1);
    EXPECT_EQ(menu->list->ids[0], -2);
}

TEST_F(Skill, ThePanelShowsLevelPointsAndCostAndDrawsTheRatingBars) {
    CZumoSkillMenu* menu = OpenSkills({1});
    CZumoSkillInfo* info = menu->info;
    ASSERT_NE(info, nullptr);
    // Makes a std::string so that EXPECT_EQ compares characters; two char pointers would be
    // compared by address.
    auto text = [](const CZumoWindowBase* w) { return std::string(w->info.text); };
    // A null next means the points text is not checked for that case.
    struct Case {
        int member, slot;
        const char* name;
        const char* level;
        const char* next;
        const char* sp;
    };
    // Numbers are padded on the left to four characters, the same width as the "----" shown when
    // there is no value. Slot 0 leaves its points unchecked because they come from the base class
    // calculation.
    const Case cases[] = {
        {0, 0, "Slash", "   2", nullptr, "  30"},
        {0, 2, "Burst", "   3", "----", "  40"},  // at the top level
        {0, 5, "", "----", "----", "----"},       // nothing learned there
        {12, 0, "", "----", "----", "----"},      // no such member
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        info->SetSkill(c.member, c.slot);
        EXPECT_EQ(text(info->name), c.name);
        EXPECT_EQ(text(info->level), c.level);
        if (c.next) {
            EXPECT_EQ(text(info->nextPoints), c.next);
        }
        EXPECT_EQ(text(info->spCost), c.sp);
    }
    // The loop ended on a member that does not exist, so Burst is selected again before its
    // ratings {10, 10, 0, 0} are checked and drawn.
    info->SetSkill(0, 2);
    EXPECT_EQ(info->ratings[0], 10);
    EXPECT_EQ(info->ratings[2], 0);
    fixtures::RecordingCanvas canvas;
    FullyOpen(info);
    info->updated = 0;
    info->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    info->Draw(canvas);
    std::vector<int> widths;
    // A fill's width is its right edge minus its left, v[2] - v[0]. Six are expected: four
    // backgrounds plus one full bar for each of the two ratings of 10, while the two zeros add
    // none.
    for (const auto& f : canvas.Of("fill")) widths.push_back(static_cast<int>(f.v[2] - f.v[0]));
    // Black 112 each; rating 10 fills it all, 0 draws nothing over it.
    EXPECT_EQ(widths, (std::vector<int>{112, 112, 112, 112, 112, 112}));
}

}  // namespace
}  // namespace menutest
