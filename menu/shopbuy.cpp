// The buy menu: what a shop offers, the buy limit, the party list that
// previews and equips a bought piece, and the purchase.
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

// "持有数已达上限，所以无法购买。"
constexpr const char* kNoRoomBuy =
    "\xb3\xd6\xd3\xd0\xca\xfd\xd2\xd1\xb4\xef\xc9\xcf\xcf\xde\xa3\xac\xcb\xf9\xd2\xd4\xce\xde\xb7\xa8\xb9\xba\xc2\xf2\xa1\xa3";
// "要用%dG购入「%s」吗？" and "要用%dG金购入「%s×%d」吗？"
constexpr const char* kBuyOne = "\xd2\xaa\xd3\xc3%dG\xb9\xba\xc8\xeb\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";
// The conversions take the total, the name and the count, in that order, so the arguments in
// FormatConfirmText must keep it.
constexpr const char* kBuyMany = "\xd2\xaa\xd3\xc3%dG\xbd\xf0\xb9\xba\xc8\xeb\xa1\xb8%s\xa1\xc1%d\xa1\xb9\xc2\xf0\xa3\xbf";

}  // namespace

// An entry carries up to four flag conditions, and all of them must hold. A slot whose a is zero
// or less is no condition, so an entry without any positive a is offered unconditionally. With a =
// 12 and b = 3, flag 12 at 2 hides the entry, while 3 or more shows it.
bool ShopEntryOffered(GameMain& gm, const ShopEntry& e) {
    for (int i = 0; i < 4; ++i)
        if (e.a[i] > 0 && gm.GetFlag(e.a[i]) < e.b[i]) return false;
    return true;
}

// The price is tested before the room, so a player short of both hears about the money. When the
// answer is kShopAllowed the amount is at least 1, since both the quotient and the room are. With
// 1000 gold, a price of 300 and room for 5, the quotient is 3 and so is the limit. A free item has
// no quotient; 999 stands in, and the room normally decides.
ShopLimit ShopBuyLimit(GameMain& gm, int item) {
    const int64_t price = gm.GetItemCost(item, 0), have = Money(gm);
    if (have < price) return {kShopNoMoney, 0};
    const int room = gm.GetItemRoomLeft(item);
    const int64_t most = price > 0 ? have / price : 999;
    if (room < 1) return {kShopNoRoom, 0};
    return {kShopAllowed, static_cast<int>(std::min<int64_t>(room, most))};
}

// A generated row is free while its id is -1. The range stops before kWorkItemFirst, and an index
// without a row is not counted. OnDecide compares the result with the number of pieces wanted
// before it takes any money.
int ShopFreeGeneratedRows(GameMain& gm) {
    int n = 0;
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id)
        if (const ItemData* row = gm.GetItemRow(id); row && row->id == -1) ++n;
    return n;
}

// The tab goes first because BuildList filters by whichever tab is current after the tab's own
// rebuild.
void CZumoShopBuyMenuSub::Rebuild() {
    if (tab) tab->Rebuild(TabMode(), -1);
    BuildList();
}

bool CZumoShopBuyMenuSub::IsOffered(GameMain& gm, const ShopEntry& e) { return ShopEntryOffered(gm, e); }

ItemSubEntry CZumoShopBuyMenuSub::InitSelection() { return ItemSubEntry{0, -1, -1}; }

// The pointer refers to the selected shop's own list, not to a copy. Null means no shop is
// selected, and BuildList then fills the pane with nothing.
const std::vector<ShopEntry>* CZumoShopBuyMenuSub::GetEntries(GameMain& gm) {
    return gm.selectedShop ? &gm.selectedShop->items : nullptr;
}

