// The equipment menu, its slot window and the member selector.
#include "menu/equipmenu.h"

#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/padstate.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/partydata.h"
#include "menu/autoequip.h"
#include "menu/charapreview.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/statuspanels.h"

namespace {

// Game text (code page 936): the caption of an empty slot, and the notice.
constexpr const char* kEquipWeaponText = "\xa1\xa1\xa1\xa1\xa1\xa1#32S\xd7\xb0\xb1\xb8\xce\xe4\xc6\xf7\xa1\xa3";
constexpr const char* kEquipArmourText = "\xa1\xa1\xa1\xa1\xa1\xa1#32S\xd7\xb0\xb1\xb8\xb7\xc0\xbe\xdf\xa1\xa3";
constexpr const char* kEquipAccessoryText = "\xa1\xa1\xa1\xa1\xa1\xa1#32S\xd7\xb0\xb1\xb8\xc5\xe4\xca\xce\xa1\xa3";
constexpr const char* kStrongestNotice = "\xb8\xfc\xbb\xbb\xce\xaa\xd7\xee\xc7\xbf\xd7\xb0\xb1\xb8\xa1\xa3";

constexpr const char* kMemberButtons[6] = {"TUMOBTN", "MAKTOBTN", "SULDEBTN", "IRVAXBTN", "OVIMARABTN", "QUELBABTN"};
constexpr const char* kSlotButtons[4] = {"WEAPONBTN", "ARMORBTN", "ACC1BTN", "ACC2BTN"};
constexpr int kFirstSlotId = 34;
constexpr int kFirstMemberId = 14;
constexpr int kAutoEquipId = 13;
// Written to hover to force a refresh: it equals neither a slot id (34 to 37), nor -1 for nothing
// focused, nor -2 for the removal row, so the next comparison with hover fails and the caption is
// set again.
constexpr int kForceRefresh = -99999;

GameMain* EquipField() { return FindCurrentGameMain(); }

// A null window gives null, so a lookup can start from a child that was not bound, as SlotHandler
// does with slotList.
CZumoWindowBase* Find(const CZumoWindowBase* w, const char* name) {
    return w ? w->FindChildByName(name, MenuNameHash(name)) : nullptr;
}

void Show(const CZumoWindowBase* w, const char* name, int on) {
    if (CZumoWindowBase* c = Find(w, name)) c->SetOpen(on, 0, 1);
}

}  // namespace

void BuildEquipEntries(GameMain& gm, int member, int type, int excludedIcon, std::vector<int32_t>& ids) {
    ids.clear();
    // A type outside 0..2 leaves the list quite empty, without even the removal row; a valid type
    // with nothing to wear still gives that one row.
    if (type < 0 || type > 2) return;
    ids.push_back(-2);
    const int kind = type == 0 ? kEquipKindWeapon : type == 1 ? kEquipKindArmour : kEquipKindAccessory;
    for (int n = 0; n < kItemRowCount; ++n) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(n);
        if (!e) break;
        // The null test on the data row has to stay first, because the icon test at the end of the
        // same condition reads through it.
        if (!e->row || gm.GetItemCount(e->id) <= 0 || (excludedIcon >= 0 && e->row->icon == excludedIcon)) continue;
        if (gm.CanEquipItem(member, e->id, kind) != kEquipNo) ids.push_back(e->id);
    }
}

int ExcludedAccessoryIcon(GameMain& gm, int member, int accessory) {
    const PartyRecord* rec = member >= 0 && member <= 5 ? gm.GetPartyRecord(member) : nullptr;
    if (!rec) return -1;
    // The index is crossed over: accessory 0 reads the slot after kEquipExtraSlot, a non-zero
    // accessory reads kEquipExtraSlot itself.
    const int other = rec->equipped[kEquipExtraSlot + (accessory ? 0 : 1)];
    const auto* row = static_cast<const ItemData*>(other >= 0 ? gm.GetItemData(other) : nullptr);
    return row ? row->icon : -1;
}

// ---------------------------------------------------------------- member selector

CZumoCampCharaSelect::CZumoCampCharaSelect() : field(EquipField()) {
    if (!field) return;
    // partyOrder counts members from one and uses 0 or less for no member, while members counts
    // from zero: 3, 0, 1 becomes 2, 0. Without a field the count stays 0 and GetCurrent gives -1.
    for (int n : field->partyOrder)
        if (n > 0 && count < 6) members[count++] = n - 1;
}

void CZumoCampCharaSelect::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int i = 0; i < 6; ++i) buttons[i] = Find(this, kMemberButtons[i]);
}

