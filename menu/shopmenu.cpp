// The shop's top menu, sell menu and shared windows.
#include "menu/shopmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/playrecords.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"

namespace {

// Game texts (code page 936).
// "　购买物品。" and the other service help lines.
constexpr const char* kHelpBuy = "\xa1\xa1\xb9\xba\xc2\xf2\xce\xef\xc6\xb7\xa1\xa3";
constexpr const char* kHelpAccessory = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xd6\xc6\xd7\xf7\xc5\xe4\xca\xce\xa1\xa3";
constexpr const char* kHelpAwaken = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xbb\xbd\xd0\xd1\xc4\xa7\xb7\xa8\xbe\xdf\xa1\xa3";
constexpr const char* kHelpCompound = "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xb5\xf7\xc5\xe4\xd2\xa9\xce\xef\xa1\xa3";
constexpr const char* kHelpRefine =
    "\xa1\xa1\xbd\xab\xbf\xf3\xca\xaf\xbe\xab\xc1\xb6\xb3\xc9\xbd\xf0\xca\xf4\xa1\xa4\xb1\xa6\xca\xaf\xa1\xa3";
constexpr const char* kHelpExchange =
    "\xa1\xa1\xbd\xab\xcb\xd8\xb2\xc4\xbd\xbb\xbb\xbb\xb3\xc9\xc6\xe4\xcb\xfc\xcb\xd8\xb2\xc4\xa1\xa3";
constexpr const char* kHelpTemper =
    "\xa1\xa1\xca\xb9\xd3\xc3\xcb\xd8\xb2\xc4\xc7\xbf\xbb\xaf\xce\xe4\xc6\xf7\xa1\xa4\xb7\xc0\xbe\xdf\xa1\xa3";
constexpr const char* kHelpSell = "\xa1\xa1\xb3\xf6\xca\xdb\xce\xef\xc6\xb7\xa1\xa3";
// The key-setting lines of element ids 123..128.
constexpr const char* kHelpKeys[6] = {
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb9\xa5\xbb\xf7\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xd8\xb1\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xb7\xc0\xd3\xf9\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbb\xbb\xc8\xcb\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\x45XTRA\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
};
constexpr const char* kHelpSkillKeyNote =
    "\xa1\xa1\xa3\xa8\xd6\xbb\xc4\xdc\xc9\xe8\xd6\xc3\xce\xaa\xa3\xcc\xbc\xfc\xa1\xa4\xa3\xd2\xbc\xfc\xa1\xa3\xa3\xa9";
// "要以%dG售出「%s」吗？" and "要以%dG售出「%s×%d」吗？"
constexpr const char* kSellOne = "\xd2\xaa\xd2\xd4%dG\xca\xdb\xb3\xf6\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";
constexpr const char* kSellMany = "\xd2\xaa\xd2\xd4%dG\xca\xdb\xb3\xf6\xa1\xb8%s\xa1\xc1%d\xa1\xb9\xc2\xf0\xa3\xbf";

// "所持金不足。", "持有数已达上限，所以无法购买。"
constexpr const char* kNoMoney = "\xcb\xf9\xb3\xd6\xbd\xf0\xb2\xbb\xd7\xe3\xa1\xa3";
constexpr const char* kNoRoomBuy =
    "\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xb9\xba\xc2\xf2\xa1\xa3";
// "要用%dG购入「%s」吗？" and "要用%dG金购入「%s×%d」吗？"
constexpr const char* kBuyOne = "\xd2\xaa\xd3\xc3%dG\xb9\xba\xc8\xeb\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";
constexpr const char* kBuyMany = "\xd2\xaa\xd3\xc3%dG\xbd\xf0\xb9\xba\xc8\xeb\xa1\xb8%s\xa1\xc1%d\xa1\xb9\xc2\xf0\xa3\xbf";

// "素材不足。", "持有数已达上限，所以无法取得。"
constexpr const char* kNoMaterial = "\xcb\xd8\xb2\xc4\xb2\xbb\xd7\xe3\xa1\xa3";
constexpr const char* kNoRoomGet =
    "\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xc8\xa1\xb5\xc3\xa1\xa3";
// The mix kinds' questions: "要制作吗？", "要强化吗？", "要调配吗？", "要精炼吗？", "要交换吗？".
constexpr const char* kMixQuestions[kShopMixKinds] = {
    "\xd2\xaa\xd6\xc6\xd7\xf7\xc2\xf0\xa3\xbf", "\xd2\xaa\xc7\xbf\xbb\xaf\xc2\xf0\xa3\xbf",
    "\xd2\xaa\xb5\xf7\xc5\xe4\xc2\xf0\xa3\xbf", "\xd2\xaa\xbe\xab\xc1\xb6\xc2\xf0\xa3\xbf",
    "\xd2\xaa\xbd\xbb\xbb\xbb\xc2\xf0\xa3\xbf"};
// "「%s」%s", "「%s×%d」%s" and the recipe panel's "%s×%d".
constexpr const char* kMixOne = "\xa1\xb8%s\xa1\xb9%s";
constexpr const char* kMixMany = "\xa1\xb8%s\xa1\xc1%d\xa1\xb9%s";
constexpr const char* kTimes = "%s\xa1\xc1%d";
// "如果要把「%s」作为素材使用，\n将从装备中卸下，可以吗？" and "要用%dG强化「%s」吗？"
constexpr const char* kTemperWorn =
    "\xc8\xe7\xb9\xfb\xd2\xaa\xb0\xd1\xa1\xb8%s\xa1\xb9\xd7\xf7\xce\xaa\xcb\xd8\xb2\xc4\xca\xb9\xd3\xc3\xa3\xac\n"
    "\xbd\xab\xb4\xd3\xd7\xb0\xb1\xb8\xd6\xd0\xd0\xb6\xcf\xc2\xa3\xac\xbf\xc9\xd2\xd4\xc2\xf0\xa3\xbf";
constexpr const char* kTemperAsk = "\xd2\xaa\xd3\xc3%dG\xc7\xbf\xbb\xaf\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";

constexpr int kCategoryOfTab[8] = {8, 1, 2, 4, 16, 32, 64, 128};
constexpr const char* kTabButtons[8] = {"TOOLBTN",      "WEAPONBTN",     "ARMORBTN",    "ACCBTN",
                                        "MAGICITEMBTN", "MINERALMATBTN", "BEASTMATBTN", "PLANTMATBTN"};
constexpr int kFirstTabId = 137;
constexpr int kDrumId = 145;
constexpr int kExitId = 1, kOkId = 4;

// Top-menu services in layout-table order of element ids 129..136.
struct Service {
    const char* button;
    int32_t id, bit;
    const char* help;
    const char* opens;
    const char* preview;
};
constexpr Service kServices[8] = {
    {"BUYBTN", 129, kShopBuy, kHelpBuy, "SHOPBUYMENU", "BUYMENU"},
    {"ACREATEBTN", 130, kShopAccessory, kHelpAccessory, "SHOPAMIXMENU", "AMIXMENU"},
    {"MADDBTN", 131, kShopAwaken, kHelpAwaken, "SHOPMMIXMENU", "MMIXMENU"},
    {"COMPOUNDBTN", 132, kShopCompound, kHelpCompound, "SHOPDMIXMENU", "DMIXMENU"},
    {"REFINEBTN", 133, kShopRefine, kHelpRefine, "SHOPRMIXMENU", "RMIXMENU"},
    {"EXCHANGEBTN", 134, kShopExchange, kHelpExchange, "SHOPEMIXMENU", "EMIXMENU"},
    {"TEMPERBTN", 135, kShopTemper, kHelpTemper, "SHOPTEMPERMENU", "TEMPERMENU"},
    {"SELLBTN", 136, kShopSell, kHelpSell, "SHOPSELLMENU", "SELLMENU"},
};

GameMain* ShopField() { return FindCurrentGameMain(); }

void ShowText(CZumoWindowBase* w, const char* name, const char* text) {
    if (CZumoWindowBase* c = ChildNamed(w, name)) c->SetText(text);
}

void Show(CZumoWindowBase* w, int on, int instant = 0) {
    if (w) w->SetOpen(on, instant, 1);
}

const char* ItemName(GameMain& gm, int item) {
    const ItemData* row = gm.GetItemRow(item);
    return row && row->name ? row->name : "";
}

// The pad is read while the menu takes input; in pointer mode only cancel is.
bool ShopPadReadable(const CZumoWindowBase* w) { return !MenuPointerMode() && w->CanInput(); }
bool ShopCancelPressed(const CZumoWindowBase* w) {
    return (MenuPointerMode() || w->CanInput()) && MenuPressed(kBtnCancel);
}

// A refusal: sound 6 and a notice.
void ShopNotice(GameMain& gm, const char* text) {
    MenuPlaySE(6);
    gm.OpenYesNo(text, nullptr, nullptr, 0, 7, 1, 0, 10, 0, 0);
}

bool ShopAsk(GameMain& gm, const char* text) { return gm.OpenYesNo(text, nullptr, nullptr, 0, 7, 0, 0, 10, 0, 0) == 1; }

}  // namespace

