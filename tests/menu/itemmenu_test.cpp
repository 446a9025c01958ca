// The item menu: the inventory grid's cells by group, and the top window's
// pages with the inventory tab barred by flag 446.
#include <map>
#include <memory>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/items.h"
#include "fixtures/menu_canvas.h"
#include "menu/itemlist.h"
#include "menu/statuspanels.h"
#include "fixtures/sample_diary.h"
#include "menu/diarymenu.h"
#include "menu/itemmenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Tests the item menu partly through two static helpers, which lay out the inventory cells and
// assign the magic buttons, and partly by opening the whole window and working it with the pad.
// The window tests use a field whose flags come from a map and which records item uses. Items()
// fills the item table and creates two members, and OpenItems() creates the window and runs eight
// frames. The page shown depends on the field's remembered page and on flag 446, so both are set
// before opening. Results are read from the window, the inventory and the members after the frames
// that follow a press.
TEST(InventoryCells, GroupsTakeAHeaderRowAndFillTheirLastRow) {
    struct Case {
        const char* what;
        std::vector<int> totals, obtained;
        size_t cells;
        std::vector<int> headerRows;
    };
    // Rows have ten cells. Twelve kinds give a header and two rows, and the empty last group still
    // adds its own header: 10 + 20 + 10 = 40. With nothing obtained the first group vanishes
    // altogether, while the last keeps a header and one row, 20 cells. Ten kinds fill one row
    // exactly and get no extra one.
    const Case cases[] = {
        // 12 kinds, 3 obtained: a header row and two rows, the second padded with 8.
        {"twelve kinds", {12, 0}, {3, 0}, 40, {0, 3}},
        {"nothing obtained: only the key items", {5, 2}, {0, 0}, 20, {0}},
        {"an exact row", {10, 1}, {1, 1}, 40, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> ids;
        // The ids of all groups lie in one flat list, the obtained ones first in each group and -1
        // for the rest. A group that is not shown still takes up its places there.
        for (size_t g = 0; g < c.totals.size(); ++g)
            for (int k = 0; k < c.totals[g]; ++k) ids.push_back(k < c.obtained[g] ? int(100 * g) + k : -1);
        std::vector<int32_t> cells;
        std::vector<CZumoInventoryMenu::Group> groups;
        CZumoInventoryMenu::BuildCells(c.totals, c.obtained, ids, cells, groups);
        EXPECT_EQ(cells.size(), c.cells);
        // Stops the case on a mismatch, because the loop below reads headerRows with the same
        // index.
        ASSERT_EQ(groups.size(), c.headerRows.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].headerRow, c.headerRows[g]);
            // Header cells hold -2, the same value as the fillers at the end of a group, so a
            // header is told apart by its row number.
            for (int k = 0; k < 10; ++k) EXPECT_EQ(cells[size_t(groups[g].headerRow * 10 + k)], -2);
        }
    }
    // The first case's cells: 3 ids, 9 not obtained, 8 fillers.
    std::vector<int32_t> cells;
    std::vector<CZumoInventoryMenu::Group> groups;
    CZumoInventoryMenu::BuildCells({12, 0}, {3, 0}, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1}, cells, groups);
    // Skips the ten header cells and takes the group's two rows, 12 kinds and 8 fillers.
    EXPECT_EQ(std::vector<int32_t>(cells.begin() + 10, cells.begin() + 30),
              (std::vector<int32_t>{0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -2}));
    EXPECT_EQ(groups[0].obtained, 3);
    EXPECT_EQ(groups[0].kinds, 12);
}

// Flags from a map; an item use is kept and, for a tool, takes one piece
// and heals its target by 30 as the sample's item scripts do.
class ItemField : public GameMain {
public:
    // A flag that was never set reads as 0, so tests enter just the flags they need.
    int32_t GetFlag(int flag) override {
        const auto it = flags.find(flag);
        return it == flags.end() ? 0 : it->second;
    }
    // The use is recorded before anything else, so it shows up whichever branch runs. Items 40 and
    // 42 go on to the real UseItem, which lets a test see the effect being switched; they are not
    // consumed here.
    int UseItem(int item, CCharMgr* target) override {
        uses.emplace_back(item, target);
        if (item != kMagicA && item != kMagicB) {
            ConsumeItem(item, 1);
            // The heal is not limited to maxHp. The members start at 40 of 100, so one use gives
            // 70.
            if (target) target->hp = target->hp + 30.0f;
            return 1;
        }
        return GameMain::UseItem(item, target);
    }
    static constexpr int kMagicA = 40, kMagicB = 42;
    std::map<int, int> flags;
    std::vector<std::pair<int, CCharMgr*>> uses;
};

