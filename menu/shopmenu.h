#pragma once
// The shop: the top menu with one button per offered service and an
// inactive preview of the service beside it, the sell menu, and the small
// windows the shop menus share (category tab, money window with its slide,
// count drum, owned count). Pad and touch input both end in a pending hit
// that the menu's update acts on.
#include <cstdint>

#include "menu/diarylist.h"

class GameMain;
struct ShopEntry;
class CZumoItemCaption;
class CZumoItemListMenu;

// Service bits of a shop record.
enum ShopService : int {
    kShopBuy = 1,
    kShopSell = 2,
    kShopTemper = 4,
    kShopAccessory = 8,
    kShopAwaken = 16,
    kShopCompound = 32,
    kShopRefine = 64,
    kShopExchange = 128,
};

constexpr int kShopMoneyCap = 9999999;

// Tab value 0..7 of an item category bit (-1 for other bits), and back.
int ShopTabOfCategory(int categoryBit);
int ShopCategoryOfTab(int tab);

// The tab values a tab of this mode shows, ascending (tools alone when
// none): 0 the buy entries' categories, 1 owned items with a price except
// `excluded`, 3..7 the mix entries of kinds 8..128 (kind 0 fits all).
// Returns the count written to out[8].
int ShopTabValues(GameMain& gm, int mode, int excluded, int32_t out[8]);

// The sell list of a tab: owned items with a price in display order.
int ShopSellList(GameMain& gm, int tab, int32_t* out, int capacity);

// Sells count pieces at Cost / 4 apiece: money capped at 9,999,999, the
// highest money recorded, the pieces consumed. Returns the money.
int ShopSell(GameMain& gm, int item, int count);

// The service buttons of the top menu in layout order: each offered one
// takes the next y from the topmost, 96 apart. ys: the buttons' layout y;
// out: the new y, or NaN for a button to close. Returns the position of
// the first offered button in that order (-1 none).
struct ShopServiceSlot {
    int32_t bit;
    float y;
};
int LayOutShopServices(const ShopServiceSlot* slots, int count, int offered, float* outY, int* order);

class CZumoShopTab : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetOpen(int on, int instant, int deep) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;

    // mode < 0 keeps the last mode; the position follows the shown value.
    void Rebuild(int mode, int excluded);
    void Next();
    void Prev();
    void Select(int value);
    int Current() const { return shownCount > 0 ? shown[position] : 0; }

    int32_t position = 0;
    int32_t shownCount = 0;
    int32_t shown[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CZumoWindowBase* buttons[8] = {};
    int32_t mode = -1;

private:
    void Step(int direction);
};

class CZumoShopMoney : public CZumoWindowBase {
public:
    static constexpr int kSlideFrames = 7;
    static constexpr float kLowHeight = 39.0f, kHighHeight = 103.0f;

    void BindChildren() override;
    void Setup() override;
    void SetOpen(int on, int instant, int deep) override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void SetMoney(int m);
    void SetPrice(int p);
    void SetMode(int m);
    // 1 raised (count selection, 64 up), 0 at the list position.
    void Raise(int up);
    void Refresh();

    int32_t raised = 0;
    int32_t mode = 0;  // 0 buy, 1 sell
    int32_t money = 0;
    int32_t price = 0;
    float baseY = 0;
    int32_t slideFrame = -1;  // -1 still
    CZumoWindowBase* frameWindow = nullptr;  // "WINDOW"
};

class CZumoShopDrumMenu : public CZumoWindowBase {
public:
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void Draw(MenuCanvas& canvas) override;
    void SetRange(int lo, int hi);
    void SetValue(float v, int instant);
    // The value rounded to the nearest whole number (halves away from zero).
    int Count() const;

    int32_t minimum = 1, maximum = 1;
    int32_t dragged = 0;
    float value = 1.0f, lastSounded = 1.0f, shownValue = 1.0f;
};

class CZumoShopItemNum : public CZumoWindowBase {
public:
    void Set(int item, int withVariants);
};

class CZumoShopTopMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void ShowPreview(CZumoWindowBase* button);

    CZumoWindowBase* previews[8] = {};
    CZumoItemCaption* caption = nullptr;
    CZumoWindowBase* previewed = nullptr;
    int32_t helpShown = -1;
    PendingHit pending;
};

// The help lines of a top-menu or key-setting button (null: none).
const char* ShopHelpText(int elementId, const char** second);

// A list and its tab, rebuilt for the tab's value when it changes.
class CZumoShopListSub : public CZumoWindowBase {
public:
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    virtual void Rebuild() { BuildList(); }
    virtual void BuildList() {}

    CZumoItemListMenu* list = nullptr;
    CZumoShopTab* tab = nullptr;
    int32_t builtFor = -1;
};

class CZumoShopSellMenuSub : public CZumoShopListSub {
public:
    // The tab in its mode, then the list for its value.
    void Rebuild() override;
    void BuildList() override;
};

// What the buy and sell menus share: the list with its tab, the money
// window, the count panel, the pending hit and the back handler.
class CZumoShopCountMenu : public CZumoWindowBase {
public:
    CZumoShopCountMenu(int priceKindArg, int withVariantsArg) : priceKind(priceKindArg), withVariants(withVariantsArg) {}
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    // The list's decided item in the list state; the OK button.
    virtual void OnItemDecided(int item) = 0;
    virtual void OnDecide(int event) = 0;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    void ReturnToList();
    void EnterCountSelect(int entryKind);
    void OnBack(int event);
    // Cancel, decide in count selection, the tab in the list state.
    void ReadInput();
    // The row under the cursor: caption, owned count and unit price; -1 none.
    int ShowCursorItem();
    // Focuses the hit window; whether the event acts.
    bool TakeHit(int event);

    int32_t priceKind;     // of GetItemCost: 0 the cost, 3 a quarter
    int32_t withVariants;  // the owned count with generated copies
    PendingHit pending;
    int32_t state = 0;  // 0 list, 1 count
    int32_t lastShown = -1;
    int32_t chosen = -1;
    int32_t countEntered = 0;
    CZumoItemListMenu* list = nullptr;
    CZumoItemCaption* caption = nullptr;
    CZumoShopTab* tab = nullptr;
    CZumoShopItemNum* itemNum = nullptr;
    CZumoShopMoney* money = nullptr;
    CZumoWindowBase* numSelect = nullptr;
    CZumoShopDrumMenu* drum = nullptr;
    CZumoWindowBase* itemBtn = nullptr;
};

class CZumoShopSellMenu : public CZumoShopCountMenu {
public:
    CZumoShopSellMenu() : CZumoShopCountMenu(3, 0) {}
    void BindChildren() override;
    void Setup() override;
    void OnItemDecided(int item) override;
    void OnDecide(int event) override;
    // After a sale: tab and list rebuilt, the cursor on the same row.
    void RebuildAfterSale();

    int32_t count = 0;
    CZumoShopSellMenuSub* sub = nullptr;
};

// Whether every condition of a shop entry with a flag above 0 holds.
bool ShopEntryOffered(GameMain& gm, const ShopEntry& e);

// The buy list and its tab: the sell preview's counterpart for the shop's
// buy entries (conditions met, category of the tab) in shop order.
class CZumoShopBuyMenuSub : public CZumoShopListSub {
public:
    void BuildList() override;
};

// Buying: a count of the chosen item for count x Cost, after a question.
// The character selection that follows a bought piece of equipment waits
// for the shop's character list; the menu returns to its list.
class CZumoShopBuyMenu : public CZumoShopCountMenu {
public:
    CZumoShopBuyMenu() : CZumoShopCountMenu(0, 1) {}
    void Setup() override;
    void OnItemDecided(int item) override { CheckCanBuy(item); }
    // The refusal notices, else the count range and the count selection.
    void CheckCanBuy(int item);
    void OnDecide(int event) override;
};

bool IsShopMenuClass(int classId);
CZumoWindowBase* NewShopMenuWindow(int classId);
