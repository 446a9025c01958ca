// The item menu's top window and its inventory grid.
#include "menu/itemmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/itemcues.h"
#include "field/items.h"
#include "field/playrecords.h"
#include "menu/diarymenu.h"
#include "menu/itemlist.h"
#include "menu/listbtn.h"
#include "menu/listrows.h"
#include "menu/statuspanels.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"

namespace {

// Game text (code page 936): "key items".
constexpr const char* kKeyItems = "\xd6\xd8\xd2\xaa\xce\xef\xc6\xb7";
// While this flag is non-zero, Setup disables the inventory tab and opens the use page in its
// place.
constexpr int kFlagNoInventory = 446;
// Element id of the first grid button. Rebuild numbers the buttons consecutively from here and
// Update subtracts it again to get the button's index.
constexpr int kFirstCellId = 38;
// Upper bound for walking the sorted item index. The walks also stop at the first null entry, so a
// shorter index is fine.
constexpr int kSortedItems = 1000;
constexpr uint32_t kUnownedGrey = 0xFF7F7F7Fu;

// Decides by item kind what ListTools offers on the use page; a kind missing here stays out of
// that list even when the item is owned.
bool IsToolKind(int kind) {
    return kind == 124 || kind == 126 || kind == 129 || kind == 130 || kind == 131 || kind == 132 || kind == 134;
}

GameMain* ItemField() { return FindCurrentGameMain(); }

CGame* ItemGame() { return MenuGame() ? MenuGame() : CurrentGame(); }

}  // namespace

// ---------------------------------------------------------------- top

void CZumoItemMenuTop::BindChildren() {
    // The casts below give null when a window is absent or of another class, which is why the code
    // further down tests these pointers before use.
    CZumoWindowBase::BindChildren();
    tab = dynamic_cast<CZumoTab*>(ChildNamed(this, "TAB"));
    usePage = ChildNamed(this, "USEITEM");
    magicPage = ChildNamed(this, "MAGICITEM");
    inventory = ChildNamed(this, "INVENTORY");
    caption = dynamic_cast<CZumoItemCaption*>(ChildNamed(this, "ITEMCAPTION"));
    // The pages write to the one caption window themselves, and the use page also needs the tab so
    // that it can lock it during member selection.
    if (auto* inv = dynamic_cast<CZumoInventoryMenu*>(inventory)) inv->caption = caption;
    if (auto* use = dynamic_cast<CZumoUseItemMenu*>(usePage)) {
        use->caption = caption;
        use->tab = tab;
    }
    if (auto* magic = dynamic_cast<CZumoMagicItemMenu*>(magicPage)) magic->caption = caption;
}

void CZumoItemMenuTop::Setup() {
    CZumoWindowBase::Setup();
    GameMain* gm = ItemField();
    // A stored first page of 0 counts as none and gives the use page.
    int key = gm && gm->menuFirstPage ? gm->menuFirstPage : kItemUsePage;
    if (gm && gm->GetFlag(kFlagNoInventory) != 0) {
        if (tab) tab->SetTabEnabled(kItemInventoryPage, 0);
        if (key == kItemInventoryPage) key = kItemUsePage;
    }
    // The tab is set to the same key that ShowPage then stores in shownKey; otherwise Update would
    // see a difference and switch pages again.
    if (tab) tab->SelectByKey(key);
    ShowPage(key);
}

// Shuts all three pages, then opens the one for the key; -1 and unknown keys give the use page.
// The key is also stored in menuFirstPage, from which Setup reopens the same page next time.
void CZumoItemMenuTop::ShowPage(int key) {
    if (key == -1) key = kItemUsePage;
    for (CZumoWindowBase* p : {usePage, magicPage, inventory})
        if (p) p->SetOpen(0, 0, 1);
    CZumoWindowBase* page = usePage;
    if (key == kItemMagicPage) page = magicPage;
    else if (key == kItemInventoryPage) page = inventory;
    else key = kItemUsePage;
    if (page) page->SetOpen(1, 0, 1);
    // Blanks the caption left by the previous page. The use and magic pages fill it again from
    // their own Update once they have an item to describe.
    if (caption && key != kItemInventoryPage) caption->mode = 0;
    shownKey = key;
    if (GameMain* gm = ItemField()) gm->menuFirstPage = key;
}

CZumoWindowBase* CZumoItemMenuTop::HitTest(int key, int gesture, int phase, int value) {
    // The hit is kept in pending and acted on in Update, which clears it at the end of the frame.
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoItemMenuTop::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                             int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    // Bit 8 of the field flags shuts out the pad here, while a hit already waiting in pending is
    // still handled below.
    if (!(MenuFieldFlags() & 8)) {
        if (MenuPressed(kBtnCancel) || MenuPressed(kBtnItemMenu) == 1) {
            // A pad cancel is entered as event 3 on the exit button now showing, so pad and touch
            // leave through the same HandleExit.
            pending.Set(1, 3, ChildNamed(this, SelectingMember() ? "EXITBTN2" : "EXITBTN1"));
        } else if (!MenuPointerMode() && tab && tab->CanInput()) {
            if (MenuPressed(5)) tab->Next();
            else if (MenuPressed(4)) tab->Prev();
        }
    }
    // Exit comes first: in a frame that handles it, a changed tab is not looked at until the next
    // Update.
    if (pending.id == 1) HandleExit(pending.event);
    else if (tab && tab->GetCurrentKey() != shownKey) ShowPage(tab->GetCurrentKey());
    // Asked after HandleExit, which may just have gone back from the members to the list. Exactly
    // one exit button should be open, and SetOpen is called just when a button's state differs, so
    // a running opening is not restarted.
    const bool selecting = SelectingMember();
    if (CZumoWindowBase* b = ChildNamed(this, "EXITBTN1"); b && b->IsOpen() == selecting) b->SetOpen(!selecting, 0, 1);
    if (CZumoWindowBase* b = ChildNamed(this, "EXITBTN2"); b && b->IsOpen() != selecting) b->SetOpen(selecting, 0, 1);
    TickChildTimers(1);
    pending.Clear();
    return 0;
}

