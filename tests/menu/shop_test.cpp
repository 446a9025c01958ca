// The shop: sale prices and the money cap, the categories a tab offers, the
// service buttons of the top menu, selling, buying, mixing and tempering
// through their menus.
#include <algorithm>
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
#include "menu/diarylist.h"
#include "menu/itemlist.h"
#include "menu/shopmenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Answers the questions from a queue (no when empty) and keeps them.
class ShopField : public GameMain {
public:
    // Notices come through here as well as questions, so both land in questions and a notice uses
    // up a queued answer if there is one. With an empty queue the result is 0, which the menus
    // take as no; several tests rely on that to decline.
    int OpenYesNo(const char* text, const char*, const char*, int, int, int, int, int, int, int) override {
        questions.emplace_back(text);
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    // Records the name and builds no window, so a test can check which menu a service asks for
    // while the top menu stays the one being stepped.
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        opened.emplace_back(name);
        return nullptr;
    }
    // Taken from the front, one for each call of OpenYesNo. Tests assign a new list just before
    // the press that raises the question.
    std::vector<int> answers;
    std::vector<std::string> questions, opened;
};

// Row numbers in the item table, used as item ids throughout. The digit in a tool's name is its
// Cost, not its id: kTool7 is row 10 and costs 7.
enum : int {
    kTool8 = 9,
    kTool7 = 10,
    kTool3 = 11,
    kSword = 20,
    kMail = 21,
    kRing = 22,
    kAxe = 23,
    kPlate = 24,
    kHerb = 30,
    kOre = 31,
    kMagic = 40,
    kFree = 41
};

// Holds a small item table, a field with scripted answers and an empty shop record. Tests fill the
// record and the bag first and open a menu afterwards.
class Shop : public MenuTest {
protected:
    // Builds the tables before the field and the field before the layout. The tests add their own
    // goods, recipes, money and party members on top of this.
    void SetUp() override {
        MenuTest::SetUp();
        GameFlagsClear();
        GameTables& t = game.tables;
        t.items.assign(kItemRowCount, ItemData{});
        // An authored row carries its own index as its id. Generated rows differ: their id names
        // the item they were made from, so index and id must not be mixed up there.
        for (int id = 0; id < kAuthoredItemCount; ++id) t.items[size_t(id)].id = id;
        // Cleared generated rows are free for tempering to fill. The test of a full table takes
        // them all by giving them an id.
        for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id) ClearItemRow(t.items[size_t(id)]);
        t.harvestIndex.assign(kAuthoredItemCount, -1);
        // Costs 8, 7 and 3 are chosen for the sale price, a quarter rounded down: 2, 1 and 0.
        Row(kTool8, 124, 8, "Salve");
        Row(kTool7, 124, 7, "Tonic");
        Row(kTool3, 124, 3, "Pebble");
        Row(kSword, 1, 400, "Sword");
        Row(kHerb, 139, 40, "Herb");
        Row(kMagic, 127, 100, "Charm");  // Kind 127 has no price
        Row(kFree, 124, 0, "Letter");    // nor has Cost 0
        // The five twos add up to 10, which gives the temper price 1,000 x 10 / 50 + 100 = 300
        // used further down.
        Row(kMail, 32, 1000, "Mail", {2, 2, 2, 2, 2, 0, 0, 0});
        Row(kRing, 56, 300, "Ring");
        Row(kAxe, 1, 200, "Axe", {3, 0, 0, 0, 0, 0, 0, 0});
        Row(kPlate, 32, 500, "Plate", {4, 4, 0, 0, 0, 0, 0, 0});
        // Set apart from Row because the herb's single value sits in place 5, and tempering with
        // the herb must raise exactly that place of the new piece.
        game.tables.items[size_t(kHerb)].materials[5] = 2;
        Row(kOre, 135, 25, "Ore", {2, 1, 0, 0, 0, 0, 0, 0});  // a mineral (tab 5)
        // The ring is made of two ore and a herb for 100.
        t.mix.assign(kAuthoredItemCount, MixEntry{{-1, -1, -1, -1}, {0, 0, 0, 0}, 0});
        // Item ids come first with -1 for an unused place, then the count of each, then the price
        // of one mix. The two ore per ring are what make five ore enough for two rings.
        t.mix[size_t(kRing)] = MixEntry{{kOre, kHerb, -1, -1}, {2, 1, 0, 0}, 100};
        // Runs after the rows have their kinds and costs. The awakening test adds a row of its own
        // and calls it again for the same reason.
        t.SortItemIndex();
        SetCurrentGame(&game);
        field = std::make_unique<ShopField>();
        SetCurrentGameMain(field.get());
        shop.id = 1;
        // The field keeps a pointer to the fixture's record, so goods and recipes a test assigns
        // later are seen without selecting the shop again.
        field->selectedShop = &shop;
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleEquipBlocks(d, 0);
        fixtures::AddSampleShopBlocks(d, 0);
        LoadGameLayout(d);
    }
    // The menu side is torn down while the field still exists. Then both current pointers are
    // cleared before the field is freed, so neither is left pointing at a destroyed object.
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        field.reset();
        GameFlagsClear();
    }
    // Writes one row in place. Materials past the eighth are dropped, and places not given keep
    // their old value, so a test that redefines a row passes all eight.
    void Row(int id, int kind, int cost, const char* name, std::vector<int> materials = {}) {
        ItemData& r = game.tables.items[size_t(id)];
        r.kind = static_cast<uint8_t>(kind);
        r.cost = cost;
        r.name = name;
        for (size_t m = 0; m < materials.size() && m < 8; ++m) r.materials[m] = static_cast<int8_t>(materials[m]);
    }
    // Character 0 joins the party, wearing what is given (-1 nothing).
    void JoinFirst(int weapon, int armour) {
        // Flag 413 is what makes character 0 a member; the flags up to 418 do the same for the
        // next five. It has to be set before UpdatePartyOrder at the end reads the party.
        field->SetFlag(413, 1);
        field->activeSlots[0] = 0;
        PartyRecord* r = field->GetPartyRecord(0);
        ASSERT_NE(r, nullptr);
        // Worn pieces are kept apart from the bag: nothing is added to or taken from the inventory
        // here. Place 0 is the weapon, 1 the armour, and 2 and 3 start empty so that an accessory
        // can go on.
        r->equipped[0] = static_cast<int16_t>(weapon);
        r->equipped[1] = static_cast<int16_t>(armour);
        r->equipped[2] = r->equipped[3] = -1;
        field->UpdatePartyOrder();
    }
    // Steps the menu until its opening and row changes settle.
    void Settle(CZumoWindowBase* w, int frames = 10) {
        // The default of ten frames outlasts the 7-frame slide of the money window. Three are
        // enough where just the rows have to follow a tab or a selection.
        for (int i = 0; i < frames; ++i) Step(w);
    }
    void Decide(CZumoWindowBase* w) {
        // The press is read by the single step that follows; holding it over more frames is not
        // modelled, so one call moves a menu on by one state at most.
        Press(kBtnConfirm);
        Step(w);
    }
    // Sets the bag's count outright rather than adding to it, so 0 takes an item away and a loop
    // can reset its stock in each round.
    void Own(int id, int n) { field->inventory.counts[id] = static_cast<int16_t>(n); }
    // Returns the tab numbers for a mode, in ascending order. The excluded item is left out
    // however many are owned; -1 excludes nothing.
    std::vector<int> Tabs(int mode, int excluded = -1) {
        int32_t out[8];
        const int n = ShopTabValues(*field, mode, excluded, out);
        return std::vector<int>(out, out + n);
    }
    CZumoWindowBase* OpenShopWindow(const char* name) {
        CZumoWindowBase* w = CreateMenuWindow(game.menuLayout, name, 0, 0, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        // Opening alone does not finish the window: the ten steps below run its opening, so
        // callers can read positions, rows and the cursor at once.
        OpenMenuTree(w);
        for (int i = 0; i < 10; ++i) Step(w);
        return w;
    }
    std::unique_ptr<ShopField> field;
    ShopRecord shop{};
};

