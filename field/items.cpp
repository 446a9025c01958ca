// The inventory: owned counts, obtained marks, generated and work rows,
// carry limits, prices, material effects, tempering, found places and the
// weapon kill task. Everything runs on the main thread.
#include "field/items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "platform/random.h"

namespace {

// The item in equipment slot 0..3 of character 0..9; -1 empty.
int Worn(GameMain& gm, int character, int slot) {
    // A missing record or a slot outside the range reads as -1, the same as an empty slot, so
    // callers can compare the result with an item id directly.
    const PartyRecord* r = gm.GetPartyRecord(character);
    return r && slot >= 0 && slot < PartyRecord::kEquipSlots ? r->equipped[slot] : -1;
}

GameTables* Tables() {
    CGame* game = CurrentGame();
    return game ? &game->tables : nullptr;
}

bool ValidId(int id) { return id >= 0 && id < kItemRowCount; }

// The material byte n of an item, 0 when the item or its byte is not above 0.
int MatByte(GameMain& gm, int id, ItemMaterial m) {
    // Two ways to 0: no live row (a negative row id marks a cleared one) and a byte of -1, which
    // tempering can leave behind. The effect getters below can therefore test n > 0 alone.
    const ItemData* row = ValidId(id) ? gm.GetItemRow(id) : nullptr;
    if (!row || row->id < 0) return 0;
    return std::max<int>(row->materials[m], 0);
}

// A generated row with no count left and not worn as a weapon or armour.
bool GeneratedRowIsIdle(GameMain& gm, int id) {
    // Only ids from kGeneratedItemFirst up to, but not including, kWorkItemFirst can be idle.
    // Authored and work rows fail here, so the callers that clear idle rows leave them alone.
    if (id < kGeneratedItemFirst || id >= kWorkItemFirst || gm.inventory.counts[id] > 0) return false;
    for (int c = 0; c < kPartyCount; ++c)
        if (Worn(gm, c, 0) == id || Worn(gm, c, 1) == id) return false;
    return true;
}

// Called after generated rows are filled or cleared, so that the sorted index follows the table.
// Without a current game it does nothing.
void SortIndex() {
    if (GameTables* t = Tables()) t->SortItemIndex();
}

}  // namespace

// The ranges do not overlap, so a kind has exactly one bit and callers may test it by mask or by
// equality. Kinds in no range, among them 125, 128 and 133, fall to 256.
int ItemKindCategoryBit(int kind) {
    if (kind >= 1 && kind <= 7) return 1;
    if (kind >= 32 && kind <= 55) return 2;
    if (kind >= 56 && kind <= 66) return 4;
    if (kind == 124 || kind == 126 || (kind >= 129 && kind <= 132) || kind == 134) return 8;
    if (kind == kItemKindTransform) return 16;
    if (kind == 135 || kind == 136) return 32;
    if (kind == 137 || kind == 138) return 64;
    if (kind == 139 || kind == 140) return 128;
    return 256;
}

// Depends on the kind alone. GetItemMaxCount gives generated and work rows a limit of 1 before it
// gets here, and a kind named in none of the lists may be carried 999 times.
int ItemKindCarryLimit(int kind) {
    if (kind >= 1 && kind <= 6) return 9;
    if (kind == 32 || kind == 40 || kind == 48) return 9;
    if (kind >= 56 && kind <= 64) return 9;
    switch (kind) {
        case 124: return 30;
        case 126: return 3;
        case 130: return 99;
        case 131: return 9;
        case 132: return 1;
        case 134: return 1;
        default: return 999;
    }
}

// The bytes are signed, so a -1 lowers the sum: 3, 2 and -1 with five zeros give 4.
int ItemMaterialSum(const ItemData& row) {
    int sum = 0;
    for (int8_t m : row.materials) sum += m;
    return sum;
}

void ReduceMaterialBytes(int8_t bytes[kMatCount]) {
    int8_t sorted[kMatCount];
    std::copy(bytes, bytes + kMatCount, sorted);
    std::sort(sorted, sorted + kMatCount, [](int8_t a, int8_t b) { return a > b; });
    // The third largest value is the threshold, and bytes equal to it survive. For 6, 4, 4, 1, 0,
    // 0, 0, 0 it is 4: the first three become 3, 2, 2 and the others end as -1. With 5, 3, 3, 3
    // four bytes survive.
    const int8_t third = sorted[2];
    for (int i = 0; i < kMatCount; ++i) {
        if (bytes[i] < third) bytes[i] = 0;
        bytes[i] = static_cast<int8_t>(bytes[i] >> 1);
        if (bytes[i] == 0) bytes[i] = -1;
    }
}