void CZumoItemMenuTop::HandleExit(int event) {
    CZumoWindowBase* b = pending.window ? pending.window : ChildNamed(this, "EXITBTN1");
    if (b && b->CanInput()) b->SetFocus(1, 0);
    // Other events on the exit button move the focus to it; event 3 is the one that leaves.
    if (event != 3) return;
    MenuPlaySE(1);
    // The static_cast holds because SelectingMember has already found usePage to be a
    // CZumoUseItemMenu. Leaving is two-stage: from the members back to the list, and from the list
    // out of the menu.
    if (SelectingMember()) static_cast<CZumoUseItemMenu*>(usePage)->ReturnToList();
    else RequestClose();
}

bool CZumoItemMenuTop::SelectingMember() const {
    const auto* use = dynamic_cast<const CZumoUseItemMenu*>(usePage);
    // The use page's state is -1 when shut, 0 in the tool list and 1 while a member is being
    // chosen.
    return use && use->state == 1;
}

// ---------------------------------------------------------------- use page

int CZumoUseItemMenu::ListTools(GameMain& gm, int32_t* out, int capacity) {
    // Walks the items in display order and writes the ids of owned tools to out, stopping at
    // capacity. Returns how many were written; entries past that are left untouched.
    int n = 0;
    for (int i = 0; i < kSortedItems && n < capacity; ++i) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(i);
        if (!e) break;
        if (e->row && IsToolKind(e->row->kind) && gm.GetItemCount(e->id) > 0) out[n++] = e->id;
    }
    return n;
}

void CZumoUseItemMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    list = dynamic_cast<CZumoItemListMenu*>(ChildNamed(this, "ITEMLIST"));
    charas = ChildNamed(this, "CHARALIST");
    itemBtn = ChildNamed(this, "ITEMBTN");
    helpBelt = ChildNamed(this, "HELPBELT");
    PlaceMembers();
}

CZumoWindowBase* CZumoUseItemMenu::MemberWindow(int place) const {
    char name[32];
    // Places count from 0 and window names from 1, so place 0 is CHARASTATUS1.
    std::snprintf(name, sizeof name, "CHARASTATUS%d", place + 1);
    return ChildNamed(charas, name);
}

int CZumoUseItemMenu::MemberOf(const CZumoWindowBase* w) const {
    // A hit may land on a window inside a status panel, so the search climbs the parents until it
    // meets the panel itself. The result is -1 when there is none, and callers rely on that to
    // reject the hit.
    for (const CZumoWindowBase* p = w; p; p = p->parent)
        if (const auto* s = dynamic_cast<const CZumoCharaStatus*>(p)) return s->member;
    for (int i = 0; w && i < 6; ++i)
        if (w == MemberWindow(i))
            if (const auto* s = dynamic_cast<const CZumoCharaStatus*>(w)) return s->member;
    return -1;
}

// One status window per place of the party order; empty places stay shut.
void CZumoUseItemMenu::PlaceMembers() {
    GameMain* gm = ItemField();
    if (!gm || !charas) return;
    // The order is brought up to date before it is read below.
    gm->UpdatePartyOrder();
    for (int i = 0; i < 6; ++i) {
        CZumoWindowBase* w = MemberWindow(i);
        auto* s = dynamic_cast<CZumoCharaStatus*>(w);
        if (!s) continue;
        // The party order stores the character number plus one: an entry of 3 shows character 2,
        // and anything below 1 is an empty place.
        const int number = gm->partyOrder[i];
        if (number < 1) {
            s->SetOpen(0, 1, 1);
            s->info.selectable = 0;
            continue;
        }
        s->SetChara(number - 1);
        s->info.selectable = 1;
    }
}

// Fills the tool list, gives it the input and puts the member panels in the background. The member
// item must be set beforehand, since it decides where the cursor starts: SetOpen loads it from the
// game, and after a use it is still the tool just chosen.
void CZumoUseItemMenu::BuildList() {
    GameMain* gm = ItemField();
    if (list) {
        std::vector<int32_t> ids(CZumoItemListMenu::kMaxEntries);
        // The buffer has room for as many ids as the list can take, and ListTools stops at that
        // number. Without a game the list is simply empty.
        const int n = gm ? ListTools(*gm, ids.data(), CZumoItemListMenu::kMaxEntries) : 0;
        const ItemSubEntry sub{2, -1, -1};
        list->SetItems(ids.data(), nullptr, n, &sub, sizeof sub);
        // The remembered item, else the first row.
        const int32_t *begin = list->ids, *end = list->ids + n;
        // The item may be gone, for instance when its last piece was just used, so it is looked up
        // among the first n entries before it is selected.
        if (std::find(begin, end, item) != end) list->SelectItem(item, 1);
        else list->SelectIndex(0, 1);
    }
    if (charas) {
        // Opening goes deep and reaches the status panels too, so PlaceMembers has to follow it to
        // shut the empty places again.
        charas->SetOpen(1, 0, 1);
        PlaceMembers();
        charas->SetActive(0, 0, 1);
        charas->SetSelected(0, 0, 1);
    }
    if (list) {
        list->SetOpen(1, 0, 1);
        list->SetActive(1, 0, 1);
        list->SetSelected(1, 0, 1);
    }
    if (helpBelt) helpBelt->SetActive(1, 0, 1);
    if (itemBtn) itemBtn->SetOpen(0, 0, 1);
    // Remembered so that SelectMember can put the cursor back on the same character if that member
    // can use the next tool.
    if (charas && charas->selectedChild) lastMember = MemberOf(charas->selectedChild);
}

