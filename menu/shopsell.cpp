// The sell menu: the sellable list of a tab, the sale and its question.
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

// "要以%dG售出「%s」吗？" and "要以%dG售出「%s×%d」吗？"
constexpr const char* kSellOne = "\xd2\xaa\xd2\xd4%dG\xca\xdb\xb3\xf6\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";
constexpr const char* kSellMany = "\xd2\xaa\xd2\xd4%dG\xca\xdb\xb3\xf6\xa1\xb8%s\xa1\xc1%d\xa1\xb9\xc2\xf0\xa3\xbf";

}  // namespace

// Walks the sorted item index from entry 0 and stops at the first null entry or once out holds
// capacity ids, so the result keeps the index order. A row needs a held count above zero, the
// category bit of the tab and a price. Returns how many ids were written.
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

// The sum is done in 64 bits and capped at kShopMoneyCap before it is narrowed back to the gold
// field. With 1000 gold, 3 pieces at 200 give 1600. Returns the new total so the caller can show
// it.
int ShopSell(GameMain& gm, int item, int count) {
    const int64_t gain = static_cast<int64_t>(std::max(count, 0)) * gm.GetItemCost(item, 3);
    const int64_t money = std::min<int64_t>(static_cast<int64_t>(gm.fieldState.gold) + gain, kShopMoneyCap);
    gm.fieldState.gold = static_cast<uint32_t>(money);
    PlayRecords::UpdateMaxMoney(static_cast<int>(money));
    gm.ConsumeItem(item, count);
    return static_cast<int>(money);
}

void CZumoShopSellMenuSub::Rebuild() {
    // The tab goes first because BuildList takes the category from its current selection.
    if (tab) tab->Rebuild(1, -1);
    BuildList();
}

void CZumoShopSellMenuSub::BuildList() {
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids(CZumoItemListMenu::kMaxEntries);
    // Without a game the count stays 0, which leaves the list with no rows.
    const int n = gm ? ShopSellList(*gm, builtFor, ids.data(), CZumoItemListMenu::kMaxEntries) : 0;
    const ItemSubEntry sub{1, -1, -1};
    list->SetItems(ids.data(), nullptr, n, &sub, sizeof sub);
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
        // The drum stops at the held count, so a sale cannot ask for more pieces than the bag has.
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
    // A refusal returns before anything changes, so the chosen count stays on screen.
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
    // Clamps for a row that sold out: from index 4 of 5 rows, 4 rows remain and index 3 is
    // selected.
    if (list && at >= 0 && list->count > 0) list->SelectIndex(std::min(at, list->count - 1), 1);
    lastShown = -999;
}
