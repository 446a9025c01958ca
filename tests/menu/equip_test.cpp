// The equipment menu in slot mode: the member selector's wrap and its
// arrows, the slot rows of the shown member, the caption of an empty slot,
// the strongest-equipment notice even when nothing changes, and exit.
#include <memory>
#include <string>

#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "menu/equipmenu.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/statuspanels.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Drives the equipment window over a layout built in memory, with a field object that writes
// notices and weapon changes to a text log. SetUp makes that field the current one before the
// layout is loaded, and OpenEquip fills the party order, opens the window and runs six frames. The
// tests then act on the selector, the slot list or the pad, step the window where the change needs
// a frame to arrive, and compare the log with the window's state.
class EquipField : public GameMain {
public:
    // Logs mode, dim and fade in that order, then the message, so an expected string of "notice 1
    // 7 5 ..." means mode 1, dim 7 and fade 5.
    int OpenYesNo(const char* message, const char*, const char*, int, int dim, int mode, int, int fade, int,
                  int) override {
        log += "notice " + std::to_string(mode) + " " + std::to_string(dim) + " " + std::to_string(fade) + " " +
               message + ";";
        return 0;
    }
    // Returns 1 without touching the party record or the inventory. A test can therefore equip
    // repeatedly and find the same owned items each time; the log is the evidence that the call
    // arrived.
    int EquipWeapon(int character, int item, int, int) override {
        log += "weapon " + std::to_string(character) + " " + std::to_string(item) + ";";
        return 1;
    }
    std::string log;
};

fixtures::MenuDef EquipDef() {
    fixtures::MenuDef d;
    d.textures = {{"menucom", "system/menucom.itp"}};
    fixtures::MenuBlock menu("EQUIPMENU", "CEquipMenu");
    menu.rows.push_back(fixtures::MenuButton("EXITBTN", "menucom", 900, 10, 40, 40, 0, 0, 1, true));
    menu.rows.push_back(fixtures::MenuButton("AUTOEQUIPBTN", "menucom", 900, 60, 40, 40, 0, 0, 13, true));
    menu.rows.push_back(fixtures::MenuSub("CHARASELECT", "SEL", 0, 0));
    menu.rows.push_back(fixtures::MenuSub("EQUIPITEMLIST", "SLOTS", 0, 100));
    menu.rows.push_back(fixtures::MenuSub("ITEMCAPTION", "CAP", 0, 500));
    // push_back stores a copy, so rows added later have to go to d.blocks[0]; adding them to menu
    // would have no effect on the definition.
    d.blocks.push_back(menu);
    fixtures::MenuBlock sel("SEL", "CCampCharaSelect");
    const char* names[6] = {"TUMOBTN", "MAKTOBTN", "SULDEBTN", "IRVAXBTN", "OVIMARABTN", "QUELBABTN"};
    for (int i = 0; i < 6; ++i) sel.rows.push_back(fixtures::MenuButton(names[i], "menucom", 0, 0, 70, 40, 0, 0, 14 + i, true));
    sel.rows.push_back(fixtures::MenuImage("LBTN", "menucom", 0, 0, 8, 8, 0, 0));
    sel.rows.push_back(fixtures::MenuImage("RBTN", "menucom", 0, 0, 8, 8, 0, 0));
    d.blocks.push_back(sel);
    fixtures::MenuBlock slots("SLOTS", "CEquipItemListMenu");
    slots.hasCursor = 1;
    const char* slotNames[4] = {"WEAPONBTN", "ARMORBTN", "ACC1BTN", "ACC2BTN"};
    for (int i = 0; i < 4; ++i) {
        // The slots take element ids 34 to 37, 90 apart downwards. The menu's hover value uses
        // these ids: slot 1 is 34 + 1 = 35.
        slots.rows.push_back(fixtures::MenuSub(slotNames[i], "ROW", 0, 90.0f * float(i), 34 + i, 480, 80));
        slots.rows.back().anchorX = 10, slots.rows.back().anchorY = 40;
    }
    d.blocks.push_back(slots);
    fixtures::MenuBlock row("ROW", "CItemListBtnMenu");
    row.rows.push_back(fixtures::MenuImage("ITEMLISTBTN", "menucom", 0, 0, 480, 80, 0, 0));
    row.rows.back().flags = 6;
    d.blocks.push_back(row);
    d.blocks.push_back(fixtures::MenuBlock("CAP", "CItemCaption"));
    // The slot's list with the item rows it makes, and the panels.
    d.blocks[0].rows.push_back(fixtures::MenuSub("ITEMLIST", "LIST", 40, 100, 0, 480, 328));
    d.blocks[0].rows.push_back(fixtures::MenuSub("CHARASTATUS", "STATUS", 560, 100));
    d.blocks[0].rows.push_back(fixtures::MenuSub("ITEMINFO", "INFO", 560, 200));
    fixtures::MenuBlock list("LIST", "CItemList");
    list.hasCursor = 1;
    d.blocks.push_back(list);
    d.blocks.push_back(fixtures::MenuBlock("STATUS", "CCharaStatus"));
    d.blocks.push_back(fixtures::MenuBlock("INFO", "CItemInfo"));
    // No sub row above names this block. The item list looks it up for its row windows, so the
    // name must stay as it is.
    fixtures::MenuBlock listRow("ITEMLISTBTNMENU", "CItemListBtnMenu");
    listRow.rows.push_back(fixtures::MenuImage("ITEMLISTBTN", "menucom", 0, 0, 480, 80, 0, 0));
    listRow.rows.back().flags = 6;
    d.blocks.push_back(listRow);
    return d;
}