// Swaps the list for a single button showing the chosen tool and hands the input to the member
// panels. The member item must already hold the tool; ReturnToList undoes all of this.
void CZumoUseItemMenu::SelectMember() {
    state = 1;
    if (auto* b = dynamic_cast<CZumoListBtn*>(itemBtn)) {
        const ItemSubEntry sub{2, -1, -1};
        b->SetEntry(&item, 0, &sub, sizeof sub);
    }
    if (itemBtn) itemBtn->SetOpen(1, 0, 1);
    if (list) list->SetOpen(0, 0, 1);
    // The top window changes pages by pad just when the tab takes input, so shutting it off keeps
    // the player on this page until ReturnToList turns it on again.
    if (tab) tab->SetActive(0, 0, 1);
    if (!charas) return;
    charas->SetActive(1, 0, 1);
    // The tool first: a character list that refuses members by their
    // windows' state reads it when selected.
    for (int i = 0; i < 6; ++i)
        if (auto* s = dynamic_cast<CZumoCharaStatus*>(MemberWindow(i)); s && s->IsOpen())
            s->SetItem(item, kEquipKindUsable, 0);
    // Selects the whole pane at once; the loop below then takes the selection back from shut
    // places and from members who cannot use the tool.
    charas->SetSelected(1, 0, 1);
    // Members who cannot use the tool are greyed and skipped by the cursor.
    CZumoWindowBase* focus = nullptr;
    // Focus goes to the first member who can use the tool, and a later match with lastMember
    // replaces it. If 0 and 3 can and lastMember is 3, focus is first 0 and then 3; if 3 cannot,
    // it stays on 0.
    for (int i = 0; i < 6; ++i) {
        auto* s = dynamic_cast<CZumoCharaStatus*>(MemberWindow(i));
        if (!s) continue;
        if (!s->IsOpen()) {
            s->SetSelected(0, 0, 1);
            continue;
        }
        s->info.selectable = s->IsOk() ? 1 : 0;
        if (!s->IsOk()) s->SetSelected(0, 0, 1);
        else if (!focus || s->member == lastMember) focus = s;
    }
    // The old panel loses its focus before the pointer to it is replaced. When nobody can use the
    // tool, focus is null and so is selectedChild, and the confirm button then does nothing in
    // Update.
    if (charas->selectedChild && charas->selectedChild != focus) charas->selectedChild->SetFocus(0, 0);
    charas->selectedChild = focus;
    if (focus) {
        focus->SetFocus(1, 0);
        charas->cursorShown = 1;
    }
    if (helpBelt) helpBelt->SetActive(0, 0, 1);
}

// Undoes SelectMember: the tab works again, open panels become selectable whatever the last tool
// allowed, and their tool is taken away. BuildList reads the counts afresh, so a used-up tool
// drops out.
void CZumoUseItemMenu::ReturnToList() {
    state = 0;
    if (tab) tab->SetActive(1, 0, 1);
    for (int i = 0; i < 6; ++i)
        if (auto* s = dynamic_cast<CZumoCharaStatus*>(MemberWindow(i))) {
            s->info.selectable = s->IsOpen() ? 1 : 0;
            s->SetItem(-1, 0, 0);
        }
    BuildList();
}

int CZumoUseItemMenu::UseOn(int character) {
    GameMain* gm = ItemField();
    // Character runs from 0 to 5 and is an index into the party actors, not a place in the party
    // order. Anything outside, or a missing tool, returns 0 without a sound.
    if (!gm || character < 0 || character > 5 || item < 0) return 0;
    MenuPlaySE(0);
    const int used = gm->UseItem(item, gm->GetPartyActor(character));
    // The item's cue takes its first step now: a heal shows at once.
    UpdateItemCues(*gm);
    lastMember = character;
    return used;
}

// Shuts the four windows whose visibility depends on the state, whether opening or closing, and
// then opens just what the list state needs. Closing sets state to -1, so neither branch of Update
// runs.
void CZumoUseItemMenu::SetOpen(int on, int instant, int deep) {
    for (CZumoWindowBase* w : {charas, static_cast<CZumoWindowBase*>(list), itemBtn, helpBelt})
        if (w) w->SetOpen(0, instant, 1);
    // When opening, the base call does not go deep, as that would also open the tool button, which
    // belongs to member selection.
    CZumoWindowBase::SetOpen(on, instant, on ? 0 : deep);
    if (!on) {
        state = -1;
        return;
    }
    // Must come before BuildList, which looks for this item to place the cursor.
    if (GameMain* gm = ItemField()) item = gm->itemMenuLastItem;
    for (int i = 0; i < childCount; ++i) {
        CZumoWindowBase* c = children[i];
        if (c && c != charas && c != list && c != itemBtn && c != helpBelt) c->SetOpen(1, instant, deep);
    }
    if (helpBelt) helpBelt->SetOpen(1, instant, 1);
    PlaceMembers();
    state = 0;
    BuildList();
}