// The price is rounded down: 7 / 4 is 1 and 3 / 4 is 0. A sale at the cap still takes the item:
// 9,999,990 + 100 becomes 9,999,999 and the sword is gone.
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
        // The record of the highest money lives in the flags. Without this the 101 of the first
        // case would still stand when the second expects 100.
        GameFlagsClear();
        Own(c.item, c.owned);
        field->fieldState.gold = static_cast<uint32_t>(c.before);
        EXPECT_EQ(ShopSell(*field, c.item, c.count), c.after);
        EXPECT_EQ(field->fieldState.gold, static_cast<uint32_t>(c.after));
        EXPECT_EQ(field->GetItemCount(c.item), c.owned - c.count);
        EXPECT_EQ(GameFlagRead(PlayRecords::kFlagMaxMoney), c.after) << "the highest money is recorded";
    }
}

// Tab 0 holds tools, 1 weapons, 2 armour, 3 accessories, 5 minerals and 7 herbs. The modes used
// here are 0 buying, 1 selling, 2 the temper base, 3 accessory making and 4 awakening.
TEST_F(Shop, TabsOfferTheCategoriesOfTheirMode) {
    EXPECT_EQ(Tabs(1), std::vector<int>{0}) << "nothing to sell: the tools tab alone";
    // The letter is of the tools' kind, so tab 0 would show up in the next line if its Cost of 0
    // did not rule it out. The charm is ruled out by its kind.
    Own(kSword, 1), Own(kHerb, 2), Own(kMagic, 1), Own(kFree, 1);
    EXPECT_EQ(Tabs(1), (std::vector<int>{1, 7})) << "items without a price give no tab";
    // Two herbs are owned, yet leaving out the herb removes tab 7 entirely: the exclusion is by
    // item, not by piece.
    EXPECT_EQ(Tabs(1, kHerb), std::vector<int>{1});
    // The sword's entry asks for flag 5 to be 9, which it is not. The tab is offered all the same;
    // the check of conditions happens when the list is filled.
    shop.items = {{kSword, {5, 0, 0, 0}, {9, 0, 0, 0}, 0}, {kHerb, {}, {}, 0}};
    EXPECT_EQ(Tabs(0), (std::vector<int>{1, 7})) << "buy entries count whatever their conditions";
    // The last number is the recipe's kind. A recipe of kind 0 counts for both making and
    // awakening, so the tonic brings tab 0 to modes 3 and 4 while the sword and the herb each
    // appear in one.
    shop.recipes = {{kSword, {}, {}, 8}, {kHerb, {}, {}, 16}, {kTool7, {}, {}, 0}};
    EXPECT_EQ(Tabs(3), (std::vector<int>{0, 1})) << "accessory making: kind 8 and kind 0";
    EXPECT_EQ(Tabs(4), (std::vector<int>{0, 7}));
    EXPECT_EQ(Tabs(7), std::vector<int>{0});
    // Tempering: bases are weapons and armour in the bag or worn, the weapon tab when none.
    Own(kSword, 0), Own(kHerb, 0);
    // With no candidate the fallback here is tab 1, unlike selling, which falls back to tab 0.
    EXPECT_EQ(Tabs(2), std::vector<int>{1});
    JoinFirst(-1, kMail);
    EXPECT_EQ(Tabs(2), std::vector<int>{2}) << "worn armour counts";
}

// The result is a rank from top to bottom, not an index into the slots. Awakening and temper have
// layout heights 220 and 380; sell, buy and craft stand above 220, so the first offered has rank
// 3. Those two are then moved to 100 and 196.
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
            // NaN is unequal to itself, so a closed button needs its own test; EXPECT_EQ would
            // fail even when both sides are NaN.
            if (std::isnan(c.ys[size_t(i)])) EXPECT_TRUE(std::isnan(ys[i])) << i;
            else EXPECT_EQ(ys[i], c.ys[size_t(i)]) << i;
        }
    }
}

