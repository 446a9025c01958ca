// The shop: sale prices and the money cap, the categories a tab offers, the
// service buttons of the top menu, and selling through the sell menu.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/items.h"
#include "field/playrecords.h"
#include "fixtures/sample_shop.h"
#include "menu/itemlist.h"
#include "menu/shopmenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Answers the questions from a queue (no when empty) and keeps them.
class ShopField : public GameMain {
public:
    int OpenYesNo(const char* text, const char*, const char*, int, int, int, int, int, int, int) override {
        questions.emplace_back(text);
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        opened.emplace_back(name);
        return nullptr;
    }
    std::vector<int> answers;
    std::vector<std::string> questions, opened;
};

enum : int { kTool8 = 9, kTool7 = 10, kTool3 = 11, kSword = 20, kHerb = 30, kMagic = 40, kFree = 41 };

class Shop : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        GameFlagsClear();
        GameTables& t = game.tables;
        t.items.assign(kItemRowCount, ItemData{});
        for (int id = 0; id < kAuthoredItemCount; ++id) t.items[size_t(id)].id = id;
        for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id) ClearItemRow(t.items[size_t(id)]);
        t.harvestIndex.assign(kAuthoredItemCount, -1);
        Row(kTool8, 124, 8, "Salve");
        Row(kTool7, 124, 7, "Tonic");
        Row(kTool3, 124, 3, "Pebble");
        Row(kSword, 1, 400, "Sword");
        Row(kHerb, 139, 40, "Herb");
        Row(kMagic, 127, 100, "Charm");  // Kind 127 has no price
        Row(kFree, 124, 0, "Letter");    // nor has Cost 0
        t.SortItemIndex();
        SetCurrentGame(&game);
        field = std::make_unique<ShopField>();
        SetCurrentGameMain(field.get());
        shop.id = 1;
        field->selectedShop = &shop;
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleEquipBlocks(d, 0);
        fixtures::AddSampleShopBlocks(d, 0);
        LoadGameLayout(d);
    }
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        field.reset();
        GameFlagsClear();
    }
    void Row(int id, int kind, int cost, const char* name) {
        ItemData& r = game.tables.items[size_t(id)];
        r.kind = static_cast<uint8_t>(kind);
        r.cost = cost;
        r.name = name;
    }
    void Own(int id, int n) { field->inventory.counts[id] = static_cast<int16_t>(n); }
    std::vector<int> Tabs(int mode, int excluded = -1) {
        int32_t out[8];
        const int n = ShopTabValues(*field, mode, excluded, out);
        return std::vector<int>(out, out + n);
    }
    CZumoWindowBase* OpenShopWindow(const char* name) {
        CZumoWindowBase* w = CreateMenuWindow(game.menuLayout, name, 0, 0, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        OpenMenuTree(w);
        for (int i = 0; i < 10; ++i) Step(w);
        return w;
    }
    std::unique_ptr<ShopField> field;
    ShopRecord shop{};
};