CZumoWindowBase* CZumoUseItemMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoUseItemMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                             int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    GameMain* gm = ItemField();
    if (state == 0 && !(MenuFieldFlags() & 8) && list) {
        const int cursorItem = list->GetCursorItem();
        // With no selectable row or no id under the cursor the caption is blanked, and the
        // remembered item in the game is left as it was.
        const bool any = list->FirstSelectable() != nullptr && cursorItem >= 0;
        if (any) {
            if (caption) caption->SetItem(cursorItem);
            if (gm) gm->itemMenuLastItem = cursorItem;
        } else if (caption) {
            caption->mode = 0;
        }
        // The list holds a decided row for a single frame, so it is read right after the base
        // update. SelectMember sets state to 1, but the other branch waits until the next frame,
        // so the press that chose the tool cannot also choose a member.
        if (list->decidedRow >= 0 && list->decidedId >= 0) {
            item = list->decidedId;
            MenuPlaySE(0);
            SelectMember();
        }
    } else if (state == 1 && charas) {
        int member = -1, event = 0;
        // Confirm on the focused panel counts as event 3 and goes before a hit waiting in pending.
        if (!MenuPointerMode() && MenuPressed(kBtnConfirm) && charas->selectedChild &&
            charas->selectedChild->CanInput()) {
            member = MemberOf(charas->selectedChild);
            event = 3;
        } else if (pending.id >= kFirstMemberId && pending.id < kFirstMemberId + 6 && pending.window) {
            member = MemberOf(pending.window);
            event = pending.event;
            // A hit moves the focus to the panel whatever its event, and event 3 then uses the
            // tool. A panel that takes no input gives member -1, so the tool is not used.
            if (pending.window->CanInput()) {
                if (charas->selectedChild && charas->selectedChild != pending.window)
                    charas->selectedChild->SetFocus(0, 0);
                charas->selectedChild = pending.window;
                pending.window->SetFocus(1, 0);
            } else {
                member = -1;
            }
        }
        if (member >= 0 && member <= 5 && event == 3) {
            // One use leads back to the list whatever UseItem returned; BuildList then shows the
            // new counts.
            UseOn(member);
            ReturnToList();
        }
    }
    pending.Clear();
    return 0;
}

// ---------------------------------------------------------------- magic page

int MagicEffectKey(GameMain& gm, int item) {
    // Gives -1 for an item without the transform attribute.
    int key = -1;
    return gm.FindItemParam(item, kItemAttrTransform, &key) ? key : -1;
}

// The first kButtons transform items in display order each own a button. If the owner was obtained
// it is shown, but a later item with the same effect key that is in stock takes its place, the
// last such one winning. Say 10 and 20 share a key, 10 is used up and 20 is held: the button of 10
// shows 20 and is usable.
void CZumoMagicItemMenu::AssignButtons(GameMain& gm, int32_t out[kButtons], int32_t canUse[kButtons]) {
    std::vector<int32_t> magic;
    for (int i = 0; i < kSortedItems; ++i) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(i);
        if (!e) break;
        if (e->row && e->row->kind == kItemKindTransform) magic.push_back(e->id);
    }
    // -1 marks a button with no item, and it stays that way while the button's own item has not
    // been obtained.
    for (int b = 0; b < kButtons; ++b) out[b] = -1, canUse[b] = 0;
    for (size_t i = 0; i < magic.size() && static_cast<int>(i) < kButtons; ++i) {
        const int id = magic[i];
        if (gm.IsItemObtained(id)) {
            out[i] = id;
            // Obtained and in stock are different things: an item once obtained but used up keeps
            // its button, which is then not usable.
            canUse[i] = gm.GetItemCount(id) > 0;
            const int key = MagicEffectKey(gm, id);
            for (size_t j = i + 1; j < magic.size(); ++j)
                if (MagicEffectKey(gm, magic[j]) == key && gm.GetItemCount(magic[j]) > 0) {
                    out[i] = magic[j];
                    canUse[i] = 1;
                }
        }
    }
}

void CZumoMagicItemMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    for (int b = 0; b < kButtons; ++b) {
        char name[16];
        std::snprintf(name, sizeof name, "MIBTN%d", b + 1);
        buttons[b] = dynamic_cast<CZumoMagicItemBtn*>(ChildNamed(this, name));
    }
}

// Copies the assignment to the button windows. A button with no stock is neither selectable nor
// selected, though its window stays and Draw can still show the item in grey.
void CZumoMagicItemMenu::Refresh() {
    GameMain* gm = ItemField();
    if (gm) AssignButtons(*gm, items, usable);
    for (int b = 0; b < kButtons; ++b) {
        if (!buttons[b]) continue;
        buttons[b]->item = items[b];
        buttons[b]->info.selectable = usable[b] ? 1 : 0;
        buttons[b]->SetSelected(usable[b], 1, 1);
    }
}

void CZumoMagicItemMenu::Setup() {
    CZumoWindowBase::Setup();
    // Has to precede the check below, which looks up the remembered button in items.
    Refresh();
    GameMain* gm = ItemField();
    const int remembered = gm ? gm->itemMenuLastMagic : 0;
    focused = -1;
    // The remembered button gets the focus back only if its item is still in stock; otherwise the
    // page starts without a focus.
    if (gm && remembered >= 0 && remembered < kButtons && items[remembered] >= 0 &&
        gm->GetItemCount(items[remembered]) > 0)
        focused = remembered;
    if (focused >= 0 && buttons[focused]) {
        selectedChild = buttons[focused];
        buttons[focused]->SetFocus(1, 1);
        cursorShown = 1;
    }
}

// Being selectedChild is not enough; the button must hold the focus too. -1 means that none does.
int CZumoMagicItemMenu::FocusedIndex() const {
    for (int b = 0; b < kButtons; ++b)
        if (buttons[b] && buttons[b] == selectedChild && buttons[b]->IsFocused()) return b;
    return -1;
}

CZumoWindowBase* CZumoMagicItemMenu::HitTest(int key, int gesture, int phase, int value) {
    return pending.Test(this, key, gesture, phase, value);
}

int CZumoMagicItemMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    const int r = CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
    if (r) return r;
    GameMain* gm = ItemField();
    // A shut page drops its hits, so that an old one does not act when the page opens again.
    if (!IsOpen()) {
        pending.Clear();
        return 0;
    }
    if (!MenuPointerMode() && !(MenuFieldFlags() & 8)) {
        // Confirm is entered as a hit with event 3 on the focused button, so that pad and touch
        // share the code at the end.
        const int f = FocusedIndex();
        if (f >= 0 && MenuPressed(kBtnConfirm) && buttons[f]->CanInput())
            pending.Set(kFirstButtonId + f, 3, buttons[f]);
        focused = FocusedIndex();
        if (focused >= 0) {
            if (caption) caption->SetItem(items[focused]);
            if (gm) gm->itemMenuLastMagic = focused;
        } else {
            const int active = gm ? gm->fieldState.transformCode : -1;
            int holder = -1;
            for (int b = 0; b < kButtons && active >= 0; ++b)
                if (items[b] == active) holder = b;
            if (holder >= 0 && buttons[holder]) {
                selectedChild = buttons[holder];
                buttons[holder]->SetFocus(1, 0);
                cursorShown = 1;
                if (caption) caption->SetItem(items[holder]);
            } else if (caption) {
                caption->mode = 0;
            }
        }
    }
    // A hit focuses the button whatever its event; event 3 on a button holding an item also uses
    // it, on the leader rather than on a chosen member.
    if (pending.id >= kFirstButtonId && pending.id < kFirstButtonId + kButtons) {
        const int b = pending.id - kFirstButtonId;
        if (buttons[b] && buttons[b]->CanInput()) {
            if (selectedChild && selectedChild != buttons[b]) selectedChild->SetFocus(0, 0);
            selectedChild = buttons[b];
            buttons[b]->SetFocus(1, 0);
            if (pending.event == 3 && gm && items[b] >= 0) {
                MenuPlaySE(13);
                // Switches the effect on, or off when it is the one in use.
                gm->UseItem(items[b], gm->GetLeader());
                // Stored here as well because the pad branch above, which also records it, is
                // skipped in pointer mode.
                gm->itemMenuLastMagic = b;
            }
        }
    }
    pending.Clear();
    return 0;
}

void CZumoMagicItemBtn::Draw(MenuCanvas& canvas) {
    // Taken before the base draw, so that the test below sees what Update left and not what the
    // base draw makes of it.
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = ItemField();
    if (!wasUpdated || item < 0 || !gm || !gm->IsItemObtained(item)) return;
    const auto* row = static_cast<const ItemData*>(gm->GetItemData(item));
    if (!row) return;
    const bool owned = gm->GetItemCount(item) > 0;
    const uint32_t tint = owned ? color : MenuModulate(color, kUnownedGrey);
    // Name and icon grow from the button's centre with its focus scale.
    const float cx = rect[0] + 0.5f * info.width, cy = rect[1] + 0.5f * info.height;
    auto at = [&](float px, float py, float* ox, float* oy) {
        *ox = cx + (rect[0] + px - cx) * scale;
        *oy = cy + (rect[1] + py - cy) * scale;
    };
    float x = 0, y = 0;
    if (row->name) {
        int w = 0;
        canvas.MeasureText(row->name, 16, 1.0f, &w, nullptr);
        // Names wider than 208 pixels are shrunk to fit and the rest keep their size, both centred
        // on x 200. A width of 260 gives a factor of 0.8 and a start at 96; a width of 100 starts
        // at 150.
        const float fit = w > 208 ? 208.0f / static_cast<float>(w) : 1.0f;
        at(200.0f - 0.5f * std::min(static_cast<float>(w), 208.0f), 32.0f, &x, &y);
        canvas.Text(static_cast<int>(x), static_cast<int>(y), row->name, 16, alpha, fit * scale, tint, 0);
    }
    at(375.0f, 16.0f, &x, &y);
    gm->DrawIcon(row->icon, x, y, alpha, 4.0f * scale, tint);
    const int key = MagicEffectKey(*gm, item);
    // Marks the button whose effect is in use. Testing for key >= 0 keeps an item without an
    // effect key from matching a code of -1.
    if (key >= 0 && key == gm->fieldState.transformCode) {
        const int sheet = canvas.MenuComTexture();
        // The lower bound of 1 avoids a division by zero when the sheet reports no size.
        const float tw = static_cast<float>(std::max(canvas.TextureWidth(sheet), 1));
        const float th = static_cast<float>(std::max(canvas.TextureHeight(sheet), 1));
        at(359.0f, 0.0f, &x, &y);
        // The source is a 96 by 96 pixel cell at 576, 96 of the sheet, turned into texture
        // fractions. It is drawn with color rather than tint, so it is not greyed with the item.
        canvas.SpriteQuad(sheet, x, y, x + 96.0f * scale, y + 96.0f * scale, 576.0f / tw, 96.0f / th, 672.0f / tw,
                          192.0f / th, alpha, 0.0f, color, 0);
    }
}

// ---------------------------------------------------------------- inventory

