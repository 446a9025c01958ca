// The item menu: the inventory grid's cells by group, and the top window's
// pages with the inventory tab barred by flag 446.
#include <map>
#include <memory>

#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/sample_diary.h"
#include "menu/diarymenu.h"
#include "menu/itemmenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

TEST(InventoryCells, GroupsTakeAHeaderRowAndFillTheirLastRow) {
    struct Case {
        const char* what;
        std::vector<int> totals, obtained;
        size_t cells;
        std::vector<int> headerRows;
    };
    const Case cases[] = {
        // 12 kinds, 3 obtained: a header row and two rows, the second padded with 8.
        {"twelve kinds", {12, 0}, {3, 0}, 40, {0, 3}},
        {"nothing obtained: only the key items", {5, 2}, {0, 0}, 20, {0}},
        {"an exact row", {10, 1}, {1, 1}, 40, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> ids;
        for (size_t g = 0; g < c.totals.size(); ++g)
            for (int k = 0; k < c.totals[g]; ++k) ids.push_back(k < c.obtained[g] ? int(100 * g) + k : -1);
        std::vector<int32_t> cells;
        std::vector<CZumoInventoryMenu::Group> groups;
        CZumoInventoryMenu::BuildCells(c.totals, c.obtained, ids, cells, groups);
        EXPECT_EQ(cells.size(), c.cells);
        ASSERT_EQ(groups.size(), c.headerRows.size());
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].headerRow, c.headerRows[g]);
            for (int k = 0; k < 10; ++k) EXPECT_EQ(cells[size_t(groups[g].headerRow * 10 + k)], -2);
        }
    }
    // The first case's cells: 3 ids, 9 not obtained, 8 fillers.
    std::vector<int32_t> cells;
    std::vector<CZumoInventoryMenu::Group> groups;
    CZumoInventoryMenu::BuildCells({12, 0}, {3, 0}, {0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1}, cells, groups);
    EXPECT_EQ(std::vector<int32_t>(cells.begin() + 10, cells.begin() + 30),
              (std::vector<int32_t>{0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2, -2, -2, -2}));
    EXPECT_EQ(groups[0].obtained, 3);
    EXPECT_EQ(groups[0].kinds, 12);
}

class ItemField : public GameMain {
public:
    int32_t GetFlag(int flag) override {
        const auto it = flags.find(flag);
        return it == flags.end() ? 0 : it->second;
    }
    std::map<int, int> flags;
};

class ItemMenu : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        field = std::make_unique<ItemField>();
        SetCurrentGameMain(field.get());
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleDiaryBlocks(d, 0);
        fixtures::AddSampleItemMenuBlocks(d, 0);
        LoadGameLayout(d);
    }
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        field.reset();
    }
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
    DestroyAllMenuWindows();

    field->flags[446] = 1;
    top = OpenItems();
    EXPECT_EQ(top->shownKey, kItemUsePage);
    EXPECT_TRUE(top->usePage->IsOpen());
    EXPECT_EQ(top->tab->SelectByKey(kItemInventoryPage), 3) << "the inventory tab cannot be chosen";
    top->tab->Next();
    top->tab->Next();
    EXPECT_EQ(top->tab->GetCurrentKey(), kItemUsePage) << "two steps skip the barred tab";
}

}  // namespace
}  // namespace menutest