void CZumoShopBuyMenuSub::BuildList() {
    // Recorded before the check for a list, so that Update in the base class sees the tab as
    // handled and does not call this again every frame.
    builtFor = tab ? tab->Current() : 0;
    GameMain* gm = ShopField();
    if (!list) return;
    std::vector<int32_t> ids;
    if (const std::vector<ShopEntry>* entries = gm ? GetEntries(*gm) : nullptr)
        for (const ShopEntry& e : *entries)
            if (IsOffered(*gm, e) && gm->GetItemCategoryBit(e.id) == ShopCategoryOfTab(builtFor)) ids.push_back(e.id);
    const ItemSubEntry sub = InitSelection();
    // Offered entries beyond kMaxEntries are dropped from the end; the others keep the order of
    // the shop's list.
    list->SetItems(ids.data(), nullptr, static_cast<int>(std::min<size_t>(ids.size(), CZumoItemListMenu::kMaxEntries)),
                   &sub, sizeof sub);
}

// ---------------------------------------------------------------- character list

CZumoShopCharaList::CZumoShopCharaList() {
    // BindChildren and the selection rules read partyOrder, so it is brought up to date before any
    // window is bound.
    if (GameMain* gm = ShopField()) gm->UpdatePartyOrder();
}

// Ties each place to a status window and a party member. Child names count from 1 and places from
// 0, so CHARASTATUS1 is place 0. A missing child leaves a null pointer, which the other methods
// skip.
void CZumoShopCharaList::BindChildren() {
    CZumoWindowBase::BindChildren();
    GameMain* gm = ShopField();
    for (int i = 0; i < kPlaces; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CHARASTATUS%d", i + 1);
        windows[i] = dynamic_cast<CZumoCharaStatus*>(FindChildByName(name, 0));
        if (!windows[i]) continue;
        const int number = gm ? gm->partyOrder[i] : 0;
        // partyOrder holds member numbers from 1, and anything lower marks an empty place. A 3
        // there becomes member index 2; an empty place is closed at once and gets no member.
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

// Empty places must stay shut whenever the list opens, so they are closed again after the base
// call, which might have opened them with the rest.
void CZumoShopCharaList::SetOpen(int on, int instant, int deep) {
    CZumoWindowBase::SetOpen(on, instant, deep);
    if (!on) return;
    GameMain* gm = ShopField();
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && (!gm || gm->partyOrder[i] < 1)) windows[i]->SetOpen(0, 1, 1);
}

// The item and category are kept as well as passed on: SetSelected needs them later for the
// accessory rule, when the cursor no longer reports an item.
void CZumoShopCharaList::Preview(int item, int category, int extra) {
    previewItem = item;
    previewCategory = category;
    for (CZumoCharaStatus* w : windows)
        if (w) w->SetItem(item, category, extra);
}

// Selecting the list marks the places that may not be chosen, and deselecting clears every mark.
// Marks are only added while selecting, so a deselect has to come between two selections;
// ReturnToList and EnterCountSelect both do one.
void CZumoShopCharaList::SetSelected(int on, int instant, int deep) {
    CZumoWindowBase::SetSelected(on, instant, deep);
    if (!on) {
        std::fill(std::begin(notSelectable), std::end(notSelectable), 0);
        return;
    }
    GameMain* gm = ShopField();
    // A negative previewItem gives no row, which switches the accessory rule off below.
    const ItemData* row = gm && previewItem >= 0 ? gm->GetItemRow(previewItem) : nullptr;
    for (int i = 0; i < kPlaces; ++i) {
        CZumoWindowBase* w = windows[i];
        if (!w) continue;
        // Without a field, a member or the status window's own ok, the place is refused before any
        // equipment is looked at.
        bool refuse = !gm || gm->partyOrder[i] < 1 || !windows[i]->ok;
        // Two accessories of one icon are never worn together.
        if (!refuse && row && (previewCategory & 4)) {
            const PartyRecord* rec = gm->GetPartyRecord(windows[i]->member);
            for (int s = 0; rec && s < 2; ++s) {
                const ItemData* worn = gm->GetItemRow(rec->equipped[kEquipExtraSlot + s]);
                if (rec->equipped[kEquipExtraSlot + s] >= 0 && worn && worn->icon == row->icon) refuse = true;
            }
        }
        // The base call selected the list as a whole, so a refused place is deselected
        // individually afterwards. The mark also keeps FocusedCharacter from returning its member.
        if (refuse) {
            w->SetSelected(0, instant, 1);
            notSelectable[i] = 1;
        }
    }
}

// Stops at the first party member for whom the item fits as weapon, armour or accessory. Any
// result other than kEquipFits counts as no. The rule about equal icons is not part of this test;
// SetSelected applies it once the choice opens.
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

// Returns a member index, not a place. A place counts only if it is unmarked, open, focused and
// taking input; -1 tells OnDecide to sound a refusal and stay in the choice.
int CZumoShopCharaList::FocusedCharacter() const {
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && !notSelectable[i] && windows[i]->IsOpen() && windows[i]->IsFocused() && windows[i]->CanInput())
            return windows[i]->member;
    return -1;
}