// ---------------------------------------------------------------- data

namespace {

// A material value above the threshold: 1 for weapons and armour, 0 for materials.
bool HasMaterialAbove(const ItemData& row, int threshold) {
    for (int8_t m : row.materials)
        if (m > threshold) return true;
    return false;
}

}  // namespace

// Whether an item may temper a base of that category: a weapon or armour
// piece sharing the category with a material value above 1, or a material
// with one above 0.
bool TemperMaterialFits(GameMain& gm, int id, int baseBit) {
    const ItemData* row = gm.GetItemRow(id);
    if (!row || row->id < 0) return false;
    const int bit = gm.GetItemCategoryBit(id);
    if (bit == 1 || bit == 2) return (bit & baseBit) != 0 && HasMaterialAbove(*row, 1);
    if (bit == 32 || bit == 64 || bit == 128) return HasMaterialAbove(*row, 0);
    return false;
}

int ShopTabOfCategory(int categoryBit) {
    for (int t = 0; t < 8; ++t)
        if (kCategoryOfTab[t] == categoryBit) return t;
    return -1;
}

int ShopCategoryOfTab(int tab) { return tab >= 0 && tab < 8 ? kCategoryOfTab[tab] : 0; }

int ShopTabValues(GameMain& gm, int mode, int excluded, int32_t out[8]) {
    bool present[8] = {};
    auto mark = [&](int item) {
        const int t = ShopTabOfCategory(gm.GetItemCategoryBit(item));
        if (t >= 0) present[t] = true;
    };
    const ShopRecord* shop = gm.selectedShop;
    if (mode == 0 && shop) {
        for (const ShopEntry& e : shop->items) mark(e.id);
    } else if (mode == 1) {
        for (int n = 0;; ++n) {
            const ItemIndexEntry* e = gm.GetSortedItemEntry(n);
            if (!e) break;
            if (e->id != excluded && gm.GetItemCount(e->id) > 0 && gm.HasItemPrice(e->id)) mark(e->id);
        }
    } else if (mode >= 3 && mode <= 7 && shop) {
        const int kind = 8 << (mode - 3);
        for (const ShopEntry& e : shop->recipes)
            if (e.last == 0 || e.last == kind) mark(e.id);
    } else if (mode == 2) {
        // Weapons and armour in the bag or worn; the weapon tab when none.
        for (int id = 0; id < kWorkItemFirst; ++id) {
            const int bit = gm.GetItemCategoryBit(id);
            if ((bit == 1 || bit == 2) && gm.GetItemTotalCount(id, 1) > 0) mark(id);
        }
        if (!present[1] && !present[2]) present[1] = true;
    } else if (mode == 8) {
        const int baseBit = gm.GetItemCategoryBit(excluded);
        for (int id = 0; id < kWorkItemFirst; ++id)
            if (id != excluded && gm.GetItemTotalCount(id, 1) >= 1 && TemperMaterialFits(gm, id, baseBit)) mark(id);
        if (gm.GetFlag(520) != 0)
            for (int t = 0; t < 8; ++t) present[t] = present[t] && t == 5;
    }
    int n = 0;
    for (int t = 0; t < 8; ++t)
        if (present[t]) out[n++] = t;
    if (n == 0) out[n++] = 0;
    return n;
}

int ShopSellList(GameMain& gm, int tab, int32_t* out, int capacity) {
    const int bit = ShopCategoryOfTab(tab);
    int n = 0;
    for (int i = 0; n < capacity; ++i) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(i);
        if (!e) break;
        if (gm.GetItemCount(e->id) > 0 && gm.GetItemCategoryBit(e->id) == bit && gm.HasItemPrice(e->id))
            out[n++] = e->id;
    }
    return n;
}

int ShopSell(GameMain& gm, int item, int count) {
    const int64_t gain = static_cast<int64_t>(std::max(count, 0)) * gm.GetItemCost(item, 3);
    const int64_t money = std::min<int64_t>(static_cast<int64_t>(gm.fieldState.gold) + gain, kShopMoneyCap);
    gm.fieldState.gold = static_cast<uint32_t>(money);
    PlayRecords::UpdateMaxMoney(static_cast<int>(money));
    gm.ConsumeItem(item, count);
    return static_cast<int>(money);
}

int LayOutShopServices(const ShopServiceSlot* slots, int count, int offered, float* outY, int* order) {
    for (int i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order, order + count, [&](int a, int b) { return slots[a].y < slots[b].y; });
    float y = count > 0 ? slots[order[0]].y : 0;
    int first = -1;
    for (int p = 0; p < count; ++p) {
        const int i = order[p];
        if (offered & slots[i].bit) {
            outY[i] = y;
            y += 96.0f;
            if (first < 0) first = p;
        } else {
            outY[i] = NAN;
        }
    }
    return first;
}

const char* ShopHelpText(int elementId, const char** second) {
    *second = "";
    if (elementId >= 123 && elementId <= 128) {
        if (elementId == 128) *second = kHelpSkillKeyNote;
        return kHelpKeys[elementId - 123];
    }
    for (const Service& s : kServices)
        if (s.id == elementId) return s.help;
    return nullptr;
}

// ---------------------------------------------------------------- tab

void CZumoShopTab::BindChildren() {
    CZumoWindowBase::BindChildren();
    if (mode < 0) mode = userValue;
    Rebuild(-1, -1);
}

void CZumoShopTab::Rebuild(int m, int excluded) {
    if (m >= 0) mode = m;
    const int remembered = Current();
    std::fill(std::begin(shown), std::end(shown), -1);
    GameMain* gm = ShopField();
    if (gm) {
        shownCount = ShopTabValues(*gm, mode, excluded, shown);
    } else {
        shown[0] = 0;
        shownCount = 1;
    }
    for (int t = 0; t < 8; ++t) buttons[t] = FindChildByName(kTabButtons[t], 0);
    SetOpen(1, 0, 1);
    position = 0;
    for (int i = 0; i < shownCount; ++i)
        if (shown[i] == remembered) position = i;
}

void CZumoShopTab::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (!on) return;
    for (int t = 0; t < 8; ++t) {
        if (!buttons[t]) continue;
        int at = -1;
        for (int i = 0; i < shownCount; ++i)
            if (shown[i] == t) at = i;
        if (at < 0) {
            buttons[t]->SetOpen(0, 1, 1);
        } else {
            buttons[t]->info.x = 500.0f + 82.0f * static_cast<float>(at - shownCount);
        }
    }
    CZumoWindowBase* l = FindChildByName("LBTN", 0);
    CZumoWindowBase* r = FindChildByName("RBTN", 0);
    if (shownCount < 2) {
        if (l) l->SetOpen(0, 1, 1);
        if (r) r->SetOpen(0, 1, 1);
    }
    if (l) l->info.x = 492.0f - 82.0f * static_cast<float>(shownCount);
}

void CZumoShopTab::Step(int direction) {
    if (shownCount <= 0) return;
    const int before = Current();
    position = (position + direction + shownCount) % shownCount;
    if (Current() != before) MenuPlaySE(2);
}

void CZumoShopTab::Next() { Step(1); }
void CZumoShopTab::Prev() { Step(-1); }

void CZumoShopTab::Select(int value) {
    position = 0;
    for (int i = 0; i < shownCount; ++i)
        if (shown[i] == value) position = i;
}

int CZumoShopTab::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    const int cur = Current();
    if (cur >= 0 && cur < 8 && buttons[cur] && !buttons[cur]->IsFocused()) buttons[cur]->SetFocus(1, 0);
    TickChildTimers(0);
    return r;
}

CZumoWindowBase* CZumoShopTab::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) {
        const int id = hit->info.elementId;
        if (id >= kFirstTabId && id < kFirstTabId + 8) {
            const int before = Current();
            Select(id - kFirstTabId);
            if (Current() != before) MenuPlaySE(2);
        }
    }
    return hit;
}

// ---------------------------------------------------------------- money