void ItemScriptLabel(const ItemData& row, int id, char* out, int capacity) {
    // A null buffer or a capacity below 1 is left untouched. Otherwise the text is cut to fit and
    // terminated; id 7 without a script gives "item:item_007".
    if (!out || capacity <= 0) return;
    if (row.script && row.script[0])
        std::snprintf(out, size_t(capacity), "item:%s", row.script);
    else
        std::snprintf(out, size_t(capacity), "item:item_%03d", id);
}

// == Rows ==

ItemData* GameMain::GetItemRow(int id) {
    // Hands out cleared rows too, which the code that fills or clears rows needs. Readers that
    // want a live item go through GetItemData, which turns a negative row id into null.
    GameTables* t = Tables();
    return t ? t->GetItemData(id) : nullptr;
}

const void* GameMain::GetItemData(int code) {
    const ItemData* row = GetItemRow(code);
    return row && row->id >= 0 ? row : nullptr;
}

void GameMain::ClearWorkItemRows() {
    for (int id = kWorkItemFirst; id < kItemRowCount; ++id)
        if (ItemData* row = GetItemRow(id)) ClearItemRow(*row);
}

void GameMain::SetWorkItemRow(int n, const ItemData& row) {
    // n counts from the first work row, not from item 0. The row is copied by value, so the source
    // may be a temporary; the index is not sorted again here.
    if (n < 0 || n >= kWorkItemRows) return;
    if (ItemData* out = GetItemRow(kWorkItemFirst + n)) *out = row;
}

// == Counts ==

int GameMain::GetItemCount(int id) { return ValidId(id) ? std::max<int>(inventory.counts[id], 0) : 0; }

// With withCopies set, everything derived from one authored item counts together. Two in the bag,
// one generated copy and one authored piece worn by a member whose flag is set give 4.
int GameMain::GetItemTotalCount(int id, int withCopies) {
    if (!ValidId(id)) return 0;
    if (withCopies && id >= kGeneratedItemFirst && id < kWorkItemFirst) {
        const ItemData* row = GetItemRow(id);
        // A generated id is first replaced by the authored id it derives from, so asking about a
        // copy gives the same total as asking about its base.
        if (row && row->id >= 0 && row->id < kAuthoredItemCount) id = row->id;
    }
    // Without the flag the bag alone: what can be sold or given away.
    int total = GetItemCount(id);
    if (!withCopies) return total;
    // An occupied generated row counts once, whether the piece lies in the bag or is worn.
    for (int g = kGeneratedItemFirst; g < kWorkItemFirst; ++g) {
        const ItemData* row = GetItemRow(g);
        if (row && row->id == id) ++total;
    }
    for (int c = 0; c < kPartyCount; ++c) {
        if (GetFlag(413 + c) == 0) continue;
        // This compares with the authored id, so a worn generated piece, whose slot holds its own
        // row id, is not counted a second time. Members whose flag 413 + c is 0 were skipped
        // above.
        for (int slot = 0; slot < 4; ++slot) total += Worn(*this, c, slot) == id ? 1 : 0;
    }
    return total;
}

int GameMain::GetItemMaxCount(int id) {
    // Each generated or work row stands for a single piece. An authored id without a live row gets
    // 1000 below.
    if (id >= kGeneratedItemFirst) return 1;
    const ItemData* row = static_cast<const ItemData*>(GetItemData(id));
    return row ? ItemKindCarryLimit(row->kind) : 1000;
}

// Counts worn pieces and generated copies against the limit, whereas AddItem compares the bag
// count alone. With a limit of 9, seven in the bag and one worn leave room for 1.
int GameMain::GetItemRoomLeft(int id) { return GetItemMaxCount(id) - GetItemTotalCount(id, 1); }

int GameMain::IsItemObtained(int id) {
    // Four items share a byte, two bits each, and the lower bit of the pair is the obtained mark.
    // Item 6 is in byte 1 under the mask 0x10.
    return id >= 0 && id < kAuthoredItemCount && ((itemSeen[id >> 2] >> ((id & 3) * 2)) & 1);
}