class ItemMenu : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        field = std::make_unique<ItemField>();
        SetCurrentGameMain(field.get());
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleEquipBlocks(d, 0);  // the list rows and the caption
        fixtures::AddSampleDiaryBlocks(d, 0);
        fixtures::AddSampleItemMenuBlocks(d, 0);
        LoadGameLayout(d);
    }
    // Menu windows go first, while field and game are still set. The party table then drops its
    // actor pointers before the actors are deleted, and the field is freed last.
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        // The members are null unless the test called Items(), and without it there are no actors
        // to take down.
        if (members[0]) {
            for (int c = 0; c < 2; ++c) game.tables.party[c].actor = nullptr;
            DeleteAllArranges();
        }
        field.reset();
    }
    // Tools 9 and 10, a sword, the magic items 40 (effect 7), 41 (effect 8)
    // and 42 (effect 7, stronger); two members with actors.
    void Items() {
        GameTables& t = game.tables;
        t.items.assign(kItemRowCount, ItemData{});
        // Each authored row carries its own index as its id. The rows for generated pieces are
        // cleared instead, which leaves them free for AddGeneratedItem.
        for (int id = 0; id < kAuthoredItemCount; ++id) t.items[size_t(id)].id = id;
        for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id) ClearItemRow(t.items[size_t(id)]);
        t.harvestIndex.assign(kAuthoredItemCount, -1);
        // Fills in one table row. The default effect of -1 leaves the attributes alone; a value of
        // 0 or more is stored in the first attribute as the transform to switch to.
        auto row = [&](int id, int kind, const char* name, int effect = -1) {
            ItemData& r = t.items[size_t(id)];
            r.kind = static_cast<uint8_t>(kind);
            r.name = name;
            r.always = 2;
            if (effect >= 0) r.attrs[0] = ItemAttr{int16_t(kItemAttrTransform), int16_t(effect)};
        };
        row(9, 124, "Salve");
        row(10, 126, "Tonic");
        row(20, 1, "Sword");
        row(40, 127, "Charm", 7);
        row(41, 127, "Bell", 8);
        row(42, 127, "Great Charm", 7);
        // The index is sorted after the rows have their kinds and names, so rows have to be added
        // above this line.
        t.SortItemIndex();
        SetCurrentGame(&game);
        // The pools are set up before the first actor is created.
        InitGamePools();
        for (int c = 0; c < 2; ++c) {
            members[c] = new CCharMgr;
            members[c]->kind = 1;
            members[c]->hp = 40.0f;
            members[c]->maxHp = 100.0f;
            game.tables.party[c].actor = members[c];
            field->flags[413 + c] = 1;
        }
    }
    CCharMgr* members[2] = {};
    CZumoItemMenuTop* OpenItems() {
        auto* top = dynamic_cast<CZumoItemMenuTop*>(
            CreateMenuWindow(game.menuLayout, "ITEMMENUTOP", 0, 0, nullptr, nullptr));
        EXPECT_NE(top, nullptr);
        OpenMenuTree(top);
        for (int i = 0; i < 8; ++i) Step(top);
        return top;
    }
    std::unique_ptr<ItemField> field;
};