// Leaves position alone, so BackToSlots can run it again without losing the chosen member.
void CZumoCampCharaSelect::Setup() {
    for (int i = 0; i < 6; ++i) {
        bool listed = false;
        for (int k = 0; k < count; ++k) listed |= members[k] == i;
        if (!listed && buttons[i]) buttons[i]->SetOpen(0, 1, 1);
    }
    if (count < 2) {
        if (CZumoWindowBase* l = Find(this, "LBTN")) l->SetOpen(0, 1, 1);
        if (CZumoWindowBase* r = Find(this, "RBTN")) r->SetOpen(0, 1, 1);
    }
    // The row of buttons is aligned to the right, ending at x = 500 with 82 units for each member.
    // Three members give b = 254, so the buttons stand at 254, 336 and 418 and the left arrow at
    // 246. Buttons follow the party order, not the order of kMemberButtons.
    const float b = 500.0f - static_cast<float>(count) * 82.0f;
    if (CZumoWindowBase* l = Find(this, "LBTN")) l->info.x = b - 8.0f;
    for (int k = 0; k < count; ++k)
        if (members[k] >= 0 && members[k] < 6 && buttons[members[k]])
            buttons[members[k]]->info.x = b + 82.0f * static_cast<float>(k);
    CZumoWindowBase::Setup();
}

int CZumoCampCharaSelect::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    const int current = GetCurrent();
    // The focus is set again on each update, after the base call, so the button of the current
    // member stays lit whatever the children did with the focus. With an empty party GetCurrent is
    // -1 and nothing is lit.
    if (current >= 0 && current < 6 && buttons[current]) buttons[current]->SetFocus(1, 0);
    TickChildTimers(0);
    return r;
}

CZumoWindowBase* CZumoCampCharaSelect::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) {
        const int id = hit->info.elementId;
        // Element ids 14 to 19 stand for members 0 to 5, so id 16 selects member 2. The phase is
        // not looked at: a press already selects, without waiting for the release.
        if (id >= kFirstMemberId && id < kFirstMemberId + 6) SelectMember(id - kFirstMemberId);
    }
    return hit;
}

// Takes a member number and turns it into a position in the party order. A member who is not
// listed changes nothing, and choosing the current one again is silent.
void CZumoCampCharaSelect::SelectMember(int member) {
    for (int k = 0; k < count; ++k)
        if (members[k] == member) {
            if (k != position) MenuPlaySE(2);
            position = k;
            return;
        }
}

void CZumoCampCharaSelect::Next() {
    if (count < 1) return;
    const int old = position;
    // Steps past the last member to the first. With a single member the position wraps onto
    // itself, so no sound is played.
    position = position + 1 >= count ? 0 : position + 1;
    if (position != old) MenuPlaySE(2);
}

void CZumoCampCharaSelect::Prev() {
    if (count < 1) return;
    const int old = position;
    position = position - 1 < 0 ? count - 1 : position - 1;
    if (position != old) MenuPlaySE(2);
}

// ---------------------------------------------------------------- slot window

void CZumoEquipItemList::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int i = 0; i < 4; ++i) slots[i] = dynamic_cast<CZumoItemListBtn*>(Find(this, kSlotButtons[i]));
}

void CZumoEquipItemList::SetMember(int m) {
    if (m < 0 || m > 9) return;
    member = m;
    GameMain* gm = EquipField();
    const PartyRecord* rec = gm ? gm->GetPartyRecord(m) : nullptr;
    for (int i = 0; i < 4; ++i) {
        if (!slots[i]) continue;
        const int32_t item = rec ? rec->equipped[i] : -1;
        const ItemSubEntry sub{9, -1, -1};  // entry mode 1: no count, no price
        slots[i]->SetEntry(&item, 0, &sub, static_cast<int>(sizeof sub));
    }
}

void CZumoEquipItemList::CursorInput() {
    // Button 1 held turns the preview instead.
    const CGame* g = MenuGame();
    if (g && g->buttonMap.padState && g->buttonMap.IsHeld(1, 0)) return;
    CZumoWindowBase::CursorInput();
}

int CZumoEquipItemList::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // A confirm press is stored as event 3, the one event on which the slot handlers open a list.
    // Nothing is opened here: CZumoEquipMenu::Update reads pendingId and pendingEvent after its
    // own base call.
    if ((MenuPointerMode() || CanInput()) && MenuPressed(kBtnConfirm) && selectedChild) {
        pendingId = selectedChild->info.elementId;
        pendingEvent = 3;
    }
    TickChildTimers(0);
    return r;
}