// Returns id + 1 when a piece was stored, so that item 0 can be told from the failure value 0. The
// obtained mark is set before the limit is tested and so stays even when nothing fits.
int GameMain::AddItem(int id) {
    if (!ValidId(id)) return 0;
    ItemData* row = GetItemRow(id);
    if (row && row->id < 0) row = nullptr;
    // The mark goes to the authored item a generated row derives from.
    const int base = row ? row->id : id;
    if (base >= 0 && base < kAuthoredItemCount) itemSeen[base >> 2] |= uint8_t(1u << ((base & 3) * 2));
    CGame* game = CurrentGame();
    // Only the first attribute is examined for the voice. One of the first three active slots is
    // drawn at random, and if it is empty nobody speaks.
    if (row && game && !(game->fieldFlags & 0x409) && row->attrs[0].type == kItemAttrVoice) {
        const int member = activeSlots[plat::Rand() % 3];
        if (member >= 0) PlayPartyVoice(member, 4);
    }
    bool stored = false;
    if (row && row->kind == kItemKindUseOnGet) {
        // Such an item goes straight to UseItem with the leader as target. It never enters the
        // counts, so this path returns 0 even when the use succeeded.
        UseItem(id, nullptr);
    } else if (row && row->kind != kItemKindNone) {
        // At the carry limit nothing is stored and the caller hears so: an
        // unequip then keeps the item rather than destroy it.
        const int limit = GetItemMaxCount(id);
        if (inventory.counts[id] < limit) {
            ++inventory.counts[id];
            stored = true;
        }
    }
    PlayRecords::CheckTrophy5();
    PlayRecords::CheckTrophy7();
    return stored ? id + 1 : 0;
}

// Takes the first row whose id is -1 and returns what AddItem returns, or 0 when no row is free.
// The row is written before AddItem runs, because AddItem reads the kind and base id from it.
int GameMain::AddGeneratedItem(const ItemData& row, int noSort) {
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id) {
        ItemData* slot = GetItemRow(id);
        if (!slot) return 0;
        if (slot->id != -1) continue;
        *slot = row;
        // With noSort set the index does not yet reflect the new row; it does so after the next
        // sort.
        if (!noSort) SortIndex();
        return AddItem(id);
    }
    return 0;
}

// Takes at most what is owned and returns what is left: consuming 3 of 2 leaves 0 and is not
// reported as a failure.
int GameMain::ConsumeItem(int id, int count) {
    if (!ValidId(id)) return 0;
    for (int i = 0; i < count && inventory.counts[id] >= 1; ++i) {
        --inventory.counts[id];
        // Tested after each decrement. When the last piece of a generated row goes, the row is
        // cleared, unless someone wears it, since the equipment slot refers to the item by this
        // row.
        if (GeneratedRowIsIdle(*this, id)) {
            if (ItemData* row = GetItemRow(id)) ClearItemRow(*row);
            SortIndex();
        }
    }
    return inventory.counts[id];
}

// Clears a generated row whose count is already 0, such as one ConsumeItem had to keep because it
// was worn. Returns 1 only if the row was cleared, so a call on a row still in use is harmless.
int GameMain::ReleaseGeneratedItem(int id) {
    if (!GeneratedRowIsIdle(*this, id)) return 0;
    ItemData* row = GetItemRow(id);
    if (!row) return 0;
    ClearItemRow(*row);
    SortIndex();
    return 1;
}

void GameMain::ResetInventory() {
    inventory = ItemInventory{};
    // The obtained marks lie outside the inventory structure and need their own reset. Authored
    // rows are kept; generated and work rows are cleared, followed by a single sort.
    std::memset(itemSeen, 0, sizeof itemSeen);
    for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id)
        if (ItemData* row = GetItemRow(id)) ClearItemRow(*row);
    SortIndex();
}

// == Categories and prices ==

int GameMain::GetItemCategoryBit(int id) {
    // 0 means there is no live row, which differs from 256, a live item of some other kind.
    const ItemData* row = static_cast<const ItemData*>(GetItemData(id));
    return row ? ItemKindCategoryBit(row->kind) : 0;
}

int GameMain::HasItemPrice(int id) {
    const ItemData* row = static_cast<const ItemData*>(GetItemData(id));
    return row && row->cost > 0 && row->kind != kItemKindTransform;
}

int GameMain::GetItemMatTotal(int id) {
    const ItemData* row = static_cast<const ItemData*>(GetItemData(id));
    return row ? ItemMaterialSum(*row) : 0;
}

// The price kind selects the formula, in whole numbers rounded down: 3 is a quarter of the cost, 4
// adds a share for materials, 5 takes the mix entry's cost, and the rest give the plain cost.
int GameMain::GetItemCost(int id, int priceKind) {
    const ItemData* row = ValidId(id) ? GetItemRow(id) : nullptr;
    if (!row) return 0;
    switch (priceKind) {
        case 3: return row->cost >> 2;
        // Multiplying before dividing keeps the precision. A cost of 500 with a material sum of 12
        // gives 6000 / 50 = 120, plus 500 / 10 = 50, so 170.
        case 4: return row->cost * ItemMaterialSum(*row) / 50 + row->cost / 10;
        case 5: {
            const GameTables* t = Tables();
            // Looked up by the row's own id, so a generated copy takes the mix cost of the item it
            // derives from.
            const MixEntry* mix = t ? t->GetMixEntry(row->id) : nullptr;
            return mix ? mix->cost : 0;
        }
        default: return row->cost;
    }
}

