#pragma once
// The shop: the top menu with one button per offered service and an
// inactive preview of the service beside it, the buy, five mix, sell and
// temper menus, and the small windows the shop menus share (category tab,
// money window with its slide, count drum, owned count, party list, recipe
// panel). Pad and touch input both end in a pending hit
// that the menu's update acts on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/diarylist.h"
#include "menu/listrows.h"
#include "menu/statuspanels.h"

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
// `excluded`, 2 weapons and armour owned or worn (weapons when none), 3..7
// the mix entries of kinds 8..128 (kind 0 fits all), 8 the materials for
// the base `excluded` (minerals only while game flag 520 is set).
// Returns the count written to out[8].
int ShopTabValues(GameMain& gm, int mode, int excluded, int32_t out[8]);

// Whether an item may temper a base of that category bit: weapons and
// armour of the base's category with a material value above 1, materials
// with one above 0.
bool TemperMaterialFits(GameMain& gm, int id, int baseBit);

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
    // Set up again (a service's menu closed and handed back): the press that
    // closed it is not read a second time in the same frame.
    int32_t inputRests = 0;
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

// What the count and temper menus share: the list with its tab, caption,
// owned count and money window, and the pending hit that input of either
// kind leaves for the back or the decide handler.
class CZumoShopListMenu : public CZumoWindowBase {
public:
    void BindChildren() override;
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override;
    virtual void OnBack(int event) = 0;
    virtual void OnDecide(int event) = 0;
    // Cancel; decide while deciding, else the tab's steps.
    void ReadInput(bool deciding);
    // Focuses the hit window; whether the event acts.
    bool TakeHit(int event);
    // The end of an update: the pending hit's handler, the children's
    // timers, the hit cleared.
    int DispatchHit();

    PendingHit pending;
    int32_t state = 0;
    int32_t lastShown = -1;
    CZumoItemListMenu* list = nullptr;
    CZumoItemCaption* caption = nullptr;
    CZumoShopTab* tab = nullptr;
    CZumoShopItemNum* itemNum = nullptr;
    CZumoShopMoney* money = nullptr;
};

// What the buy and sell menus share: the count panel and the list state's
// caption, owned count and price.
class CZumoShopCountMenu : public CZumoShopListMenu {
public:
    CZumoShopCountMenu(int priceKindArg, int withVariantsArg) : priceKind(priceKindArg), withVariants(withVariantsArg) {}
    void BindChildren() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    // The list's decided item in the list state.
    virtual void OnItemDecided(int item) = 0;
    // A new row under the list cursor (-1 none), after the caption and count.
    virtual void OnCursorItem(int) {}
    // Between the states' work and the pending hit's dispatch.
    virtual void BeforeDispatch() {}
    virtual int GetTotalPrice(int item, int count);
    // The list rows' entry kind: 0 buy, 1 sell, 3..7 mix.
    virtual int EntryKind() const { return priceKind == 3 ? 1 : 0; }
    virtual void ReturnToList();
    virtual void EnterCountSelect(int entryKind);
    void OnBack(int event) override;
    // The row under the cursor: caption, owned count and unit price; -1 none.
    int ShowCursorItem();

    // state: 0 list, 1 count, 2 character (buying)
    int32_t priceKind;     // of GetItemCost: 0 the cost, 3 a quarter
    int32_t withVariants;  // the owned count with generated copies
    int32_t chosen = -1;
    int32_t countEntered = 0;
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

// How many of an item the player may buy or mix now: the least of what the
// money, the room left and (mixing) each material allow; with a refusal,
// most is 0.
enum ShopRefusal : int { kShopAllowed = 0, kShopNoMoney, kShopNoMaterial, kShopNoRoom };
struct ShopLimit {
    int refusal;
    int most;
};
ShopLimit ShopBuyLimit(GameMain& gm, int item);
ShopLimit ShopMixLimit(GameMain& gm, int item);
// The mix kinds 0..4: accessory making, magic-item awakening, compounding,
// refining, exchange; their entry mix kind is 8 << index.
constexpr int kShopMixKinds = 5;
// Whether a mix entry is offered in a mix menu of that kind index.
bool ShopMixEntryOffered(GameMain& gm, const ShopEntry& e, int kindIndex);
// Free generated item rows (1000..1999).
int ShopFreeGeneratedRows(GameMain& gm);

// The temper list of a tab value in list mode 2 (bases) or 8 (materials of
// the base `excluded`): worn pieces first with mark 1, then the bag with
// mark 0. Returns the count; marks may be null.
int ShopTemperList(GameMain& gm, int tab, int mode, int excluded, int32_t* ids, int32_t* marks, int capacity);
// What tempering does once asked and answered: a worn material taken off,
// money and one material paid, the base (taken off its wearer when worn)
// consumed and replaced by a new generated item with the composed row, put
// back on the wearer. -1 and nothing changed when no generated row would be
// left for the new item; else the new item's id.
int ShopTemper(GameMain& gm, int base, int baseWorn, int material, int materialWorn);
// Whether tempering these two can store its new item: a free generated row,
// or one the consumed base or material gives back.
bool ShopTemperHasRoom(GameMain& gm, int base, int material);

// The buy list and its tab: the sell preview's counterpart for the shop's
// buy entries (conditions met, category of the tab) in shop order.
class CZumoShopBuyMenuSub : public CZumoShopListSub {
public:
    void Rebuild() override;
    void BuildList() override;
    // Offer test, sub-entry data and the entries the list is built from.
    virtual bool IsOffered(GameMain& gm, const ShopEntry& e);
    virtual ItemSubEntry InitSelection();
    virtual const std::vector<ShopEntry>* GetEntries(GameMain& gm);
    virtual int TabMode() const { return 0; }
};

// The mix list of one kind (the layout parameter, 0..4).
class CZumoShopMixMenuSub : public CZumoShopBuyMenuSub {
public:
    void BindChildren() override;
    bool IsOffered(GameMain& gm, const ShopEntry& e) override;
    ItemSubEntry InitSelection() override;
    const std::vector<ShopEntry>* GetEntries(GameMain& gm) override;
    int TabMode() const override { return 3 + kindIndex; }