CZumoWindowBase* CZumoEquipItemList::HitTest(int key, int gesture, int phase, int value) {
    if (!IsOpen()) return nullptr;
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (hit && MenuHitFollowsConvention(key, value)) {
        // The phase is kept as the event, so phases other than 3 reach the slot handler too and
        // only move the focus there.
        pendingId = hit->info.elementId;
        pendingEvent = phase;
    }
    return hit;
}

// ---------------------------------------------------------------- the menu

void CZumoEquipMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    caption = dynamic_cast<CZumoItemCaption*>(Find(this, "ITEMCAPTION"));
    select = dynamic_cast<CZumoCampCharaSelect*>(Find(this, "CHARASELECT"));
    slotList = dynamic_cast<CZumoEquipItemList*>(Find(this, "EQUIPITEMLIST"));
    equipped = dynamic_cast<CZumoItemListBtn*>(Find(this, "EQUIPEDITEM"));
    list = dynamic_cast<CZumoItemListMenu*>(Find(this, "ITEMLIST"));
    status = dynamic_cast<CZumoCharaStatus*>(Find(this, "CHARASTATUS"));
    itemInfo = dynamic_cast<CZumoItemInfo*>(Find(this, "ITEMINFO"));
    preview = dynamic_cast<CZumoCharaPreview*>(Find(this, "CHARAPREVIEW"));
}

void CZumoEquipMenu::Setup() {
    for (const char* n : {"ITEMLIST", "EQUIPEDITEM", "ITEMINFO"})
        if (CZumoWindowBase* c = Find(this, n)) c->SetOpen(0, 1, 1);
    // The selector has to be bound by now, since its current member decides what the status panel
    // and the slots show first.
    member = select ? select->GetCurrent() : 0;
    if (status) status->SetChara(member);
    if (slotList) slotList->SetMember(member);
    hover = -1;
    CZumoWindowBase::Setup();
}

void CZumoEquipMenu::Draw(MenuCanvas& canvas) {
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    CZumoWindowBase::Draw(canvas);
    canvas.RestoreTransform(token);
}

CZumoWindowBase* CZumoEquipMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    // The exit and auto-equip buttons act right here, during the hit test. Slot and row hits are
    // stored by their own windows and wait for Update.
    if (hit && MenuHitFollowsConvention(key, value)) {
        if (hit->info.elementId == 1) OnExitBtn(phase);
        else if (hit->info.elementId == kAutoEquipId) OnAutoEquip(phase);
    }
    return hit;
}