// Focus is taken from the other places first, so that one place at most holds it when
// FocusedCharacter searches. An invalid place or a missing window changes nothing.
void CZumoShopCharaList::Focus(int place) {
    if (place < 0 || place >= kPlaces || !windows[place]) return;
    for (CZumoCharaStatus* w : windows)
        if (w && w != windows[place]) w->SetFocus(0, 0);
    windows[place]->SetFocus(1, 0);
    selectedChild = windows[place];
}

// A member that no open place shows falls back to place 0. EnterCharaSelect relies on this by
// passing -1.
void CZumoShopCharaList::FocusCharacter(int character) {
    for (int i = 0; i < kPlaces; ++i)
        if (windows[i] && windows[i]->IsOpen() && windows[i]->member == character) return Focus(i);
    Focus(0);
}

// ---------------------------------------------------------------- buy menu

void CZumoShopBuyMenu::BindChildren() {
    CZumoShopCountMenu::BindChildren();
    // The base class finds the same child by name as a plain window; the typed pointer is needed
    // for Preview, Focus and FocusCharacter.
    charas = dynamic_cast<CZumoShopCharaList*>(ChildNamed(this, "CHARALIST"));
}

void CZumoShopBuyMenu::Setup() {
    CZumoWindowBase::Setup();
    Show(numSelect, 0, 1);
    Show(ChildNamed(this, "EQMENU"), 0, 1);
    // With -1 the first real item under the cursor counts as a change for ShowCursorItem, while a
    // cursor without an item counts as already shown.
    lastShown = -1;
    ReturnToList();
}

// Called by ShowCursorItem when the item changes. An item of -1 goes on with category 0, which
// empties the remembered preview too.
void CZumoShopBuyMenu::OnCursorItem(int item) {
    GameMain* gm = ShopField();
    if (charas) charas->Preview(item, item >= 0 && gm ? gm->GetItemCategoryBit(item) : 0, 0);
}

const char* CZumoShopBuyMenu::RefusalText(int refusal) const { return refusal == kShopNoRoom ? kNoRoomBuy : kNoMoney; }