void CZumoShopMoney::BindChildren() {
    CZumoWindowBase::BindChildren();
    frameWindow = FindChildByName("WINDOW", 0);
    baseY = info.y;
    SetMode(userValue);
}

void CZumoShopMoney::Setup() {
    CZumoWindowBase::Setup();
    if (GameMain* gm = ShopField()) money = static_cast<int32_t>(gm->fieldState.gold);
    Refresh();
}

void CZumoShopMoney::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (on) SetMode(mode);
}

void CZumoShopMoney::SetMode(int m) {
    mode = m ? 1 : 0;
    for (const char* name : {"SELLPRICETEXT", "SELLPRICE", "TOTALTEXT", "TOTAL"})
        if (CZumoWindowBase* c = FindChildByName(name, 0)) c->SetOpen(mode, 1, 1);
    for (const char* name : {"PRICETEXT", "PRICE", "LEFTTEXT", "LEFT"})
        if (CZumoWindowBase* c = FindChildByName(name, 0)) c->SetOpen(!mode, 1, 1);
    Refresh();
}

void CZumoShopMoney::SetMoney(int m) {
    money = m;
    Refresh();
}

void CZumoShopMoney::SetPrice(int p) {
    price = p;
    Refresh();
}

void CZumoShopMoney::Refresh() {
    char text[32];
    auto put = [&](const char* name, int64_t v) {
        std::snprintf(text, sizeof text, "%8dG", static_cast<int>(v));
        ShowText(this, name, text);
    };
    put("MONEY", money);
    put("PRICE", price);
    put("SELLPRICE", price);
    put("LEFT", static_cast<int64_t>(money) - price);
    put("TOTAL", static_cast<int64_t>(money) + price);
    if (CZumoWindowBase* left = FindChildByName("LEFT", 0))
        left->info.textColor = static_cast<int64_t>(money) - price < 0 ? 0xFFFF0000u : 0xFFFFFFFFu;
}

void CZumoShopMoney::Raise(int up) {
    up = up ? 1 : 0;
    if (raised == up) return;
    raised = up;
    // The take-over move from where the window stands now.
    Rect(&takeOverRect[0], &takeOverRect[1], &takeOverRect[2], &takeOverRect[3]);
    takeOverAlpha = alpha;
    takeOverCount = 0;
    info.y = up ? baseY - 64.0f : baseY;
    slideFrame = 0;
}

int CZumoShopMoney::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    if (slideFrame >= 0) {
        // The frame grows (raised) or shrinks with the move, over its 7 frames.
        slideFrame = std::min(slideFrame + 1, kSlideFrames);
        const float t = static_cast<float>(slideFrame) / kSlideFrames;
        const float h = raised ? kLowHeight + (kHighHeight - kLowHeight) * t : kHighHeight - (kHighHeight - kLowHeight) * t;
        if (frameWindow) frameWindow->info.height = h;
        info.clipBottom = info.clipTop + h;
        if (slideFrame == kSlideFrames) slideFrame = -1;
    }
    return CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
}

// ---------------------------------------------------------------- drum

void CZumoShopDrumMenu::SetRange(int lo, int hi) {
    minimum = lo;
    maximum = std::max(lo, hi);
    const auto lo_f = static_cast<float>(minimum), hi_f = static_cast<float>(maximum);
    value = std::clamp(value, lo_f, hi_f);
    shownValue = std::clamp(shownValue, lo_f, hi_f);
}

void CZumoShopDrumMenu::SetValue(float v, int instant) {
    value = std::clamp(v, static_cast<float>(minimum), static_cast<float>(maximum));
    if (instant) shownValue = lastSounded = value;
}

int CZumoShopDrumMenu::Count() const { return static_cast<int>(std::lround(value)); }

int CZumoShopDrumMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    shownValue += (value - shownValue) * 0.3f;
    if (std::fabs(value - shownValue) < 0.01f) shownValue = value;
    const float lo = static_cast<float>(minimum), hi = static_cast<float>(maximum);
    if (IsOpen() && IsActive() && !MenuPointerMode()) {
        float step = 0;
        if (MenuPressedWithStick(kBtnUp)) step = 1;
        else if (MenuPressedWithStick(kBtnDown)) step = -1;
        else if (MenuPressedWithStick(kBtnLeft)) step = 10;
        else if (MenuPressedWithStick(kBtnRight)) step = -10;
        if (step != 0) value = std::clamp(value + step, lo, hi);
    }
    if (!dragged) value = std::clamp(value + (std::round(value) - value) * 0.75f, lo, hi);
    if (std::lround(lastSounded) != std::lround(value)) {
        MenuPlaySE(3);
        lastSounded = value;
    }
    dragged = 0;
    return r;
}

CZumoWindowBase* CZumoShopDrumMenu::HitTest(int key, int gesture, int phase, int v) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, v);
    TouchInput* touch = MenuTouch();
    if (hit && hit->info.elementId == kDrumId && touch && touch->GetDragState() && info.height > 0) {
        float dx = 0, dy = 0;
        touch->GetDragDelta(&dx, &dy);
        value = std::clamp(value + dy * 2.0f / (info.height / 6.0f), static_cast<float>(minimum),
                           static_cast<float>(maximum));
        dragged = 1;
    }
    return hit;
}

void CZumoShopDrumMenu::Draw(MenuCanvas& canvas) {
    CZumoWindowBase::Draw(canvas);
    if (!IsVisible() || alpha <= 0.001f) return;
    float l, t, rr, b;
    Rect(&l, &t, &rr, &b);
    const float h = info.height, row = h / 6.0f, middle = (t + b) * 0.5f, centre = (l + rr) * 0.5f;
    const int base = static_cast<int>(std::trunc(shownValue));
    const float fraction = shownValue - static_cast<float>(base);
    for (int n = base - 3; static_cast<float>(n) < shownValue + 3.0f; ++n) {
        if (n < minimum || n > maximum) continue;
        const float dy = (static_cast<float>(base - n) + fraction) * row;
        float a = alpha;
        const float far = std::fabs(dy) - h / 4.0f;
        if (far > 0) a *= std::max(0.0f, 1.0f - far / (0.1f * h));
        if (a < 0.001f) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", n);
        int w = 0, lines = 0;
        const float size = (row - 4.0f) / 16.0f;
        canvas.MeasureText(text, 16, size, &w, &lines);
        canvas.Text(static_cast<int>(centre - static_cast<float>(w) * 0.5f), static_cast<int>(middle + dy - row * 0.5f),
                    text, 16, a, size, 0xFFFFFFFFu, 0);
    }
}

// ---------------------------------------------------------------- owned count

void CZumoShopItemNum::Set(int item, int withVariants) {
    char text[16] = " --";
    GameMain* gm = ShopField();
    if (item >= 0 && gm) std::snprintf(text, sizeof text, "%3d", gm->GetItemTotalCount(item, withVariants));
    ShowText(this, "ITEMNUM", text);
}

// ---------------------------------------------------------------- top menu

void CZumoShopTopMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int i = 0; i < 8; ++i) {
        previews[i] = ChildNamed(this, kServices[i].preview);
        Show(previews[i], 0, 1);
    }
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
}

void CZumoShopTopMenu::Setup() {
    CZumoWindowBase::Setup();
    GameMain* gm = ShopField();
    const int offered = gm && gm->selectedShop ? gm->selectedShop->flags : 0;
    ShopServiceSlot slots[8];
    CZumoWindowBase* buttons[8];
    for (int i = 0; i < 8; ++i) {
        buttons[i] = ChildNamed(this, kServices[i].button);
        slots[i] = {buttons[i] ? kServices[i].bit : 0, buttons[i] ? buttons[i]->info.y : 1e9f};
    }
    float ys[8];
    int order[8];
    const int first = LayOutShopServices(slots, 8, offered, ys, order);
    for (int i = 0; i < 8; ++i) {
        if (!buttons[i]) continue;
        if (std::isnan(ys[i])) buttons[i]->SetOpen(0, 1, 1);
        else buttons[i]->info.y = ys[i];
    }
    previewed = nullptr;
    helpShown = -1;
    inputRests = 1;
    if (first >= 0) ShowPreview(buttons[first]);
}

void CZumoShopTopMenu::ShowPreview(CZumoWindowBase* button) {
    previewed = button;
    for (CZumoWindowBase* p : previews) Show(p, 0);
    int service = -1;
    for (int i = 0; i < 8 && button; ++i)
        if (button->info.elementId == kServices[i].id) service = i;
    if (service >= 0 && previews[service]) {
        Show(previews[service], 1);
        if (auto* sell = dynamic_cast<CZumoShopSellMenuSub*>(previews[service])) sell->Rebuild();
        if (auto* mix = dynamic_cast<CZumoShopMixMenuSub*>(previews[service]); mix && mix->kindIndex == 1 && mix->tab) {
            mix->tab->Select(4);
            mix->BuildList();
        }
    }
    for (CZumoWindowBase* p : previews)
        if (p) p->SetActive(0, 0, 1);
}

