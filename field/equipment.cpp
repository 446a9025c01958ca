// Equipment: the four slots of a party record, what fits whom, the parameter
// block the equipment adds up to, and the equipment's attack and defence.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/atode.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/growth.h"
#include "field/skills.h"

namespace {

constexpr int kTaskRebuildEquipModels = 31;
constexpr int kFlagDefeatedMonsters = 528;
constexpr int kFlagGrowthCounter = 4976;
constexpr int kAnyCharacterAccessory = 56;
// Items of this kind and above can be reported as usable by CanEquipItem when they do not fit as
// equipment.
constexpr int kUsableKindFirst = 87;

// Kinds allowed per character: weapon, armour A and B, accessory A and B (0 none).
constexpr uint8_t kAllowedKinds[kPartyCount][5] = {
    {1, 32, 40, 57, 59}, {2, 32, 40, 57, 60}, {3, 32, 48, 58, 61}, {4, 32, 40, 57, 62}, {5, 32, 48, 58, 63},
    {6, 32, 48, 58, 64}, {7, 32, 40, 57, 0},  {3, 32, 48, 58, 0},  {0, 0, 0, 0, 0},     {6, 32, 40, 57, 0},
};

bool ValidItemId(int item) { return item >= 0 && item < kItemRowCount; }

// Answers null for an empty slot (-1) as well as for an id out of range, so loops over the slots
// need no check of their own.
const ItemData* RowOf(GameMain& gm, int item) {
    return ValidItemId(item) ? static_cast<const ItemData*>(gm.GetItemData(item)) : nullptr;
}

// The equipment flags (1 weapon, 2 armour, 4 accessory) kind k has for character c.
int EquipFlagsFor(int c, int k) {
    // Kind 0 has to leave first because 0 also marks the unused cells of the table; otherwise it
    // would match them and count as equipment. c indexes the table unchecked, so callers must keep
    // it within the party.
    if (k == 0) return 0;
    const uint8_t* a = kAllowedKinds[c];
    int f = 0;
    if (k == a[0]) f |= kEquipKindWeapon;
    if (k == a[1] || k == a[2]) f |= kEquipKindArmour;
    if (k == a[3] || k == a[4] || k == kAnyCharacterAccessory) f |= kEquipKindAccessory;
    return f;
}

// The four equipment model names an actor uses now (null: none).
struct ModelNames {
    const char* name[4] = {};
};

ModelNames CurrentModels(CPlayer* p) {
    ModelNames m;
    if (!p) return m;
    m.name[0] = p->FindEquipModelType0(-2);
    m.name[1] = p->FindEquipModelType1(-2);
    m.name[2] = p->FindEquipModelType3A(-2);
    m.name[3] = p->FindEquipModelType3B(-2);
    return m;
}

// The pointer test also makes two missing names equal; one missing name against a real one is a
// difference.
bool SameName(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// The actor mirrors its record's equipment.
void SyncActorEquipment(CCharMgr* actor, const PartyRecord& rec) {
    // A missing actor or one that is not a player fails the cast and is left alone.
    if (auto* p = dynamic_cast<CPlayer*>(actor))
        for (int i = 0; i < PartyRecord::kEquipSlots; ++i) p->equipItems[i] = rec.equipped[i];
}

}  // namespace

int DefaultAttackAttr(int character) {
    switch (character) {
        case 0: case 5: return kParamAttrSlash;
        case 1: case 4: return kParamAttrBlunt;
        case 2: case 3: return kParamAttrPierce;
        default: return 0;
    }
}

// slot must belong to this character's own record, since the parameter block is rebuilt from that
// record and not from slot. An item of -1 just empties the slot. A preview changes the slot and
// the block but leaves the inventory untouched.
int GameMain::EquipToSlot(int character, int16_t* slot, int item, int rebuildModels, int preview) {
    PartyRecord* rec = GetPartyRecord(character);
    if (!rec || !slot || item < -1 || item >= kItemRowCount) return 0;
    CCharMgr* actor = GetPartyActor(character);
    auto* player = dynamic_cast<CPlayer*>(actor);
    const bool models = player && rebuildModels;
    // Taken before the slot changes, as the same lookups after the sync answer for the new
    // equipment.
    const ModelNames before = models ? CurrentModels(player) : ModelNames{};
    if (*slot >= 0) {
        // An item the inventory cannot take back stays equipped.
        if (!preview && AddItem(*slot) == 0) return 0;
        *slot = -1;
    }
    if (item >= 0) {
        *slot = static_cast<int16_t>(item);
        if (!preview) ConsumeItem(item, 1);
    }
    // Runs after the slot is written because it reads the record's equipped items; any earlier and
    // it would add up the old set.
    BuildParamBlock(rec->params.v, character, actor);
    SyncActorEquipment(actor, *rec);
    if (models) {
        const ModelNames after = CurrentModels(player);
        for (int i = 0; i < 4; ++i)
            if (!SameName(before.name[i], after.name[i])) {
                // One task rebuilds the character's models, so the first difference is enough.
                SetAtode(kTaskRebuildEquipModels, static_cast<uintptr_t>(character), 0);
                break;
            }
    }
    return 1;
}

int GameMain::EquipWeapon(int character, int item, int rebuildModels, int preview) {
    PartyRecord* rec = GetPartyRecord(character);
    if (!rec) return 0;
    if (!EquipToSlot(character, &rec->equipped[kEquipWeaponSlot], item, rebuildModels, preview)) return 0;
    const ItemData* row = RowOf(*this, item);
    // A weapon's first attribute may name a skill: wielding it makes the skill available.
    int weaponSkillSlot = -1;
    if (row && row->attrs[0].type >= 1) {
        weaponSkillSlot = FindPartySkillSlot(character, row->attrs[0].type);
        // Only a negative count is raised to 0; points already earned with the skill stay.
        if (weaponSkillSlot >= 0 && rec->skillSlots[weaponSkillSlot].points < 0)
            rec->skillSlots[weaponSkillSlot].points = 0;
    }
    // A shortcut survives if its skill is learned, or if it is the skill the new weapon grants.
    // This is what removes a skill lent by the previous weapon. The v < 0 test keeps an empty
    // shortcut from matching a weaponSkillSlot of -1.
    for (int e = 0; e < kSkillButtonCount; ++e) {
        const int v = rec->shortcuts[e];
        const bool learned = character <= 5 && v >= 0 && v < kSkillSlotCount && rec->skillSlots[v].points != -1 &&
                             rec->skillSlots[v].level >= 1;
        if (!learned && (v != weaponSkillSlot || v < 0)) rec->shortcuts[e] = -1;
    }
    // Starts from the character's own attack attribute, which also serves bare hands. When a
    // weapon lists several attack attributes, the last one wins.
    int attr = DefaultAttackAttr(character);
    if (row)
        for (const ItemAttr& a : row->attrs)
            if (a.type == kParamAttrSlash || a.type == kParamAttrBlunt || a.type == kParamAttrPierce ||
                a.type == kParamAttrMagic)
                attr = a.type;
    rec->attackAttr = attr;
    return 1;
}

int GameMain::EquipSecondSlot(int character, int item, int rebuildModels, int preview) {
    PartyRecord* rec = GetPartyRecord(character);
    return rec ? EquipToSlot(character, &rec->equipped[kEquipSecondSlot], item, rebuildModels, preview) : 0;
}

int GameMain::EquipExtraSlot(int character, int item, int n, int rebuildModels, int preview) {
    PartyRecord* rec = GetPartyRecord(character);
    // n picks one of two neighbouring slots; anything else would reach past them in the record.
    if (!rec || n < 0 || n > 1) return 0;
    return EquipToSlot(character, &rec->equipped[kEquipExtraSlot + n], item, rebuildModels, preview);
}

int GameMain::CanEquipItem(int character, int item, int flags) {
    const ItemData* row = RowOf(*this, item);
    if (!row || character < 0) return kEquipNo;
    int fits = 0;
    // A character above 9 asks whether anybody in the party can equip the item, so the flags of
    // all rows are merged.
    if (character > 9) {
        for (int c = 0; c < kPartyCount; ++c) fits |= EquipFlagsFor(c, row->kind);
    } else {
        fits = EquipFlagsFor(character, row->kind);
    }
    // Fitting is tested before usability, so an item that would pass both is reported as fitting.
    // Only the kinds named in flags count.
    if (fits & flags & (kEquipKindWeapon | kEquipKindArmour | kEquipKindAccessory)) return kEquipFits;
    if ((flags & kEquipKindUsable) && row->kind >= kUsableKindFirst) return kEquipUsable;
    return kEquipNo;
}

// Measures by trying: it reads the statuses, equips in preview mode, reads them again and puts the
// old item back. When it returns 0, out has not been written.
int GameMain::PreviewEquip(int character, int item, int slotKind, EquipPreview* out, int n) {
    PartyRecord* rec = GetPartyRecord(character);
    if (!rec || !out) return 0;
    int16_t* slot = nullptr;
    if (slotKind == kEquipKindWeapon) slot = &rec->equipped[kEquipWeaponSlot];
    else if (slotKind == kEquipKindArmour) slot = &rec->equipped[kEquipSecondSlot];
    else if (slotKind == kEquipKindAccessory && n >= 0 && n <= 1) slot = &rec->equipped[kEquipExtraSlot + n];
    if (!slot) return 0;
    if (item != -1 && CanEquipItem(character, item, kEquipKindWeapon | kEquipKindArmour | kEquipKindAccessory) !=
                          kEquipFits)
        return 0;
    CCharMgr* actor = GetPartyActor(character);
    // Remembered before the trial, because current hp must come out unchanged even if the trial
    // moves max HP; it is written back below in that case.
    const float hp = actor ? actor->hp.load() : storedStatus[character].hp;
    const float maxHp0 = GetPartyStatus(character, 1);
    const float attack0 = GetPartyStatus(character, 19);
    const float defense0 = GetPartyStatus(character, 20);
    // Straight into the slot: a look at a weapon must not teach its skill or drop shortcuts.
    const int old = *slot;
    EquipToSlot(character, slot, item, 0, 1);
    const float maxHp1 = GetPartyStatus(character, 1);
    const float attack1 = GetPartyStatus(character, 19);
    const float defense1 = GetPartyStatus(character, 20);
    // Restores the old item and, through the same call, the parameter block and the actor's copy
    // of the equipment.
    EquipToSlot(character, slot, old, 0, 1);
    if (maxHp1 != maxHp0) {
        storedStatus[character].hp = hp;
        if (actor) actor->hp = hp;
    }
    const ItemData* row = RowOf(*this, item);
    out->ok = 1;
    out->strBase = row ? row->strBase : 0;
    out->defBase = row ? row->defBase : 0;
    // Rounds the difference, not the two values: 120.2 to 133.9 shows as 14.
    out->attack = RoundToInt(attack1 - attack0);
    out->defense = RoundToInt(defense1 - defense0);
    out->maxHp = RoundToInt(maxHp1 - maxHp0);
    return 1;
}

void GameMain::BuildParamBlock(int8_t* out, int character, CCharMgr* actor) {
    if (!out) return;
    // Cleared before the record is looked up, so an unknown character yields an all-zero block
    // rather than stale values.
    std::memset(out, 0, ParamBlock::kCount);
    const PartyRecord* rec = GetPartyRecord(character);
    if (!rec) return;
    for (int s = 0; s < PartyRecord::kEquipSlots; ++s) {
        const ItemData* row = RowOf(*this, rec->equipped[s]);
        if (!row) continue;
        for (const ItemAttr& a : row->attrs) {
            if (!ParamBlock::Valid(a.type)) continue;
            // Added up as int and clamped before narrowing, since a signed byte would wrap: 100 +
            // 100 would turn into -56.
            const int sum = out[a.type] + static_cast<int8_t>(a.value);
            out[a.type] = static_cast<int8_t>(std::clamp(sum, -kParamLimit, kParamLimit));
        }
    }
    // The actor's six id and value pairs replace the equipment's sum instead of adding to it: a
    // sum of 12 with an actor value of 5 ends as 5. They therefore have to come last.
    if (actor)
        for (int i = 0; i < 6; ++i) {
            const int id = actor->attributes[2 * i];
            if (ParamBlock::Valid(id)) out[id] = static_cast<int8_t>(actor->attributes[2 * i + 1]);
        }
}

namespace {

// The growth bonus the counters give equipment with parameters 49 and 50.
float EquipGrowth(GameMain& gm, const PartyRecord& rec) {
    // With both parameters present, 2350 defeated monsters give 23 + 1 = 24, and a counter of
    // 4,500,000 adds 2 + 1 for 27. Even a count of zero gives 1, and the total stops at 100.
    int g = 0;
    if (rec.params.Get(kParamGrowthKills) >= 1) g = std::min(gm.GetFlag(kFlagDefeatedMonsters) / 100 + 1, 100);
    if (rec.params.Get(kParamGrowthFlag) > 0) g = std::min(g + gm.GetFlag(kFlagGrowthCounter) / 2000000 + 1, 100);
    return static_cast<float>(g);
}

float EquipSum(GameMain& gm, int character, bool attack) {
    const PartyRecord* rec = gm.GetPartyRecord(character);
    if (!rec) return 0.0f;
    float sum = 0.0f;
    for (int s = 0; s < PartyRecord::kEquipSlots; ++s)
        if (const ItemData* row = RowOf(gm, rec->equipped[s])) sum += attack ? row->strBase : row->defBase;
    // The growth is added once per character, not per item, and in full to attack and defence
    // alike.
    return sum + EquipGrowth(gm, *rec);
}

}  // namespace

float GameMain::GetEquipAttack(int character) { return EquipSum(*this, character, true); }
float GameMain::GetEquipDefense(int character) { return EquipSum(*this, character, false); }