TEST_F(Shop, TheTopMenuShowsOfferedServicesAndPreviewsTheFirst) {
    Own(kTool7, 2);
    // The value 2 is the bit of the sell service, as in the slots of the test above, so every
    // other button must stay closed.
    shop.flags = 2;
    auto* top = dynamic_cast<CZumoShopTopMenu*>(OpenShopWindow("SHOPTOPMENU"));
    ASSERT_NE(top, nullptr);
    CZumoWindowBase* sell = top->FindChildByName("SELLBTN", 0);
    EXPECT_FALSE(top->FindChildByName("BUYBTN", 0)->IsOpen());
    EXPECT_EQ(sell->info.y, 36.0f) << "the only service takes the topmost place";
    auto* preview = dynamic_cast<CZumoShopSellMenuSub*>(top->FindChildByName("SELLMENU", 0));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->IsOpen());
    EXPECT_FALSE(preview->IsActive()) << "a preview takes no input";
    // Two tonics are owned but they share one row: the list counts kinds of item, not pieces.
    EXPECT_EQ(preview->list->count, 1);

    // Deciding the service opens its menu; cancel leaves, also in pointer mode.
    top->pending.Set(136, 3, sell);
    Step(top);
    // The recorded name is the whole effect here: the field returns no window, so the top menu
    // remains usable for the checks on cancel.
    EXPECT_EQ(field->opened, std::vector<std::string>{"SHOPSELLMENU"});
    // Handed back (set up again) in the frame the service's menu closed on
    // cancel: that press is not read again, the next one leaves.
    top->Setup();
    Press(kBtnCancel);
    Step(top);
    EXPECT_FALSE(top->closeRequested);
    Press(kBtnCancel);
    Step(top);
    EXPECT_TRUE(top->closeRequested);
    // The request is withdrawn by hand so that the same window can be asked to close a second
    // time, now with the pointer active.
    top->closeRequested = 0;
    touch.touchActive = 1;
    Press(kBtnCancel);
    Step(top);
    EXPECT_TRUE(top->closeRequested);
}

// The sample's top menu holds a forge's five services 96 apart within its
// panel, clear of the help line under it.
TEST_F(Shop, FiveServicesFitTheSamplesTopPanelAboveItsHelpLine) {
    // Five bits, so five open buttons and four gaps between them: 4 x 96 = 384 from the first to
    // the last.
    shop.flags = 2 | 4 | 16 | 64 | 128;
    auto* top = dynamic_cast<CZumoShopTopMenu*>(OpenShopWindow("SHOPTOPMENU"));
    ASSERT_NE(top, nullptr);
    const CZumoWindowBase* panel = top->FindChildByName("SHOPBACK", 0);
    const CZumoWindowBase* caption = top->FindChildByName("ITEMCAPTION", 0);
    ASSERT_TRUE(panel && caption);
    std::vector<float> tops;
    for (const char* name : {"BUYBTN", "ACREATEBTN", "MADDBTN", "COMPOUNDBTN", "REFINEBTN", "EXCHANGEBTN", "TEMPERBTN",
                             "SELLBTN"}) {
        const CZumoWindowBase* b = top->FindChildByName(name, 0);
        ASSERT_NE(b, nullptr) << name;
        // A service not offered leaves its button closed, and its place in the layout says nothing
        // about the stacked column.
        if (!b->IsOpen()) continue;
        tops.push_back(b->info.y);
        EXPECT_LE(b->info.y + b->info.height, panel->info.y + panel->info.height) << name;
        EXPECT_LT(b->info.y + b->info.height, caption->info.y) << name;
    }
    // The names above are not in screen order: the sell button comes last there but stands
    // highest. Sorting makes front and back the real ends of the column.
    std::sort(tops.begin(), tops.end());
    ASSERT_EQ(tops.size(), 5u);
    EXPECT_EQ(tops.back() - tops.front(), 4 * 96.0f);
}