    int32_t kindIndex = 0;
};

// The party preview: six status windows, one per place of the party order.
class CZumoShopCharaList : public CZumoWindowBase {
public:
    static constexpr int kPlaces = 6;
    static constexpr int kFirstId = 112;
    CZumoShopCharaList();
    void BindChildren() override;
    void SetOpen(int on, int instant, int deep) override;
    void SetSelected(int on, int instant, int deep) override;
    // Every member's preview of an item of that category bit; -1 and 0 clear.
    void Preview(int item, int category, int extra);
    // Whether anybody of the party order can wear the item.
    int AnyCanEquip(int item);
    // The character index of the focused window that takes input, else -1.
    int FocusedCharacter() const;
    void Focus(int place);
    void FocusCharacter(int character);

    CZumoCharaStatus* windows[kPlaces] = {};
    int32_t notSelectable[kPlaces] = {};
    int32_t previewItem = -1;
    int32_t previewCategory = 0;
};

// The recipe panel of the mix menu.
class CZumoShopMixInfo : public CZumoWindowBase {
public:
    void Draw(MenuCanvas& canvas) override;
    // Item -1 empties it; the count shows from 2.
    void Set(int item, int count);

    int32_t shown = -1;
};

// Buying: a count of the chosen item for count x Cost, after a question;
// a bought piece of equipment is then offered to the party.
class CZumoShopBuyMenu : public CZumoShopCountMenu {
public:
    CZumoShopBuyMenu(int priceKindArg = 0) : CZumoShopCountMenu(priceKindArg, 1) {}
    void BindChildren() override;
    void Setup() override;
    void OnItemDecided(int item) override { CheckCanBuy(item); }
    void OnCursorItem(int item) override;
    void BeforeDispatch() override;
    // The refusal notices, else the count range and the count selection.
    void CheckCanBuy(int item);
    // How many the money and room (mixing: and materials) allow.
    virtual ShopLimit Limit(int item);
    void OnDecide(int event) override;
    virtual void EnterCharaSelect();
    virtual void FormatConfirmText(char* out, int size, int item, int count, int* sound);
    virtual void PayForItems(int item, int count);
    // The refusal notice of a refusal code.
    virtual const char* RefusalText(int refusal) const;
    // Sets the field's upgraded-effect flag when the item carries the effect
    // key of the magic item in use.
    static void MarkUpgradedEffect(GameMain& gm, int item);

    CZumoShopCharaList* charas = nullptr;
};

// Mixing: the buy flow on the shop's recipes of one kind; the recipe's
// cost and materials are paid.
class CZumoShopMixMenu : public CZumoShopBuyMenu {
public:
    CZumoShopMixMenu() : CZumoShopBuyMenu(5) {}
    void BindChildren() override;
    void ReturnToList() override;
    void EnterCountSelect(int entryKind) override;
    void EnterCharaSelect() override;
    void OnCursorItem(int item) override;
    ShopLimit Limit(int item) override;
    int GetTotalPrice(int item, int count) override;
    int EntryKind() const override;
    void FormatConfirmText(char* out, int size, int item, int count, int* sound) override;
    void PayForItems(int item, int count) override;
    const char* RefusalText(int refusal) const override;

    CZumoShopMixInfo* mixInfo = nullptr;
    CZumoShopMixMenuSub* sub = nullptr;
};

// The temper list and its tab: bases (mode 2) or the materials of a base (8).
class CZumoShopTemperMenuSub : public CZumoShopListSub {
public:
    void BindChildren() override;
    void Rebuild() override;
    void BuildList() override;
    void SetMode(int mode, int excludedItem);

    int32_t listMode = 2;
    int32_t excluded = -1;
};

// Tempering: base, material, check, then the new piece in the base's place.
class CZumoShopTemperMenu : public CZumoShopListMenu {
public:
    void BindChildren() override;
    void Setup() override;
    int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
               float clipBottom, int ignored) override;
    void EnterList(int listState);
    void EnterBaseSelect();
    void EnterMaterialSelect();
    void EnterCheck();
    void OnBack(int event) override;
    void OnDecide(int event) override;

    // state: 0 base, 1 material, 2 check
    int32_t base = -1, baseTab = -1, baseWorn = -1;
    int32_t asked = 0;
    int32_t material = -1, materialTab = -1, materialWorn = -1;
    CZumoWindowBase* matSelect = nullptr;
    CZumoWindowBase* check = nullptr;
    CZumoWindowBase* belt = nullptr;
    CZumoItemInfo* info = nullptr;
    CZumoShopTemperMenuSub* sub = nullptr;
};

bool IsShopMenuClass(int classId);
CZumoWindowBase* NewShopMenuWindow(int classId);