class Equip : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        field = std::make_unique<EquipField>();
        SetCurrentGameMain(field.get());
        Load(EquipDef());
        LoadGameLayout(EquipDef());
    }
    // The base class tears down while the field is still current. The global pointer is then
    // cleared before the object is freed, so it never points at a dead field.
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        field.reset();
    }
    // Order entries are member numbers plus one, and 0 marks a free place: {1, 3, 2} shows members
    // 0, 2 and 1. The whole array is zeroed first so that nothing from an earlier order is
    // counted.
    CZumoEquipMenu* OpenEquip(std::initializer_list<int> order) {
        std::fill(std::begin(field->partyOrder), std::end(field->partyOrder), 0);
        int i = 0;
        for (int n : order) field->partyOrder[i++] = n;
        auto* menu = dynamic_cast<CZumoEquipMenu*>(Open("EQUIPMENU"));
        EXPECT_NE(menu, nullptr);
        for (int s = 0; s < 6; ++s) Step(menu);
        return menu;
    }
    std::unique_ptr<EquipField> field;
};

TEST_F(Equip, TheSelectorWrapsAndShowsTheShownMembersSlots) {
    // Party records are indexed from 0, so this is the member written as 3 in the order below.
    field->GetPartyRecord(2)->equipped[0] = 7;
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int) { sounds.push_back(id); };
    CZumoEquipMenu* menu = OpenEquip({1, 3, 2});
    ASSERT_NE(menu->select, nullptr);
    EXPECT_EQ(menu->select->count, 3);
    EXPECT_EQ(menu->member, 0);
    // Laid out from 500 - 3 x 82 = 254, 82 apart, in list order.
    EXPECT_FLOAT_EQ(menu->select->buttons[2]->info.x, 254.0f + 82.0f);
    EXPECT_FALSE(menu->select->buttons[3]->IsOpen());
    // From the first place this goes to the last one, whose order entry 2 is member 1.
    menu->select->Prev();
    EXPECT_EQ(menu->select->GetCurrent(), 1) << "wraps to the last";
    Step(menu);
    EXPECT_EQ(menu->member, 1);
    // Two moves without a frame between them: member 1 wraps to member 0, then goes on to member
    // 2. The menu takes over the final choice in the next step.
    menu->select->Next();
    menu->select->Next();
    Step(menu);
    EXPECT_EQ(menu->member, 2);
    EXPECT_EQ(menu->slotList->slots[0]->item, 7);
    EXPECT_EQ(menu->slotList->slots[1]->item, -1);
    EXPECT_EQ(menu->slotList->slots[0]->entryMode, 1);
    // One sound for each of the three moves. The recorder was installed before the menu opened, so
    // opening has to be silent as well.
    EXPECT_EQ(sounds, (std::vector<int>{2, 2, 2}));
}

TEST_F(Equip, OneMemberHidesTheArrowsAndMovesWithoutASound) {
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int) { sounds.push_back(id); };
    CZumoEquipMenu* menu = OpenEquip({1});
    for (const char* arrow : {"LBTN", "RBTN"})
        EXPECT_FALSE(menu->select->FindChildByName(arrow, MenuNameHash(arrow))->IsOpen()) << arrow;
    // With a single entry both directions lead back to the same member.
    menu->select->Next();
    menu->select->Prev();
    EXPECT_TRUE(sounds.empty());
}