void CZumoInventoryMenu::BuildCells(const std::vector<int>& totals, const std::vector<int>& obtained,
                                    const std::vector<int>& ids, std::vector<int32_t>& out, std::vector<Group>& groups) {
    // Lays the groups out in one flat grid of kColumns: a header row of -2, then the kinds, then
    // -2 up to a full row. -2 is no cell at all, -1 a cell without an id. With 5 columns, 7 kinds
    // give 5 + 7 + 3 = 15 entries, or 3 rows including the header.
    out.clear();
    groups.clear();
    size_t next = 0;
    const int n = static_cast<int>(totals.size());
    for (int g = 0; g < n; ++g) {
        const int kinds = totals[static_cast<size_t>(g)];
        // A group with nothing obtained is left out, except the last one, which is shown in any
        // case.
        const bool shown = obtained[static_cast<size_t>(g)] > 0 || g == n - 1;
        if (shown) {
            // The division is exact because every group before this one was padded to a full row.
            Group grp{g, static_cast<int32_t>(out.size()) / kColumns, 0, obtained[static_cast<size_t>(g)], kinds};
            out.insert(out.end(), kColumns, -2);
            for (int k = 0; k < kinds; ++k) {
                const size_t i = next + static_cast<size_t>(k);
                out.push_back(i < ids.size() ? ids[i] : -1);
            }
            while (out.size() % kColumns) out.push_back(-2);
            grp.rows = static_cast<int32_t>(out.size()) / kColumns - grp.headerRow;
            groups.push_back(grp);
        }
        // Also advanced for groups left out, since ids runs through all groups; otherwise the
        // groups after them would take the wrong ids.
        next += static_cast<size_t>(std::max(kinds, 0));
    }
}

void CZumoInventoryMenu::BindChildren() {
    CZumoWindowBase::BindChildren();
    Rebuild();
}

void CZumoInventoryMenu::Rebuild() {
    const CGame* g = ItemGame();
    // One group more than the tables list, for the key items at the end.
    const int groupCount = g ? static_cast<int>(g->tables.invLists.size()) + 1 : 1;
    // The arrays go to GetListRate one element longer than the groups and are cut back to size
    // after the call.
    std::vector<int> totals(static_cast<size_t>(groupCount) + 1, 0), obtained(totals.size(), 0);
    std::vector<int> ids(2048, -1);
    int shown = 0, idCount = 0;
    PlayRecords::GetListRate(totals.data(), obtained.data(), &shown, ids.data(), &idCount);
    totals.resize(static_cast<size_t>(groupCount));
    obtained.resize(static_cast<size_t>(groupCount));
    // The count is held within the buffer, so neither a negative nor an oversized one gets into
    // resize.
    ids.resize(static_cast<size_t>(std::clamp(idCount, 0, 2048)));
    BuildCells(totals, obtained, ids, cells, groups);

    for (int i = 0; i < childCount; ++i)
        if (CZumoWindowBase* c = children[i]) {
            DestroyMenuWindowTree(c, 1);
            children[i] = nullptr;
        }
    // It pointed to one of the windows just destroyed; Layout chooses a new one at the end.
    selectedChild = nullptr;
    const MenuLayout* layout = DiaryLayout();
    // The cell buttons come first and the group headers after them. Layout and Update find both
    // kinds by this index order.
    SetChildCount(kButtons + static_cast<int>(groups.size()));
    // A fixed set of buttons serves a grid of any length: Layout gives them new cells and
    // positions as it scrolls, so their place here is just a start.
    for (int i = 0; i < kButtons && layout; ++i) {
        CZumoWindowBase* w = CreateMenuWindow(*layout, "INVLISTBTNMENU", 5.0f + kPitch * static_cast<float>(i % kColumns),
                                              kPitch * static_cast<float>(i / kColumns) - 42.0f, nullptr, nullptr);
        if (!w) continue;
        SetChild(i, w);
        w->info.elementId = kFirstCellId + i;
        w->info.selectable = 1;
        w->info.hitLeft = w->info.hitTop = 0;
        w->info.hitRight = w->info.hitBottom = 96;
        w->info.width = w->info.height = 96;
        w->info.flags |= 6;
        w->OnCreate();
    }
    const int last = g ? static_cast<int>(g->tables.invLists.size()) : 0;
    for (size_t h = 0; h < groups.size() && layout; ++h) {
        CZumoWindowBase* w = CreateMenuWindow(*layout, "GROUPINVBTNMENU", 0,
                                              kPitch * static_cast<float>(groups[h].headerRow), nullptr, nullptr);
        if (!w) continue;
        SetChild(kButtons + static_cast<int>(h), w);
        w->info.flags |= 6;
        // A group index past the table lists is the key item group. Without a game last is 0, so
        // the table is not touched.
        const char* name = groups[h].index < last ? g->tables.invLists[static_cast<size_t>(groups[h].index)].name
                                                  : kKeyItems;
        if (auto* b = dynamic_cast<CZumoGroupInvBtn*>(w)) b->SetGroup(name, groups[h].obtained, groups[h].kinds);
    }
    // On a page already open no later SetOpen will reach the new children, so they are opened here
    // without animation.
    if (IsOpen())
        for (int i = 0; i < childCount; ++i)
            if (children[i]) children[i]->SetOpen(1, 1, 1);
    // How far the grid reaches beyond the 560 pixel view, and 0 when it fits. At a pitch of 80,
    // ten rows would give 240.
    extent = std::max(0.0f, kPitch * static_cast<float>(Rows()) - 560.0f);
    // The grid begins with a header row of -2, so the first real cell has to be searched for.
    selected = 0;
    while (selected < static_cast<int>(cells.size()) && cells[static_cast<size_t>(selected)] == -2) ++selected;
    scroll = velocity = 0;
    firstRow = 0;
    Layout();
}

