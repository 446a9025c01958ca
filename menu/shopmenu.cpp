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
    "\xa1\xa1\xc9\xe8\xb6\xa8\xa1\xba" "EXTRA\xbc\xbc\xc4\xdc\xa1\xbb\xb0\xb4\xbc\xfc\xa1\xa3",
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
    if (!(MenuFieldFlags() & 8)) {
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

void CZumoShopCountMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
    tab = dynamic_cast<CZumoShopTab*>(ChildNamed(this, "TAB"));
    itemNum = dynamic_cast<CZumoShopItemNum*>(ChildNamed(this, "ITEMNUM"));
    money = dynamic_cast<CZumoShopMoney*>(ChildNamed(this, "MONEY"));
    numSelect = ChildNamed(this, "NUMSELECT");
    drum = dynamic_cast<CZumoShopDrumMenu*>(ChildNamed(this, "DRUM"));
    itemBtn = ChildNamed(this, "ITEMBTN");
}

CZumoWindowBase* CZumoShopCountMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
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

void CZumoShopCountMenu::ReadInput() {
    if (MenuFieldFlags() & 8) return;
    if (ShopCancelPressed(this)) {
        pending.Set(kExitId, 3, ChildNamed(this, "EXITBTN"));
    } else if (ShopPadReadable(this)) {
        if (state == 1 && MenuPressed(kBtnConfirm)) pending.Set(kOkId, 3, ChildNamed(this, "OKBTN"));
        else if (state == 0 && tab && MenuPressed(5)) tab->Next(), lastShown = -999;
        else if (state == 0 && tab && MenuPressed(4)) tab->Prev(), lastShown = -999;
    }
}

int CZumoShopCountMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    if (r) return r;
    GameMain* gm = ShopField();
    const bool acted = pending.id >= 0;
    ReadInput();
    if (state == 1 && money && gm) money->SetPrice(drum ? drum->Count() * gm->GetItemCost(chosen, priceKind) : 0);
    if (state == 0 && list) {
        ShowCursorItem();
        if (!acted && list->decidedRow >= 0 && list->decidedId >= 0) {
            chosen = list->decidedId;
            OnItemDecided(chosen);
        }
    }
    if (pending.id == kExitId) OnBack(pending.event);
    else if (pending.id == kOkId) OnDecide(pending.event);
    TickChildTimers(1);
    pending.Clear();
    return 0;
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
    return item;
}

bool CZumoShopCountMenu::TakeHit(int event) {
    if (pending.window && pending.window->CanInput()) pending.window->SetFocus(1, 0);
    return event == 3;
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

// ---------------------------------------------------------------- buy

bool ShopEntryOffered(GameMain& gm, const ShopEntry& e) {
    for (int i = 0; i < 4; ++i)
        if (e.a[i] > 0 && gm.GetFlag(e.a[i]) < e.b[i]) return false;
    return true;
}

void CZumoShopBuyMenuSub::BuildList() {
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids;
    if (gm && gm->selectedShop)
        for (const ShopEntry& e : gm->selectedShop->items)
            if (ShopEntryOffered(*gm, e) && gm->GetItemCategoryBit(e.id) == ShopCategoryOfTab(builtFor))
                ids.push_back(e.id);
    const ItemSubEntry sub{0, -1, -1};
    list->SetItems(ids.data(), nullptr, static_cast<int>(std::min<size_t>(ids.size(), CZumoItemListMenu::kMaxEntries)),
                   &sub, sizeof sub);
}

void CZumoShopBuyMenu::Setup() {
    CZumoWindowBase::Setup();
    Show(numSelect, 0, 1);
    Show(ChildNamed(this, "EQMENU"), 0, 1);
    lastShown = -1;
    ReturnToList();
}

void CZumoShopBuyMenu::CheckCanBuy(int item) {
    GameMain* gm = ShopField();
    if (!gm) return;
    const int price = gm->GetItemCost(item, 0);
    const int have = static_cast<int>(gm->fieldState.gold);
    if (have < price) return ShopNotice(*gm, kNoMoney);
    const int room = gm->GetItemRoomLeft(item);
    const int most = price > 0 ? have / price : 999;
    if (room < 1) return ShopNotice(*gm, kNoRoomBuy);
    if (drum) {
        drum->SetRange(1, std::min(room, most));
        drum->SetValue(1.0f, 1);
    }
    MenuPlaySE(0);
    EnterCountSelect(0);
}

void CZumoShopBuyMenu::OnDecide(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(0);
    GameMain* gm = ShopField();
    if (state != 1 || !gm) return;
    const int n = drum ? drum->Count() : 1;
    const int cost = gm->GetItemCost(chosen, 0);
    char question[512];
    if (n < 2) std::snprintf(question, sizeof question, kBuyOne, cost, ItemName(*gm, chosen));
    else std::snprintf(question, sizeof question, kBuyMany, n * cost, ItemName(*gm, chosen), n);
    if (!ShopAsk(*gm, question)) return;
    MenuPlaySE(12);
    const int64_t left = static_cast<int64_t>(gm->fieldState.gold) - static_cast<int64_t>(n) * cost;
    gm->fieldState.gold = static_cast<uint32_t>(std::max<int64_t>(left, 0));
    if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
    for (int i = 0; i < n; ++i) {
        if (chosen < 1000) {
            gm->AddItem(chosen);
        } else if (const ItemData* row = gm->GetItemRow(chosen)) {
            gm->AddGeneratedItem(*row, 0);
        }
    }
    lastShown = -999;
    ReturnToList();
}

// ---------------------------------------------------------------- factory

namespace {
enum ShopClass : int {
    kClassShopTop = 34,
    kClassShopBuy = 35,
    kClassShopBuySub = 36,
    kClassShopSell = 37,
    kClassShopSellSub = 38,
    kClassShopItemNum = 44,
    kClassShopMoney = 45,
    kClassShopTab = 46,
    kClassShopDrum = 48,
};
}  // namespace

bool IsShopMenuClass(int classId) {
    switch (classId) {
    case kClassShopTop:
    case kClassShopBuy:
    case kClassShopBuySub:
    case kClassShopSell:
    case kClassShopSellSub:
    case kClassShopItemNum:
    case kClassShopMoney:
    case kClassShopTab:
    case kClassShopDrum: return true;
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
    case kClassShopItemNum: return NewMenuWindow<CZumoShopItemNum>();
    case kClassShopMoney: return NewMenuWindow<CZumoShopMoney>();
    case kClassShopTab: return NewMenuWindow<CZumoShopTab>();
    case kClassShopDrum: return NewMenuWindow<CZumoShopDrumMenu>();
    default: return nullptr;
    }
}