// A refusal only raises the notice and leaves the state alone, so the list stays in use. Otherwise
// the drum is limited to what ShopBuyLimit allows, which is why OnDecide does not test money or
// room for plain items again.
void CZumoShopBuyMenu::CheckCanBuy(int item) {
    GameMain* gm = ShopField();
    if (!gm) return;
    const ShopLimit limit = Limit(item);
    if (limit.refusal != kShopAllowed) return ShopNotice(*gm, RefusalText(limit.refusal));
    if (drum) {
        // The range is set before the value, so the starting count of 1 falls within the new
        // bounds.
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

// Runs between reading input and DispatchHit. Only the member choice, state 2, reacts; other hits
// pass through unchanged.
void CZumoShopBuyMenu::BeforeDispatch() {
    // A tap on a member picks it; a finished tap decides.
    if (state != 2 || pending.id < CZumoShopCharaList::kFirstId ||
        pending.id >= CZumoShopCharaList::kFirstId + CZumoShopCharaList::kPlaces)
        return;
    // Ids from kFirstId onward map to places, so kFirstId + 2 focuses place 2. Focus must move
    // before the hit becomes an OK, because OnDecide asks FocusedCharacter who was picked.
    if (charas) charas->Focus(pending.id - CZumoShopCharaList::kFirstId);
    if (pending.event == 3) pending.Set(kOkId, 3, ChildNamed(this, "OKBTN"));
}

// A single piece uses the short question; larger counts name the total and the count, so 3 pieces
// at 120 ask about 360. The sound is returned rather than played, since OnDecide plays it only
// after a yes.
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
    // The count is widened before the multiplication, so the total is formed in 64 bits. Pay stops
    // at zero gold.
    Pay(*gm, static_cast<int64_t>(count) * gm->GetItemCost(item, 0));
    if (money) money->SetMoney(static_cast<int>(gm->fieldState.gold));
}

// Entered after a purchase that someone in the party can equip. The chosen item is already owned
// here, so leaving through OnBack only skips equipping.
void CZumoShopBuyMenu::EnterCharaSelect() {
    state = 2;
    Show(numSelect, 0);
    Show(money, 0);
    Show(ChildNamed(this, "EQMENU"), 1);
    // EnterCountSelect made the list inactive, so it has to be activated before a member can be
    // picked.
    if (charas) charas->SetActive(1, 0, 1);
    if (auto* b = dynamic_cast<CZumoListBtn*>(ChildNamed(this, "EQITEMBTN"))) {
        const ItemSubEntry subEntry{EntryKind(), -1, -1};
        b->SetEntry(&chosen, 0, &subEntry, sizeof subEntry);
    }
    if (charas) {
        // Selecting first sets the refusal marks from the last preview; the focus is placed
        // afterwards.
        charas->SetSelected(1, 0, 1);
        charas->FocusCharacter(-1);
    }
}

// A stronger version of the magic item in use (the same effect key) takes
// the effect over as the upgraded one.
void CZumoShopBuyMenu::MarkUpgradedEffect(GameMain& gm, int item) {
    // The match is between a transform attribute's value and transformCode: with 7 in use, a row
    // with a transform value of 7 sets transformSource to 1.
    const ItemData* row = gm.GetItemRow(item);
    const int active = gm.fieldState.transformCode;
    // A negative transformCode means no effect is in use.
    if (!row || active < 0) return;
    for (const ItemAttr& a : row->attrs)
        if (a.type == kItemAttrTransform && a.value == active) gm.inventory.transformSource = 1;
}

// What a decision does depends on the state: 0 only sounds, 2 equips the bought piece on the
// focused member, and the count choice asks, pays and adds the items. Only event 3 gets past
// TakeHit.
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
        // The category bit selects the slot: 1 weapon, 2 second slot, 4 extra slot. Other bits
        // equip nothing, but the menu still returns to the list.
        const int bit = gm->GetItemCategoryBit(chosen);
        if (bit == 1) gm->EquipWeapon(character, chosen);
        else if (bit == 2) gm->EquipSecondSlot(character, chosen);
        else if (bit == 4) gm->EquipExtraSlot(character, chosen, 0);
        // No cursor item equals -999, so the next ShowCursorItem refreshes the caption, number,
        // price and party preview even if the cursor has not moved.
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
    // Any answer but yes returns before payment and leaves the count choice open with its value.
    if (!ShopAsk(*gm, question)) return;
    MenuPlaySE(sound);
    // The whole sum is paid once, before the loop adds the pieces singly.
    PayForItems(chosen, n);
    for (int i = 0; i < n; ++i) {
        if (chosen < kGeneratedItemFirst) {
            gm->AddItem(chosen);
        } else if (const ItemData* row = gm->GetItemRow(chosen)) {
            // The row is copied out so that the source of the new piece does not refer into the
            // item table while a piece is being added to it.
            const ItemData copy = *row;
            gm->AddGeneratedItem(copy, 0);
        }
    }
    MarkUpgradedEffect(*gm, chosen);
    lastShown = -999;
    // Pieces that nobody can equip skip the member choice.
    if (charas && charas->AnyCanEquip(chosen)) EnterCharaSelect();
    else ReturnToList();
}