CZumoWindowBase* CZumoShopTopMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoShopTopMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    CZumoWindowBase* focused = nullptr;
    for (const Service& s : kServices)
        if (CZumoWindowBase* b = ChildNamed(this, s.button); b && b->IsOpen() && b->IsFocused()) focused = b;
    // 1. Input.
    const bool rests = inputRests != 0;
    inputRests = 0;
    if (!rests && !(MenuFieldFlags() & 8)) {
        if (ShopCancelPressed(this)) pending.Set(kExitId, 3, ChildNamed(this, "EXITBTN"));
        else if (ShopPadReadable(this) && focused && MenuPressed(kBtnConfirm))
            pending.Set(focused->info.elementId, 3, focused);
    }
    // 2. Help line.
    if (focused && focused->info.elementId != helpShown) {
        const char* second = "";
        const char* first = ShopHelpText(focused->info.elementId, &second);
        if (caption) caption->SetTexts(first, second);
        helpShown = focused->info.elementId;
    } else if (!focused && helpShown != -1) {
        if (caption) caption->SetTexts(nullptr, nullptr);
        helpShown = -1;
    }
    // 3. Pending hit.
    if (pending.id >= 0) {
        if (pending.window && pending.window->CanInput()) pending.window->SetFocus(1, 0);
        if (pending.event == 3) {
            if (pending.id == kExitId) {
                MenuPlaySE(1);
                RequestClose();
            }
            for (const Service& s : kServices)
                if (pending.id == s.id) {
                    MenuPlaySE(0);
                    if (GameMain* gm = ShopField()) gm->OpenMenu(s.opens, 0, 0, 0, 0, 1);
                }
        }
    }
    // 4. The preview follows the hit button, else the focused one.
    CZumoWindowBase* follow = pending.id >= 0 && pending.id != kExitId ? pending.window : focused;
    if (follow && follow != previewed) ShowPreview(follow);
    TickChildTimers(0);
    pending.Clear();
    return 0;
}

// ---------------------------------------------------------------- sell

void CZumoShopListSub::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    tab = dynamic_cast<CZumoShopTab*>(ChildNamed(this, "TAB"));
    Rebuild();
}

int CZumoShopListSub::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (tab && tab->Current() != builtFor) BuildList();
    return r;
}

void CZumoShopSellMenuSub::Rebuild() {
    if (tab) tab->Rebuild(1, -1);
    BuildList();
}

void CZumoShopSellMenuSub::BuildList() {
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids(CZumoItemListMenu::kMaxEntries);
    const int n = gm ? ShopSellList(*gm, builtFor, ids.data(), CZumoItemListMenu::kMaxEntries) : 0;
    const ItemSubEntry sub{1, -1, -1};
    list->SetItems(ids.data(), nullptr, n, &sub, sizeof sub);
}

void CZumoShopListMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
    tab = dynamic_cast<CZumoShopTab*>(ChildNamed(this, "TAB"));
    itemNum = dynamic_cast<CZumoShopItemNum*>(ChildNamed(this, "ITEMNUM"));
    money = dynamic_cast<CZumoShopMoney*>(ChildNamed(this, "MONEY"));
}

CZumoWindowBase* CZumoShopListMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

void CZumoShopListMenu::ReadInput(bool deciding) {
    if (MenuFieldFlags() & 8) return;
    if (ShopCancelPressed(this)) {
        pending.Set(kExitId, 3, ChildNamed(this, "EXITBTN"));
    } else if (ShopPadReadable(this)) {
        if (deciding && MenuPressed(kBtnConfirm)) pending.Set(kOkId, 3, ChildNamed(this, "OKBTN"));
        else if (!deciding && tab && MenuPressed(5)) tab->Next(), lastShown = -999;
        else if (!deciding && tab && MenuPressed(4)) tab->Prev(), lastShown = -999;
    }
}

bool CZumoShopListMenu::TakeHit(int event) {
    if (pending.window && pending.window->CanInput()) pending.window->SetFocus(1, 0);
    return event == 3;
}

int CZumoShopListMenu::DispatchHit() {
    if (pending.id == kExitId) OnBack(pending.event);
    else if (pending.id == kOkId) OnDecide(pending.event);
    TickChildTimers(1);
    pending.Clear();
    return 0;
}

void CZumoShopCountMenu::BindChildren() {
    CZumoShopListMenu::BindChildren();
    numSelect = ChildNamed(this, "NUMSELECT");
    drum = dynamic_cast<CZumoShopDrumMenu*>(ChildNamed(this, "DRUM"));
    itemBtn = ChildNamed(this, "ITEMBTN");
}

void CZumoShopCountMenu::ReturnToList() {
    state = 0;
    if (CZumoWindowBase* charas = ChildNamed(this, "CHARALIST")) {
        charas->SetSelected(0, 0, 1);
        charas->SetActive(1, 0, 1);
    }
    Show(list, 1);
    Show(tab, 1);
    Show(money, 1);
    Show(numSelect, 0);
    Show(ChildNamed(this, "EQMENU"), 0);
    if (money) money->Raise(0);
}

void CZumoShopCountMenu::EnterCountSelect(int entryKind) {
    state = 1;
    countEntered = 1;
    Show(numSelect, 1);
    Show(list, 0);
    Show(tab, 0);
    if (money) money->Raise(1);
    if (CZumoWindowBase* charas = ChildNamed(this, "CHARALIST")) {
        charas->SetActive(0, 0, 1);
        charas->SetSelected(0, 0, 1);
    }
    if (auto* b = dynamic_cast<CZumoListBtn*>(itemBtn)) {
        const ItemSubEntry subEntry{entryKind, -1, -1};
        b->SetEntry(&chosen, 0, &subEntry, sizeof subEntry);
    }
}

int CZumoShopCountMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    GameMain* gm = ShopField();
    const bool acted = pending.id >= 0;
    ReadInput(state >= 1);
    if (state == 1 && money && gm) money->SetPrice(GetTotalPrice(chosen, drum ? drum->Count() : 1));
    if (state == 0 && list) {
        ShowCursorItem();
        if (!acted && list->decidedRow >= 0 && list->decidedId >= 0) {
            chosen = list->decidedId;
            OnItemDecided(chosen);
        }
    }
    BeforeDispatch();
    return DispatchHit();
}

int CZumoShopCountMenu::ShowCursorItem() {
    GameMain* gm = ShopField();
    int item = list ? list->GetCursorItem() : -1;
    if (item == lastShown) return item;
    if (item < 0 || !gm) item = -1;
    if (caption) caption->SetItem(item);
    if (itemNum) itemNum->Set(item, withVariants);
    if (money) money->SetPrice(item >= 0 ? gm->GetItemCost(item, priceKind) : 0);
    lastShown = item;
    OnCursorItem(item);
    return item;
}

int CZumoShopCountMenu::GetTotalPrice(int item, int count) {
    GameMain* gm = ShopField();
    return gm ? count * gm->GetItemCost(item, priceKind) : 0;
}

void CZumoShopCountMenu::OnBack(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(1);
    if (state == 0) RequestClose();
    else ReturnToList();
}

void CZumoShopSellMenu::BindChildren() {
    CZumoShopCountMenu::BindChildren();
    sub = dynamic_cast<CZumoShopSellMenuSub*>(ChildNamed(this, "SELLMENU"));
}

void CZumoShopSellMenu::Setup() {
    CZumoWindowBase::Setup();
    Show(numSelect, 0, 1);
    lastShown = -1;
    ReturnToList();
}

void CZumoShopSellMenu::OnItemDecided(int item) {
    GameMain* gm = ShopField();
    if (!gm) return;
    if (drum) {
        drum->SetRange(1, gm->GetItemCount(item));
        drum->SetValue(1.0f, 1);
    }
    MenuPlaySE(0);
    EnterCountSelect(1);
}

void CZumoShopSellMenu::OnDecide(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(0);
    GameMain* gm = ShopField();
    if (state != 1 || !gm) return;
    count = drum ? drum->Count() : 1;
    const int unit = gm->GetItemCost(chosen, 3);
    char question[512];
    if (count < 2) std::snprintf(question, sizeof question, kSellOne, unit, ItemName(*gm, chosen));
    else std::snprintf(question, sizeof question, kSellMany, count * unit, ItemName(*gm, chosen), count);
    if (!ShopAsk(*gm, question)) return;
    MenuPlaySE(12);
    const int now = ShopSell(*gm, chosen, count);
    if (money) money->SetMoney(now);
    RebuildAfterSale();
    ReturnToList();
}

