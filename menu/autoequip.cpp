/*
 * Finds the weapon and the armour with the highest base value that a party member owns and can
 * equip, and can put them on. The search starts from what the member wears, so a worn item gives
 * way only to a higher base value or to a copy of its own row with a larger material total. Both
 * slots are filled in one pass over the item rows, and equipping acts only on a slot whose result
 * differs.
 */
#include "menu/autoequip.h"

#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/items.h"

namespace {

struct Best {
    int item = -1;
    const ItemData* row = nullptr;
    int matTotal = 0;
};

bool IsWeaponKind(int kind) { return kind >= 1 && kind <= 7; }
bool IsArmourKind(int kind) { return kind >= 32 && kind <= 55; }

Best Worn(GameMain& gm, int item) {
    Best b;
    const auto* row = static_cast<const ItemData*>(item >= 0 ? gm.GetItemData(item) : nullptr);
    if (!row) return b;
    b.item = item;
    b.row = row;
    b.matTotal = gm.GetItemMatTotal(item);
    return b;
}

void Consider(GameMain& gm, Best& best, int item, const ItemData& row, int base, int bestBase) {
    const int total = gm.GetItemMatTotal(item);
    // With a best of base 50, another row at 50 loses and one at 51 wins. Equal values therefore
    // keep the earlier find, which may be the worn item.
    const bool replaces =
        !best.row || base > bestBase || (row.id == best.row->id && best.matTotal < total);
    if (!replaces) return;
    best.item = item;
    best.row = &row;
    // The new best's own total: a later copy of it must beat this one.
    best.matTotal = total;
}

}  // namespace

StrongestEquipment FindStrongestEquipment(GameMain& gm, int member) {
    StrongestEquipment out;
    const PartyRecord* rec = gm.GetPartyRecord(member);
    if (!rec) return out;
    Best weapon = Worn(gm, rec->equipped[kEquipWeaponSlot]);
    Best armour = Worn(gm, rec->equipped[kEquipSecondSlot]);
    for (int i = 0; i < kItemRowCount; ++i) {
        const auto* row = static_cast<const ItemData*>(gm.GetItemData(i));
        if (!row || !(IsWeaponKind(row->kind) || IsArmourKind(row->kind))) continue;
        if (gm.GetItemCount(i) < 1 || gm.CanEquipItem(member, i, -1) == kEquipNo) continue;
        if (IsWeaponKind(row->kind))
            Consider(gm, weapon, i, *row, row->strBase, weapon.row ? weapon.row->strBase : 0);
        else
            Consider(gm, armour, i, *row, row->defBase, armour.row ? armour.row->defBase : 0);
    }
    out.weapon = weapon.item;
    out.armour = armour.item;
    return out;
}

int EquipStrongest(GameMain& gm, int member) {
    const PartyRecord* rec = gm.GetPartyRecord(member);
    if (!rec) return 0;
    // Both worn ids are copied before any equip call, so the second comparison does not depend on
    // what the first call did to the record.
    const int w0 = rec->equipped[kEquipWeaponSlot], a0 = rec->equipped[kEquipSecondSlot];
    const StrongestEquipment best = FindStrongestEquipment(gm, member);
    int changed = 0;
    if (best.weapon != w0) changed |= gm.EquipWeapon(member, best.weapon) ? 1 : 0;
    if (best.armour != a0) changed |= gm.EquipSecondSlot(member, best.armour) ? 1 : 0;
    return changed;
}