TEST_F(ItemMenu, TheRememberedPageOpensAndFlag446BarsTheInventory) {
    field->menuFirstPage = kItemInventoryPage;
    CZumoItemMenuTop* top = OpenItems();
    EXPECT_EQ(top->shownKey, kItemInventoryPage);
    EXPECT_TRUE(top->inventory->IsOpen());
    EXPECT_FALSE(top->usePage->IsOpen());
    Press(kBtnCancel);
    Step(top);
    EXPECT_TRUE(top->closeRequested);
    // The window has to be opened anew because the flag set next is judged on opening. The old one
    // is destroyed first, and top is assigned again.
    DestroyAllMenuWindows();

    field->flags[446] = 1;
    top = OpenItems();
    EXPECT_EQ(top->shownKey, kItemUsePage);
    EXPECT_TRUE(top->usePage->IsOpen());
    // Asks for the barred tab directly by its key, while the steps below try to reach it by moving
    // along the tabs.
    EXPECT_EQ(top->tab->SelectByKey(kItemInventoryPage), 3) << "the inventory tab cannot be chosen";
    top->tab->Next();
    top->tab->Next();
    EXPECT_EQ(top->tab->GetCurrentKey(), kItemUsePage) << "two steps skip the barred tab";
}

// A sword owned only as a generated piece: its cell counts the piece.
TEST_F(ItemMenu, AnInventoryCellCountsTheGeneratedPieces) {
    Items();
    // A copy of the table row, so the generated piece is made without changing the sword's own
    // entry.
    ItemData sword = game.tables.items[20];
    sword.id = 20;
    ASSERT_GT(field->AddGeneratedItem(sword, 0), 0);
    // The plain count leaves generated pieces out. A drawn "1" can therefore not come from this
    // count alone.
    ASSERT_EQ(field->GetItemCount(20), 0);
    field->menuFirstPage = kItemInventoryPage;
    CZumoItemMenuTop* top = OpenItems();
    ASSERT_TRUE(top->inventory->IsOpen());
    fixtures::RecordingCanvas canvas;
    ClearMenuUpdatedFlags();
    Step(top);
    top->Draw(canvas);
    std::vector<std::string> counts;
    for (const auto& call : canvas.Of("text"))
        if (call.text == "0" || call.text == "1") counts.push_back(call.text);
    // Just one number is drawn on the page: the sword is the single item obtained, and its cell
    // shows one piece.
    EXPECT_EQ(counts, std::vector<std::string>{"1"});
}

TEST_F(ItemMenu, AToolUsedOnAMemberHealsItTakesAPieceAndLeavesTheListWhenUsedUp) {
    Items();
    field->inventory.counts[9] = 1;
    field->inventory.counts[10] = 2;
    // The sword is owned too but is not a tool, so it must not appear in the use list.
    field->inventory.counts[20] = 1;
    CZumoItemMenuTop* top = OpenItems();
    auto* use = dynamic_cast<CZumoUseItemMenu*>(top->usePage);
    ASSERT_NE(use, nullptr);
    ASSERT_NE(use->list, nullptr);
    EXPECT_EQ(use->state, 0);
    EXPECT_EQ(use->list->count, 2) << "the two owned tools, not the sword";

    // Decide the first tool, then the second member.
    Press(kBtnConfirm);
    Step(top);
    Step(top);
    ASSERT_EQ(use->state, 1);
    EXPECT_EQ(use->item, 9);
    EXPECT_TRUE(top->SelectingMember());
    // Eight frames let the member choice open before it is given input.
    for (int i = 0; i < 8; ++i) Step(top);
    // The choice starts on the first member; one step down reaches the second, whose hp alone
    // should rise.
    Press(kBtnDown);
    Step(top);
    Step(top);
    Press(kBtnConfirm);
    Step(top);
    ASSERT_EQ(field->uses.size(), 1u);
    EXPECT_EQ(field->uses[0].first, 9);
    EXPECT_EQ(field->uses[0].second, members[1]);
    EXPECT_FLOAT_EQ(members[1]->hp, 70.0f);
    EXPECT_FLOAT_EQ(members[0]->hp, 40.0f);
    EXPECT_EQ(field->GetItemCount(9), 0);
    EXPECT_EQ(use->state, 0);
    // The single piece of item 9 was taken by the use, so the list is rebuilt with item 10 alone.
    EXPECT_EQ(use->list->count, 1) << "the used-up tool left the list";
    EXPECT_EQ(use->list->ids[0], 10);

    // Cancel while choosing a member returns to the list, not out of the menu.
    for (int i = 0; i < 8; ++i) Step(top);
    // This confirms item 10, now the first row. Its count must still be 2 after the cancel, since
    // nothing was used.
    Press(kBtnConfirm);
    Step(top);
    Step(top);
    ASSERT_EQ(use->state, 1);
    Press(kBtnCancel);
    Step(top);
    EXPECT_EQ(use->state, 0);
    EXPECT_FALSE(top->closeRequested);
    EXPECT_EQ(field->GetItemCount(10), 2);
}