void CZumoShopSellMenu::RebuildAfterSale() {
    // The list is closed while the count is chosen, so its row is read from
    // the scroll state rather than from the focused row.
    const int at = list && list->count > 0 ? list->top + list->cursor - 2 : -1;
    if (sub) sub->Rebuild();
    if (list && at >= 0 && list->count > 0) list->SelectIndex(std::min(at, list->count - 1), 1);
    lastShown = -999;
}

// ---------------------------------------------------------------- buy and mix

bool ShopEntryOffered(GameMain& gm, const ShopEntry& e) {
    for (int i = 0; i < 4; ++i)
        if (e.a[i] > 0 && gm.GetFlag(e.a[i]) < e.b[i]) return false;
    return true;
}

namespace {

// The recipe of an item (its base item's row for a generated one).
const MixEntry* RecipeOf(GameMain& gm, int item) {
    const ItemData* row = gm.GetItemRow(item);
    CGame* game = CurrentGame();
    return row && row->id >= 0 && game ? game->tables.GetMixEntry(row->id) : nullptr;
}

bool TakesPart(const MixEntry& m, int i) { return m.items[i] >= 0 && m.counts[i] > 0; }

int64_t Money(GameMain& gm) { return static_cast<int64_t>(gm.fieldState.gold); }

void Pay(GameMain& gm, int64_t amount) {
    gm.fieldState.gold = static_cast<uint32_t>(std::max<int64_t>(Money(gm) - amount, 0));
}

}  // namespace

ShopLimit ShopBuyLimit(GameMain& gm, int item) {
    const int64_t price = gm.GetItemCost(item, 0), have = Money(gm);
    if (have < price) return {kShopNoMoney, 0};
    const int room = gm.GetItemRoomLeft(item);
    const int64_t most = price > 0 ? have / price : 999;
    if (room < 1) return {kShopNoRoom, 0};
    return {kShopAllowed, static_cast<int>(std::min<int64_t>(room, most))};
}

ShopLimit ShopMixLimit(GameMain& gm, int item) {
    const MixEntry* recipe = RecipeOf(gm, item);
    const int64_t cost = recipe ? recipe->cost : 0, have = Money(gm);
    if (have < cost) return {kShopNoMoney, 0};
    int64_t most = cost > 0 ? have / cost : 999;
    for (int i = 0; recipe && i < 4; ++i) {
        if (!TakesPart(*recipe, i)) continue;
        const int owned = gm.GetItemCount(recipe->items[i]);
        if (owned < recipe->counts[i]) return {kShopNoMaterial, 0};
        most = std::min<int64_t>(most, owned / recipe->counts[i]);
    }
    const int room = gm.GetItemRoomLeft(item);
    if (room < 1) return {kShopNoRoom, 0};
    return {kShopAllowed, static_cast<int>(std::min<int64_t>(room, most))};
}

bool ShopMixEntryOffered(GameMain& gm, const ShopEntry& e, int kindIndex) {
    if (!ShopEntryOffered(gm, e) || (e.last != 0 && e.last != (8 << kindIndex))) return false;
    if (kindIndex == 1) {
        // Awakening needs the magic item it starts from.
        const MixEntry* recipe = RecipeOf(gm, e.id);
        if (!recipe || recipe->items[0] < 0 || gm.GetItemCount(recipe->items[0]) < 1) return false;
    }
    return true;
}

int ShopFreeGeneratedRows(GameMain& gm) {
    int n = 0;
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id)
        if (const ItemData* row = gm.GetItemRow(id); row && row->id == -1) ++n;
    return n;
}

void CZumoShopBuyMenuSub::Rebuild() {
    if (tab) tab->Rebuild(TabMode(), -1);
    BuildList();
}

bool CZumoShopBuyMenuSub::IsOffered(GameMain& gm, const ShopEntry& e) { return ShopEntryOffered(gm, e); }

ItemSubEntry CZumoShopBuyMenuSub::InitSelection() { return ItemSubEntry{0, -1, -1}; }

const std::vector<ShopEntry>* CZumoShopBuyMenuSub::GetEntries(GameMain& gm) {
    return gm.selectedShop ? &gm.selectedShop->items : nullptr;
}

void CZumoShopBuyMenuSub::BuildList() {
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids;
    if (const std::vector<ShopEntry>* entries = gm ? GetEntries(*gm) : nullptr)
        for (const ShopEntry& e : *entries)
            if (IsOffered(*gm, e) && gm->GetItemCategoryBit(e.id) == ShopCategoryOfTab(builtFor)) ids.push_back(e.id);
    const ItemSubEntry sub = InitSelection();
    list->SetItems(ids.data(), nullptr, static_cast<int>(std::min<size_t>(ids.size(), CZumoItemListMenu::kMaxEntries)),
                   &sub, sizeof sub);
}

void CZumoShopMixMenuSub::BindChildren() {
    kindIndex = std::clamp(userValue, 0, kShopMixKinds - 1);
    CZumoShopBuyMenuSub::BindChildren();
}

bool CZumoShopMixMenuSub::IsOffered(GameMain& gm, const ShopEntry& e) { return ShopMixEntryOffered(gm, e, kindIndex); }

ItemSubEntry CZumoShopMixMenuSub::InitSelection() { return ItemSubEntry{3 + kindIndex, -1, -1}; }

const std::vector<ShopEntry>* CZumoShopMixMenuSub::GetEntries(GameMain& gm) {
    return gm.selectedShop ? &gm.selectedShop->recipes : nullptr;
}

// ---------------------------------------------------------------- character list

CZumoShopCharaList::CZumoShopCharaList() {
    if (GameMain* gm = ShopField()) gm->UpdatePartyOrder();
}

void CZumoShopCharaList::BindChildren() {
    CZumoWindowBase::BindChildren();
    GameMain* gm = ShopField();
    for (int i = 0; i < kPlaces; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CHARASTATUS%d", i + 1);
        windows[i] = dynamic_cast<CZumoCharaStatus*>(FindChildByName(name, 0));
        if (!windows[i]) continue;
        const int number = gm ? gm->partyOrder[i] : 0;
        if (number < 1) {
            windows[i]->SetOpen(0, 1, 1);
            continue;
        }
        windows[i]->member = number - 1;
        windows[i]->item = -1;
        windows[i]->kind = 0;
        windows[i]->SetItem(-1, 0, 0);
    }
}

void CZumoShopCharaList::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (!on) return;
    GameMain* gm = ShopField();
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && (!gm || gm->partyOrder[i] < 1)) windows[i]->SetOpen(0, 1, 1);
}

void CZumoShopCharaList::Preview(int item, int category, int extra) {
    previewItem = item;
    previewCategory = category;
    for (CZumoCharaStatus* w : windows)
        if (w) w->SetItem(item, category, extra);
}

void CZumoShopCharaList::SetSelected(int on, int instant, int deep) {
    CZumoWindowBase::SetSelected(on, instant, deep);
    if (!on) {
        std::fill(std::begin(notSelectable), std::end(notSelectable), 0);
        return;
    }
    GameMain* gm = ShopField();
    const ItemData* row = gm && previewItem >= 0 ? gm->GetItemRow(previewItem) : nullptr;
    for (int i = 0; i < kPlaces; ++i) {
        CZumoWindowBase* w = windows[i];
        if (!w) continue;
        bool refuse = !gm || gm->partyOrder[i] < 1 || !windows[i]->ok;
        // Two accessories of one icon are never worn together.
        if (!refuse && row && (previewCategory & 4)) {
            const PartyRecord* rec = gm->GetPartyRecord(windows[i]->member);
            for (int s = 0; rec && s < 2; ++s) {
                const ItemData* worn = gm->GetItemRow(rec->equipped[kEquipExtraSlot + s]);
                if (rec->equipped[kEquipExtraSlot + s] >= 0 && worn && worn->icon == row->icon) refuse = true;
            }
        }
        if (refuse) {
            w->SetSelected(0, instant, 1);
            notSelectable[i] = 1;
        }
    }
}