int CZumoEquipMenu::Update(float x, float y, CZumoWindowBase* p, float cl, float ct, float cr, float cb, int ig) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, p, cl, ct, cr, cb, ig);
    // 1.
    bool consumed = false;
    // At most one button is handled per update, in the order cancel, auto-equip, next, previous.
    // consumed then blocks slot and row decisions below. Without it, a cancel that has just left
    // the list would fall into the mode 0 branch, where a slot event still pending could open a
    // list again.
    if (MenuPointerMode()) {
        if (MenuPressed(kBtnCancel)) OnExitBtn(3), consumed = true;
    } else if (CanInput()) {
        if (MenuPressed(kBtnCancel)) OnExitBtn(3), consumed = true;
        else if (MenuPressed(kBtnMap)) OnAutoEquip(3), consumed = true;
        else if (mode == 0 && select && MenuPressed(5)) select->Next(), consumed = true;
        else if (mode == 0 && select && MenuPressed(4)) select->Prev(), consumed = true;
    }
    if (mode == 0 && slotList) {
        // 2.1 The caption follows the focused slot.
        CZumoWindowBase* focused = slotList->selectedChild;
        // Comparing with hover keeps the caption from being set on each update; it is written when
        // the focus reaches another slot, or after kForceRefresh.
        if (focused && focused->IsFocused() && focused->info.elementId != hover && caption) {
            hover = focused->info.elementId;
            const int i = hover - kFirstSlotId;
            const auto* row = dynamic_cast<CZumoItemListBtn*>(focused);
            if (row && row->item >= 0) caption->SetItem(row->item);
            else caption->SetTexts(i == 0 ? kEquipWeaponText : i == 1 ? kEquipArmourText : kEquipAccessoryText, nullptr);
        } else if (!(focused && focused->IsFocused()) && hover != -1 && caption) {
            // Reached once when the focus is lost, as hover is -1 from then on.
            caption->SetItem(-1);
            hover = -1;
        }
        // 2.2.
        if (!consumed && select) {
            // A selector that has moved away from member takes precedence over a slot event, so a
            // list never opens for the member shown before. After a press of next or previous
            // consumed is set, so the change is taken up one update later.
            if (select->GetCurrent() == member) {
                // The pending id is reset to -1 at the end of this method, in both modes, so an
                // event is used at most once and an ignored one does not linger.
                switch (slotList->pendingId) {
                case kFirstSlotId: OnWeaponSlot(slotList->pendingEvent); break;
                case kFirstSlotId + 1: OnArmorSlot(slotList->pendingEvent); break;
                case kFirstSlotId + 2: OnAcc1Slot(slotList->pendingEvent); break;
                case kFirstSlotId + 3: OnAcc2Slot(slotList->pendingEvent); break;
                default: break;
                }
            } else {
                ChangeMember(select->GetCurrent());
            }
        }
        // 2.3.
        if (preview && select) preview->SetChara(select->GetCurrent(), 0);
    }
    // Not an else branch: a slot handler above may have set mode to 1 in this same update. The new
    // list then holds no decision yet, because filling it resets decidedRow to -1.
    if (mode == 1 && list) {
        // 3.1 The panels and the caption follow the item under the cursor.
        const int item = list->GetCursorItem();
        const CZumoWindowBase* row = list->selectedChild;
        // The removal row gives -2 and no focused row gives -1, so moving between the two still
        // counts as a change.
        if (item != hover && row && row->IsFocused()) {
            if (itemInfo) itemInfo->Show(item, -1);
            if (status) status->SetItem(item, slotKind, accessory);
            if (caption) caption->SetItem(item);
            hover = item;
        } else if (item != hover) {
            // No row has the focus any more, so the panels and the caption are cleared once and
            // hover settles at -1.
            if (itemInfo) itemInfo->Show(-1, -1);
            if (status) status->SetItem(-1, 0, 0);
            if (caption) caption->SetItem(-1);
            hover = -1;
        }
        // 3.2 A decided row equips what it holds (the removal row empties the slot).
        if (!consumed && list->decidedRow >= 0) {
            MenuPlaySE(13);
            GameMain* gm = EquipField();
            // The id may be -2 for the removal row, which is why the decision is recognised by
            // decidedRow and not by the sign of the id.
            const int id = list->decidedId;
            if (gm && slotButton) {
                switch (slotButton->info.elementId) {
                case kFirstSlotId:
                    gm->EquipWeapon(member, id);
                    // The new weapon shows at once.
                    if (preview) preview->SetChara(member, 1);
                    break;
                case kFirstSlotId + 1: gm->EquipSecondSlot(member, id); break;
                case kFirstSlotId + 2: gm->EquipExtraSlot(member, id, 0); break;
                case kFirstSlotId + 3: gm->EquipExtraSlot(member, id, 1); break;
                default: break;
                }
            }
            // The return also reloads the slot rows and the status panel, so it has to come after
            // the equip call to show the new item.
            BackToSlots();
        }
    }
    // 4.
    if (slotList) slotList->pendingId = -1;
    TickChildTimers(0);
    return r;
}

namespace {

// Shared by the four slots. Any event gives the slot the focus, but only event 3 goes on to the
// list. A slot that is missing or takes no input ignores the event altogether.
void SlotHandler(CZumoEquipMenu* menu, int index, int kind, int accessory, int event) {
    CZumoWindowBase* b = Find(menu->slotList, kSlotButtons[index]);
    if (!b || !b->CanInput()) return;
    b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(0);
    // Kept for as long as the list is open: Update hands both to the status panel with each item
    // under the cursor.
    menu->slotKind = kind;
    menu->accessory = accessory;
    const auto* row = dynamic_cast<CZumoItemListBtn*>(b);
    menu->OpenList(index, row ? row->item : -1, b);
}

}  // namespace

void CZumoEquipMenu::OnWeaponSlot(int event) { SlotHandler(this, 0, 1, 0, event); }
void CZumoEquipMenu::OnArmorSlot(int event) { SlotHandler(this, 1, 2, 0, event); }
void CZumoEquipMenu::OnAcc1Slot(int event) { SlotHandler(this, 2, 4, 0, event); }
void CZumoEquipMenu::OnAcc2Slot(int event) { SlotHandler(this, 3, 4, 1, event); }