// Runs the menu through its two states, 0 for choosing a row and 1 for setting the count, and
// checks that a no keeps the count and a yes returns to the rows.
TEST_F(Shop, SellingPaysAndRebuildsTheListWhereItWas) {
    Own(kTool8, 1), Own(kTool7, 3), Own(kTool3, 2), Own(kHerb, 1);
    field->fieldState.gold = 50;
    auto* menu = dynamic_cast<CZumoShopSellMenu*>(OpenShopWindow("SHOPSELLMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->tab && menu->drum && menu->money);
    EXPECT_EQ(std::vector<int>(menu->tab->shown, menu->tab->shown + menu->tab->shownCount), (std::vector<int>{0, 7}));
    ASSERT_EQ(menu->list->count, 3);
    // The middle of three rows is chosen so that selling it out shows whether the cursor keeps its
    // index; from the first row a reset to the top would look the same.
    menu->list->SelectItem(kTool7, 1);
    Step(menu);
    ASSERT_EQ(menu->list->GetCursorIndex(), 1) << "the middle row";

    // Three pieces: the drum stops at the owned count; the long question.
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(menu->state, 1);
    // From a count of 1, four presses would reach 5; the three tonics owned stop it at 3.
    for (int i = 0; i < 4; ++i) {
        Press(kBtnUp);
        Step(menu);
    }
    for (int i = 0; i < 10; ++i) Step(menu);
    EXPECT_EQ(menu->drum->Count(), 3);
    // The quarter is rounded for each piece and then multiplied: 7 / 4 = 1, times 3 is 3. Rounding
    // the total of 21 instead would have given 5.
    EXPECT_EQ(menu->money->price, 3);
    Press(kBtnConfirm);
    Step(menu);
    ASSERT_EQ(field->questions.size(), 1u);
    // The literal is cut before each digit because a hex escape takes in every hex digit that
    // follows it; joined up, the 3 would become part of the escape. The other expected questions
    // are cut the same way.
    EXPECT_EQ(field->questions[0], "\xd2\xaa\xd2\xd4" "3G\xca\xdb\xb3\xf6\xa1\xb8Tonic\xa1\xc1" "3\xa1\xb9\xc2\xf0\xa3\xbf");
    // No answer was queued, so the question returned 0. The menu stays at the count with the drum
    // still on 3, which lets the next press ask again.
    EXPECT_EQ(field->fieldState.gold, 50u) << "declined: nothing sold";
    EXPECT_EQ(menu->state, 1);

    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->fieldState.gold, 53u);
    EXPECT_EQ(field->GetItemCount(kTool7), 0);
    EXPECT_EQ(menu->state, 0);
    for (int i = 0; i < 10; ++i) Step(menu);
    // The salve and the pebble remain. Index 1 was the tonic's and is now the pebble's.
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
    // A herb costs 40 and sells for 10, so 53 becomes 63.
    EXPECT_EQ(field->fieldState.gold, 63u);
    // A single piece gets the short question, without a count after the name.
    EXPECT_EQ(field->questions.back(), "\xd2\xaa\xd2\xd4" "10G\xca\xdb\xb3\xf6\xa1\xb8Herb\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(menu->tab->shownCount, 1);
    EXPECT_EQ(menu->tab->Current(), 0);
    Press(kBtnCancel);
    Step(menu);
    EXPECT_TRUE(menu->closeRequested);
}

// One sword in the bag and one worn: the sale counts the one that can go.
TEST_F(Shop, TheSaleCountsTheBagNotTheWornCopies) {
    Own(kSword, 1);
    JoinFirst(kSword, -1);
    auto* menu = dynamic_cast<CZumoShopSellMenu*>(OpenShopWindow("SHOPSELLMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->itemNum);
    ASSERT_EQ(menu->list->GetCursorItem(), kSword);
    // The worn sword is held in the party record, not in the bag, so the number shown is 1 and not
    // 2. It is padded to three characters, hence the two spaces.
    const CZumoWindowBase* shown = ChildNamed(menu->itemNum, "ITEMNUM");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->info.text, "  1");
}

TEST_F(Shop, TheDrumStaysInItsRangeAndTheMoneyWindowSlidesOver7Frames) {
    auto* drum = dynamic_cast<CZumoShopDrumMenu*>(OpenShopWindow("SHOPDRUM"));
    ASSERT_NE(drum, nullptr);
    drum->SetRange(1, 3);
    // Starts the drum at its top, where neither of the two buttons below may carry it further.
    drum->SetValue(3.0f, 1);
    for (int b : {int(kBtnUp), int(kBtnLeft)}) {
        Press(b);
        Step(drum);
        EXPECT_EQ(drum->Count(), 3) << b;
    }
    Press(kBtnDown);
    // The value is a float that moves over several frames. The count is read after five of them,
    // and the value must by then have landed exactly on 2.
    for (int i = 0; i < 5; ++i) Step(drum);
    EXPECT_EQ(drum->Count(), 2);
    EXPECT_EQ(drum->value, 2.0f) << "the value settles on a whole number";

    auto* money = dynamic_cast<CZumoShopMoney*>(OpenShopWindow("SHOPSELLMONEY"));
    ASSERT_TRUE(money && money->frameWindow);
    const float y = money->info.y;
    money->Raise(1);
    std::vector<float> heights;
    // One step more than the slide needs, so the check of the position afterwards also shows that
    // the window stops and does not overshoot.
    for (int i = 0; i < 8; ++i) {
        Step(money);
        heights.push_back(money->frameWindow->info.height);
    }
    // The third of seven frames must lie strictly between the two end heights, which tells a slide
    // from a jump.
    EXPECT_GT(heights[2], 39.0f);
    EXPECT_LT(heights[2], 103.0f);
    EXPECT_EQ(heights[6], 103.0f) << "grown in 7 frames";
    // The window goes up by 64, the same amount its frame grows: 103 - 39.
    EXPECT_EQ(money->info.y, y - 64.0f);
    money->Raise(1);
    // A slideFrame of -1 means no slide is running. Raising twice must not start another, or the
    // window would climb a further 64.
    EXPECT_EQ(money->slideFrame, -1) << "already raised: no move";
    money->Raise(0);
    for (int i = 0; i < 7; ++i) Step(money);
    EXPECT_EQ(money->frameWindow->info.height, 39.0f);
    EXPECT_EQ(money->info.y, y);
}

TEST_F(Shop, BuyingOffersWhatMoneyAndRoomAllow) {
    // Swords cost 400; two are owned of at most nine; the flag-bound entry is hidden.
    shop.items = {{kSword, {}, {}, 0}, {kHerb, {}, {}, 0}, {kTool7, {777, 0, 0, 0}, {1, 0, 0, 0}, 0}};
    // Two owned of nine leaves room for seven, so it is the money that limits this purchase: 1,000
    // / 400 gives 2.
    Own(kSword, 2);
    field->fieldState.gold = 1000;
    auto* menu = dynamic_cast<CZumoShopBuyMenu*>(OpenShopWindow("SHOPBUYMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->tab && menu->drum && menu->money);
    // Tab 0 is there for the tonic alone, although its entry is hidden by the flag: the tabs are
    // not filtered by conditions.
    EXPECT_EQ(std::vector<int>(menu->tab->shown, menu->tab->shown + menu->tab->shownCount),
              (std::vector<int>{0, 1, 7}));
    menu->tab->Select(1);
    for (int i = 0; i < 3; ++i) Step(menu);
    ASSERT_EQ(menu->list->count, 1);
    ASSERT_EQ(menu->list->GetCursorItem(), kSword);
    Step(menu);
    // While a row is being chosen the money window shows the price of one piece; it follows the
    // drum once the count is being set.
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
    // The refusal comes on the first press, before the count is opened. Its text goes through
    // OpenYesNo and so is found at the end of questions.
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
    // 40 / 40 is 1, so having exactly the price is enough; the purchase then leaves 0.
    EXPECT_EQ(menu->drum->maximum, 1);
    field->answers = {1};
    Press(kBtnConfirm);
    Step(menu);
    EXPECT_EQ(field->questions.back(), "\xd2\xaa\xd3\xc3" "40G\xb9\xba\xc8\xeb\xa1\xb8Herb\xa1\xb9\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->fieldState.gold, 0u);
    EXPECT_EQ(field->GetItemCount(kHerb), 1);
}

TEST_F(Shop, ShopNumbers) {
    // kind 0 buying, 1 mixing: the drum's top or the refusal; 2 the temper cost.
    struct Case {
        const char* what;
        int kind, item, gold, rings, ore, herbs;
        int refusal, most;
    };
    // The most is the smallest of what money, room and materials allow. For a mix with 5 ore and 9
    // herbs that is 5 / 2 = 2, against 9 for the herbs, 10 for the money and 9 for the room. Each
    // refused case breaks one condition alone.
    const Case cases[] = {
        {"1,000 money, Cost 300, room for 5", 0, kRing, 1000, 4, 0, 0, kShopAllowed, 3},
        {"room for one", 0, kRing, 1000, 8, 0, 0, kShopAllowed, 1},
        {"money exactly the price", 0, kRing, 300, 0, 0, 0, kShopAllowed, 1},
        {"money below the price", 0, kRing, 299, 0, 0, 0, kShopNoMoney, 0},
        {"no room", 0, kRing, 1000, 9, 0, 0, kShopNoRoom, 0},
        {"two of five ore a mix: two mixes", 1, kRing, 1000, 0, 5, 9, kShopAllowed, 2},
        {"money for one mix", 1, kRing, 150, 0, 9, 9, kShopAllowed, 1},
        {"room for one mix", 1, kRing, 1000, 8, 9, 9, kShopAllowed, 1},
        {"one ore short", 1, kRing, 1000, 0, 1, 9, kShopNoMaterial, 0},
        {"no money for the recipe", 1, kRing, 99, 0, 9, 9, kShopNoMoney, 0},
        {"no room for a mix", 1, kRing, 1000, 9, 9, 9, kShopNoRoom, 0},
        {"Cost 1,000, materials 10: 1,000 x 10 / 50 + 100", 2, kMail, 0, 0, 0, 0, kShopAllowed, 300},
        {"Cost 400, no materials: a tenth", 2, kSword, 0, 0, 0, 0, kShopAllowed, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        field->fieldState.gold = static_cast<uint32_t>(c.gold);
        // All three counts are written in every round, so nothing is carried over from the case
        // before.
        Own(kRing, c.rings), Own(kOre, c.ore), Own(kHerb, c.herbs);
        if (c.kind == 2) {
            // The temper cost is a plain number with no refusal, so this kind is compared on its
            // own and skips the limits below.
            EXPECT_EQ(field->GetItemCost(c.item, 4), c.most);
            continue;
        }
        const ShopLimit got = c.kind == 0 ? ShopBuyLimit(*field, c.item) : ShopMixLimit(*field, c.item);
        EXPECT_EQ(got.refusal, c.refusal);
        EXPECT_EQ(got.most, c.most);
    }
}

// Here state 2 follows a successful mix: the party replaces the recipe panel and the chosen member
// puts the accessory on.
TEST_F(Shop, MixingPaysTheRecipeAndOffersTheAccessoryToTheParty) {
    shop.recipes = {{kRing, {}, {}, 8}, {kSword, {}, {}, 16}};
    Own(kOre, 5), Own(kHerb, 3);
    JoinFirst(kSword, -1);
    field->fieldState.gold = 1000;
    auto* menu = dynamic_cast<CZumoShopMixMenu*>(OpenShopWindow("SHOPAMIXMENU"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->list && menu->tab && menu->drum && menu->money && menu->mixInfo && menu->charas);
    // The sword's recipe is of kind 16 and therefore brings no weapon tab to this menu.
    EXPECT_EQ(std::vector<int>(menu->tab->shown, menu->tab->shown + menu->tab->shownCount), std::vector<int>{3})
        << "accessory making: kind 8 only";
    ASSERT_EQ(menu->list->GetCursorItem(), kRing);
    EXPECT_EQ(menu->money->price, 100) << "the recipe's cost";
    EXPECT_FALSE(menu->charas->IsOpen()) << "the party waits for the bought piece";
    // The recipe: two ore of five owned, a herb of three.
    EXPECT_STREQ(menu->mixInfo->FindChildByName("ITEMNAME", 0)->info.text, "Ring");
    EXPECT_STREQ(menu->mixInfo->FindChildByName("MATNAME1", 0)->info.text, "Ore");
    // Owned first, then needed, each padded to three characters. The needed figure grows with the
    // drum: 2 for one ring, 4 for two.
    EXPECT_STREQ(menu->mixInfo->FindChildByName("MATNUM1", 0)->info.text, "#999c  5/  2");
    // The ring's third material is -1, so its line stays blank.
    EXPECT_STREQ(menu->mixInfo->FindChildByName("MATNAME3", 0)->info.text, "");

    Decide(menu);
    ASSERT_EQ(menu->state, 1);
    EXPECT_EQ(menu->drum->maximum, 2) << "five ore make two";
    Press(kBtnUp);
    Settle(menu, 8);
    EXPECT_EQ(menu->money->price, 200);
    EXPECT_STREQ(menu->mixInfo->FindChildByName("ITEMNAME", 0)->info.text, "Ring\xa1\xc1" "2");
    EXPECT_STREQ(menu->mixInfo->FindChildByName("MATNUM1", 0)->info.text, "#999c  5/  4");
    Decide(menu);
    ASSERT_EQ(field->questions.size(), 1u);
    EXPECT_EQ(field->questions[0], "\xa1\xb8Ring\xa1\xc1" "2\xa1\xb9\xd2\xaa\xd6\xc6\xd7\xf7\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->GetItemCount(kOre), 5) << "declined: nothing paid";
    field->answers = {1};
    Decide(menu);
    // Two mixes cost 2 x 100 money, 2 x 2 ore and 2 x 1 herbs, which leaves 800, 1 and 1.
    EXPECT_EQ(field->fieldState.gold, 800u);
    EXPECT_EQ(field->GetItemCount(kOre), 1);
    EXPECT_EQ(field->GetItemCount(kHerb), 1);
    EXPECT_EQ(field->GetItemCount(kRing), 2);
    ASSERT_EQ(menu->state, 2) << "the ring fits the member";
    Settle(menu);
    EXPECT_TRUE(menu->charas->IsOpen());
    EXPECT_FALSE(menu->mixInfo->IsOpen());
    Decide(menu);
    // Place 2 was emptied by JoinFirst and takes the ring. Wearing it moves one ring out of the
    // bag, so one of the two made is left there.
    EXPECT_EQ(field->GetPartyRecord(0)->equipped[2], kRing);
    EXPECT_EQ(field->GetItemCount(kRing), 1);
    EXPECT_EQ(menu->state, 0);

    // Awakening lists a recipe only while its first material is owned.
    EXPECT_FALSE(ShopMixEntryOffered(*field, shop.recipes[0], 1));
    // One ore is left and the recipe needs two, yet it is still offered: accessory making lists
    // what cannot be made at the moment, and the limit does the refusing.
    EXPECT_TRUE(ShopMixEntryOffered(*field, shop.recipes[0], 0));
    EXPECT_FALSE(ShopMixEntryOffered(*field, shop.recipes[1], 0)) << "another kind";
}

// Awakening a stronger version of a magic item (the same effect key) marks
// the effect in use as upgraded; another key leaves the mark alone.
TEST_F(Shop, AwakeningTheMagicItemInUseMarksItsEffectUpgraded) {
    // An authored row that no other test uses, placed just after the ids of the enum.
    constexpr int kStrong = 42;
    Row(kStrong, 127, 0, "Charm+");
    // Both charms carry the same key, 7. That shared key is what ties the new item to the effect
    // in use.
    for (int id : {int(kMagic), kStrong}) game.tables.items[size_t(id)].attrs[1] = ItemAttr{kItemAttrTransform, 7};
    game.tables.mix[size_t(kStrong)] = MixEntry{{kMagic, -1, -1, -1}, {1, 0, 0, 0}, 50};
    game.tables.SortItemIndex();
    shop.recipes = {{kStrong, {}, {}, 16}};
    struct Case {
        int active;
        int16_t mark;
    };
    // With key 9 in use the mark stays 0; with 7, the key of both charms, it becomes 1.
    for (const Case c : {Case{9, 0}, Case{7, 1}}) {
        SCOPED_TRACE(c.active);
        // The awakening uses up the charm and makes the stronger one, so the stock is put back
        // before each round.
        Own(kMagic, 1), Own(kStrong, 0);
        field->fieldState.gold = 100;
        field->fieldState.transformCode = static_cast<int16_t>(c.active);
        field->inventory.transformSource = 0;
        auto* menu = dynamic_cast<CZumoShopMixMenu*>(OpenShopWindow("SHOPMMIXMENU"));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->list->GetCursorItem(), kStrong);
        Decide(menu);
        ASSERT_EQ(menu->state, 1);
        field->answers = {1};
        Decide(menu);
        EXPECT_EQ(field->GetItemCount(kStrong), 1);
        EXPECT_EQ(field->inventory.transformSource, c.mark);
        // Each round opens its own menu, so the one from this round is removed before the next is
        // created.
        DestroyAllMenuWindows();
    }
}

TEST_F(Shop, ABoughtPieceIsWornByTheChosenMemberAndAToolIsNot) {
    shop.items = {{kAxe, {}, {}, 0}, {kTool7, {}, {}, 0}};
    JoinFirst(kSword, -1);
    field->fieldState.gold = 1000;
    auto* menu = dynamic_cast<CZumoShopBuyMenu*>(OpenShopWindow("SHOPBUYMENU"));
    ASSERT_TRUE(menu && menu->charas);
    // The party is already filled in when the buy menu opens, unlike the mix menu, where it stays
    // closed until something is made.
    EXPECT_EQ(menu->charas->windows[0]->member, 0);
    EXPECT_FALSE(menu->charas->windows[1]->IsOpen()) << "an empty place";
    menu->tab->Select(0);
    Settle(menu, 3);
    ASSERT_EQ(menu->list->GetCursorItem(), kTool7);
    Decide(menu);
    field->answers = {1};
    Decide(menu);
    EXPECT_EQ(field->GetItemCount(kTool7), 1);
    // A yes to a tool goes straight back to the rows, while the axe below goes on to state 2 to
    // pick its wearer.
    EXPECT_EQ(menu->state, 0) << "a tool is never worn";

    menu->tab->Select(1);
    Settle(menu, 3);
    ASSERT_EQ(menu->list->GetCursorItem(), kAxe);
    Settle(menu, 1);
    EXPECT_EQ(menu->charas->windows[0]->item, kAxe) << "the party previews the row";
    Decide(menu);
    field->answers = {1};
    Decide(menu);
    ASSERT_EQ(menu->state, 2);
    Settle(menu);
    // A tap on the member picks and decides.
    menu->pending.Set(CZumoShopCharaList::kFirstId, 3, menu->charas->windows[0]);
    Step(menu);
    // The exchange runs both ways: the axe leaves the bag for the member and the sword goes from
    // the member into the bag.
    EXPECT_EQ(field->GetPartyRecord(0)->equipped[0], kAxe);
    EXPECT_EQ(field->GetItemCount(kSword), 1) << "the old weapon back in the bag";
    EXPECT_EQ(field->GetItemCount(kAxe), 0);
    EXPECT_EQ(menu->state, 0);
}

// The sample's buy screen with a party of six: the money window stands clear
// of every member's window, at rest beside the list and raised over the count
// panel (a player once read a member's name over the money).
TEST_F(Shop, TheSamplesBuyScreenKeepsTheMoneyClearOfTheParty) {
    shop.items = {{kTool7, {}, {}, 0}};
    // One flag for each of the six members, starting with the one JoinFirst uses, so every member
    // window is open and the screen is at its fullest.
    for (int n = 413; n <= 418; ++n) field->SetFlag(n, 1);
    field->activeSlots[0] = 0;
    field->UpdatePartyOrder();
    field->fieldState.gold = 1000;
    auto* menu = dynamic_cast<CZumoShopBuyMenu*>(OpenShopWindow("SHOPBUYMENU"));
    ASSERT_TRUE(menu && menu->charas && menu->money && menu->money->frameWindow && menu->numSelect);
    // Screen rectangles; the money window's is its frame's, which grows as it rises.
    auto clear = [&](const CZumoWindowBase* a, const CZumoWindowBase* b) {
        float a0, a1, a2, a3, b0, b1, b2, b3;
        a->Rect(&a0, &a1, &a2, &a3);
        b->Rect(&b0, &b1, &b2, &b3);
        // Guards against a check that proves nothing: two empty rectangles would count as clear of
        // each other.
        EXPECT_GT(a2 - a0, 100.0f);
        EXPECT_GT(b2 - b0, 100.0f);
        // Two rectangles are clear when one ends before the other begins on either axis; edges
        // that touch still pass.
        return a2 <= b0 || b2 <= a0 || a3 <= b1 || b3 <= a1;
    };
    auto expectClearOfTheParty = [&](const char* when) {
        int open = 0;
        for (CZumoWindowBase* w : menu->charas->windows)
            if (w && w->IsOpen()) {
                ++open;
                EXPECT_TRUE(clear(menu->money->frameWindow, w)) << when << ": " << w->info.name;
            }
        // Without this count the loop would pass when no member window was open at all.
        EXPECT_EQ(open, 6) << when;
    };
    expectClearOfTheParty("at rest");
    Settle(menu, 3);
    ASSERT_EQ(menu->list->GetCursorItem(), kTool7);
    Decide(menu);
    ASSERT_EQ(menu->state, 1);
    Settle(menu);
    // Checked a second time because the frame is taller and higher once the count is open, and
    // could then reach windows it missed at rest.
    expectClearOfTheParty("raised for the count");
    const CZumoWindowBase* countPanel = menu->numSelect->FindChildByName("NUMPANEL", 0);
    ASSERT_NE(countPanel, nullptr);
    EXPECT_TRUE(clear(menu->money->frameWindow, countPanel)) << "the count panel";
}

// Tempering through the menu: pick the base and the material with the pad,
// then decide on the check panel; the questions are answered from a queue.
class Temper : public Shop {
protected:
    // An expectation in a helper does not stop the test, so each caller asserts the pointer before
    // using it.
    CZumoShopTemperMenu* OpenTemper() {
        auto* menu = dynamic_cast<CZumoShopTemperMenu*>(OpenShopWindow("SHOPTEMPERMENU"));
        EXPECT_TRUE(menu && menu->list && menu->tab && menu->money && menu->sub);
        return menu;
    }
    // Chooses the base on its tab, then the material on its tab.
    void Choose(CZumoShopTemperMenu* menu, int baseTab, int base, int materialTab, int material) {
        // Starts in state 0, the choice of the base; a decision leads to state 1 for the material
        // and another to state 2 for the check panel. Each tab change is settled before a row is
        // selected, since the rows have to be rebuilt first.
        menu->tab->Select(baseTab);
        Settle(menu, 3);
        menu->list->SelectItem(base, 1);
        Settle(menu, 3);
        ASSERT_EQ(menu->list->GetCursorItem(), base);
        Decide(menu);
        ASSERT_EQ(menu->state, 1);
        menu->tab->Select(materialTab);
        Settle(menu, 3);
        menu->list->SelectItem(material, 1);
        Settle(menu, 3);
        ASSERT_EQ(menu->list->GetCursorItem(), material);
        Decide(menu);
        ASSERT_EQ(menu->state, 2);
        Settle(menu);
    }
};

TEST_F(Temper, AWornSwordStaysWornAsTheNewPiece) {
    JoinFirst(kSword, -1);
    Own(kHerb, 2);
    field->fieldState.gold = 100;
    CZumoShopTemperMenu* menu = OpenTemper();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->list->count, 1);
    // The sword is not in the bag, so the row comes from the party. The value beside it tells a
    // worn piece from one in the bag.
    EXPECT_EQ(menu->list->values[0], 1) << "marked as worn";
    Choose(menu, 1, kSword, 7, kHerb);
    EXPECT_EQ(menu->baseWorn, 1);
    field->answers = {1};
    Decide(menu);
    ASSERT_EQ(field->questions.size(), 1u) << "an unworn material asks once";
    EXPECT_EQ(field->questions[0], "\xd2\xaa\xd3\xc3" "40G\xc7\xbf\xbb\xaf\xa1\xb8Sword\xa1\xb9\xc2\xf0\xa3\xbf");
    // What is worn afterwards is a generated row, not the sword's own. The row's id still says
    // sword, while its index is what the party record and the bag use.
    const int worn = field->GetPartyRecord(0)->equipped[0];
    ASSERT_GE(worn, kGeneratedItemFirst);
    const ItemData* row = field->GetItemRow(worn);
    EXPECT_EQ(row->id, kSword);
    EXPECT_EQ(row->materials[5], 2) << "the herb's value added";
    EXPECT_EQ(field->GetItemCount(kSword), 0) << "no sword left in the bag";
    EXPECT_EQ(field->GetItemCount(worn), 0);
    EXPECT_EQ(field->GetItemCount(kHerb), 1);
    // The plain sword has no materials, so the price is a tenth of its Cost: 400 / 10 = 40.
    EXPECT_EQ(field->fieldState.gold, 60u);
    EXPECT_EQ(menu->state, 0);
    // A finished temper forgets its base. A declined one keeps it, as the next test shows.
    EXPECT_EQ(menu->base, -1);
}

TEST_F(Temper, AWornMaterialAsksTwiceAndTheFirstNoStops) {
    JoinFirst(kSword, kPlate);
    Own(kMail, 1);
    field->fieldState.gold = 1000;
    CZumoShopTemperMenu* menu = OpenTemper();
    ASSERT_NE(menu, nullptr);
    Choose(menu, 2, kMail, 2, kPlate);
    EXPECT_EQ(menu->materialWorn, 1);
    // The first question is about taking the plate off. A no must end it there, before the price
    // is asked and before anything is unequipped or paid.
    field->answers = {0};
    Decide(menu);
    ASSERT_EQ(field->questions.size(), 1u) << "no: nothing more is asked";
    EXPECT_EQ(field->questions[0],
              "\xc8\xe7\xb9\xfb\xd2\xaa\xb0\xd1\xa1\xb8Plate\xa1\xb9\xd7\xf7\xce\xaa\xcb\xd8\xb2\xc4\xca\xb9\xd3\xc3\xa3\xac\n"
              "\xbd\xab\xb4\xd3\xd7\xb0\xb1\xb8\xd6\xd0\xd0\xb6\xcf\xc2\xa3\xac\xbf\xc9\xd2\xd4\xc2\xf0\xa3\xbf");
    EXPECT_EQ(field->GetPartyRecord(0)->equipped[1], kPlate);
    EXPECT_EQ(field->fieldState.gold, 1000u);
    EXPECT_EQ(menu->state, 0);
    EXPECT_EQ(menu->base, kMail) << "the base stays chosen";

    Choose(menu, 2, kMail, 2, kPlate);
    field->answers = {1, 1};
    Decide(menu);
    // One question from the declined try and two from this one: the removal, then the price.
    EXPECT_EQ(field->questions.size(), 3u);
    EXPECT_EQ(field->GetPartyRecord(0)->equipped[1], -1) << "taken off and used up";
    EXPECT_EQ(field->GetItemCount(kPlate), 0);
    EXPECT_EQ(field->GetItemCount(kMail), 0);
    EXPECT_EQ(field->fieldState.gold, 700u);
    const ItemData* made = nullptr;
    // The new piece went into the bag because its base was there. Its row number is not known
    // beforehand, so the generated rows, which end at kWorkItemFirst, are searched for the one
    // owned.
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst && !made; ++id)
        if (field->GetItemCount(id) == 1) made = field->GetItemRow(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, kMail);
    // The plate's 4 and 4 halved by the equipment rule: 2 + 2 each.
    EXPECT_EQ(made->materials[0], 4);
    EXPECT_EQ(made->materials[1], 4);
}

TEST_F(Temper, WhileFlag520IsSetOnlyMineralsTemper) {
    Own(kSword, 1), Own(kAxe, 1), Own(kOre, 1), Own(kHerb, 1);
    // Mode 8 lists materials. The base is left out, so it is the axe that gives tab 1, beside the
    // ore and the herb.
    EXPECT_EQ(Tabs(8, kSword), (std::vector<int>{1, 5, 7}));
    field->SetFlag(520, 1);
    EXPECT_EQ(Tabs(8, kSword), std::vector<int>{5});
    int32_t ids[8];
    // The flag narrows the tabs and not the lists: asked directly for tab 1, the function still
    // finds the axe. The marks for worn pieces are optional and are passed as null here.
    EXPECT_EQ(ShopTemperList(*field, 1, 8, kSword, ids, nullptr, 8), 1) << "the list of a tab keeps its rule";
    EXPECT_EQ(ids[0], kAxe);
}

TEST_F(Temper, ANewPieceOfAllNinesQueuesTheRecordAndOneBelowDoesNot) {
    // Static because the observer below captures nothing and can still reach it. It keeps its
    // contents between runs, so it is cleared first.
    static std::vector<int> flushed;
    flushed.clear();
    PlayRecords::SetFlushObserver([](int n) { flushed.push_back(n); });
    struct Case {
        int sp;
        bool queued;
    };
    // The case that queues nothing has to come first, because the numbers collected are not
    // cleared between the rounds.
    for (const Case c : {Case{8, false}, Case{9, true}}) {
        SCOPED_TRACE(c.sp);
        // All eight places are given, so values left by the set-up or the previous round cannot
        // add to the sum. Seven nines make 63, and the ore's last place brings the total to 71 or
        // 72.
        Row(kSword, 1, 400, "Sword", {9, 9, 9, 9, 9, 9, 9, 0});
        Row(kOre, 135, 25, "Ore", {0, 0, 0, 0, 0, 0, 0, c.sp});
        Own(kSword, 1), Own(kOre, 1);
        field->fieldState.gold = 100000;
        const int made = ShopTemper(*field, kSword, 0, kOre, 0);
        ASSERT_GE(made, kGeneratedItemFirst);
        EXPECT_EQ(ItemMaterialSum(*field->GetItemRow(made)), 63 + c.sp);
        // The record is merely queued by the temper; the observer hears of it once the queue is
        // flushed.
        PlayRecords::FlushTrophies(game);
        EXPECT_EQ(std::find(flushed.begin(), flushed.end(), 12) != flushed.end(), c.queued);
    }
    // Removes the observer so that later tests do not write into this list.
    PlayRecords::SetFlushObserver(nullptr);
}

TEST_F(Temper, AFullGeneratedTableIsRefusedBeforeAnythingIsPaid) {
    Own(kSword, 1), Own(kHerb, 1);
    field->fieldState.gold = 500;
    // An id is what marks a generated row as taken, so this leaves none free between the first
    // generated row and the work rows.
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id) game.tables.items[size_t(id)].id = kAxe;
    CZumoShopTemperMenu* menu = OpenTemper();
    ASSERT_NE(menu, nullptr);
    Choose(menu, 1, kSword, 7, kHerb);
    std::vector<int> sounds;
    // Hooked up after the choices are made, so that the sounds of picking rows and tabs are not
    // collected.
    game.sound.playSe = [&](int id, int) { sounds.push_back(id); };
    // Two answers are ready although one notice is expected: were a question asked first, a yes
    // would let the temper go on and the checks below would catch it.
    field->answers = {1, 1};
    Decide(menu);
    ASSERT_EQ(field->questions.size(), 1u) << "only the notice";
    EXPECT_EQ(field->questions[0],
              "\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xc8\xa1\xb5\xc3\xa1\xa3");
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), 6), sounds.end());
    EXPECT_EQ(field->fieldState.gold, 500u);
    EXPECT_EQ(field->GetItemCount(kSword), 1);
    EXPECT_EQ(field->GetItemCount(kHerb), 1);
    // The function refuses by itself with -1, even without the menu's check, and leaves the base
    // in the bag.
    EXPECT_EQ(ShopTemper(*field, kSword, 0, kHerb, 0), -1);
    EXPECT_EQ(field->GetItemCount(kSword), 1);
    // A generated base gives its row back: that one may go on.
    EXPECT_TRUE(ShopTemperHasRoom(*field, kGeneratedItemFirst + 5, kHerb));
}

}  // namespace
}  // namespace menutest
