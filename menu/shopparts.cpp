// The small windows the shop menus share: the category tab and the tabs
// an item list offers, the money window with its slide, the count drum and
// the owned count.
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
#include "menu/shopcommon.h"

using namespace shopmenu;

namespace {

// Indexed by tab value, in display order and not in bit order: bit 8 comes first as tab 0, and bit
// 1 is tab 1. kTabButtons and the element ids from kFirstTabId follow the same order, so a change
// here must be made there too.
constexpr int kCategoryOfTab[8] = {8, 1, 2, 4, 16, 32, 64, 128};
constexpr const char* kTabButtons[8] = {"TOOLBTN",      "WEAPONBTN",     "ARMORBTN",    "ACCBTN",
                                        "MAGICITEMBTN", "MINERALMATBTN", "BEASTMATBTN", "PLANTMATBTN"};
constexpr int kFirstTabId = 137;
constexpr int kDrumId = 145;

// A material value above the threshold: 1 for weapons and armour, 0 for materials.
bool HasMaterialAbove(const ItemData& row, int threshold) {
    // One value above the threshold is enough; the values are not added up.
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
    // The shared bit keeps weapons with weapons and armour with armour: a weapon (1) offered to an
    // armour base (2) gives 0. Materials, below, go with either base.
    if (bit == 1 || bit == 2) return (bit & baseBit) != 0 && HasMaterialAbove(*row, 1);
    if (bit == 32 || bit == 64 || bit == 128) return HasMaterialAbove(*row, 0);
    return false;
}

int ShopTabOfCategory(int categoryBit) {
    for (int t = 0; t < 8; ++t)
        if (kCategoryOfTab[t] == categoryBit) return t;
    // Zero, combined bits and unknown bits all end here, and the mark step of ShopTabValues then
    // ignores the item.
    return -1;
}

int ShopCategoryOfTab(int tab) { return tab >= 0 && tab < 8 ? kCategoryOfTab[tab] : 0; }

// Each mode first marks the tabs it finds, so any number of items in one category yields one tab,
// and the marks are then written out in ascending order. Only the counted entries of out are
// written; the caller has to preset the rest.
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
        // Mode 5, for example, gives kind 32, matching index 2 of the mix kinds.
        const int kind = 8 << (mode - 3);
        for (const ShopEntry& e : shop->recipes)
            if (e.last == 0 || e.last == kind) mark(e.id);
    } else if (mode == 2) {
        // Weapons and armour in the bag or worn; the weapon tab when none.
        for (int id = 0; id < kWorkItemFirst; ++id) {
            // The loop stops before the generated ids. Asking for the total with variants is what
            // lets a generated or worn piece mark the tab through its base id.
            const int bit = gm.GetItemCategoryBit(id);
            if ((bit == 1 || bit == 2) && gm.GetItemTotalCount(id, 1) > 0) mark(id);
        }
        if (!present[1] && !present[2]) present[1] = true;
    } else if (mode == 8) {
        const int baseBit = gm.GetItemCategoryBit(excluded);
        for (int id = 0; id < kWorkItemFirst; ++id)
            if (id != excluded && gm.GetItemTotalCount(id, 1) >= 1 && TemperMaterialFits(gm, id, baseBit)) mark(id);
        // Keeps only tab 5 (bit 32), and only if it was already marked. If it was not, the
        // fallback at the end supplies tab 0.
        if (gm.GetFlag(520) != 0)
            for (int t = 0; t < 8; ++t) present[t] = present[t] && t == 5;
    }
    int n = 0;
    for (int t = 0; t < 8; ++t)
        if (present[t]) out[n++] = t;
    // The result therefore holds at least one tab, and Current has a real value to return.
    if (n == 0) out[n++] = 0;
    return n;
}

// ---------------------------------------------------------------- tab

void CZumoShopTab::BindChildren() {
    CZumoWindowBase::BindChildren();
    // The layout's value applies only while no mode has been set, so a mode chosen earlier
    // survives binding.
    if (mode < 0) mode = userValue;
    Rebuild(-1, -1);
}

void CZumoShopTab::Rebuild(int m, int excluded) {
    if (m >= 0) mode = m;
    // The value is remembered, not the position, because the set of tabs may change. With 0, 1, 5
    // shown and 5 selected, a rebuild to 1, 5 moves the position from 2 to 1. A value that has
    // gone falls back to the first tab.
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
    // Must follow the new tab values and the button lookup, since SetOpen uses both to hide and
    // place the buttons.
    SetOpen(1, 0, 1);
    position = 0;
    for (int i = 0; i < shownCount; ++i)
        if (shown[i] == remembered) position = i;
}