int CZumoShopCharaList::AnyCanEquip(int item) {
    GameMain* gm = ShopField();
    if (!gm) return 0;
    for (int i = 0; i < kPlaces; ++i) {
        const int number = gm->partyOrder[i];
        if (number >= 1 && gm->CanEquipItem(number - 1, item, kEquipKindWeapon | kEquipKindArmour | kEquipKindAccessory) ==
                               kEquipFits)
            return 1;
    }
    return 0;
}

int CZumoShopCharaList::FocusedCharacter() const {
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && !notSelectable[i] && windows[i]->IsOpen() && windows[i]->IsFocused() && windows[i]->CanInput())
            return windows[i]->member;
    return -1;
}

void CZumoShopCharaList::Focus(int place) {
    if (place < 0 || place >= kPlaces || !windows[place]) return;
    for (CZumoCharaStatus* w : windows)
        if (w && w != windows[place]) w->SetFocus(0, 0);
    windows[place]->SetFocus(1, 0);
    selectedChild = windows[place];
}

void CZumoShopCharaList::FocusCharacter(int character) {
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && windows[i]->IsOpen() && windows[i]->member == character) return Focus(i);
    Focus(0);
}

// ---------------------------------------------------------------- mix info

void CZumoShopMixInfo::Set(int item, int count) {
    shown = item;
    GameMain* gm = ShopField();
    const MixEntry* recipe = gm && item >= 0 ? RecipeOf(*gm, item) : nullptr;
    char text[256] = "";
    if (gm && item >= 0) {
        if (count >= 2) std::snprintf(text, sizeof text, kTimes, ItemName(*gm, item), count);
        else std::snprintf(text, sizeof text, "%s", ItemName(*gm, item));
    }
    ShowText(this, "ITEMNAME", text);
    for (int i = 0; i < 4; ++i) {
        char nameKey[16], numKey[16], num[64] = "";
        std::snprintf(nameKey, sizeof nameKey, "MATNAME%d", i + 1);
        std::snprintf(numKey, sizeof numKey, "MATNUM%d", i + 1);
        const char* name = "";
        if (recipe && TakesPart(*recipe, i)) {
            const int owned = gm->GetItemCount(recipe->items[i]);
            const int need = std::max(count, 1) * recipe->counts[i];
            name = ItemName(*gm, recipe->items[i]);
            std::snprintf(num, sizeof num, "#%dc%3d/%3d", owned < recipe->counts[i] ? 900 : 999, owned, need);
        }
        ShowText(this, nameKey, name);
        ShowText(this, numKey, num);
    }
}

void CZumoShopMixInfo::Draw(MenuCanvas& canvas) {
    const bool drawn = updated != 0;
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = ShopField();
    if (!drawn || alpha <= 0.001f || !gm || shown < 0) return;
    const MixEntry* recipe = RecipeOf(*gm, shown);
    if (!recipe) return;
    float a = alpha;
    if (takeOverCount >= 0 && takeOverCount < 7) {
        const float t = static_cast<float>(takeOverCount) / 7.0f;
        a = takeOverAlpha + (alpha - takeOverAlpha) * t;
    }
    for (int i = 0; i < 4; ++i) {
        if (!TakesPart(*recipe, i)) continue;
        char key[16];
        std::snprintf(key, sizeof key, "MATNAME%d", i + 1);
        const CZumoWindowBase* name = FindChildByName(key, 0);
        const ItemData* row = gm->GetItemRow(recipe->items[i]);
        if (name && row) gm->DrawIcon(row->icon, name->rect[0] - 48.0f, name->rect[1] - 4.0f, a, 3.0f);
    }
}

// ---------------------------------------------------------------- buy menu

void CZumoShopBuyMenu::BindChildren() {
    CZumoShopCountMenu::BindChildren();
    charas = dynamic_cast<CZumoShopCharaList*>(ChildNamed(this, "CHARALIST"));
}

void CZumoShopBuyMenu::Setup() {
    CZumoWindowBase::Setup();
    Show(numSelect, 0, 1);
    Show(ChildNamed(this, "EQMENU"), 0, 1);
    lastShown = -1;
    ReturnToList();
}

void CZumoShopBuyMenu::OnCursorItem(int item) {
    GameMain* gm = ShopField();
    if (charas) charas->Preview(item, item >= 0 && gm ? gm->GetItemCategoryBit(item) : 0, 0);
}

const char* CZumoShopBuyMenu::RefusalText(int refusal) const { return refusal == kShopNoRoom ? kNoRoomBuy : kNoMoney; }

void CZumoShopBuyMenu::CheckCanBuy(int item) {
    GameMain* gm = ShopField();
    if (!gm) return;
    const ShopLimit limit = Limit(item);
    if (limit.refusal != kShopAllowed) return ShopNotice(*gm, RefusalText(limit.refusal));
    if (drum) {
        drum->SetRange(1, limit.most);
        drum->SetValue(1.0f, 1);
    }
    MenuPlaySE(0);
    EnterCountSelect(EntryKind());
}

ShopLimit CZumoShopBuyMenu::Limit(int item) {
    GameMain* gm = ShopField();
    return gm ? ShopBuyLimit(*gm, item) : ShopLimit{kShopNoMoney, 0};
}

void CZumoShopBuyMenu::BeforeDispatch() {
    // A tap on a member picks it; a finished tap decides.
    if (state != 2 || pending.id < CZumoShopCharaList::kFirstId ||
        pending.id >= CZumoShopCharaList::kFirstId + CZumoShopCharaList::kPlaces)
        return;
    if (charas) charas->Focus(pending.id - CZumoShopCharaList::kFirstId);
    if (pending.event == 3) pending.Set(kOkId, 3, ChildNamed(this, "OKBTN"));
}

void CZumoShopBuyMenu::FormatConfirmText(char* out, int size, int item, int count, int* sound) {
    GameMain* gm = ShopField();
    const int cost = gm ? gm->GetItemCost(item, 0) : 0;
    const char* name = gm ? ItemName(*gm, item) : "";
    if (count < 2) std::snprintf(out, static_cast<size_t>(size), kBuyOne, cost, name);
    else std::snprintf(out, static_cast<size_t>(size), kBuyMany, count * cost, name, count);
    *sound = 12;
}

void CZumoShopBuyMenu::PayForItems(int item, int count) {
    GameMain* gm = ShopField();
    if (!gm) return;
    Pay(*gm, static_cast<int64_t>(count) * gm->GetItemCost(item, 0));
    if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
}

void CZumoShopBuyMenu::EnterCharaSelect() {
    state = 2;
    Show(numSelect, 0);
    Show(money, 0);
    Show(ChildNamed(this, "EQMENU"), 1);
    if (charas) charas->SetActive(1, 0, 1);
    if (auto* b = dynamic_cast<CZumoListBtn*>(ChildNamed(this, "EQITEMBTN"))) {
        const ItemSubEntry subEntry{EntryKind(), -1, -1};
        b->SetEntry(&chosen, 0, &subEntry, sizeof subEntry);
    }
    if (charas) {
        charas->SetSelected(1, 0, 1);
        charas->FocusCharacter(-1);
    }
}

// A stronger version of the magic item in use (the same effect key) takes
// the effect over as the upgraded one.
void CZumoShopBuyMenu::MarkUpgradedEffect(GameMain& gm, int item) {
    const ItemData* row = gm.GetItemRow(item);
    const int active = gm.fieldState.transformCode;
    if (!row || active < 0) return;
    for (const ItemAttr& a : row->attrs)
        if (a.type == kItemAttrTransform && a.value == active) gm.inventory.transformSource = 1;
}

void CZumoShopBuyMenu::OnDecide(int event) {
    if (!TakeHit(event)) return;
    GameMain* gm = ShopField();
    if (state == 0 || !gm) {
        MenuPlaySE(0);
        return;
    }
    if (state == 2) {
        const int character = charas ? charas->FocusedCharacter() : -1;
        if (character < 0) {
            MenuPlaySE(6);
            return;
        }
        MenuPlaySE(13);
        const int bit = gm->GetItemCategoryBit(chosen);
        if (bit == 1) gm->EquipWeapon(character, chosen);
        else if (bit == 2) gm->EquipSecondSlot(character, chosen);
        else if (bit == 4) gm->EquipExtraSlot(character, chosen, 0);
        lastShown = -999;
        ReturnToList();
        return;
    }
    const int n = drum ? drum->Count() : 1;
    MenuPlaySE(0);
    // Generated pieces each need a free row; paying first would lose the money.
    if (chosen >= kGeneratedItemFirst && ShopFreeGeneratedRows(*gm) < n) return ShopNotice(*gm, kNoRoomGet);
    char question[512];
    int sound = 12;
    FormatConfirmText(question, sizeof question, chosen, n, &sound);
    if (!ShopAsk(*gm, question)) return;
    MenuPlaySE(sound);
    PayForItems(chosen, n);
    for (int i = 0; i < n; ++i) {
        if (chosen < kGeneratedItemFirst) {
            gm->AddItem(chosen);
        } else if (const ItemData* row = gm->GetItemRow(chosen)) {
            const ItemData copy = *row;
            gm->AddGeneratedItem(copy, 0);
        }
    }
    MarkUpgradedEffect(*gm, chosen);
    lastShown = -999;
    if (charas && charas->AnyCanEquip(chosen)) EnterCharaSelect();
    else ReturnToList();
}

