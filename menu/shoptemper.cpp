// The temper menu: the base and material lists, the check and the temper.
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

// "如果要把「%s」作为素材使用，\n将从装备中卸下，可以吗？" and "要用%dG强化「%s」吗？"
constexpr const char* kTemperWorn =
    "\xc8\xe7\xb9\xfb\xd2\xaa\xb0\xd1\xa1\xb8%s\xa1\xb9\xd7\xf7\xce\xaa\xcb\xd8\xb2\xc4\xca\xb9\xd3\xc3\xa3\xac\n"
    "\xbd\xab\xb4\xd3\xd7\xb0\xb1\xb8\xd6\xd0\xd0\xb6\xcf\xc2\xa3\xac\xbf\xc9\xd2\xd4\xc2\xf0\xa3\xbf";
constexpr const char* kTemperAsk = "\xd2\xaa\xd3\xc3%dG\xc7\xbf\xbb\xaf\xa1\xb8%s\xa1\xb9\xc2\xf0\xa3\xbf";

// Each character has one flag counted from 413, so character 2 reads flag 415.
bool IsJoined(GameMain& gm, int character) { return gm.GetFlag(413 + character) != 0; }

// Takes the piece off the first member wearing it as weapon or armour (it
// goes back to the bag); the member and slot, or -1.
int TakeOff(GameMain& gm, int item, int* secondSlot) {
    for (int c = 0; c < kPartyCount; ++c) {
        const PartyRecord* rec = gm.GetPartyRecord(c);
        if (!rec || !IsJoined(gm, c)) continue;
        // The weapon slot is tested before the second slot, and secondSlot is written only on a
        // match; a return of -1 leaves the caller's value alone.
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

// Mode 8 lists materials and other modes list bases. Worn pieces come first with mark 1, then bag
// pieces in index order with mark 0. Returns the number of rows; marks may be null.
int ShopTemperList(GameMain& gm, int tab, int mode, int excluded, int32_t* ids, int32_t* marks, int capacity) {
    const int bit = ShopCategoryOfTab(tab);
    const bool materials = mode == 8;
    if (!materials && bit != 1 && bit != 2) return 0;
    // Materials may come from three more categories than bases; a tab outside the allowed set
    // gives an empty list.
    if (materials && bit != 1 && bit != 2 && bit != 32 && bit != 64 && bit != 128) return 0;
    const int baseBit = gm.GetItemCategoryBit(excluded);
    auto fits = [&](int id) {
        const ItemData* row = gm.GetItemRow(id);
        // A row without a positive cost is left out in both modes, since the cost is what
        // tempering is priced from.
        if (!row || row->id < 0 || row->cost <= 0 || gm.GetItemCategoryBit(id) != bit) return false;
        // A material must also differ from the base, have a price and fit the base's category. The
        // base list skips these tests, so excluded and baseBit have no effect on it.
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
            // Two members wearing the same item give one row, because the search covers the ids
            // added so far.
            if (id < 0 || !fits(id) || std::find(ids, ids + n, id) != ids + n) continue;
            add(id, 1);
        }
    }
    for (int i = 0;; ++i) {
        const ItemIndexEntry* e = gm.GetSortedItemEntry(i);
        if (!e) break;
        // There is no duplicate check here: an item both worn and in the bag gets two rows, told
        // apart by their marks. That mark later decides whether a piece is taken off somebody.
        if (gm.GetItemCount(e->id) > 0 && fits(e->id)) add(e->id, 0);
    }
    return n;
}

// A generated base or material counts as room even with no free row, because the temper consumes
// it and its row can be reused. Generated ids run from kGeneratedItemFirst up to, but not
// including, kWorkItemFirst.
bool ShopTemperHasRoom(GameMain& gm, int base, int material) {
    auto generated = [](int id) { return id >= kGeneratedItemFirst && id < kWorkItemFirst; };
    return ShopFreeGeneratedRows(gm) > 0 || generated(base) || generated(material);
}

// Returns the id of the new piece, or -1. The room test comes before any payment, so a refusal
// there costs nothing.
int ShopTemper(GameMain& gm, int base, int baseWorn, int material, int materialWorn) {
    if (!ShopTemperHasRoom(gm, base, material)) return -1;
    // Composed before anything is consumed: a generated material's row is
    // freed with its last piece.
    ItemData result{};
    gm.ComposeTemperedItem(result, base, material);
    gm.ClearWorkItemRows();
    gm.SetWorkItemRow(0, result);
    int second = 0;
    // A worn material has to return to the bag before ConsumeItem can remove it from there.
    if (materialWorn == 1) TakeOff(gm, material, &second);
    // The price depends on the base, so it is paid while the base still exists.
    Pay(gm, gm.GetItemCost(base, 4));
    gm.ConsumeItem(material, 1);
    int wearer = -1;
    // Remembers who wore the base and overwrites second with its slot, replacing whatever the
    // material left there. Since second is read only when wearer is valid, it then describes the
    // base.
    if (baseWorn == 1) wearer = TakeOff(gm, base, &second);
    gm.ConsumeItem(base, 1);
    const int added = gm.AddGeneratedItem(result, 0);
    // AddGeneratedItem's positive result is one above the id: 201 means id 200, while 0 or less
    // means no piece was added.
    const int created = added > 0 ? added - 1 : -1;
    if (ItemMaterialSum(result) > 71) PlayRecords::QueueTrophy12();
    // The new piece goes back on the same member and into the same slot; a base from the bag
    // leaves its result in the bag.
    if (created >= 0 && wearer >= 0) {
        if (second) gm.EquipSecondSlot(wearer, created);
        else gm.EquipWeapon(wearer, created);
    }
    return created;
}

void CZumoShopTemperMenuSub::BindChildren() {
    // The same pair that EnterBaseSelect passes to SetMode, so the sub menu starts as a base list.
    listMode = 2;
    excluded = -1;
    CZumoShopListSub::BindChildren();
}

void CZumoShopTemperMenuSub::Rebuild() {
    if (tab) tab->Rebuild(listMode, excluded);
    BuildList();
}

// Both values are stored before Rebuild, because the tabs and the rows are each built from them.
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
    // The rows also receive the base's category bit, or -1 while no base is excluded.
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
    // -1 means nothing is remembered, so EnterList restores neither a tab nor a cursor row.
    base = baseTab = baseWorn = material = materialTab = materialWorn = -1;
    asked = 0;
    lastShown = -1;
    EnterBaseSelect();
}