int GameMain::ItemHasEffectCode(int item, int code) {
    const ItemData* row = static_cast<const ItemData*>(GetItemData(item));
    if (!row) return 0;
    for (const ItemAttr& a : row->attrs)
        if (a.type == code) return 1;
    return 0;
}

// == Materials ==

int GameMain::GetMatCriChance(int item) {
    const int n = MatByte(*this, item, kMatCri);
    // The linear getters add one step on top of the byte, so that 1 already counts double and 0
    // means no effect: here 1 gives 20 and 9 gives 100.
    return n > 0 ? 10 * n + 10 : 0;
}
int GameMain::GetMatCriChance2(int item) {
    const int n = MatByte(*this, item, kMatCri);
    return n > 0 ? 30 * n + 30 : 0;
}
int GameMain::GetMatHPDrain(int item, float damage) {
    const int n = MatByte(*this, item, kMatHP);
    // Two percent of the damage, rounded, but at least the byte itself. With a byte of 3, damage
    // 400 drains 8, while damage 100 would give 2 and is raised to 3.
    return n > 0 ? std::max(n, static_cast<int>(std::lround(damage * 0.02f))) : 0;
}
float GameMain::GetMatParamGuard(int item) {
    const int n = MatByte(*this, item, kMatParam);
    // A multiplier below 1: a byte of 4 gives 0.9. GetMatParamBoost mirrors it above 1, and both
    // return 1.0 without the material.
    return n > 0 ? 1.0f - 0.02f * static_cast<float>(n + 1) : 1.0f;
}
float GameMain::GetMatParamBoost(int item) {
    const int n = MatByte(*this, item, kMatParam);
    return n > 0 ? 1.0f + 0.02f * static_cast<float>(n + 1) : 1.0f;
}
int GameMain::GetMatPoisonInflict(int item) {
    const int n = MatByte(*this, item, kMatPoison);
    return n > 0 ? 20 * n + 20 : 0;
}
int GameMain::GetMatParalyzeInflict(int item) {
    const int n = MatByte(*this, item, kMatParalyze);
    return n > 0 ? 20 * n + 20 : 0;
}
int GameMain::GetMatFlameInflict(int item) {
    const int n = MatByte(*this, item, kMatFlame);
    return n > 0 ? 15 * n + 15 : 0;
}
int GameMain::GetMatFreezeInflict(int item) {
    const int n = MatByte(*this, item, kMatFreeze);
    return n > 0 ? 15 * n + 15 : 0;
}
float GameMain::GetMatPoisonResist(int item) {
    // The resist getters have no extra step: each point takes off a tenth, so 0 gives 1.0 and 9
    // gives 0.1.
    return 1.0f - 0.1f * static_cast<float>(MatByte(*this, item, kMatPoison));
}
float GameMain::GetMatParalyzeResist(int item) {
    return 1.0f - 0.1f * static_cast<float>(MatByte(*this, item, kMatParalyze));
}
float GameMain::GetMatFlameResist(int item) {
    return 1.0f - 0.1f * static_cast<float>(MatByte(*this, item, kMatFlame));
}
float GameMain::GetMatFreezeResist(int item) {
    return 1.0f - 0.1f * static_cast<float>(MatByte(*this, item, kMatFreeze));
}
int GameMain::GetMatHPRegen(const void* characterData) {
    const CGame* game = CurrentGame();
    // Yields a value only on steps divisible by 90 and 0 on the others, so the caller may ask
    // every step. A byte of 3 gives 8.
    if (!game || game->stepCounter % 90 != 0) return 0;
    // The record's armour carries the HP material that regenerates.
    const auto* record = static_cast<const PartyRecord*>(characterData);
    const int n = record ? MatByte(*this, record->equipped[1], kMatHP) : 0;
    return n > 0 ? 2 * n + 2 : 0;
}
int GameMain::GetMatSPBonus(int item) {
    const int n = MatByte(*this, item, kMatSP);
    return n > 0 ? 10 * n + 10 : 0;
}
float GameMain::GetMatSPFactor(int item) {
    const int n = MatByte(*this, item, kMatSP);
    return n > 0 ? 1.0f + 0.025f * static_cast<float>(n + 1) : 1.0f;
}

// == Tempering ==