void CZumoShopTab::SetOpen(int on, int instant, int deep) {
    // The base call comes first because a deep open also reaches the children; the buttons without
    // a tab are closed again afterwards.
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
            // The row is aligned to the right, 82 apart: three tabs stand at 254, 336 and 418, and
            // the last one is at 418 for any count.
            buttons[t]->info.x = 500.0f + 82.0f * static_cast<float>(at - shownCount);
        }
    }
    CZumoWindowBase* l = FindChildByName("LBTN", 0);
    CZumoWindowBase* r = FindChildByName("RBTN", 0);
    if (shownCount < 2) {
        if (l) l->SetOpen(0, 1, 1);
        if (r) r->SetOpen(0, 1, 1);
    }
    // Sits 8 to the left of the first tab, for example 246 when three tabs start at 254.
    if (l) l->info.x = 492.0f - 82.0f * static_cast<float>(shownCount);
}

void CZumoShopTab::Step(int direction) {
    if (shownCount <= 0) return;
    const int before = Current();
    // Adding the count before the remainder keeps a step back from 0 positive: with three tabs, (0
    // - 1 + 3) % 3 is 2.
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
    // Step and Select only change the position; the focus catches up with it here on the next
    // update.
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
            // Element ids count up from the first tab id, so 142 selects tab value 5. A value that
            // is not shown would select the first tab.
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
    // Raise measures both of its positions from this, so binding has to happen while the window
    // stands at its layout height.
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
    // Opening can bring back both groups of price fields, so the mode is applied again to close
    // the group that does not belong to it.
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
    // With 1200 money and a price of 1500 this shows -300, in red by the test below, and TOTAL
    // shows 2700. Both modes' fields are filled each time, so switching modes needs no new
    // amounts.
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
    // The target position is set at once, and the take-over covers the distance from the rectangle
    // saved above, which is why that had to be read first. The 64 equals the growth of the frame,
    // so its lower edge ends where it was.
    info.y = up ? baseY - 64.0f : baseY;
    slideFrame = 0;
}

int CZumoShopMoney::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    if (slideFrame >= 0) {
        // The frame grows (raised) or shrinks with the move, over its 7 frames.
        slideFrame = std::min(slideFrame + 1, kSlideFrames);
        // The frame counter is advanced before use, so t runs from 1/7 to exactly 1. Raised, the
        // third step gives a height of about 66.4, and the clip follows it.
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
    // An upper limit below the lower one collapses the range to the lower one, which keeps the
    // clamps valid.
    maximum = std::max(lo, hi);
    const auto lo_f = static_cast<float>(minimum), hi_f = static_cast<float>(maximum);
    value = std::clamp(value, lo_f, hi_f);
    shownValue = std::clamp(shownValue, lo_f, hi_f);
}

void CZumoShopDrumMenu::SetValue(float v, int instant) {
    value = std::clamp(v, static_cast<float>(minimum), static_cast<float>(maximum));
    // An instant change also moves lastSounded, so the next update stays silent. Otherwise the
    // display glides to the value and a new number makes its sound.
    if (instant) shownValue = lastSounded = value;
}

int CZumoShopDrumMenu::Count() const { return static_cast<int>(std::lround(value)); }

int CZumoShopDrumMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // Only the display lags: each update covers 30 percent of the gap, so going from 1 to 11 shows
    // 4, then 6.1, and snaps once closer than 0.01.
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
    // Without a drag the value settles on the nearest whole number, from 4.4 to 4.1 and then
    // 4.025. While dragged it may rest between two numbers.
    if (!dragged) value = std::clamp(value + (std::round(value) - value) * 0.75f, lo, hi);
    if (std::lround(lastSounded) != std::lround(value)) {
        MenuPlaySE(3);
        lastSounded = value;
    }
    // HitTest sets this again while a drag is on the drum, so settling resumes once the drag ends.
    dragged = 0;
    return r;
}

CZumoWindowBase* CZumoShopDrumMenu::HitTest(int key, int gesture, int phase, int v) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, v);
    TouchInput* touch = MenuTouch();
    if (hit && hit->info.elementId == kDrumId && touch && touch->GetDragState() && info.height > 0) {
        float dx = 0, dy = 0;
        touch->GetDragDelta(&dx, &dy);
        // Half a row of movement is one step: at height 240 a row is 40, and dragging down by 20
        // adds 1. The height test above prevents a division by zero.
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
        // Larger numbers stand above the middle. At 5.25 the 5 is drawn a quarter row below it and
        // the 6 three quarters of a row above.
        const float dy = (static_cast<float>(base - n) + fraction) * row;
        float a = alpha;
        const float far = std::fabs(dy) - h / 4.0f;
        // Numbers are fully visible up to a quarter of the height from the middle and fade out
        // over the next tenth. At height 240 that means from 60 to 84.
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
    // The dashes stay when there is no item or no field.
    char text[16] = " --";
    GameMain* gm = ShopField();
    if (item >= 0 && gm) std::snprintf(text, sizeof text, "%3d", gm->GetItemTotalCount(item, withVariants));
    ShowText(this, "ITEMNUM", text);
}