TEST_F(ItemMenu, MagicButtonsShowTheStrongestOwnedVersionAndSwitchTheEffect) {
    Items();
    int32_t items[8], usable[8];
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> owned;  // item, count (0: obtained once, none left)
        int first, firstUsable, second, third;
    };
    // Items 40 and 42 share effect 7. Item 42 has the third button for itself and, once obtained,
    // also replaces 40 on the first, so both show 42. Item 41 has effect 8 and belongs to the
    // second button.
    const Case cases[] = {
        {"nothing obtained: empty buttons", {}, -1, 0, -1, -1},
        {"the plain one owned", {{40, 1}}, 40, 1, -1, -1},
        {"the stronger one owned takes the plain one's button too", {{40, 1}, {42, 1}}, 42, 1, -1, 42},
        {"obtained once, none left: shown, not usable", {{40, 0}, {41, 1}}, 40, 0, 41, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the obtained marks and the counts are reset, so no case sees the items of the one
        // before.
        std::memset(field->itemSeen, 0, sizeof field->itemSeen);
        for (int id : {40, 41, 42}) field->inventory.counts[id] = 0;
        for (const auto& [id, n] : c.owned) {
            // Each item has two bits and four items share a byte. Item 42 is in byte 42 / 4 = 10
            // at shift 2 * 2 = 4, and the lower of its two bits is set.
            field->itemSeen[id / 4] |= uint8_t(1u << (2 * (id % 4)));
            field->inventory.counts[id] = int16_t(n);
        }
        CZumoMagicItemMenu::AssignButtons(*field, items, usable);
        EXPECT_EQ(items[0], c.first);
        EXPECT_EQ(usable[0], c.firstUsable);
        EXPECT_EQ(items[1], c.second);
        EXPECT_EQ(items[2], c.third);
    }

    // Deciding the focused button switches its effect on and off again.
    field->itemMenuLastMagic = 0;
    // The items of the last case are still in place: 40 was obtained but none is left, and one 41
    // is owned. The first button thus shows 40 without being usable, and the focus has to go
    // elsewhere.
    field->menuFirstPage = kItemMagicPage;
    field->fieldState.transformCode = -1;
    CZumoItemMenuTop* top = OpenItems();
    auto* magic = dynamic_cast<CZumoMagicItemMenu*>(top->magicPage);
    ASSERT_NE(magic, nullptr);
    EXPECT_EQ(magic->items[0], 40);
    EXPECT_NE(magic->FocusedIndex(), 0) << "none left of the remembered button's item";
    field->inventory.counts[40] = 1;
    // The remembered button is set again before reopening, because the focus is chosen when the
    // page opens. With one piece of 40 owned, it can now stay on the first button.
    field->itemMenuLastMagic = 0;
    DestroyAllMenuWindows();
    top = OpenItems();
    magic = dynamic_cast<CZumoMagicItemMenu*>(top->magicPage);
    ASSERT_EQ(magic->FocusedIndex(), 0);
    Press(kBtnConfirm);
    Step(top);
    // The code is the effect stored in item 40's first attribute. The use is passed to the real
    // UseItem and takes no piece, so the same button can be pressed again.
    EXPECT_EQ(field->fieldState.transformCode, 7);
    // A few frames pass between the two presses, so the second counts as a new one and switches
    // the effect off, back to -1.
    for (int i = 0; i < 4; ++i) Step(top);
    Press(kBtnConfirm);
    Step(top);
    EXPECT_EQ(field->fieldState.transformCode, -1);
}

}  // namespace
}  // namespace menutest