// ---------------------------------------------------------------- mix menu

void CZumoShopMixMenu::BindChildren() {
    CZumoShopBuyMenu::BindChildren();
    mixInfo = dynamic_cast<CZumoShopMixInfo*>(ChildNamed(this, "MIXINFO"));
    sub = dynamic_cast<CZumoShopMixMenuSub*>(ChildNamed(this, "MIXMENU"));
}

int CZumoShopMixMenu::EntryKind() const { return 3 + (sub ? sub->kindIndex : 0); }

void CZumoShopMixMenu::ReturnToList() {
    CZumoShopBuyMenu::ReturnToList();
    Show(mixInfo, 1);
    Show(charas, 0);
}

void CZumoShopMixMenu::EnterCountSelect(int entryKind) {
    CZumoShopBuyMenu::EnterCountSelect(entryKind);
    Show(mixInfo, 1);
    Show(charas, 0);
}

void CZumoShopMixMenu::EnterCharaSelect() {
    Show(mixInfo, 0);
    Show(charas, 1);
    CZumoShopBuyMenu::EnterCharaSelect();
}

void CZumoShopMixMenu::OnCursorItem(int item) {
    CZumoShopBuyMenu::OnCursorItem(item);
    if (mixInfo) mixInfo->Set(item, 1);
}

ShopLimit CZumoShopMixMenu::Limit(int item) {
    GameMain* gm = ShopField();
    return gm ? ShopMixLimit(*gm, item) : ShopLimit{kShopNoMoney, 0};
}

int CZumoShopMixMenu::GetTotalPrice(int item, int count) {
    if (mixInfo) mixInfo->Set(item, count);
    return CZumoShopBuyMenu::GetTotalPrice(item, count);
}

const char* CZumoShopMixMenu::RefusalText(int refusal) const {
    return refusal == kShopNoRoom ? kNoRoomGet : refusal == kShopNoMaterial ? kNoMaterial : kNoMoney;
}

void CZumoShopMixMenu::FormatConfirmText(char* out, int size, int item, int count, int* sound) {
    GameMain* gm = ShopField();
    const char* name = gm ? ItemName(*gm, item) : "";
    const char* question = kMixQuestions[std::clamp(EntryKind() - 3, 0, kShopMixKinds - 1)];
    if (count < 2) std::snprintf(out, static_cast<size_t>(size), kMixOne, name, question);
    else std::snprintf(out, static_cast<size_t>(size), kMixMany, name, count, question);
    *sound = 14;
}

void CZumoShopMixMenu::PayForItems(int item, int count) {
    GameMain* gm = ShopField();
    if (!gm) return;
    const MixEntry* recipe = RecipeOf(*gm, item);
    Pay(*gm, static_cast<int64_t>(count) * (recipe ? recipe->cost : 0));
    for (int i = 0; recipe && i < 4; ++i)
        if (TakesPart(*recipe, i)) gm->ConsumeItem(recipe->items[i], count * recipe->counts[i]);
    if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
}

// ---------------------------------------------------------------- temper

namespace {

bool IsJoined(GameMain& gm, int character) { return gm.GetFlag(413 + character) != 0; }

// Takes the piece off the first member wearing it as weapon or armour (it
// goes back to the bag); the member and slot, or -1.
int TakeOff(GameMain& gm, int item, int* secondSlot) {
    for (int c = 0; c < kPartyCount; ++c) {
        const PartyRecord* rec = gm.GetPartyRecord(c);
        if (!rec || !IsJoined(gm, c)) continue;
        if (rec->equipped[kEquipWeaponSlot] == item) {
            gm.EquipWeapon(c, -1);
            *secondSlot = 0;
            return c;
        }
        if (rec->equipped[kEquipSecondSlot] == item) {
            gm.EquipSecondSlot(c, -1);
            *secondSlot = 1;
            return c;
        }
    }
    return -1;
}

}  // namespace

int ShopTemperList(GameMain& gm, int tab, int mode, int excluded, int32_t* ids, int32_t* marks, int capacity) {
    const int bit = ShopCategoryOfTab(tab);
    const bool materials = mode == 8;
    if (!materials && bit != 1 && bit != 2) return 0;
    if (materials && bit != 1 && bit != 2 && bit != 32 && bit != 64 && bit != 128) return 0;
    const int baseBit = gm.GetItemCategoryBit(excluded);
    auto fits = [&](int id) {
        const ItemData* row = gm.GetItemRow(id);
        if (!row || row->id < 0 || row->cost <= 0 || gm.GetItemCategoryBit(id) != bit) return false;
        return !materials || (id != excluded && gm.HasItemPrice(id) && TemperMaterialFits(gm, id, baseBit));
    };
    int n = 0;
    auto add = [&](int id, int mark) {
        if (n >= capacity) return;
        ids[n] = id;
        if (marks) marks[n] = mark;
        ++n;
    };
    // Worn pieces first, each once.
    for (int c = 0; c < kPartyCount; ++c) {
        const PartyRecord* rec = gm.GetPartyRecord(c);
        if (!rec || !IsJoined(gm, c)) continue;
        for (int slot : {kEquipWeaponSlot, kEquipSecondSlot}) {
            const int id = rec->equipped[slot];
            if (id < 0 || !fits(id) || std::find(ids, ids + n, id) != ids + n) continue;
            add(id, 1);
        }
    }
    for (int i = 0;; ++i) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(i);
        if (!e) break;
        if (gm.GetItemCount(e->id) > 0 && fits(e->id)) add(e->id, 0);
    }
    return n;
}

bool ShopTemperHasRoom(GameMain& gm, int base, int material) {
    auto generated = [](int id) { return id >= kGeneratedItemFirst && id < kWorkItemFirst; };
    return ShopFreeGeneratedRows(gm) > 0 || generated(base) || generated(material);
}

int ShopTemper(GameMain& gm, int base, int baseWorn, int material, int materialWorn) {
    if (!ShopTemperHasRoom(gm, base, material)) return -1;
    // Composed before anything is consumed: a generated material's row is
    // freed with its last piece.
    ItemData result{};
    gm.ComposeTemperedItem(result, base, material);
    gm.ClearWorkItemRows();
    gm.SetWorkItemRow(0, result);
    int second = 0;
    if (materialWorn == 1) TakeOff(gm, material, &second);
    Pay(gm, gm.GetItemCost(base, 4));
    gm.ConsumeItem(material, 1);
    int wearer = -1;
    if (baseWorn == 1) wearer = TakeOff(gm, base, &second);
    gm.ConsumeItem(base, 1);
    const int added = gm.AddGeneratedItem(result, 0);
    const int created = added > 0 ? added - 1 : -1;
    if (ItemMaterialSum(result) > 71) PlayRecords::QueueTrophy12();
    if (created >= 0 && wearer >= 0) {
        if (second) gm.EquipSecondSlot(wearer, created);
        else gm.EquipWeapon(wearer, created);
    }
    return created;
}

void CZumoShopTemperMenuSub::BindChildren() {
    listMode = 2;
    excluded = -1;
    CZumoShopListSub::BindChildren();
}

void CZumoShopTemperMenuSub::Rebuild() {
    if (tab) tab->Rebuild(listMode, excluded);
    BuildList();
}

void CZumoShopTemperMenuSub::SetMode(int mode, int excludedItem) {
    listMode = mode;
    excluded = excludedItem;
    Rebuild();
}

void CZumoShopTemperMenuSub::BuildList() {
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids(CZumoItemListMenu::kMaxEntries), marks(CZumoItemListMenu::kMaxEntries);
    const int n =
        gm ? ShopTemperList(*gm, builtFor, listMode, excluded, ids.data(), marks.data(), CZumoItemListMenu::kMaxEntries) : 0;
    const ItemSubEntry sub{listMode, gm && excluded >= 0 ? gm->GetItemCategoryBit(excluded) : -1, -1};
    list->SetItems(ids.data(), marks.data(), n, &sub, sizeof sub);
}

