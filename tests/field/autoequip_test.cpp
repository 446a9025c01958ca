// Automatic equipment: the strongest weapon and armour by base value, a
// better-tempered copy of the best row, and accessories left alone.
#include <vector>

#include "growth_support.h"
#include "menu/autoequip.h"
#include "menu/equipmenu.h"

namespace {

using growthtest::GrowthTest;

// Each test builds a small world in the shared item table, inventory counts and party record, then
// runs the equipment search on it. Own must fill the rows before the search runs, because the
// search reads its candidates from them, while Rec sets what the member already wears and so what
// a candidate has to beat.
class AutoEquip : public GrowthTest {
protected:
    // A weapon (kind 1) or armour (kind 40) with a material total, owned count times.
    void Own(int id, int kind, int base, int matTotal, int count = 1, int rowId = -1) {
        // Base lands in the weapon value for kind 1 and in the armour value for kind 40; any other
        // kind gets zero in both, as the accessories here do.
        ItemData& r = Item(id, kind, kind == 1 ? base : 0, kind == 40 ? base : 0);
        // The table position stays id while the row names another item, which marks a copy:
        // position 1000 with rowId 10 is a copy of item 10.
        if (rowId >= 0) r.id = rowId;
        r.materials[0] = static_cast<int8_t>(matTotal);
        // A worn piece is usually given count 0, since the worn one is not held in the inventory
        // as well.
        field.inventory.counts[id] = count;
    }
    PartyRecord& Rec(int c) { return *field.GetPartyRecord(c); }
};

TEST_F(AutoEquip, PicksByBaseValueThenByMaterialTotalOfTheSameRow) {
    struct Owned {
        int id, kind, base, mat, count, rowId;
    };
    struct Case {
        const char* what;
        int wornWeapon, wornArmour;
        std::vector<Owned> owned;
        int weapon, armour;
    };
    // In the stronger weapon case, 12 wins over 10 by 50 to 30, then its copy 1001 wins by total 3
    // to 0. Measured against the 6 of weapon 10, the copy would lose.
    const Case cases[] = {
        {"an empty slot takes the first in id order", -1, -1, {{10, 1, 30, 0, 1, -1}, {11, 1, 30, 0, 1, -1}}, 10, -1},
        {"an equal base value of another row keeps the worn one", 11, -1, {{10, 1, 30, 0, 1, -1}, {11, 1, 30, 0, 0, -1}},
         11, -1},
        {"a copy with a higher total is taken", 10, -1, {{10, 1, 30, 2, 0, -1}, {1000, 1, 30, 5, 1, 10}}, 1000, -1},
        {"a copy with a lower or equal total is not", 10, -1,
         {{10, 1, 30, 2, 0, -1}, {1000, 1, 30, 1, 1, 10}, {1001, 1, 30, 2, 1, 10}}, 10, -1},
        // The new best's own total counts, not the one of the best it replaced.
        {"a tempered copy of a stronger weapon", 10, -1,
         {{10, 1, 30, 6, 0, -1}, {12, 1, 50, 0, 1, -1}, {1001, 1, 50, 3, 1, 12}}, 1001, -1},
        {"unowned items and what the member cannot wear are skipped", -1, -1,
         {{13, 1, 99, 0, 0, -1}, {20, 48, 99, 0, 1, -1}, {21, 40, 5, 0, 1, -1}}, -1, 21},
        {"armour by its own base value", -1, 21, {{21, 40, 5, 0, 0, -1}, {22, 40, 9, 0, 1, -1}}, -1, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows and counts outlive a case, so without this reset an earlier copy such as 1000 could
        // still be picked.
        for (ItemData& r : game.tables.items) ClearItemRow(r);
        std::fill(std::begin(field.inventory.counts), std::end(field.inventory.counts), 0);
        for (const Owned& o : c.owned) Own(o.id, o.kind, o.base, o.mat, o.count, o.rowId);
        Rec(0).equipped[0] = static_cast<int16_t>(c.wornWeapon);
        Rec(0).equipped[1] = static_cast<int16_t>(c.wornArmour);
        const StrongestEquipment best = FindStrongestEquipment(field, 0);
        EXPECT_EQ(best.weapon, c.weapon);
        EXPECT_EQ(best.armour, c.armour);
    }
}

TEST_F(AutoEquip, EquipsWhatChangedAndLeavesAccessories) {
    Own(10, 1, 30, 0, 0);
    Own(12, 1, 50, 0, 1);
    Own(60, 57, 0, 0, 0);
    Rec(0).equipped[0] = 10;
    Rec(0).equipped[2] = 60;
    EXPECT_EQ(EquipStrongest(field, 0), 1);
    EXPECT_EQ(Rec(0).equipped[0], 12);
    EXPECT_EQ(Rec(0).equipped[2], 60);
    EXPECT_EQ(field.inventory.counts[10], 1) << "the old weapon goes back";
    // This relies on the state left by the first call: 12 is worn and the returned 10 is weaker.
    EXPECT_EQ(EquipStrongest(field, 0), 0) << "nothing better the second time";
}

}  // namespace

namespace {

TEST_F(AutoEquip, AnAccessoryListLeavesOutTheOtherSlotsIcon) {
    auto accessory = [&](int id, int icon, int count) {
        Own(id, 59, 0, 0, count);
        game.tables.items[size_t(id)].icon = static_cast<int16_t>(icon);
    };
    accessory(60, 40, 0);
    accessory(61, 40, 1);
    accessory(62, 41, 1);
    accessory(63, 42, 0);
    Own(10, 1, 30, 0, 1);
    game.tables.itemIndex.clear();
    // The index order differs from id order on purpose, so the expected 62 before 61 shows that
    // the list follows the index.
    for (int id : {62, 61, 10, 63, 60}) game.tables.itemIndex.push_back({&game.tables.items[size_t(id)], id});
    Rec(0).equipped[3] = 60;  // the second accessory slot
    std::vector<int32_t> ids;
    // Filling slot 0 looks at the other slot, where 60 has icon 40, so 61 drops out and 62 with
    // icon 41 stays.
    BuildEquipEntries(field, 0, 2, ExcludedAccessoryIcon(field, 0, 0), ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{-2, 62})) << "icon 40 of the worn accessory is left out, 63 is not owned";
    // The same vector is reused, so the exact match also shows that old entries are replaced.
    BuildEquipEntries(field, 0, 2, ExcludedAccessoryIcon(field, 0, 1), ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{-2, 62, 61})) << "the first slot is empty: nothing left out";
    BuildEquipEntries(field, 0, 0, -1, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{-2, 10}));
    EXPECT_EQ(ExcludedAccessoryIcon(field, 7, 0), -1) << "members 0..5 only";
    game.tables.itemIndex.clear();
}

}  // namespace