void CZumoInventoryMenu::Layout() {
    // Finds the grid row that the first button row carries. With a pitch of 82, scroll 0 gives 0,
    // -100 gives 1 and -164 gives 2; pulled down to 30 it gives -1, a row that does not exist.
    firstRow = -static_cast<int>(std::trunc((scroll - 82.0f) / kPitch)) - 1;
    for (int i = 0; i < kButtons && i < childCount; ++i) {
        auto* b = dynamic_cast<CZumoInventoryListBtn*>(children[i]);
        if (!b) continue;
        const int row = firstRow + i / kColumns, cell = row * kColumns + i % kColumns;
        // Rows before or after the grid get -2, which the button draws as nothing.
        b->item = row >= 0 && cell < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(cell)] : -2;
        b->info.y = kPitch * static_cast<float>(row) + scroll - 42.0f;
        // The cursor belongs to a cell, not to a window. When scrolling hands the selected cell to
        // another button, the focus moves along with it.
        if (cell == selected && selectedChild != b) {
            if (selectedChild) selectedChild->SetFocus(0, 0);
            selectedChild = b;
            b->SetFocus(1, 0);
            cursorShown = 1;
        }
    }
    // Headers are not reused like the cell buttons: each group has its own, placed by its header
    // row.
    for (size_t h = 0; h < groups.size(); ++h)
        if (CZumoWindowBase* w = GetChild(kButtons + static_cast<int>(h)))
            w->info.y = kPitch * static_cast<float>(groups[h].headerRow) + scroll;
}

// A negative item, whether no cell or a cell without an id, blanks the caption.
void CZumoInventoryMenu::ShowCaption(int item) {
    if (!caption) return;
    if (item < 0) caption->mode = 0;
    else caption->SetItem(item);
}

void CZumoInventoryMenu::CursorInput() {
    // In pointer mode the pad does not move the cursor; it is just ensured that some child is
    // selected.
    if (MenuPointerMode()) {
        if (!selectedChild) selectedChild = FirstSelectable();
        return;
    }
    const int n = static_cast<int>(cells.size());
    if (n == 0) return;
    const int rows = Rows();
    // Indexes outside the grid read as -2, so the searches below need no bounds checks of their
    // own.
    auto cell = [&](int i) { return i >= 0 && i < n ? cells[static_cast<size_t>(i)] : -2; };
    auto rowUsable = [&](int r) {
        for (int c = 0; c < kColumns; ++c)
            if (cell(r * kColumns + c) != -2) return true;
        return false;
    };
    const int before = selected;
    int row = selected / kColumns, col = selected % kColumns;
    // Used after a move to a shorter row: goes left to the nearest real cell. Rows are filled from
    // the left, so a usable row has one.
    auto settleLeft = [&](int r, int c) {
        while (c > 0 && cell(r * kColumns + c) == -2) --c;
        return r * kColumns + c;
    };
    if (MenuPressedWithStick(kBtnUp) || MenuPressedWithStick(kBtnDown)) {
        const int step = MenuPressedWithStick(kBtnUp) ? -1 : 1;
        int r = row;
        // Skips header rows and wraps at both ends; adding rows keeps the remainder positive, so
        // up from row 0 of 12 gives 11. The guard ends the search after one lap.
        for (int guard = 0; guard < rows; ++guard) {
            r = (r + step + rows) % rows;
            if (rowUsable(r)) break;
        }
        selected = settleLeft(r, col);
    } else if (MenuPressedWithStick(kBtnRight)) {
        const int next = selected + 1;
        // Right from the last column or the last filled cell goes back to the first cell of the
        // same row.
        selected = col + 1 >= kColumns || cell(next) == -2 ? row * kColumns : next;
    } else if (MenuPressedWithStick(kBtnLeft)) {
        // Left from the first column goes to the last filled cell of the row, the counterpart of
        // the wrap to the right.
        if (col == 0) {
            int c = kColumns - 1;
            while (c > 0 && cell(row * kColumns + c) == -2) --c;
            selected = row * kColumns + c;
        } else {
            selected = selected - 1;
        }
    }
    // In a row with a single cell left and right change nothing, so there is no sound.
    if (selected != before) {
        ShowCaption(cell(selected));
        MenuPlaySE(2);
    }
    row = selected / kColumns;
    if (row < firstRow + 1) firstRow = row - 1;
    else if (row - firstRow >= 4) firstRow = row - 3;
    firstRow = std::max(firstRow, 0);
}

CZumoWindowBase* CZumoInventoryMenu::HitTest(int key, int gesture, int phase, int value) {
    CZumoWindowBase* hit = CZumoWindowBase::HitTest(key, gesture, phase, value);
    if (!hit || !MenuHitFollowsConvention(key, value)) return hit;
    // The hit may be a window inside a button, so the search climbs to the direct child of the
    // grid.
    CZumoWindowBase* w = hit;
    while (w && w->parent != this) w = w->parent;
    const auto* b = dynamic_cast<const CZumoInventoryListBtn*>(w);
    // Buttons faded below 0.75 alpha and those without a cell leave no key. The hit is returned to
    // the caller all the same, and Update handles the key.
    if (b && b->alpha >= 0.75f && b->item != -2) pendingKey = b->info.elementId;
    return hit;
}