void CZumoShopTemperMenu::BindChildren() {
    CZumoShopListMenu::BindChildren();
    matSelect = ChildNamed(this, "MATSELECT");
    check = ChildNamed(this, "TEMPERCHECK");
    belt = ChildNamed(this, "SELITEMBELT");
    info = dynamic_cast<CZumoItemInfo*>(ChildNamed(this, "ITEMINFO"));
    sub = dynamic_cast<CZumoShopTemperMenuSub*>(ChildNamed(this, "TEMPERMENU"));
}

void CZumoShopTemperMenu::Setup() {
    CZumoWindowBase::Setup();
    base = baseTab = baseWorn = material = materialTab = materialWorn = -1;
    asked = 0;
    lastShown = -1;
    EnterBaseSelect();
}

void CZumoShopTemperMenu::EnterBaseSelect() {
    state = 0;
    Show(list, 1);
    Show(tab, 1);
    Show(belt, 1);
    Show(matSelect, 0);
    Show(check, 0);
    if (money) money->Raise(0);
    if (sub) sub->SetMode(2, -1);
    if (tab && baseTab >= 0) tab->Select(baseTab);
    if (sub) sub->BuildList();
    if (list && base >= 0) list->SelectItem(base, 1);
    lastShown = -999;
}

void CZumoShopTemperMenu::EnterMaterialSelect() {
    state = 1;
    Show(list, 1);
    Show(tab, 1);
    Show(matSelect, 1);
    Show(belt, 0);
    Show(check, 0);
    if (money) money->Raise(0);
    if (sub) sub->SetMode(8, base);
    if (tab && materialTab >= 0) tab->Select(materialTab);
    if (sub) sub->BuildList();
    if (list && material >= 0) list->SelectItem(material, 1);
    lastShown = -999;
}

void CZumoShopTemperMenu::EnterCheck() {
    state = 2;
    if (money) money->Raise(1);
    Show(matSelect, 0);
    Show(list, 0);
    Show(tab, 0);
    Show(check, 1);
}

int CZumoShopTemperMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    GameMain* gm = ShopField();
    const bool acted = pending.id >= 0;
    // 1. Input.
    ReadInput(state == 2);
    if (state < 2 && list && gm) {
        // 2. The row under the cursor.
        int item = list->GetCursorItem();
        if (item != lastShown) {
            if (item < 0) item = -1;
            if (caption) caption->SetItem(item);
            if (itemNum) itemNum->Set(item, 0);
            if (state == 0) {
                if (money) money->SetPrice(item >= 0 ? gm->GetItemCost(item, 4) : 0);
                if (info) info->Show(item, -1);
            } else {
                ItemData row{};
                gm->ComposeTemperedItem(row, base, item);
                gm->ClearWorkItemRows();
                gm->SetWorkItemRow(0, row);
                if (info) info->Show(item >= 0 ? kWorkItemFirst : -1, base);
            }
            lastShown = item;
        }
        // 3. A decided row.
        if (!acted && list->decidedRow >= 0 && list->decidedId >= 0) {
            const int id = list->decidedId, t = tab ? tab->Current() : 0, mark = list->decidedValue;
            if (state == 0) {
                base = id, baseTab = t, baseWorn = mark;
                if (Money(*gm) < gm->GetItemCost(base, 4)) {
                    ShopNotice(*gm, kNoMoney);
                } else {
                    const ItemSubEntry e{2, -1, -1};
                    for (const char* name : {"SELITEMBTN", "SELITEMBTN2"})
                        if (auto* b = dynamic_cast<CZumoListBtn*>(ChildNamed(this, name))) b->SetEntry(&base, baseWorn, &e, sizeof e);
                    MenuPlaySE(0);
                    EnterMaterialSelect();
                }
            } else {
                material = id, materialTab = t, materialWorn = mark;
                const ItemSubEntry m{8, -1, -1}, result{9, -1, base};
                if (auto* b = dynamic_cast<CZumoListBtn*>(ChildNamed(this, "SELMATBTN"))) b->SetEntry(&material, materialWorn, &m, sizeof m);
                const int work = kWorkItemFirst;
                if (auto* b = dynamic_cast<CZumoListBtn*>(ChildNamed(this, "RESULTITEMBTN")))
                    b->SetEntry(&work, baseWorn, &result, sizeof result);
                if (caption) caption->SetItem(kWorkItemFirst);
                if (itemNum) itemNum->Set(-1, 0);
                MenuPlaySE(0);
                EnterCheck();
            }
        }
    }
    // 4. The pending hit.
    return DispatchHit();
}

void CZumoShopTemperMenu::OnBack(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(1);
    if (state == 0) {
        RequestClose();
    } else if (state == 1) {
        material = list ? list->GetCursorItem() : -1;
        materialTab = tab ? tab->Current() : -1;
        EnterBaseSelect();
    } else {
        EnterMaterialSelect();
    }
}

void CZumoShopTemperMenu::OnDecide(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(0);
    GameMain* gm = ShopField();
    if (state != 2 || !gm) return;
    // With no row for the new piece nothing may be paid or consumed.
    if (!ShopTemperHasRoom(*gm, base, material)) {
        ShopNotice(*gm, kNoRoomGet);
        EnterBaseSelect();
        return;
    }
    char question[512];
    bool yes = true;
    if (materialWorn == 1) {
        std::snprintf(question, sizeof question, kTemperWorn, ItemName(*gm, material));
        yes = ShopAsk(*gm, question);
    }
    if (yes) {
        std::snprintf(question, sizeof question, kTemperAsk, gm->GetItemCost(base, 4), ItemName(*gm, base));
        yes = ShopAsk(*gm, question);
    }
    if (yes) {
        MenuPlaySE(14);
        ShopTemper(*gm, base, baseWorn, material, materialWorn);
        if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
        base = baseTab = baseWorn = material = materialTab = materialWorn = -1;
    }
    EnterBaseSelect();
}

// ---------------------------------------------------------------- factory

namespace {
enum ShopClass : int {
    kClassShopTop = 34,
    kClassShopBuy = 35,
    kClassShopBuySub = 36,
    kClassShopSell = 37,
    kClassShopSellSub = 38,
    kClassShopMix = 39,
    kClassShopMixSub = 40,
    kClassShopTemper = 41,
    kClassShopTemperSub = 42,
    kClassShopCharaList = 43,
    kClassShopItemNum = 44,
    kClassShopMoney = 45,
    kClassShopTab = 46,
    kClassShopDrum = 48,
    kClassShopMixInfo = 50,
};
}  // namespace

bool IsShopMenuClass(int classId) {
    switch (classId) {
    case kClassShopTop:
    case kClassShopBuy:
    case kClassShopBuySub:
    case kClassShopSell:
    case kClassShopSellSub:
    case kClassShopMix:
    case kClassShopMixSub:
    case kClassShopTemper:
    case kClassShopTemperSub:
    case kClassShopCharaList:
    case kClassShopItemNum:
    case kClassShopMoney:
    case kClassShopTab:
    case kClassShopDrum:
    case kClassShopMixInfo: return true;
    default: return false;
    }
}

CZumoWindowBase* NewShopMenuWindow(int classId) {
    switch (classId) {
    case kClassShopTop: return NewMenuWindow<CZumoShopTopMenu>();
    case kClassShopBuy: return NewMenuWindow<CZumoShopBuyMenu>();
    case kClassShopBuySub: return NewMenuWindow<CZumoShopBuyMenuSub>();
    case kClassShopSell: return NewMenuWindow<CZumoShopSellMenu>();
    case kClassShopSellSub: return NewMenuWindow<CZumoShopSellMenuSub>();
    case kClassShopMix: return NewMenuWindow<CZumoShopMixMenu>();
    case kClassShopMixSub: return NewMenuWindow<CZumoShopMixMenuSub>();
    case kClassShopTemper: return NewMenuWindow<CZumoShopTemperMenu>();
    case kClassShopTemperSub: return NewMenuWindow<CZumoShopTemperMenuSub>();
    case kClassShopCharaList: return NewMenuWindow<CZumoShopCharaList>();
    case kClassShopItemNum: return NewMenuWindow<CZumoShopItemNum>();
    case kClassShopMoney: return NewMenuWindow<CZumoShopMoney>();
    case kClassShopTab: return NewMenuWindow<CZumoShopTab>();
    case kClassShopDrum: return NewMenuWindow<CZumoShopDrumMenu>();
    case kClassShopMixInfo: return NewMenuWindow<CZumoShopMixInfo>();
    default: return nullptr;
    }
}
