// The base of the shop's service menus: the list pane with its tab, the
// list menu's input and pending hit, and the count choice.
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

// Rebuild comes last because it works on the list and tab bound just above.
void CZumoShopListSub::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    tab = dynamic_cast<CZumoShopTab*>(ChildNamed(this, "TAB"));
    Rebuild();
}

int CZumoShopListSub::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // builtFor is the tab the list was last filled for. BuildList updates it, so a tab change
    // causes one rebuild, whatever changed the tab.
    if (tab && tab->Current() != builtFor) BuildList();
    return r;
}

void CZumoShopListMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
    tab = dynamic_cast<CZumoShopTab*>(ChildNamed(this, "TAB"));
    itemNum = dynamic_cast<CZumoShopItemNum*>(ChildNamed(this, "ITEMNUM"));
    money = dynamic_cast<CZumoShopMoney*>(ChildNamed(this, "MONEY"));
}

// A hit is only stored in pending here; DispatchHit acts on it later in the update.
CZumoWindowBase* CZumoShopListMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

// Pad presses are turned into the same pending hits that taps produce, with event 3 for a finished
// one. Cancel wins over everything else. Confirm counts only while deciding, and tab paging only
// while the list is in use; -999 then forces the shown item to refresh.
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

// Each event moves the focus to the hit window if it takes input, but only event 3 lets the caller
// act.
bool CZumoShopListMenu::TakeHit(int event) {
    if (pending.window && pending.window->CanInput()) pending.window->SetFocus(1, 0);
    return event == 3;
}

int CZumoShopListMenu::DispatchHit() {
    if (pending.id == kExitId) OnBack(pending.event);
    else if (pending.id == kOkId) OnDecide(pending.event);
    TickChildTimers(1);
    // Cleared after dispatch so that one hit cannot act again in the next update.
    pending.Clear();
    return 0;
}

void CZumoShopCountMenu::BindChildren() {
    CZumoShopListMenu::BindChildren();
    numSelect = ChildNamed(this, "NUMSELECT");
    drum = dynamic_cast<CZumoShopDrumMenu*>(ChildNamed(this, "DRUM"));
    itemBtn = ChildNamed(this, "ITEMBTN");
}

// The common way back from both the count and the member choice, also used for setup. Deselecting
// the party list drops its refusal marks, and activating it lets it follow the cursor again.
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

// Expects chosen to be set already, as the item button takes its entry from it. The party list is
// made inactive and unselected while the count is open.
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
    // Sampled before ReadInput, so only a hit that was already pending holds back a list decision
    // below; a key read in this update does not.
    const bool acted = pending.id >= 0;
    ReadInput(state >= 1);
    // The total follows the drum on every update; without a drum the count is 1.
    if (state == 1 && money && gm) money->SetPrice(GetTotalPrice(chosen, drum ? drum->Count() : 1));
    if (state == 0 && list) {
        ShowCursorItem();
        if (!acted && list->decidedRow >= 0 && list->decidedId >= 0) {
            // chosen must be stored first, since the handler may go straight to EnterCountSelect,
            // which reads it.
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
    // Repeated calls for the same item end here, which keeps the caption and previews from being
    // set again every update.
    if (item == lastShown) return item;
    // Without a field the item becomes -1, so the price lookup below never uses a null gm.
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
    // From the list, back closes the menu; from either later state it goes one step back to the
    // list.
    if (state == 0) RequestClose();
    else ReturnToList();
}