int CZumoInventoryMenu::Update(float x, float y, CZumoWindowBase* parentArg, float cl, float ct, float cr, float cb,
                               int ignored) {
    if (updated) return 0;
    Layout();
    if (MenuPointerMode()) {
        const TouchInput* t = MenuTouch();
        // Dragging moves the grid once it holds at least 70 entries, header and padding entries
        // included.
        if (t && t->GetDragState() && cells.size() > 69) {
            float dx = 0, dy = 0;
            t->GetDragDelta(&dx, &dy);
            // Smooths the drag over frames: 70 percent of twice the finger's movement and 30
            // percent of the old speed. A steady 10 pixels from rest gives 14, then 18.2.
            velocity = dy * 2.0f * 0.7f + velocity * 0.3f;
        }
    } else {
        const float target = -kPitch * static_cast<float>(firstRow);
        const float d = target - scroll;
        if (d != 0) {
            // Covers 30 percent of the remaining way per frame, but at least 0.1 pixels, and lands
            // exactly on the target when the step would reach past it. From 60 pixels away the
            // first step is 18.
            float step = 0.3f * d;
            if (std::fabs(step) < 0.1f) step = d > 0 ? 0.1f : -0.1f;
            if (std::fabs(step) >= std::fabs(d)) scroll = target, velocity = 0;
            else scroll += step;
        }
    }
    // The speed carries on after the finger lifts and loses a tenth per frame.
    scroll += velocity;
    velocity *= 0.9f;
    const float lowest = -extent - 42.0f;
    if (scroll > 0) {
        // Beyond the top a spring pulls the grid back: at scroll 50 and speed 0 the new speed is
        // -5. Within 0.1 of the edge it stops dead, so it does not creep on. The lower end below
        // mirrors this.
        velocity = 0.5f * (velocity - 0.2f * scroll);
        if (scroll < 0.1f) scroll = 0, velocity = 0;
    } else if (scroll < lowest) {
        velocity = 0.5f * (velocity - 0.2f * (scroll - lowest));
        if (scroll - lowest > -0.1f) scroll = lowest, velocity = 0;
    }
    if (pendingKey >= kFirstCellId && pendingKey < kFirstCellId + kButtons) {
        auto* b = dynamic_cast<CZumoInventoryListBtn*>(GetChild(pendingKey - kFirstCellId));
        if (b && b->CanInput()) {
            if (selectedChild && selectedChild != b) selectedChild->SetFocus(0, 0);
            selectedChild = b;
            b->SetFocus(1, 0);
            ShowCaption(b->item);
            // Reverses the numbering in Layout, using the same firstRow that gave the button its
            // item. With 3 columns, firstRow 4 and button 5 this is row 5, column 2, cell 17.
            selected = (firstRow + (pendingKey - kFirstCellId) / kColumns) * kColumns + (pendingKey - kFirstCellId) % kColumns;
        }
    }
    pendingKey = -1;
    // Unlike on the other pages the base update comes last, when Layout has already written the
    // children's positions.
    return CZumoWindowBase::Update(x, y, parentArg, cl, ct, cr, cb, ignored);
}

void CZumoInventoryMenu::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    CZumoWindowBase::Draw(canvas);
    // The bar gets the visible part as fractions of the full height: for a total of 1120 and a
    // scroll of -280 it runs from 0.25 to 0.75. A grid that fits the view has no bar.
    const float total = kPitch * static_cast<float>(Rows());
    if (wasUpdated && extent > 0 && total > 0)
        DrawScrollBar(canvas, rect[0] + 863, rect[1], 352, alpha, -scroll / total, (560.0f - scroll) / total);
}

void CZumoInventoryListBtn::Draw(MenuCanvas& canvas) {
    const int wasUpdated = updated;
    if (item == -2) {
        // The base draw is skipped for an empty place, so the updated mark is cleared by hand.
        ClearUpdated();
        return;
    }
    CZumoWindowBase::Draw(canvas);
    GameMain* gm = ItemField();
    // A cell with id -1 ends here: its button is drawn, but without icon or number.
    if (!wasUpdated || item < 0 || !gm) return;
    const auto* row = static_cast<const ItemData*>(gm->GetItemData(item));
    if (!row) return;
    // Generated pieces of the kind count as owned too.
    const int owned = gm->GetItemTotalCount(item, 1);
    const uint32_t grey = 0xFF7F7F7Fu;
    gm->DrawIcon(row->icon, rect[0] + 16, rect[1] + 16, alpha, 4.0f, owned > 0 ? color : MenuModulate(color, grey));
    char text[16];
    std::snprintf(text, sizeof text, "%d", owned);
    int w = 0;
    canvas.MeasureText(text, 18, 1.0f, &w, nullptr);
    // Three cases in this order: grey for none owned, a second colour when there is no room for
    // more, white otherwise.
    const uint32_t colour = owned <= 0 ? grey : gm->GetItemRoomLeft(item) <= 0 ? 0xFFFFFF7Fu : 0xFFFFFFFFu;
    // Right-aligned at x 80 by subtracting the measured width: a text 24 pixels wide starts at 56.
    canvas.Text(static_cast<int>(rect[0] + 80) - w, static_cast<int>(rect[1] + 62), text, 18, alpha, 1.0f,
                MenuModulate(colour, color), 0);
}

void CZumoGroupInvBtn::SetGroup(const char* name, int got, int kinds) {
    if (CZumoWindowBase* n = ChildNamed(this, "GROUPNAME")) n->SetText(name);
    char text[32];
    // The first number is padded to two places, so 3 of 12 reads " 3 / 12" and the slash stays in
    // line.
    std::snprintf(text, sizeof text, "%2d / %d", got, kinds);
    if (CZumoWindowBase* c = ChildNamed(this, "GROUPNUM")) c->SetText(text);
}

// ---------------------------------------------------------------- class table

bool IsItemMenuClass(int classId) { return (classId >= 74 && classId <= 77) || (classId >= 79 && classId <= 81); }

// Makes the window for a class id and gives null for any other, 78 among them. The ids match those
// IsItemMenuClass accepts, so a new class has to be added to both.
CZumoWindowBase* NewItemMenuWindow(int classId) {
    switch (classId) {
    case 74: return NewMenuWindow<CZumoItemMenuTop>();
    case 75: return NewMenuWindow<CZumoUseItemMenu>();
    case 76: return NewMenuWindow<CZumoMagicItemMenu>();
    case 77: return NewMenuWindow<CZumoMagicItemBtn>();
    case 79: return NewMenuWindow<CZumoInventoryMenu>();
    case 80: return NewMenuWindow<CZumoInventoryListBtn>();
    case 81: return NewMenuWindow<CZumoGroupInvBtn>();
    default: return nullptr;
    }
}