void GameMain::ComposeTemperedItem(ItemData& out, int target, int donor) {
    // The result starts as a full copy of the target, or of row 0 for an invalid target id. With
    // no donor row it stays that plain copy.
    const ItemData* base = GetItemRow(ValidId(target) ? target : 0);
    if (base) out = *base;
    const ItemData* d = ValidId(donor) ? GetItemRow(donor) : nullptr;
    if (!d) return;
    int8_t add[kMatCount];
    std::copy(d->materials, d->materials + kMatCount, add);
    const int bit = ItemKindCategoryBit(d->kind);
    // Only weapon and armour donors are reduced first; donors of other categories pass on their
    // bytes in full.
    if (bit == 1 || bit == 2) ReduceMaterialBytes(add);
    // A donor byte of 0 leaves the target byte as it is, even if negative; otherwise the sum is
    // held to 0..9. So 8 + 3 gives 9, 5 - 1 gives 4, and 0 - 1 stays 0.
    for (int m = 0; m < kMatCount; ++m)
        if (add[m] != 0) out.materials[m] = static_cast<int8_t>(std::clamp(out.materials[m] + add[m], 0, 9));
}

// == Found places ==

void GameMain::RecordItemFoundPlace(int id) {
    if (id < 0 || id >= kAuthoredItemCount) return;
    const GameTables* t = Tables();
    if (!t) return;
    const int n = t->HarvestMaterialIndex(id);
    if (n < 0 || n >= kHarvestMaterialMax) return;
    const char* place = t->GetMapText(mapNo);
    if (!place || !place[0]) return;
    uint8_t* e = inventory.foundPlaces[n];
    int match = -1;
    for (int i = 0; i < kFoundPlaceEntries && match < 0; ++i) {
        if (e[i] == 0) continue;
        const char* other = t->GetMapText(e[i]);
        // Maps with different numbers can share one place name, so the texts are compared as well
        // and a place is not listed twice.
        if (e[i] == mapNo || (other && std::strcmp(other, place) == 0)) match = i;
    }
    if (match == 0) return;
    if (match > 0) {
        std::swap(e[0], e[match]);
        return;
    }
    // Shifted from the back so that no entry is overwritten before it has moved; the last one
    // drops out.
    e[2] = e[1];
    e[1] = e[0];
    e[0] = static_cast<uint8_t>(mapNo);
}

// == Weapon kill task ==

namespace {
// The task is counted down from defeats wherever they run.
std::mutex& KillTaskLock() {
    // A function-local static is built on first use, and the language makes that safe even if two
    // threads arrive together.
    static std::mutex m;
    return m;
}
}  // namespace

void GameMain::SetWeaponKillTask(int weapon, int monsterType, int count, const char* label) {
    std::lock_guard<std::mutex> guard(KillTaskLock());
    WeaponKillTask& task = inventory.killTask;
    // Setting a task replaces the one in progress. With a null label the text stays empty, which
    // CountKillTask takes as no task.
    task = WeaponKillTask{};
    task.weapon = weapon;
    task.monsterType = monsterType;
    task.remaining = count;
    // At most 63 characters: the label stays terminated in its 64 bytes.
    if (label) std::snprintf(task.label, sizeof task.label, "%s", label);
}

void GameMain::CountKillTask(int monsterType, CCharMgr* killer) {
    // One byte longer than the task's label, so the copy below is terminated whatever the 64 bytes
    // hold.
    char label[sizeof inventory.killTask.label + 1] = {};
    {
        // The lock covers only this block. The event runs after it is released, because a script
        // that sets a new task takes the same mutex, which is not recursive.
        std::lock_guard<std::mutex> guard(KillTaskLock());
        WeaponKillTask& task = inventory.killTask;
        if (!task.label[0] || task.weapon < 1) return;
        const int leader = GetPartyIndexOfActor(GetLeader());
        const int byKiller = killer ? GetPartyIndexOfActor(killer) : -1;
        // The weapon counts when it is in slot 0 of either the leader or the killer, so a
        // companion's defeat still counts while the leader holds it.
        const bool worn = (leader >= 0 && Worn(*this, leader, 0) == task.weapon) ||
                          (byKiller >= 0 && Worn(*this, byKiller, 0) == task.weapon);
        if (!worn || task.monsterType <= 0 || monsterType != task.monsterType || task.remaining < 1) return;
        if (--task.remaining > 0) return;
        std::memcpy(label, task.label, sizeof task.label);
        // Cleared before the event runs, so that further defeats do not run the label again and a
        // task set by the event is not wiped.
        task = WeaponKillTask{};
    }
    if (CGame* game = CurrentGame()) game->RunEventByLabel(label, nullptr);
}