// The two list states: the item to temper (the base) or the material for it,
// each showing its own tab and keeping its own cursor.
void CZumoShopTemperMenu::EnterList(int listState) {
    const bool materials = listState == 1;
    state = listState;
    Show(list, 1);
    Show(tab, 1);
    Show(belt, materials ? 0 : 1);
    Show(matSelect, materials ? 1 : 0);
    Show(check, 0);
    if (money) money->Raise(0);
    // Mode 8 excludes the chosen base from its own materials. This also rebuilds the tabs, so it
    // has to come before a tab is selected.
    if (sub) sub->SetMode(materials ? 8 : 2, materials ? base : -1);
    const int tabAt = materials ? materialTab : baseTab;
    if (tab && tabAt >= 0) tab->Select(tabAt);
    // SetMode filled the list for the tab that was current then; it is filled again for the
    // restored tab, and only then can the remembered item be found in it.
    if (sub) sub->BuildList();
    const int item = materials ? material : base;
    if (list && item >= 0) list->SelectItem(item, 1);
    // Differs from the -1 stored for an empty row, so the next Update refreshes the caption and
    // panel even when the list is empty.
    lastShown = -999;
}

void CZumoShopTemperMenu::EnterBaseSelect() { EnterList(0); }

void CZumoShopTemperMenu::EnterMaterialSelect() { EnterList(1); }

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
    // Taken before ReadInput, so it covers a hit that was already waiting at this point. Such a
    // hit takes precedence over a decided row in step 3.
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
                // Previews the result for the material under the cursor. It is composed into work
                // row 0, which the panel then shows as item kWorkItemFirst beside the base.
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
            // The mark is the worn flag that ShopTemperList gave the row: 1 for worn, 0 for the
            // bag.
            const int id = list->decidedId, t = tab ? tab->Current() : 0, mark = list->decidedValue;
            if (state == 0) {
                base = id, baseTab = t, baseWorn = mark;
                // The price depends on the base alone, so it can be checked before a material is
                // picked. On a shortage the state stays 0 and another base can be chosen.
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
                // The result button shows the work row that the preview step filled.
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

// Goes back one step at a time: check to materials, materials to bases, bases to closing the menu.
void CZumoShopTemperMenu::OnBack(int event) {
    if (!TakeHit(event)) return;
    MenuPlaySE(1);
    if (state == 0) {
        RequestClose();
    } else if (state == 1) {
        // Keeps the current material row and tab so that EnterList can restore them on the next
        // visit.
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
    // Only a worn material needs this extra question; answering no also skips the price question
    // below.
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
        // Both pieces are used up, so nothing is left to restore in the lists. After a refusal the
        // values stay and the cursor returns to the base.
        base = baseTab = baseWorn = material = materialTab = materialWorn = -1;
    }
    EnterBaseSelect();
}