TEST_F(Shop, ASaleAddsAQuarterOfTheCostUpToTheCap) {
    struct Case {
        const char* what;
        int item, owned, count, before, after;
    };
    const Case cases[] = {
        {"Cost 7 sells for 1", kTool7, 3, 1, 100, 101},
        {"Cost 3 sells for 0 and still sells", kTool3, 2, 2, 100, 100},
        {"ten swords at 100", kSword, 10, 10, 5000, 6000},
        {"the cap", kSword, 1, 1, 9999990, 9999999},
        {"already at the cap", kSword, 1, 1, 9999999, 9999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFlagsClear();
        Own(c.item, c.owned);
        field->fieldState.gold = static_cast<uint32_t>(c.before);
        EXPECT_EQ(ShopSell(*field, c.item, c.count), c.after);
        EXPECT_EQ(field->fieldState.gold, static_cast<uint32_t>(c.after));
        EXPECT_EQ(field->GetItemCount(c.item), c.owned - c.count);
        EXPECT_EQ(GameFlagRead(PlayRecords::kFlagMaxMoney), c.after) << "the highest money is recorded";
    }
}

TEST_F(Shop, TabsOfferTheCategoriesOfTheirMode) {
    EXPECT_EQ(Tabs(1), std::vector<int>{0}) << "nothing to sell: the tools tab alone";
    Own(kSword, 1), Own(kHerb, 2), Own(kMagic, 1), Own(kFree, 1);
    EXPECT_EQ(Tabs(1), (std::vector<int>{1, 7})) << "items without a price give no tab";
    EXPECT_EQ(Tabs(1, kHerb), std::vector<int>{1});
    shop.items = {{kSword, {5, 0, 0, 0}, {9, 0, 0, 0}, 0}, {kHerb, {}, {}, 0}};
    EXPECT_EQ(Tabs(0), (std::vector<int>{1, 7})) << "buy entries count whatever their conditions";
    shop.recipes = {{kSword, {}, {}, 8}, {kHerb, {}, {}, 16}, {kTool7, {}, {}, 0}};
    EXPECT_EQ(Tabs(3), (std::vector<int>{0, 1})) << "accessory making: kind 8 and kind 0";
    EXPECT_EQ(Tabs(4), (std::vector<int>{0, 7}));
    EXPECT_EQ(Tabs(7), std::vector<int>{0});
}

TEST(ShopServices, OfferedButtonsStackFromTheTopmost96Apart) {
    // Layout order buy, craft, ..., sell; the layout puts sell at the top.
    const ShopServiceSlot slots[8] = {{1, 140}, {8, 180}, {16, 220}, {32, 260}, {64, 300}, {128, 340}, {4, 380}, {2, 100}};
    struct Case {
        const char* what;
        int offered;
        std::vector<float> ys;  // NaN closed
        int first;
    };
    const float no = NAN;
    const Case cases[] = {
        {"buy and sell", 1 | 2, {196, no, no, no, no, no, no, 100}, 0},
        {"sell alone", 2, {no, no, no, no, no, no, no, 100}, 0},
        {"temper and awakening", 4 | 16, {no, no, 100, no, no, no, 196, no}, 3},
        {"nothing", 0, {no, no, no, no, no, no, no, no}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float ys[8];
        int order[8];
        EXPECT_EQ(LayOutShopServices(slots, 8, c.offered, ys, order), c.first);
        for (int i = 0; i < 8; ++i) {
            if (std::isnan(c.ys[size_t(i)])) EXPECT_TRUE(std::isnan(ys[i])) << i;
            else EXPECT_EQ(ys[i], c.ys[size_t(i)]) << i;
        }
    }
}

TEST_F(Shop, TheTopMenuShowsOfferedServicesAndPreviewsTheFirst) {
    Own(kTool7, 2);
    shop.flags = 2;
    auto* top = dynamic_cast<CZumoShopTopMenu*>(OpenShopWindow("SHOPTOPMENU"));
    ASSERT_NE(top, nullptr);
    CZumoWindowBase* sell = top->FindChildByName("SELLBTN", 0);
    EXPECT_FALSE(top->FindChildByName("BUYBTN", 0)->IsOpen());
    EXPECT_EQ(sell->info.y, 96.0f) << "the only service takes the topmost place";
    auto* preview = dynamic_cast<CZumoShopSellMenuSub*>(top->FindChildByName("SELLMENU", 0));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->IsOpen());
    EXPECT_FALSE(preview->IsActive()) << "a preview takes no input";
    EXPECT_EQ(preview->list->count, 1);

    // Deciding the service opens its menu; cancel leaves, also in pointer mode.
    top->pending.Set(136, 3, sell);
    Step(top);
    EXPECT_EQ(field->opened, std::vector<std::string>{"SHOPSELLMENU"});
    touch.touchActive = 1;
    Press(kBtnCancel);
    Step(top);
    EXPECT_TRUE(top->closeRequested);
}

TEST_F(Shop, SellingPaysAndRebuildsTheListWhereItWas) {
    Own(kTool8, 1), Own(kTool7, 3), Own(kTool3, 2), Own(kHerb, 1);
    field->fieldState.gold = 50;
    auto* menu = dynamic_cast<CZumoShopSellMenu*>(OpenShopWindow("SHOPSELLMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->tab && menu->drum && menu->money);
    EXPECT_EQ(std::vector<int>(menu->tab->shown, menu->tab->shown + menu->tab->shownCount), (std::vector<int>{0, 7}));
    ASSERT_EQ(menu->list->count, 3);
    menu->list->SelectItem(kTool7, 1);
    Step(menu);
    ASSERT_EQ(menu->list->GetCursorIndex(), 1) << "the middle row";

    // Three pieces: the drum stops at the owned count; the long question.
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(menu->state, 1);
    for (int i = 0; i < 4; ++i) {
        Press(kBtnUp);
        Step(menu);
    }
    for (int i = 0; i < 10; ++i) Step(menu);
    EXPECT_EQ(menu->drum->Count(), 3);
    EXPECT_EQ(menu->money->price, 3);
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(field->questions.size(), 1u);
    EXPECT_EQ(field->questions[0], "\xd2\xaa\xd2\xd4" "3G\xca\xdb\xb3\xf6\xa1\xb8Tonic\xa1\xc1" "3\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->fieldState.gold, 50u) << "declined: nothing sold";
    EXPECT_EQ(menu->state, 1);

    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->fieldState.gold, 53u);
    EXPECT_EQ(field->GetItemCount(kTool7), 0);
    EXPECT_EQ(menu->state, 0);
    for (int i = 0; i < 10; ++i) Step(menu);
    ASSERT_EQ(menu->list->count, 2);
    EXPECT_EQ(menu->list->GetCursorIndex(), 1) << "the cursor stays on its row";
    EXPECT_EQ(menu->list->GetCursorItem(), kTool3);
    EXPECT_EQ(menu->money->money, 53);

    // Selling the last herb takes its tab away and the tab goes back to tools.
    Press(5);
    Step(menu);
    EXPECT_EQ(menu->tab->Current(), 7);
    for (int i = 0; i < 3; ++i) Step(menu);
    ASSERT_EQ(menu->list->GetCursorItem(), kHerb);
    Press(kBtnConfirm);
    Step(menu);
    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->fieldState.gold, 63u);
    EXPECT_EQ(field->questions.back(), "\xd2\xaa\xd2\xd4" "10G\xca\xdb\xb3\xf6\xa1\xb8Herb\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(menu->tab->shownCount, 1);
    EXPECT_EQ(menu->tab->Current(), 0);
    Press(kBtnCancel);
    Step(menu);
    EXPECT_TRUE(menu->closeRequested);
}

TEST_F(Shop, TheDrumStaysInItsRangeAndTheMoneyWindowSlidesOver7Frames) {
    auto* drum = dynamic_cast<CZumoShopDrumMenu*>(OpenShopWindow("SHOPDRUM"));
    ASSERT_NE(drum, nullptr);
    drum->SetRange(1, 3);
    drum->SetValue(3.0f, 1);
    for (int b : {int(kBtnUp), int(kBtnLeft)}) {
        Press(b);
        Step(drum);
        EXPECT_EQ(drum->Count(), 3) << b;
    }
    Press(kBtnDown);
    for (int i = 0; i < 5; ++i) Step(drum);
    EXPECT_EQ(drum->Count(), 2);
    EXPECT_EQ(drum->value, 2.0f) << "the value settles on a whole number";

    auto* money = dynamic_cast<CZumoShopMoney*>(OpenShopWindow("SHOPSELLMONEY"));
    ASSERT_TRUE(money && money->frameWindow);
    const float y = money->info.y;
    money->Raise(1);
    std::vector<float> heights;
    for (int i = 0; i < 8; ++i) {
        Step(money);
        heights.push_back(money->frameWindow->info.height);
    }
    EXPECT_GT(heights[2], 39.0f);
    EXPECT_LT(heights[2], 103.0f);
    EXPECT_EQ(heights[6], 103.0f) << "grown in 7 frames";
    EXPECT_EQ(money->info.y, y - 64.0f);
    money->Raise(1);
    EXPECT_EQ(money->slideFrame, -1) << "already raised: no move";
    money->Raise(0);
    for (int i = 0; i < 7; ++i) Step(money);
    EXPECT_EQ(money->frameWindow->info.height, 39.0f);
    EXPECT_EQ(money->info.y, y);
}

TEST_F(Shop, BuyingOffersWhatMoneyAndRoomAllow) {
    // Swords cost 400; two are owned of at most nine; the flag-bound entry is hidden.
    shop.items = {{kSword, {}, {}, 0}, {kHerb, {}, {}, 0}, {kTool7, {777, 0, 0, 0}, {1, 0, 0, 0}, 0}};
    Own(kSword, 2);
    field->fieldState.gold = 1000;
    auto* menu = dynamic_cast<CZumoShopBuyMenu*>(OpenShopWindow("SHOPBUYMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->tab && menu->drum && menu->money);
    EXPECT_EQ(std::vector<int>(menu->tab->shown, menu->tab->shown + menu->tab->shownCount),
              (std::vector<int>{0, 1, 7}));
    menu->tab->Select(1);
    for (int i = 0; i < 3; ++i) Step(menu);
    ASSERT_EQ(menu->list->count, 1);
    ASSERT_EQ(menu->list->GetCursorItem(), kSword);
    Step(menu);
    EXPECT_EQ(menu->money->price, 400);
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(menu->state, 1);
    EXPECT_EQ(menu->drum->maximum, 2) << "1,000 money buys two";
    Press(kBtnUp);
    for (int i = 0; i < 8; ++i) Step(menu);
    EXPECT_EQ(menu->money->price, 800);
    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->questions.back(),
              "\xd2\xaa\xd3\xc3" "800G\xbd\xf0\xb9\xba\xc8\xeb\xa1\xb8Sword\xa1\xc1" "2\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->fieldState.gold, 200u);
    EXPECT_EQ(field->GetItemCount(kSword), 4);
    EXPECT_EQ(menu->state, 0);

    // 200 money: the sword is refused with a notice and nothing changes.
    for (int i = 0; i < 10; ++i) Step(menu);
    ASSERT_EQ(menu->list->GetCursorItem(), kSword);
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(menu->state, 0);
    EXPECT_EQ(field->questions.back(), "\xcb\xf9\xb3\xd6\xbd\xf0\xb2\xbb\xd7\xe3\xa1\xa3");
    EXPECT_EQ(field->fieldState.gold, 200u);

    // Money exactly the price of one herb: a count of 1 and the short question.
    field->fieldState.gold = 40;
    menu->tab->Select(7);
    for (int i = 0; i < 10; ++i) Step(menu);
    ASSERT_EQ(menu->list->GetCursorItem(), kHerb);
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(menu->state, 1);
    EXPECT_EQ(menu->drum->maximum, 1);
    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->questions.back(), "\xd2\xaa\xd3\xc3" "40G\xb9\xba\xc8\xeb\xa1\xb8Herb\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->fieldState.gold, 0u);
    EXPECT_EQ(field->GetItemCount(kHerb), 1);
}

}  // namespace
}  // namespace menutest