TEST_F(Equip, TheStrongestEquipmentNoticeShowsEvenWhenNothingChanges) {
    CZumoEquipMenu* menu = OpenEquip({1, 2});
    menu->OnAutoEquip(3);
    EXPECT_EQ(field->log, "notice 1 7 5 \xb8\xfc\xbb\xbb\xce\xaa\xd7\xee\xc7\xbf\xd7\xb0\xb1\xb8\xa1\xa3;");
    // Nothing was put into the inventory, so the weapon slot stays at -1, the value of an empty
    // slot.
    EXPECT_EQ(field->GetPartyRecord(0)->equipped[0], -1);
    field->log.clear();
    menu->mode = 1;  // a slot's list is open: the button does nothing
    menu->OnAutoEquip(3);
    EXPECT_EQ(field->log, "");
    menu->OnExitBtn(3);
    EXPECT_EQ(menu->mode, 0) << "exit first goes back to the slots";
    EXPECT_FALSE(menu->IsCloseRequested());
    menu->OnExitBtn(3);
    EXPECT_TRUE(menu->IsCloseRequested());
}

TEST_F(Equip, AnEmptySlotUnderTheCursorCaptionsWhatItTakes) {
    CZumoEquipMenu* menu = OpenEquip({1});
    ASSERT_NE(menu->caption, nullptr);
    // The cursor is placed by hand: the list's selected child and the row's own focus are both set
    // before the frame that reads them.
    menu->slotList->selectedChild = menu->slotList->slots[1];
    menu->slotList->slots[1]->SetFocus(1, 1);
    Step(menu);
    EXPECT_EQ(menu->hover, 35);
    EXPECT_EQ(menu->caption->mode, 3);
    EXPECT_NE(std::string(menu->caption->first).find("#32S"), std::string::npos);
}

TEST_F(Equip, ASlotsListEquipsTheDecidedItemOrEmptiesTheSlotAndGoesBack) {
    SetCurrentGame(&game);
    game.tables.items.resize(kItemRowCount);
    for (ItemData& r : game.tables.items) ClearItemRow(r);
    for (int id : {10, 11, 40}) {
        ItemData& r = game.tables.items[size_t(id)];
        r.id = id;
        // Kind 1 fits the weapon slot and kind 40 does not, so item 40 must be missing from the
        // list although one is owned.
        r.kind = id == 40 ? 40 : 1;  // two weapons member 0 wears, an armour
        r.name = "x";
        r.strBase = static_cast<int16_t>(id);
        // Item 11 has the right kind but a count of 0, which must keep it out too. Of the three
        // items, 10 alone is left beside the removal row.
        field->inventory.counts[id] = id == 11 ? 0 : 1;
        // The index keeps pointers into the items vector, so the vector must not be resized after
        // this loop.
        game.tables.itemIndex.push_back({&r, id});
    }
    CZumoEquipMenu* menu = OpenEquip({1});
    ASSERT_NE(menu->list, nullptr);
    ASSERT_NE(menu->status, nullptr);
    // Pass 0 equips item 10 and pass 1 empties the slot. Both see the same two rows because the
    // logged equip call changes nothing.
    for (int removal : {0, 1}) {
        SCOPED_TRACE(removal);
        field->log.clear();
        menu->OnWeaponSlot(3);
        EXPECT_EQ(menu->mode, 1);
        ASSERT_EQ(menu->list->count, 2) << "the removal row and the owned weapon";
        // The removal row has id -2, which goes unchanged to EquipWeapon as the item: the log then
        // reads "weapon 0 -2;".
        EXPECT_EQ(menu->list->ids[0], -2);
        EXPECT_EQ(menu->list->ids[1], 10);
        for (int s = 0; s < 8; ++s) Step(menu);
        menu->list->SelectIndex(removal ? 0 : 1, 1);
        Step(menu);
        Step(menu);
        EXPECT_EQ(menu->hover, removal ? -2 : 10) << "the panels follow the cursor";
        EXPECT_EQ(menu->status->item, removal ? -2 : 10);
        Press(kBtnConfirm);
        Step(menu);
        EXPECT_EQ(field->log, removal ? "weapon 0 -2;" : "weapon 0 10;");
        EXPECT_EQ(menu->mode, 0);
        EXPECT_EQ(menu->status->item, -1);
        for (int s = 0; s < 8; ++s) Step(menu);
    }
    // The index goes first because its entries point into the items. This fixture's TearDown
    // resets the field but not the current game, so that is done here.
    game.tables.itemIndex.clear();
    game.tables.items.clear();
    SetCurrentGame(nullptr);
}

}  // namespace
}  // namespace menutest