// Switches from the slots to the item list of one slot (0 to 3). The button is remembered because
// its element id later tells Update which slot to equip; item is what the slot holds now and is
// shown beside the list.
void CZumoEquipMenu::OpenList(int slot, int item, CZumoWindowBase* button) {
    slotButton = button;
    mode = 1;
    Show(this, "ITEMLIST", 1);
    Show(this, "EQUIPEDITEM", 1);
    for (const char* n : {"AUTOEQUIPBTN", "AUTOEQUIPCAPTION", "HELPBELT", "EQUIPITEMLIST", "CHARASELECT"}) Show(this, n, 0);
    // The item panel is opened for weapon and armour alone; the accessory slots leave it closed.
    if (slot <= 1) Show(this, "ITEMINFO", 1);
    if (equipped) {
        const ItemSubEntry sub{-1, -1, -1};  // entry mode 0
        equipped->SetEntry(&item, 1, &sub, static_cast<int>(sizeof sub));
    }
    GameMain* gm = EquipField();
    if (!gm || !list) return;
    // Slots 2 and 3 share type 2 and differ in the excluded icon. For slot 3 the accessory number
    // is 1, so the icon worn in slot 2 is left out, which keeps two accessories with the same icon
    // from being offered together.
    const int type = slot == 0 ? 0 : slot == 1 ? 1 : 2;
    const int excluded = slot >= 2 ? ExcludedAccessoryIcon(*gm, member, slot - 2) : -1;
    list->BuildEquipList(*gm, member, type, excluded);
    // The first row may hold the same number as the old hover, which was a slot id until now, so
    // the comparison has to be made to fail.
    hover = kForceRefresh;
}

// Undoes OpenList, both after a decision and on cancel, and reads the member's equipment afresh.
void CZumoEquipMenu::BackToSlots() {
    mode = 0;
    Show(this, "CHARAPREVIEW", 1);
    Show(this, "EQUIPITEMLIST", 1);
    Show(this, "CHARASELECT", 1);
    // Places the buttons again and closes those of members who are not in the party; the position
    // survives.
    if (select) select->Setup();
    for (const char* n : {"ITEMLIST", "EQUIPEDITEM", "ITEMINFO"}) Show(this, n, 0);
    for (const char* n : {"AUTOEQUIPBTN", "AUTOEQUIPCAPTION", "HELPBELT"}) Show(this, n, 1);
    // The item comparison is dropped before the member is set again below.
    if (status) status->SetItem(-1, 0, 0);
    member = select ? select->GetCurrent() : member;
    if (status) status->SetChara(member);
    if (slotList) {
        slotList->SetMember(member);
        if (slotList->selectedChild) slotList->selectedChild->SetFocus(0, 1);
    }
    // The caption still shows the list's item. Forcing the refresh replaces it with the slot's
    // text, or clears it if no slot has the focus.
    hover = kForceRefresh;
}

// Follows the selector, which has already moved; calling this alone would not move it, and the
// next Update would switch back.
void CZumoEquipMenu::ChangeMember(int m) {
    member = m;
    if (status) status->SetChara(m);
    if (slotList) slotList->SetMember(m);
    hover = kForceRefresh;
}

// Goes back one level at a time: from the list to the slots, and from the slots out of the menu.
// Events other than 3 only move the focus, and a button that takes no input blocks the cancel key
// as well.
void CZumoEquipMenu::OnExitBtn(int event) {
    CZumoWindowBase* b = Find(this, "EXITBTN");
    if (!b || !b->CanInput()) return;
    b->SetFocus(1, 0);
    if (event != 3) return;
    MenuPlaySE(1);
    if (mode == 1) BackToSlots();
    else RequestClose();
}

void CZumoEquipMenu::OnAutoEquip(int event) {
    CZumoWindowBase* b = Find(this, "AUTOEQUIPBTN");
    if (!b || !b->CanInput()) return;
    b->SetFocus(1, 0);
    // Refused while a list is open, since the list and the remembered slot belong to the equipment
    // as it was.
    if (event != 3 || mode != 0) return;
    GameMain* gm = EquipField();
    if (!gm) return;
    // The selector is asked first because member can lag one update behind it.
    const int m = select ? select->GetCurrent() : member;
    EquipStrongest(*gm, m);
    // EquipStrongest works on the party data, so the slot rows have to be filled again to show the
    // result.
    if (slotList) slotList->SetMember(m);
    MenuPlaySE(13);
    // Shown even when nothing changed.
    gm->OpenYesNo(kStrongestNotice, nullptr, nullptr, 1, 7, 1, 0, 5, 0, 0);
}
